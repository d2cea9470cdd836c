#include "engine/core/OrvelPDFUtils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/OrvelPDFLists.h"
#include "platform/Stream.h"

namespace {

// ---- Decimal digits of a double ------------------------------------------------------------

// A non-negative number as 0.Digits × 10^Point, with the sign kept apart.
struct TDecimalDigits {
  bool Negative = false;
  std::string Digits;
  int Point = 0;
};

// The correctly rounded first Significant decimal digits of |Value| (Value finite).
TDecimalDigits ExpandDecimal(double Value, int Significant) {
  TDecimalDigits d;
  d.Negative = std::signbit(Value);
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(Value), std::chars_format::scientific,
                           Significant - 1);
  const char* p = buf;
  const char* end = res.ptr;
  while (p < end && *p != 'e') {
    if (*p != '.') d.Digits.push_back(*p);
    ++p;
  }
  int exponent = 0;
  if (p < end) {
    ++p;  // 'e'
    bool neg = false;
    if (p < end && (*p == '+' || *p == '-')) neg = *p++ == '-';
    std::from_chars(p, end, exponent);
    if (neg) exponent = -exponent;
  }
  d.Point = exponent + 1;
  return d;
}

// Rounds half away from zero so that at most Decimals digits follow the point.
void RoundDigits(TDecimalDigits& d, int Decimals) {
  long keep = static_cast<long>(d.Point) + Decimals;
  if (keep >= static_cast<long>(d.Digits.size())) return;
  if (keep < 0) {
    d.Digits.clear();
    return;
  }
  bool up = d.Digits[static_cast<size_t>(keep)] >= '5';
  d.Digits.resize(static_cast<size_t>(keep));
  if (!up) return;
  size_t i = d.Digits.size();
  while (i > 0) {
    --i;
    if (d.Digits[i] != '9') {
      ++d.Digits[i];
      return;
    }
    d.Digits[i] = '0';
  }
  // Every kept digit was 9 (or none was kept): the carry adds a leading 1.
  d.Digits.insert(d.Digits.begin(), '1');
  ++d.Point;
}

bool AllZero(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == '0'; });
}

struct TNumberShape {
  int MinInt = 1;       // digits always written before the point
  int MinFrac = 0;      // decimals always written
  int MaxFrac = 0;      // decimals at most
  bool Grouping = false;
};

// Writes rounded digits: the integer part (at least MinInt digits), the point and the decimals
// when any remain (trailing zeros dropped down to MinFrac). The sign is left to the caller.
std::string ComposeDigits(const TDecimalDigits& d, const TNumberShape& shape) {
  const std::string& dg = d.Digits;
  const long n = static_cast<long>(dg.size());
  std::string intPart;
  if (d.Point > 0) {
    for (long i = 0; i < d.Point; ++i) intPart.push_back(i < n ? dg[static_cast<size_t>(i)] : '0');
    size_t nz = intPart.find_first_not_of('0');
    intPart.erase(0, nz == std::string::npos ? intPart.size() : nz);
  }
  if (static_cast<int>(intPart.size()) < shape.MinInt)
    intPart.insert(0, static_cast<size_t>(shape.MinInt) - intPart.size(), '0');
  if (shape.Grouping && intPart.size() > 3) {
    std::string grouped;
    size_t lead = intPart.size() % 3;
    for (size_t i = 0; i < intPart.size(); ++i) {
      if (i != 0 && (i - lead) % 3 == 0) grouped.push_back(',');
      grouped.push_back(intPart[i]);
    }
    intPart.swap(grouped);
  }
  std::string frac;
  for (long i = 0; i < shape.MaxFrac; ++i) {
    long idx = static_cast<long>(d.Point) + i;
    frac.push_back(idx >= 0 && idx < n ? dg[static_cast<size_t>(idx)] : '0');
  }
  while (static_cast<int>(frac.size()) > shape.MinFrac && !frac.empty() && frac.back() == '0') frac.pop_back();
  if (frac.empty()) return intPart;
  return intPart + "." + frac;
}

