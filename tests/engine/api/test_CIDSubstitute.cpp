// CID fonts that are not embedded, drawn with an installed font of their character collection:
//  - small pages made here, one per kind of encoding (a Unicode one, a Shift-JIS one, a vertical
//    one), and the public corpus files with such Japanese fonts, read back by Tesseract (Japanese
//    and English) from our drawing and from pdftoppm's at 150 dpi: the same characters, at a
//    character F1 of 0.9 or more;
//  - vertical text runs down the column by the font's /W2 and /DW2, each glyph placed by its
//    position vector;
//  - the punctuation and brackets of vertical text (the face's vertical substitutions), and
//    vertical text under horizontal scaling, where pdftoppm draws them: the boxes of their dark
//    pixels compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/api/OrvelPDF.h"
#include "engine/core/OrvelPDFTextCodecs.h"
#include "engine/core/PDFDocument.h"
#include "engine/render/PDFRenderer.h"
#include "platform/Stream.h"
#include "support/PinnedFonts.h"
#include "support/TestSupport.h"
#include "tests/engine/render/PixelOracle.h"

namespace {

constexpr double kMinimumF1 = 0.9;

// The code points of UTF-8 text without white space.
std::vector<char32_t> Characters(const std::string& Text) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < Text.size();) {
    const unsigned char c = static_cast<unsigned char>(Text[i]);
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t v = n == 1 ? c : c & (0x7F >> n);
    for (int k = 1; k < n && i + size_t(k) < Text.size(); ++k) v = (v << 6) | (static_cast<unsigned char>(Text[i + size_t(k)]) & 0x3F);
    i += size_t(n);
    if (v != ' ' && v != '\n' && v != '\r' && v != '\t' && v != '\f' && v != 0x3000) out.push_back(v);
  }
  return out;
}

// The F1 of the multisets of characters of two texts.
double CharacterF1(const std::string& A, const std::string& B) {
  std::map<char32_t, int> a, b;
  for (char32_t c : Characters(A)) ++a[c];
  for (char32_t c : Characters(B)) ++b[c];
  int na = 0, nb = 0, common = 0;
  for (const auto& [c, n] : a) {
    na += n;
    if (auto it = b.find(c); it != b.end()) common += std::min(n, it->second);
  }
  for (const auto& [c, n] : b) nb += n;
  if (na == 0 && nb == 0) return 1;
  if (common == 0) return 0;
  const double p = double(common) / na, r = double(common) / nb;
  return 2 * p * r / (p + r);
}

std::string ReadPicture(const std::filesystem::path& Png, bool Vertical) {
  // Page segmentation 5 reads a block of vertical text (with the vertical Japanese data), 6 a
  // block of horizontal text.
  const std::vector<std::string> command = {"tesseract", Png.string(), "-", "-l", Vertical ? "jpn_vert" : "jpn+eng",
                                            "--psm", Vertical ? "5" : "6"};
  const orvtest::ToolResult read = orvtest::RunTool(command, {}, 300);
  return read.exit_code == 0 ? read.out : std::string();
}

struct TReadings {
  std::string Ours, Theirs;
};

// Page 1 of a file drawn by us (through the engine interface) and by pdftoppm at 150 dpi, each
// read by Tesseract.
TReadings ReadBoth(const std::filesystem::path& File, bool Vertical) {
  orvtest::TempDir dir;
  TReadings r;
  const auto pp = orvtest::RunTool(
      {"pdftoppm", "-r", "150", "-f", "1", "-l", "1", "-singlefile", "-png", File.string(), (dir / "poppler").string()}, {},
      120);
  if (pp.exit_code == 0) r.Theirs = ReadPicture(dir / "poppler.png", Vertical);
  TOrvelPDF engine;
  if (engine.OpenFile(UTF8ToWide(File.string()), u"")) {
    plat::TMemoryStream png;
    if (engine.RenderPageAsImageStream(150, 1, 5, png)) {
      orvtest::WriteFileBytes(dir / "ours.png", png.Bytes());
      r.Ours = ReadPicture(dir / "ours.png", Vertical);
    }
  }
  return r;
}

