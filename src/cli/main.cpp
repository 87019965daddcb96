// quillmere-batch: the batch run from the command line, on the same engine as the window.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <QGuiApplication>

#include "app/options.h"
#include "app/project_dir.h"
#include "cli/cli_args.h"
#include "core/batch_run.h"
#include "core/batch_view_work.h"
#include "core/image_list.h"
#include "core/presets.h"
#include "io/io_params_vals.h"
#include "io/ip_dialog_params.h"
#include "platform/file_util.h"
#include "watermark/text_renderer.h"

namespace fs = std::filesystem;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Counts Ctrl-C presses; the handler writes it, and processEvents reads it.
volatile sig_atomic_t g_stopRequests = 0;
// The temporary parameter file, removed by a second Ctrl-C before the program ends at once.
char g_tempParamsPath[4096] = {};
// The output being written, likewise; valid only while g_tempOutputValid is 1.
char g_tempOutputPath[4096] = {};
// Cleared while g_tempOutputPath is being rewritten, so the handler never removes a half-copied
// path.
volatile sig_atomic_t g_tempOutputValid = 0;

// The first press only sets the count and prints a note, and processEvents turns it into
// RequestStop. The second press removes the temporary files and ends at once using only unlink,
// write and _exit, which POSIX allows inside a signal handler.
void OnInterrupt(int) {
  g_stopRequests = g_stopRequests + 1;
  if (g_stopRequests >= 2) {
    if (g_tempParamsPath[0]) ::unlink(g_tempParamsPath);
    if (g_tempOutputValid && g_tempOutputPath[0]) ::unlink(g_tempOutputPath);
    static const char msg[] = "\nquillmere-batch: stopped at once\n";
    (void)!::write(STDERR_FILENO, msg, sizeof msg - 1);
    ::_exit(kExitFailed);
  }
  static const char msg[] =
      "\nquillmere-batch: stopping after the current file (Ctrl-C again to stop at once)\n";
  (void)!::write(STDERR_FILENO, msg, sizeof msg - 1);
}

// Qt's notes about the runtime folder of a headless session mean nothing to a batch user.
void OnQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  // Fatal messages are always printed; only the other "QStandardPaths:" notes are dropped.
  if (type != QtFatalMsg && message.startsWith(QStringLiteral("QStandardPaths:"))) return;
  std::cerr << message.toStdString() << "\n";
}

int Usage(const std::string& message) {
  std::cerr << "quillmere-batch: " << message << "\nTry 'quillmere-batch --help'.\n";
  return kExitUsage;
}

int Fail(const std::string& message) {
  std::cerr << "quillmere-batch: " << message << "\n";
  return kExitFailed;
}

bool IsDirectory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(fs::path(path), ec);
}

std::string FormatSeconds(double seconds) {
  // The value is rounded to the nearest second: 65.6 gives "1:06", and 3725.4 gives "1:02:05".
  const long s = static_cast<long>(seconds + 0.5);
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

// The effect parameters go to a file of this run's own, so that the window and other scripts
// running at the same time keep theirs.
std::string MakeTempParamsFile(std::string& message) {
  // mkstemp needs a writable, NUL-ended buffer whose name ends in "XXXXXX". The file is closed at
  // once and kept, so it can be written later by name. An empty result means failure, with
  // `message` set.
  std::string pattern = (fs::temp_directory_path() / "quillmere-tempini-XXXXXX").string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  const int fd = ::mkstemp(buf.data());
  if (fd < 0) {
    message = std::string("Cannot create a temporary file: ") + std::strerror(errno);
    return {};
  }
  ::close(fd);
  return buf.data();
}

}  // namespace

