// The EPS writer: exact file text for small pages, colour tracking, custom-colour comments,
// image data and dictionaries, and ghostscript as the oracle that renders what we write.
#include "engine/render/PDFEPSExport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/OrvelPDFFilters.h"
#include "engine/core/OrvelPDFLimits.h"
#include "engine/render/PDFColorSpaces.h"
#include "support/TestSupport.h"
#include "tests/engine/render/PixelOracle.h"

namespace {

using orvtest::RGBImage;

// Copies every stored line of the exporter, in order, into a vector so a test can compare a whole
// output with one equality. The stored lines carry no line endings; those only appear when the
// file is saved.
std::vector<std::string> LinesOf(const TPDFEPSExport& E) {
  std::vector<std::string> Out;
  for (int32_t I = 0; I < E.Lines().GetCount(); ++I) Out.push_back(E.Lines().Get(I));
  return Out;
}

// The lines written after the prolog.
std::vector<std::string> BodyOf(const TPDFEPSExport& E) {
  // Keeps only what follows the prolog's last line, "%%OrvelPDFLibrary-End". An exporter that
  // never got BeginDocument has no such line, so its body comes back empty, and tests on such
  // exporters use LinesOf instead.
  std::vector<std::string> All = LinesOf(E), Out;
  bool InBody = false;
  for (const auto& L : All) {
    if (InBody) Out.push_back(L);
    // The flag is set after the push, so the marker line itself is not part of the body.
    if (L == "%%OrvelPDFLibrary-End") InBody = true;
  }
  return Out;
}

std::string Saved(const TPDFEPSExport& E) {
  // Saving goes through a memory stream, so the string holds the exact bytes of the file,
  // including the CR LF that ends each line, as Header shows.
  plat::TMemoryStream S;
  E.SaveToStream(S);
  return std::string(reinterpret_cast<const char*>(S.Memory()), static_cast<size_t>(S.GetSize()));
}

// Returns the index of the first line equal to Line, or -1. Tests use -1 for absence and compare
// two indices to check the order of definitions.
int IndexOfLine(const std::vector<std::string>& Lines, const std::string& Line) {
  for (size_t I = 0; I < Lines.size(); ++I)
    if (Lines[I] == Line) return static_cast<int>(I);
  return -1;
}

// The decoded bytes of the data stream defined by the line "/<Target> exch def".
std::string StreamData(const std::vector<std::string>& Lines, const std::string& Target) {
  // The encoded data sits on the line just before "/<Target> exch def". At below 1 covers both a
  // missing definition (-1) and a definition on the first line, which has no line before it.
  const int At = IndexOfLine(Lines, Target + " exch def");
  if (At < 1) return "<missing>";
  // Undoes the filter chain that the exporter names before the data, "/ASCII85Decode filter
  // /FlateDecode filter": ASCII85 first, then inflate, giving the raw sample bytes.
  return DecompressString(ASCII85Decode(Lines[static_cast<size_t>(At - 1)]));
}

// The saved file rendered by ghostscript at Resolution dpi, cropped to the bounding box.
std::optional<RGBImage> RenderEPS(const TPDFEPSExport& E, int Resolution = 72, std::string* Errors = nullptr) {
  orvtest::TempDir Dir;
  const auto Path = Dir / "page.eps";
  orvtest::WriteFileBytes(Path, Saved(E));
  // -dEPSCrop makes the page the bounding box, so the picture is exactly the box at the given
  // resolution. ppmraw on standard output gives a binary PPM to parse.
  const auto R = orvtest::RunTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-dEPSCrop",
                                   "-r" + std::to_string(Resolution), "-sOutputFile=-", Path.string()},
                                  {}, 60);
  if (Errors) *Errors = R.err;
  // Any output on standard error counts as a failure, so warnings from ghostscript fail the render
  // too; the caller sees them through Errors.
  if (R.exit_code != 0 || !R.err.empty()) return std::nullopt;
  // ghostscript puts a comment line after the magic number.
  std::string Bytes = R.out;
  // Removes the comment line together with its newline. For "P6\n#x\n..." the newline is at 5, so
  // erase(3, 3) drops bytes 3 to 5 and leaves "P6\n" followed by the size line that ReadPPM
  // expects.
  if (Bytes.compare(0, 4, "P6\n#") == 0) Bytes.erase(3, Bytes.find('\n', 3) - 2);
  return orvtest::ReadPPM(Bytes);
}

// Colours are packed with red in the low byte and blue in the high byte, the order that SetPixel
// takes and At returns; the CMYK test reads red as the low byte too.
constexpr uint32_t White = 0xFFFFFF, Black = 0, Red = 0x0000FF, Green = 0x00FF00, Blue = 0xFF0000;

