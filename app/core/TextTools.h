#pragma once
// Text helpers of the OCR text panel and the properties dialog. Texts are UTF-8.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Every line break of Text (CR LF, LF or a lone CR) replaced by one blank.
std::string RemoveLineBreaks(const std::string& Text);
// The lines of Text as a list of lines holds them: split at CR LF, LF or CR, where a break at the
// very end starts no further line (an empty text has no lines).
std::vector<std::string> TextToLines(const std::string& Text);
// The bytes of a text file holding the lines of Text, each ended by CR LF.
std::string LinesToCrLfText(const std::string& Text);
// Text split at every occurrence of Separator (an empty text gives one empty part).
std::vector<std::string> SplitText(const std::string& Text, char Separator);
// The one integer rule of the program (combo boxes, typed zooms and pages, the properties
// dialog): the integer that Text spells (optional sign, decimal digits, blanks and tabs around
// allowed), none when it is not one. A number beyond 32 bits gives none, or with Saturate the
// nearest 32-bit bound.
enum class TIntegerRange { Refuse, Saturate };
std::optional<int32_t> ParseInteger(const std::string& Text, TIntegerRange Range = TIntegerRange::Refuse);
