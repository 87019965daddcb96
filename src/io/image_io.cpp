#include "io/image_io.h"

#include "io/format_registry.h"
#include "platform/errors.h"
#include "platform/file_util.h"

namespace {

// Largest image file read; beyond this the file is treated as damaged.
constexpr int64_t kMaxImageFileBytes = int64_t{4} << 30;

}  // namespace

TImageIO::TImageIO(TIEBitmap& bitmap) : m_bitmap(bitmap) {}

void TImageIO::FinishWork() {
  if (OnFinishWork) OnFinishWork(this);
}

CodecStatus TImageIO::Decode(std::span<const uint8_t> data, int fileType, const TReadStep* reader) {
  const TIEFileFormatInfo* row = IEFileFormatGetInfo(fileType);
  if (!row || !row->CanRead()) return CodecStatus::Unsupported;
  m_params.ClearFileInfo();
  m_bitmap.RemoveAlphaChannel();
  // A rejected header leaves nothing behind; a damaged body leaves the rows decoded so far.
  m_bitmap.FreeImage();
  TCodecProgress progress;
  if (OnProgress) progress = [this](int percent) { OnProgress(this, percent); };
  const CodecStatus st = reader ? (*reader)(data, m_bitmap, m_params, progress)
                                : row->ReadFunction(data, m_bitmap, m_params, progress);
  // The alpha channel carries transparency only: one that is opaque everywhere is dropped, so
  // every format delivers the same buffer for the same picture (and writers that store alpha
  // whenever there is a channel do not grow an opaque one).
  if (TIEBitmap* alpha = m_bitmap.AlphaChannelOrNull()) {
    alpha->SyncFull();
    if (alpha->Full()) m_bitmap.RemoveAlphaChannel();
  }
  if (m_params.DPIX < 2) m_params.SetDpiX(kDefaultDpi);
  if (m_params.DPIY < 2) m_params.SetDpiY(kDefaultDpi);
  m_params.FILETYPE = row->FileType;
  return st;
}

CodecStatus TImageIO::Encode(std::vector<uint8_t>& out, int fileType, const TWriteStep* writer) {
  const TIEFileFormatInfo* row = IEFileFormatGetInfo(fileType);
  if (!row || !row->CanWrite()) return CodecStatus::Unsupported;
  TCodecProgress progress;
  if (OnProgress) progress = [this](int percent) { OnProgress(this, percent); };
  const CodecStatus st = writer ? (*writer)(out, m_bitmap, m_params, progress)
                                : row->WriteFunction(out, m_bitmap, m_params, progress);
  if (st != CodecStatus::Ok) out.clear();
  m_params.FILETYPE = row->FileType;
  return st;
}

void TImageIO::SetResult(CodecStatus status) {
  m_status = status;
  m_aborted = status != CodecStatus::Ok;
}

void TImageIO::LoadFromFile(const std::string& fileName) {
  LoadFromFileWith(fileName, nullptr);
}

void TImageIO::LoadFromFile(const std::string& fileName, const TReadStep& read) {
  LoadFromFileWith(fileName, read ? &read : nullptr);
}

void TImageIO::LoadFromFileWith(const std::string& fileName, const TReadStep* reader) {
  if (fileName.empty()) {
    SetResult(CodecStatus::Unsupported);
    return;
  }
  const TIEFileFormatInfo* row = IEFileFormatGetInfo2(IEExtractExtension(fileName));
  if (!row || !row->CanRead()) {
    SetResult(CodecStatus::Unsupported);
    FinishWork();
    return;
  }
  std::vector<uint8_t> data;
  std::string systemText;
  const TFileReadResult read = ReadFileBytes(fileName, kMaxImageFileBytes, data, systemText);
  if (read == TFileReadResult::OpenFailed || read == TFileReadResult::NotAFile) {
    SetResult(CodecStatus::IoError);
    FinishWork();
    throw TFileError::CannotOpen(fileName, systemText);
  }
  if (read != TFileReadResult::Ok) {
    SetResult(read == TFileReadResult::TooLarge ? CodecStatus::TooLarge : CodecStatus::IoError);
    FinishWork();
    return;
  }
  SetResult(Decode(data, row->FileType, reader));
  m_params.FILENAME = fileName;
  FinishWork();
}

void TImageIO::SaveToFile(const std::string& fileName) {
  SaveToFileWith(fileName, nullptr);
}

void TImageIO::SaveToFile(const std::string& fileName, const TWriteStep& write) {
  SaveToFileWith(fileName, write ? &write : nullptr);
}

void TImageIO::SaveToFileWith(const std::string& fileName, const TWriteStep* writer) {
  if (fileName.empty()) return;
  const int fileType = IEWriterFileType(IEExtractExtension(fileName));
  const TIEFileFormatInfo* row = IEFileFormatGetInfo(fileType);
  if (!row || !row->CanWrite()) {
    SetResult(CodecStatus::Unsupported);
    FinishWork();
    return;
  }
  // The whole file is encoded first and then replaces the target in one step, so a failure
  // never leaves half a file behind; a failed encoding leaves an empty file.
  std::vector<uint8_t> out;
  SetResult(Encode(out, fileType, writer));
  std::string systemText;
  if (!WriteFileAtomic(fileName, out, systemText)) {
    SetResult(CodecStatus::IoError);
    FinishWork();
    throw TFileError::CannotCreate(fileName, systemText);
  }
  m_params.FILENAME = fileName;
  FinishWork();
}

void TImageIO::LoadFromBuffer(std::span<const uint8_t> data, int fileType) {
  SetResult(Decode(data, fileType));
  FinishWork();
}

void TImageIO::SaveToBuffer(std::vector<uint8_t>& out, int fileType) {
  out.clear();
  SetResult(Encode(out, fileType));
  FinishWork();
}