// Integer parsing shared by the StrToInt family. HexMax is the largest hexadecimal magnitude.
bool ParseInteger(std::string_view t, int64_t Lo, int64_t Hi, uint64_t HexMax, bool Narrow, int64_t& Out) {
  size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  bool hex = false;
  if (i < t.size() && t[i] == '$') {
    hex = true;
    ++i;
  }
  if (i >= t.size()) return false;
  uint64_t v = 0;
  const uint64_t base = hex ? 16 : 10;
  const uint64_t limit = hex ? HexMax : (neg ? static_cast<uint64_t>(-(Lo + 1)) + 1 : static_cast<uint64_t>(Hi));
  for (; i < t.size(); ++i) {
    char c = t[i];
    uint64_t digit;
    if (c >= '0' && c <= '9') digit = static_cast<uint64_t>(c - '0');
    else if (hex && c >= 'a' && c <= 'f') digit = static_cast<uint64_t>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F') digit = static_cast<uint64_t>(c - 'A' + 10);
    else return false;
    if (v > (limit - digit) / base) return false;
    v = v * base + digit;
  }
  if (hex) {
    // Hexadecimal text gives the bit pattern of the type.
    if (Narrow) {
      uint32_t u = static_cast<uint32_t>(v);
      if (neg) u = 0u - u;
      Out = static_cast<int32_t>(u);
    } else {
      uint64_t u = neg ? 0u - v : v;
      Out = static_cast<int64_t>(u);
    }
    return true;
  }
  if (neg) Out = v == 0 ? 0 : -static_cast<int64_t>(v - 1) - 1;
  else Out = static_cast<int64_t>(v);
  return true;
}

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

char16_t LowerW(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  return c;
}

template <class C, class Eq>
std::basic_string<C> ReplaceImpl(std::basic_string_view<C> Text, std::basic_string_view<C> Old,
                                 std::basic_string_view<C> New, int32_t Flags, Eq eq) {
  std::basic_string<C> out;
  if (Old.empty() || Old.size() > Text.size()) return std::basic_string<C>(Text);
  out.reserve(Text.size());
  size_t i = 0;
  bool replaced = false;
  while (i < Text.size()) {
    if ((!replaced || (Flags & rfReplaceAll)) && i + Old.size() <= Text.size() &&
        std::equal(Old.begin(), Old.end(), Text.begin() + static_cast<std::ptrdiff_t>(i), eq)) {
      out.append(New);
      i += Old.size();
      replaced = true;
    } else {
      out.push_back(Text[i++]);
    }
  }
  return out;
}

template <class C>
int64_t PosImpl(std::basic_string_view<C> Sub, std::basic_string_view<C> Text) {
  if (Sub.empty()) return 0;
  size_t p = Text.find(Sub);
  return p == std::basic_string_view<C>::npos ? 0 : static_cast<int64_t>(p) + 1;
}

template <class C>
std::basic_string<C> CopyImpl(std::basic_string_view<C> Text, int64_t Start, int64_t Count) {
  if (Start < 1) Start = 1;
  if (Count <= 0 || Start > static_cast<int64_t>(Text.size())) return {};
  size_t from = static_cast<size_t>(Start - 1);
  size_t n = static_cast<size_t>(std::min<int64_t>(Count, static_cast<int64_t>(Text.size() - from)));
  return std::basic_string<C>(Text.substr(from, n));
}

// Reads a page number made only of digits; -1 when it is empty, holds anything else or overflows.
int32_t PageNumberOf(std::string_view s) {
  if (s.empty()) return -1;
  for (char c : s)
    if (c < '0' || c > '9') return -1;
  return StrToIntDefault(s, -1);
}

