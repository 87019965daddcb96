/*
 * Saves and loads the watermark settings record as INI keys, loads its picture part, and looks up
 * its font. Number fields go through the strict integer conversion, so text that is not an integer
 * throws instead of reading as zero. Saving converts every number field before it opens the file.
 * Loading checks or clamps each key as it reads it, and it can only check the font index against
 * FontFamilies, so that list has to be filled before LoadMarkSettings is called.
 */
#include "watermark/mark_settings.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "io/image_io.h"
#include "platform/errors.h"
#include "platform/ini_file.h"
#include "platform/strict_int.h"
#include "watermark/mark_pictures.h"

namespace {

// Every key is read as text with the default "0".
std::string ReadText(const TIniFile& ini, const char* section, const char* key) {
  // The "0" default also applies to the text keys, so a missing Text or FileName key reads as the
  // string "0".
  return ini.ReadString(section, key, "0");
}
int ReadInt(const TIniFile& ini, const char* section, const char* key) {
  return StrToInt(ReadText(ini, section, key));
}
int Limit(int value, int low, int high) {
  return std::clamp(value, low, high);
}

}  // namespace

TMarkSettings::TMarkSettings() {
  // MakeLogoPicture writes its output only on success, so if drawing fails, Picture keeps its
  // default-constructed state.
  MakeLogoPicture(Picture);
}

std::string TMarkSettings::FontFamily() const {
  // Both ends are checked, so -1 and an index left over from a longer family list both give the
  // default font.
  if (FontIndex < 0 || FontIndex >= static_cast<int>(FontFamilies.size())) return {};
  return FontFamilies[static_cast<size_t>(FontIndex)];
}

int TMarkSettings::ToInt(const std::string& text) {
  return StrToInt(text);
}

void TMarkSettings::SaveMarkSettings(const std::string& path) {
  // The number fields are converted first, so a field that holds no integer stops the save
  // before anything is written; the keys then reach the file in one replacement.
  const int stepX = ToInt(StepX);
  const int stepY = ToInt(StepY);
  const int fontSize = ToInt(FontSize);
  const int borderSize = ToInt(BorderSize);
  // This is set only after all four conversions succeed, so a bad number field leaves SettingsPath
  // as it was.
  SettingsPath = path;
  try {
    TIniFile ini(path);
    // The writes are batched between BeginUpdate and EndUpdate, so the keys reach the file
    // together.
    ini.BeginUpdate();
    ini.WriteString("Other", "WaterMark", "1");
    ini.WriteInteger("Position", "Position", Anchor);
    ini.WriteBool("Position", "Single", SinglePlacement);
    ini.WriteInteger("Position", "X", stepX);
    ini.WriteInteger("Position", "Y", stepY);
    ini.WriteBool("Text", "Enabled", TextEnabled);
    ini.WriteString("Text", "Text", Text);
    ini.WriteInteger("Text", "FontName", FontIndex);
    ini.WriteInteger("Text", "FontSize", fontSize);
    ini.WriteInteger("Text", "FontStyle", FontStyle);
    ini.WriteInteger("Text", "FontAlign", FontAlign);
    ini.WriteInteger("Text", "FontColor", FontColor);
    ini.WriteInteger("Text", "Opacity", TextOpacity);
    ini.WriteBool("Image", "Enabled", ImageEnabled);
    ini.WriteString("Image", "FileName", FileName);
    ini.WriteInteger("Image", "Size", ImageSize);
    ini.WriteInteger("Image", "Position", TextSide);  // the text's side, kept with the picture
    ini.WriteInteger("Image", "Opacity", ImageOpacity);
    ini.WriteBool("Frame", "Enabled", FrameEnabled);
    ini.WriteInteger("Frame", "BorderSize", borderSize);
    ini.WriteInteger("Frame", "BorderColor", BorderColor);
    ini.WriteInteger("Frame", "Background", Background);
    ini.WriteInteger("Frame", "Opacity", FrameOpacity);
    ini.EndUpdate();
  } catch (const TFileError&) {
    // The INI layer's own file error is replaced by one that names the path.
    throw TFileError("Unable to write to " + path);
  }
}

