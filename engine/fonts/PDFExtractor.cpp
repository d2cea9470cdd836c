#include "engine/fonts/PDFExtractor.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/core/OrvelPDFLimits.h"
#include "engine/core/OrvelPDFUtils.h"
#include "engine/core/PDFDocument.h"
#include "engine/core/PDFDocumentHooks.h"
#include "engine/core/PDFInherited.h"
#include "engine/core/PDFPageTree.h"
#include "engine/fonts/PDFFontCollection.h"
#include <unordered_set>
#include "engine/core/PDFObjects.h"
#include "engine/core/PDFStructure.h"

namespace {

constexpr int32_t WindowSize = 6;

bool IsWhite(unsigned char C) { return C == 0 || C == 9 || C == 10 || C == 12 || C == 13 || C == 32; }

bool IsDelimiter(char C) {
  return C == '(' || C == ')' || C == '<' || C == '>' || C == '[' || C == ']' || C == '{' || C == '}' ||
         C == '/' || C == '%';
}

// A PDF number: optional sign, digits with at most one point, at least one digit.
bool ParseNumber(std::string_view Text, double& Value) {
  if (Text.empty()) return false;
  size_t I = 0;
  bool Negative = false;
  if (Text[0] == '+' || Text[0] == '-') {
    Negative = Text[0] == '-';
    I = 1;
  }
  bool Digit = false, Point = false;
  for (size_t K = I; K < Text.size(); ++K) {
    if (Text[K] >= '0' && Text[K] <= '9') {
      Digit = true;
    } else if (Text[K] == '.' && !Point) {
      Point = true;
    } else {
      return false;
    }
  }
  if (!Digit) return false;
  std::string_view Body = Text.substr(I);
  double V = 0;
  auto [End, Error] = std::from_chars(Body.data(), Body.data() + Body.size(), V, std::chars_format::fixed);
  if (Error != std::errc() || End != Body.data() + Body.size() || !std::isfinite(V)) return false;
  Value = Negative ? -V : V;
  return true;
}

double NumberOr(std::string_view Text, double Default) {
  double V = 0;
  return ParseNumber(Text, V) ? V : Default;
}

// Two upper-case hexadecimal digits of round(V x 255), the component clamped to 0..1.
std::string ColourByte(double V) {
  if (!(V >= 0)) V = 0;
  if (V > 1) V = 1;
  const int32_t N = static_cast<int32_t>(std::nearbyint(V * 255));
  static const char Digits[] = "0123456789ABCDEF";
  return {Digits[(N >> 4) & 15], Digits[N & 15]};
}

bool EndsWithCRLF(const std::u16string& Text) {
  return Text.size() >= 2 && Text[Text.size() - 2] == u'\r' && Text.back() == u'\n';
}

void AppendLatin(std::u16string& Out, std::string_view Text) {
  for (unsigned char C : Text) Out.push_back(static_cast<char16_t>(C));
}

// Removes, while Out ends with Pattern, the first Drop characters of that ending.
void CollapseEnding(std::u16string& Out, std::u16string_view Pattern, size_t Drop) {
  while (Out.size() >= Pattern.size() &&
         std::u16string_view(Out).substr(Out.size() - Pattern.size()) == Pattern)
    Out.erase(Out.size() - Pattern.size(), Drop);
}

// The cleaning pass: "CR LF blank CR LF" loses "CR LF blank", three CR LF pairs lose the first
// two, each until none is left; NUL becomes a blank; leading and trailing blanks go.
void CleanText(std::u16string& Text) {
  std::u16string Out;
  Out.reserve(Text.size());
  for (char16_t C : Text) {
    Out.push_back(C);
    if (C == u'\n') CollapseEnding(Out, u"\r\n \r\n", 3);
  }
  Text.clear();
  for (char16_t C : Out) {
    Text.push_back(C);
    if (C == u'\n') CollapseEnding(Text, u"\r\n\r\n\r\n", 4);
  }
  std::replace(Text.begin(), Text.end(), u'\0', u' ');
  const size_t First = Text.find_first_not_of(u' ');
  if (First == std::u16string::npos) {
    Text.clear();
    return;
  }
  Text.erase(Text.find_last_not_of(u' ') + 1);
  Text.erase(0, First);
}

enum class TTokenKind { Other, Literal, Hex, ArrayOpen, ArrayClose };

struct TToken {
  TTokenKind Kind = TTokenKind::Other;
  std::string_view Text;
  bool Terminated = true;  // a literal string that reached its closing parenthesis
};

// The scanner's tokens over the content.
class TScanner {
 public:
  explicit TScanner(std::string_view Content) : Content(Content) {}

