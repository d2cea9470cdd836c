// The CMap program parser: a small lexer over the byte cursor and the begin/end sections of a CMap
// (codespace ranges, bfchar, bfrange, cidchar, cidrange).
#include <charconv>

#include "engine/fonts/ORVBuffer.h"
#include "engine/fonts/OrvelPDFCMap.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsHexString(const std::string& Token) {
  return Token.size() >= 2 && Token.front() == '<' && Token.back() == '>';
}

// A source code "<hex>": its code length is half its digit count (1 to 4 bytes).
struct TSourceCode {
  bool Valid = false;
  int32_t CodeLength = 0;
  uint32_t Code = 0;
};

TSourceCode ParseSourceCode(const std::string& Token) {
  TSourceCode result;
  if (!IsHexString(Token)) return result;
  const size_t digits = Token.size() - 2;
  if (digits < 2 || digits > 8) return result;
  uint32_t code = 0;
  for (size_t i = 1; i <= digits; ++i) {
    const int d = HexDigit(Token[i]);
    if (d < 0) return result;
    code = (code << 4) | static_cast<uint32_t>(d);
  }
  result.Valid = true;
  result.CodeLength = static_cast<int32_t>(digits / 2);
  result.Code = code;
  return result;
}

// A decimal number; false when the token is not one.
bool ParseDecimal(const std::string& Token, int64_t& Value) {
  if (Token.empty()) return false;
  const char* first = Token.data();
  const char* last = first + Token.size();
  const auto [end, ec] = std::from_chars(first, last, Value);
  if (end != last) return false;
  if (ec == std::errc::result_out_of_range) {
    Value = Token[0] == '-' ? INT64_MIN : INT64_MAX;
    return true;
  }
  return ec == std::errc();
}

// A destination and how it moves on over a range.
struct TDestination {
  bool Valid = false;
  bool IsNumber = false;
  std::string Bytes;    // hex destinations: the byte pairs (an odd last digit dropped)
  uint64_t Number = 0;  // decimal destinations
};

TDestination ParseDestination(const std::string& Token) {
  TDestination result;
  if (IsHexString(Token)) {
    int high = -1;
    for (size_t i = 1; i + 1 < Token.size(); ++i) {
      const char c = Token[i];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0') continue;
      const int d = HexDigit(c);
      if (d < 0) return result;
      if (high < 0) {
        high = d;
      } else {
        result.Bytes.push_back(static_cast<char>((high << 4) | d));
        high = -1;
      }
    }
    result.Valid = !result.Bytes.empty();
    return result;
  }
  int64_t number = 0;
  if (!ParseDecimal(Token, number) || number < 0 || number > int64_t{UINT32_MAX}) return result;
  result.Valid = true;
  result.IsNumber = true;
  result.Number = static_cast<uint64_t>(number);
  return result;
}

// The big-endian bytes of a number: 1 byte below 256, 2 up to 65,535, else 4.
std::string NumberBytes(uint64_t Number, uint64_t Largest) {
  const size_t width = Largest < 0x100 ? 1 : Largest < 0x10000 ? 2 : 4;
  std::string bytes(width, '\0');
  for (size_t i = width; i-- > 0;) {
    bytes[i] = static_cast<char>(Number & 0xFF);
    Number >>= 8;
  }
  return bytes;
}

void AddRange(TOrvelPDFCMap& Map, int32_t CodeLength, uint32_t Low, uint32_t High,
              const TDestination& Destination) {
  if (!Destination.IsNumber) {
    Map.AddRangeMapping(CodeLength, Low, High, Destination.Bytes, TOrvelPDFCMapStep::LastByte);
    return;
  }
  // A CID grows by one per code; the value width holds the range's last CID (4 bytes at most, where
  // the value then stops at 0xFFFFFFFF).
  const uint64_t largest = Destination.Number + (uint64_t{High} - Low);
  Map.AddRangeMapping(CodeLength, Low, High, NumberBytes(Destination.Number, largest),
                      TOrvelPDFCMapStep::Number);
}

bool StartsWith(const std::string& Text, std::string_view Prefix) {
  return Text.compare(0, Prefix.size(), Prefix) == 0;
}

}  // namespace

TOrvelPDFCMapParser::TOrvelPDFCMapParser()
    : line_ends_{'\n', '\r'},
      whitespace_{0, '\t', '\f', ' ', '\n', '\r'},
      token_ends_{0, '\t', '\f', ' ', '\n', '\r', '%', '[', ']'},
      brackets_{'[', ']'} {}