// The exact text written before the body for a 0 0 40 30 page: the DSC header, then a prolog of
// short abbreviations for PostScript operators, which the body uses in place of the full names.
const std::string Header =
    "%!PS-Adobe-3.0 EPSF-3.0\r\n"
    "%%BoundingBox: 0 0 40 30\r\n"
    "%%Creator: (Orvel PDF Library DVer)\r\n"
    "%%DocumentProcessColors: (Cyan) (Magenta) (Yellow) (Black)\r\n"
    "%%EndComments\r\n"
    "%%OrvelPDFLibrary-Start\r\n"
    "/c { curveto } def\r\n/cm { concat } def\r\n/cp { currentpoint } def\r\n/f { fill } def\r\n"
    "/f* { eofill } def\r\n/h { closepath } def\r\n/j { setlinejoin } def\r\n/J { setlinecap } def\r\n"
    "/l { lineto } def\r\n/m { moveto } def\r\n/M { setmiterlimit } def\r\n/n { newpath } def\r\n"
    "/q { gsave } def\r\n/Q { grestore } def\r\n/s { stroke } def\r\n/w { setlinewidth } def\r\n"
    "/W { clip } def\r\n/W* { eoclip } def\r\n"
    "%%OrvelPDFLibrary-End\r\n";

void BlackRectangle(TPDFEPSExport& E) {
  // The trailing space is dropped when the command is written, as the expected "0 setgray" line in
  // the next test shows.
  E.SetColor("0 setgray ");
  E.MoveTo(10, 5);
  E.LineTo(30, 5);
  E.LineTo(30, 25);
  E.LineTo(10, 25);
  E.ClosePath();
  // Fill(false) writes "f", the nonzero rule; Fill(true) writes "f*", the even-odd rule.
  E.Fill(false);
}

TEST(EPSExport, BlackRectanglePageIsWrittenExactly) {
  TPDFEPSExport E;
  E.BeginDocument(0, 0, 40, 30);
  BlackRectangle(E);
  E.EndDocument();
  // EndDocument adds the final "%%EOF" and no other trailer.
  EXPECT_EQ(Saved(E), Header +
                          "0 setgray\r\n10 5 m\r\n30 5 l\r\n30 25 l\r\n10 25 l\r\nh\r\nf\r\n"
                          "%%EOF\r\n");
}

TEST(EPSExport, GhostscriptRendersFilledRectangleAndStrokedLine) {
  ORV_REQUIRE_TOOL("gs");
  TPDFEPSExport E;
  E.BeginDocument(0, 0, 40, 30);
  BlackRectangle(E);
  E.SetColor("1 0 0 setrgbcolor ");
  E.SetLineWidth(2);
  // A stroke 2 units wide along y 28 covers y 27 to 29, which the red probes at rows 27 and 28
  // hit.
  E.MoveTo(0, 28);
  E.LineTo(40, 28);
  E.Stroke();
  E.EndDocument();
  std::string Errors;
  const auto Page = RenderEPS(E, 72, &Errors);
  ASSERT_TRUE(Page) << Errors;
  ASSERT_EQ(Page->Width, 40);
  ASSERT_EQ(Page->Height, 30);
  // At counts Y from the bottom of the page, as PostScript does, so (20, 28) lies near the top
  // edge and (20, 2) lies below the rectangle.
  const struct { int X, Y; uint32_t Color; } Probes[] = {
      {20, 15, Black}, {11, 6, Black}, {28, 23, Black}, {5, 15, White}, {35, 10, White},
      {20, 2, White},  {20, 28, Red},  {2, 27, Red},    {35, 24, White}};
  for (const auto& P : Probes) EXPECT_EQ(Page->At(P.X, P.Y), P.Color) << P.X << "," << P.Y;
}

TEST(EPSExport, BoundingBoxRoundsEachValue) {
  // Each value is rounded on its own: 0.6 gives 1 and -10.6 gives -11, while the halves 2.5 and
  // 200.5 give 2 and 200. NaN is written as 0, and values beyond the int range are clamped to its
  // ends.
  const struct { double Llx, Lly, Urx, Ury; const char* Line; } Cases[] = {
      {0.4, 0.6, 611.6, 792.4, "%%BoundingBox: 0 1 612 792"},
      {-10.6, 2.5, 100.49, 200.5, "%%BoundingBox: -11 2 100 200"},
      {std::nan(""), 0, 1e300, -1e300, "%%BoundingBox: 0 0 2147483647 -2147483648"},
  };
  for (const auto& C : Cases) {
    TPDFEPSExport E;
    E.BeginDocument(C.Llx, C.Lly, C.Urx, C.Ury);
    // The first stored line is "%!PS-Adobe-3.0 EPSF-3.0", so index 1 holds the bounding box.
    EXPECT_EQ(E.Lines().Get(1), C.Line);
  }
}

