#include "io/image_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "io/format_registry.h"

namespace {

std::string FullPath(const std::string& fileName) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(fileName, ec);
  return ec ? fileName : p.lexically_normal().string();
}

[[noreturn]] void ThrowFileError(const char* format, const std::string& fileName, int err) {
  const std::string path = FullPath(fileName);
  const char* reason = std::strerror(err);
  std::vector<char> text(std::strlen(format) + path.size() + std::strlen(reason) + 1);
  std::snprintf(text.data(), text.size(), format, path.c_str(), reason);
  throw std::runtime_error(text.data());
}

// Closes the stream on every path out.
struct TFileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using TFilePtr = std::unique_ptr<std::FILE, TFileCloser>;

}  // namespace

TImageIO::TImageIO(TIEBitmap& bitmap) : m_bitmap(bitmap) {}

void TImageIO::FinishWork() {
  if (OnFinishWork) OnFinishWork(this);
}

bool TImageIO::Decode(std::span<const uint8_t> data, int fileType) {
  const TIEFileFormatInfo* row = IEFileFormatGetInfo(fileType);
  if (!row || !row->CanRead()) return false;
  m_params.ClearFileInfo();
  m_bitmap.RemoveAlphaChannel();
  // A rejected header leaves nothing behind; a damaged body leaves the rows decoded so far.
  m_bitmap.FreeImage();
  TCodecProgress progress;
  if (OnProgress) progress = [this](int percent) { OnProgress(this, percent); };
  const CodecStatus st = row->ReadFunction(data, m_bitmap, m_params, progress);
  if (m_params.DPIX < 2) m_params.SetDpiX(kDefaultDpi);
  if (m_params.DPIY < 2) m_params.SetDpiY(kDefaultDpi);
  m_params.FILETYPE = row->FileType;
  return st == CodecStatus::Ok;
}

bool TImageIO::Encode(std::vector<uint8_t>& out, int fileType) {
  const TIEFileFormatInfo* row = IEFileFormatGetInfo(fileType);
  if (!row || !row->CanWrite()) return false;
  TCodecProgress progress;
  if (OnProgress) progress = [this](int percent) { OnProgress(this, percent); };
  const CodecStatus st = row->WriteFunction(out, m_bitmap, m_params, progress);
  if (st != CodecStatus::Ok) out.clear();
  m_params.FILETYPE = row->FileType;
  return st == CodecStatus::Ok;
}

void TImageIO::LoadFromFile(const std::string& fileName) {
  if (fileName.empty()) {
    m_aborted = true;
    return;
  }
  const TIEFileFormatInfo* row = IEFileFormatGetInfo2(IEExtractExtension(fileName));
  if (!row || !row->CanRead()) {
    m_aborted = true;
    FinishWork();
    return;
  }
  std::vector<uint8_t> data;
  {
    TFilePtr f(std::fopen(fileName.c_str(), "rb"));
    if (!f) {
      const int err = errno;
      m_aborted = true;
      FinishWork();
      ThrowFileError("Cannot open file \"%s\". %s", fileName, err);
    }
    // Read in blocks: the file may be shorter than it claimed a moment ago.
    uint8_t block[65536];
    size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, f.get())) > 0)
      data.insert(data.end(), block, block + n);
    if (std::ferror(f.get())) {
      const int err = errno;
      m_aborted = true;
      FinishWork();
      ThrowFileError("Cannot open file \"%s\". %s", fileName, err);
    }
  }
  m_aborted = !Decode(data, row->FileType);
  m_params.FILENAME = fileName;
  FinishWork();
}

void TImageIO::SaveToFile(const std::string& fileName) {
  if (fileName.empty()) return;
  const int fileType = IEWriterFileType(IEExtractExtension(fileName));
  const TIEFileFormatInfo* row = IEFileFormatGetInfo(fileType);
  if (!row || !row->CanWrite()) {
    m_aborted = true;
    FinishWork();
    return;
  }
  TFilePtr f(std::fopen(fileName.c_str(), "wb"));
  if (!f) {
    const int err = errno;
    m_aborted = true;
    FinishWork();
    ThrowFileError("Cannot create file \"%s\". %s", fileName, err);
  }
  std::vector<uint8_t> out;
  m_aborted = !Encode(out, fileType);
  if (!out.empty() && std::fwrite(out.data(), 1, out.size(), f.get()) != out.size())
    m_aborted = true;
  if (std::fclose(f.release()) != 0) m_aborted = true;
  m_params.FILENAME = fileName;
  FinishWork();
}

void TImageIO::LoadFromBuffer(std::span<const uint8_t> data, int fileType) {
  m_aborted = !Decode(data, fileType);
  FinishWork();
}

void TImageIO::SaveToBuffer(std::vector<uint8_t>& out, int fileType) {
  out.clear();
  m_aborted = !Encode(out, fileType);
  FinishWork();
}
