/*
 * Holds the batch source list and fills it from folders, dropped files and list files. Moves
 * replay the steps PlanListMove derives from the selection flags. A folder scan recurses through
 * ScanFolder with one shared set of visited folder identities. LoadFromFile parses into a separate
 * vector and assigns it only at the end, so any throw leaves the current entries as they were, and
 * SaveToFile writes CR LF lines through an atomic write.
 */
#include "core/image_list.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include <sys/stat.h>

#include "io/format_registry.h"
#include "platform/file_util.h"

namespace {

// Matched exactly, so the caller must pass the extension lower-cased and with its dot.
constexpr std::array<std::string_view, 45> kFolderScanExtensions = {
    ".jpg", ".jpeg", ".jpe", ".jif", ".bmp",   ".dib", ".rle", ".gif", ".png",
    ".tif", ".tiff", ".fax", ".g3n", ".g3f",   ".xif", ".pcx", ".dcx", ".ico",
    ".cur", ".wmf",  ".emf", ".tga", ".targa", ".vda", ".icb", ".vst", ".pix",
    ".pxm", ".wbmp", ".jp2", ".j2k", ".jpc",   ".j2c", ".crw", ".cr2", ".nef",
    ".raw", ".pef",  ".raf", ".x3f", ".bay",   ".orf", ".srf", ".mrw", ".psd"};

constexpr std::array<std::string_view, 5> kDropExtensions = {".jpg", ".bmp", ".png", ".psd",
                                                             ".gif"};

}  // namespace

bool IsFolderScanExtension(const std::string& extension) {
  return std::find(kFolderScanExtensions.begin(), kFolderScanExtensions.end(), extension) !=
         kFolderScanExtensions.end();
}

bool IsDropExtension(const std::string& extension) {
  return std::find(kDropExtensions.begin(), kDropExtensions.end(), extension) !=
         kDropExtensions.end();
}

std::string FileCountLabelText(int count) {
  // Zero has its own text; every other count uses the plural form, so 1 gives "1 Files in List".
  if (count == 0) return "No Files in List";
  return std::to_string(count) + " Files in List";
}

void TImageList::Append(std::string source) {
  m_entries.push_back(TImageEntry{std::move(source), {}, {}, false});
}

void TImageList::SelectAll(bool selected) {
  for (TImageEntry& e : m_entries) e.selected = selected;
}

void TImageList::RemoveSelected() {
  std::erase_if(m_entries, [](const TImageEntry& e) { return e.selected; });
}

void TImageList::Move(TListMove move) {
  std::vector<bool> selected;
  for (const TImageEntry& e : m_entries) selected.push_back(e.selected);
  for (const TMoveStep& step : PlanListMove(selected, move)) {
    // Only the source survives a move: output and state are dropped, and the entry is reinserted
    // selected so a later move still takes it.
    std::string source = std::move(m_entries[step.from].source);
    m_entries.erase(m_entries.begin() + step.from);
    m_entries.insert(m_entries.begin() + step.to, TImageEntry{std::move(source), {}, {}, true});
  }
}

namespace {

// (device, inode) of every folder entered by one scan. A link that leads back into a folder
// already scanned is not entered again, so a loop of symbolic links cannot make the scan
// endless.
using TFolderIds = std::set<std::pair<dev_t, ino_t>>;

// Returns true only the first time a folder's device and inode pair is seen, and false when stat
// fails, so that folder is not scanned. stat follows symbolic links, so a link and its target
// share one identity.
bool FirstVisit(const std::string& folder, TFolderIds& visited) {
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) return false;
  return visited.insert({st.st_dev, st.st_ino}).second;
}

}  // namespace

void TImageList::AddFolderImages(const std::filesystem::path& folder, bool includeSub) {
  TFolderIds visited;
  if (FirstVisit(folder.string(), visited)) ScanFolder(folder.string(), includeSub, visited);
}

void TImageList::ScanFolder(const std::string& folder, bool includeSub,
                            std::set<std::pair<dev_t, ino_t>>& visited) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return;
  std::string prefix = folder;
  // A slash is added only when missing, so "/pics" and "/pics/" both give "/pics/a.jpg".
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const std::string name = it->path().filename().string();
    std::error_code typeError;
    // A folder whose name holds a dot is never entered (this also keeps out "." and "..").
    if (it->is_directory(typeError)) {
      // A subfolder is scanned at the point it is met, so its images land between this folder's
      // entries in listing order.
      if (includeSub && name.find('.') == std::string::npos && FirstVisit(prefix + name, visited))
        ScanFolder(prefix + name, true, visited);
      continue;
    }
    if (IsFolderScanExtension(IEExtractExtension(name))) Append(prefix + name);
  }
}

void TImageList::LoadFromFile(const std::filesystem::path& file) {
  const auto cannotOpen = [&](const std::string& reason) {
    return std::runtime_error("Cannot open file \"" + std::filesystem::absolute(file).string() +
                              "\". " + reason);
  };
  // Read through the bounded reader: a FIFO or device never blocks, and neither a huge file nor
  // one of empty lines (each an entry) can take unbounded memory.
  std::vector<uint8_t> bytes;
  std::string systemText;
  if (ReadFileBytes(file.string(), kMaxListFileBytes, bytes, systemText) != TFileReadResult::Ok)
    throw cannotOpen(systemText);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::vector<TImageEntry> entries;
  size_t pos = 0;
  while (pos < text.size()) {
    // The cap is checked before each new line, so exactly kMaxListEntries lines load and one more
    // throws with the file-too-big system text.
    if (entries.size() == kMaxListEntries) throw cannotOpen(SystemErrorText(EFBIG));
    // Lines split on LF, and a trailing CR is stripped. A last line without LF still makes an
    // entry, but a trailing LF adds none: "a\r\nb\r\n" gives the two entries "a" and "b".
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    entries.push_back(TImageEntry{std::string(line), {}, {}, false});
    pos = end + 1;
  }
  m_entries = std::move(entries);
}

void TImageList::SaveToFile(const std::filesystem::path& file) const {
  std::string text;
  for (const TImageEntry& e : m_entries) text += e.source + "\r\n";
  // Written whole and then renamed over the old list, so a failed save keeps the old file.
  std::string systemText;
  if (!WriteFileAtomic(file.string(),
                       std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                       systemText)) {
    throw std::runtime_error("Cannot create file \"" + std::filesystem::absolute(file).string() +
                             "\". " + systemText);
  }
}
