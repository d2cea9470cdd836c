/*
 * Converts text between UTF-8, the four UTF-16 forms and PDF text strings. Each converter pairs a
 * source that yields one code point per Next call with a sink that encodes it. The shared Convert
 * loop applies the byte-order-mark and invalid-input policies in one place. Big-endian forms are
 * handled by swapping units on read and write, so the code point values passed between sources,
 * sinks and IsInvalidCodePoint are unswapped. The PDF text-string codec chooses PDFDocEncoding or
 * marked UTF-16BE when encoding, and dispatches on the first two bytes when decoding.
 */
#include "engine/core/OrvelPDFTextCodecs.h"

namespace {

// IsInvalidCodePoint also rejects U+FFFD, so a source's error marker and a real U+FFFD in the
// input meet the same policy: rewritten as U+FFFD, skipped or failed.
constexpr uint32_t kReplacement = 0xFFFD;
constexpr uint32_t kBOM = 0xFEFF;

char16_t Swap(char16_t u) { return static_cast<char16_t>(((u & 0xFF) << 8) | (u >> 8)); }

bool IsBigEndian(int32_t Form) { return Form == ufUTF16BE || Form == ufUCS2BE; }
bool AllowsPairs(int32_t Form) { return Form == ufUTF16LE || Form == ufUTF16BE; }
bool ValidForm(int32_t Form) { return Form >= ufUTF16LE && Form <= ufUCS2BE; }

// ---- Sources: each yields one code point per call (U+FFFD for an ill-formed sequence) -------

class TUTF8Source {
 public:
  explicit TUTF8Source(std::string_view s) : s_(s) {}
  bool More() const { return i_ < s_.size(); }
  // Call only while More() is true. The lead byte selects the length. lo2..hi2 narrows the second
  // byte to reject overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4). C0 and
  // C1, which could only start overlong forms, fail at once.
  uint32_t Next() {
    const size_t left = s_.size() - i_;
    const uint8_t b0 = Byte(0);
    if (b0 < 0x80) {
      i_ += 1;
      return b0;
    }
    int trail;
    uint8_t lo2 = 0x80, hi2 = 0xBF;  // range of the second byte
    if (b0 < 0xC2 || b0 > 0xF4) {
      i_ += 1;
      return kReplacement;
    } else if (b0 <= 0xDF) {
      trail = 1;
    } else if (b0 <= 0xEF) {
      trail = 2;
      if (b0 == 0xE0) lo2 = 0xA0;
      if (b0 == 0xED) hi2 = 0x9F;
    } else {
      trail = 3;
      if (b0 == 0xF0) lo2 = 0x90;
      if (b0 == 0xF4) hi2 = 0x8F;
    }
    // The length check precedes every trail-byte read, so Byte never indexes past the end.
    if (left - 1 < static_cast<size_t>(trail)) {
      // Not enough bytes follow the lead.
      i_ += (trail == 3 && left - 1 == 2) ? 2 : 1;
      return kReplacement;
    }
    const uint8_t b1 = Byte(1);
    if (b1 < lo2 || b1 > hi2) {
      i_ += 2;
      return kReplacement;
    }
    // The mask keeps the lead's payload bits (0x1F, 0x0F, 0x07 for 1 to 3 trail bytes). E2 82 AC:
    // 0x02 << 6 | 0x02 = 0x82, then 0x82 << 6 | 0x2C = 0x20AC.
    uint32_t cp = (b0 & (0x3F >> trail)) << 6 | (b1 & 0x3F);
    for (int k = 2; k <= trail; ++k) {
      const uint8_t b = Byte(static_cast<size_t>(k));
      if ((b & 0xC0) != 0x80) {
        i_ += static_cast<size_t>(k) + 1;
        return kReplacement;
      }
      cp = cp << 6 | (b & 0x3F);
    }
    i_ += static_cast<size_t>(trail) + 1;
    return cp;
  }

