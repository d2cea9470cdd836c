/*
 * Builds an Encapsulated PostScript page as a list of text lines that SaveToStream writes out.
 * BeginDocument clears the list, writes the header comments and a prolog that defines PDF operator
 * names as PostScript procedures. Each path, state and colour method then appends one line, and
 * EndDocument inserts the custom-colour comments before "%%EndComments" and appends "%%EOF", so it
 * must come last. lastColor_ and colorStack_ follow the colour across q and Q so that a repeated
 * colour is written once, and currentX_ and currentY_ keep the current point for QuadCurveTo.
 * Image bitmaps are compressed, ASCII85-encoded and bound to names before the dictionaries that
 * draw them.
 */
#include "engine/render/PDFEPSExport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "engine/core/OrvelPDFFilters.h"
#include "engine/core/OrvelPDFLimits.h"
#include "engine/core/OrvelPDFUtils.h"
#include "engine/images/DitherEngine.h"

namespace {

// BeginDocument writes these between the library start and end markers; every operator line and
// "cp" in CurveToV rely on these definitions.
constexpr const char* Prolog[] = {
    "/c { curveto } def",   "/cm { concat } def",     "/cp { currentpoint } def", "/f { fill } def",
    "/f* { eofill } def",   "/h { closepath } def",   "/j { setlinejoin } def",   "/J { setlinecap } def",
    "/l { lineto } def",    "/m { moveto } def",      "/M { setmiterlimit } def", "/n { newpath } def",
    "/q { gsave } def",     "/Q { grestore } def",    "/s { stroke } def",        "/w { setlinewidth } def",
    "/W { clip } def",      "/W* { eoclip } def"};

// The starting value of lastColor_, so a first SetColor with exactly this text writes nothing.
constexpr char InitialColor[] = "0 1 0 setrgbcolor";
// Any SetColor text containing this is kept in customColors_ for the header comments written by
// EndDocument.
constexpr char CustomColorMarker[] = "findcmykcustomcolor";

// Rounds halves to even, clamped to the 32-bit range (non-finite values give 0).
int64_t RoundCoordinate(double V) {
  if (!std::isfinite(V)) return 0;
  // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4; the range checks run on the
  // double before the cast, so 3e9 becomes 2147483647 instead of overflowing.
  const double R = std::nearbyint(V);
  if (R > 2147483647.0) return 2147483647;
  if (R < -2147483648.0) return -2147483648LL;
  return static_cast<int64_t>(R);
}

// The PostScript string that starts at the first "(" of Text: up to its closing parenthesis,
// taking backslash escapes and nested balanced parentheses into account (the whole text from
// the "(" when it is never closed). Empty when Text has no "(".
std::string FirstPSString(const std::string& Text, size_t& End) {
  const size_t Start = Text.find('(');
  End = std::string::npos;
  if (Start == std::string::npos) return {};
  int Depth = 0;
  for (size_t I = Start; I < Text.size(); ++I) {
    const char C = Text[I];
    // A backslash skips the byte after it, so an escaped parenthesis does not change the depth.
    if (C == '\\') {
      ++I;
    } else if (C == '(') {
      ++Depth;
    } else if (C == ')') {
      // For "(A\)B) 0 0 1 0 findcmykcustomcolor" the escaped ")" at index 3 is skipped and the ")"
      // at index 5 brings the depth to 0, so End is 6 and the result is "(A\)B)".
      if (--Depth == 0) {
        End = I + 1;
        return Text.substr(Start, End - Start);
      }
    }
  }
  // End stays npos here, and EndDocument then uses the whole command.
  return Text.substr(Start);
}

// Text fit for a comment line: control bytes (below 0x20 and 0x7F) dropped.
std::string CommentText(const std::string& Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (char C : Text) {
    const auto B = static_cast<unsigned char>(C);
    // CR and LF are among the dropped bytes, so the text cannot split one header comment into
    // several lines.
    if (B >= 0x20 && B != 0x7F) Out += C;
  }
  return Out;
}

bool IsRegularNameChar(unsigned char B) {
  // Blanks, control bytes, bytes from 0x7F up and PostScript delimiters would end or break a name
  // token; "#" is refused as well because SafeImageName uses it to start an escape.
  if (B <= 0x20 || B >= 0x7F) return false;
  switch (B) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%':
    case '#':
      return false;
    default:
      return true;
  }
}