int main(int argc, char** argv) {
  // Files are handled one after the other with buffers of about the same size. Keeping freed
  // blocks in the heap instead of returning them to the system lets the next file reuse them
  // without faulting every page in again (a fifth of the run time for 12-megapixel photos).
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  std::vector<std::string> rawArgs(argv + 1, argv + argc);
  TCliArgs args;
  std::string error;
  // Usage errors and --help are handled before Qt is started.
  if (!ParseCliArgs(rawArgs, args, error)) return Usage(error);
  if (args.help) {
    std::cout << CliHelpText();
    return kExitOk;
  }

  // The watermark text needs a QGuiApplication; without a display it runs offscreen.
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The handler is installed before the application exists, so the notes Qt prints at startup pass
  // through it too.
  qInstallMessageHandler(OnQtMessage);
  // Qt sees only the program name, so it cannot take any batch argument as its own; qtArgc stays
  // alive until main returns, as QGuiApplication keeps a reference to it.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QGuiApplication app(qtArgc, qtArgv);

  try {
    // The data folder and its files, read only.
    TProjectDir dir;
    if (args.dataDir) {
      if (!IsDirectory(*args.dataDir))
        return Usage("--data-dir \"" + *args.dataDir + "\": no such folder");
      dir.DataDir = *args.dataDir;
    } else {
      // DataFolderFor is used instead of FindDataFolder so that no data folder is created.
      dir.DataDir = DataFolderFor(argv[0]);
    }
    // The trailing "/" makes ConfigIniPath, FiltersDir and FormatDatPath join correctly.
    if (!dir.DataDir.empty() && dir.DataDir.back() != '/') dir.DataDir += '/';

    TOptions options;
    LoadOptions(dir.ConfigIniPath(), options);
    LoadFormatIndex(dir.ConfigIniPath(), options);

    if (args.outputDir) {
      if (!IsDirectory(*args.outputDir))
        return Usage("-o \"" + *args.outputDir + "\": The output folder does not exist");
      dir.OutputDir = *args.outputDir;
    } else {
      // Passing false leaves Config.ini unchanged. SetOutputDir inside still creates a missing
      // folder, so the check below fails only when that creation failed.
      LoadOutputDir(dir, false);
      if (!IsDirectory(dir.OutputDir))
        return Fail("The output folder does not exist: \"" + dir.OutputDir + "\"");
    }

    // -f wins over Config.ini. -f was already checked, so an out-of-range index can only come from
    // Config.ini, and it exits with 1, not 2.
    const int formatIndex = args.formatIndex.value_or(options.Format);
    if (formatIndex < 0 || formatIndex >= static_cast<int>(kOutputFormatItems.size()))
      return Fail("Config.ini: Format " + std::to_string(formatIndex) +
                  " is not an output format item; choose one with -f");
    // Filters, settings, watermark and effect parameters from the preset.
    TFilterList filters;
    TFilterSettings settings;
    TMarkSettings mark;
    // A preset names its watermark font by its place among the installed families.
    mark.FontFamilies = CollectFontFamilies();
    TIPDialogParams effects;
    const auto filterPath = ListedPresetPath(dir.FiltersDir(), args.preset);
    if (!filterPath) return Usage("-p \"" + args.preset + "\": not a preset name");
    const fs::path configPath = PresetConfigPath(*filterPath);
    std::error_code ec;
    const bool hasFilter = fs::exists(*filterPath, ec);
    const bool hasConfig = fs::exists(configPath, ec);
    // A missing preset named with -p is a usage error; the default "Default" missing only warns,
    // and the run goes on with empty filters.
    if (!hasFilter && !hasConfig) {
      if (args.presetGiven)
        return Usage("-p \"" + args.preset + "\": no such preset in " + dir.FiltersDir());
      std::cerr << "quillmere-batch: no preset \"" << args.preset
                << "\" in the data folder; no filters are applied\n";
    } else {
      // A preset without its ".filter" file keeps the default effect parameters.
      if (hasFilter) effects.LoadFromFile(filterPath->string());
      LoadFilterSettings(configPath.string(), filters, settings, mark);
    }

    TIOParamsVals outputParams;
    const std::string paramsFile = args.paramsFile.value_or(dir.FormatDatPath());
    // An explicit --params file is always loaded; the data folder's Format.dat is loaded only when
    // it exists, and the defaults are used otherwise.
    if (args.paramsFile || fs::exists(paramsFile, ec)) outputParams.LoadFromFile(paramsFile);

    // The list.
    TImageList list;
    const bool includeSub = args.recurse || options.IncludeSub;
    // --list entries go into the list before the sources, and entries with an empty source are
    // dropped.
    for (const std::string& listFile : args.listFiles) {
      TImageList loaded;
      loaded.LoadFromFile(listFile);
      for (const TImageEntry& e : loaded.Entries())
        if (!e.source.empty()) list.Append(e.source);
    }
    for (const std::string& source : args.sources) {
      if (IsDirectory(source)) {
        const int before = list.Count();
        list.AddFolderImages(source, includeSub);
        // A folder with no images only warns; it does not stop the run.
        if (list.Count() == before)
          std::cerr << "quillmere-batch: no images in folder \"" << source << "\"\n";
      } else if (fs::exists(source, ec)) {
        list.Append(ExpandFileName(source));
      } else {
        // A missing source exits with 2, even after earlier sources were added.
        return Usage("\"" + source + "\": no such file or folder");
      }
    }
    if (list.IsEmpty()) return Fail("No files in the list");

    TBatchOptions batch;
    batch.outputDir = dir.OutputDir;
    batch.formatIndex = formatIndex;
    // The rename settings are taken as a group: if --rename or --keep-names was given, all four
    // come from the command line, and otherwise all four come from Config.ini; --keep-names alone
    // leaves renameStr empty with renameIndex 0.
    batch.naming.renameIndex = args.renameIndex.value_or(options.RenameIndex);
    if (args.renameIndex) {
      batch.naming.renameStr = args.renameStr;
      batch.naming.renameNumCount = args.renameNumCount;
      batch.naming.renameNumStart = args.renameNumStart;
    } else {
      batch.naming.renameStr = options.RenameStr;
      batch.naming.renameNumCount = options.RenameNumCount;
      batch.naming.renameNumStart = options.RenameNumStart;
    }
    // "Original" with a rename series is checked against the ".jpg" writer. An empty extension
    // skips the writer check.
    const std::string outExt = formatIndex == 0 && batch.naming.renameIndex == 1
                                   ? std::string(".jpg")
                                   : OutputExtension(formatIndex);
    if (!outExt.empty() && !HasWriterFor(outExt))
      return Usage("-f \"" + std::string(kOutputFormatItems[static_cast<size_t>(formatIndex)]) +
                   "\": this build has no writer for " + outExt + " files");
    batch.saveIndex = args.saveIndex.value_or(options.SaveIndex);
    batch.dryRun = args.dryRun;
    batch.effectParams = &effects;
    // A dry run writes nothing, so it needs no temporary parameter file. The path is copied (at
    // most 4095 characters) where the second-Ctrl-C handler can remove it.
    if (!args.dryRun) {
      batch.tempParamsFile = MakeTempParamsFile(error);
      if (batch.tempParamsFile.empty()) return Fail(error);
      std::snprintf(g_tempParamsPath, sizeof g_tempParamsPath, "%s", batch.tempParamsFile.c_str());
    }

    // A terminal on stdin decides whether an overwrite can be asked; a terminal on stderr decides
    // whether the progress line is shown.
    const bool terminalIn = ::isatty(STDIN_FILENO);
    const bool terminalErr = ::isatty(STDERR_FILENO);
    const auto started = std::chrono::steady_clock::now();
    int done = 0;
    bool progressShown = false;
    // Erases the progress line (carriage return plus the ANSI erase-line sequence) before any
    // other output, so the two never share a line.
    const auto clearProgress = [&] {
      if (progressShown) std::cerr << "\r\033[K" << std::flush;
      progressShown = false;
    };

    // Sized to the list, and grown if a larger index ever arrives.
    std::vector<std::string> outputs(static_cast<size_t>(list.Count()));
    TBatchCallbacks callbacks;
    // Null until the run exists; processEvents checks it before asking the run to stop.
    TBatchRun* runPtr = nullptr;
    callbacks.outputChosen = [&](int i, const std::string& path) {
      if (i >= static_cast<int>(outputs.size())) outputs.resize(static_cast<size_t>(i) + 1);
      outputs[static_cast<size_t>(i)] = path;
    };
    // Without a terminal, or at end of input, the answer is "skip"; only y, Y, yes or Yes
    // overwrite.
    callbacks.askOverwrite = [&](const std::string& path) {
      if (!terminalIn) {
        std::cerr << "quillmere-batch: \"" << path
                  << "\" exists and there is no terminal to ask; skipped\n";
        return false;
      }
      clearProgress();
      std::cerr << path << " already exits.\nDo you want to overwrite it? [y/N] " << std::flush;
      std::string answer;
      if (!std::getline(std::cin, answer)) return false;
      return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
    };
    callbacks.writingTo = [](const std::string& path) {
      // The flag is cleared before the copy and set after it, so a Ctrl-C in between finds no path
      // to remove.
      g_tempOutputValid = 0;
      std::snprintf(g_tempOutputPath, sizeof g_tempOutputPath, "%s", path.c_str());
      g_tempOutputValid = 1;
    };
    callbacks.entryFailed = [&](int i, const std::string& message) {
      clearProgress();
      std::cerr << "quillmere-batch: " << list.Entry(i).source << ": "
                << (message.empty() ? "failed" : message) << "\n";
    };
    // Entries with no state yet, or still processing, are not printed; each final state prints one
    // line and counts toward the progress.
    callbacks.entryChanged = [&](int i) {
      const TImageEntry& e = list.Entry(i);
      if (e.state.empty() || e.state == kStateProcessing) return;
      clearProgress();
      std::cout << e.output << " -> " << outputs[static_cast<size_t>(i)] << ": " << e.state
                << std::endl;
      ++done;
    };
    // The first Ctrl-C becomes RequestStop here. The time left is elapsed / done × remaining: 4 of
    // 10 done in 20 s gives 5 s × 6 = "0:30 left".
    callbacks.processEvents = [&] {
      if (g_stopRequests > 0 && runPtr) runPtr->RequestStop();
      if (!terminalErr || args.dryRun) return;
      const double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      std::string line = "[" + std::to_string(done) + "/" + std::to_string(list.Count()) + "]";
      if (done > 0) line += " " + FormatSeconds(elapsed / done * (list.Count() - done)) + " left";
      std::cerr << "\r\033[K" << line << std::flush;
      progressShown = true;
    };

    // The handler is installed only once setup is done, so an earlier Ctrl-C ends the program in
    // the default way.
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);

    TBatchViewWork work({filters, settings, mark, DrawMarkText}, outputParams,
                        batch.tempParamsFile);
    TBatchRun run(batch, work, callbacks);
    // Set before Run so that processEvents can stop this run.
    runPtr = &run;
    const TBatchSummary summary = run.Run(list);
    clearProgress();
    // Cleared so that a Ctrl-C after the run no longer touches the parameter file.
    g_tempParamsPath[0] = '\0';

    std::cerr << "Done: " << summary.written << (args.dryRun ? " to write, " : " written, ")
              << summary.skipped << " skipped, " << summary.failed << " failed";
    if (summary.stopped)
      std::cerr << ", stopped after " << summary.processed() << " of " << list.Count();
    std::cerr << "\n";
    // Skipped entries count as success; any failure, or a stop, exits with 1.
    return summary.failed == 0 && !summary.stopped ? kExitOk : kExitFailed;
  } catch (const std::exception& e) {
    // On an exception, the temporary parameter file is removed before the message is reported.
    if (g_tempParamsPath[0]) ::unlink(g_tempParamsPath);
    return Fail(e.what());
  }
}