template <class C>
bool ParsePageRangeImpl(std::basic_string_view<C> Text, int32_t Low, int32_t High, bool Sort,
                        bool AllowDuplicates, bool FailOnDuplicate, bool FailOnInvalidChar,
                        bool FailOnOutOfRange, TORVIntegerArray& Pages) {
  Pages.clear();
  std::string kept;
  kept.reserve(Text.size());
  bool invalid = false;
  for (C c : Text) {
    if ((c >= C('0') && c <= C('9')) || c == C(',') || c == C('-')) kept.push_back(static_cast<char>(c));
    else invalid = true;
  }
  if ((invalid && FailOnInvalidChar) || kept.empty()) return false;

  TORVSortedUniqueIntegerList seen;
  size_t start = 0;
  while (start <= kept.size()) {
    size_t comma = kept.find(',', start);
    if (comma == std::string::npos) comma = kept.size();
    std::string_view piece(kept.data() + start, comma - start);
    start = comma + 1;

    size_t dash = piece.find('-');
    int32_t a = PageNumberOf(piece.substr(0, dash));
    int32_t b = dash == std::string_view::npos ? a : PageNumberOf(piece.substr(dash + 1));
    if (a < 0 || b < 0) continue;

    // The walk from a to b, clamped to Low..High: the numbers outside are the ones it would skip.
    int32_t lo = std::min(a, b), hi = std::max(a, b);
    if (lo < Low || hi > High) {
      if (FailOnOutOfRange) {
        Pages.clear();
        return false;
      }
      lo = std::max(lo, Low);
      hi = std::min(hi, High);
      if (lo > hi) continue;
    }
    const int64_t first = a <= b ? lo : hi;
    const int64_t step = a <= b ? 1 : -1;
    const int64_t count = static_cast<int64_t>(hi) - lo + 1;
    for (int64_t k = 0; k < count; ++k) {
      const int32_t n = static_cast<int32_t>(first + step * k);
      if (!seen.Add(static_cast<uint32_t>(n)) && !AllowDuplicates) {
        if (FailOnDuplicate) {
          Pages.clear();
          return false;
        }
        continue;
      }
      Pages.push_back(n);
    }
  }
  if (Sort) std::sort(Pages.begin(), Pages.end());
  return true;
}

}  // namespace

// ---- Numbers -------------------------------------------------------------------------------

std::string FormatPDFNumber(int32_t Decimals, double Value) {
  if (!std::isfinite(Value)) return "0";
  Decimals = std::clamp(Decimals, 0, 40);
  TNumberShape shape;
  shape.MaxFrac = Decimals;
  if (std::fabs(Value) >= 1e18) {
    TDecimalDigits d = ExpandDecimal(Value, 15);
    std::string s = ComposeDigits(d, TNumberShape{});
    return d.Negative ? "-" + s : s;
  }
  TDecimalDigits d = ExpandDecimal(Value, 18);
  RoundDigits(d, Decimals);
  std::string s = ComposeDigits(d, shape);
  if (d.Negative && !AllZero(d.Digits)) s.insert(s.begin(), '-');
  return s;
}

std::string IntToStrZeroPad(int64_t N, int32_t Width) {
  if (Width < 0) Width = 0;
  if (N < 0) return std::string(static_cast<size_t>(Width), '0');
  std::string s = IntToDecimal(N);
  if (static_cast<int32_t>(s.size()) < Width) s.insert(0, static_cast<size_t>(Width) - s.size(), '0');
  return s;
}

std::string IntToDecimal(int64_t N) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, N);
  return std::string(buf, r.ptr);
}

std::string IntToHexStr(int64_t N, int32_t Digits) {
  uint64_t u = (N < 0 && N >= std::numeric_limits<int32_t>::min()) ? static_cast<uint32_t>(N)
                                                                     : static_cast<uint64_t>(N);
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, u, 16);
  std::string s(buf, r.ptr);
  for (char& c : s) c = AsciiUpper(c);
  Digits = std::clamp(Digits, 0, 64);
  if (static_cast<int32_t>(s.size()) < Digits) s.insert(0, static_cast<size_t>(Digits) - s.size(), '0');
  return s;
}

