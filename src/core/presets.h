// Filter presets: a ".filter" file (effect parameters) and a ".Config" INI file (watermark
// sections, the filter list and the adjustment settings) sharing one base name in Filters/.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/filter_list.h"
#include "core/filter_settings.h"
#include "io/ip_dialog_params.h"
#include "watermark/mark_settings.h"

/// The program state a preset stores.
struct TPresetState {
  TFilterList& filters;
  TFilterSettings& settings;
  TMarkSettings& mark;
  TIPDialogParams& effects;
};

/// Writes the watermark sections, then section `Config`: `FilterCount`, the entries' `FilterName`i
/// and `Filter`i pairs, then the 24 settings keys. Other keys and sections stay. Throws
/// `TFileError` when the file cannot be written and `TConvertError` from the watermark fields.
void SaveFilterSettings(const std::string& path, const TFilterList& filters,
                        const TFilterSettings& settings, TMarkSettings& mark);

/// Most filter-list entries a ".Config" file loads; a larger `FilterCount` loads this many. The
/// catalogue has 33 captions, so only a damaged or hostile file comes near it.
inline constexpr int32_t kMaxFilterCount = 1000;

/// Reads a ".Config" file: the watermark sections, the 24 settings keys, then the filter list
/// (rebuilt with the change notification off; at most `kMaxFilterCount` entries). A missing file
/// or key reads as "0". A value that is not an integer throws `TConvertError` at that key; what
/// was read before it stays.
void LoadFilterSettings(const std::string& path, TFilterList& filters, TFilterSettings& settings,
                        TMarkSettings& mark);

/// The names of the presets in a folder: every "*.filter" file that is not hidden, without that
/// extension, in the order the file system lists them.
std::vector<std::string> PresetNames(const std::filesystem::path& filtersDir);

/// The ".filter" path a name typed in the "Save Filter" dialog saves to: the text from its last
/// dot on replaced by ".filter" (or ".filter" appended). Empty when the name cannot name a file
/// inside the folder (empty, a path separator, "." or "..").
std::optional<std::filesystem::path> PresetFilterPath(const std::filesystem::path& filtersDir,
                                                      const std::string& name);
/// The ".filter" path of a preset as its name is listed: the name followed by ".filter" (a
/// listed name such as "web.v2" keeps its dots). Empty when the name cannot name a file inside
/// the folder.
std::optional<std::filesystem::path> ListedPresetPath(const std::filesystem::path& filtersDir,
                                                      const std::string& name);
/// The ".Config" partner of a ".filter" path.
std::filesystem::path PresetConfigPath(const std::filesystem::path& filterPath);

/// Saves a preset: the effect parameters to the ".filter" file, then the ".Config" partner.
void SavePreset(const std::filesystem::path& filterPath, const TPresetState& state);
/// Loads a preset: the effect parameters from the ".filter" file (its open error stops the
/// load before the ".Config" is read), then the ".Config" partner.
void LoadPreset(const std::filesystem::path& filterPath, TPresetState& state);

inline constexpr const char* kCannotDeleteDefault = "Cannot delete the default filter!";
/// Deletes both files of a preset; files already gone are fine. Returns false, deleting nothing,
/// for the default preset (any letter case).
bool DeletePreset(const std::filesystem::path& filtersDir, const std::string& name);

inline constexpr const char* kDefaultPresetName = "Default";
/// Makes sure the folder and the default preset exist: a missing folder is created and a missing
/// "Default.filter" or "Default.Config" is installed with the shipped content (every catalogue
/// caption once, in catalogue order, none ticked, the initial settings, default effect parameters
/// and watermark). Existing files are left alone. Throws `TFileError` when it cannot write.
void EnsureDefaultPreset(const std::filesystem::path& filtersDir);