 private:
  uint8_t Byte(size_t k) const { return static_cast<uint8_t>(s_[i_ + k]); }
  std::string_view s_;
  size_t i_ = 0;
};

class TUTF16Source {
 public:
  TUTF16Source(std::u16string_view s, int32_t Form) : s_(s), swap_(IsBigEndian(Form)), pairs_(AllowsPairs(Form)) {}
  bool More() const { return i_ < s_.size(); }
  uint32_t Next() {
    const char16_t u = Unit(i_++);
    // Only the UTF-16 forms join a high surrogate with a following low one; the UCS-2 forms pass
    // each surrogate through alone.
    if (u < 0xD800 || u > 0xDFFF) return u;
    // An unpaired surrogate comes out as itself and fails the validity test.
    if (pairs_ && u <= 0xDBFF && i_ < s_.size()) {
      const char16_t low = Unit(i_);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        ++i_;
        // D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        return 0x10000 + ((static_cast<uint32_t>(u) - 0xD800) << 10) + (low - 0xDC00);
      }
    }
    return u;
  }

 private:
  char16_t Unit(size_t k) const { return swap_ ? Swap(s_[k]) : s_[k]; }
  std::u16string_view s_;
  bool swap_;
  bool pairs_;
  size_t i_ = 0;
};

// ---- Sinks -----------------------------------------------------------------------------------