bool IsNumericString(std::string_view Text) {
  std::string t = TrimStr(Text);
  bool point = false;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c == '-') {
      // Only the first "-" is placed; later ones are allowed characters.
      if (t.find('-') != 0) return false;
    } else if (c == '.') {
      if (point) return false;
      point = true;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

double StrToFloatPDF(std::string_view Input) {
  // The text is read trimmed, as IsNumericString judges it.
  const std::string trimmed = TrimStr(Input);
  const std::string_view Text = trimmed;
  if (!IsNumericString(Text)) return 0.0;
  size_t dot = Text.find('.');
  if (dot == std::string_view::npos) return static_cast<double>(StrToInt64Default(Text, 0));
  int64_t whole = StrToInt64Default(Text.substr(0, dot), 0);
  // The absolute value of the smallest int64 does not fit: take it as a double.
  double value = whole == std::numeric_limits<int64_t>::min() ? 9223372036854775808.0
                                                               : static_cast<double>(whole < 0 ? -whole : whole);
  std::string_view frac = Text.substr(dot + 1, 9);
  if (!frac.empty()) {
    static constexpr double kPow10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    value += static_cast<double>(StrToInt64Default(frac, 0)) / kPow10[frac.size()];
  }
  if (Text.find('-') != std::string_view::npos) value = -value;
  return value;
}

bool TryStrToInt(std::string_view Text, int32_t& Value) {
  int64_t v;
  if (!ParseInteger(Text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                    0xFFFFFFFFu, true, v))
    return false;
  Value = static_cast<int32_t>(v);
  return true;
}

bool TryStrToInt64(std::string_view Text, int64_t& Value) {
  return ParseInteger(Text, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                      std::numeric_limits<uint64_t>::max(), false, Value);
}

int32_t StrToIntDefault(std::string_view Text, int32_t Default) {
  int32_t v;
  return TryStrToInt(Text, v) ? v : Default;
}

int64_t StrToInt64Default(std::string_view Text, int64_t Default) {
  int64_t v;
  return TryStrToInt64(Text, v) ? v : Default;
}

int32_t StrToIntStrict(std::string_view Text) {
  int32_t v;
  if (!TryStrToInt(Text, v)) throw EConvertError("'" + std::string(Text) + "' is not a valid integer value");
  return v;
}

std::string FloatToStrPDF(double Value) {
  if (!std::isfinite(Value)) return "0";
  TDecimalDigits d = ExpandDecimal(Value, 15);
  std::string& dg = d.Digits;
  while (!dg.empty() && dg.back() == '0') dg.pop_back();
  if (dg.empty()) return "0";
  std::string s = d.Negative ? "-" : "";
  if (d.Point > 15 || d.Point < -3) {
    s.push_back(dg[0]);
    if (dg.size() > 1) {
      s.push_back('.');
      s.append(dg, 1, std::string::npos);
    }
    s.push_back('E');
    s += IntToDecimal(d.Point - 1);
    return s;
  }
  TNumberShape shape;
  shape.MaxFrac = 40;
  return s + ComposeDigits(d, shape);
}

namespace {

// ---- Number patterns -----------------------------------------------------------------------

// The sections of a number pattern (positive; negative; zero), split at ";" outside quoted text.
// At most three are taken: a further ";" ends the third.
std::vector<std::string_view> PatternSections(std::string_view Pattern) {
  std::vector<std::string_view> sections;
  size_t start = 0;
  for (size_t i = 0; i < Pattern.size(); ++i) {
    const char c = Pattern[i];
    if (c == '\'' || c == '"') {
      const size_t close = Pattern.find(c, i + 1);
      i = close == std::string_view::npos ? Pattern.size() : close;
    } else if (c == ';') {
      sections.push_back(Pattern.substr(start, i - start));
      if (sections.size() == 3) return sections;
      start = i + 1;
    }
  }
  sections.push_back(Pattern.substr(start));
  return sections;
}

// What the digit placeholders of one section ask for.
struct TPatternShape {
  int DigitCount = 0;     // placeholders ("0" and "#") of the number (the exponent's are apart)
  int DecimalIndex = -1;  // placeholders before the first "."
  int FirstZero = -1;     // index of the leftmost "0" placeholder
  int LastZero = 0;       // index + 1 of the rightmost "0" placeholder
  bool Thousands = false;
  bool Scientific = false;
};

// An exponent marker at Text[i]: "E" or "e" followed by "+" or "-".
bool IsExponentAt(std::string_view Text, size_t i) {
  return (Text[i] == 'E' || Text[i] == 'e') && i + 1 < Text.size() && (Text[i + 1] == '+' || Text[i + 1] == '-');
}

TPatternShape ScanPatternSection(std::string_view Text) {
  TPatternShape shape;
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c == '\'' || c == '"') {
      const size_t close = Text.find(c, i + 1);
      i = close == std::string_view::npos ? Text.size() : close;
    } else if (c == '0') {
      if (shape.FirstZero < 0) shape.FirstZero = shape.DigitCount;
      shape.LastZero = ++shape.DigitCount;
    } else if (c == '#') {
      ++shape.DigitCount;
    } else if (c == '.') {
      if (shape.DecimalIndex < 0) shape.DecimalIndex = shape.DigitCount;
    } else if (c == ',') {
      shape.Thousands = true;
    } else if (IsExponentAt(Text, i)) {
      shape.Scientific = true;
      ++i;  // the sign; the exponent's zeros are no digits of the number
      while (i + 1 < Text.size() && Text[i + 1] == '0') ++i;
    }
  }
  if (shape.DecimalIndex < 0) shape.DecimalIndex = shape.DigitCount;
  return shape;
}

