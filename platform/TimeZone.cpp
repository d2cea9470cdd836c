#include "platform/TimeZone.h"

#include <ctime>

namespace plat {

namespace {

// Days from 1970-01-01 to a proleptic Gregorian date (month 1..12).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

int64_t NowUnixMilliseconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

TLocalTime LocalTimeAt(int64_t UnixMilliseconds) {
  const int64_t secs = FloorDiv(UnixMilliseconds, 1000);
  const auto t = static_cast<time_t>(secs);
  tm parts{};
  TLocalTime r;
  if (localtime_r(&t, &parts) != nullptr) {
    r.OffsetSeconds = static_cast<int32_t>(parts.tm_gmtoff);
  } else if (gmtime_r(&t, &parts) == nullptr) {
    return r;
  }
  r.Year = parts.tm_year + 1900;
  r.Month = parts.tm_mon + 1;
  r.Day = parts.tm_mday;
  r.Hour = parts.tm_hour;
  r.Minute = parts.tm_min;
  r.Second = parts.tm_sec;
  r.Milliseconds = static_cast<int32_t>(UnixMilliseconds - secs * 1000);
  r.DayOfWeek = parts.tm_wday;
  return r;
}

int64_t UnixMillisecondsOf(int32_t Year, int32_t Month, int32_t Day, int32_t Hour, int32_t Minute,
                           int32_t Second, int32_t Milliseconds, bool IsUTC) {
  // Normalise the month so that the day count is exact for any field values.
  int64_t m0 = static_cast<int64_t>(Month) - 1;
  int64_t y = static_cast<int64_t>(Year) + FloorDiv(m0, 12);
  m0 -= FloorDiv(m0, 12) * 12;
  const int64_t days = DaysFromCivil(y, m0 + 1, 1) + Day - 1;
  const int64_t wall = ((days * 24 + Hour) * 60 + Minute) * 60 + Second;  // seconds, as if UTC
  int64_t utc = wall;
  if (!IsUTC) {
    // The offset in force: ask the system with the wall-clock fields, daylight saving unknown.
    tm parts{};
    parts.tm_year = static_cast<int>(y - 1900);
    parts.tm_mon = static_cast<int>(m0);
    parts.tm_mday = static_cast<int>(Day);
    parts.tm_hour = Hour;
    parts.tm_min = Minute;
    parts.tm_sec = Second;
    parts.tm_isdst = -1;
    // When the system cannot convert, tm_gmtoff stays 0 and the fields count as UTC.
    mktime(&parts);
    utc = wall - parts.tm_gmtoff;
  }
  return utc * 1000 + Milliseconds;
}

}  // namespace plat
