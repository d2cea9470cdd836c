#pragma once
// Installed font families, listed through fontconfig.
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Windows character-set numbers that the engine asks for.
constexpr int32_t ANSI_CHARSET = 0;
constexpr int32_t DEFAULT_CHARSET = 1;
constexpr int32_t SHIFTJIS_CHARSET = 128;

// The family names of the installed fonts that cover a Windows character set (DEFAULT_CHARSET:
// every family; SHIFTJIS_CHARSET: the fonts for Japanese; the other character sets by their
// language), one 8-bit name per family (at most 31 bytes, as a Windows face name holds), each
// once, sorted case-insensitively. A character set without a language gives no families.
std::vector<std::string> ListFontFamilies(int32_t Charset);

// The family of the installed font that fontconfig matches best for a family name (the name
// itself when it is installed; else its configured substitutes and defaults decide). Empty when
// fontconfig cannot be used or nothing is installed.
std::string MatchFontFamily(const std::string& Family);

}  // namespace plat
