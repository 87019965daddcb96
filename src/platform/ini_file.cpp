/*
 * Keeps the INI file as a vector of raw lines and edits those lines in place, so comments, blank
 * lines and unknown keys survive a write. FindSection finds the first header that matches a name
 * without letter case, together with the lines up to the next header, and FindKey finds the first
 * matching key in that range. Every change goes through Changed, which sets m_dirty and, outside a
 * BeginUpdate/EndUpdate bracket, calls UpdateFile to join the lines with CR LF and write them
 * atomically.
 */
#include "platform/ini_file.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include "platform/errors.h"
#include "platform/file_util.h"
#include "platform/strict_int.h"
#include "platform/text_case.h"

namespace {

// The prefix is stripped on reading and, when it was present, written back by UpdateFile so the
// file keeps it.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view s) {
  // There is no '\n' here because the text is already split into lines.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// "[name]" (blanks allowed around and inside the brackets).
bool ParseSection(std::string_view line, std::string_view& name) {
  const std::string_view t = Trim(line);
  if (t.empty() || t.front() != '[') return false;
  const size_t close = t.find(']');
  if (close == std::string_view::npos) return false;
  // The name runs to the first ']' and anything after it is ignored: "[ a ]x" gives "a".
  name = Trim(t.substr(1, close - 1));
  return true;
}

// "key=value"; comment lines, section lines and lines without '=' or without a key are not keys.
bool ParseKey(std::string_view line, std::string_view& key, std::string_view& value) {
  const std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '[') return false;
  // The first '=' splits the line, so a value may hold '=': "a = b=c" gives key "a" and value
  // "b=c".
  const size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(t.substr(0, eq));
  if (key.empty()) return false;
  value = Trim(t.substr(eq + 1));
  return true;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t nl = text.find_first_of("\r\n", start);
    if (nl == std::string_view::npos) {
      if (start < text.size()) lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, nl - start));
    // CR LF counts as one break, and a lone CR or LF as one break each: "a\r\n\nb" gives "a", "",
    // "b". A final break adds no empty line, and empty text gives no lines.
    start = nl + ((text[nl] == '\r' && nl + 1 < text.size() && text[nl + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

void CheckSectionName(std::string_view section) {
  // A ']' would end the header early and a line break would split it, so neither could be read
  // back as this name.
  if (section.find_first_of("]\r\n") != std::string_view::npos) {
    throw std::invalid_argument("invalid INI section name");
  }
}

void CheckKeyName(std::string_view key) {
  // A blank key would fail ParseKey on reading, and an '=' would move the split point.
  if (Trim(key).empty() || key.find_first_of("=\r\n") != std::string_view::npos) {
    throw std::invalid_argument("invalid INI key name");
  }
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : m_fileName(std::move(fileName)) {
  Reload();
}

void TIniFile::Reload() {
  // State is reset before reading, so a throw below leaves the object empty.
  m_lines.clear();
  m_bom = false;
  m_dirty = false;
  std::vector<uint8_t> bytes;
  std::string systemText;
  const TFileReadResult result = ReadFileBytes(m_fileName, kMaxFileBytes, bytes, systemText);
  // Absent or unreadable: empty, as a profile file is. Present but unusable: refused, so that a
  // later write does not replace it.
  if (result == TFileReadResult::NotAFile || result == TFileReadResult::TooLarge) {
    throw TFileError::CannotOpen(m_fileName, systemText);
  }
  // OpenFailed and ReadFailed end here, and the object stays empty like one made from a missing
  // file.
  if (result != TFileReadResult::Ok) return;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.starts_with(kBom)) {
    m_bom = true;
    text.remove_prefix(kBom.size());
  }
  m_lines = SplitLines(text);
}

bool TIniFile::FindSection(std::string_view section, TLineRange& range) const {
  for (size_t i = 0; i < m_lines.size(); ++i) {
    std::string_view name;
    if (ParseSection(m_lines[i], name) && EqualNoCase(name, section)) {
      // The range ends at the next header of any section or at the end of the file.
      size_t end = i + 1;
      std::string_view other;
      while (end < m_lines.size() && !ParseSection(m_lines[end], other)) ++end;
      range = TLineRange{i, end};
      return true;
    }
  }
  return false;
}

bool TIniFile::FindKey(const TLineRange& range, std::string_view key, size_t& line,
                       std::string* value) const {
  // begin + 1 skips the header line, and the first matching key wins.
  for (size_t i = range.begin + 1; i < range.end; ++i) {
    std::string_view k, v;
    if (ParseKey(m_lines[i], k, v) && EqualNoCase(k, key)) {
      line = i;
      if (value) *value = std::string(v);
      return true;
    }
  }
  return false;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
  TLineRange range{};
  size_t line = 0;
  std::string value;
  if (FindSection(section, range) && FindKey(range, key, line, &value)) return value;
  return std::string(defaultValue);
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key,
                              int32_t defaultValue) const {
  TLineRange range{};
  size_t line = 0;
  std::string value;
  // Once the key is present no default applies, so an empty or non-numeric value throws from
  // StrToInt.
  if (FindSection(section, range) && FindKey(range, key, line, &value)) return StrToInt(value);
  return defaultValue;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
  // Any nonzero value reads as true, so "2" gives true.
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  CheckSectionName(section);
  CheckKeyName(key);
  std::vector<std::string> newLines = SplitLines(value);
  // An empty value splits into no lines; one empty line keeps "key=" in the file.
  if (newLines.empty()) newLines.emplace_back();
  newLines.front() = std::string(Trim(key)) + "=" + newLines.front();

  TLineRange range{};
  if (!FindSection(section, range)) {
    // The trimmed section name becomes the header, followed by the key line and any further value
    // lines.
    m_lines.push_back("[" + std::string(Trim(section)) + "]");
    m_lines.insert(m_lines.end(), newLines.begin(), newLines.end());
  } else if (size_t line = 0; FindKey(range, key, line, nullptr)) {
    // Only the value changes; the key keeps the spelling the file gave it.
    std::string_view oldKey, oldValue;
    ParseKey(m_lines[line], oldKey, oldValue);
    // The first newLines entry starts with the trimmed key; swapping in the file's spelling turns
    // "width=7" into "Width=7" when the file holds "Width=5".
    newLines.front().replace(0, Trim(key).size(), oldKey);
    m_lines[line] = std::move(newLines.front());
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(line) + 1, newLines.begin() + 1,
                   newLines.end());
  } else {
    // After the section's last non-blank line, so trailing blank lines stay before the next one.
    size_t at = range.end;
    while (at > range.begin + 1 && Trim(m_lines[at - 1]).empty()) --at;
    // With the lines [S], a=1, blank, [T], range.end is 3; the blank at 2 moves at to 2, so the
    // new key goes right after a=1.
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), newLines.begin(),
                   newLines.end());
  }
  Changed();
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  for (auto& kv : ReadSectionValues(section)) keys.push_back(std::move(kv.first));
  return keys;
}