  bool Next(TToken& Token) {
    for (;;) {
      while (Pos < Content.size() && IsWhite(static_cast<unsigned char>(Content[Pos]))) ++Pos;
      if (Pos >= Content.size()) return false;
      if (Content[Pos] != '%') break;
      // A comment runs to the end of its line.
      while (Pos < Content.size() && Content[Pos] != '\r' && Content[Pos] != '\n') ++Pos;
    }
    const size_t Start = Pos;
    const char C = Content[Pos];
    const char Following = Pos + 1 < Content.size() ? Content[Pos + 1] : '\0';
    Token.Terminated = true;
    Token.Kind = TTokenKind::Other;
    if (C == '(') {
      Token.Kind = TTokenKind::Literal;
      Token.Terminated = false;
      int64_t Depth = 0;
      while (Pos < Content.size()) {
        const char D = Content[Pos++];
        if (D == '\\') {
          if (Pos < Content.size()) ++Pos;
        } else if (D == '(') {
          ++Depth;
        } else if (D == ')' && --Depth == 0) {
          Token.Terminated = true;
          break;
        }
      }
    } else if ((C == '<' && Following == '<') || (C == '>' && Following == '>')) {
      Pos += 2;  // dictionary brackets
    } else if (C == '<') {
      Token.Kind = TTokenKind::Hex;
      const size_t Close = Content.find('>', Pos);
      Pos = Close == std::string_view::npos ? Content.size() : Close + 1;
    } else if (C == '[' || C == ']') {
      Token.Kind = C == '[' ? TTokenKind::ArrayOpen : TTokenKind::ArrayClose;
      ++Pos;
    } else if (C == ')' || C == '>' || C == '{' || C == '}') {
      ++Pos;
    } else {
      // A name or a regular token: up to white space or a delimiter (a name's own "/" included).
      if (C == '/') ++Pos;
      while (Pos < Content.size() && !IsWhite(static_cast<unsigned char>(Content[Pos])) && !IsDelimiter(Content[Pos]))
        ++Pos;
    }
    Token.Text = Content.substr(Start, Pos - Start);
    return true;
  }

  // Skips inline image data after "ID": moves to the first "EI" with white space before it and
  // white space or the end after it; without one, to the end of the content.
  void SkipInlineImage() {
    size_t At = Pos;
    for (;;) {
      At = Content.find("EI", At);
      if (At == std::string_view::npos) {
        Pos = Content.size();
        return;
      }
      const bool Before = At > 0 && IsWhite(static_cast<unsigned char>(Content[At - 1]));
      const bool After = At + 2 >= Content.size() || IsWhite(static_cast<unsigned char>(Content[At + 2]));
      if (Before && After) {
        Pos = At;
        return;
      }
      ++At;
    }
  }

 private:
  std::string_view Content;
  size_t Pos = 0;
};

// The bytes of a string token. An unterminated string ends at the end of the content.
std::string DecodeStringToken(const TToken& T, const TPDFStructure& Pool) {
  if (T.Kind != TTokenKind::Literal)
    return HexStringToBytes(T.Text.back() == '>' ? std::string(T.Text) : std::string(T.Text) + ">");
  if (!T.Terminated) return Pool.UnescapeLiteralString(std::string(T.Text) + ")");
  return Pool.UnescapeLiteralString(T.Text);
}

}  // namespace