void ExpectSameReading(const TReadings& R, size_t MinimumCharacters) {
  // pdftoppm's drawing must read as text at all, else the comparison says nothing.
  ASSERT_GE(Characters(R.Theirs).size(), MinimumCharacters) << "pdftoppm's page reads as: " << R.Theirs;
  const double f1 = CharacterF1(R.Ours, R.Theirs);
  EXPECT_GE(f1, kMinimumF1) << "ours reads as:\n" << R.Ours << "\npdftoppm's as:\n" << R.Theirs;
  std::printf("character F1 %.3f (%zu characters read from pdftoppm's page)\n", f1, Characters(R.Theirs).size());
}

// A Type0 font over a CID font of Adobe-Japan1 without a program.
std::vector<std::string> JapaneseFont(const std::string& BaseFont, const std::string& Encoding,
                                      const std::string& Extra = "") {
  return {"<< /Type /Font /Subtype /Type0 /BaseFont /" + BaseFont + "-" + Encoding + " /Encoding /" + Encoding +
              " /DescendantFonts [6 0 R] >>",
          "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /" + BaseFont +
              " /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R "
              "/DW 1000 /W [1 95 500 231 632 500] " +
              Extra + " >>",
          "<< /Type /FontDescriptor /FontName /" + BaseFont +
              " /Flags 6 /FontBBox [-170 -331 1024 903] /ItalicAngle 0 /Ascent 859 /Descent -143 /CapHeight 679 /StemV 93 >>"};
}

std::string Hex(const std::string& Bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out = "<";
  for (unsigned char c : Bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out + ">";
}

std::string FromHex(const std::string& Hex) {
  std::string out;
  for (size_t i = 0; i + 1 < Hex.size(); i += 2) out += char(std::stoi(Hex.substr(i, 2), nullptr, 16));
  return out;
}

struct TFixture {
  const char* Name;
  const char* BaseFont;
  const char* Encoding;
  std::vector<std::string> Lines;  // hex bytes of each line (column, when vertical)
  bool Vertical;
};

const std::vector<TFixture>& Fixtures() {
  static const std::vector<TFixture> fixtures = {
      // 日本語のテストです。 / 漢字とかなの文章を読む / 東京都千代田区一丁目 / Tokyo 2024 (proportional Latin)
      {"UniJIS_UCS2_H", "Ryumin-Light", "UniJIS-UCS2-H",
       {"65e5672c8a9e306e30c630b930c8306730593002", "6f225b573068304b306a306e65877ae030928aad3080",
        "67714eac90fd53434ee37530533a4e004e0176ee", "0054006f006b0079006f00200032003000320034"},
       false},
      // 日本語のテストです。 / 好酸球【要約】 / 東京都千代田区一丁目 / Tokyo 2024 (half-width Latin)
      {"RKSJ_H", "MS-Gothic", "90ms-RKSJ-H",
       {"93fa967b8cea82cc83658358836782c582b78142", "8d448e5f8b858179977696f1817a",
        "938c8b9e937390e791e393638be688ea929a96da", "546f6b796f2032303234"},
       false},
      // 縦書きの文章です。 in one column, 日本語 in the next
      {"RKSJ_V", "HeiseiMin-W3", "90ms-RKSJ-V", {"8f638f9182ab82cc95b68fcd82c582b78142", "93fa967b8cea"}, true},
  };
  return fixtures;
}

class SmallPages : public ::testing::TestWithParam<int> {};

TEST_P(SmallPages, ReadTheSameAsPdftoppmDrawsThem) {
  for (const char* tool : {"pdftoppm", "tesseract"}) ORV_REQUIRE_TOOL(tool);
  const TFixture& f = Fixtures()[size_t(GetParam())];
  std::string content = "BT /F1 32 Tf ";
  if (f.Vertical) {
    // Columns from the right, each starting at the top.
    for (size_t i = 0; i < f.Lines.size(); ++i)
      content += "1 0 0 1 " + std::to_string(300 - 60 * int(i)) + " 370 Tm " + Hex(FromHex(f.Lines[i])) + " Tj ";
  } else {
    content += "20 330 Td ";
    for (const std::string& line : f.Lines) content += Hex(FromHex(line)) + " Tj 0 -60 Td ";
  }
  content += "ET";
  const std::string pdf = orvtest::OnePagePdf(400, 400, content, "<< /Font << /F1 5 0 R >> >>",
                                              JapaneseFont(f.BaseFont, f.Encoding));
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "page.pdf", pdf);
  ExpectSameReading(ReadBoth(dir / "page.pdf", f.Vertical), 8);
}