TEST(EPSExport, GhostscriptCropsToTheRoundedBoundingBox) {
  ORV_REQUIRE_TOOL("gs");
  TPDFEPSExport E;
  E.BeginDocument(10.4, 20.6, 49.6, 50.4);  // 10 21 50 50
  E.SetColor("0 0 1 setrgbcolor");
  E.MoveTo(10, 21);
  E.LineTo(20, 21);
  E.LineTo(20, 31);
  E.LineTo(10, 31);
  // There is no ClosePath here; the fill closes the open subpath itself, as a PostScript fill
  // does.
  E.Fill(false);
  E.EndDocument();
  const auto Page = RenderEPS(E);
  ASSERT_TRUE(Page);
  // The rounded box is 10 21 50 50, so the page is 50 - 10 = 40 wide and 50 - 21 = 29 high.
  EXPECT_EQ(Page->Width, 40);
  EXPECT_EQ(Page->Height, 29);
  EXPECT_EQ(Page->At(0, 0), Blue);     // the corner (10, 21) of the page
  EXPECT_EQ(Page->At(12, 12), White);  // (22, 33)
}

TEST(EPSExport, OperatorLines) {
  TPDFEPSExport E;
  E.BeginDocument(0, 0, 10, 10);
  // Numbers keep at most four decimals: 1.23456 gives 1.2346, and -0.00001 rounds to 0 with no
  // minus sign. 1e6 is written in full as 1000000, not in exponent form.
  E.MoveTo(1.23456, -0.00001);
  E.LineTo(2.5, 1e6);
  E.CurveTo(1, 2, 3, 4, 5, 6);
  // CurveToV writes "cp", so the current point serves as the first control point. CurveToY repeats
  // its end point as the second control, giving "7 8 9 10 9 10 c".
  E.CurveToV(0.1, 0.2, 0.3, 0.4);
  E.CurveToY(7, 8, 9, 10);
  E.ClosePath();
  E.EndPath();
  E.Fill(true);
  E.Stroke();
  E.Clip(false);
  E.Clip(true);
  E.ConcatMatrix({1, 0, 0, -1, 0.5, 792});
  E.SetLineWidth(0.12345);
  E.SetLineCap(2);
  // The value is written as given, even -1; no range is enforced on it here.
  E.SetLineJoin(-1);
  E.SetMiterLimit(10);
  // NaN and infinity are both written as 0.
  E.MoveTo(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity());
  const std::vector<std::string> Expected = {
      "1.2346 0 m", "2.5 1000000 l", "1 2 3 4 5 6 c", "cp 0.1 0.2 0.3 0.4 c", "7 8 9 10 9 10 c", "h", "n",
      "f*",         "s",             "W",             "W*",                   "[ 1 0 0 -1 0.5 792 ] cm",
      "0.1235 w",   "2 J",           "-1 j",          "10 M",                 "0 0 m"};
  EXPECT_EQ(BodyOf(E), Expected);
}

TEST(EPSExport, CanvasSlots) {
  TPDFEPSExport E;
  E.BeginDocument(0, 0, 10, 10);
  TPDFGenericCanvas& C = E;
  C.NewPath();
  C.MoveTo(0, 0);
  // A quadratic curve becomes a cubic whose controls lie two thirds of the way from each end point
  // to the quadratic control: (0,0) + 2/3·(3,6) = (2,4) and (6,0) + 2/3·(-3,6) = (4,4).
  C.QuadCurveTo(3, 6, 6, 0);  // controls (2, 4) and (4, 4)
  EXPECT_EQ(E.CurrentX(), 6);
  C.LineTo(6, -3);
  // With the control on the start point (6,-3), the first cubic control is that point, and the
  // second is (0,-3) + 2/3·(6,0) = (4,-3).
  C.QuadCurveTo(6, -3, 0, -3);  // control on the current point
  C.ClosePath();
  C.Stroke();
  C.Fill();
  E.SetColor("1 0 0 setrgbcolor");
  // FillStroke writes the fill between q and Q, because a PostScript fill clears the path and the
  // stroke that follows still needs it.
  C.FillStroke();
  // A null graphic writes nothing.
  C.DrawGraphic(nullptr, 0, 0, 1, 0, 0, 1);
  const std::vector<std::string> Expected = {"n", "0 0 m", "2 4 4 4 6 0 c", "6 -3 l", "6 -3 4 -3 0 -3 c", "h", "s",
                                             "f", "1 0 0 setrgbcolor", "q", "f", "Q", "s"};
  EXPECT_EQ(BodyOf(E), Expected);
  // ClosePath leaves the tracked current point at the last end point (0,-3), not at the start of
  // the subpath.
  EXPECT_EQ(E.CurrentX(), 0);
  EXPECT_EQ(E.CurrentY(), -3);
}

