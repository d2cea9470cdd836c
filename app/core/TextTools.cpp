/*
 * Small text helpers: line handling on byte strings, splitting at a separator, and a strict
 * integer parse that the settings reader uses for its one number.
 */
#include "app/core/TextTools.h"

#include <limits>

#include <charconv>

// A CR LF pair becomes one space, and each lone CR or LF also becomes one space, so "a\r\nb\nc"
// gives "a b c".
std::string RemoveLineBreaks(const std::string& Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    const char C = Text[I];
    if (C == '\r') {
      if (I + 1 < Text.size() && Text[I + 1] == '\n') ++I;
      Out += ' ';
    } else if (C == '\n') {
      Out += ' ';
    } else {
      Out += C;
    }
  }
  return Out;
}

// Follows the same line rule as SplitTextLines: CR LF counts once, and a trailing break adds no
// empty line.
std::vector<std::string> TextToLines(const std::string& Text) {
  std::vector<std::string> Lines;
  std::string Line;
  size_t I = 0;
  while (I < Text.size()) {
    const char C = Text[I];
    if (C == '\r' || C == '\n') {
      Lines.push_back(Line);
      Line.clear();
      if (C == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n') ++I;
    } else {
      Line += C;
    }
    ++I;
  }
  if (!Line.empty()) Lines.push_back(Line);
  return Lines;
}

// Every line, the last one included, ends with CR LF; an empty text gives an empty result.
std::string LinesToCrLfText(const std::string& Text) {
  std::string Out;
  for (const auto& Line : TextToLines(Text)) {
    Out += Line;
    Out += "\r\n";
  }
  return Out;
}

// Never returns an empty vector: n separators give n + 1 parts, so "" gives one empty part and
// "a," gives "a" and "".
std::vector<std::string> SplitText(const std::string& Text, char Separator) {
  std::vector<std::string> Parts;
  size_t Start = 0;
  for (;;) {
    const size_t At = Text.find(Separator, Start);
    if (At == std::string::npos) {
      Parts.push_back(Text.substr(Start));
      return Parts;
    }
    Parts.push_back(Text.substr(Start, At - Start));
    Start = At + 1;
  }
}

std::optional<int32_t> ParseInteger(const std::string& Text, TIntegerRange Range) {
  size_t B = 0, E = Text.size();
  while (B < E && (Text[B] == ' ' || Text[B] == '\t')) ++B;
  while (E > B && (Text[E - 1] == ' ' || Text[E - 1] == '\t')) --E;
  // from_chars does not accept "+", so it is skipped here, and "+-5" is refused rather than read
  // as -5.
  if (B < E && Text[B] == '+') {
    ++B;
    if (B < E && Text[B] == '-') return std::nullopt;
  }
  if (B == E) return std::nullopt;
  int32_t Value = 0;
  const char* First = Text.data() + B;
  const char* Last = Text.data() + E;
  const auto R = std::from_chars(First, Last, Value);
  // Any character left over, as in "12a" or "1 2", makes the text no integer. from_chars still
  // consumes all the digits of a number too large for int32, so such a text reaches the range
  // check.
  if (R.ptr != Last) return std::nullopt;
  // With Saturate, "-9999999999" gives the int32 minimum and "9999999999" gives the maximum; with
  // any other range such a text is no integer.
  if (R.ec == std::errc::result_out_of_range && Range == TIntegerRange::Saturate)
    return *First == '-' ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
  if (R.ec != std::errc()) return std::nullopt;
  return Value;
}
