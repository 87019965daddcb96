// The image list model: source files of a batch run with their "Output" and "State" cells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "core/list_moves.h"

struct TImageEntry {
  std::string source;
  std::string output;
  std::string state;
  bool selected = false;
  friend bool operator==(const TImageEntry&, const TImageEntry&) = default;
};

/// Ordered source list. Duplicates are allowed; nothing checks paths when they are added.
class TImageList {
 public:
  int Count() const { return static_cast<int>(m_entries.size()); }
  bool IsEmpty() const { return m_entries.empty(); }
  const TImageEntry& Entry(int i) const { return m_entries.at(i); }
  TImageEntry& Entry(int i) { return m_entries.at(i); }
  const std::vector<TImageEntry>& Entries() const { return m_entries; }

  void Append(std::string source);
  void Clear() { m_entries.clear(); }
  void SetSelected(int i, bool selected) { m_entries.at(i).selected = selected; }
  void SelectAll(bool selected);
  /// Deletes every selected entry.
  void RemoveSelected();
  /// Moves the selected entries; a moved entry comes back selected with empty cells.
  void Move(TListMove move);

  /// Appends the images of a folder whose extension is in the folder-scan set, in the order the
  /// file system lists them; with `includeSub`, subfolders whose names hold no "." are scanned
  /// first where they are met. A folder that cannot be listed adds nothing.
  void AddFolderImages(const std::filesystem::path& folder, bool includeSub);

  /// The list file: one source path per line, CR LF ended. Loading replaces the entries, one per
  /// line, empty lines included. Throws std::runtime_error with a user text when the file cannot
  /// be opened or created; a file larger than `kMaxListFileBytes`, with more than
  /// `kMaxListEntries` lines, or that is not a regular file cannot be opened, and the entries
  /// stay as they were.
  void LoadFromFile(const std::filesystem::path& file);
  static constexpr int64_t kMaxListFileBytes = int64_t{64} << 20;
  static constexpr size_t kMaxListEntries = size_t{1} << 20;
  void SaveToFile(const std::filesystem::path& file) const;

 private:
  void ScanFolder(const std::string& folder, bool includeSub,
                  std::set<std::pair<dev_t, ino_t>>& visited);

  std::vector<TImageEntry> m_entries;
};

/// True when the lower-cased extension (with its dot) is one of the 45 the folder scan takes.
bool IsFolderScanExtension(const std::string& extension);
/// True for the 5 extensions accepted from files dropped on the list.
bool IsDropExtension(const std::string& extension);
/// The count label: "No Files in List", or "<n> Files in List".
std::string FileCountLabelText(int count);
