// PDF dates carry the system's zone offset; day-count date-times and elapsed milliseconds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "engine/core/OrvelPDFDates.h"
#include "platform/TimeZone.h"

namespace {

// Sets TZ for the life of the object and restores the previous value.
class ScopedTimeZone {
 public:
  // The old value is copied into a string before setenv, since setenv may replace the storage that
  // getenv pointed to. tzset makes the C library read TZ again, so local-time conversions made
  // after this see the new zone.
  explicit ScopedTimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  // Restores TZ as the constructor found it: the saved value, or no TZ at all. Then tzset runs
  // again so later tests see that zone.
  ~ScopedTimeZone() {
    if (hadOld_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  // Tells an unset TZ apart from one set to an empty string, because the two are restored
  // differently.
  bool hadOld_ = false;
  std::string old_;
};

// UTC is taken to need no zone file. Any other zone counts as present only when its tzdata file
// exists, and cases with a missing zone are skipped.
bool HaveZone(const std::string& zone) {
  return zone == "UTC" || std::filesystem::exists("/usr/share/zoneinfo/" + zone);
}

// Milliseconds since 1970 UTC. One January and one July moment let zones with daylight saving show
// both offsets, as St_Johns gives -03'30' in January and -02'30' in July.
constexpr int64_t kWinter = 1705320000000;  // 2024-01-15 12:00:00 UTC
constexpr int64_t kSummer = 1721044800000;  // 2024-07-15 12:00:00 UTC

TEST(PDFDate, OffsetsOfSeveralZones) {
  struct Case {
    const char* zone;
    int64_t when;
    const char* text;
  };
  const Case cases[] = {
      {"UTC", kWinter, "D:20240115120000Z"},
      {"Asia/Kolkata", kWinter, "D:20240115173000+05'30'"},
      {"America/St_Johns", kWinter, "D:20240115083000-03'30'"},
      {"America/St_Johns", kSummer, "D:20240715093000-02'30'"},
      {"Asia/Kathmandu", kWinter, "D:20240115174500+05'45'"},
      {"America/New_York", kWinter, "D:20240115070000-05'00'"},
      {"Europe/Berlin", kSummer, "D:20240715140000+02'00'"},
      {"Pacific/Kiritimati", kWinter, "D:20240116020000+14'00'"},
      {"Etc/GMT+12", kWinter, "D:20240115000000-12'00'"},
      {"Pacific/Chatham", kWinter, "D:20240116014500+13'45'"},
      // A moment just before 1970 keeps its second.
      {"UTC", -500, "D:19691231235959Z"},
  };
  // Counts the cases that ran. If fewer than three ran, the zone data is taken to be absent and
  // the test reports a skip.
  int checked = 0;
  for (const Case& c : cases) {
    if (!HaveZone(c.zone)) continue;
    ScopedTimeZone tz(c.zone);
    // Example: Asia/Kolkata at kWinter is 12:00 UTC plus 5:30, so 17:30 local, written with the
    // offset +05'30'. For -500 ms the text is 23:59:59, so the time rounds down to the earlier
    // second rather than toward zero.
    EXPECT_EQ(PDFDateAt(c.when), c.text) << c.zone;
    ++checked;
  }
  if (checked < 3) GTEST_SKIP() << "time-zone data (tzdata) is missing";
}

// D:yyyymmddhhmmss followed by Z or +hh'mm' / -hh'mm'.
bool HasPDFDateShape(const std::string& s) {
  auto digits = [&](size_t from, size_t n) {
    for (size_t i = from; i < from + n; ++i)
      if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    return true;
  };
  // Positions 2 to 15 hold the 14 digits yyyymmddhhmmss. The digits lambda fails when the string
  // is too short.
  if (s.rfind("D:", 0) != 0 || !digits(2, 14)) return false;
  // 17 characters end in Z. 23 characters end in a sign, hh, a quote, mm and a quote, as in
  // "+05'30'".
  if (s.size() == 17) return s[16] == 'Z';
  return s.size() == 23 && (s[16] == '+' || s[16] == '-') && digits(17, 2) && s[19] == '\'' && digits(20, 2) &&
         s[22] == '\'';
}

TEST(PDFDate, NowHasTheShapeAndTheZone) {
  {
    ScopedTimeZone tz("UTC");
    const std::string now = GetPDFDateNow();
    EXPECT_TRUE(HasPDFDateShape(now)) << now;
    EXPECT_EQ(now.back(), 'Z');
    // The date is today's UTC date.
    const time_t t = time(nullptr);
    tm parts{};
    gmtime_r(&t, &parts);
    char today[16];
    strftime(today, sizeof today, "%Y%m%d", &parts);
    // Characters 2 to 9 are yyyymmdd.
    EXPECT_EQ(now.substr(2, 8), today);
  }
  if (HaveZone("Asia/Kolkata")) {
    ScopedTimeZone tz("Asia/Kolkata");
    const std::string now = GetPDFDateNow();
    EXPECT_TRUE(HasPDFDateShape(now)) << now;
    EXPECT_EQ(now.substr(16), "+05'30'");
  }
}

TEST(DateTime, NowIsLocalDayCount) {
  ScopedTimeZone utc("UTC");
  // Day count: Unix seconds divided by 86400, plus 25569. The formatting test below shows 25569 is
  // 1970-01-01. The tolerance is 2 s expressed in days.
  const double unixDays = static_cast<double>(time(nullptr)) / 86400.0 + 25569.0;
  EXPECT_NEAR(DateTimeNow(), unixDays, 2.0 / 86400.0);
  if (HaveZone("Asia/Kolkata")) {
    ScopedTimeZone tz("Asia/Kolkata");
    EXPECT_NEAR(DateTimeNow() - unixDays, 5.5 / 24.0, 2.0 / 86400.0);
  }
}

TEST(DateTime, MillisecondsSince) {
  const int64_t now = plat::NowUnixMilliseconds();
  for (const char* zone : {"UTC", "Asia/Kolkata", "America/St_Johns"}) {
    if (!HaveZone(zone)) continue;
    ScopedTimeZone tz(zone);
    const plat::TLocalTime local = plat::LocalTimeAt(now - 2500);
    TORVSystemTime t{local.Year, local.Month, local.DayOfWeek, local.Day, local.Hour, local.Minute, local.Second,
                     local.Milliseconds};
    // Whatever time passed since `now` (a busy machine may hold the test a while) is allowed for.
    const int64_t localMs = MillisecondsSince(t, false), utcMs = MillisecondsSince(t, true);
    const double waited = static_cast<double>(plat::NowUnixMilliseconds() - now);
    EXPECT_GE(static_cast<double>(localMs), 2500.0 - 1500.0) << zone;
    EXPECT_LE(static_cast<double>(localMs), 2500.0 + 1500.0 + waited) << zone;
    // The same fields read as UTC are off by the zone's offset.
    const double offset = local.OffsetSeconds * 1000.0;
    EXPECT_GE(static_cast<double>(utcMs), 2500.0 - offset - 1500.0) << zone;
    EXPECT_LE(static_cast<double>(utcMs), 2500.0 - offset + 1500.0 + waited) << zone;
  }
}

TEST(FormatDateTimeStr, Patterns) {
  // 2024-01-15 17:30:05.123
  const double value = 45306.0 + (17 * 3600 + 30 * 60 + 5.123) / 86400.0;
  struct Case {
    const char* pattern;
    double value;
    const char* text;
  };
  // Negative values take their time of day from the fractional part, so -1.25 gives 06:00 on the
  // day before 0. Values 60 and 61 show that no 29 February 1900 is counted. Fractions this close
  // to 1 round up to the next second or day. 1e300 is limited to 9999-12-31, and NaN formats as
  // day 0.
  const Case cases[] = {
      {"yyyy-mm-dd hh:nn:ss.zzz", value, "2024-01-15 17:30:05.123"},
      {"yyyymmddhhnnss", value, "20240115173005"},
      {"d/m/yy h:mm", value, "15/1/24 17:30"},
      {"'Date:' dd.mm.yyyy", value, "Date: 15.01.2024"},
      {"\"at\" HH:MM", value, "at 17:30"},
      {"yyyy-mm-dd", 0, "1899-12-30"},
      {"yyyy-mm-dd hh:nn", -1.25, "1899-12-29 06:00"},
      {"yyyy-mm-dd", 25569, "1970-01-01"},
      {"yyyy-mm-dd", 60, "1900-02-28"},
      {"yyyy-mm-dd", 61, "1900-03-01"},
      {"yyyy-mm-dd hh:nn:ss", 0.9999999999, "1899-12-31 00:00:00"},
      {"hh:nn:ss", 0.99999999, "23:59:59"},
      {"yyyy-mm-dd", 1e300, "9999-12-31"},
      {"yyyy-mm-dd hh:nn", std::nan(""), "1899-12-30 00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTimeStr(c.pattern, c.value), c.text) << c.pattern << " " << c.value;
}

}  // namespace