struct TPDFExtractor::TState {
  int32_t Mode = 0;
  std::u16string Out;
  double X = 0, Y = 0, LineX = 0, LineY = 0;
  double PenX = 0, PenY = 0;  // where the last shown text ended (the origin before any)
  double LastAdvance = 0;     // the advance of the last glyph shown
  int32_t PendingMove = -1;   // a movement since the last show: 0 Td or Tm, 1 TD; -1 none
  double ArrayStartX = 0;     // x at the start of the last array
  double Scale = 1.0;
  double Leading = 0, Size = 12, CharSpacing = 0, WordSpacing = 0;
  int32_t SpaceCode = 32;
  double SpaceWidth = 280;
  bool Composite = false;  // the current font is composite (widths by code, not by byte)
  TGlyphWidths Widths{};
  TGlyphNames CodeTexts;
  std::string FontName;
  std::string LastString;
  std::u16string Collected;  // the text of the current array
  std::array<std::string_view, WindowSize> Window{};  // the last six tokens, the newest last
  int64_t ScanBudget = 0;    // bytes of form content that may still be scanned
  std::vector<const TPDFObject*> FormChain;  // the forms being scanned, outermost first

  void Push(std::string_view Token) {
    std::move(Window.begin() + 1, Window.end(), Window.begin());
    Window[WindowSize - 1] = Token;
  }
  // Operand I (0-based) of an operator with N operands.
  std::string_view Operand(int32_t N, int32_t I) const { return Window[static_cast<size_t>(WindowSize - N + I)]; }
};

bool TPDFFontCollectionFonts::SelectFontByRef(TPDFIndRef* Reference) {
  if (Collection == nullptr || Reference == nullptr) return false;
  Collection->SelectFontByRef(Reference);
  return Collection->Current != nullptr;
}

bool TPDFFontCollectionFonts::HasCurrentFont() const { return Collection != nullptr && Collection->Current != nullptr; }

const TGlyphWidths& TPDFFontCollectionFonts::CurrentWidths() const { return Collection->Current->Widths; }

const TGlyphNames& TPDFFontCollectionFonts::CurrentCodeTexts() const { return Collection->Current->CodeTexts; }

bool TPDFFontCollectionFonts::CurrentComposite() const { return Collection->Current->Composite; }

std::vector<uint16_t> TPDFFontCollectionFonts::StringToCodes(std::string_view Bytes) const {
  return Collection->StringToCodes(Bytes);
}

std::u16string TPDFFontCollectionFonts::CodeToUnicode(uint32_t Code) const { return Collection->CodeToUnicode(Code); }

double TPDFFontCollectionFonts::CodeWidth(uint32_t Code) const {
  double Width = 1000;
  if (Collection->Current == nullptr || !Collection->Current->CIDWidth(Code, Width) || !std::isfinite(Width)) return 1000;
  return Width;
}

TPDFExtractor::TPDFExtractor(TPDFDictionary* Resources, TPDFFontCollection* Fonts)
    : TPDFExtractor(Resources, static_cast<TPDFExtractorFonts*>(nullptr)) {
  CollectionFonts = std::make_unique<TPDFFontCollectionFonts>(Fonts);
  this->Fonts = CollectionFonts.get();
}

TPDFExtractor::TPDFExtractor(TPDFDictionary* Resources, TPDFExtractorFonts* Fonts)
    : Resources(Resources), Structure(Resources != nullptr ? Resources->Owner : nullptr), Fonts(Fonts) {
  if (Structure == nullptr) {
    OwnPool = std::make_unique<TPDFStructure>();
    Structure = OwnPool.get();
  }
  TGlyphNames Names;
  GetEncodingGlyphNames(0, Names);
  GlyphNamesToCodes(Names, StandardCodeTexts);
}

TPDFExtractor::~TPDFExtractor() = default;

TPDFObject* TPDFExtractor::Resolve(TPDFObject* Value) const {
  if (Value == nullptr || Value->Kind != PDFKindIndRef) return Value;
  if (OnLookup) return OnLookup(Value);
  return static_cast<TPDFIndRef*>(Value)->Resolve();
}

std::string TPDFExtractor::BaseFontOf(TPDFDictionary* FontResources, const std::string& ResourceName) {
  const std::string Key = std::to_string(reinterpret_cast<uintptr_t>(FontResources)) + "/" + ResourceName;
  auto Found = BaseFontNames.find(Key);
  if (Found != BaseFontNames.end()) return Found->second;
  std::string Name;
  if (FontResources != nullptr) {
    auto* Font = PDFCast<TPDFDictionary>(Resolve(FontResources->GetValue(ResourceName, false)));
    if (Font != nullptr) {
      if (auto* Base = PDFCast<TPDFName>(Resolve(Font->GetValue("BaseFont", false)))) Name = Base->GetValue();
    }
  }
  BaseFontNames.emplace(Key, Name);
  return Name;
}