// The rows of a bitmap (top to bottom), RowBytes each, as one string; 24-bit pixels with their
// first and third bytes swapped.
std::string ImageRows(const plat::Bitmap& Image) {
  const int64_t RowBytes = Image.RowBytes();
  std::string Rows;
  Rows.resize(static_cast<size_t>(RowBytes * Image.Height()));
  char* Out = Rows.data();
  for (int32_t Y = 0; Y < Image.Height(); ++Y, Out += RowBytes) {
    const uint8_t* In = Image.ScanLine(Y);
    if (Image.PixelFormat() == plat::pf24bit) {
      // Bytes 10 20 30 become 30 20 10; bytes after the last whole triple of a row are not written
      // and keep the zero from the resize.
      for (int64_t X = 0; X + 2 < RowBytes; X += 3) {
        Out[X] = static_cast<char>(In[X + 2]);
        Out[X + 1] = static_cast<char>(In[X + 1]);
        Out[X + 2] = static_cast<char>(In[X]);
      }
    } else {
      std::copy(In, In + RowBytes, Out);
    }
  }
  return Rows;
}

// The mask stretched (nearest pixel) to Width x Height as 24-bit colour, dithered and packed to
// one bit per pixel (1 = white), rows of ceil(Width / 8) bytes. False when it does not fit the
// bitmap budget.
bool MaskRows(const plat::Bitmap& Mask, int32_t Width, int32_t Height, std::string& Rows) {
  if (Mask.Empty() || !TOrvelPDFLimits::BitmapFits(Width, Height)) return false;
  plat::Bitmap Source;
  Source.Assign(Mask);
  // Converting to 24 bits first gives every source pixel three bytes, whatever format the mask
  // had.
  Source.SetPixelFormat(plat::pf24bit);
  plat::Bitmap Stretched(Width, Height, plat::pf24bit);
  const int64_t MaskWidth = Source.Width(), MaskHeight = Source.Height();
  std::vector<int64_t> Columns(static_cast<size_t>(Width));
  // Each column's byte offset in the source row, rounded down: a mask 3 wide stretched to 6 gives
  // offsets 0 0 3 3 6 6.
  for (int64_t X = 0; X < Width; ++X) Columns[static_cast<size_t>(X)] = X * MaskWidth / Width * 3;
  for (int64_t Y = 0; Y < Height; ++Y) {
    const uint8_t* In = Source.ScanLine(static_cast<int32_t>(Y * MaskHeight / Height));
    uint8_t* Out = Stretched.ScanLine(static_cast<int32_t>(Y));
    for (int64_t X = 0; X < Width; ++X) {
      const uint8_t* P = In + Columns[static_cast<size_t>(X)];
      Out[X * 3] = P[0];
      Out[X * 3 + 1] = P[1];
      Out[X * 3 + 2] = P[2];
    }
  }
  plat::Bitmap Dithered(Width, Height, plat::pf8bit);
  // Any failure of the dither also leaves the image unmasked, since DrawImage then writes no mask.
  if (!DitherToMonochrome(Stretched, Dithered)) return false;
  // A width of 10 gives 2 bytes a row; pixel 9 sets bit 0x40 of byte 1, the most significant bit
  // holding the leftmost pixel.
  const int64_t RowBytes = (int64_t{Width} + 7) / 8;
  Rows.assign(static_cast<size_t>(RowBytes * Height), '\0');
  for (int32_t Y = 0; Y < Height; ++Y) {
    const uint8_t* In = Dithered.ScanLine(Y);
    char* Out = Rows.data() + RowBytes * Y;
    for (int32_t X = 0; X < Width; ++X)
      if (In[X]) Out[X >> 3] = static_cast<char>(Out[X >> 3] | (0x80 >> (X & 7)));
  }
  return true;
}

}  // namespace

TPDFEPSExport::TPDFEPSExport() : lastColor_(InitialColor) {}

// The trailing blank lets numbers be joined directly; AddLine removes it when a number ends the
// line.
std::string TPDFEPSExport::NumberText(double Value) { return FormatPDFNumber(4, Value) + " "; }

std::string TPDFEPSExport::SafeImageName(const std::string& Name) {
  // A blank in "a b" gives "a#20b", and "#" itself gives "#23".
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string Out;
  Out.reserve(Name.size());
  for (char C : Name) {
    const auto B = static_cast<unsigned char>(C);
    if (IsRegularNameChar(B)) {
      Out += C;
    } else {
      Out += '#';
      Out += Hex[B >> 4];
      Out += Hex[B & 15];
    }
  }
  return Out;
}

