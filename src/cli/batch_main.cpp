// quillmere-batch: converts image files into an output folder through the format registry, with
// the output parameters of a "Format.dat". The seed of the full batch runner.
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/batch_options.h"
#include "image/ie_bitmap.h"
#include "io/format_registry.h"
#include "io/image_io.h"
#include "io/io_params_vals.h"

namespace {

const char kHelp[] =
    "Usage: quillmere-batch [-o DIR] [-f FORMAT] [--params FILE] FILE...\n"
    "\n"
    "Reads each image FILE and writes it into the output folder DIR (default: the current\n"
    "folder) under its own file name, in the output format FORMAT. One line per file shows the\n"
    "source, the output name and the state; the exit status is 1 when any file failed, 2 for a\n"
    "usage error.\n"
    "\n"
    "  -o DIR         output folder; it must exist\n"
    "  -f FORMAT      one of: Original, JPG, BMP, PNG, GIF, PSD, PDF, TIF, PCX, \"BMP OS/2\",\n"
    "                 TGA, PXM, PPM, PGM, PBM, JP2, J2k, DCX (letter case is ignored).\n"
    "                 \"Original\" (the default) keeps each source's extension and format;\n"
    "                 any other item replaces the extension by its own.\n"
    "  --params FILE  output parameters from a \"Format.dat\" (quality, depth, compression ...);\n"
    "                 the defaults otherwise\n"
    "  -h, --help     show this text\n";

int Usage(const std::string& message) {
  std::fprintf(stderr, "quillmere-batch: %s\nTry 'quillmere-batch --help'.\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Files are handled one after the other with buffers of about the same size. Keeping freed
  // blocks in the heap instead of returning them to the system lets the next file reuse them
  // without faulting every page in again (a fifth of the run time for 12-megapixel photos).
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  std::vector<std::string> args(argv + 1, argv + argc);
  TBatchOptions options;
  std::string error;
  if (!ParseBatchArguments(args, options, error)) return Usage(error);
  if (options.help) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(options.outputDir, ec)) {
    std::fprintf(stderr, "The output folder does not exist: %s\n", options.outputDir.c_str());
    return 2;
  }
  const TOutputFormat format = OutputFormatAt(options.formatIndex);
  if (options.formatIndex != 0) {
    const TIEFileFormatInfo* row = IEFileFormatGetInfo(IEWriterFileType(format.extension));
    if (!row || !row->CanWrite()) {
      std::fprintf(stderr, "The output format \"%s\" is not available yet.\n", format.name);
      return 2;
    }
  }

  TIOParamsVals outputParams;
  if (!options.paramsFile.empty()) {
    try {
      outputParams.LoadFromFile(options.paramsFile);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 2;
    }
  }

  bool anyFailed = false;
  for (const std::string& source : options.files) {
    const std::string outputName = OutputNameFor(source, options.formatIndex);
    const std::string outputPath = JoinOutputPath(options.outputDir, outputName);
    std::string state = std::filesystem::exists(outputPath, ec) ? "Overwrite" : "Save";
    try {
      // One buffer and reader/writer per file, released before the next.
      TIEBitmap bitmap;
      TImageIO io(bitmap);
      io.LoadFromFile(source);
      if (io.Aborted()) {
        state = "Failed: cannot read this file";
      } else {
        io.Params().Assign(outputParams);
        io.SaveToFile(outputPath);
        if (io.Aborted()) state = "Failed: cannot write this file";
      }
    } catch (const std::exception& e) {
      state = std::string("Failed: ") + e.what();
    }
    if (state.starts_with("Failed")) anyFailed = true;
    std::printf("%s -> %s: %s\n", source.c_str(), outputName.c_str(), state.c_str());
    std::fflush(stdout);
  }
  return anyFailed ? 1 : 0;
}
