/*
 * Converts between a day count whose fraction is the time of day, counted from 30 December 1899,
 * and the calendar fields of a TGA stamp, using std::chrono civil-date arithmetic shifted by
 * kEpochShift. For example, 25569.5 gives 1970-01-01 12:00:00, and that stamp converts back to
 * 25569.5.
 */
#include <chrono>
#include <cmath>

#include "io/codecs/tga/tga_codec.h"

namespace {
// 30 December 1899 is day -25569 of the Unix calendar.
constexpr int kEpochShift = 25569;
}  // namespace

TTgaStamp TgaStampFromDate(double date) {
  using namespace std::chrono;
  TTgaStamp s;
  // Non-finite or out-of-range input yields the all-zero stamp.
  if (!std::isfinite(date) || date < -693593 || date > 2958465) return s;
  const double dayPart = std::floor(date);
  const int days = static_cast<int>(dayPart) - kEpochShift;
  const year_month_day ymd{sys_days{std::chrono::days{days}}};
  s.year = static_cast<int>(ymd.year());
  s.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  s.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  int secs = static_cast<int>(std::lround((date - dayPart) * 86400.0));
  // A fraction just under one day rounds to 86400 seconds; the clamp keeps the hour at 23 instead
  // of 24.
  if (secs >= 86400) secs = 86399;
  s.hour = secs / 3600;
  s.minute = secs / 60 % 60;
  s.second = secs % 60;
  return s;
}

double TgaDateFromStamp(const TTgaStamp& s) {
  using namespace std::chrono;
  const year_month_day ymd{year{s.year}, month{static_cast<unsigned>(s.month)},
                           day{static_cast<unsigned>(s.day)}};
  if (!ymd.ok()) return 0;
  const int days = static_cast<int>(sys_days{ymd}.time_since_epoch().count()) + kEpochShift;
  return days + (s.hour * 3600 + s.minute * 60 + s.second) / 86400.0;
}
