/*
 * Runs a batch over an image list. Run builds each entry's output path from the naming options and
 * asks Decide whether the overwrite policy lets it write. In a dry run it only records the path;
 * otherwise it hands the entry to WriteSafely. WriteSafely creates an empty temporary file beside
 * the target, lets the TBatchFileWork write into it, and renames it over the target only when the
 * write succeeded. Cell changes go out through Changed, and ProcessEvents lets callbacks call
 * RequestStop, which clears m_active and ends the loop after the current entry.
 */
#include "core/batch_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <system_error>

#include "io/ip_dialog_params.h"
#include "platform/file_util.h"

namespace fs = std::filesystem;

namespace {

// The error code swallows failures, and exists then returns false, so a path that cannot be
// checked counts as absent.
bool PathExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::path(path), ec);
}

void RemoveQuietly(const std::string& path) {
  std::error_code ec;
  fs::remove(fs::path(path), ec);
}

// The extension as it stands in the name, dot included; the writer picks the format from it.
std::string RawExtension(const std::string& name) {
  const std::string file = FileNamePart(name);
  const size_t dot = file.find_last_of('.');
  return dot == std::string::npos ? std::string() : file.substr(dot);
}

}  // namespace

std::string CreateTemporaryOutput(const std::string& folder, const std::string& extension,
                                  std::string& message) {
  // Shared by every call in the process and atomic, so concurrent callers draw distinct numbers.
  static std::atomic<unsigned> sequence{0};
  // The process id keeps two runs writing into one folder apart; the sequence number keeps the
  // files of one process apart; O_EXCL makes a clash with anything else a retry, not a reuse.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path =
        JoinOutputPath(folder, ".~qm" + std::to_string(::getpid()) + "-" +
                                   std::to_string(sequence.fetch_add(1)) + extension);
    // O_EXCL fails with EEXIST when the name is taken, so nothing already there is opened. The
    // descriptor is closed at once because only the path is handed on.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Any error other than a taken name, such as a missing folder or no permission, ends at once
    // because another name would not help.
    if (errno != EEXIST) {
      message = "Cannot create file \"" + path + "\". " + SystemErrorText(errno);
      return {};
    }
  }
  // Reached only after 100 names in a row were taken.
  message = "No free temporary name in \"" + folder + "\"";
  return {};
}

TBatchRun::TBatchRun(TBatchOptions options, TBatchFileWork& work, TBatchCallbacks callbacks)
    : m_options(std::move(options)), m_work(work), m_callbacks(std::move(callbacks)) {}

void TBatchRun::Changed(int index) {
  if (m_callbacks.entryChanged) m_callbacks.entryChanged(index);
}

void TBatchRun::ProcessEvents() {
  if (m_callbacks.processEvents) m_callbacks.processEvents();
}

TBatchRun::TDecision TBatchRun::Decide(const std::string& outputPath, std::string& status,
                                       std::string& skipState) {
  // A dry run also treats outputs planned by earlier entries as existing. For example, two sources
  // "a/x.png" and "b/x.png" that keep their names in one output folder: the second meets the
  // first's planned path.
  const auto exists = [&] {
    if (PathExists(outputPath)) return true;
    return m_options.dryRun &&
           std::find(m_planned.begin(), m_planned.end(), outputPath) != m_planned.end();
  };
  switch (m_options.saveIndex) {
    case spAsk:
      if (!exists()) break;
      // A dry run cannot ask, so it reports "Ask" and the entry counts as written.
      if (m_options.dryRun) {
        status = kStateWouldAsk;
        break;
      }
      // With no callback, or a false answer, the entry is skipped.
      if (m_callbacks.askOverwrite && m_callbacks.askOverwrite(outputPath)) {
        status = kStateOverwrite;
        break;
      }
      skipState = kStateSkip;
      return TDecision::Skip;
    case spOverwrite:
      if (exists()) status = kStateOverwrite;
      break;
    case spSkip:
      if (!exists()) break;
      skipState = kStateExistsSkip;
      return TDecision::Skip;
    // Any other saveIndex writes without testing whether the output exists.
    default:
      break;
  }
  return TDecision::Write;
}

