/*
 * Finds the data folder and the output folder and stores them in a TProjectDir. Both setters go
 * through StoreFolder, which keeps the path, creates the folder if it is missing and appends "/".
 * LoadOutputDir reads Config.ini through ConfigIniPath, so DataDir must be set before it is
 * called.
 */
#include "app/project_dir.h"

#include <filesystem>

#include "platform/ini_file.h"
#include "platform/special_folders.h"
#include "platform/text_case.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kAppFolder = "/Tarnwick/Quillmere";

// The path is stored even when creation fails. An empty path is not created and becomes "/".
bool StoreFolder(const std::string& path, std::string& field) {
  field = path;
  std::error_code ec;
  bool ok = true;
  // An existing directory is left alone; otherwise creation succeeds only when create_directories
  // reports a new folder and no error.
  if (!path.empty() && !fs::is_directory(path, ec)) ok = fs::create_directories(path, ec) && !ec;
  if (field.empty() || field.back() != '/') field += '/';
  return ok;
}

}  // namespace

bool TProjectDir::SetDataDir(const std::string& path) {
  return StoreFolder(path, DataDir);
}

bool TProjectDir::SetOutputDir(const std::string& path) {
  return StoreFolder(path, OutputDir);
}

std::string DataFolderFor(const std::string& programPath) {
  const fs::path program(programPath);
  const std::string name = LowerAscii(program.filename().string());
  if (name == "project1" || name == "project1.exe") {
    std::error_code ec;
    const fs::path absolute = fs::absolute(program, ec);
    // If absolute() fails, the path is used as given; a bare "project1" then has an empty parent,
    // that is, the current folder.
    return (ec ? program : absolute).parent_path().string();
  }
  const std::string base = SpecialFolderPath(TSpecialFolder::LocalAppData);
  // With no application-data folder, this relative path is taken from the current folder.
  if (base.empty()) return std::string("Tarnwick/Quillmere");
  return base + kAppFolder;
}

void FindDataFolder(TProjectDir& dir, const std::string& programPath) {
  dir.SetDataDir(DataFolderFor(programPath));
}

void LoadOutputDir(TProjectDir& dir, bool writeBack) {
  TIniFile ini(dir.ConfigIniPath());
  std::string folder = ini.ReadString("Other", "ImageDir", "0");
  std::error_code ec;
  // The default "0" is tested as a folder name too, so a missing key falls back to the documents
  // folder.
  if (!fs::is_directory(folder, ec)) folder = SpecialFolderPath(TSpecialFolder::Documents) + kAppFolder;
  dir.SetOutputDir(folder);
  // The stored form, ending in "/", is what gets written back.
  if (writeBack) ini.WriteString("Other", "ImageDir", dir.OutputDir);
}