INSTANTIATE_TEST_SUITE_P(Encodings, SmallPages, ::testing::Range(0, int(Fixtures().size())),
                         [](const ::testing::TestParamInfo<int>& I) { return Fixtures()[size_t(I.param)].Name; });

// The corpus files whose Japanese fonts are not embedded, by the encodings they use.
struct TCorpusFile {
  const char* File;
  bool Vertical;
  size_t MinimumCharacters;
};

const std::vector<TCorpusFile>& CorpusFiles() {
  static const std::vector<TCorpusFile> files = {
      {"pdfjs/issue6286.pdf", false, 3},         // KozMinProVI-Regular, UniJIS-UCS2-H
      {"pdfjs/issue13343.pdf", false, 5},          // Ryumin-Light, 90ms-RKSJ-H
      {"pdfjs/noembed-identity.pdf", false, 5},    // Ryumin-Light, Identity-H
  };
  return files;
}

class CorpusPages : public ::testing::TestWithParam<int> {};

TEST_P(CorpusPages, ReadTheSameAsPdftoppmDrawsThem) {
  ORV_REQUIRE_CORPUS();
  for (const char* tool : {"pdftoppm", "tesseract"}) ORV_REQUIRE_TOOL(tool);
  const TCorpusFile& c = CorpusFiles()[size_t(GetParam())];
  const std::filesystem::path file = *orvtest::CorpusDir() / c.File;
  if (!std::filesystem::exists(file)) GTEST_SKIP() << c.File << " is not in the corpus";
  ExpectSameReading(ReadBoth(file, c.Vertical), c.MinimumCharacters);
}

INSTANTIATE_TEST_SUITE_P(Files, CorpusPages, ::testing::Range(0, int(CorpusFiles().size())),
                         [](const ::testing::TestParamInfo<int>& I) {
                           std::string name = std::filesystem::path(CorpusFiles()[size_t(I.param)].File).stem().string();
                           std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(uint8_t(c)); }, '_');
                           return name;
                         });

