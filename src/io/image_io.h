// TImageIO: reads a file into an image buffer and writes the buffer to a file, choosing the
// format from the file name's extension.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "image/ie_bitmap.h"
#include "image/ie_types.h"
#include "io/codec.h"
#include "io/io_params_vals.h"

/// The reader/writer of one image view. It works on the view's buffer (not owned; it must outlive
/// this object) and owns its parameter record.
///
/// Failure shows in `Aborted()`: an extension without a reader or writer, damaged content or an
/// empty image. A file that cannot be opened or created throws (see `LoadFromFile`,
/// `SaveToFile`). Nothing else throws.
class TImageIO {
 public:
  explicit TImageIO(TIEBitmap& bitmap);

  TIEBitmap& Bitmap() { return m_bitmap; }
  TIOParamsVals& Params() { return m_params; }
  const TIOParamsVals& Params() const { return m_params; }
  /// True when the last read or write was given up.
  bool Aborted() const { return m_aborted; }
  void SetAborted(bool aborted) { m_aborted = aborted; }
  /// Why the last read or write was given up (`Ok` when it was not): the codec's status, or
  /// `Unsupported` for an extension without a reader or writer and `TooLarge` for a file beyond
  /// the size limit. `CodecStatusText` turns it into words for the user.
  CodecStatus LastStatus() const { return m_status; }

  /// Reads the file into the buffer and the parameters. An empty name, or an extension without a
  /// readable registry row, sets the aborted flag and changes nothing else. A file that cannot be
  /// opened throws `TFileError` with "Cannot open file "%s". %s". Damaged content sets
  /// the aborted flag and leaves the rows decoded so far.
  void LoadFromFile(const std::string& fileName);
  /// Writes the buffer in the format the name's extension selects, as the parameters say. An
  /// empty name does nothing; an extension without a writer sets the aborted flag and creates no
  /// file. A file that cannot be created throws `TFileError` with "Cannot create file "%s". %s".
  void SaveToFile(const std::string& fileName);

  /// Decodes a whole file's bytes, as a registry reader does, for a caller with its own reader.
  using TReadStep =
      std::function<CodecStatus(std::span<const uint8_t> data, TIEBitmap& bmp,
                                TIOParamsVals& params, const TCodecProgress& progress)>;
  /// Encodes the buffer, as a registry writer does, for a caller with its own writer.
  using TWriteStep =
      std::function<CodecStatus(std::vector<uint8_t>& out, const TIEBitmap& bmp,
                                TIOParamsVals& params, const TCodecProgress& progress)>;
  /// `LoadFromFile` with `read` decoding the content in place of the extension's registry reader
  /// (used by the image view for its own layered files). Everything else is the same: the
  /// extension must have a readable registry row, the parameters are filled, the errors and the
  /// finish notification are those of `LoadFromFile`. `read` runs only once the file was read.
  void LoadFromFile(const std::string& fileName, const TReadStep& read);
  /// `SaveToFile` with `write` encoding in place of the extension's registry writer.
  void SaveToFile(const std::string& fileName, const TWriteStep& write);

  /// The same as `LoadFromFile` on bytes in memory, with the type given by its code.
  void LoadFromBuffer(std::span<const uint8_t> data, int fileType);
  /// The same as `SaveToFile` into memory, with the type given by its code.
  void SaveToBuffer(std::vector<uint8_t>& out, int fileType);

  /// Never changed by the program: readers deliver 1-bit or 24-bit images.
  bool NativePixelFormat = false;
  /// Options that only shape the options dialog.
  bool SimplifiedParamsDialogs = true;
  bool PreviewsParams = false;

  /// Percent 0..100 while a codec works, once per row.
  TIEProgressEvent OnProgress;
  /// After every read or write, completed or not.
  std::function<void(void* sender)> OnFinishWork;

  /// Default resolution given to files that state less than 2 dots per inch.
  static constexpr int kDefaultDpi = 300;

 private:
  CodecStatus Decode(std::span<const uint8_t> data, int fileType,
                     const TReadStep* reader = nullptr);
  CodecStatus Encode(std::vector<uint8_t>& out, int fileType, const TWriteStep* writer = nullptr);
  void LoadFromFileWith(const std::string& fileName, const TReadStep* reader);
  void SaveToFileWith(const std::string& fileName, const TWriteStep* writer);
  void FinishWork();
  void SetResult(CodecStatus status);

  TIEBitmap& m_bitmap;
  TIOParamsVals m_params;
  bool m_aborted = false;
  CodecStatus m_status = CodecStatus::Ok;
};