std::vector<std::string> TIniFile::ReadSections() const {
  // A set of the folded names keeps this linear: a hostile file may hold millions of lines.
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  for (const std::string& line : m_lines) {
    std::string_view name;
    if (!ParseSection(line, name)) continue;
    // Folding to lower case makes "Main" and "MAIN" one entry, and the spelling met first is kept.
    if (seen.insert(LowerAscii(name)).second) names.emplace_back(name);
  }
  return names;
}

std::vector<std::pair<std::string, std::string>> TIniFile::ReadSectionValues(
    std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> values;
  TLineRange range{};
  if (!FindSection(section, range)) return values;
  std::unordered_set<std::string> seen;
  for (size_t i = range.begin + 1; i < range.end; ++i) {
    std::string_view k, v;
    if (!ParseKey(m_lines[i], k, v)) continue;
    // Only the section's first occurrence is read, and a repeated key keeps its first value.
    if (seen.insert(LowerAscii(k)).second) values.emplace_back(std::string(k), std::string(v));
  }
  return values;
}

bool TIniFile::SectionExists(std::string_view section) const {
  TLineRange range{};
  return FindSection(section, range);
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  TLineRange range{};
  size_t line = 0;
  return FindSection(section, range) && FindKey(range, key, line, nullptr);
}

void TIniFile::EraseSection(std::string_view section) {
  // One pass over the lines: each occurrence of the section runs from its header to the next
  // header of any section.
  std::vector<std::string> kept;
  kept.reserve(m_lines.size());
  bool inside = false;
  bool changed = false;
  for (std::string& line : m_lines) {
    std::string_view name;
    // Every header decides whether the lines after it are dropped; lines before the first header
    // are always kept.
    if (ParseSection(line, name)) inside = EqualNoCase(name, section);
    if (inside) {
      changed = true;
    } else {
      kept.push_back(std::move(line));
    }
  }
  if (!changed) return;
  m_lines = std::move(kept);
  Changed();
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  TLineRange range{};
  if (!FindSection(section, range)) return;
  // One pass over the section, so a section holding the key many times stays linear.
  const auto first = m_lines.begin() + static_cast<std::ptrdiff_t>(range.begin + 1);
  const auto last = m_lines.begin() + static_cast<std::ptrdiff_t>(range.end);
  // remove_if packs the kept lines at the front of the range; erase then drops the tail and shifts
  // the rest of the file up.
  const auto kept = std::remove_if(first, last, [&](const std::string& line) {
    std::string_view k, v;
    return ParseKey(line, k, v) && EqualNoCase(k, key);
  });
  // No key was removed, so there is nothing to write.
  if (kept == last) return;
  m_lines.erase(kept, last);
  Changed();
}

void TIniFile::Changed() {
  m_dirty = true;
  // Inside a BeginUpdate bracket, the change waits for the outermost EndUpdate.
  if (m_updateDepth == 0) UpdateFile();
}

void TIniFile::EndUpdate() {
  // An unmatched EndUpdate at depth 0 does nothing.
  if (m_updateDepth > 0 && --m_updateDepth == 0) UpdateFile();
}

void TIniFile::UpdateFile() {
  if (!m_dirty) return;
  std::string text;
  if (m_bom) text += kBom;
  // Every line, the last included, ends in CR LF.
  for (const std::string& line : m_lines) {
    text += line;
    text += "\r\n";
  }
  std::string systemText;
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  if (!WriteFileAtomic(m_fileName, std::span<const uint8_t>(data, text.size()), systemText)) {
    // On failure m_dirty stays set and m_lines keeps the change, so a later UpdateFile or
    // EndUpdate tries the write again.
    throw TFileError::CannotCreate(m_fileName, systemText);
  }
  m_dirty = false;
}
