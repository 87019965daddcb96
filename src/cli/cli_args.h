// The command line of quillmere-batch.
#pragma once

#include <optional>
#include <string>
#include <vector>

/// What the command line asks for. Unset options take their value from Config.ini.
struct TCliArgs {
  std::vector<std::string> sources;    ///< files and folders, in order
  std::vector<std::string> listFiles;  ///< --list
  bool recurse = false;                ///< -r
  std::optional<std::string> outputDir;
  std::optional<int> formatIndex;
  std::string preset = "Default";
  bool presetGiven = false;
  std::optional<std::string> paramsFile;
  std::optional<std::string> dataDir;
  std::optional<int> renameIndex;
  std::string renameStr;
  int renameNumCount = 0;
  int renameNumStart = 0;
  std::optional<int> saveIndex;
  bool dryRun = false;
  bool help = false;
};

/// Parses the arguments after the program name. Returns false with a message naming the bad
/// argument in `error`.
bool ParseCliArgs(const std::vector<std::string>& argv, TCliArgs& args, std::string& error);

/// The --help text.
std::string CliHelpText();