double TPDFExtractor::WidthOf(const TState& S, std::string_view Bytes) const {
  double Sum = 0;
  if (S.Composite && Fonts != nullptr && Fonts->HasCurrentFont()) {
    // The codes of a composite font have widths of their own; the word spacing belongs to the
    // single-byte code 32 only.
    for (uint16_t Code : Fonts->StringToCodes(Bytes)) Sum += Fonts->CodeWidth(Code) + S.CharSpacing;
    return Sum * S.Size * S.Scale / 1000;
  }
  int64_t Spaces = 0;
  for (unsigned char B : Bytes) {
    Sum += S.Widths[B] + S.CharSpacing;
    if (B == S.SpaceCode) ++Spaces;
  }
  Sum += static_cast<double>(Spaces) * S.WordSpacing;
  return Sum * S.Size * S.Scale / 1000;
}

std::string_view TPDFExtractor::LastCode(const TState& S, std::string_view Bytes) const {
  if (Bytes.empty()) return Bytes;
  const size_t Size = S.Composite && Bytes.size() >= 2 ? 2 : 1;
  return Bytes.substr(Bytes.size() - Size);
}

std::u16string TPDFExtractor::DecodeBytes(std::string_view Bytes, bool Spread) const {
  std::u16string Text;
  auto Add = [&](uint32_t Code) {
    if (Spread && !Text.empty()) Text += u' ';
    Text += Fonts->CodeToUnicode(Code);
  };
  if (Fonts->CurrentComposite()) {
    for (uint16_t Code : Fonts->StringToCodes(Bytes)) Add(Code);
  } else {
    for (unsigned char B : Bytes) Add(B);
  }
  return Text;
}

void TPDFExtractor::ShowText(TState& S, const std::u16string& Text, double X) {
  if (S.Mode == 0) {
    if (S.PendingMove >= 0) MovementBreaks(S, S.PendingMove, X);
    S.PendingMove = -1;
    S.Out += Text;
    return;
  }
  std::string Head = FormatPDFNumber(2, X) + "," + FormatPDFNumber(2, S.Y) + "," + ColourText + "," +
                     FormatPDFNumber(2, S.Size) + ",\"" + S.FontName + "\",\"";
  AppendLatin(S.Out, Head);
  for (char16_t C : Text) {
    if (C == u'"') S.Out += u'\\';
    S.Out += C;
  }
  S.Out += u"\"\r\n";
}

void TPDFExtractor::HandleFont(TState& S, TPDFDictionary* FontResources) {
  const std::string_view NameToken = S.Operand(2, 0);
  const std::string ResourceName(NameToken.empty() ? NameToken : NameToken.substr(1));
  if (S.Mode == 2) S.FontName = BaseFontOf(FontResources, ResourceName);
  if (FontResources == nullptr || Fonts == nullptr) return;
  auto* Reference = PDFCast<TPDFIndRef>(FontResources->GetValue(ResourceName, false));
  if (Reference == nullptr || !Fonts->SelectFontByRef(Reference) || !Fonts->HasCurrentFont()) {
    if (!Fonts->HasCurrentFont()) S.Composite = false;
    return;
  }
  S.Composite = Fonts->CurrentComposite();
  S.Widths = Fonts->CurrentWidths();
  // A Type3 font's widths are in its glyph space: its font matrix brings them to 1000 units.
  double Factor = 1;
  if (auto* Font = PDFCast<TPDFDictionary>(Resolve(Reference))) {
    auto* Subtype = PDFCast<TPDFName>(Resolve(Font->GetValue("Subtype", false)));
    auto* Matrix = PDFCast<TPDFArray>(Resolve(Font->GetValue("FontMatrix", false)));
    if (Subtype != nullptr && Subtype->GetValue() == "Type3" && Matrix != nullptr) {
      if (auto* A = PDFCast<TPDFNumeric>(Resolve(Matrix->GetItem(0)))) {
        const double F = std::fabs(A->GetValue()) * 1000;
        if (std::isfinite(F) && F > 0) Factor = F;
      }
    }
  }
  for (double& W : S.Widths) {
    W *= Factor;
    if (!std::isfinite(W)) W = 0;
  }
  S.CodeTexts = Fonts->CurrentCodeTexts();
  S.Size = NumberOr(S.Operand(2, 1), 12);
  S.SpaceCode = 32;
  if (S.CodeTexts[32] != " ") {
    for (int32_t Code = 0; Code < 256; ++Code) {
      if (S.CodeTexts[static_cast<size_t>(Code)] == " ") {
        S.SpaceCode = Code;
        break;
      }
    }
  }
  // The font's own width of its space code (750 marks a width the font does not give). A
  // composite font's single-byte widths say nothing of its blank, and a blank of no width (a font
  // without a blank glyph) would make every kern a word break: the default stands for those.
  const double Own = Fonts->CurrentWidths()[static_cast<size_t>(S.SpaceCode)];
  const double W = S.Widths[static_cast<size_t>(S.SpaceCode)];
  S.SpaceWidth =
      (S.Composite || S.CodeTexts[static_cast<size_t>(S.SpaceCode)] != " " || Own == 750 || !(W > 0)) ? 280 : W;
}