// Writes the digits D (0.D x 10^D.Point, no trailing zeros; empty for zero) through the section's
// text. Places count down from the units place 1 to the decimals 0, -1, ...: a placeholder before
// the number's first digit writes "0" from the leftmost "0" on; one after its last digit writes
// "0" in the integer part and up to the rightmost "0" among the decimals. Digits the placeholders
// before the point cannot hold come before the first placeholder. The point follows the units
// place when a decimal will be written; "," groups the integer digits by three.
std::string ApplyPatternSection(std::string_view Text, const TPatternShape& Shape, const TDecimalDigits& D,
                                bool Negative) {
  const std::string& digits = D.Digits;
  size_t next = 0;  // the next digit of D to write
  int place, delta, exponent = 0;
  if (Shape.Scientific) {
    place = Shape.DecimalIndex;
    delta = 0;
    exponent = digits.empty() ? 0 : D.Point - Shape.DecimalIndex;
  } else {
    delta = D.Point - Shape.DecimalIndex;
    place = delta > 0 ? D.Point : Shape.DecimalIndex;
  }
  const int firstForced = Shape.FirstZero < 0 ? 0 : std::max(0, Shape.DecimalIndex - Shape.FirstZero);
  const int lastForced = std::min(0, Shape.DecimalIndex - Shape.LastZero);

  std::string out = Negative ? "-" : "";
  auto pointCheck = [&] {
    if (next < digits.size() || lastForced < 0) out.push_back('.');
  };
  // One place done (a character written into it or not).
  auto advance = [&](bool Written) {
    if (Written && Shape.Thousands && place > 1 && (place - 1) % 3 == 0) out.push_back(',');
    if (--place == 0) pointCheck();
  };
  bool firstPlaceholder = true;
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c == '0' || c == '#') {
      if (firstPlaceholder) {
        firstPlaceholder = false;
        if (place == 0) pointCheck();  // no places before the point
        for (; delta > 0; --delta) {
          out.push_back(next < digits.size() ? digits[next++] : '0');
          advance(true);
        }
      }
      bool written = true;
      if (delta < 0) {
        ++delta;
        if (place <= firstForced) out.push_back('0');
        else written = false;
      } else if (next < digits.size()) {
        out.push_back(digits[next++]);
      } else if (place > lastForced) {
        out.push_back('0');
      } else {
        written = false;
      }
      advance(written);
    } else if (c == '.' || c == ',') {
      // Placed by the digits.
    } else if (c == '\'' || c == '"') {
      const size_t close = Text.find(c, i + 1);
      const size_t end = close == std::string_view::npos ? Text.size() : close;
      out.append(Text.substr(i + 1, end - i - 1));
      i = end;
    } else if (IsExponentAt(Text, i)) {
      out.push_back(c);
      if (exponent < 0) out.push_back('-');
      else if (Text[i + 1] == '+') out.push_back('+');
      ++i;
      size_t zeros = 0;
      while (i + 1 < Text.size() && Text[i + 1] == '0') ++zeros, ++i;
      const std::string value = IntToDecimal(std::abs(exponent));
      if (value.size() < std::min<size_t>(zeros, 4)) out.append(std::min<size_t>(zeros, 4) - value.size(), '0');
      out += value;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Rounds |Value| as the section asks: to its decimals, or to as many significant digits as it has
// placeholders in scientific form; halves away from zero. Trailing zeros are dropped.
TDecimalDigits RoundForPattern(double Value, const TPatternShape& Shape) {
  TDecimalDigits d = ExpandDecimal(Value, 18);
  if (Shape.Scientific)
    RoundDigits(d, std::clamp(Shape.DigitCount, 1, 18) - d.Point);
  else
    RoundDigits(d, Shape.DigitCount - Shape.DecimalIndex);
  while (!d.Digits.empty() && d.Digits.back() == '0') d.Digits.pop_back();
  if (d.Digits.empty()) d.Point = 0;
  return d;
}

}  // namespace

