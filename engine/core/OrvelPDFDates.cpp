/*
 * Turns moments into date text and day counts: PDF date strings from the platform's local time and
 * offset, day-count date-times (days since 30 December 1899, the time as fraction) from Unix
 * milliseconds, and pattern-formatted text of a day count. FieldsOf splits a day count into
 * calendar fields through CivilFromDays, and FormatDateTimeStr writes those fields run by run as
 * the pattern asks. All local-time facts come from the platform's time-zone calls.
 */
#include "engine/core/OrvelPDFDates.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "engine/core/OrvelPDFUtils.h"
#include "platform/TimeZone.h"

namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kUnixEpochDay = 25569;  // 1 January 1970 as a day count from 30 December 1899

struct TDateFields {
  int64_t Year, Month, Day, Hour, Minute, Second, Millisecond;
};

// Calendar fields of a day count from 1970-01-01 (proleptic Gregorian).
void CivilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
  // Moves day 0 to 1 March of year 0 so that a leap day ends its year; eras are 400-year blocks of
  // 146097 days, and the negative branch makes the division round down for days before the shifted
  // start.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // Months are counted from March (mp 0..11), so January and February belong to the next year. For
  // z = 0: doe 135080, yoe 369, doy 306, mp 10, giving 1970-01-01.
  m = mp < 10 ? mp + 3 : mp - 9;
  y = yoe + era * 400 + (m <= 2);
}

TDateFields FieldsOf(TORVDateTime Value) {
  if (std::isnan(Value)) Value = 0;
  // Years 1..9999 as day counts.
  Value = std::clamp(Value, -693593.0, 2958465.999999);
  // The date is the whole part, the time the fraction's magnitude (as for negative day counts).
  const double whole = std::trunc(Value);
  // Rounding to milliseconds can reach a whole day (a fraction of 0.9999999999 gives 86400000),
  // which the next step carries into the date. For -1.25 the day is -1 and the time 06:00: 29
  // December 1899, 06:00.
  int64_t ms = std::llround(std::fabs(Value - whole) * kMsPerDay);
  int64_t day = static_cast<int64_t>(whole);
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    day += 1;
  }
  TDateFields f{};
  // Day counts from 1899-12-30 become days from 1970-01-01.
  CivilFromDays(day - kUnixEpochDay, f.Year, f.Month, f.Day);
  f.Hour = ms / 3600000;
  f.Minute = ms / 60000 % 60;
  f.Second = ms / 1000 % 60;
  f.Millisecond = ms % 1000;
  return f;
}

std::string Two(int64_t v) { return IntToStrZeroPad(v, 2); }

}  // namespace

std::string PDFDateAt(int64_t UnixMilliseconds) {
  const plat::TLocalTime t = plat::LocalTimeAt(UnixMilliseconds);
  std::string s = "D:" + IntToStrZeroPad(t.Year, 4) + Two(t.Month) + Two(t.Day) + Two(t.Hour) + Two(t.Minute) +
                  Two(t.Second);
  // The offset is kept in whole minutes: 19800 seconds gives "+05'30'", -18000 gives "-05'00'".
  const int32_t minutes = t.OffsetSeconds / 60;
  if (minutes == 0) return s + "Z";
  const int32_t a = std::abs(minutes);
  return s + (minutes > 0 ? "+" : "-") + Two(a / 60) + "'" + Two(a % 60) + "'";
}

std::string GetPDFDateNow() { return PDFDateAt(plat::NowUnixMilliseconds()); }

TORVDateTime DateTimeNow() {
  const int64_t now = plat::NowUnixMilliseconds();
  const plat::TLocalTime t = plat::LocalTimeAt(now);
  // The UTC moment plus the zone offset, as a day count: now 0 with offset 3600 gives 25569 +
  // 1/24.
  const int64_t local = now + static_cast<int64_t>(t.OffsetSeconds) * 1000;
  return static_cast<double>(local) / static_cast<double>(kMsPerDay) + static_cast<double>(kUnixEpochDay);
}

int64_t MillisecondsSince(const TORVSystemTime& Time, bool IsUTC) {
  const int64_t then = plat::UnixMillisecondsOf(Time.Year, Time.Month, Time.Day, Time.Hour, Time.Minute,
                                                Time.Second, Time.Milliseconds, IsUTC);
  return plat::NowUnixMilliseconds() - then;
}

std::string FormatDateTimeStr(std::string_view Pattern, TORVDateTime Value) {
  const TDateFields f = FieldsOf(Value);
  std::string out;
  bool lastWasHour = false;
  size_t i = 0;
  auto run = [&](char c) {
    size_t n = 0;
    while (i + n < Pattern.size() && std::tolower(static_cast<unsigned char>(Pattern[i + n])) == c) ++n;
    return n;
  };
  while (i < Pattern.size()) {
    const char raw = Pattern[i];
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(raw)));
    if (raw == '\'' || raw == '"') {
      size_t close = Pattern.find(raw, i + 1);
      // An unclosed quote copies the rest of the pattern, and i then lies past the end.
      if (close == std::string_view::npos) close = Pattern.size();
      out.append(Pattern.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    size_t n = (c == 'y' || c == 'm' || c == 'd' || c == 'h' || c == 'n' || c == 's' || c == 'z') ? run(c) : 0;
    bool hour = false;
    // A run of zero marks a character that is no pattern letter, which the default copies.
    switch (n == 0 ? '\0' : c) {
      case 'y':
        // One or two "y" give two digits; three or more give four.
        out += n <= 2 ? Two(f.Year % 100) : IntToStrZeroPad(f.Year, 4);
        break;
      case 'm':
        // For "hh:mm" the flag set by "hh" survives the ":", so "mm" writes the minutes.
        if (lastWasHour) out += n >= 2 ? Two(f.Minute) : IntToDecimal(f.Minute);
        else out += n >= 2 ? Two(f.Month) : IntToDecimal(f.Month);
        break;
      case 'd':
        out += n >= 2 ? Two(f.Day) : IntToDecimal(f.Day);
        break;
      case 'h':
        out += n >= 2 ? Two(f.Hour) : IntToDecimal(f.Hour);
        hour = true;
        break;
      case 'n':
        out += n >= 2 ? Two(f.Minute) : IntToDecimal(f.Minute);
        break;
      case 's':
        out += n >= 2 ? Two(f.Second) : IntToDecimal(f.Second);
        break;
      case 'z':
        out += n >= 3 ? IntToStrZeroPad(f.Millisecond, 3) : IntToDecimal(f.Millisecond);
        break;
      default:
        out.push_back(raw);
        // Exactly one character is copied per pass.
        n = 1;
        break;
    }
    // An "m" right after an hour (only separators between) means minutes.
    if (hour) lastWasHour = true;
    else if (std::isalpha(static_cast<unsigned char>(c))) lastWasHour = false;
    i += n;
  }
  return out;
}
