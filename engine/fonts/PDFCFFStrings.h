#pragma once
// The standard strings of the Compact Font Format: SID 0 ".notdef" through SID 390 "Semibold".
#include <array>
#include <string_view>

inline constexpr int CFFStandardStringCount = 391;
extern const std::array<std::string_view, CFFStandardStringCount> CFFStandardStrings;
// Glyph names of the predefined charsets 1 (Expert, 166 glyphs) and 2 (ExpertSubset, 87 glyphs),
// in glyph order from glyph 0 (".notdef").
extern const std::array<std::string_view, 166> CFFExpertCharset;
extern const std::array<std::string_view, 87> CFFExpertSubsetCharset;