TEST(EPSExport, ColourIsWrittenOnlyWhenItChangesAndFollowsSaveAndRestore) {
  TPDFEPSExport E;
  E.BeginDocument(0, 0, 10, 10);
  E.SetColor("0 1 0 setrgbcolor");  // the initial colour: not written
  E.SetColor("1 0 0 setrgbcolor");
  // A colour equal to the current one writes nothing.
  E.SetColor("1 0 0 setrgbcolor");
  // SaveState writes "q" and saves the current colour. RestoreState writes "Q" and takes the saved
  // colour back, so the exporter knows which colour the interpreter will have after Q.
  E.SaveState();
  E.SetColor("0 0 1 setrgbcolor");
  E.RestoreState();
  E.SetColor("1 0 0 setrgbcolor");  // restored by Q: nothing to write
  E.SaveState();
  E.SetColor("0 0 1 setrgbcolor");
  E.SetColor("0 0 1 setrgbcolor");
  E.RestoreState();
  E.SetColor("0 0 1 setrgbcolor");  // Q restored red: blue is written again
  E.RestoreState();                 // unmatched Q keeps the colour
  E.SetColor("0 0 1 setrgbcolor");
  const std::vector<std::string> Expected = {"1 0 0 setrgbcolor", "q", "0 0 1 setrgbcolor", "Q", "q",
                                             "0 0 1 setrgbcolor", "Q", "0 0 1 setrgbcolor", "Q"};
  EXPECT_EQ(BodyOf(E), Expected);

  // A new document starts from the initial colour again.
  E.BeginDocument(0, 0, 10, 10);
  E.SetColor("0 0 1 setrgbcolor");
  // BeginDocument drops the earlier lines as well, so only the new page's one body line is left.
  EXPECT_EQ(BodyOf(E), std::vector<std::string>{"0 0 1 setrgbcolor"});
}

// The colour command that the Separation colour space makes for a colorant and tint.
std::string SpotColor(const std::string& Name, double Tint) {
  // Builds the same text as the Separation colour space: a fixed CMYK equivalent 0.1 0.2 0.3 0.4,
  // the name escaped as a PostScript string body, then the tint.
  return "0.1 0.2 0.3 0.4 (" + PSStringBody(Name) + ") findcmykcustomcolor " + PSColorNumber(Tint) + "setcustomcolor";
}

TEST(EPSExport, CustomColoursAreListedInTheHeader) {
  TPDFEPSExport E;
  E.BeginDocument(0, 0, 40, 30);
  // Custom colours are collected per command text, ignoring case. The two tints of "Spot" give two
  // entries, "SPOT" at 0.5 matches the first one, and "Other" adds a third.
  E.SetColor(SpotColor("Spot", 0.5));
  E.SetColor(SpotColor("Spot", 1));
  E.SetColor(SpotColor("Spot", 0.5));           // already listed
  E.SetColor(SpotColor("SPOT", 0.5));  // the same text but for case: not listed again
  E.SetColor(SpotColor("Other", 0.25));
  E.EndDocument();
  const auto Lines = LinesOf(E);
  // Indices 3 to 9 are the colour comments. The custom ones go after the process colours and
  // before "%%EndComments", which moves down to index 10.
  const std::vector<std::string> Head(Lines.begin() + 3, Lines.begin() + 10);
  const std::vector<std::string> Expected = {
      "%%DocumentProcessColors: (Cyan) (Magenta) (Yellow) (Black)",
      "%%DocumentCustomColors: (Spot)",
      "%%+ (Spot)",
      "%%+ (Other)",
      "%%CMYKCustomColor: 0.1 0.2 0.3 0.4 (Spot)",
      "%%+ 0.1 0.2 0.3 0.4 (Spot)",
      "%%+ 0.1 0.2 0.3 0.4 (Other)",
  };
  EXPECT_EQ(Head, Expected);
  EXPECT_EQ(Lines[10], "%%EndComments");
  EXPECT_EQ(Lines.back(), "%%EOF");
  // A second EndDocument-free page: no "%%EndComments" line, still ends with "%%EOF".
  TPDFEPSExport Bare;
  // Without BeginDocument there is no header to list the colour in, so only the command and
  // "%%EOF" are written.
  Bare.SetColor(SpotColor("Spot", 1));
  Bare.EndDocument();
  EXPECT_EQ(LinesOf(Bare), (std::vector<std::string>{SpotColor("Spot", 1), "%%EOF"}));
}

