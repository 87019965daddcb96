// The options kept in Config.ini, section `Config`.
#pragma once

#include <cstdint>
#include <string>

/// Overwrite policy values of `SaveIndex`.
inline constexpr int32_t kSavePrompt = 0;
inline constexpr int32_t kSaveOverwrite = 1;
inline constexpr int32_t kSaveSkip = 2;

struct TOptions {
  bool IncludeSub = false;      ///< "Add Folder" also scans subfolders
  int32_t SaveIndex = 0;        ///< overwrite policy: 0 ask, 1 overwrite, 2 skip
  int32_t RenameIndex = 0;      ///< 0 keep source names, 1 rename series
  std::string RenameStr = "0";  ///< text before the number of a rename series
  int32_t RenameNumCount = 0;   ///< digits minus one
  int32_t RenameNumStart = 0;   ///< first number of a rename series
  bool CheckUpdateOnStart = false;
  int32_t Format = 0;  ///< index of the output format list

  friend bool operator==(const TOptions&, const TOptions&) = default;
};

/// Reads the seven options (every key with the default "0"), in the order the Options dialog
/// reads them. A number that is not an integer throws `TConvertError` at that key; the options
/// read before it keep their new values.
void LoadOptions(const std::string& configIni, TOptions& options);
/// Reads `Format` alone (the main window reads it at creation).
void LoadFormatIndex(const std::string& configIni, TOptions& options);
/// Writes the seven options (the Options dialog's OK), in one file replacement.
void SaveOptions(const std::string& configIni, const TOptions& options);
/// Writes `Format` (at close).
void SaveFormatIndex(const std::string& configIni, const TOptions& options);