// One token from the cursor; empty at the end of the data, and for a token or comment that runs to
// the end of the data without the byte that would end it.
std::string TOrvelPDFCMapParser::NextToken() {
  TORVBuffer& cursor = *cursor_;
  const int64_t blank = cursor.FindNotAnyOf(whitespace_);
  if (blank < 0) return {};
  cursor.SetPosition(cursor.GetPosition() + blank);
  const int64_t start = cursor.GetPosition();
  const std::string head = cursor.ReadString(2);
  cursor.SetPosition(start);
  if (head.empty()) return {};
  int64_t length = 0;
  const char first = head[0];
  if (first == '%') {
    length = cursor.FindAnyOf(line_ends_);
    if (length < 0) return {};
  } else if (first == brackets_[0] || first == brackets_[1]) {
    length = 1;
  } else if (first == '<') {
    const int64_t close = cursor.FindByte('>');
    if (close < 0) return {};
    // "<<" takes the byte after the first ">" too (a whole dictionary when it holds no inner ">").
    length = (head.size() > 1 && head[1] == '<') ? close + 2 : close + 1;
  } else {
    length = cursor.FindAnyOf(token_ends_);
    if (length < 0) return {};
  }
  return cursor.ReadString(length);
}

std::unique_ptr<TOrvelPDFCMap> TOrvelPDFCMapParser::Parse(TORVBuffer& Cursor) {
  auto map = std::make_unique<TOrvelPDFCMap>();
  cursor_ = &Cursor;
  map_ = map.get();
  bool started = false;
  std::string previous;
  for (;;) {
    std::string token = NextToken();
    if (token.empty() || token == "endcmap") break;
    if (!started) {
      started = token == "begincmap";
    } else if (StartsWith(token, "begin")) {
      const std::string kind = token.substr(5);
      if (kind == "codespacerange" || kind == "bfchar" || kind == "bfrange" || kind == "cidchar" ||
          kind == "cidrange") {
        int64_t count = 0;
        if (!ParseDecimal(previous, count)) count = 0;
        ReadSection(kind, count);
      }
    }
    previous = std::move(token);
  }
  map->BuildIndex();
  cursor_ = nullptr;
  map_ = nullptr;
  return map;
}

// Reads the entries of one section through its end keyword; only the first Count complete entries
// count, the tokens after them are skipped. The end keyword closes the section even in the middle of
// an entry.
void TOrvelPDFCMapParser::ReadSection(const std::string& Kind, int64_t Count) {
  const std::string end_keyword = "end" + Kind;
  auto next = [&](std::string& token) {
    token = NextToken();
    return !token.empty() && token != end_keyword;
  };
  const bool is_range = Kind == "bfrange" || Kind == "cidrange";
  std::string low, high, destination;
  for (;;) {
    if (!next(low)) return;
    if (Count <= 0) continue;
    if (Kind == "codespacerange") {
      if (!next(high)) return;
      const TSourceCode a = ParseSourceCode(low), b = ParseSourceCode(high);
      if (a.Valid && b.Valid) map_->AddCodespaceRange(a.Code, b.Code, a.CodeLength);
    } else if (!is_range) {
      if (!next(destination)) return;
      AddEntry(low, low, destination);
    } else {
      if (!next(high) || !next(destination)) return;
      if (destination == "[") {
        if (Kind == "cidrange") {
          while (next(destination)) {
          }
          return;
        }
        if (!ReadBfRangeArray(end_keyword, low, high)) return;
      } else {
        AddEntry(low, high, destination);
      }
    }
    --Count;
  }
}

// The array form of a bfrange entry: one destination per code from low on, until "]" (which also
// ends a short array) or high. False when the section or the data ended inside the array.
bool TOrvelPDFCMapParser::ReadBfRangeArray(const std::string& EndKeyword, const std::string& Low,
                                           const std::string& High) {
  std::string token;
  auto next = [&] {
    token = NextToken();
    return !token.empty() && token != EndKeyword;
  };
  const TSourceCode a = ParseSourceCode(Low), b = ParseSourceCode(High);
  if (a.Valid && b.Valid && Low.size() == High.size()) {
    for (uint64_t code = a.Code; code <= b.Code; ++code) {
      if (!next()) return false;
      if (token == "]") return true;
      const TDestination destination = ParseDestination(token);
      if (destination.Valid)
        AddRange(*map_, a.CodeLength, static_cast<uint32_t>(code), static_cast<uint32_t>(code), destination);
    }
  }
  while (next())
    if (token == "]") return true;
  return false;
}

void TOrvelPDFCMapParser::AddEntry(const std::string& Low, const std::string& High,
                                   const std::string& Destination) {
  const TSourceCode a = ParseSourceCode(Low), b = ParseSourceCode(High);
  if (!a.Valid || !b.Valid || Low.size() != High.size()) return;
  const TDestination destination = ParseDestination(Destination);
  if (!destination.Valid) return;
  AddRange(*map_, a.CodeLength, a.Code, b.Code, destination);
}