void TPDFEPSExport::AddLine(std::string Line) {
  // Only one blank is removed, which is all NumberText appends.
  if (!Line.empty() && Line.back() == ' ') Line.pop_back();
  lines_.Add(Line);
}

void TPDFEPSExport::InsertLine(int32_t Index, std::string Line) {
  if (!Line.empty() && Line.back() == ' ') Line.pop_back();
  lines_.Insert(Index, Line);
}

void TPDFEPSExport::AddNumbersLine(std::initializer_list<double> Values, const char* Operator) {
  // {10, 20} with "m" gives "10 20 m".
  std::string Line;
  for (double V : Values) Line += NumberText(V);
  Line += Operator;
  AddLine(std::move(Line));
}

void TPDFEPSExport::BeginDocument(double Llx, double Lly, double Urx, double Ury) {
  lines_.Clear();
  // Without this reset a colour from an earlier document could suppress the first SetColor of this
  // one.
  lastColor_ = InitialColor;
  AddLine("%!PS-Adobe-3.0 EPSF-3.0");
  AddLine("%%BoundingBox: " + IntToDecimal(RoundCoordinate(Llx)) + " " + IntToDecimal(RoundCoordinate(Lly)) + " " +
          IntToDecimal(RoundCoordinate(Urx)) + " " + IntToDecimal(RoundCoordinate(Ury)));
  AddLine("%%Creator: (Orvel PDF Library DVer)");
  AddLine("%%DocumentProcessColors: (Cyan) (Magenta) (Yellow) (Black)");
  AddLine("%%EndComments");
  AddLine("%%OrvelPDFLibrary-Start");
  for (const char* Line : Prolog) AddLine(Line);
  AddLine("%%OrvelPDFLibrary-End");
  imageNames_.Clear();
}

void TPDFEPSExport::EndDocument() {
  const int32_t EndComments = lines_.IndexOf("%%EndComments");  // the list compares without case
  if (EndComments >= 0) {
    // Inserting at the index of "%%EndComments" pushes it down, and At++ keeps the later lines in
    // order, so all custom-colour comments end up just before it, names first.
    int32_t At = EndComments;
    for (int32_t I = 0; I < customColors_.GetCount(); ++I) {
      size_t End;
      const std::string Name = FirstPSString(customColors_.Get(I), End);
      InsertLine(At++, CommentText((I == 0 ? "%%DocumentCustomColors: " : "%%+ ") + Name));
    }
    for (int32_t I = 0; I < customColors_.GetCount(); ++I) {
      const std::string& Text = customColors_.Get(I);
      size_t End;
      FirstPSString(Text, End);
      // The command up to the end of its first string, e.g. "0 0 1 0 (A)" for "0 0 1 0 (A)
      // findcmykcustomcolor".
      const std::string Head = End == std::string::npos ? Text : Text.substr(0, End);
      InsertLine(At++, CommentText((I == 0 ? "%%CMYKCustomColor: " : "%%+ ") + Head));
    }
  }
  AddLine("%%EOF");
}

void TPDFEPSExport::SaveToStream(plat::TStream& Stream) const { lines_.SaveToStream(Stream); }

void TPDFEPSExport::MoveTo(double X, double Y) {
  AddNumbersLine({X, Y}, "m");
  // QuadCurveTo takes its start point from these two fields.
  currentX_ = X;
  currentY_ = Y;
}

void TPDFEPSExport::LineTo(double X, double Y) {
  AddNumbersLine({X, Y}, "l");
  currentX_ = X;
  currentY_ = Y;
}

void TPDFEPSExport::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  AddNumbersLine({X1, Y1, X2, Y2, X3, Y3}, "c");
  currentX_ = X3;
  currentY_ = Y3;
}

void TPDFEPSExport::CurveToV(double X2, double Y2, double X3, double Y3) {
  // "cp" pushes the current point as the first control point, so "c" still finds six numbers.
  std::string Line = "cp ";
  for (double V : {X2, Y2, X3, Y3}) Line += NumberText(V);
  AddLine(Line + "c");
}

void TPDFEPSExport::CurveToY(double X1, double Y1, double X3, double Y3) {
  // The end point is written twice: once as the second control point, once as the end.
  AddNumbersLine({X1, Y1, X3, Y3, X3, Y3}, "c");
}