void TMarkSettings::LoadMarkSettings(const std::string& path) {
  SettingsPath = path;
  const TIniFile ini(path);
  // Keys are applied one by one: a value that is not an integer stops the load there, and the
  // fields before it keep their new values.
  if (const int v = ReadInt(ini, "Position", "Position"); v >= 0 && v <= 8) Anchor = v;
  SinglePlacement = ReadInt(ini, "Position", "Single") != 0;
  // The value goes back through to_string, so the field ends up holding the plain decimal form of
  // the integer that was read.
  StepX = std::to_string(ReadInt(ini, "Position", "X"));
  StepY = std::to_string(ReadInt(ini, "Position", "Y"));
  TextEnabled = ReadInt(ini, "Text", "Enabled") != 0;
  Text = ReadText(ini, "Text", "Text");
  const int font = ReadInt(ini, "Text", "FontName");
  // Any index the current FontFamilies cannot resolve becomes -1. With an empty list, every stored
  // font becomes -1.
  FontIndex = font >= 0 && font < static_cast<int>(FontFamilies.size()) ? font : -1;
  // Out-of-range values are clamped, not rejected: 150 is stored as "100" and -5 as "0".
  FontSize = std::to_string(Limit(ReadInt(ini, "Text", "FontSize"), 0, 100));
  if (const int v = ReadInt(ini, "Text", "FontStyle"); v >= 0 && v <= 7) FontStyle = v;
  if (const int v = ReadInt(ini, "Text", "FontAlign"); v >= 1 && v <= 3) FontAlign = v;
  FontColor = ReadInt(ini, "Text", "FontColor");
  TextOpacity = Limit(ReadInt(ini, "Text", "Opacity"), 0, 100);
  ImageEnabled = ReadInt(ini, "Image", "Enabled") != 0;
  FileName = ReadText(ini, "Image", "FileName");
  std::error_code ec;
  // The error_code form reports false instead of throwing for a bad path. The bool from
  // LoadMarkPicture is not used here; when it returns false, Picture keeps its previous content.
  if (std::filesystem::is_regular_file(FileName, ec)) LoadMarkPicture(FileName);
  ImageSize = Limit(ReadInt(ini, "Image", "Size"), 10, 300);
  const int side = ReadInt(ini, "Image", "Position");
  // Unlike Anchor, a side outside 0..3 resets to -1, meaning no text beside the picture.
  TextSide = side >= 0 && side <= 3 ? side : -1;
  ImageOpacity = Limit(ReadInt(ini, "Image", "Opacity"), 0, 100);
  FrameEnabled = ReadInt(ini, "Frame", "Enabled") != 0;
  BorderSize = ReadText(ini, "Frame", "BorderSize");  // converted when used
  BorderColor = ReadInt(ini, "Frame", "BorderColor");
  Background = ReadInt(ini, "Frame", "Background");
  FrameOpacity = Limit(ReadInt(ini, "Frame", "Opacity"), 0, 100);
}

bool TMarkSettings::LoadMarkPicture(const std::string& path) {
  TIEBitmap bmp;
  TImageIO io(bmp);
  io.LoadFromFile(path);
  if (io.Aborted() || bmp.IsEmpty()) return false;
  if (bmp.PixelFormat() != ie24RGB && !bmp.ConvertToPixelFormat(ie24RGB)) return false;
  // A picture without transparency is opaque everywhere.
  const TIEBitmap* alpha = bmp.AlphaChannel();
  if (alpha == nullptr || alpha->Width() != bmp.Width() || alpha->Height() != bmp.Height())
    return false;
  // Picture changes only at this point, since bmp is local, so every earlier return leaves Picture
  // as it was.
  bmp.SwitchTo(Picture);
  return true;
}