// Vertical text: each glyph is placed by its position vector (vx, vy) below the pen and the pen
// moves by the vertical displacement w1y: /DW2 [880 -1000] by default, /W2 where it has an entry;
// character spacing moves down the column too, and a TJ number moves the pen down.
TEST(VerticalText, GlyphsRunDownTheColumnByTheVerticalMetrics) {
  // CIDs (90ms-RKSJ-V): 0x93FA 日, 0x967B 本; 0x8141 the vertical ideographic comma.
  const std::vector<std::string> font =
      JapaneseFont("Ryumin-Light", "90ms-RKSJ-V", "/DW2 [900 -1100] /W2 [7887 [-500 250 700]]");
  const std::string pdf = orvtest::OnePagePdf(
      200, 200, "BT /F1 10 Tf 100 150 Td 2 Tc [<93FA> 200 <8141967B>] TJ ET", "<< /Font << /F1 5 0 R >> >>", font);
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(pdf), TPDFDocument::LoadOk);
  TPDFRenderer renderer;
  std::vector<std::pair<double, double>> origins;
  renderer.OnGlyphShown = [&](const TPDFMatrix& M, const std::string&) { origins.push_back({M[4], M[5]}); };
  plat::Bitmap bitmap;
  ASSERT_TRUE(renderer.RenderPageToBitmap(doc.PageTree->GetPage(1), 72, bitmap));
  ASSERT_EQ(origins.size(), 3u);
  // Device space at 72 dpi: y runs down from the top of the 200 pt page.
  // 日: width 1000 (DW), vx 500, vy 900: origin (100 - 5, 150 - 9); the pen then moves by
  // -1100 / 1000 * 10 + 2 = -9, and the TJ number 200 moves it 2 further down.
  EXPECT_NEAR(origins[0].first, 95, 1e-9);
  EXPECT_NEAR(origins[0].second, 200 - 141, 1e-9);
  // The comma (CID 7887, /W2 entry): origin (100 - 2.5, 139 - 7); the pen moves by -5 + 2.
  EXPECT_NEAR(origins[1].first, 97.5, 1e-9);
  EXPECT_NEAR(origins[1].second, 200 - 132, 1e-9);
  EXPECT_NEAR(origins[2].first, 95, 1e-9);
  EXPECT_NEAR(origins[2].second, 200 - 127, 1e-9);
}

// The box of the dark pixels of a picture between columns Left and Right (pixels).
struct TInkBox {
  int Left = INT_MAX, Top = INT_MAX, Right = -1, Bottom = -1;
  bool Empty() const { return Right < 0; }
  double CX() const { return (Left + Right) / 2.0; }
  double CY() const { return (Top + Bottom) / 2.0; }
};

template <typename Dark>
TInkBox InkBox(int Left, int Right, int Height, Dark&& IsDark) {
  TInkBox b;
  for (int y = 0; y < Height; ++y)
    for (int x = Left; x < Right; ++x)
      if (IsDark(x, y)) {
        b.Left = std::min(b.Left, x), b.Right = std::max(b.Right, x);
        b.Top = std::min(b.Top, y), b.Bottom = std::max(b.Bottom, y);
      }
  return b;
}

constexpr int kBoxDpi = 144;

// The ink boxes of the columns (each Width points wide, centred on the x of each column) of a
// page drawn by us and by pdftoppm at 144 dpi.
bool ColumnBoxes(const std::string& Pdf, const std::vector<int>& Columns, int Width, std::vector<TInkBox>& Ours,
                 std::vector<TInkBox>& Theirs) {
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "page.pdf", Pdf);
  const auto pp = orvtest::RunTool({"pdftoppm", "-r", std::to_string(kBoxDpi), "-singlefile", (dir / "page.pdf").string()}, {}, 60);
  const std::optional<orvtest::RGBImage> theirs = pp.exit_code == 0 ? orvtest::ReadPPM(pp.out) : std::nullopt;
  if (!theirs) return false;
  TPDFDocument doc;
  if (doc.LoadFromString(Pdf) != TPDFDocument::LoadOk) return false;
  TPDFRenderer renderer;
  plat::Bitmap ours;
  if (!renderer.RenderPageToBitmap(doc.PageTree->GetPage(1), kBoxDpi, ours)) return false;
  const double scale = kBoxDpi / 72.0;
  for (int x : Columns) {
    const int left = int((x - Width / 2.0) * scale), right = int((x + Width / 2.0) * scale);
    Ours.push_back(InkBox(left, right, ours.Height(), [&](int X, int Y) { return (ours.GetPixel(X, Y) & 0xFF) < 128; }));
    Theirs.push_back(InkBox(left, right, theirs->Height, [&](int X, int Y) {
      return static_cast<unsigned char>(theirs->Pixels[(size_t(Y) * size_t(theirs->Width) + size_t(X)) * 3]) < 128;
    }));
  }
  return true;
}

