#pragma once
// Local time and the time-zone offset from the system (localtime_r and tm_gmtoff, following TZ).
#include <cstdint>

namespace plat {

// A moment broken into local calendar fields (month 1..12, day 1..31, day of week 0 Sunday).
struct TLocalTime {
  int32_t Year = 0;
  int32_t Month = 0;
  int32_t Day = 0;
  int32_t Hour = 0;
  int32_t Minute = 0;
  int32_t Second = 0;
  int32_t Milliseconds = 0;
  int32_t DayOfWeek = 0;
  // Seconds east of UTC in force at that moment (daylight saving included).
  int32_t OffsetSeconds = 0;
};

// Milliseconds since 1 January 1970 UTC, now.
int64_t NowUnixMilliseconds();
// The local fields of a moment given in milliseconds since 1970 UTC. A moment the system cannot
// convert gives the UTC fields with offset 0.
TLocalTime LocalTimeAt(int64_t UnixMilliseconds);
// The moment (milliseconds since 1970 UTC) of calendar fields read as local time (IsUTC false,
// daylight saving decided by the system) or as UTC. Fields out of range are carried over
// (month 13 is January of the next year).
int64_t UnixMillisecondsOf(int32_t Year, int32_t Month, int32_t Day, int32_t Hour, int32_t Minute,
                           int32_t Second, int32_t Milliseconds, bool IsUTC);

}  // namespace plat
