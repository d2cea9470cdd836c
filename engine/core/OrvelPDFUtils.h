#pragma once
// Plain routines of the engine: number text in PDF form, integer parsing, page ranges, byte and
// UTF-16 string helpers, and inserting bytes into a memory stream.
//
// Numbers are never written or read through the C locale or the C++ locale: the decimal
// separator is always ".", whatever LC_NUMERIC says.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/core/OrvelPDFTypes.h"
// Dates and UTF-16 path helpers live in their own units; they are reachable from here.
#include "engine/core/OrvelPDFDates.h"
#include "engine/core/OrvelPDFPaths.h"

namespace plat {
class TMemoryStream;
}

// Raised by StrToIntStrict on text that is not an integer.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- Numbers -------------------------------------------------------------------------------

// The value with at most Decimals decimals, "." as separator, no trailing zeros, no point when no
// decimals remain, and at least one digit before the point. Rounds half away from zero on the
// decimal digits (18 significant digits of the double), so (2, 0.125) gives "0.13". A value that
// rounds to zero is written "0" without sign. Magnitudes of 1E18 and above are written as plain
// digits from their 15 significant digits (PDF has no exponent form). NaN and infinities give "0".
// Decimals below 0 count as 0, above 40 as 40.
std::string FormatPDFNumber(int32_t Decimals, double Value);

// Decimal N left-padded with "0" to Width; a negative N gives Width zeros; longer text is not cut.
std::string IntToStrZeroPad(int64_t N, int32_t Width);
// Decimal text of an integer.
std::string IntToDecimal(int64_t N);
// Upper-case hexadecimal with at least Digits digits. A negative N in the 32-bit range is taken as
// its 32-bit pattern (-1 gives FFFFFFFF), other negative values as their 64-bit pattern.
std::string IntToHexStr(int64_t N, int32_t Digits);

// Whether Text, after trimming, is made of "0123456789.-" with at most one "." and a "-" only as
// the first character. An empty text counts as numeric.
bool IsNumericString(std::string_view Text);
// The number in the trimmed Text: 0 when not IsNumericString; integer text through StrToInt64Default; with a
// ".", the absolute integer part plus at most 9 fraction digits, negated when the text holds "-".
double StrToFloatPDF(std::string_view Text);

// Decimal (or "$" hexadecimal) integer: leading blanks, then an optional sign, then digits; any
// other character, an empty number or an overflow makes the text invalid. Hexadecimal takes the
// full unsigned range of the type ("$FFFFFFFF" is -1 for 32 bits).
int32_t StrToIntDefault(std::string_view Text, int32_t Default);
int64_t StrToInt64Default(std::string_view Text, int64_t Default);
// The same; raises EConvertError on invalid text.
int32_t StrToIntStrict(std::string_view Text);
// Parses like StrToIntDefault; false on invalid text (Value untouched).
bool TryStrToInt(std::string_view Text, int32_t& Value);
bool TryStrToInt64(std::string_view Text, int64_t& Value);

// The general float text: 15 significant digits, no trailing zeros, fixed notation unless the
// decimal exponent is above 15 or below -4 (then "1.5E-7", "1E20"). NaN and infinities give "0".
std::string FloatToStrPDF(double Value);

// Pattern formatting of a number, never through the locale. Up to three sections separated by ";"
// apply to positive values, negative values and zero (a value that rounds to zero counts as
// zero); an absent or empty negative or zero section gives way to the first, which writes a "-"
// before a negative value; an empty first section (or pattern) gives FloatToStrPDF's text. In a
// section: "0" a digit always written, "#" a digit written when significant, the first "." the
// decimal point (written when a decimal follows), "," anywhere groups the integer digits by three,
// "E+", "E-", "e+", "e-" scientific notation (the "+" form signs every exponent, the "-" form only
// negative ones; up to four "0"s after it give the exponent's least digit count), text in '...' or
// "..." as it stands, any other character as it stands. The value is rounded half away from zero
// to the section's decimals (scientific: to its count of digit placeholders as significant
// digits); digits that the places before the point cannot hold are written before the first
// placeholder. A value over 18 integer digits without scientific notation, NaN and infinities
// give FloatToStrPDF's text ("0" for the last two).
std::string FormatFloatStr(std::string_view Pattern, double Value);

