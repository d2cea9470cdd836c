// Passwords as the bytes each revision defines: SASLprep (RFC 4013) for AES-256, checked against
// ICU's own SASLprep profile on every code point and on sequences that normalisation composes,
// reorders or refuses; PDFDocEncoding for revisions 2-4; the byte forms tried when a password is
// checked.
#include <gtest/gtest.h>
#include <unicode/usprep.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/security/OrvelPDFPasswordText.h"
#include "engine/security/OrvelPDFSASLprep.h"
#include "HexBytes.h"

using orvtest::Hex;

namespace {

// ICU's answer: the prepared text in UTF-8, or nothing when the profile refuses the text.
class TIcuSASLprep {
 public:
  TIcuSASLprep() {
    UErrorCode status = U_ZERO_ERROR;
    profile_ = usprep_openByType(USPREP_RFC4013_SASLPREP, &status);
    if (U_FAILURE(status)) profile_ = nullptr;
  }
  ~TIcuSASLprep() {
    if (profile_) usprep_close(profile_);
  }
  bool Usable() const { return profile_ != nullptr; }
  std::optional<std::string> Prepare(const std::u16string& Text, TSASLprepUse Use) const {
    UErrorCode status = U_ZERO_ERROR;
    std::u16string out(Text.size() * 20 + 8, u'\0');
    const int32_t n = usprep_prepare(profile_, Text.data(), static_cast<int32_t>(Text.size()), out.data(),
                                     static_cast<int32_t>(out.size()),
                                     Use == TSASLprepUse::Query ? USPREP_ALLOW_UNASSIGNED : USPREP_DEFAULT, nullptr,
                                     &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return PasswordToUTF8(out);
  }

 private:
  UStringPrepProfile* profile_ = nullptr;
};

std::u16string FromCodePoint(char32_t C) {
  if (C < 0x10000) return std::u16string(1, static_cast<char16_t>(C));
  C -= 0x10000;
  return {static_cast<char16_t>(0xD800 + (C >> 10)), static_cast<char16_t>(0xDC00 + (C & 0x3FF))};
}

std::string Show(const std::optional<std::string>& S) { return S ? Hex(*S) : std::string("refused"); }

// The examples of RFC 4013 (section 3) and the cases that show each step.
TEST(SASLprep, Steps) {
  struct Case {
    const char* name;
    std::u16string text;
    std::optional<std::string> stored;  // nothing: refused
  };
  const Case cases[] = {
      {"soft hyphen mapped to nothing", u"I\u00adX", "IX"},
      {"no transformation", u"user", "user"},
      {"case preserved", u"USER", "USER"},
      {"NFKC: ordinal indicator", u"\u00aa", "a"},
      {"NFKC: roman numeral nine", u"\u2168", "IX"},
      {"prohibited: control", u"\u0007", std::nullopt},
      {"bidi: right-to-left then digit", u"\u0627\u0031", std::nullopt},
      {"bidi: right-to-left on both ends", u"\u0627\u0031\u0628", "\xd8\xa7" "1" "\xd8\xa8"},
      {"non-ASCII space becomes SPACE", u"a\u3000b", "a b"},
      {"zero width joiner removed", u"a\u200db", "ab"},
      {"zero width space: a space (it is in both mapping lists)", u"a\u200bb", "a b"},
      {"canonical composition", u"e\u0301", "\xc3\xa9"},
      {"compatibility: fullwidth letters", u"\uff21\uff22", "AB"},
      {"Hangul jamo compose", u"\u1100\u1161\u11a8", "\xea\xb0\x81"},
      {"CJK unchanged", u"\u65e5\u672c", "\xe6\x97\xa5\xe6\x9c\xac"},
      {"Greek unchanged", u"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac", "\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac"},
      {"unpaired surrogate", u"a\xdc00", std::nullopt},
      {"private use", u"\ue000", std::nullopt},
      {"empty", u"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Show(SASLprep(c.text, TSASLprepUse::Stored)), Show(c.stored));
  }
  // A code point unassigned in Unicode 3.2 (an emoji): a query passes it, a password being set
  // may not hold it.
  EXPECT_EQ(Show(SASLprep(u"a\U0001F600", TSASLprepUse::Query)), Hex("a\xf0\x9f\x98\x80"));
  EXPECT_EQ(Show(SASLprep(u"a\U0001F600", TSASLprepUse::Stored)), "refused");
}

// Every code point alone, then random sequences of the characters that normalisation and the
// bidirectional rule touch, give ICU's answer in both uses.
TEST(SASLprep, AgreesWithIcu) {
  const TIcuSASLprep icu;
  if (!icu.Usable()) GTEST_SKIP() << "ICU's SASLprep profile is not available";
  int checked = 0;
  // Every code point of the planes that hold characters of Unicode 3.2 other than ideographs
  // (0, 1 and 14); a sample of the others (ideographs, private use, unassigned).
  for (char32_t c = 0; c <= 0x10FFFF; c += (c < 0x20000 || (c >= 0xE0000 && c < 0xF0000)) ? 1 : 97) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::u16string text = u"x" + FromCodePoint(c) + u"y";
    for (TSASLprepUse use : {TSASLprepUse::Query, TSASLprepUse::Stored}) {
      const auto ours = SASLprep(text, use), theirs = icu.Prepare(text, use);
      // ICU takes the bidirectional class of a code point unassigned in Unicode 3.2 from its newer
      // data (so the Hebrew and Arabic blocks count as right-to-left); stringprep takes it from its
      // tables D.1 and D.2, which hold no unassigned code point.
      if (use == TSASLprepUse::Query && ours && !theirs && !SASLprep(text, TSASLprepUse::Stored) &&
          icu.Prepare(u"\u05d0" + FromCodePoint(c) + u"\u05d0", use))
        continue;
      if (ours != theirs) {
        ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(c) << (use == TSASLprepUse::Query ? " query" : " stored")
                      << ": " << Show(ours) << " vs ICU " << Show(theirs);
        if (++checked > 20) return;
      }
    }
  }
  // Bases, combining marks of several classes, Hangul jamo, compatibility characters, spaces,
  // right-to-left and left-to-right letters, digits.
  const std::u16string pool =
      u"aAeEoOuU\u00c5\u00e9\u0301\u0300\u0308\u0323\u0327\u0328\u031b\u0345\u05b0\u0591\u0670\u0f71\u0f72"
      u"\u0f80\u1100\u1161\u11a8\u11c2\uac00\uac01\u212b\u2126\u00b5\ufb01\u2168\u3000\u00a0\u200b\u00ad"
      u"\u0627\u0628\u05d0\u0031\u0660\u03a9\u1e0a\u0307\u0955\u093c\u0915\u304b\u3099\u309a\uff76\uff9e";
  std::mt19937 random(12345);
  for (int i = 0; i < 20000; ++i) {
    std::u16string text;
    const int length = 1 + static_cast<int>(random() % 6);
    for (int k = 0; k < length; ++k) text += pool[random() % pool.size()];
    for (TSASLprepUse use : {TSASLprepUse::Query, TSASLprepUse::Stored}) {
      const auto ours = SASLprep(text, use), theirs = icu.Prepare(text, use);
      if (ours != theirs) {
        ADD_FAILURE() << Hex(PasswordToUTF8(text)) << ": " << Show(ours) << " vs ICU " << Show(theirs);
        if (++checked > 20) return;
      }
    }
  }
}

// The bytes a password is set with: PDFDocEncoding for revisions 2-4 (nothing when a character
// has no byte), SASLprep'd UTF-8 cut to 127 bytes for AES-256; never a stand-in.
TEST(SASLprep, PasswordBytesForEachRevision) {
  struct Case {
    const char* name;
    std::u16string text;
    std::optional<std::string> doc, aes256;
  };
  const std::u16string longText(200, u'\u00e4');  // two UTF-8 bytes each: the cut splits one
  const Case cases[] = {
      {"ASCII", u"secret 1", "secret 1", "secret 1"},
      {"Latin-1 as Windows-1252", u"\u00e9t\u00e9", "\xe9t\xe9", "\xc3\xa9t\xc3\xa9"},
      {"euro sign and bullet: PDFDocEncoding bytes", u"\u20ac\u2022", "\xa0\x80", "\xe2\x82\xac\xe2\x80\xa2"},
      {"minus sign and fi ligature only PDFDocEncoding holds", u"\u2212\ufb01", "\x8a\x93", "\xe2\x88\x92" "fi"},
      {"soft hyphen: no PDFDocEncoding byte", u"a\u00adb", std::nullopt, "ab"},
      {"replacement character", u"\ufffd", std::nullopt, std::nullopt},
      {"Japanese", u"\u65e5\u672c", std::nullopt, "\xe6\x97\xa5\xe6\x9c\xac"},
      {"emoji", u"\U0001F600", std::nullopt, std::nullopt},
      {"control", u"a\u0007", "a\x07", std::nullopt},
      {"empty", u"", "", ""},
      {"200 characters", longText, std::string(200, '\xe4'), std::string(PasswordToUTF8(longText), 0, 127)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Show(PasswordToPDFDoc(c.text)), Show(c.doc));
    EXPECT_EQ(Show(PasswordToAES256(c.text)), Show(c.aes256));
  }
}

// The forms tried when a password is checked: the defined bytes first, then those of programs
// that wrote Windows-1252 or unprepared UTF-8 (at every revision); each form once. A form that
// would need a stand-in ('?' for what Windows-1252 lacks, U+FFFD for a lone surrogate) is not
// tried: "??" would open with any two characters of another script. A password that prepares to
// nothing (the soft hyphen) is tried as the empty password.
TEST(SASLprep, CandidatesWhenChecking) {
  auto items = [](std::u16string_view Text, bool AES256) {
    std::vector<std::string> hex;
    const TPasswordCandidates candidates(Text, AES256);
    for (const std::string& s : candidates.Items()) hex.push_back(Hex(s));
    return hex;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(items(u"abc", false), V{Hex("abc")});
  EXPECT_EQ(items(u"abc", true), V{Hex("abc")});
  EXPECT_EQ(items(u"\u20ac", false), (V{Hex("\xa0"), Hex("\x80"), Hex("\xe2\x82\xac")}));
  EXPECT_EQ(items(u"\u65e5\u672c", false), (V{Hex("\xe6\x97\xa5\xe6\x9c\xac")}));
  EXPECT_EQ(items(u"\u65e5\u672c", true), (V{Hex("\xe6\x97\xa5\xe6\x9c\xac")}));
  EXPECT_EQ(items(u"\u2168", true), (V{Hex("IX"), Hex("\xe2\x85\xa8")}));
  EXPECT_EQ(items(u"\u00e9\u65e5", false), (V{Hex("\xc3\xa9\xe6\x97\xa5")}));
  EXPECT_EQ(items(u"\u00ad", true), (V{Hex(""), Hex("\xc2\xad"), Hex("\xad")}));
  EXPECT_EQ(items(u"a\xdc00", false), V{});  // neither PDFDocEncoding, Windows-1252 nor UTF-8 holds it
  EXPECT_EQ(items(u"??", false), V{Hex("??")});
}

}  // namespace