// Punctuation and brackets of vertical text, one character a column, in both vertical
// encodings: the installed IPA faces have no vertical presentation forms, so 、。 come from the
// face's 'vert' substitution (upper right of the cell, where a horizontal comma sits lower left)
// and the brackets and the long vowel mark are its turned forms. Each box within 3 pixels (at
// 144 dpi, a 40-point em is 80 pixels) of pdftoppm's. The font's name makes both draw with IPA
// Gothic (pdftoppm asks fontconfig for the name; a Mincho name would give it IPA Gothic too, where
// we take IPA Mincho, and the two designs differ by a few pixels).
TEST(VerticalText, PunctuationAndBracketsStandWherePdftoppmDrawsThem) {
  ORV_REQUIRE_TOOL("pdftoppm");
  struct TCase {
    const char* Encoding;
    std::vector<std::string> Codes;  // hex bytes, one character each
  };
  // 、 。 （ ） 「 」 ー 〜 あ
  const std::vector<TCase> cases = {
      {"UniJIS-UCS2-V", {"3001", "3002", "FF08", "FF09", "300C", "300D", "30FC", "301C", "3042"}},
      {"90ms-RKSJ-V", {"8141", "8142", "8169", "816A", "8175", "8176", "815B", "8160", "82A0"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Encoding);
    std::string content = "BT /F1 40 Tf ";
    std::vector<int> columns;
    for (size_t i = 0; i < c.Codes.size(); ++i) {
      columns.push_back(40 + 60 * int(i));
      content += "1 0 0 1 " + std::to_string(columns.back()) + " 150 Tm <" + c.Codes[i] + "> Tj ";
    }
    content += "ET";
    const std::string pdf = orvtest::OnePagePdf(40 + 60 * int(c.Codes.size()), 200, content, "<< /Font << /F1 5 0 R >> >>",
                                                JapaneseFont("MS-Gothic", c.Encoding));
    std::vector<TInkBox> ours, theirs;
    ASSERT_TRUE(ColumnBoxes(pdf, columns, 60, ours, theirs));
    for (size_t i = 0; i < columns.size(); ++i) {
      SCOPED_TRACE(c.Codes[i]);
      ASSERT_FALSE(theirs[i].Empty());
      ASSERT_FALSE(ours[i].Empty());
      EXPECT_NEAR(ours[i].Left, theirs[i].Left, 3);
      EXPECT_NEAR(ours[i].Right, theirs[i].Right, 3);
      EXPECT_NEAR(ours[i].Top, theirs[i].Top, 3);
      EXPECT_NEAR(ours[i].Bottom, theirs[i].Bottom, 3);
    }
  }
}

// Horizontal scaling widens vertical glyphs about their origin, which stays where the position
// vector puts it (it is not scaled): at 200 Tz the column stands where pdftoppm draws it.
TEST(VerticalText, HorizontalScalingKeepsTheColumnWherePdftoppmDrawsIt) {
  ORV_REQUIRE_TOOL("pdftoppm");
  // 縦書き (UniJIS-UCS2-V) at 200 % and at 50 %.
  const std::string text = "<7E2666F8304D>";
  const std::string content = "BT /F1 30 Tf 200 Tz 1 0 0 1 80 180 Tm " + text + " Tj 50 Tz 1 0 0 1 200 180 Tm " + text + " Tj ET";
  const std::string pdf = orvtest::OnePagePdf(260, 200, content, "<< /Font << /F1 5 0 R >> >>",
                                              JapaneseFont("MS-Gothic", "UniJIS-UCS2-V"));
  std::vector<TInkBox> ours, theirs;
  ASSERT_TRUE(ColumnBoxes(pdf, {90, 205}, 100, ours, theirs));
  for (size_t i = 0; i < ours.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_FALSE(theirs[i].Empty());
    EXPECT_NEAR(ours[i].Left, theirs[i].Left, 2);
    EXPECT_NEAR(ours[i].Right, theirs[i].Right, 2);
    EXPECT_NEAR(ours[i].Top, theirs[i].Top, 2);
    EXPECT_NEAR(ours[i].Bottom, theirs[i].Bottom, 2);
  }
}

}  // namespace