void TPDFEPSExport::ClosePath() { AddLine("h"); }
void TPDFEPSExport::EndPath() { AddLine("n"); }
void TPDFEPSExport::Fill(bool EvenOdd) { AddLine(EvenOdd ? "f*" : "f"); }
void TPDFEPSExport::Stroke() { AddLine("s"); }
void TPDFEPSExport::Clip(bool EvenOdd) { AddLine(EvenOdd ? "W*" : "W"); }

void TPDFEPSExport::ConcatMatrix(const TPDFMatrix& Matrix) {
  std::string Line = "[ ";
  // NumberText leaves a blank after the last element, so the line reads "[ a b c d e f ] cm".
  for (double V : Matrix) Line += NumberText(V);
  AddLine(Line + "] cm");
}

void TPDFEPSExport::SetLineWidth(double Width) { AddNumbersLine({Width}, "w"); }
void TPDFEPSExport::SetLineCap(int32_t Cap) { AddLine(IntToDecimal(Cap) + " J"); }
void TPDFEPSExport::SetLineJoin(int32_t Join) { AddLine(IntToDecimal(Join) + " j"); }
void TPDFEPSExport::SetMiterLimit(double Limit) { AddNumbersLine({Limit}, "M"); }

void TPDFEPSExport::SaveState() {
  AddLine("q");
  // The pushed colour lets RestoreState return the comparison to the colour PostScript has again
  // after grestore; otherwise a colour set inside q ... Q would still count as current afterwards
  // and a later SetColor of it would be skipped.
  colorStack_.Add(lastColor_);
}

void TPDFEPSExport::RestoreState() {
  AddLine("Q");
  const int32_t Count = colorStack_.GetCount();
  // An unbalanced Q leaves lastColor_ as it was.
  if (Count > 0) {
    lastColor_ = colorStack_.Get(Count - 1);
    colorStack_.Delete(Count - 1);
  }
}

void TPDFEPSExport::SetColor(const std::string& ColorText) {
  std::string Text = ColorText;
  // A line break would split the command over two lines.
  for (char& C : Text)
    if (C == '\r' || C == '\n' || C == '\f') C = ' ';
  // IndexOf keeps each custom-colour command in the list once, however often it is set.
  if (Text.find(CustomColorMarker) != std::string::npos && customColors_.IndexOf(Text) < 0) customColors_.Add(Text);
  if (Text != lastColor_) {
    // The stored colour keeps a trailing blank the line drops, so repeats still compare equal.
    lastColor_ = Text;
    AddLine(Text);
  }
}

void TPDFEPSExport::AddEncodedData(const std::string& Rows, const std::string& Target) {
  // The PostScript reader decodes the next line through these filters; ReusableStreamDecode makes
  // the data rewindable, which the "resetfile" lines before "image" need.
  AddLine("currentfile /ASCII85Decode filter /FlateDecode filter");
  AddLine("/ReusableStreamDecode filter");
  // The compressed, encoded rows go on one line.
  AddLine(ASCII85EncodeString(CompressString(Rows)));
  AddLine(Target + " exch def");
}

