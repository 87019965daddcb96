// TFilterSettings: the settings of the adjustment filters, and their INI key table.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

/// One record for the whole program. Each field bears the name of its key in a preset's `Config`
/// section. The record enforces no ranges.
struct TFilterSettings {
  int32_t cropNumber1 = 0;    ///< left margin, pixels or percent of the width
  int32_t cropNumber2 = 0;    ///< top margin
  int32_t cropNumber3 = 0;    ///< right margin
  int32_t cropNumber4 = 0;    ///< bottom margin
  int32_t cropPixels = 0;     ///< unit of the margins: 0 pixels, 1 percent
  int32_t resizeWidth = -1;   ///< -1 means "Auto"
  int32_t resizeHeight = -1;  ///< -1 means "Auto"
  int32_t resample = 0;       ///< `TResampleFilter` ordinal, rfNone..rfMitchell
  int32_t brightness = 0;
  int32_t contrast = 0;
  int32_t blur = 0;                                  ///< tenths
  int32_t rotate = 0;                                ///< degrees
  int32_t Hue1 = 0, Hue2 = 0, Hue3 = 0;              ///< hue, saturation, lightness shifts
  int32_t Color1 = 0, Color2 = 0, Color3 = 0;        ///< red, green, blue shifts
  int32_t Gamma = 10;                                ///< tenths
  bool Gamma1 = true, Gamma2 = true, Gamma3 = true;  ///< correct red, green, blue
  int32_t Sharpen1 = 0;                              ///< intensity
  int32_t Sharpen2 = 0;                              ///< neighbourhood

  friend bool operator==(const TFilterSettings&, const TFilterSettings&) = default;
};

/// One settings key: its INI name and where it lives in the record.
struct TFilterSettingKey {
  std::string_view name;
  int32_t TFilterSettings::*integer;  ///< set for integer fields
  bool TFilterSettings::*boolean;     ///< set for boolean fields
};

/// The 24 keys in the order a preset writes and reads them.
inline constexpr std::array<TFilterSettingKey, 24> kFilterSettingKeys = {{
    {"cropNumber1", &TFilterSettings::cropNumber1, nullptr},
    {"cropNumber2", &TFilterSettings::cropNumber2, nullptr},
    {"cropNumber3", &TFilterSettings::cropNumber3, nullptr},
    {"cropNumber4", &TFilterSettings::cropNumber4, nullptr},
    {"cropPixels", &TFilterSettings::cropPixels, nullptr},
    {"resizeWidth", &TFilterSettings::resizeWidth, nullptr},
    {"resizeHeight", &TFilterSettings::resizeHeight, nullptr},
    {"resample", &TFilterSettings::resample, nullptr},
    {"brightness", &TFilterSettings::brightness, nullptr},
    {"contrast", &TFilterSettings::contrast, nullptr},
    {"blur", &TFilterSettings::blur, nullptr},
    {"rotate", &TFilterSettings::rotate, nullptr},
    {"Hue1", &TFilterSettings::Hue1, nullptr},
    {"Hue2", &TFilterSettings::Hue2, nullptr},
    {"Hue3", &TFilterSettings::Hue3, nullptr},
    {"Color1", &TFilterSettings::Color1, nullptr},
    {"Color2", &TFilterSettings::Color2, nullptr},
    {"Color3", &TFilterSettings::Color3, nullptr},
    {"Gamma", &TFilterSettings::Gamma, nullptr},
    {"Gamma1", nullptr, &TFilterSettings::Gamma1},
    {"Gamma2", nullptr, &TFilterSettings::Gamma2},
    {"Gamma3", nullptr, &TFilterSettings::Gamma3},
    {"Sharpen1", &TFilterSettings::Sharpen1, nullptr},
    {"Sharpen2", &TFilterSettings::Sharpen2, nullptr},
}};
