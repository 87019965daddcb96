/*
 * Loads and saves the TOptions fields as keys of Config.ini's `Config` section through TIniFile.
 * Numbers are read as strings and converted with StrToInt, so a missing key reads as 0. `Format`
 * is read and written on its own, apart from the other seven. SaveOptions brackets its writes with
 * BeginUpdate/EndUpdate, while SaveFormatIndex makes a single write.
 */
#include "app/options.h"

#include "platform/ini_file.h"
#include "platform/strict_int.h"

namespace {

constexpr const char* kSection = "Config";

int32_t ReadNumber(const TIniFile& ini, const char* key) {
  // A missing key gives the text "0" and so the number 0.
  return StrToInt(ini.ReadString(kSection, key, "0"));
}

}  // namespace

void LoadOptions(const std::string& configIni, TOptions& o) {
  const TIniFile ini(configIni);
  // Any nonzero number, negative ones included, counts as true.
  o.IncludeSub = ReadNumber(ini, "IncludeSub") != 0;
  o.SaveIndex = ReadNumber(ini, "SaveIndex");
  o.RenameIndex = ReadNumber(ini, "RenameIndex");
  // RenameStr is taken as text, so a missing key gives "0", the same as the field's default.
  o.RenameStr = ini.ReadString(kSection, "RenameStr", "0");
  o.RenameNumCount = ReadNumber(ini, "RenameNumCount");
  o.RenameNumStart = ReadNumber(ini, "RenameNumStart");
  o.CheckUpdateOnStart = ReadNumber(ini, "CheckUpdateOnStart") != 0;
}

void LoadFormatIndex(const std::string& configIni, TOptions& o) {
  const TIniFile ini(configIni);
  o.Format = ReadNumber(ini, "Format");
}

void SaveOptions(const std::string& configIni, const TOptions& o) {
  TIniFile ini(configIni);
  ini.BeginUpdate();
  ini.WriteBool(kSection, "IncludeSub", o.IncludeSub);
  ini.WriteInteger(kSection, "SaveIndex", o.SaveIndex);
  ini.WriteInteger(kSection, "RenameIndex", o.RenameIndex);
  ini.WriteString(kSection, "RenameStr", o.RenameStr);
  ini.WriteInteger(kSection, "RenameNumCount", o.RenameNumCount);
  ini.WriteInteger(kSection, "RenameNumStart", o.RenameNumStart);
  ini.WriteBool(kSection, "CheckUpdateOnStart", o.CheckUpdateOnStart);
  ini.EndUpdate();
}

void SaveFormatIndex(const std::string& configIni, const TOptions& o) {
  TIniFile ini(configIni);
  ini.WriteInteger(kSection, "Format", o.Format);
}