class TUTF16Sink {
 public:
  TUTF16Sink(std::u16string& out, int32_t Form) : out_(out), swap_(IsBigEndian(Form)) {}
  void Put(uint32_t cp) {
    // Values above 0xFFFF split into a pair, so 0x1F600 gives D83D DE00. Each unit is swapped for
    // a big-endian form.
    if (cp <= 0xFFFF) {
      Unit(static_cast<char16_t>(cp));
    } else {
      Unit(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      Unit(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
  }
  size_t Size() const { return out_.size(); }
  void Truncate(size_t n) { out_.resize(n); }

 private:
  void Unit(char16_t u) { out_.push_back(swap_ ? Swap(u) : u); }
  std::u16string& out_;
  bool swap_;
};

class TUTF8Sink {
 public:
  explicit TUTF8Sink(std::string& out) : out_(out) {}
  void Put(uint32_t cp) {
    // One to four bytes by range. The lead's high bits give the length, and each trail byte
    // carries six bits.
    if (cp < 0x80) {
      Byte(cp);
    } else if (cp < 0x800) {
      Byte(0xC0 | (cp >> 6));
      Byte(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      Byte(0xE0 | (cp >> 12));
      Byte(0x80 | ((cp >> 6) & 0x3F));
      Byte(0x80 | (cp & 0x3F));
    } else {
      Byte(0xF0 | (cp >> 18));
      Byte(0x80 | ((cp >> 12) & 0x3F));
      Byte(0x80 | ((cp >> 6) & 0x3F));
      Byte(0x80 | (cp & 0x3F));
    }
  }
  size_t Size() const { return out_.size(); }
  void Truncate(size_t n) { out_.resize(n); }

 private:
  void Byte(uint32_t b) { out_.push_back(static_cast<char>(b)); }
  std::string& out_;
};

// The conversion loop shared by the three converters.
template <class Source, class Sink>
bool Convert(Source& src, Sink& sink, uint32_t MaxCodePoint, int32_t BOMPolicy, int32_t InvalidPolicy) {
  // The mark is written before markSize is taken, so ipFail's truncation keeps it. Under bomWrite,
  // a mark in the input is converted as an ordinary character.
  if (BOMPolicy == bomWrite) sink.Put(kBOM);
  const size_t markSize = sink.Size();
  bool first = true;
  while (src.More()) {
    uint32_t cp = src.Next();
    const bool atStart = first;
    first = false;
    // Only the first code point the source yields can be dropped as a mark; a later U+FEFF is
    // kept.
    if (atStart && cp == kBOM && BOMPolicy == bomDrop) continue;
    if (IsInvalidCodePoint(cp, MaxCodePoint)) {
      switch (InvalidPolicy) {
        case ipFail:
          // Cutting back to markSize discards everything converted and keeps only a mark written
          // above.
          sink.Truncate(markSize);
          return false;
        case ipStop:
          return false;
        case ipSkip:
          continue;
        case ipReplace:
          cp = kReplacement;
          break;
        default:
          break;  // written unchanged
      }
    }
    sink.Put(cp);
  }
  return true;
}

std::u16string FromBigEndianBytes(std::string_view Bytes) {
  // Units in the big-endian form: each pair of bytes read low byte first.
  std::u16string units((Bytes.size() + 1) / 2, u'\0');
  for (size_t i = 0; i < Bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(Bytes[i]);
    units[i / 2] = static_cast<char16_t>(units[i / 2] | (i % 2 ? b << 8 : b));
  }
  return units;
}

}  // namespace

const uint16_t PDFDocEncodingToUnicode[256] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007,
    0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x000E, 0x000F,
    0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0017, 0x0017,
    0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0xFFFD,
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,
    0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,
    0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,
    0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD,
    0x20AC, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0xFFFD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

bool IsInvalidCodePoint(uint32_t CodePoint, uint32_t MaxCodePoint) {
  // (CodePoint & 0xFFFE) == 0xFFFE matches the last two code points of every plane, e.g. 0x2FFFE
  // and 0x2FFFF.
  return CodePoint == kReplacement || CodePoint > MaxCodePoint || (CodePoint >= 0xD800 && CodePoint <= 0xDFFF) ||
         (CodePoint & 0xFFFE) == 0xFFFE || (CodePoint >= 0xFDD0 && CodePoint <= 0xFDEF);
}

bool UTF8ToUTF16(std::string_view Bytes, std::u16string& Text, int32_t TargetForm, int32_t BOMPolicy,
                 int32_t InvalidPolicy) {
  Text.clear();
  // The output is cleared first, so a bad form leaves it empty as well as returning false.
  if (!ValidForm(TargetForm)) return false;
  Text.reserve(Bytes.size() + Bytes.size() / 10 + 40);
  TUTF8Source src(Bytes);
  TUTF16Sink sink(Text, TargetForm);
  // UCS-2 targets cap the range at U+FFFF, so supplementary code points count as invalid and go
  // through the policy.
  return Convert(src, sink, AllowsPairs(TargetForm) ? 0x10FFFF : 0xFFFF, BOMPolicy, InvalidPolicy);
}

bool UTF16ToUTF16(std::u16string_view Text, std::u16string& Result, int32_t SourceForm, int32_t TargetForm,
                  int32_t BOMPolicy, int32_t InvalidPolicy) {
  Result.clear();
  if (!ValidForm(SourceForm) || !ValidForm(TargetForm)) return false;
  Result.reserve(Text.size() + Text.size() / 10 + 40);
  TUTF16Source src(Text, SourceForm);
  TUTF16Sink sink(Result, TargetForm);
  return Convert(src, sink, AllowsPairs(TargetForm) ? 0x10FFFF : 0xFFFF, BOMPolicy, InvalidPolicy);
}

bool UTF16ToUTF8(std::u16string_view Text, std::string& Bytes, int32_t SourceForm, int32_t BOMPolicy,
                 int32_t InvalidPolicy) {
  Bytes.clear();
  if (!ValidForm(SourceForm)) return false;
  Bytes.reserve(Text.size() * 3 / 2 + 8);
  TUTF16Source src(Text, SourceForm);
  TUTF8Sink sink(Bytes);
  return Convert(src, sink, 0x10FFFF, BOMPolicy, InvalidPolicy);
}

std::u16string UTF8ToWide(std::string_view Bytes) {
  std::u16string text;
  UTF8ToUTF16(Bytes, text, ufUTF16LE, bomDrop, ipReplace);
  return text;
}

std::u16string DecodeUTF16OrUTF8(std::string_view Bytes) {
  if (Bytes.size() >= 2 && static_cast<uint8_t>(Bytes[0]) == 0xFE && static_cast<uint8_t>(Bytes[1]) == 0xFF) {
    std::u16string text;
    // The whole input is converted, mark included. The mark arrives as the first code point, and
    // bomDrop removes it.
    UTF16ToUTF16(FromBigEndianBytes(Bytes), text, ufUTF16BE, ufUTF16LE, bomDrop, ipReplace);
    return text;
  }
  return UTF8ToWide(Bytes);
}

std::string WideToUTF8(std::u16string_view Text) {
  std::string bytes;
  UTF16ToUTF8(UnwrapTaggedWideString(Text), bytes, ufUTF16LE, bomDrop, ipReplace);
  return bytes;
}

std::u16string ASCIIToWide(std::string_view Bytes) {
  std::u16string text(Bytes.size(), u'\0');
  for (size_t i = 0; i < Bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(Bytes[i]);
    text[i] = b > 126 ? static_cast<char16_t>(kReplacement) : static_cast<char16_t>(b);
  }
  return text;
}

int32_t PDFDocCodeOf(char16_t Unit) {
  // A unit whose low byte indexes an equal entry returns at once. Otherwise the whole table is
  // scanned, and the lowest matching index wins.
  if (PDFDocEncodingToUnicode[Unit & 0xFF] == Unit) return Unit & 0xFF;
  for (int32_t i = 0; i < 256; ++i)
    if (PDFDocEncodingToUnicode[i] == Unit) return i;
  return -1;
}

std::string EncodePDFTextString(std::u16string_view Input, bool ForceUnicode) {
  const std::u16string text = UnwrapTaggedWideString(Input);
  if (text.empty()) return {};
  if (!ForceUnicode) {
    std::string bytes(text.size(), '\0');
    bool fits = true;
    // The loop stops at the first unit without a code. The -1 stored for it is never returned,
    // because fits is then false.
    for (size_t i = 0; i < text.size() && fits; ++i) {
      const int32_t code = PDFDocCodeOf(text[i]);
      fits = code >= 0;
      bytes[i] = static_cast<char>(code);
    }
    // Bytes that begin like a byte-order mark would be read back as UTF-16 (FE FF, FF FE) or, by
    // PDF 2.0 readers, as UTF-8 (EF BB BF): such text is written in UTF-16 instead.
    const bool looksMarked = bytes.rfind("\xFE\xFF", 0) == 0 || bytes.rfind("\xFF\xFE", 0) == 0 ||
                             bytes.rfind("\xEF\xBB\xBF", 0) == 0;
    if (fits && !looksMarked) return bytes;
  }
  std::u16string units;
  // bomWrite starts the units with U+FEFF, so the bytes begin FE FF: "A" gives FE FF 00 41.
  UTF16ToUTF16(text, units, ufUTF16LE, ufUTF16BE, bomWrite, ipReplace);
  // The big-endian form's units written low byte first are the big-endian bytes.
  std::string bytes(units.size() * 2, '\0');
  for (size_t i = 0; i < units.size(); ++i) {
    bytes[2 * i] = static_cast<char>(units[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(units[i] >> 8);
  }
  return bytes;
}

std::u16string DecodePDFTextString(std::string_view Bytes) {
  if (Bytes.size() >= 2) {
    const auto b0 = static_cast<uint8_t>(Bytes[0]), b1 = static_cast<uint8_t>(Bytes[1]);
    // DecodeUTF16OrUTF8 sees the mark again and drops it, converting the rest under ipReplace.
    if (b0 == 0xFE && b1 == 0xFF) return DecodeUTF16OrUTF8(Bytes);
    if (b0 == 0xFF && b1 == 0xFE) {
      // The units after FF FE are copied without validation, and an odd last byte is ignored.
      std::u16string text((Bytes.size() - 2) / 2, u'\0');
      for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<uint8_t>(Bytes[2 + 2 * i]) |
                                        static_cast<uint8_t>(Bytes[3 + 2 * i]) << 8);
      return text;
    }
  }
  // Any other input, including zero or one byte, maps each byte through the table.
  std::u16string text(Bytes.size(), u'\0');
  for (size_t i = 0; i < Bytes.size(); ++i)
    text[i] = static_cast<char16_t>(PDFDocEncodingToUnicode[static_cast<uint8_t>(Bytes[i])]);
  return text;
}

std::u16string UnwrapTaggedWideString(std::u16string_view Text) {
  if (Text.size() >= 2 && (Text[0] & 0xFF00) == 0xE700 && (Text[1] & 0xFF00) == 0xF800) {
    // Units E705 F800 give length 0x0005. substr clamps a length beyond the end to the units
    // present.
    const size_t length = static_cast<size_t>((Text[1] & 0xFF) << 8 | (Text[0] & 0xFF));
    return std::u16string(Text.substr(2, length));
  }
  return std::u16string(Text);
}
