/*
 * Saves and loads filter presets as pairs of files and manages the presets folder. The ".filter"
 * file holds the effect parameters. Its ".Config" partner holds the watermark sections and a
 * Config section with the filter list and the adjustment settings, whose keys come from
 * kFilterSettingKeys, so saving and loading share one order. Loading reads Config once into
 * TConfigSection and rebuilds the list under TNotifyPause. The path helpers refuse names that
 * would leave the folder.
 */
#include "core/presets.h"

#include <algorithm>
#include <unordered_map>

#include "core/filter_catalogue.h"
#include "platform/errors.h"
#include "platform/ini_file.h"
#include "platform/strict_int.h"
#include "platform/text_case.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kConfigSection = "Config";

// Switches the list's change notification off for a rebuild and back on however it ends.
class TNotifyPause {
 public:
  // The previous notify state is kept rather than assumed to be on, so nested pauses restore
  // correctly and a throw during the rebuild still restores it.
  explicit TNotifyPause(TFilterList& list) : m_list(list), m_was(list.Notify()) {
    list.SetNotify(false);
  }
  ~TNotifyPause() { m_list.SetNotify(m_was); }
  TNotifyPause(const TNotifyPause&) = delete;
  TNotifyPause& operator=(const TNotifyPause&) = delete;

 private:
  TFilterList& m_list;
  bool m_was;
};

// The `Config` section read once, with the first occurrence of each key (letter case ignored) as
// TIniFile reads it. The filter list asks for two keys per entry; looking each up in the file
// would take time in proportion to entries times lines.
class TConfigSection {
 public:
  explicit TConfigSection(const TIniFile& ini) {
    // Keys are stored lower-cased, and emplace keeps the first value, so a later duplicate in any
    // letter case is ignored.
    for (auto& [key, value] : ini.ReadSectionValues(kConfigSection))
      m_values.emplace(LowerAscii(key), std::move(value));
  }
  // Every key is read as text with the default "0".
  std::string Text(const std::string& key) const {
    const auto it = m_values.find(LowerAscii(key));
    return it == m_values.end() ? std::string("0") : it->second;
  }
  // ... and converted strictly.
  int32_t Number(const std::string& key) const { return StrToInt(Text(key)); }

 private:
  std::unordered_map<std::string, std::string> m_values;
};

}  // namespace

void SaveFilterSettings(const std::string& path, const TFilterList& filters,
                        const TFilterSettings& settings, TMarkSettings& mark) {
  mark.SaveMarkSettings(path);
  TIniFile ini(path);
  ini.BeginUpdate();
  ini.WriteInteger(kConfigSection, "FilterCount", filters.Count());
  for (int i = 0; i < filters.Count(); ++i) {
    const std::string n = std::to_string(i);
    ini.WriteString(kConfigSection, "FilterName" + n, filters.Entry(i).caption);
    ini.WriteBool(kConfigSection, "Filter" + n, filters.Entry(i).ticked);
  }
  for (const TFilterSettingKey& key : kFilterSettingKeys) {
    if (key.integer)
      ini.WriteInteger(kConfigSection, key.name, settings.*key.integer);
    else
      ini.WriteBool(kConfigSection, key.name, settings.*key.boolean);
  }
  ini.EndUpdate();
}

void LoadFilterSettings(const std::string& path, TFilterList& filters, TFilterSettings& settings,
                        TMarkSettings& mark) {
  mark.LoadMarkSettings(path);
  const TConfigSection config{TIniFile(path)};
  for (const TFilterSettingKey& key : kFilterSettingKeys) {
    const int32_t value = config.Number(std::string(key.name));
    if (key.integer)
      settings.*key.integer = value;
    else
      settings.*key.boolean = value != 0;
  }
  // The settings are already assigned here, so a conversion error in a list key leaves the new
  // settings with a partly rebuilt list; the callback does not fire for each entry.
  TNotifyPause pause(filters);
  filters.Clear();
  // A damaged or hostile count must not build billions of entries.
  const int32_t count = std::min(config.Number("FilterCount"), kMaxFilterCount);
  for (int32_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    std::string caption = config.Text("FilterName" + n);
    const bool ticked = config.Number("Filter" + n) != 0;
    filters.Append(std::move(caption), ticked);
  }
}

