// Output naming of a batch run: the format choice list, output extensions, the rename series
// and the overwrite policy.
#pragma once

#include <array>
#include <string>
#include <string_view>

/// The output format choice list, in the order of its stored index (`Format` in Config.ini).
inline constexpr std::array<std::string_view, 18> kOutputFormatItems = {
    "Original", "JPG", "BMP", "PNG", "GIF", "PSD", "PDF", "TIF", "PCX",
    "BMP OS/2", "TGA", "PXM", "PPM", "PGM", "PBM", "JP2", "J2k", "DCX"};

/// The index of a format item, compared without letter case ("jpg", "bmp os/2"); -1 if none.
int OutputFormatIndex(std::string_view item);

/// The output extension of a format index: a dot and the first three characters of the item,
/// lower-cased (".bmp" for "BMP OS/2"). Empty for 0 ("Original") and for an index out of range,
/// which both keep the source's extension.
std::string OutputExtension(int formatIndex);

/// The naming options of a run (Config.ini `RenameIndex`, `RenameStr`, `RenameNumCount`,
/// `RenameNumStart`).
struct TBatchNaming {
  int renameIndex = 0;  ///< 1: rename series; anything else keeps the source name
  std::string renameStr;
  int renameNumCount = 0;  ///< digits minus one
  int renameNumStart = 0;
};

/// The file-name part of a path: everything after the last "/".
std::string FileNamePart(std::string_view path);

/// Replaces the part of `name` from its last dot on (or nothing, when it has no dot) by
/// `extension`.
std::string ReplaceExtension(std::string_view name, std::string_view extension);

/// The output name of one entry: in a rename series `renameStr`, the counter zero-padded to
/// `renameNumCount` + 1 digits (never cut) and ".jpg"; otherwise the source's file name. Then,
/// for any format but "Original", the extension is replaced by the format's.
std::string BatchOutputName(std::string_view sourcePath, const TBatchNaming& naming,
                            int formatIndex, int counter);

/// The folder followed by the name, with one "/" between them when the folder does not end in one.
std::string JoinOutputPath(std::string_view folder, std::string_view name);

/// Overwrite policy (Config.ini `SaveIndex`).
enum TSavePolicy : int { spAsk = 0, spOverwrite = 1, spSkip = 2 };
