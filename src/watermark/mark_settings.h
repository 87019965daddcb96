// The watermark settings record, its picture, and its INI sections.
#pragma once

#include <string>
#include <vector>

#include "image/ie_bitmap.h"
#include "image/ie_types.h"

/// Everything the watermark filter uses: which parts are on (text, picture, frame), how they look
/// and where the result goes. One record for the whole program, owned by the watermark editor.
///
/// `StepX`, `StepY`, `FontSize` and `BorderSize` are kept as the text of the editor's number
/// fields and converted each time they are used (`ToInt`); text that is not a decimal integer
/// makes that use throw the conversion error "'%s' is not a valid integer value".
class TMarkSettings {
 public:
  TMarkSettings();
  TMarkSettings(const TMarkSettings&) = delete;
  TMarkSettings& operator=(const TMarkSettings&) = delete;

  /// 0..8: a 3 x 3 grid in reading order, 0 top left, 4 centre, 8 bottom right.
  int Anchor = 0;
  /// true: one watermark at the anchor; false: tiled over the whole image.
  bool SinglePlacement = true;
  std::string StepX = "15";  ///< offset from the anchor in pixels, as text
  std::string StepY = "15";

  bool TextEnabled = false;
  std::string Text;            ///< UTF-8; lines end at CR LF
  int FontIndex = -1;          ///< position in `FontFamilies`; -1 no font chosen (the default font)
  std::string FontSize = "0";  ///< points, as text
  int FontStyle = 0;           ///< bits: 1 bold, 2 italic, 4 underline
  int FontAlign = 0;           ///< 0 none chosen, 1 left, 2 centre, 3 right
  TColor FontColor = clBlack;
  int TextOpacity = 100;  ///< percent
  int TextSide = -1;      ///< text beside the picture: 0 left, 1 above, 2 right, 3 below, -1 none

  bool ImageEnabled = false;
  std::string FileName;  ///< the picture file chosen last; the composition never reads it
  int ImageSize = 100;   ///< percent of the picture's own width
  int ImageOpacity = 100;

  bool FrameEnabled = false;
  std::string BorderSize = "0";  ///< outline width in pixels, as text
  TColor BorderColor = clBlack;
  TColor Background = clBlack;
  int FrameOpacity = 50;

  /// The picture part: `ie24RGB` with an alpha channel of the same size. Starts as the built-in
  /// "logo" picture.
  TIEBitmap Picture;

  /// The settings file last saved or loaded; empty until then.
  std::string SettingsPath;
  /// Installed font family names, sorted; `FontIndex` points into it. Filled once by the owner.
  std::vector<std::string> FontFamilies;

  /// Writes the 23 keys into the INI file at `path` (other keys and sections stay) and sets
  /// `SettingsPath`. A number field that holds no integer throws `TConvertError` before anything
  /// is written; a file that cannot be written throws `TFileError` "Unable to write to <path>"
  /// and keeps its old content (the keys go to disk in one atomic replacement).
  void SaveMarkSettings(const std::string& path);
  /// Sets `SettingsPath`, then reads the keys with their limits; a missing file or key reads as
  /// "0". A key holding no integer stops the load there with `TConvertError`; fields read before
  /// it keep their new values. A `FileName` naming an existing file loads `Picture` from it.
  void LoadMarkSettings(const std::string& path);
  /// Reads a picture file into `Picture`, alpha kept (255 everywhere when the file has none).
  /// Returns false when the reader gives up (unknown type, damaged content); `Picture` is then
  /// unchanged. A file that cannot be opened throws the reader's `Cannot open file` error.
  bool LoadMarkPicture(const std::string& path);

  /// The font family `FontIndex` names, or empty (the default font) when it names none.
  std::string FontFamily() const;

  /// The strict integer conversion of a number field; throws `TConvertError`.
  static int ToInt(const std::string& text);
};