// Blanks and line breaks before a text shown at (X, current y) after a movement (0 Td or Tm, 1
// TD), measured against where the last shown text ended.
void TPDFExtractor::MovementBreaks(TState& S, int32_t Operator, double X) {
  if (S.Mode != 0 || EndsWithCRLF(S.Out)) return;
  bool Blank;
  if (Operator == 1 && S.Composite) {
    Blank = X - S.PenX >= S.SpaceWidth * S.Size * S.Scale / 1000;
  } else if (Operator == 1) {
    const char Space = static_cast<char>(S.SpaceCode);
    Blank = X - S.PenX >= WidthOf(S, std::string_view(&Space, 1));
  } else {
    // A gap of half a blank either way is a word break, except a move back that stays within the
    // last glyph shown and less than half the size up or down: letters kerned against each other,
    // raised or lowered, as in a logo or an accent set over its letter.
    const double Gap = X - S.PenX, Half = S.SpaceWidth / 2 * S.Scale * S.Size / 1000;
    const bool Within = -Gap <= S.LastAdvance && std::fabs(S.Y - S.PenY) < S.Size * S.Scale / 2;
    Blank = Gap >= Half || (Gap <= -Half && !Within);
  }
  if (Blank) S.Out += u' ';
  const double DY = std::fabs(S.Y - S.PenY);
  if (DY >= S.Size * S.Scale * 1.7 / 2) S.Out += u"\r\n";
  if (DY >= S.Size * S.Scale * 1.7) S.Out += u"\r\n";
}

void TPDFExtractor::FollowForm(TState& S, TPDFDictionary* ResourcesHere) {
  if (S.FormChain.size() >= MaxFormDepth || ResourcesHere == nullptr) return;
  const std::string_view NameToken = S.Operand(1, 0);
  if (NameToken.size() < 2 || NameToken[0] != '/') return;
  auto* XObjects = PDFCast<TPDFDictionary>(Resolve(ResourcesHere->GetValue("XObject", false)));
  if (XObjects == nullptr) return;
  auto* Form = PDFCast<TPDFStream>(Resolve(XObjects->GetValue(NameToken.substr(1), false)));
  if (Form == nullptr) return;
  auto* Subtype = PDFCast<TPDFName>(Resolve(Form->Dictionary->GetValue("Subtype", false)));
  if (Subtype == nullptr || Subtype->GetValue() != "Form") return;
  if (std::find(S.FormChain.begin(), S.FormChain.end(), Form) != S.FormChain.end()) return;
  auto Cached = FormContents.find(Form);
  if (Cached == FormContents.end()) Cached = FormContents.emplace(Form, Form->GetDecodedData()).first;
  const std::string& Content = Cached->second;
  // Each drawing of a form costs at least FormCost bytes, so forms that draw each other many
  // times end soon whatever their size.
  const int64_t Cost = std::max<int64_t>(static_cast<int64_t>(Content.size()), FormCost);
  if (Cost > S.ScanBudget) return;
  S.ScanBudget -= Cost;
  auto* FormResources = PDFCast<TPDFDictionary>(Resolve(Form->Dictionary->GetValue("Resources", false)));
  S.FormChain.push_back(Form);
  Scan(S, Content, FormResources != nullptr ? FormResources : ResourcesHere);
  S.FormChain.pop_back();
}

