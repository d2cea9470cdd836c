// The PDF object syntax parser of the pool: one forward pass over the text of one value, with at
// most one look-ahead for references. It never throws; what does not parse becomes a TPDFNull.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/core/OrvelPDFUtils.h"
#include "engine/core/PDFStructure.h"

// Fills a dictionary the way SetEntry does (a repeated key keeps its first place and takes the
// last key object and value), with a hash index once the dictionary grows past a few entries, so
// a hostile dictionary with many keys parses in linear time instead of quadratic.
class TPDFDictionaryBuilder {
 public:
  explicit TPDFDictionaryBuilder(TPDFDictionary& Dict) : Dict(Dict) {}

  void SetEntry(TPDFName* Key, TPDFObject* Value) {
    auto& Entries = Dict.Entries;
    if (Entries.size() < IndexFrom) {
      Dict.SetEntry(Key, Value);
      return;
    }
    if (Index.empty())
      for (size_t I = 0; I < Entries.size(); ++I) Index.emplace(Entries[I].Key->GetValue(), I);
    // The view points into the name object, which lives as long as the pool and is not changed
    // while parsing.
    auto [It, Added] = Index.emplace(Key->GetValue(), Entries.size());
    if (Added)
      Entries.push_back({Key, Value});
    else
      Entries[It->second] = {Key, Value};  // the first place stays
  }

 private:
  static constexpr size_t IndexFrom = 16;
  TPDFDictionary& Dict;
  std::unordered_map<std::string_view, size_t> Index;
};

