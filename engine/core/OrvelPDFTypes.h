#pragma once
// Small types shared by every engine unit: the dynamic arrays passed between units and the
// plain aliases for the integer and date kinds the engine works with.
#include <cstdint>
#include <string>
#include <vector>

using TORVByteArray = std::vector<uint8_t>;
using TORVIntegerArray = std::vector<int32_t>;
using TORVDoubleArray = std::vector<double>;

// A point in time as a day count since 30 December 1899, with the time of day as the fraction.
using TORVDateTime = double;

// A calendar date and time of day, broken into fields (month 1..12, day 1..31).
struct TORVSystemTime {
  int32_t Year = 0;
  int32_t Month = 0;
  int32_t DayOfWeek = 0;  // 0 Sunday .. 6 Saturday; not read by the conversions
  int32_t Day = 0;
  int32_t Hour = 0;
  int32_t Minute = 0;
  int32_t Second = 0;
  int32_t Milliseconds = 0;
};

// Flags of ReplaceStr and ReplaceStrW.
constexpr int32_t rfReplaceAll = 1;
constexpr int32_t rfIgnoreCase = 2;