void TPDFExtractor::Scan(TState& S, std::string_view Content, TPDFDictionary* ResourcesHere) {
  TPDFDictionary* FontResources =
      ResourcesHere != nullptr ? PDFCast<TPDFDictionary>(Resolve(ResourcesHere->GetValue("Font", false))) : nullptr;
  const bool HaveFont = Fonts != nullptr;
  TScanner Scanner(Content);
  TToken T;
  while (Scanner.Next(T)) {
    const std::string_view Op = T.Text;
    if (T.Kind == TTokenKind::Literal || T.Kind == TTokenKind::Hex) {
      S.LastString = DecodeStringToken(T, *Structure);
    } else if (T.Kind == TTokenKind::ArrayOpen) {
      S.ArrayStartX = S.X;
      S.Collected.clear();
      const bool Showable = HaveFont && Fonts->HasCurrentFont();
      S.Push(T.Text);
      TToken E;
      while (Scanner.Next(E)) {
        S.Push(E.Text);
        if (E.Kind == TTokenKind::ArrayClose) break;
        if (E.Kind == TTokenKind::Literal || E.Kind == TTokenKind::Hex) {
          std::string Bytes = DecodeStringToken(E, *Structure);
          S.LastString = Bytes;
          const bool Spread = S.CharSpacing > S.SpaceWidth * S.Scale * S.Size / 1000 && Bytes.size() > 1;
          if (Showable) S.Collected += DecodeBytes(Bytes, Spread);
          if (Spread) {
            std::string Spaced;
            Spaced.reserve(Bytes.size() * 2);
            for (size_t I = 0; I < Bytes.size(); ++I) {
              if (I > 0) Spaced += static_cast<char>(S.SpaceCode);
              Spaced += Bytes[I];
            }
            Bytes = std::move(Spaced);
          }
          S.X += WidthOf(S, Bytes);
          if (!Bytes.empty()) S.LastAdvance = WidthOf(S, LastCode(S, Bytes));
        } else {
          double N = 0;
          if (E.Kind == TTokenKind::Other && ParseNumber(E.Text, N)) {
            S.X += N * S.Scale * S.Size / -1000;
            if (-N > S.SpaceWidth / 2) S.Collected += u' ';
          }
        }
      }
      continue;
    } else if (Op == "Tj" || Op == "'" || Op == "\"") {
      if (Op != "Tj" && S.Mode == 0 && !EndsWithCRLF(S.Out)) S.Out += u"\r\n";
      if (HaveFont && Fonts->HasCurrentFont()) {
        ShowText(S, DecodeBytes(S.LastString, false), S.X);
        S.X += WidthOf(S, S.LastString);
        if (!S.LastString.empty()) S.LastAdvance = WidthOf(S, LastCode(S, S.LastString));
        S.PenX = S.X;
        S.PenY = S.Y;
        S.LastString.clear();
      }
    } else if (Op == "TJ") {
      if (HaveFont && Fonts->HasCurrentFont()) {
        ShowText(S, S.Collected, S.ArrayStartX);
        S.PenX = S.X;
        S.PenY = S.Y;
      }
      S.Collected.clear();
    } else if (Op == "Td" || Op == "TD") {
      const double TX = NumberOr(S.Operand(2, 0), 0);
      const double TY = NumberOr(S.Operand(2, 1), 0);
      S.X = TX * S.Scale + S.LineX;
      S.Y = TY * S.Scale + S.LineY;
      if (Op == "TD") S.Leading = -TY * S.Scale;
      S.LineX = S.X;
      S.LineY = S.Y;
      S.PendingMove = Op == "TD" ? 1 : 0;
    } else if (Op == "Tm") {
      if (S.Operand(6, 1) == "0" && S.Operand(6, 2) == "0" && S.Operand(6, 3) == S.Operand(6, 0))
        S.Scale = NumberOr(S.Operand(6, 0), 1.0);
      S.X = NumberOr(S.Operand(6, 4), 0);
      S.Y = NumberOr(S.Operand(6, 5), 0);
      S.LineX = S.X;
      S.LineY = S.Y;
      S.PendingMove = 0;
    } else if (Op == "T*") {
      S.X = S.LineX;
      S.Y -= S.Leading;
      S.LineY = S.Y;
      if (S.Mode == 0) S.Out += u"\r\n";
    } else if (Op == "Tf") {
      HandleFont(S, FontResources);
    } else if (Op == "TL") {
      S.Leading = NumberOr(S.Operand(1, 0), 0) * S.Scale;
    } else if (Op == "Tw") {
      S.WordSpacing = NumberOr(S.Operand(1, 0), 0) * S.Scale;
    } else if (Op == "Tc") {
      S.CharSpacing = NumberOr(S.Operand(1, 0), 0) * S.Scale;
    } else if (Op == "BT") {
      S.LineX = 0;
      S.LineY = 0;
    } else if (Op == "rg") {
      ColourText = "#" + ColourByte(NumberOr(S.Operand(3, 0), 0)) + ColourByte(NumberOr(S.Operand(3, 1), 0)) +
                   ColourByte(NumberOr(S.Operand(3, 2), 0));
    } else if (Op == "g") {
      const std::string V = ColourByte(NumberOr(S.Operand(1, 0), 0));
      ColourText = "#" + V + V + V;
    } else if (Op == "Do") {
      FollowForm(S, ResourcesHere);
    } else if (Op == "ID") {
      S.Push(T.Text);
      Scanner.SkipInlineImage();
      continue;
    }
    S.Push(T.Text);
  }
}

