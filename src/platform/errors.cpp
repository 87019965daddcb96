/*
 * Builds the user-facing texts of the conversion and file exceptions; file messages quote the path
 * as expanded by ExpandFileName and end with the system's reason text.
 */
#include "platform/errors.h"

#include "platform/file_util.h"

namespace {

std::string ConvertMessage(std::string_view text) {
  std::string msg = "'";
  msg += text;
  msg += "' is not a valid integer value";
  return msg;
}

}  // namespace

TConvertError::TConvertError(std::string_view text)
    : std::runtime_error(ConvertMessage(text)), m_text(text) {}

TFileError TFileError::CannotOpen(const std::string& path, const std::string& systemText) {
  return TFileError("Cannot open file \"" + ExpandFileName(path) + "\". " + systemText);
}

TFileError TFileError::CannotCreate(const std::string& path, const std::string& systemText) {
  return TFileError("Cannot create file \"" + ExpandFileName(path) + "\". " + systemText);
}
