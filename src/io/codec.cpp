/*
 * Maps each codec status to its short text for the user, with an empty string for Ok and for any
 * value outside the enumeration.
 */
#include "io/codec.h"

std::string_view CodecStatusText(CodecStatus status) {
  switch (status) {
    case CodecStatus::Ok:
      return "";
    case CodecStatus::BadHeader:
      return "not a valid file of its type";
    case CodecStatus::Truncated:
      return "the file is cut short or damaged";
    case CodecStatus::TooLarge:
      return "the image is too large";
    case CodecStatus::Unsupported:
      return "a kind of image this program does not read or write";
    case CodecStatus::IoError:
      return "the data could not be read or written";
  }
  return "";
}