void TPDFExtractor::ExtractText(std::string_view Content, int32_t Mode, std::u16string& Text) {
  Text.clear();
  if (Mode != 0 && Mode != 2) return;
  TState S;
  S.Mode = Mode;
  S.Widths.fill(750);
  S.CodeTexts = StandardCodeTexts;
  S.ScanBudget = MaxFormBytes;
  S.Composite = Fonts != nullptr && Fonts->HasCurrentFont() && Fonts->CurrentComposite();
  ColourText = "#000000";
  Scan(S, Content, Resources);
  FormContents.clear();
  if (Mode == 0) CleanText(S.Out);
  Text = std::move(S.Out);
}

std::string JoinPageContents(TPDFObject* Contents) {
  std::string Result;
  auto Append = [&Result](TPDFObject* Value) {
    if (Value != nullptr && Value->Kind == PDFKindIndRef) Value = static_cast<TPDFIndRef*>(Value)->Resolve();
    if (auto* Stream = PDFCast<TPDFStream>(Value)) {
      if (!Result.empty()) Result += '\n';
      Result += Stream->GetDecodedData();
    }
  };
  if (Contents != nullptr && Contents->Kind == PDFKindIndRef) Contents = static_cast<TPDFIndRef*>(Contents)->Resolve();
  if (auto* Array = PDFCast<TPDFArray>(Contents)) {
    for (int32_t I = 0; I < Array->GetCount(); ++I) Append(Array->GetItem(I));
  } else {
    Append(Contents);
  }
  return Result;
}

TPDFDictionary* InheritedPageResources(TPDFDictionary* Page, TPDFPageTree* Tree) {
  // The nearest /Resources from the tree's memo; when that one is no dictionary (it is passed
  // over) the chain is walked on above it.
  if (Tree != nullptr)
    if (auto* found = PDFCast<TPDFDictionary>(PDFResolveInPool(Tree->FindInherited(Page, "Resources")))) return found;
  TPDFDictionary* resources = nullptr;
  PDFWalkParents(Page, 0, PDFPoolParentOf, [&resources](TPDFDictionary* Node, int64_t) {
    resources = PDFCast<TPDFDictionary>(Node->GetValue("Resources", true));
    return resources == nullptr;
  });
  return resources;
}

bool GetPageText(TPDFDocument& Document, int32_t PageNumber, int32_t Mode, std::u16string& Text) {
  Text.clear();
  if (Document.PageTree == nullptr || PageNumber < 1 || PageNumber > Document.PageTree->PageCount()) return false;
  TPDFDictionary* Page = Document.PageTree->GetPage(PageNumber);
  if (Page == nullptr) return false;
  const std::string Content = JoinPageContents(Page->GetValue("Contents", false));
  TPDFFontCollection Collection;
  TPDFExtractor Extractor(InheritedPageResources(Page, PageTreeOf(Document)), &Collection);
  Extractor.ExtractText(Content, Mode, Text);
  return true;
}
