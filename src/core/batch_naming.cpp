#include "core/batch_naming.h"

#include <algorithm>

#include "platform/text_case.h"

namespace {

// The longest file name (in bytes) Linux file systems take.
constexpr int kMaxFileNameBytes = 255;

}  // namespace

int OutputFormatIndex(std::string_view item) {
  for (size_t i = 0; i < kOutputFormatItems.size(); ++i)
    if (EqualNoCase(kOutputFormatItems[i], item)) return static_cast<int>(i);
  return -1;
}

std::string OutputExtension(int formatIndex) {
  if (formatIndex <= 0 || formatIndex >= static_cast<int>(kOutputFormatItems.size())) return {};
  std::string ext = ".";
  for (char c : kOutputFormatItems[static_cast<size_t>(formatIndex)].substr(0, 3))
    ext += LowerAscii(c);
  return ext;
}

std::string FileNamePart(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ReplaceExtension(std::string_view name, std::string_view extension) {
  const size_t dot = name.find_last_of('.');
  std::string result(dot == std::string_view::npos ? name : name.substr(0, dot));
  result += extension;
  return result;
}

std::string BatchOutputName(std::string_view sourcePath, const TBatchNaming& naming,
                            int formatIndex, int counter) {
  std::string name;
  if (naming.renameIndex == 1) {
    // The decimal text, sign included, left-padded with zeros; never cut. The width is bounded
    // by the longest file name the system takes, so a huge count cannot build a huge string.
    std::string digits = std::to_string(counter);
    const int width = std::clamp(naming.renameNumCount, 0, kMaxFileNameBytes - 1) + 1;
    if (static_cast<int>(digits.size()) < width)
      digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
    name = naming.renameStr + digits + ".jpg";
  } else {
    name = FileNamePart(sourcePath);
  }
  if (formatIndex != 0) {
    const std::string ext = OutputExtension(formatIndex);
    if (!ext.empty()) name = ReplaceExtension(name, ext);
  }
  return name;
}

std::string JoinOutputPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}
