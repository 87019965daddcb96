// The batch run: reads every entry of an image list, applies the filter chain and writes the
// result under the output name, reporting each entry's "Output" and "State" cells. Independent of
// any widget; the main window and the command-line tool drive it through callbacks.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/batch_naming.h"
#include "core/image_list.h"

class TIPDialogParams;

/// State texts of the "State" cell.
inline constexpr std::string_view kStateSave = "Save";
inline constexpr std::string_view kStateOverwrite = "Overwrite";
inline constexpr std::string_view kStateProcessing = "Processing...";
inline constexpr std::string_view kStateSkip = "Skip";
inline constexpr std::string_view kStateExistsSkip = "File Exists, Skip";
inline constexpr std::string_view kStateReadError = "Read Error";
inline constexpr std::string_view kStateWriteError = "Write Error";
inline constexpr std::string_view kStateProcessError = "Processing Error";
/// Dry runs only: an existing output that the run would ask about.
inline constexpr std::string_view kStateWouldAsk = "Ask";

/// Outcome of the work on one file.
enum class TBatchFileResult { Written, ReadFailed, ProcessFailed, WriteFailed };

/// What happens to one file: read the source, apply the chain, flatten the layers and write to
/// `writePath` (a temporary file whose extension is the output's; the run renames it over the
/// output afterwards). An exception escaping counts as a processing failure; `message` may carry
/// the cause.
class TBatchFileWork {
 public:
  virtual ~TBatchFileWork() = default;
  virtual TBatchFileResult ProcessFile(const std::string& sourcePath, const std::string& writePath,
                                       std::string& message) = 0;
};

/// Everything a run reads besides the list and the per-file work.
struct TBatchOptions {
  std::string outputDir;  ///< must exist
  int formatIndex = 0;    ///< index into `kOutputFormatItems`
  TBatchNaming naming;
  int saveIndex = spAsk;  ///< `TSavePolicy`; any other value writes without testing
  /// Nothing is read or written: each entry's "State" tells what the run would do.
  bool dryRun = false;
  /// Effect parameters saved to `tempParamsFile` at the start and deleted at the end, so that
  /// each file's view loads the same copy. Null: no temporary file.
  const TIPDialogParams* effectParams = nullptr;
  std::string tempParamsFile;
};

/// Callbacks of a run; every one may be empty.
struct TBatchCallbacks {
  /// The "Output" or "State" cell of the entry changed.
  std::function<void(int index)> entryChanged;
  /// The output path of the entry, once built (before the overwrite policy is applied).
  std::function<void(int index, const std::string& outputPath)> outputChosen;
  /// An output file exists under policy "ask": true to overwrite it. Empty: skip.
  std::function<bool(const std::string& outputPath)> askOverwrite;
  /// Lets the caller process pending events (twice per entry); it may call `RequestStop`.
  std::function<void()> processEvents;
  /// The temporary file an output is being written to, and "" once it is renamed or removed;
  /// lets a caller that must end at once remove it.
  std::function<void(const std::string& path)> writingTo;
  /// An entry failed; `message` says why when known.
  std::function<void(int index, const std::string& message)> entryFailed;
};

/// Counts of a finished run.
struct TBatchSummary {
  int written = 0;
  int skipped = 0;
  int failed = 0;
  bool stopped = false;  ///< left early by `RequestStop`
  int processed() const { return written + skipped + failed; }
};

/// One run over a list. A failed entry never stops the run; the run always ends normally (the
/// temporary parameter file deleted) once the last entry is done or a stop was asked for.
class TBatchRun {
 public:
  TBatchRun(TBatchOptions options, TBatchFileWork& work, TBatchCallbacks callbacks = {});

  /// Runs over the list, setting each entry's cells. Throws `TFileError` only when the temporary
  /// parameter file cannot be written, before anything else is done.
  TBatchSummary Run(TImageList& list);
  /// Ends the run after the file being worked on; meant for the callbacks.
  void RequestStop() { m_active = false; }
  bool Active() const { return m_active; }

 private:
  enum class TDecision { Write, Skip };
  TDecision Decide(const std::string& outputPath, std::string& status, std::string& skipState);
  TBatchFileResult WriteSafely(const std::string& sourcePath, const std::string& outputPath,
                               std::string& message);
  void Changed(int index);
  void ProcessEvents();

  TBatchOptions m_options;
  TBatchFileWork& m_work;
  TBatchCallbacks m_callbacks;
  bool m_active = false;
  /// Outputs a dry run would have written, so a later entry meets them as existing files.
  std::vector<std::string> m_planned;
};

/// Creates an empty, new file in `folder` whose name ends in `extension`, for writing an output
/// before renaming it into place. Returns its path, or "" with the reason in `message`.
std::string CreateTemporaryOutput(const std::string& folder, const std::string& extension,
                                  std::string& message);
