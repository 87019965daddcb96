// Exceptions carrying the exact text the user sees. The event handler that started an action
// catches them and shows the message in an error box.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

/// A settings text that is not an integer: "'%s' is not a valid integer value".
class TConvertError : public std::runtime_error {
 public:
  explicit TConvertError(std::string_view text);
  /// The offending text.
  const std::string& Text() const { return m_text; }

 private:
  std::string m_text;
};

/// A file that cannot be opened, created or read. The message is the complete user text.
class TFileError : public std::runtime_error {
 public:
  explicit TFileError(const std::string& message) : std::runtime_error(message) {}

  /// "Cannot open file "<full path>". <system text>"
  static TFileError CannotOpen(const std::string& path, const std::string& systemText);
  /// "Cannot create file "<full path>". <system text>"
  static TFileError CannotCreate(const std::string& path, const std::string& systemText);
};

/// Stored data shorter than its stored length: "Stream read error".
class TReadError : public std::runtime_error {
 public:
  TReadError() : std::runtime_error("Stream read error") {}
};