std::vector<std::string> PresetNames(const fs::path& filtersDir) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(filtersDir, ec);
  if (ec) return names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    const std::string file = it->path().filename().string();
    if (file.empty() || file.front() == '.') continue;  // hidden
    constexpr std::string_view kExt = ".filter";
    // The name must be longer than ".filter", and the extension is compared lower-cased, so
    // "Web.FILTER" lists as "Web".
    if (file.size() <= kExt.size()) continue;
    if (LowerAscii(file.substr(file.size() - kExt.size())) != kExt) continue;
    names.push_back(file.substr(0, file.size() - kExt.size()));
  }
  return names;
}

namespace {

// A base name that stays a file inside the presets folder.
bool IsPresetBaseName(const std::string& base) {
  return !base.empty() && base != "." && base != ".." && base.find('/') == std::string::npos &&
         base.find('\0') == std::string::npos;
}

}  // namespace

std::optional<fs::path> PresetFilterPath(const fs::path& filtersDir, const std::string& name) {
  std::string base = name;
  // Everything from the last dot on is dropped, so "web.v2" saves as "web.filter". Both the base
  // and the full name must pass, so "a.b/c" is refused even though its base "a" passes.
  const size_t dot = base.find_last_of('.');
  if (dot != std::string::npos) base.erase(dot);
  if (!IsPresetBaseName(base) || !IsPresetBaseName(name)) return std::nullopt;
  return filtersDir / (base + ".filter");
}

std::optional<fs::path> ListedPresetPath(const fs::path& filtersDir, const std::string& name) {
  if (!IsPresetBaseName(name)) return std::nullopt;
  return filtersDir / (name + ".filter");
}

fs::path PresetConfigPath(const fs::path& filterPath) {
  fs::path p = filterPath;
  p.replace_extension(".Config");
  return p;
}

void SavePreset(const fs::path& filterPath, const TPresetState& state) {
  state.effects.SaveToFile(filterPath.string());
  SaveFilterSettings(PresetConfigPath(filterPath).string(), state.filters, state.settings,
                     state.mark);
}

void LoadPreset(const fs::path& filterPath, TPresetState& state) {
  state.effects.LoadFromFile(filterPath.string());
  LoadFilterSettings(PresetConfigPath(filterPath).string(), state.filters, state.settings,
                     state.mark);
}

bool DeletePreset(const fs::path& filtersDir, const std::string& name) {
  if (LowerAscii(name) == "default") return false;
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    return true;  // such a name was never listed; nothing to delete
  std::error_code ec;
  // Each remove reports into the error code and is not checked, so a missing ".filter" does not
  // stop the ".Config" from being removed.
  fs::remove(filtersDir / (name + ".filter"), ec);
  fs::remove(filtersDir / (name + ".Config"), ec);
  return true;
}

void EnsureDefaultPreset(const fs::path& filtersDir) {
  std::error_code ec;
  fs::create_directories(filtersDir, ec);
  if (ec) throw TFileError::CannotCreate(filtersDir.string(), ec.message());
  const fs::path filterPath = filtersDir / (std::string(kDefaultPresetName) + ".filter");
  const fs::path configPath = PresetConfigPath(filterPath);
  // Each file is checked and installed on its own, so a folder holding only one of them gets just
  // the other.
  if (!fs::exists(filterPath, ec)) {
    TIPDialogParams defaults;
    defaults.SaveToFile(filterPath.string());
  }
  if (!fs::exists(configPath, ec)) {
    TFilterList all;
    // The default list holds every catalogue caption once and unticked, so the chain applies
    // nothing until entries are ticked.
    for (std::string_view caption : kFilterCatalogue) all.Append(std::string(caption), false);
    TMarkSettings mark;
    SaveFilterSettings(configPath.string(), all, TFilterSettings{}, mark);
  }
}
