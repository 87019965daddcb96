/*
 * Holds the fixed output-format list and the argument parsing and output naming of the simple
 * batch tool. ParseBatchArguments fills TBatchOptions. The format index it stores from -f later
 * picks the extension through OutputFormatAt and OutputNameFor, and JoinOutputPath puts the name
 * under the output folder.
 */
#include "cli/batch_options.h"

#include <cctype>
#include <strings.h>

namespace {

// The output format list; every item but "Original" gives the first three letters of its text,
// lower-cased, as the extension ("BMP OS/2" gives ".bmp").
constexpr TOutputFormat kFormats[] = {
    {"Original", ""}, {"JPG", ".jpg"}, {"BMP", ".bmp"}, {"PNG", ".png"}, {"GIF", ".gif"},
    {"PSD", ".psd"},  {"PDF", ".pdf"}, {"TIF", ".tif"}, {"PCX", ".pcx"}, {"BMP OS/2", ".bmp"},
    {"TGA", ".tga"},  {"PXM", ".pxm"}, {"PPM", ".ppm"}, {"PGM", ".pgm"}, {"PBM", ".pbm"},
    {"JP2", ".jp2"},  {"J2k", ".j2k"}, {"DCX", ".dcx"},
};

}  // namespace

int OutputFormatCount() {
  return static_cast<int>(std::size(kFormats));
}

TOutputFormat OutputFormatAt(int index) {
  // An out-of-range index gives "Original" rather than an error; with index 99,
  // OutputNameFor("a.jpg") gives "a", because the extension is stripped and nothing is added.
  return index >= 0 && index < OutputFormatCount() ? kFormats[index] : kFormats[0];
}

int OutputFormatIndex(const std::string& name) {
  for (int i = 0; i < OutputFormatCount(); ++i)
    if (strcasecmp(kFormats[i].name, name.c_str()) == 0) return i;
  return -1;
}

bool ParseBatchArguments(const std::vector<std::string>& args, TBatchOptions& options,
                         std::string& error) {
  bool onlyFiles = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Empty arguments count as files, as does everything after "--". A lone "-" falls through to
    // "unknown option".
    if (onlyFiles || a.empty() || a[0] != '-') {
      options.files.push_back(a);
      continue;
    }
    if (a == "--") {
      onlyFiles = true;
    } else if (a == "-h" || a == "--help") {
      options.help = true;
    } else if (a == "-o" || a == "-f" || a == "--params") {
      // The next argument is taken as the value even when it starts with '-'.
      if (i + 1 >= args.size()) {
        error = "option " + a + " needs a value";
        return false;
      }
      // A repeated -o, -f or --params keeps only the last value.
      const std::string& value = args[++i];
      if (a == "-o") {
        options.outputDir = value;
      } else if (a == "--params") {
        options.paramsFile = value;
      } else {
        options.formatIndex = OutputFormatIndex(value);
        if (options.formatIndex < 0) {
          error = "unknown output format \"" + value + "\"";
          return false;
        }
      }
    } else {
      error = "unknown option " + a;
      return false;
    }
  }
  // -h alone is enough; without it, at least one file is needed.
  if (!options.help && options.files.empty()) {
    error = "no input files";
    return false;
  }
  return true;
}

std::string OutputNameFor(const std::string& source, int formatIndex) {
  // Only '/' separates folders, so a backslash stays part of the name.
  const size_t slash = source.find_last_of('/');
  std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
  if (formatIndex == 0) return name;
  const size_t dot = name.find_last_of('.');
  // The extension starts at the last dot of the file name: "dir/photo.tar.gz" with JPG gives
  // "photo.tar.jpg", a name with no dot just gains ".jpg", and ".bashrc" becomes ".jpg".
  if (dot != std::string::npos) name.erase(dot);
  return name + OutputFormatAt(formatIndex).extension;
}

std::string JoinOutputPath(const std::string& folder, const std::string& name) {
  // An empty folder gives the bare name, that is, a path in the current folder.
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}