void TPDFEPSExport::DrawImage(const plat::Bitmap& Image, const plat::Bitmap* Mask, bool OneBitDecode,
                              const std::string& Name) {
  if (Image.Empty()) return;
  if (Image.PixelFormat() == plat::pf4bit) {
    plat::Bitmap Color;
    Color.Assign(Image);
    Color.SetPixelFormat(plat::pf24bit);
    // The 24-bit copy is drawn by a single recursive call, so it never reaches this branch again.
    DrawImage(Color, Mask, OneBitDecode, Name);
    return;
  }
  const std::string N = SafeImageName(Name);
  const std::string W = IntToDecimal(Image.Width()), H = IntToDecimal(Image.Height());
  const plat::TPixelFormat Format = Image.PixelFormat();

  std::string MaskData;
  // The mask is made twice the image's size, clamped to INT32_MAX: a 100 x 50 image gets a 200 x
  // 100 mask.
  const bool Masked =
      Mask && MaskRows(*Mask, static_cast<int32_t>(std::min<int64_t>(int64_t{Image.Width()} * 2, INT32_MAX)),
                       static_cast<int32_t>(std::min<int64_t>(int64_t{Image.Height()} * 2, INT32_MAX)), MaskData);
  if (Masked) AddEncodedData(MaskData, "/maskstreamfor" + N);
  AddEncodedData(ImageRows(Image), "/datastreamfor" + N);

  switch (Format) {
    case plat::pf1bit:
    case plat::pf8bit: AddLine("/DeviceGray setcolorspace"); break;
    case plat::pf24bit: AddLine("/DeviceRGB setcolorspace"); break;
    // 32-bit bitmaps and every format not named above are written as CMYK.
    default: AddLine("/DeviceCMYK setcolorspace"); break;
  }

  AddLine("/ImageDataDictionaryfor" + N + " 8 dict def");
  AddLine("ImageDataDictionaryfor" + N + " begin");
  AddLine("/ImageType 1 def");
  AddLine("/Width " + W + " def");
  AddLine("/Height " + H + " def");
  AddLine(Format == plat::pf1bit ? "/BitsPerComponent 1 def" : "/BitsPerComponent 8 def");
  AddLine("/DataSource datastreamfor" + N + " def");
  AddLine("/MultipleDataSources false def");
  // Rows run top to bottom; for a 4 x 3 image "[ 4 0 0 -3 0 3 ]" maps the first row to the top of
  // the unit square.
  AddLine("/ImageMatrix [ " + W + " 0 0 -" + H + " 0 " + H + " ] def");
  switch (Format) {
    case plat::pf1bit: AddLine(OneBitDecode ? "/Decode [ 0 1 ] def" : "/Decode [ 1 0 ] def"); break;
    case plat::pf8bit: AddLine("/Decode [ 0 1 ] def"); break;
    case plat::pf24bit: AddLine("/Decode [ 0 1 0 1 0 1 ] def"); break;
    default: AddLine("/Decode [ 0 1 0 1 0 1 0 1 ] def"); break;
  }
  AddLine("end");

  if (Masked) {
    const std::string W2 = IntToDecimal(int64_t{Image.Width()} * 2), H2 = IntToDecimal(int64_t{Image.Height()} * 2);
    AddLine("/ImageMaskDictionaryfor" + N + " 8 dict def");
    AddLine("ImageMaskDictionaryfor" + N + " begin");
    AddLine("/ImageType 1 def");
    AddLine("/Width " + W2 + " def");
    AddLine("/Height " + H2 + " def");
    AddLine("/BitsPerComponent 1 def");
    AddLine("/DataSource maskstreamfor" + N + " def");
    AddLine("/MultipleDataSources false def");
    AddLine("/ImageMatrix [ " + W2 + " 0 0 -" + H2 + " 0 " + H2 + " ] def");
    AddLine("/Decode [ 1 0 ] def");
    AddLine("end");
    AddLine("/MaskedImageDictionaryfor" + N + " 7 dict def");
    AddLine("MaskedImageDictionaryfor" + N + " begin");
    // A masked image whose mask has its own data source and size, drawn from the two dictionaries
    // above.
    AddLine("/ImageType 3 def");
    AddLine("/InterleaveType 3 def");
    AddLine("/MaskDict ImageMaskDictionaryfor" + N + " def");
    AddLine("/DataDict ImageDataDictionaryfor" + N + " def");
    AddLine("end");
    AddLine("maskstreamfor" + N + " resetfile");
    AddLine("datastreamfor" + N + " resetfile");
    AddLine("MaskedImageDictionaryfor" + N + " image");
  } else {
    AddLine("datastreamfor" + N + " resetfile");
    AddLine("ImageDataDictionaryfor" + N + " image");
  }
}

void TPDFEPSExport::NewPath() { AddLine("n"); }

void TPDFEPSExport::QuadCurveTo(double CX, double CY, double X, double Y) {
  // Each cubic control point lies two thirds of the way from an end point toward CX, CY: from
  // (0,0) with control (3,3) to (6,0) the cubic gets (2,2) and (4,2).
  const double X1 = currentX_ + 2.0 / 3.0 * (CX - currentX_), Y1 = currentY_ + 2.0 / 3.0 * (CY - currentY_);
  const double X2 = X + 2.0 / 3.0 * (CX - X), Y2 = Y + 2.0 / 3.0 * (CY - Y);
  CurveTo(X1, Y1, X2, Y2, X, Y);
}

void TPDFEPSExport::Fill() { Fill(false); }

void TPDFEPSExport::FillStroke() {
  // "f" consumes the path, so it runs between q and Q; Q brings the path back for "s", and the
  // colour stack is pushed and popped with it.
  SaveState();
  AddLine("f");
  RestoreState();
  AddLine("s");
}

void TPDFEPSExport::DrawGraphic(plat::Graphic*, double, double, double, double, double, double) {}