std::string FormatFloatStr(std::string_view Pattern, double Value) {
  if (!std::isfinite(Value)) return "0";
  const std::vector<std::string_view> sections = PatternSections(Pattern);
  // The section of the value's sign; an absent or empty one gives way to the first.
  auto sectionFor = [&](size_t Index) {
    return Index < sections.size() && !sections[Index].empty() ? Index : 0;
  };
  size_t index = sectionFor(Value > 0 ? 0 : Value < 0 ? 1 : 2);
  if (sections[index].empty()) return FloatToStrPDF(Value);
  TPatternShape shape = ScanPatternSection(sections[index]);
  TDecimalDigits d = RoundForPattern(Value, shape);
  if (d.Digits.empty() && Value != 0) {
    // Rounded to zero: written as zero, by the zero section when there is one.
    index = sectionFor(2);
    if (sections[index].empty()) return FloatToStrPDF(0.0);
    shape = ScanPatternSection(sections[index]);
  }
  // Too large for the digit places.
  if (!shape.Scientific && d.Point > 18) return FloatToStrPDF(Value);
  return ApplyPatternSection(sections[index], shape, d, Value < 0 && !d.Digits.empty() && index == 0);
}

// ---- Page ranges ---------------------------------------------------------------------------

bool ParsePageRange(std::string_view Text, int32_t Low, int32_t High, bool Sort, bool AllowDuplicates,
                    bool FailOnDuplicate, bool FailOnInvalidChar, bool FailOnOutOfRange,
                    TORVIntegerArray& Pages) {
  return ParsePageRangeImpl(Text, Low, High, Sort, AllowDuplicates, FailOnDuplicate, FailOnInvalidChar,
                            FailOnOutOfRange, Pages);
}

bool ParsePageRange(std::u16string_view Text, int32_t Low, int32_t High, bool Sort, bool AllowDuplicates,
                    bool FailOnDuplicate, bool FailOnInvalidChar, bool FailOnOutOfRange,
                    TORVIntegerArray& Pages) {
  return ParsePageRangeImpl(Text, Low, High, Sort, AllowDuplicates, FailOnDuplicate, FailOnInvalidChar,
                            FailOnOutOfRange, Pages);
}