TEST(EPSExport, HostileColorantNamesStayInsideTheirStrings) {
  const std::string Names[] = {"a)(b", "x\r\n%%EOF\r\nshowpage", "(nested) \\ %"};
  TPDFEPSExport E;
  E.BeginDocument(0, 0, 30, 10);
  for (size_t I = 0; I < 3; ++I) {
    E.SetColor(SpotColor(Names[I], 1));
    E.MoveTo(10.0 * I, 0);
    E.LineTo(10.0 * I + 10, 0);
    E.LineTo(10.0 * I + 10, 10);
    E.LineTo(10.0 * I, 10);
    E.Fill(false);
  }
  // A command with a raw line break (not one the colour spaces make) still stays one line.
  E.SetColor("0 setgray\n%%EOF");
  E.EndDocument();
  const auto Lines = LinesOf(E);
  // Parentheses get a backslash, so the name cannot close its string early.
  EXPECT_EQ(Lines[4], "%%DocumentCustomColors: (a\\)\\(b)");
  // CR and LF become the octal escapes \015 and \012, so the name cannot start a new DSC line such
  // as a second "%%EOF".
  EXPECT_EQ(Lines[5], "%%+ (x\\015\\012%%EOF\\015\\012showpage)");
  // A backslash is doubled. "%" stays as it is, since inside a PostScript string it does not start
  // a comment.
  EXPECT_EQ(Lines[6], "%%+ (\\(nested\\) \\\\ %)");
  EXPECT_EQ(Lines[7], "%%CMYKCustomColor: 0.1 0.2 0.3 0.4 (a\\)\\(b)");
  // Every byte of every line must be at least 0x20, so no CR, LF or other control character
  // reaches the file from a name or from a colour command.
  for (const auto& L : Lines)
    for (char C : L) EXPECT_GE(static_cast<unsigned char>(C), 0x20) << L;
  int EOFLines = 0;
  for (const auto& L : Lines) EOFLines += L.rfind("%%EOF", 0) == 0;
  EXPECT_EQ(EOFLines, 1);

  // The text checks above run without ghostscript; only the rendering is skipped.
  if (!orvtest::HaveTool("gs")) GTEST_SKIP() << "gs is not installed";
  std::string Errors;
  const auto Page = RenderEPS(E, 72, &Errors);
  ASSERT_TRUE(Page) << Errors;
  // All three tints 1 of a dark CMYK colour: every third is painted, none is white.
  for (int X : {5, 15, 25}) EXPECT_NE(Page->At(X, 5), White) << X;
}

TEST(EPSExport, ImageDictionariesByPixelFormat) {
  // Each case gives a pixel format with its colour space, bits per sample and Decode array. A
  // 1-bit image gets Decode [ 0 1 ] only when OneBitDecode is true, and [ 1 0 ] otherwise.
  const struct {
    plat::TPixelFormat Format;
    bool OneBitDecode;
    const char* Space;
    const char* Bits;
    const char* Decode;
  } Cases[] = {
      {plat::pf1bit, true, "/DeviceGray setcolorspace", "/BitsPerComponent 1 def", "/Decode [ 0 1 ] def"},
      {plat::pf1bit, false, "/DeviceGray setcolorspace", "/BitsPerComponent 1 def", "/Decode [ 1 0 ] def"},
      {plat::pf8bit, false, "/DeviceGray setcolorspace", "/BitsPerComponent 8 def", "/Decode [ 0 1 ] def"},
      {plat::pf24bit, false, "/DeviceRGB setcolorspace", "/BitsPerComponent 8 def", "/Decode [ 0 1 0 1 0 1 ] def"},
      {plat::pf32bit, false, "/DeviceCMYK setcolorspace", "/BitsPerComponent 8 def",
       "/Decode [ 0 1 0 1 0 1 0 1 ] def"},
  };
  for (const auto& C : Cases) {
    TPDFEPSExport E;
    E.BeginDocument(0, 0, 10, 10);
    plat::Bitmap Image(3, 2, C.Format);
    E.DrawImage(Image, nullptr, C.OneBitDecode, "12.0.R");
    const auto Body = BodyOf(E);
    ASSERT_GT(Body.size(), 2u);
    // The third body line holds the ASCII85 data, which ends with the "~>" end marker.
    EXPECT_TRUE(Body[2].ends_with("~>")) << Body[2];
    // The data is read once through the filters into a ReusableStreamDecode stream and bound to a
    // name, and resetfile rewinds it before image reads it. ImageMatrix [ w 0 0 -h 0 h ] maps the
    // unit square onto the image with the first row at the top.
    const std::vector<std::string> Expected = {
        "currentfile /ASCII85Decode filter /FlateDecode filter",
        "/ReusableStreamDecode filter",
        Body[2],
        "/datastreamfor12.0.R exch def",
        C.Space,
        "/ImageDataDictionaryfor12.0.R 8 dict def",
        "ImageDataDictionaryfor12.0.R begin",
        "/ImageType 1 def",
        "/Width 3 def",
        "/Height 2 def",
        C.Bits,
        "/DataSource datastreamfor12.0.R def",
        "/MultipleDataSources false def",
        "/ImageMatrix [ 3 0 0 -2 0 2 ] def",
        C.Decode,
        "end",
        "datastreamfor12.0.R resetfile",
        "ImageDataDictionaryfor12.0.R image",
    };
    EXPECT_EQ(Body, Expected) << plat::BitsPerPixel(C.Format);
  }
}

