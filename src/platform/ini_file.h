// INI profile files with the semantics the settings code relies on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// One INI file ("profile file"): `[Section]` lines and `Key=Value` lines.
///
/// - Section and key names compare without letter case (ASCII). Where a name occurs twice, the
///   first occurrence counts.
/// - Names and values are trimmed of surrounding blanks when read; a line whose first non-blank
///   character is ';' is a comment. Lines before the first section belong to no section.
/// - Writing a key replaces its value in place and keeps every other line as it was (comments,
///   blank lines, unknown keys, their order). A new key goes after the last entry of its section;
///   a new section goes at the end of the file.
/// - A value is one line. A value written with line breaks (CR LF, LF or CR) is stored with them,
///   so reading it back yields its first line only; the following lines stay in the file as lines
///   of their own.
/// - Files are read with CR LF or LF line ends and written with CR LF; text is UTF-8.
/// - A missing or unreadable file reads as empty; the file (not its folder) is created on the
///   first write.
///
/// When writes reach the disk: at once. Every write, `DeleteKey` and `EraseSection` replaces the
/// whole file atomically (temporary file, then rename), so a crash never leaves a half-written
/// file. To write many keys with one file replacement, bracket them with `BeginUpdate` and
/// `EndUpdate`; the outermost `EndUpdate` writes the file.
///
/// The object reads the file once, when it is made (or on `Reload`), and works on its own copy;
/// make a new object to see changes another writer made since.
class TIniFile {
 public:
  /// Largest file read; a bigger one is refused with `TFileError` (settings files are tiny).
  static constexpr int64_t kMaxFileBytes = int64_t{16} << 20;

  /// Reads the file. A missing or unreadable file gives an empty object. Throws `TFileError`
  /// ("Cannot open file ...") only for a file larger than `kMaxFileBytes` or a path that is not
  /// a regular file, which a later write would otherwise destroy.
  explicit TIniFile(std::string fileName);

  const std::string& FileName() const { return m_fileName; }

  /// The value of the key, or `defaultValue` when the section or key is absent. A key that is
  /// present with an empty value gives "".
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  /// The value converted with the strict integer conversion (`StrToInt`), or `defaultValue` when
  /// the key is absent. Throws `TConvertError` when the value is not an integer (an empty value
  /// included).
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
  /// `ReadInteger(...) != 0`; booleans are stored as "1" and "0".
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

  /// Sets the value of the key, creating the key and its section when needed. Throws
  /// `TFileError` ("Cannot create file ...") when the file cannot be written, and
  /// `std::invalid_argument` for a section name holding ']' or a line break, or a key name that
  /// is empty or holds '=' or a line break (program errors).
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  /// Decimal text.
  void WriteInteger(std::string_view section, std::string_view key, int32_t value);
  /// "1" or "0".
  void WriteBool(std::string_view section, std::string_view key, bool value);

  /// The key names of the section, in file order (no duplicates).
  std::vector<std::string> ReadSection(std::string_view section) const;
  /// The section names, in file order (no duplicates).
  std::vector<std::string> ReadSections() const;
  /// Key and value pairs of the section, in file order (first occurrence of each key).
  std::vector<std::pair<std::string, std::string>> ReadSectionValues(
      std::string_view section) const;
  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;

  /// Removes every occurrence of the section with all its lines.
  void EraseSection(std::string_view section);
  /// Removes the key's line (every occurrence in the section's first occurrence).
  void DeleteKey(std::string_view section, std::string_view key);

  /// Defers writing to disk until the matching `EndUpdate`. Calls nest.
  void BeginUpdate() { ++m_updateDepth; }
  /// Ends a `BeginUpdate`; the outermost one writes the file if anything changed. Throws
  /// `TFileError` like a write.
  void EndUpdate();
  /// Writes the file now if anything changed since the last write. Throws `TFileError`.
  void UpdateFile();
  /// Drops unsaved changes and reads the file again.
  void Reload();

 private:
  struct TLineRange {
    size_t begin;  // the section's header line, or the file start for "no section"
    size_t end;    // one past the section's last line
  };
  bool FindSection(std::string_view section, TLineRange& range) const;
  bool FindKey(const TLineRange& range, std::string_view key, size_t& line,
               std::string* value) const;
  void Changed();

  std::string m_fileName;
  std::vector<std::string> m_lines;
  bool m_bom = false;
  bool m_dirty = false;
  int m_updateDepth = 0;
};