namespace {

bool IsWhite(unsigned char C) { return C == 0 || C == 9 || C == 10 || C == 12 || C == 13 || C == 32; }

// Delimiters that end a name or a keyword ("}" is not one of them).
bool IsDelimiter(unsigned char C) {
  switch (C) {
    case '%': case '(': case ')': case '/': case '<': case '>': case '[': case ']': case '{':
      return true;
    default:
      return false;
  }
}

bool IsDigit(unsigned char C) { return C >= '0' && C <= '9'; }

int HexValue(unsigned char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

int32_t TruncateToInt32(double Value) {
  if (!(Value == Value)) return 0;
  if (Value >= 2147483647.0) return 2147483647;
  if (Value <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(Value);
}

// Values nested deeper than the limit abandon the whole parse.
struct ETooDeep {};

class TParser {
 public:
  TParser(TPDFStructure& Pool, std::string_view Text) : Pool(Pool), Text(Text) {}

  // Position just after the last thing scanned.
  std::size_t Pos = 0;

  void Skip() {
    while (Pos < Text.size()) {
      unsigned char C = Text[Pos];
      if (IsWhite(C)) {
        ++Pos;
      } else if (C == '%') {
        while (Pos < Text.size() && Text[Pos] != '\r' && Text[Pos] != '\n') ++Pos;
      } else {
        break;
      }
    }
  }

  // One value at Pos, or nullptr ("nothing"); nothing leaves Pos where it was.
  TPDFObject* Scan(int32_t Depth) {
    if (Pos >= Text.size()) return nullptr;
    std::size_t Start = Pos;
    unsigned char C = Text[Pos];
    TPDFObject* Result = nullptr;
    if (C == '<' && Pos + 1 < Text.size() && Text[Pos + 1] == '<' && Text.size() - Pos >= 3)
      Result = ScanDictionary(Depth);
    else if (C == '[')
      Result = ScanArray(Depth);
    else if (C == '(')
      Result = ScanLiteral();
    else if (C == '<')
      Result = ScanHex();
    else if (C == '/')
      Result = ScanName();
    else if (C == '-' || C == '+' || C == '.' || IsDigit(C))
      Result = ScanNumberOrReference();
    else if (C == 't')
      Result = ScanWord("true", [this] { return Pool.NewBoolean(true); });
    else if (C == 'f')
      Result = ScanWord("false", [this] { return Pool.NewBoolean(false); });
    else if (C == 'n')
      Result = ScanWord("null", [this] { return Pool.NewNull(); });
    if (Result == nullptr) Pos = Start;
    return Result;
  }

 private:
  TPDFStructure& Pool;
  std::string_view Text;

  bool At(std::string_view Word) const { return Text.substr(Pos, Word.size()) == Word; }

  template <class TMake>
  TPDFObject* ScanWord(std::string_view Word, TMake Make) {
    if (!At(Word)) return nullptr;
    std::size_t End = Pos + Word.size();
    if (End < Text.size() && !IsWhite(Text[End]) && !IsDelimiter(Text[End])) return nullptr;
    Pos = End;
    return Make();
  }

  TPDFObject* ScanDictionary(int32_t Depth) {
    if (Depth >= PDFMaxNestingDepth) throw ETooDeep{};
    Pos += 2;
    TPDFDictionary* Dict = Pool.NewDictionary();
    TPDFDictionaryBuilder Builder(*Dict);
    // A damaged dictionary keeps every well-formed pair: a value where a key should be (a stray
    // number, the "R" of a doubled reference, the tail of a name broken by a space) is passed
    // over, and so is a key whose value is missing. Only ">>", the end of the text or a keyword
    // that ends an object's text ("stream", "endobj", ...) ends the dictionary, so the stream
    // body search still starts at that keyword.
    for (;;) {
      Skip();
      if (Pos >= Text.size()) break;
      if (At(">>")) {
        Pos += 2;
        break;
      }
      TPDFObject* Key = Scan(Depth + 1);
      if (Key == nullptr) {
        if (!SkipStrayToken()) break;
        continue;
      }
      auto* KeyName = PDFCast<TPDFName>(Key);
      if (KeyName == nullptr) continue;  // the stray value stays pooled, unused
      Skip();
      TPDFObject* Value = Scan(Depth + 1);
      if (Value == nullptr) continue;  // the key is dropped; what stands there is read as the next key
      Builder.SetEntry(KeyName, Value);
    }
    return Dict;
  }

  // Passes over one token that is no value, at a key's place in a dictionary: a lone delimiter
  // (")", "]", "{", a single ">", the "(" of an unterminated string) or a run of regular
  // characters (a keyword). False, without moving, at a keyword that ends an object's text.
  bool SkipStrayToken() {
    unsigned char C = Text[Pos];
    if (IsDelimiter(C)) {
      ++Pos;
      return true;
    }
    std::size_t End = Pos;
    while (End < Text.size() && !IsWhite(Text[End]) && !IsDelimiter(Text[End])) ++End;
    std::string_view Word = Text.substr(Pos, End - Pos);
    for (std::string_view Stop : {"obj", "endobj", "stream", "endstream", "xref", "trailer", "startxref"})
      if (Word == Stop) return false;
    Pos = End;
    return true;
  }

  TPDFObject* ScanArray(int32_t Depth) {
    if (Depth >= PDFMaxNestingDepth) throw ETooDeep{};
    ++Pos;
    TPDFArray* Array = Pool.NewArray();
    if (ScanPackedNumbers(*Array)) return Array;
    bool First = true;
    for (;;) {
      Skip();
      TPDFObject* Item = Scan(Depth + 1);
      if (Item == nullptr) break;
      Array->Add(Item);
      if (First) {
        First = false;
        if (Item->Kind == PDFKindIndRef && Pos < Text.size() && Text[Pos] != ']') ReserveForReferences(*Array);
      }
    }
    if (Pos < Text.size() && Text[Pos] == ']') ++Pos;
    return Array;
  }

  // An array of plain numbers only, PackedMinimum of them or more, up to its "]": read into Array
  // as packed numbers (no objects); otherwise nothing is read and Pos stays.
  bool ScanPackedNumbers(TPDFArray& Array) {
    const std::size_t Start = Pos;
    std::string Texts;
    std::vector<uint32_t> Ends;
    for (;;) {
      Skip();
      if (Pos >= Text.size()) break;
      if (Text[Pos] == ']') {
        if (Ends.size() < std::size_t(TPDFArray::PackedMinimum) || Texts.size() > 0xFFFFFFF0u) break;
        ++Pos;
        Array.SetPacked(std::move(Texts), std::move(Ends));
        return true;
      }
      // [+-] digits with at most one ".", at least one digit, then white space or "]".
      std::size_t End = Pos;
      if (Text[End] == '+' || Text[End] == '-') ++End;
      bool Digit = false, Point = false;
      for (; End < Text.size(); ++End) {
        const unsigned char C = Text[End];
        if (IsDigit(C)) Digit = true;
        else if (C == '.' && !Point) Point = true;
        else break;
      }
      if (!Digit || End >= Text.size() || (!IsWhite(Text[End]) && Text[End] != ']')) break;
      std::string_view Number = Text.substr(Pos, End - Pos);
      if (Number[0] == '+') Number.remove_prefix(1);  // written without it, as a parsed number is
      Texts += Number;
      Ends.push_back(static_cast<uint32_t>(Texts.size()));
      Texts += ' ';
      Pos = End;
    }
    Pos = Start;
    return false;
  }

  // A list of references (page /Kids with thousands of entries) gets its slots in one step: one
  // per "R" from the first reference's "R" up to the closing bracket, so [1 0 R 2 0 R] reserves
  // two. A reference takes at least four bytes ("1 0R"), which bounds the count for text that is
  // mostly "R".
  void ReserveForReferences(TPDFArray& Array) {
    std::size_t From = Pos - 1;  // the "R" just consumed
    std::size_t End = Text.find(']', Pos + 1);
    if (End == std::string_view::npos) End = Text.size();
    std::size_t Count = 0;
    for (std::size_t I = From; I < End; ++I)
      if (Text[I] == 'R') ++Count;
    std::size_t Bound = (End - From) / 4 + 1;
    if (Count > Bound) Count = Bound;
    if (Count > 0) Array.Reserve(static_cast<int32_t>(Count > 0x7FFFFFF ? 0x7FFFFFF : Count));
  }

  // A number run: an optional first "-" or "+" (or a "." or a digit), then digits and at most one
  // ".". Returns the run's value and whether it held a ".".
  double ScanNumberRun(bool& HasPoint, std::string_view& RunText) {
    std::size_t Start = Pos;
    HasPoint = Text[Pos] == '.';
    ++Pos;
    while (Pos < Text.size()) {
      unsigned char C = Text[Pos];
      if (IsDigit(C)) {
        ++Pos;
      } else if (C == '.' && !HasPoint) {
        HasPoint = true;
        ++Pos;
      } else {
        break;
      }
    }
    RunText = Text.substr(Start, Pos - Start);
    return PDFNumberFromText(RunText);
  }

  TPDFObject* ScanNumberOrReference() {
    bool HasPoint = false;
    std::string_view FirstText;
    double First = ScanNumberRun(HasPoint, FirstText);
    if (!HasPoint) {
      std::size_t AfterFirst = Pos;
      Skip();
      if (Pos < Text.size() && IsDigit(Text[Pos])) {
        bool SecondPoint = false;
        std::string_view SecondText;
        double Second = ScanNumberRun(SecondPoint, SecondText);
        Skip();
        if (Pos < Text.size() && Text[Pos] == 'R') {
          ++Pos;
          return Pool.NewIndRef(TruncateToInt32(First), TruncateToInt32(Second));
        }
      }
      Pos = AfterFirst;
    }
    TPDFNumeric* Number = Pool.NewNumeric(0);
    Number->SetParsedValue(First, FirstText);
    return Number;
  }

  TPDFObject* ScanLiteral() {
    // Find the closing parenthesis by counting nesting.
    std::size_t I = Pos + 1;
    int64_t Level = 1;
    while (I < Text.size()) {
      char C = Text[I];
      if (C == '\\' && I + 1 < Text.size() && (Text[I + 1] == '(' || Text[I + 1] == ')' || Text[I + 1] == '\\')) {
        I += 2;
        continue;
      }
      if (C == '(') {
        ++Level;
      } else if (C == ')') {
        if (--Level == 0) break;
      }
      ++I;
    }
    if (I >= Text.size()) return nullptr;  // unterminated
    std::string_view Body = Text.substr(Pos + 1, I - Pos - 1);
    Pos = I + 1;
    return Pool.NewString(UnescapeBody(Body), PDFStringLiteral);
  }

  static std::string UnescapeBody(std::string_view Body) {
    std::string Out;
    Out.reserve(Body.size());
    std::size_t I = 0;
    while (I < Body.size()) {
      char C = Body[I];
      if (C == '\r') {
        Out += '\n';
        ++I;
        if (I < Body.size() && Body[I] == '\n') ++I;
        continue;
      }
      if (C != '\\') {
        Out += C;
        ++I;
        continue;
      }
      if (I + 1 >= Body.size()) {  // a backslash as the last character stays
        Out += C;
        ++I;
        continue;
      }
      char N = Body[I + 1];
      if (IsDigit(N)) {
        // Up to three digits, weights 64, 8 and 1 ("8" and "9" count at face value).
        int Value = 0;
        std::size_t J = I + 1;
        while (J < Body.size() && J < I + 4 && IsDigit(Body[J])) Value = Value * 8 + (Body[J++] - '0');
        Out += static_cast<char>(Value & 0xFF);
        I = J;
        continue;
      }
      switch (N) {
        case '\n':
          I += 2;
          continue;
        case '\r':
          I += 2;
          if (I < Body.size() && Body[I] == '\n') ++I;
          continue;
        case '(': case ')': case '\\': Out += N; break;
        case 'b': Out += '\b'; break;
        case 'f': Out += '\f'; break;
        case 'n': Out += '\n'; break;
        case 'r': Out += '\r'; break;
        case 't': Out += '\t'; break;
        default:
          Out += C;
          Out += N;
          break;
      }
      I += 2;
    }
    return Out;
  }

  TPDFObject* ScanHex() {
    std::size_t End = Text.find('>', Pos + 1);
    std::string_view Body = Text.substr(Pos + 1, (End == std::string_view::npos ? Text.size() : End) - Pos - 1);
    Pos = End == std::string_view::npos ? Text.size() : End + 1;
    std::string Digits;
    Digits.reserve(Body.size());
    for (unsigned char C : Body)
      if (HexValue(C) >= 0) Digits += static_cast<char>(C);
    if (Digits.size() % 2 != 0) Digits += '0';
    std::string Bytes(Digits.size() / 2, '\0');
    for (std::size_t I = 0; I < Bytes.size(); ++I)
      Bytes[I] = static_cast<char>(HexValue(Digits[2 * I]) * 16 + HexValue(Digits[2 * I + 1]));
    return Pool.NewString(std::move(Bytes), PDFStringHex);
  }

  TPDFObject* ScanName() {
    std::size_t Start = ++Pos;
    while (Pos < Text.size() && !IsWhite(Text[Pos]) && !IsDelimiter(Text[Pos])) ++Pos;
    std::string_view Raw = Text.substr(Start, Pos - Start);
    std::string Name;
    Name.reserve(Raw.size());
    for (std::size_t I = 0; I < Raw.size(); ++I) {
      if (Raw[I] == '#' && I + 2 < Raw.size() && HexValue(Raw[I + 1]) >= 0 && HexValue(Raw[I + 2]) >= 0) {
        Name += static_cast<char>(HexValue(Raw[I + 1]) * 16 + HexValue(Raw[I + 2]));
        I += 2;
      } else {
        Name += Raw[I];
      }
    }
    return Pool.NewName(std::move(Name));
  }
};

}  // namespace

TPDFObject* TPDFStructure::ParseObject(std::string_view Text) {
  std::size_t Consumed = 0;
  return ParseObjectEx(Text, Consumed);
}

TPDFObject* TPDFStructure::ParseObjectEx(std::string_view Text, std::size_t& Consumed) {
  Consumed = 0;
  if (Text.empty()) return NewNull();
  TParser Parser(*this, Text);
  TPDFObject* Result = nullptr;
  try {
    Parser.Skip();
    Result = Parser.Scan(0);
    Consumed = Parser.Pos;
  } catch (...) {
    Consumed = 0;
    Result = nullptr;
  }
  if (Result == nullptr) {
    try {
      return NewNull();
    } catch (...) {
      return nullptr;  // out of memory while making the null itself
    }
  }
  return Result;
}

std::string TPDFStructure::HexToBytes(std::string_view Text) const { return HexStringToBytes(Text); }

std::string HexStringToBytes(std::string_view Text) {
  if (Text.size() < 2 || Text.front() != '<' || Text.back() != '>') return {};
  std::string Digits;
  Digits.reserve(Text.size());
  for (unsigned char C : Text.substr(1, Text.size() - 2)) {
    if (C >= 'a' && C <= 'z')
      Digits += static_cast<char>(C - 'a' + 'A');
    else if ((C >= 'A' && C <= 'Z') || IsDigit(C))
      Digits += static_cast<char>(C);
  }
  if (Digits.size() % 2 != 0) Digits += '0';
  std::string Bytes(Digits.size() / 2, '\0');
  for (std::size_t I = 0; I < Bytes.size(); ++I) {
    int High = HexValue(Digits[2 * I]);
    int Low = HexValue(Digits[2 * I + 1]);
    Bytes[I] = High < 0 || Low < 0 ? '\0' : static_cast<char>(High * 16 + Low);
  }
  return Bytes;
}

std::string TPDFStructure::UnescapeLiteralString(std::string_view Text) const {
  std::string Out;
  if (Text.size() < 2) return Out;
  std::string_view Body = Text.substr(1, Text.size() - 2);
  Out.reserve(Body.size());
  std::size_t I = 0;
  while (I < Body.size()) {
    char C = Body[I];
    if (C != '\\') {
      Out += C;
      ++I;
      continue;
    }
    std::size_t Rest = Body.size() - I - 1;  // characters after the backslash
    if (Rest == 0) break;                    // a final backslash gives nothing
    char N = Body[I + 1];
    switch (N) {
      case 'b': Out += '\b'; I += 2; continue;
      case 't': Out += '\t'; I += 2; continue;
      case 'n': Out += '\n'; I += 2; continue;
      case 'f': Out += '\f'; I += 2; continue;
      case 'r': Out += '\r'; I += 2; continue;
      case '(': case ')': case '\\': Out += N; I += 2; continue;
      case '\r':
        I += 2;
        if (I < Body.size() && Body[I] == '\n') ++I;
        continue;
      case '\n': I += 2; continue;
      default: break;
    }
    // Octal code of 3, 2 or 1 digits whose decimal reading is at most 777, 77 or 7.
    bool Done = false;
    for (std::size_t Len = 3; Len >= 1 && !Done; --Len) {
      if (Rest < Len) continue;
      int Decimal = 0, Octal = 0;
      bool AllDigits = true;
      for (std::size_t K = 0; K < Len; ++K) {
        char D = Body[I + 1 + K];
        if (!IsDigit(D)) {
          AllDigits = false;
          break;
        }
        Decimal = Decimal * 10 + (D - '0');
        Octal = Octal * 8 + (D - '0');
      }
      int Limit = Len == 3 ? 777 : Len == 2 ? 77 : 7;
      if (AllDigits && Decimal <= Limit) {
        Out += static_cast<char>(Octal & 0xFF);
        I += 1 + Len;
        Done = true;
      }
    }
    if (!Done) ++I;  // the backslash is dropped; the next character is copied as it is
  }
  return Out;
}