TEST(EPSExport, ImageRowsAreWrittenTopDownWithoutPaddingAndRGBInOrder) {
  plat::Bitmap Rgb(2, 2, plat::pf24bit);  // rows padded to 8 bytes
  // With red in the low byte, 0x030201 is R 1, G 2, B 3, and the stream must hold 1 2 3 in that
  // order.
  Rgb.SetPixel(0, 0, 0x030201);           // R 1, G 2, B 3
  Rgb.SetPixel(1, 0, 0x060504);
  Rgb.SetPixel(0, 1, 0x090807);
  Rgb.SetPixel(1, 1, 0x0C0B0A);
  plat::Bitmap Gray(3, 2, plat::pf8bit);
  // Gray rows hold 10·Y + X, so the stream must read 0 1 2 then 10 11 12, with the row padding
  // left out.
  for (int Y = 0; Y < 2; ++Y)
    for (int X = 0; X < 3; ++X) Gray.ScanLine(Y)[X] = static_cast<uint8_t>(10 * Y + X);
  plat::Bitmap Mono(10, 2, plat::pf1bit);  // two bytes per row
  // Each row keeps its own two bytes, so the stream holds A5 C0 0F 40 with nothing between the
  // rows.
  Mono.ScanLine(0)[0] = 0xA5;
  Mono.ScanLine(0)[1] = 0xC0;
  Mono.ScanLine(1)[0] = 0x0F;
  Mono.ScanLine(1)[1] = 0x40;
  plat::Bitmap Cmyk(1, 2, plat::pf32bit);
  for (int I = 0; I < 4; ++I) {
    // CMYK pixels are four bytes, copied as they stand: 1 2 3 4 on the top row and 5 6 7 8 below.
    Cmyk.ScanLine(0)[I] = static_cast<uint8_t>(I + 1);
    Cmyk.ScanLine(1)[I] = static_cast<uint8_t>(I + 5);
  }
  const struct { const plat::Bitmap* Image; std::string Data; } Cases[] = {
      {&Rgb, std::string("\1\2\3\4\5\6\7\x08\x09\x0A\x0B\x0C", 12)},
      {&Gray, std::string("\0\1\2\x0A\x0B\x0C", 6)},
      {&Mono, std::string("\xA5\xC0\x0F\x40", 4)},
      {&Cmyk, std::string("\1\2\3\4\5\6\7\x08", 8)},
  };
  for (const auto& C : Cases) {
    TPDFEPSExport E;
    // There is no BeginDocument here, so there is no prolog, and LinesOf is used in place of
    // BodyOf.
    E.DrawImage(*C.Image, nullptr, false, "Inline1");
    EXPECT_EQ(StreamData(LinesOf(E), "/datastreamforInline1"), C.Data) << plat::BitsPerPixel(C.Image->PixelFormat());
  }
}

TEST(EPSExport, EmptyImageWritesNothingAndHostileNamesStayOneName) {
  TPDFEPSExport E;
  // At zero width not a single line is written, not even the filter or dictionary lines.
  E.DrawImage(plat::Bitmap(0, 5, plat::pf24bit), nullptr, false, "x");
  EXPECT_EQ(E.Lines().GetCount(), 0);
  // Any character other than letters, digits and "." becomes "#" followed by two upper-case hex
  // digits. "#" itself becomes #23, so an escape cannot be confused with a literal "#", and "/",
  // ")", "%" and line breaks cannot end the name.
  EXPECT_EQ(TPDFEPSExport::SafeImageName("12 0 R"), "12#200#20R");
  EXPECT_EQ(TPDFEPSExport::SafeImageName("12.0.R"), "12.0.R");
  EXPECT_EQ(TPDFEPSExport::SafeImageName("a) showpage (/%#\n"), "a#29#20showpage#20#28#2F#25#23#0A");
}

// A 2 x 2 RGB image: red, green on the top row, blue, white below.
plat::Bitmap FourColours() {
  plat::Bitmap B(2, 2, plat::pf24bit);
  B.SetPixel(0, 0, Red);
  B.SetPixel(1, 0, Green);
  B.SetPixel(0, 1, Blue);
  B.SetPixel(1, 1, White);
  return B;
}

// Scales the unit image square to 20 by 20 with its corner at (10,10). The q and Q keep the matrix
// from reaching later drawing.
void PlaceImage(TPDFEPSExport& E, const plat::Bitmap& Image, const plat::Bitmap* Mask, bool OneBitDecode,
                const std::string& Name) {
  E.SaveState();
  E.ConcatMatrix({20, 0, 0, 20, 10, 10});
  E.DrawImage(Image, Mask, OneBitDecode, Name);
  E.RestoreState();
}

