#pragma once
// Text codecs: UTF-8 and UTF-16 converters with explicit policies for byte-order marks and
// invalid input, the PDF text-string codec (PDFDocEncoding or UTF-16BE with a byte-order mark),
// and the fixed-policy wrappers the engine uses. Byte data travels as std::string, human text as
// std::u16string. The converters never raise.
#include <cstdint>
#include <string>
#include <string_view>

// Forms of UTF-16 text. A big-endian form is held in a std::u16string whose units are
// byte-swapped, so that writing each unit low byte first gives the big-endian bytes.
constexpr int32_t ufNone = 0;      // converts nothing and reports failure
constexpr int32_t ufUTF16LE = 1;   // surrogate pairs allowed, up to U+10FFFF
constexpr int32_t ufUTF16BE = 2;
constexpr int32_t ufUCS2LE = 3;    // surrogates invalid, up to U+FFFF
constexpr int32_t ufUCS2BE = 4;

// Byte-order-mark policies.
constexpr int32_t bomConvert = 0;  // an input U+FEFF is converted like any character
constexpr int32_t bomDrop = 1;     // a U+FEFF at the very start of the input is dropped
constexpr int32_t bomWrite = 2;    // the result begins with a byte-order mark

// Invalid-input policies; any other value writes the invalid value unchanged.
constexpr int32_t ipFail = 0;      // stop, report failure, keep only a written byte-order mark
constexpr int32_t ipStop = 1;      // stop, report failure, keep what was converted
constexpr int32_t ipSkip = 2;      // leave the invalid character out
constexpr int32_t ipReplace = 3;   // write U+FFFD in its place

// PDFDocEncoding (ISO 32000-1 Table D.2): index = byte, value = Unicode. 0x7F, 0x9F and 0xAD are
// undefined and give U+FFFD; 0x16 gives U+0017 as the table lists it.
extern const uint16_t PDFDocEncodingToUnicode[256];

// A code point is invalid when it is U+FFFD (the converters' own error marker), above MaxCodePoint,
// a surrogate, one of the last two code points of a plane, or in U+FDD0..U+FDEF.
bool IsInvalidCodePoint(uint32_t CodePoint, uint32_t MaxCodePoint);

// UTF-8 to a UTF-16 form. True when the whole input converted without failure (skipped and
// replaced characters are not failures). Ill-formed sequences are consumed as the Unicode
// standard's well-formed table allows: one byte for 80-C1, F5-FF and a lead without enough
// following bytes (a four-byte lead with exactly two following bytes takes two), the lead and the
// offending byte when the second byte is wrong, three or four bytes when the third or fourth is.
bool UTF8ToUTF16(std::string_view Bytes, std::u16string& Text, int32_t TargetForm, int32_t BOMPolicy,
                 int32_t InvalidPolicy);
// UTF-16 in one form to another (byte order, surrogate handling).
bool UTF16ToUTF16(std::u16string_view Text, std::u16string& Result, int32_t SourceForm, int32_t TargetForm,
                  int32_t BOMPolicy, int32_t InvalidPolicy);
// UTF-16 in a form to UTF-8 (a byte-order mark is EF BB BF).
bool UTF16ToUTF8(std::u16string_view Text, std::string& Bytes, int32_t SourceForm, int32_t BOMPolicy,
                 int32_t InvalidPolicy);

// UTF-8 to UTF-16LE, a leading byte-order mark dropped, invalid input replaced by U+FFFD.
std::u16string UTF8ToWide(std::string_view Bytes);
// FE FF at the start: UTF-16 big-endian (an odd last byte padded with 0), else UTF-8; the mark
// dropped and invalid input replaced by U+FFFD.
std::u16string DecodeUTF16OrUTF8(std::string_view Bytes);
// Unwraps a tagged string, then UTF-16LE to UTF-8 without a byte-order mark, invalid input
// replaced by U+FFFD.
std::string WideToUTF8(std::u16string_view Text);
// Each byte as one unit; bytes above 126 become U+FFFD.
std::u16string ASCIIToWide(std::string_view Bytes);

// PDF text-string bytes: PDFDocEncoding when every unit has a code (and ForceUnicode is off),
// else FE FF and UTF-16 big-endian units (unpaired surrogates replaced by U+FFFD). Text whose
// PDFDocEncoding bytes would begin like a byte-order mark (FE FF, FF FE, EF BB BF: "þÿ", "ÿþ",
// "ï»¿") is written in UTF-16, so that it reads back as the same text.
std::string EncodePDFTextString(std::u16string_view Text, bool ForceUnicode = false);
// FE FF: UTF-16 big-endian; FF FE: UTF-16 little-endian units copied; otherwise PDFDocEncoding.
std::u16string DecodePDFTextString(std::string_view Bytes);
// The PDFDocEncoding byte of a unit, -1 when there is none.
int32_t PDFDocCodeOf(char16_t Unit);

// A string whose first unit is U+E7xx and second U+F8xx carries its length in the two low bytes
// (second × 256 + first); the payload is the following units, cut to that length. Other strings
// are returned unchanged.
std::u16string UnwrapTaggedWideString(std::u16string_view Text);