TBatchFileResult TBatchRun::WriteSafely(const std::string& sourcePath,
                                        const std::string& outputPath, std::string& message) {
  // The output is written beside its target and renamed over it only once the writer succeeded,
  // so a failed write never destroys an existing file (the source itself, in the worst case).
  std::string folder = fs::path(outputPath).parent_path().string();
  // A bare file name has no parent; "." puts the temporary file in the current folder, where the
  // output also lands.
  if (folder.empty()) folder = ".";
  const std::string temp = CreateTemporaryOutput(folder, RawExtension(outputPath), message);
  if (temp.empty()) return TBatchFileResult::WriteFailed;
  if (m_callbacks.writingTo) m_callbacks.writingTo(temp);
  TBatchFileResult result = TBatchFileResult::ProcessFailed;
  // Exceptions become ProcessFailed, so one entry cannot end the run.
  try {
    result = m_work.ProcessFile(sourcePath, temp, message);
  } catch (const std::exception& e) {
    message = e.what();
    result = TBatchFileResult::ProcessFailed;
  } catch (...) {
    result = TBatchFileResult::ProcessFailed;
  }
  if (result == TBatchFileResult::Written) {
    std::error_code ec;
    fs::rename(fs::path(temp), fs::path(outputPath), ec);
    if (ec) {
      message = "Cannot create file \"" + outputPath + "\". " + ec.message();
      result = TBatchFileResult::WriteFailed;
    }
  }
  // Every failed result, including a failed rename, removes the temporary file.
  if (result != TBatchFileResult::Written) RemoveQuietly(temp);
  if (m_callbacks.writingTo) m_callbacks.writingTo(std::string());
  return result;
}

TBatchSummary TBatchRun::Run(TImageList& list) {
  TBatchSummary summary;
  const bool useTempParams = m_options.effectParams && !m_options.tempParamsFile.empty();
  // Saved before any cell is touched, so if it throws, Run leaves the list as it was.
  if (useTempParams && !m_options.dryRun)
    m_options.effectParams->SaveToFile(m_options.tempParamsFile);
  m_active = true;
  m_planned.clear();

  // Cells are cleared first, so results of an earlier run do not show beside entries not yet
  // reached.
  for (int i = 0; i < list.Count(); ++i) {
    list.Entry(i).output.clear();
    list.Entry(i).state.clear();
    Changed(i);
  }

  // The counter advances once per entry, skipped or failed ones included, so numbers follow list
  // positions. A start of 5 gives entry 0 the number 5 and entry 2 the number 7.
  int counter = m_options.naming.renameNumStart;
  for (int i = 0; i < list.Count(); ++i) {
    std::string status(kStateSave);
    const std::string source = list.Entry(i).source;
    const std::string outputPath =
        JoinOutputPath(m_options.outputDir,
                       BatchOutputName(source, m_options.naming, m_options.formatIndex, counter));

    if (m_callbacks.outputChosen) m_callbacks.outputChosen(i, outputPath);
    // The Output cell shows the source's file name, not the output name.
    list.Entry(i).output = FileNamePart(source);
    list.Entry(i).state = kStateProcessing;
    Changed(i);
    ProcessEvents();

    std::string skipState;
    if (Decide(outputPath, status, skipState) == TDecision::Skip) {
      list.Entry(i).state = skipState;
      ++summary.skipped;
    } else if (m_options.dryRun) {
      m_planned.push_back(outputPath);
      list.Entry(i).state = status;
      ++summary.written;
    } else {
      std::string message;
      const TBatchFileResult result = WriteSafely(source, outputPath, message);
      switch (result) {
        case TBatchFileResult::Written:
          list.Entry(i).state = status;
          break;
        case TBatchFileResult::ReadFailed:
          list.Entry(i).state = kStateReadError;
          break;
        case TBatchFileResult::WriteFailed:
          list.Entry(i).state = kStateWriteError;
          break;
        case TBatchFileResult::ProcessFailed:
          list.Entry(i).state = kStateProcessError;
          break;
      }
      if (result == TBatchFileResult::Written) {
        ++summary.written;
      } else {
        ++summary.failed;
        if (m_callbacks.entryFailed) m_callbacks.entryFailed(i, message);
      }
    }
    Changed(i);

    ProcessEvents();
    if (!m_active) {
      // Set only when entries remain, so a stop asked for during the last entry still reports a
      // complete run.
      summary.stopped = i + 1 < list.Count();
      break;
    }
    // A start near the top of the 32-bit range (Config.ini is plain text) wraps to the bottom
    // instead of overflowing.
    counter = static_cast<int>(static_cast<uint32_t>(counter) + 1u);
  }

  if (useTempParams && !m_options.dryRun) RemoveQuietly(m_options.tempParamsFile);
  m_active = false;
  return summary;
}