TEST(EPSExport, GhostscriptDrawsImagesOfEveryFormat) {
  ORV_REQUIRE_TOOL("gs");
  TPDFEPSExport E;
  E.BeginDocument(0, 0, 160, 40);
  PlaceImage(E, FourColours(), nullptr, false, "a) (b");  // hostile name
  // 8-bit gray: black, white / white, black.
  plat::Bitmap Gray(2, 2, plat::pf8bit);
  Gray.ScanLine(0)[1] = 255;
  Gray.ScanLine(1)[0] = 255;
  E.SaveState();
  // Each further image is shifted right by 40 units: to 40, 80 and 120.
  E.ConcatMatrix({1, 0, 0, 1, 40, 0});
  PlaceImage(E, Gray, nullptr, false, "2.0.R");
  E.RestoreState();
  // 1-bit: 10 (top row), 01 with either decode.
  plat::Bitmap Mono(2, 2, plat::pf1bit);
  // 0x80 sets the first pixel of the top row, and 0x40 sets the second pixel of the bottom row.
  Mono.ScanLine(0)[0] = 0x80;
  Mono.ScanLine(1)[0] = 0x40;
  E.SaveState();
  E.ConcatMatrix({1, 0, 0, 1, 80, 0});
  PlaceImage(E, Mono, nullptr, true, "3.0.R");
  E.RestoreState();
  E.SaveState();
  E.ConcatMatrix({1, 0, 0, 1, 120, 0});
  PlaceImage(E, Mono, nullptr, false, "4.0.R");
  E.RestoreState();
  E.EndDocument();
  std::string Errors;
  const auto Page = RenderEPS(E, 72, &Errors);
  ASSERT_TRUE(Page) << Errors;
  // Probes sit in the middle of each 10-unit image pixel. With Decode [ 0 1 ] a set bit is white;
  // with [ 1 0 ] it is black.
  const struct { int X, Y; uint32_t Color; } Probes[] = {
      {15, 25, Red},    {25, 25, Green},  {15, 15, Blue},  {25, 15, White},  {5, 5, White},
      {55, 25, Black},  {65, 25, White},  {55, 15, White}, {65, 15, Black},
      {95, 25, White},  {105, 25, Black}, {95, 15, Black}, {105, 15, White},  // decode [0 1]: 1 is white
      {135, 25, Black}, {145, 25, White}, {135, 15, White}, {145, 15, Black},
  };
  for (const auto& P : Probes) EXPECT_EQ(Page->At(P.X, P.Y), P.Color) << P.X << "," << P.Y;
}

TEST(EPSExport, GhostscriptDrawsCMYKImages) {
  ORV_REQUIRE_TOOL("gs");
  plat::Bitmap Cmyk(2, 1, plat::pf32bit);
  // Each pixel is four bytes C, M, Y, K: full cyan, then full black.
  const uint8_t Pixels[8] = {255, 0, 0, 0, 0, 0, 0, 255};  // cyan, black
  std::copy(Pixels, Pixels + 8, Cmyk.ScanLine(0));
  TPDFEPSExport E;
  E.BeginDocument(0, 0, 40, 40);
  PlaceImage(E, Cmyk, nullptr, false, "9.0.R");
  E.EndDocument();
  const auto Page = RenderEPS(E);
  ASSERT_TRUE(Page);
  // The 2 x 1 image spans 10 to 30 both ways, so x 15 and x 25 fall in its two pixels at mid
  // height.
  const uint32_t Left = Page->At(15, 20), Right = Page->At(25, 20);
  EXPECT_LT(Left & 0xFF, 64u);               // little red
  EXPECT_GT((Left >> 8) & 0xFF, 128u);       // green and blue: cyan
  EXPECT_GT((Left >> 16) & 0xFF, 128u);
  // The right pixel only has to lie within 64 of black, not equal it.
  EXPECT_LE(orvtest::ChannelDistance(Right, Black), 64);
}

TEST(EPSExport, MaskedImageUsesAMaskOfTwiceTheSize) {
  plat::Bitmap Mask(2, 2, plat::pf24bit);  // white left column: shows the image there
  Mask.SetPixel(0, 0, White);
  Mask.SetPixel(0, 1, White);
  TPDFEPSExport E;
  E.BeginDocument(0, 0, 40, 40);
  // The 2 x 2 image gets a mask of twice its size, 4 x 4, so the dimensions, the matrix and the
  // mask's one-bit rows all use 4.
  PlaceImage(E, FourColours(), &Mask, false, "7.0.R");
  const auto Lines = LinesOf(E);
  // ImageType 3 with InterleaveType 3 reads the mask and the image from separate streams.
  for (const char* L : {"/Width 4 def", "/Height 4 def", "/ImageMatrix [ 4 0 0 -4 0 4 ] def", "/Decode [ 1 0 ] def",
                        "/ImageType 3 def", "/InterleaveType 3 def", "/MaskDict ImageMaskDictionaryfor7.0.R def",
                        "/DataDict ImageDataDictionaryfor7.0.R def", "maskstreamfor7.0.R resetfile",
                        "MaskedImageDictionaryfor7.0.R image"})
    EXPECT_GE(IndexOfLine(Lines, L), 0) << L;
  // The mask rows: one byte each, the left half set.
  EXPECT_EQ(StreamData(Lines, "/maskstreamfor7.0.R"), std::string(4, '\xC0'));
  // The mask stream is defined and reset before the image data stream.
  EXPECT_LT(IndexOfLine(Lines, "/maskstreamfor7.0.R exch def"), IndexOfLine(Lines, "/datastreamfor7.0.R exch def"));
  EXPECT_LT(IndexOfLine(Lines, "maskstreamfor7.0.R resetfile"), IndexOfLine(Lines, "datastreamfor7.0.R resetfile"));

  // A mask of another size than the image is stretched to twice the image's size.
  plat::Bitmap Small(1, 1, plat::pf8bit);
  Small.SetPalette({{255, 255, 255}});
  TPDFEPSExport S;
  S.DrawImage(FourColours(), &Small, false, "8.0.R");
  // A 1 x 1 white mask stretched to 4 x 4 sets all four bits of each row, giving F0.
  EXPECT_EQ(StreamData(LinesOf(S), "/maskstreamfor8.0.R"), std::string(4, '\xF0'));

  // Over the bitmap budget at twice the size: the image is drawn without its mask.
  TOrvelPDFLimits::TScope Keep;
  // The doubled mask has 4 × 4 = 16 pixels, over the cap of 15, while the 2 x 2 image itself fits,
  // so only the mask is dropped.
  TOrvelPDFLimits::SetBitmapPixelCap(15);
  TPDFEPSExport O;
  O.DrawImage(FourColours(), &Mask, false, "9.0.R");
  const auto OLines = LinesOf(O);
  EXPECT_EQ(IndexOfLine(OLines, "/maskstreamfor9.0.R exch def"), -1);
  EXPECT_GE(IndexOfLine(OLines, "ImageDataDictionaryfor9.0.R image"), 0);
}

