#pragma once
// Dates: PDF date text with the system's time-zone offset, day-count date-times, elapsed time.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/OrvelPDFTypes.h"

// "D:" + local yyyymmddhhmmss + the zone: "Z" for offset 0, else "+hh'mm'" or "-hh'mm'".
std::string GetPDFDateNow();
// The same for a given moment (milliseconds since 1970 UTC), in the system's time zone.
std::string PDFDateAt(int64_t UnixMilliseconds);

// The current local date and time as a day count since 30 December 1899 with the time as fraction.
TORVDateTime DateTimeNow();

// Milliseconds from the given time (local time unless IsUTC) to now; negative for a future time.
int64_t MillisecondsSince(const TORVSystemTime& Time, bool IsUTC);

// Date-time pattern formatting. Supported: "yyyy", "yy", "mm"/"m" (month, or minutes right after
// an hour), "dd"/"d", "hh"/"h", "nn"/"n" (minutes), "ss"/"s", "zzz"/"z" (milliseconds), text in
// '...' or "..." quotes; any other character is copied (":" and "/" included). Values outside
// years 1..9999 are clamped to that range; NaN counts as 0.
std::string FormatDateTimeStr(std::string_view Pattern, TORVDateTime Value);