// ---- Page ranges ---------------------------------------------------------------------------

// Reads a page list such as "1,3-5,9-7" into Pages. Characters other than "0123456789,-" are
// dropped (with FailOnInvalidChar the result fails); pieces "A-B" are walked from A to B (down when
// B < A), single numbers are taken as they are; pieces with a part that is not a number are
// skipped. Numbers outside Low..High are skipped (FailOnOutOfRange: fail), numbers already in the
// list are skipped unless AllowDuplicates (FailOnDuplicate: fail). With Sort the result ascends.
// Returns false with an empty list on failure and on a text without any kept character. Runs in
// time bounded by the text length times the size of Low..High, never by the numbers in the text.
bool ParsePageRange(std::string_view Text, int32_t Low, int32_t High, bool Sort, bool AllowDuplicates,
                    bool FailOnDuplicate, bool FailOnInvalidChar, bool FailOnOutOfRange,
                    TORVIntegerArray& Pages);
bool ParsePageRange(std::u16string_view Text, int32_t Low, int32_t High, bool Sort, bool AllowDuplicates,
                    bool FailOnDuplicate, bool FailOnInvalidChar, bool FailOnOutOfRange,
                    TORVIntegerArray& Pages);

// ---- Streams -------------------------------------------------------------------------------

// Inserts Bytes at Offset (clamped to 0..size), moving the old tail up. The position stays where
// it was when it was before Offset, else moves up by the number of bytes inserted.
void InsertIntoStream(plat::TMemoryStream& Stream, std::string_view Bytes, int64_t Offset);

// ---- Byte strings --------------------------------------------------------------------------

// 1-based position of Sub in Text, 0 when absent or when Sub is empty.
int64_t PosStr(std::string_view Sub, std::string_view Text);
int64_t PosStrW(std::u16string_view Sub, std::u16string_view Text);
// Without leading and trailing bytes up to 0x20.
std::string TrimStr(std::string_view Text);
// Without leading and trailing U+0020 (other blanks stay).
std::u16string TrimSpacesW(std::u16string_view Text);
// Count characters from the 1-based Start; Start below 1 counts as 1, a negative Count gives an
// empty text, a range past the end is cut at the end.
std::string CopySubText(std::string_view Text, int64_t Start, int64_t Count);
std::u16string CopySubText(std::u16string_view Text, int64_t Start, int64_t Count);
std::string CopyStr(std::string_view Text);
// ASCII upper case; other bytes unchanged.
std::string UpperCaseStr(std::string_view Text);
// Case-insensitive comparison (ASCII letters folded, then byte order): <0, 0 or >0.
int32_t CompareTextNoCase(std::string_view A, std::string_view B);
// Case-sensitive byte comparison: <0, 0 or >0.
int32_t CompareTextCase(std::string_view A, std::string_view B);
// Replaces Old by New: the first occurrence, or every one with rfReplaceAll; rfIgnoreCase folds
// ASCII letters. An empty Old changes nothing.
std::string ReplaceStr(std::string_view Text, std::string_view Old, std::string_view New, int32_t Flags);
// The same for UTF-16 text; rfIgnoreCase compares in lower case (ASCII and Latin-1 letters).
std::u16string ReplaceStrW(std::u16string_view Text, std::u16string_view Old, std::u16string_view New,
                           int32_t Flags);
// Sub inserted before the 1-based Index (below 1: at the start; past the end: appended).
std::u16string InsertStrW(std::u16string_view Sub, std::u16string_view Text, int64_t Index);