TEST(EPSExport, GhostscriptShowsTheImageThroughADitheredMask) {
  ORV_REQUIRE_TOOL("gs");
  // An 8 x 8 red image under a mask: left half white, right half black, except a gray band at the
  // bottom whose dithered pattern lets about 100/255 of it through.
  plat::Bitmap Image(8, 8, plat::pf24bit);
  plat::Bitmap Mask(8, 8, plat::pf24bit);
  for (int Y = 0; Y < 8; ++Y)
    for (int X = 0; X < 8; ++X) {
      Image.SetPixel(X, Y, Red);
      // Bitmap rows 4 to 7 are gray 0x64, which is 100 of 255. Above them the left four columns
      // are white and the rest are black.
      Mask.SetPixel(X, Y, Y >= 4 ? 0x646464 : X < 4 ? White : Black);
    }
  TPDFEPSExport E;
  E.BeginDocument(0, 0, 64, 64);
  E.SaveState();
  E.ConcatMatrix({64, 0, 0, 64, 0, 0});
  E.DrawImage(Image, &Mask, false, "5.0.R");
  E.RestoreState();
  E.EndDocument();
  std::string Errors;
  // 144 dpi: 128 x 128 device pixels, 8 x 8 for each of the 16 x 16 mask pixels.
  const auto Page = RenderEPS(E, 144, &Errors);
  ASSERT_TRUE(Page) << Errors;
  ASSERT_EQ(Page->Width, 128);
  int RedTop = 0, OtherTop = 0, RedBand = 0, Total = 0;
  for (int Y = 0; Y < 128; ++Y)
    for (int X = 0; X < 128; ++X) {
      const uint32_t C = Page->At(X, Y);
      if (Y >= 64) {  // top half of the page: the unmasked rows
        const bool Left = X < 64;
        // In the top half, a white mask shows the red image and a black mask leaves the page
        // white; each of the 64 × 128 pixels must match.
        if (C == (Left ? Red : White)) ++RedTop;
        else ++OtherTop;
      } else {
        ++Total;
        if (C == Red) ++RedBand;
        else EXPECT_EQ(C, White);
      }
    }
  EXPECT_EQ(OtherTop, 0);
  EXPECT_EQ(RedTop, 64 * 128);
  const double Share = static_cast<double>(RedBand) / Total;
  // The red share of the dithered band must be near 100/255, about 0.39, within 0.08.
  EXPECT_NEAR(Share, 100.0 / 255, 0.08);
}

TEST(EPSExport, FourBitImagesAreWrittenAsColour) {
  // An indexed 4-bit image goes through its palette and is written as DeviceRGB, three bytes a
  // pixel. Index 1 becomes FF 00 00 and index 2 becomes 00 00 FF.
  plat::Bitmap Indexed(2, 1, plat::pf4bit);
  Indexed.SetPalette({{0, 0, 0}, {255, 0, 0}, {0, 0, 255}});
  Indexed.SetIndex(0, 0, 1);
  Indexed.SetIndex(1, 0, 2);
  TPDFEPSExport E;
  E.DrawImage(Indexed, nullptr, false, "6.0.R");
  const auto Lines = LinesOf(E);
  EXPECT_GE(IndexOfLine(Lines, "/DeviceRGB setcolorspace"), 0);
  EXPECT_EQ(StreamData(Lines, "/datastreamfor6.0.R"), std::string("\xFF\0\0\0\0\xFF", 6));
}

}  // namespace
