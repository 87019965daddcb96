// The data folder and the remembered output folder.
#pragma once

#include <string>

/// Holds the data folder and the output folder; both end in "/".
class TProjectDir {
 public:
  std::string DataDir;
  std::string OutputDir;

  /// Stores the folder in `DataDir`, creating it (with missing parents) when it does not exist,
  /// and ends it with "/". Returns false when the folder could not be created; the path is kept.
  bool SetDataDir(const std::string& path);
  bool SetOutputDir(const std::string& path);

  std::string ConfigIniPath() const { return DataDir + "Config.ini"; }
  std::string FiltersDir() const { return DataDir + "Filters/"; }
  std::string FormatDatPath() const { return DataDir + "Format.dat"; }
  std::string TempIniPath() const { return DataDir + "~tempini.ini"; }
};

/// The data folder for a program file: the per-user application-data folder followed by
/// "/Tarnwick/Quillmere", or the program's own folder when the program file's name, lower-cased,
/// is "project1" or "project1.exe" (a portable installation). When the desktop gives no
/// application-data folder, "Tarnwick/Quillmere" under the current folder.
std::string DataFolderFor(const std::string& programPath);

/// Finds the data folder and stores it (created if needed) in `dir`.
void FindDataFolder(TProjectDir& dir, const std::string& programPath);

/// Reads `ImageDir` of section `Other` in Config.ini (default "0"); when no folder of that path
/// exists, uses the documents folder followed by "/Tarnwick/Quillmere" instead. Stores the result
/// with `SetOutputDir` (which creates it) and, when `writeBack`, writes it back as `ImageDir`.
/// Throws `TFileError` when Config.ini cannot be read or written.
void LoadOutputDir(TProjectDir& dir, bool writeBack = true);
