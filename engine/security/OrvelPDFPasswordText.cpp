#include "engine/security/OrvelPDFPasswordText.h"

#include <algorithm>
#include <cstdint>

#include "engine/core/OrvelPDFTextCodecs.h"
#include "engine/security/OrvelPDFSASLprep.h"
#include "engine/security/OrvelPDFSecurityKeys.h"
#include "platform/Crypto.h"

namespace {

// Unicode of the bytes 0x80-0x9F in Windows-1252; 0 marks the five unassigned bytes.
constexpr char16_t Windows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The Windows-1252 byte of Unit, or -1 when the code page lacks it.
int AnsiByteOf(char16_t Unit) {
  if (Unit < 0x80 || (Unit >= 0xA0 && Unit <= 0xFF)) return Unit;
  for (int i = 0; i < 32; ++i)
    if (Windows1252High[i] != 0 && Windows1252High[i] == Unit) return 0x80 + i;
  return -1;
}

// Windows-1252 bytes of Text with '?' for what the code page lacks (one per surrogate pair);
// Replaced tells whether that happened.
std::string Windows1252Of(std::u16string_view Text, bool& Replaced) {
  Replaced = false;
  std::string out;
  out.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char16_t u = Text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 && Text[i + 1] <= 0xDFFF) ++i;
    const int b = AnsiByteOf(u);
    if (b < 0) Replaced = true;
    out += static_cast<char>(b < 0 ? '?' : b);
  }
  return out;
}

}  // namespace

std::optional<std::string> PasswordToPDFDoc(std::u16string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (char16_t u : Text) {
    // U+FFFD is the table's mark of its undefined bytes, not a character it holds.
    const int32_t code = u == 0xFFFD ? -1 : PDFDocCodeOf(u);
    if (code < 0) {
      plat::SecureWipe(out);
      return std::nullopt;
    }
    out += static_cast<char>(code);
  }
  return out;
}

std::optional<std::string> PasswordToAES256(std::u16string_view Text) {
  std::optional<std::string> out = SASLprep(Text, TSASLprepUse::Stored);
  if (out && out->size() > AES256MaxPasswordBytes) out->resize(AES256MaxPasswordBytes);
  return out;
}

std::optional<std::string> PasswordToWindows1252(std::u16string_view Text) {
  bool replaced = false;
  std::string out = Windows1252Of(Text, replaced);
  if (!replaced) return out;
  plat::SecureWipe(out);
  return std::nullopt;
}

std::string PasswordToUTF8(std::u16string_view Text) {
  std::string out;
  UTF16ToUTF8(Text, out, ufUTF16LE, bomConvert, ipReplace);
  return out;
}

std::optional<std::string> PasswordToWholeUTF8(std::u16string_view Text) {
  // A surrogate without its partner would need the stand-in U+FFFD.
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char16_t u = Text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 && Text[i + 1] <= 0xDFFF) ++i;
    else if (u >= 0xD800 && u <= 0xDFFF) return std::nullopt;
  }
  return PasswordToUTF8(Text);
}

TPasswordCandidates::TPasswordCandidates(std::u16string_view Text, bool AES256) {
  std::optional<std::string> utf8 = PasswordToWholeUTF8(Text);
  if (AES256) {
    if (std::optional<std::string> prepared = SASLprep(Text, TSASLprepUse::Query)) {
      if (prepared->size() > AES256MaxPasswordBytes) prepared->resize(AES256MaxPasswordBytes);
      Add(std::move(*prepared));
    }
    if (utf8) Add(std::move(*utf8));
    if (std::optional<std::string> ansi = PasswordToWindows1252(Text)) Add(std::move(*ansi));
    return;
  }
  if (std::optional<std::string> doc = PasswordToPDFDoc(Text)) Add(std::move(*doc));
  if (std::optional<std::string> ansi = PasswordToWindows1252(Text)) Add(std::move(*ansi));
  // Other programs write the UTF-8 bytes of a password that PDFDocEncoding cannot hold.
  if (utf8) Add(std::move(*utf8));
}

TPasswordCandidates::~TPasswordCandidates() {
  for (std::string& s : Items_) plat::SecureWipe(s);
}

void TPasswordCandidates::Add(std::string Bytes) {
  if (std::find(Items_.begin(), Items_.end(), Bytes) == Items_.end()) Items_.push_back(std::move(Bytes));
  else plat::SecureWipe(Bytes);
}