// ---- Streams -------------------------------------------------------------------------------

void InsertIntoStream(plat::TMemoryStream& Stream, std::string_view Bytes, int64_t Offset) {
  const int64_t pos = Stream.GetPosition();
  const int64_t size = Stream.GetSize();
  Offset = std::clamp<int64_t>(Offset, 0, size);
  const int64_t n = static_cast<int64_t>(Bytes.size());
  if (n == 0) return;
  Stream.SetSize(size + n);
  char* m = Stream.Memory();
  std::memmove(m + Offset + n, m + Offset, static_cast<size_t>(size - Offset));
  std::memcpy(m + Offset, Bytes.data(), static_cast<size_t>(n));
  Stream.SetPosition(pos < Offset ? pos : pos + n);
}

// ---- Byte strings --------------------------------------------------------------------------

int64_t PosStr(std::string_view Sub, std::string_view Text) { return PosImpl(Sub, Text); }
int64_t PosStrW(std::u16string_view Sub, std::u16string_view Text) { return PosImpl(Sub, Text); }

std::string TrimStr(std::string_view Text) {
  size_t b = 0, e = Text.size();
  while (b < e && IsBlank(Text[b])) ++b;
  while (e > b && IsBlank(Text[e - 1])) --e;
  return std::string(Text.substr(b, e - b));
}

std::u16string TrimSpacesW(std::u16string_view Text) {
  size_t b = 0, e = Text.size();
  while (b < e && Text[b] == u' ') ++b;
  while (e > b && Text[e - 1] == u' ') --e;
  return std::u16string(Text.substr(b, e - b));
}

std::string CopySubText(std::string_view Text, int64_t Start, int64_t Count) { return CopyImpl(Text, Start, Count); }
std::u16string CopySubText(std::u16string_view Text, int64_t Start, int64_t Count) {
  return CopyImpl(Text, Start, Count);
}

std::string CopyStr(std::string_view Text) { return std::string(Text); }

std::string UpperCaseStr(std::string_view Text) {
  std::string s(Text);
  for (char& c : s) c = AsciiUpper(c);
  return s;
}

int32_t CompareTextNoCase(std::string_view A, std::string_view B) {
  size_t n = std::min(A.size(), B.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = static_cast<unsigned char>(AsciiUpper(A[i]));
    unsigned char b = static_cast<unsigned char>(AsciiUpper(B[i]));
    if (a != b) return a < b ? -1 : 1;
  }
  return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

int32_t CompareTextCase(std::string_view A, std::string_view B) {
  int c = A.compare(B);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string ReplaceStr(std::string_view Text, std::string_view Old, std::string_view New, int32_t Flags) {
  if (Flags & rfIgnoreCase)
    return ReplaceImpl<char>(Text, Old, New, Flags, [](char a, char b) { return AsciiUpper(a) == AsciiUpper(b); });
  return ReplaceImpl<char>(Text, Old, New, Flags, [](char a, char b) { return a == b; });
}

std::u16string ReplaceStrW(std::u16string_view Text, std::u16string_view Old, std::u16string_view New,
                           int32_t Flags) {
  if (Flags & rfIgnoreCase)
    return ReplaceImpl<char16_t>(Text, Old, New, Flags, [](char16_t a, char16_t b) { return LowerW(a) == LowerW(b); });
  return ReplaceImpl<char16_t>(Text, Old, New, Flags, [](char16_t a, char16_t b) { return a == b; });
}

std::u16string InsertStrW(std::u16string_view Sub, std::u16string_view Text, int64_t Index) {
  size_t at = static_cast<size_t>(std::clamp<int64_t>(Index - 1, 0, static_cast<int64_t>(Text.size())));
  std::u16string s(Text.substr(0, at));
  s.append(Sub);
  s.append(Text.substr(at));
  return s;
}
