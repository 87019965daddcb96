/*
 * Does the per-file work of a batch run on a fresh image view. It checks that the output extension
 * has a writer and the source is a regular file, then loads the shared effect parameters and the
 * source. It replaces the parameters read from the file with the output ones, applies the filter
 * chain, merges the layers unless the target format keeps them, and saves. Each failure returns
 * its TBatchFileResult with a message, and the view is destroyed on return.
 */
#include "core/batch_view_work.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "io/format_registry.h"
#include "io/image_io.h"
#include "watermark/image_view.h"

namespace fs = std::filesystem;

bool HasWriterFor(const std::string& extension) {
  // An unknown extension gives no row or a row that cannot write; both mean false.
  const TIEFileFormatInfo* row = IEFileFormatGetInfo(IEWriterFileType(extension));
  return row && row->CanWrite();
}

TBatchViewWork::TBatchViewWork(TFilterChainInputs chain, const TIOParamsVals& outputParams,
                               std::string effectParamsFile)
    : m_chain(chain),
      m_outputParams(outputParams),
      m_effectParamsFile(std::move(effectParamsFile)) {}

TBatchFileResult TBatchViewWork::ProcessFile(const std::string& sourcePath,
                                             const std::string& writePath, std::string& message) {
  const std::string outExt = IEExtractExtension(writePath);
  // Checked before reading, so a missing writer costs no load.
  if (!HasWriterFor(outExt)) {
    message = "No writer for \"" + outExt + "\" files in this build";
    return TBatchFileResult::WriteFailed;
  }
  // A FIFO or device would block the reader or feed it without end.
  std::error_code ec;
  if (!fs::is_regular_file(fs::path(sourcePath), ec)) {
    message = "Not a readable file: \"" + sourcePath + "\"";
    return TBatchFileResult::ReadFailed;
  }

  TImageEnView view;
  if (!m_effectParamsFile.empty()) view.IPDialogParams().LoadFromFile(m_effectParamsFile);
  TImageIO& io = view.IO();
  // The same handler is attached to the I/O and to the processing, so reading, filtering and
  // writing all report progress.
  io.OnProgress = OnProgress;
  view.Proc().SetOnProgress(OnProgress);

  try {
    view.LoadFromFile(sourcePath);
  } catch (const std::exception& e) {
    message = e.what();
    return TBatchFileResult::ReadFailed;
  }
  // A load can return without throwing yet leave nothing behind. An aborted codec or an empty
  // first layer both count as a read failure, with the codec's status text when it has one.
  if (io.Aborted() || view.Layer(0).Bitmap.IsEmpty()) {
    const std::string_view why = CodecStatusText(io.LastStatus());
    message = "Cannot read \"" + sourcePath +
              "\": " + std::string(why.empty() ? "damaged or unsupported file" : why);
    return TBatchFileResult::ReadFailed;
  }
  // After reading, so the output settings replace what the file brought.
  io.Params().Assign(m_outputParams);

  ApplyFilterChain(view, m_chain);
  // The view's own layered files store the stack as it is; every other format gets it flat.
  const bool keepLayers = LayerFileType(writePath) != 0;
  if (!keepLayers && view.LayersCount() > 1 && !view.LayersMergeAll()) {
    message = "Not enough memory to merge the layers";
    return TBatchFileResult::ProcessFailed;
  }

  try {
    view.SaveToFile(writePath);
  } catch (const std::exception& e) {
    message = e.what();
    return TBatchFileResult::WriteFailed;
  }
  // Saving can also abort without throwing.
  if (io.Aborted()) {
    const std::string_view why = CodecStatusText(io.LastStatus());
    message = "The writer gave up" + (why.empty() ? std::string() : ": " + std::string(why));
    return TBatchFileResult::WriteFailed;
  }
  return TBatchFileResult::Written;
}
