// Command-line parsing and output naming of quillmere-batch, kept apart from main for tests.
#pragma once

#include <string>
#include <vector>

/// One item of the output format list: its text and the extension it gives (empty for
/// "Original").
struct TOutputFormat {
  const char* name;
  const char* extension;
};

/// The 18 items of the output format list, in list order.
int OutputFormatCount();
TOutputFormat OutputFormatAt(int index);
/// The index of an item by its text (letter case ignored), or -1.
int OutputFormatIndex(const std::string& name);

struct TBatchOptions {
  std::string outputDir = ".";
  int formatIndex = 0;
  std::string paramsFile;
  std::vector<std::string> files;
  bool help = false;
};

/// Parses the arguments (without the program name). False with a message on a usage error.
bool ParseBatchArguments(const std::vector<std::string>& args, TBatchOptions& options,
                         std::string& error);

/// The output file name for a source: its file-name part, with the extension (from the last dot
/// on, or nothing) replaced by the item's extension unless the item is "Original".
std::string OutputNameFor(const std::string& source, int formatIndex);
/// The folder and the name with one "/" between them.
std::string JoinOutputPath(const std::string& folder, const std::string& name);
