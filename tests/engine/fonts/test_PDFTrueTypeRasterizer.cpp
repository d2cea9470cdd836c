// The TrueType glyph drawers: glyph key resolution, outlines of simple and composite glyphs,
// the outline cache, installed fonts (plain and collection members, CFF data kept), outlines
// against FreeType's decomposition, and the installed-outline drawer.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

#include "engine/fonts/PDFTrueTypeRasterizer.h"
#include "support/PinnedFonts.h"
#include "support/RecordingCanvas.h"
#include "support/TestSupport.h"
#include "SfntBuilder.h"

namespace fs = std::filesystem;
using orvtest::BE;
using orvtest::SimplePoint;

namespace {

const char* const LiberationSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const char* const DejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Glyph i of the key fonts is a triangle whose first point is (10 i + 1, 0), so the first
// MoveTo of a drawing tells which glyph was drawn.
std::string MarkerGlyph(int I) {
  return orvtest::SimpleGlyph({2}, {{10 * I + 1, 0, true}, {10 * I + 1, 100, true}, {10 * I + 51, 0, true}});
}

int DrawnGlyph(TPDFTrueTypeRasterizer2& R, const std::string& Key) {
  orvtest::RecordingCanvas canvas;
  EXPECT_TRUE(R.DrawGlyph(&canvas, PDFIdentityMatrix, 0, 0, Key));
  if (canvas.Calls().empty()) return -1;
  double x = 0, y = 0;
  std::sscanf(canvas.Calls()[0].c_str(), "MoveTo %lf %lf", &x, &y);
  return static_cast<int>((x - 1) / 10);
}

std::string Format4(uint16_t Code, uint16_t Glyph) {
  BE t;
  t.u16(4).u16(32).u16(0).u16(4).u16(0).u16(0).u16(0);
  t.u16(Code).u16(0xFFFF).u16(0).u16(Code).u16(0xFFFF).s16(Glyph - Code).s16(1).u16(0).u16(0);
  return t.s;
}

// A format 12 subtable of single-code groups.
std::string Format12(const std::map<uint32_t, uint16_t>& Codes) {
  BE t;
  t.u16(12).u16(0).u32(16 + 12 * static_cast<uint32_t>(Codes.size())).u32(0).u32(static_cast<uint32_t>(Codes.size()));
  for (const auto& [code, glyph] : Codes) t.u32(code).u32(code).u32(glyph);
  return t.s;
}

std::string Cmap(const std::vector<std::tuple<uint16_t, uint16_t, std::string>>& Records) {
  BE t;
  t.u16(0).u16(static_cast<uint32_t>(Records.size()));
  uint32_t offset = 4 + 8 * static_cast<uint32_t>(Records.size());
  std::string body;
  for (const auto& [pid, eid, sub] : Records) {
    t.u16(pid).u16(eid).u32(offset + static_cast<uint32_t>(body.size()));
    body += sub;
  }
  return t.s + body;
}

// post 2.0 names: the standard name index for some glyphs, own strings for others.
std::string Post(int NumGlyphs, const std::map<int, std::string>& Names) {
  BE t;
  t.u32(0x00020000).u32(0).s16(0).s16(0).u32(0).u32(0).u32(0).u32(0).u32(0).u16(static_cast<uint32_t>(NumGlyphs));
  std::string strings;
  int next = 258;
  for (int i = 0; i < NumGlyphs; ++i) {
    auto it = Names.find(i);
    if (it == Names.end()) {
      t.u16(0);
    } else if (it->second == "A") {
      t.u16(36);
    } else {
      t.u16(static_cast<uint32_t>(next++));
      strings += static_cast<char>(it->second.size());
      strings += it->second;
    }
  }
  return t.s + strings;
}

std::string KeyFont(const std::string& CmapTable, bool WithPost) {
  std::vector<std::string> glyphs;
  for (int i = 0; i < 41; ++i) glyphs.push_back(MarkerGlyph(i));
  auto [glyf, loca] = orvtest::GlyfAndLoca(glyphs);
  std::vector<uint16_t> advances;
  for (int i = 0; i < 41; ++i) advances.push_back(static_cast<uint16_t>(100 + i));
  std::vector<std::pair<std::string, std::string>> tables = {
      {"head", orvtest::HeadTable(1000)}, {"maxp", orvtest::MaxpTable(41)}, {"loca", loca}, {"glyf", glyf},
      {"hhea", orvtest::HheaTable(41)}, {"hmtx", orvtest::HmtxTable(advances)}};
  if (WithPost) tables.push_back({"post", Post(41, {{36, "A"}, {5, "five"}, {20, "foo"}, {21, "foo"}})});
  if (!CmapTable.empty()) tables.push_back({"cmap", CmapTable});
  return orvtest::BuildSfnt(tables);
}

TEST(TrueTypeRasterizer, GlyphKeys) {
  BE mac;  // (1,0) format 0: MacRoman code 128 (Adieresis) -> glyph 12
  mac.u16(0).u16(262).u16(0);
  for (int i = 0; i < 256; ++i) mac.u8(i == 128 ? 12 : 0);
  const std::string unicodeFont = KeyFont(Cmap({{3, 1, Format4(0x41, 36)}}), true);
  const std::string postFont = KeyFont(Cmap({{1, 0, mac.s}}), true);
  const std::string symbolFont = KeyFont(Cmap({{3, 0, Format4(0xF041, 7)}}), true);
  // Without a (3,1) subtable, one of the Unicode platform maps Unicode values (no post names here,
  // so nothing else could find the glyph).
  const std::string unicodePlatformFont = KeyFont(Cmap({{0, 3, Format4(0x41, 36)}}), false);
  // Mac Roman tables listed per language: the language-neutral one holds the plain codes, a
  // national variant listed after it other glyphs; a format 6 table holds a run of codes.
  BE macRomanian;
  macRomanian.u16(0).u16(262).u16(38);
  for (int i = 0; i < 256; ++i) macRomanian.u8(i == 128 ? 13 : 0);
  const std::string macLanguagesFont = KeyFont(Cmap({{1, 0, mac.s}, {1, 0, macRomanian.s}}), false);
  const std::string macRunFont = KeyFont(Cmap({{1, 0, BE().u16(6).u16(12).u16(0).u16(128).u16(1).u16(14).s}}), false);
  // Symbol fonts: a (3,0) table coded by Unicode values, where U+2020 shares the low byte of
  // code 0x20; one that lists a code both plainly and in the F000 row; a font whose only table
  // is of the Unicode platform; a (3,1)-only font with format 12 groups.
  const std::string unicodeCodedSymbol = KeyFont(Cmap({{1, 0, mac.s}, {3, 0, Format12({{0x20, 3}, {0x2020, 9}})}}), false);
  const std::string bothRowsSymbol = KeyFont(Cmap({{3, 0, Format12({{0x41, 4}, {0xF041, 7}, {0xF142, 8}})}}), false);
  BE uni00;
  uni00.u16(0).u16(262).u16(0);
  for (int i = 0; i < 256; ++i) uni00.u8(i == 4 ? 11 : 0);
  const std::string unicodeOnlySymbol = KeyFont(Cmap({{0, 0, uni00.s}}), false);
  const std::string groupsFont = KeyFont(Cmap({{3, 1, Format12({{0x41, 36}, {0x1F600, 5}})}}), true);
  struct Case {
    const std::string* font;
    bool symbolic;
    std::string key;
    int glyph;
  };
  const std::vector<Case> cases = {
      {&unicodeFont, false, "U+0041", 36},     // (3,1) subtable
      {&unicodeFont, false, "U+0042", 0},      // not mapped
      {&postFont, false, "U+0041", 36},        // no (3,1): the glyph list name "A" among the post names
      {&postFont, false, "U+4E00", 0},         // no Latin or Symbol name
      {&unicodeFont, false, "PS:five", 5},
      {&unicodeFont, false, "PS:none", 0},
      {&unicodeFont, false, "GID:5", 5},       // whatever the cmaps say
      {&unicodeFont, false, "GID:x", 0},
      {&unicodeFont, false, "A", 36},          // glyph name through the (3,1) subtable
      {&unicodeFont, false, "foo", 21},        // post name, the last of two
      {&postFont, false, "Adieresis", 12},     // MacRoman code 128 of the (1,0) subtable
      {&postFont, false, "five", 5},           // not a Latin name: the post names
      {&symbolFont, true, "CID:65", 7},        // (3,0) 0xF041, low byte 65
      {&symbolFont, false, "CID:65", 0},
      {&symbolFont, true, "alpha", 0},         // no number in the key: no low-byte look-up
      {&unicodePlatformFont, false, "A", 36},
      {&unicodePlatformFont, false, "U+0041", 36},
      {&macLanguagesFont, false, "Adieresis", 12},
      {&macRunFont, false, "Adieresis", 14},
      {&unicodeCodedSymbol, true, "CID:32", 3},   // the code itself before a shared low byte
      {&unicodeCodedSymbol, true, "CID:33", 0},   // in no table
      {&bothRowsSymbol, true, "CID:65", 4},       // the plain code before its F000 form
      {&bothRowsSymbol, true, "CID:66", 8},       // the F100 row
      {&unicodeOnlySymbol, true, "CID:4", 11},    // the Unicode platform's table
      {&groupsFont, false, "U+0041", 36},
      {&groupsFont, false, "A", 36},
  };
  for (const Case& c : cases) {
    TPDFTrueTypeRasterizer2 r;
    r.Parser().LoadFromString(*c.font);
    r.SetSymbolic(c.symbolic ? 4 | 32 : 32);
    EXPECT_EQ(r.ResolveGlyphKey(c.key), c.glyph) << c.key;
    EXPECT_EQ(DrawnGlyph(r, c.key), c.glyph) << c.key;
  }
  // Widths by name: the post-named glyphs' advances, the others left alone.
  TPDFTrueTypeRasterizer2 r;
  r.Parser().LoadFromString(unicodeFont);
  TGlyphNames names;
  TGlyphWidths widths;
  widths.fill(-1);
  names[0] = "five";
  names[1] = "A";
  names[2] = "nothing";
  r.FillWidthsByName(names, widths);
  EXPECT_EQ(widths[0], 105);
  EXPECT_EQ(widths[1], 136);
  EXPECT_EQ(widths[2], -1);
  EXPECT_EQ(widths[3], -1);  // an empty name names no glyph
}

// Outline calls of glyph Index of a font built from the given glyphs (unitsPerEm Upem).
std::vector<std::string> Outline(const std::vector<std::string>& Glyphs, int Index, uint16_t Upem = 1000,
                                 const TPDFMatrix& M = PDFIdentityMatrix, double X = 0, double Y = 0) {
  auto [glyf, loca] = orvtest::GlyfAndLoca(Glyphs);
  TPDFTrueTypeRasterizer2 r;
  r.Parser().LoadFromString(orvtest::BuildSfnt({{"head", orvtest::HeadTable(Upem)},
                                                {"maxp", orvtest::MaxpTable(static_cast<uint16_t>(Glyphs.size()))},
                                                {"loca", loca}, {"glyf", glyf}}));
  orvtest::RecordingCanvas canvas;
  EXPECT_TRUE(r.DrawGlyph(&canvas, M, X, Y, "GID:" + std::to_string(Index)));
  return canvas.Calls();
}

using Calls = std::vector<std::string>;

TEST(TrueTypeRasterizer, SimpleOutlines) {
  const std::string offAfterFirst =
      orvtest::SimpleGlyph({3}, {{0, 0, true}, {0, 100, false}, {100, 100, false}, {100, 0, false}});
  const std::string firstOff = orvtest::SimpleGlyph({2}, {{0, 100, false}, {100, 100, true}, {100, 0, true}});
  const std::string allOff =
      orvtest::SimpleGlyph({3}, {{0, 0, false}, {0, 100, false}, {100, 100, false}, {100, 0, false}});
  const std::string twoContours =
      orvtest::SimpleGlyph({1, 3}, {{0, 0, true}, {10, 0, true}, {0, 50, true}, {0, 60, true}});
  const std::string backwards = orvtest::SimpleGlyph({5, 2}, {{0, 0, true}, {10, 0, true}, {0, 10, true}});
  // The first point on the curve, the others off: quadratic segments through the implied
  // midpoints, the last one ending at the start.
  EXPECT_EQ(Outline({offAfterFirst}, 0), (Calls{"MoveTo 0 0", "QuadCurveTo 0 100 50 100", "QuadCurveTo 100 100 100 50",
                                                "QuadCurveTo 100 0 0 0", "ClosePath"}));
  // A contour whose first point is off the curve starts at its first on-curve point.
  EXPECT_EQ(Outline({firstOff}, 0), (Calls{"MoveTo 100 100", "LineTo 100 0", "QuadCurveTo 0 100 100 100", "ClosePath"}));
  // Without any on-curve point: from the midpoint of the first and last points.
  EXPECT_EQ(Outline({allOff}, 0), (Calls{"MoveTo 50 0", "QuadCurveTo 0 0 0 50", "QuadCurveTo 0 100 50 100",
                                         "QuadCurveTo 100 100 100 50", "QuadCurveTo 100 0 50 0", "ClosePath"}));
  EXPECT_EQ(Outline({twoContours}, 0),
            (Calls{"MoveTo 0 0", "LineTo 10 0", "ClosePath", "MoveTo 0 50", "LineTo 0 60", "ClosePath"}));
  // End points that run past the points or go backwards draw what the points hold.
  EXPECT_EQ(Outline({backwards}, 0), (Calls{"MoveTo 0 0", "LineTo 10 0", "LineTo 0 10", "ClosePath"}));
  // 2048 units per em scale to 1000; the translation comes before the matrix.
  EXPECT_EQ(Outline({twoContours}, 0, 2048)[1], "LineTo 4.8828125 0");
  EXPECT_EQ(Outline({twoContours}, 0, 1000, {2, 0, 0, 2, 10, 20}, 5, 0)[1], "LineTo 40 20");
}

TEST(TrueTypeRasterizer, CompositeOutlines) {
  const std::string tri = orvtest::SimpleGlyph({2}, {{0, 0, true}, {100, 0, true}, {0, 100, true}});
  BE accent;  // the triangle, and the triangle again 500 units higher
  accent.s16(-1).s16(0).s16(0).s16(0).s16(0);
  accent.u16(TTCompArgsAreXYValues | TTCompMoreComponents).u16(0).u8(0).u8(0);
  accent.u16(TTCompArgsAreWords | TTCompArgsAreXYValues).u16(0).s16(0).s16(500);
  BE half;  // the triangle at half size
  half.s16(-1).s16(0).s16(0).s16(0).s16(0).u16(TTCompArgsAreXYValues | TTCompHaveScale).u16(0).u8(0).u8(0).u16(0x2000);
  BE nested;  // the accent glyph moved 1000 units right
  nested.s16(-1).s16(0).s16(0).s16(0).s16(0).u16(TTCompArgsAreWords | TTCompArgsAreXYValues).u16(1).s16(1000).s16(0);
  BE cycle;  // itself three times, then the triangle
  cycle.s16(-1).s16(0).s16(0).s16(0).s16(0);
  for (int i = 0; i < 3; ++i) cycle.u16(TTCompArgsAreXYValues | TTCompMoreComponents).u16(4).u8(0).u8(0);
  cycle.u16(TTCompArgsAreXYValues).u16(0).u8(0).u8(0);
  BE outside;  // a component glyph index past the font
  outside.s16(-1).s16(0).s16(0).s16(0).s16(0).u16(TTCompArgsAreXYValues).u16(999).u8(0).u8(0);
  const std::vector<std::string> glyphs = {tri, accent.s, half.s, nested.s, cycle.s, outside.s};
  const Calls triangle = {"MoveTo 0 0", "LineTo 100 0", "LineTo 0 100", "ClosePath"};
  Calls twice = triangle;
  for (const char* c : {"MoveTo 0 500", "LineTo 100 500", "LineTo 0 600", "ClosePath"}) twice.push_back(c);
  EXPECT_EQ(Outline(glyphs, 1), twice);
  EXPECT_EQ(Outline(glyphs, 2), (Calls{"MoveTo 0 0", "LineTo 50 0", "LineTo 0 50", "ClosePath"}));
  const Calls moved = Outline(glyphs, 3);
  ASSERT_EQ(moved.size(), 8u);
  EXPECT_EQ(moved[0], "MoveTo 1000 0");
  EXPECT_EQ(moved[4], "MoveTo 1000 500");
  // A glyph that contains itself ends: bounded depth and visits.
  const Calls cyc = Outline(glyphs, 4);
  EXPECT_FALSE(cyc.empty());
  EXPECT_LE(cyc.size(), static_cast<size_t>(4 * TPDFTrueTypeRasterizer2::MaxGlyphVisits));
  EXPECT_TRUE(Outline(glyphs, 5).empty());
}

TEST(TrueTypeRasterizer, CacheAndEmptyFonts) {
  TPDFTrueTypeRasterizer2 empty;
  orvtest::RecordingCanvas canvas;
  EXPECT_FALSE(empty.DrawGlyph(&canvas, PDFIdentityMatrix, 0, 0, "A"));
  EXPECT_TRUE(canvas.Calls().empty());

  const std::string font = KeyFont(Cmap({{3, 1, Format4(0x41, 36)}}), true);
  TPDFTrueTypeRasterizer2 r;
  r.Parser().LoadFromString(font);
  r.DrawGlyph(&canvas, PDFIdentityMatrix, 0, 0, "U+0041");
  EXPECT_EQ(canvas.Calls()[0], "MoveTo 361 0");
  EXPECT_EQ(r.CachedShapeCount(), 1u);
  // The same key with another matrix replays the recorded outline; even a new font in the
  // parser does not rebuild it.
  r.Parser().LoadFromString(KeyFont(Cmap({{3, 1, Format4(0x41, 7)}}), true));
  canvas.Clear();
  r.DrawGlyph(&canvas, {2, 0, 0, 2, 0, 0}, 0, 0, "U+0041");
  EXPECT_EQ(canvas.Calls()[0], "MoveTo 722 0");
  EXPECT_EQ(r.CachedShapeCount(), 1u);
  // A key that names nothing draws glyph 0 and is cached too; case matters in keys.
  canvas.Clear();
  r.DrawGlyph(&canvas, PDFIdentityMatrix, 0, 0, "u+0041");
  EXPECT_EQ(canvas.Calls()[0], "MoveTo 1 0");
  EXPECT_EQ(r.CachedShapeCount(), 2u);
  // A null canvas receives nothing.
  EXPECT_TRUE(r.DrawGlyph(nullptr, PDFIdentityMatrix, 0, 0, "U+0041"));
}

// ---- installed fonts ----------------------------------------------------------------------------

TEST(TrueTypeRasterizer, SystemFonts) {
  if (!fs::exists(LiberationSans)) GTEST_SKIP() << "pinned fonts are not installed";
  TPDFTrueTypeRasterizer2 r;
  r.Font().Name = "Arial";
  r.LoadSystemFont();
  EXPECT_GT(r.Parser().GlyphCount(), 2000);
  EXPECT_FALSE(r.CFFFlag());
  EXPECT_TRUE(r.FontData().empty());
  EXPECT_EQ(r.Parser().CollectionStartOffset(), 0);
  EXPECT_EQ(r.Parser().FindGlyphName("A"), r.ResolveGlyphKey("U+0041"));
  orvtest::RecordingCanvas canvas;
  EXPECT_TRUE(r.DrawGlyph(&canvas, PDFIdentityMatrix, 0, 0, "U+0049"));
  EXPECT_EQ(canvas.Calls().size(), 5u);  // "I": a move, three lines, a close
  // An OpenType font with CFF outlines keeps its data for the CFF reader.
  const char* nimbus = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
  if (fs::exists(nimbus)) {
    TPDFTrueTypeRasterizer2 c;
    c.Font().Name = "Nimbus Sans";
    c.LoadSystemFont();
    EXPECT_TRUE(c.CFFFlag());
    EXPECT_EQ(c.FontData(), orvtest::ReadFileBytes(nimbus));
    EXPECT_GT(c.Parser().CFFTableOffset(), 0);
  }
  // A member of a collection: the data from its own offset table on, table offsets reduced by
  // the collection start.
  const std::string a = orvtest::ReadFileBytes(std::string(ORV_SOURCE_DIR) + "/fuzz/corpus/truetype/sans_subset.ttf");
  const std::string b = orvtest::ReadFileBytes(std::string(ORV_SOURCE_DIR) + "/fuzz/corpus/truetype/serif_subset.ttf");
  std::vector<uint32_t> offsets;
  const std::string ttc = orvtest::BuildCollection({a, b}, &offsets);
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "two.ttc", ttc);
  const plat::FontFace member{(dir / "two.ttc").string(), 1};
  EXPECT_EQ(plat::GetFontData(member, "ttcf", 0, nullptr, 0), ttc.size());
  EXPECT_EQ(plat::GetFontData(member, "", 0, nullptr, 0), ttc.size() - offsets[1]);
  TPDFTrueTypeRasterizer2 m;
  m.LoadSystemFontFace(member);
  EXPECT_EQ(m.Parser().CollectionStartOffset(), static_cast<int32_t>(offsets[1]));
  TPDFTrueTypeRasterizer2 alone;
  alone.Parser().LoadFromString(b);
  ASSERT_GT(alone.Parser().GlyphCount(), 2);
  EXPECT_EQ(m.Parser().GlyphCount(), alone.Parser().GlyphCount());
  for (int g = 0; g < alone.Parser().GlyphCount(); ++g) {
    orvtest::RecordingCanvas x, y;
    m.DrawGlyph(&x, PDFIdentityMatrix, 0, 0, "GID:" + std::to_string(g));
    alone.DrawGlyph(&y, PDFIdentityMatrix, 0, 0, "GID:" + std::to_string(g));
    EXPECT_EQ(x.Calls(), y.Calls()) << g;
  }
}

// Contours as closed segment lists, rotated to a canonical start, for comparing outlines whose
// contours start at different points.
using Contour = std::vector<std::vector<double>>;

std::vector<Contour> Canonical(const std::vector<std::vector<double>>& Segments /* kind, points */) {
  std::vector<Contour> out;
  Contour cur;
  std::vector<double> start, last;
  auto finish = [&] {
    if (cur.empty() && start.empty()) return;
    if (!start.empty() && last != start) cur.push_back({'L', start[0], start[1]});
    // Leave out lines of no length.
    Contour c;
    std::vector<double> prev = start;
    for (auto& s : cur) {
      std::vector<double> end(s.end() - 2, s.end());
      if (s[0] == 'L' && std::fabs(end[0] - prev[0]) < 1e-9 && std::fabs(end[1] - prev[1]) < 1e-9) continue;
      c.push_back(s);
      prev = end;
    }
    if (!c.empty()) std::rotate(c.begin(), std::min_element(c.begin(), c.end()), c.end());
    out.push_back(c);
    cur.clear();
    start.clear();
  };
  for (const auto& s : Segments) {
    if (s[0] == 'M') {
      finish();
      start = {s[1], s[2]};
      last = start;
    } else if (s[0] == 'Z') {
      finish();
    } else {
      cur.push_back(s);
      last = {s[s.size() - 2], s[s.size() - 1]};
    }
  }
  finish();
  std::sort(out.begin(), out.end());
  return out;
}

bool Near(const std::vector<Contour>& A, const std::vector<Contour>& B, double Tolerance) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i) {
    if (A[i].size() != B[i].size()) return false;
    for (size_t k = 0; k < A[i].size(); ++k) {
      if (A[i][k].size() != B[i][k].size() || A[i][k][0] != B[i][k][0]) return false;
      for (size_t v = 1; v < A[i][k].size(); ++v)
        if (std::fabs(A[i][k][v] - B[i][k][v]) > Tolerance) return false;
    }
  }
  return true;
}

TEST(TrueTypeRasterizer, OutlinesMatchFreeType) {
  struct Font {
    const char* file;
    std::vector<uint32_t> chars;
  };
  const std::vector<Font> fonts = {{DejaVuSans, {'a', 'g', 'O', '&', 0xE9, 0xC5, 0x1FA, 0x2211, 0x416}},
                                   {LiberationSans, {'S', '@', 0xE9, 0xC5, 0x1FA, 0x20AC, 0x0151}}};
  int compared = 0;
  for (const Font& f : fonts) {
    if (!fs::exists(f.file)) GTEST_SKIP() << "pinned fonts are not installed";
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(ORV_SOURCE_DIR) + "/tests/support/ftdump.py",
                                     f.file, "0", "0", "65536", "0", "0", "65536"};
    for (uint32_t c : f.chars) argv.push_back(std::to_string(c));
    const auto r = orvtest::RunTool(argv);
    if (r.exit_code != 0) GTEST_SKIP() << "python3 with freetype is not available: " << r.err;
    TPDFTrueTypeRasterizer2 ras;
    ras.Parser().LoadFromString(orvtest::ReadFileBytes(f.file));
    const double scale = 1000.0 / ras.Parser().HeadInfo().unitsPerEm;
    std::map<uint32_t, std::vector<std::vector<double>>> expected;
    uint32_t current = 0;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
      std::istringstream l(line);
      char kind;
      l >> kind;
      if (kind == 'G') {
        l >> current;
        continue;
      }
      std::vector<double> s{static_cast<double>(kind)};
      for (double v; l >> v;) s.push_back(v * scale);
      expected[current].push_back(s);
    }
    for (uint32_t c : f.chars) {
      orvtest::RecordingCanvas canvas;
      char key[16];
      std::snprintf(key, sizeof key, "U+%04X", c);
      ASSERT_TRUE(ras.DrawGlyph(&canvas, PDFIdentityMatrix, 0, 0, key));
      std::vector<std::vector<double>> ours;
      for (const std::string& call : canvas.Calls()) {
        std::istringstream l(call);
        std::string slot;
        l >> slot;
        std::vector<double> s{static_cast<double>(slot == "MoveTo" ? 'M' : slot == "LineTo" ? 'L' : slot == "QuadCurveTo" ? 'Q' : 'Z')};
        for (double v; l >> v;) s.push_back(v);
        ours.push_back(s);
      }
      ASSERT_FALSE(expected[c].empty()) << c;
      // FreeType's implied midpoints are whole font units (truncated): half a unit of tolerance.
      EXPECT_TRUE(Near(Canonical(ours), Canonical(expected[c]), 0.5 * scale + 1e-9)) << f.file << " U+" << std::hex << c;
      ++compared;
    }
  }
  EXPECT_EQ(compared, 16);
}

TEST(TrueTypeRasterizer, InstalledOutlineDrawer) {
  if (!fs::exists(LiberationSans) || !fs::exists("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"))
    GTEST_SKIP() << "pinned fonts are not installed";
  TPDFSimpleTrueTypeRasterizer s;
  EXPECT_EQ(s.GlyphScale(), 1.0);
  s.Font().Name = "MS UI Gothic";
  s.Font().Charset = 128;
  orvtest::RecordingCanvas canvas;
  // "GID:" and "CID:" keys name a UTF-16 character; U+3042 has an outline.
  EXPECT_TRUE(s.DrawGlyph(&canvas, PDFIdentityMatrix, 0, 0, "GID:12354"));
  EXPECT_GT(canvas.Calls().size(), 10u);
  EXPECT_EQ(canvas.Calls()[0].rfind("MoveTo", 0), 0u);
  // A plain glyph name asks for character 0: nothing drawn, False.
  canvas.Clear();
  EXPECT_FALSE(s.DrawGlyph(&canvas, PDFIdentityMatrix, 0, 0, "A"));
  EXPECT_TRUE(canvas.Calls().empty());
  EXPECT_FALSE(s.DrawGlyph(&canvas, PDFIdentityMatrix, 0, 0, "CID:x"));
  // The same outline as the glyf drawer's, within the installed outline's 1/64 pixel (of 1000
  // per em) and the tiny skew of its transformation: "I" of Arial.
  TPDFSimpleTrueTypeRasterizer a;
  a.Font().Name = "Arial";
  orvtest::RecordingCanvas x, y;
  EXPECT_TRUE(a.DrawGlyph(&x, {0.5, 0, 0, 0.5, 3, 4}, 10, 0, "CID:73"));
  TPDFTrueTypeRasterizer2 g;
  g.Font().Name = "Arial";
  g.LoadSystemFont();
  g.DrawGlyph(&y, {0.5, 0, 0, 0.5, 3, 4}, 10, 0, "U+0049");
  ASSERT_EQ(x.Calls().size(), y.Calls().size() + 1);  // the closing line back to the start
  for (size_t i = 0; i + 1 < y.Calls().size(); ++i) {
    double x1, y1, x2, y2;
    char s1[16], s2[16];
    ASSERT_EQ(std::sscanf(x.Calls()[i].c_str(), "%15s %lf %lf", s1, &x1, &y1), 3) << x.Calls()[i];
    ASSERT_EQ(std::sscanf(y.Calls()[i].c_str(), "%15s %lf %lf", s2, &x2, &y2), 3) << y.Calls()[i];
    EXPECT_STREQ(s1, s2);
    EXPECT_NEAR(x1, x2, 0.05);
    EXPECT_NEAR(y1, y2, 0.05);
  }
}

}  // namespace

namespace {

// The fallback dingbat font (a symbolic TrueType font with a (3,0) subtable at 0xF020..0xF0FE)
// draws through the symbolic look-up.
TEST(TrueTypeRasterizer, FallbackDingbatFont) {
  TPDFTrueTypeRasterizer2 r;
  r.Parser().LoadFromString(GetFallbackTrueTypeFont());
  r.SetSymbolic(4);
  ASSERT_GT(r.Parser().GlyphCount(), 200);
  const int32_t table = r.Parser().FindCmapSubtable(3, 0);
  ASSERT_GE(table, 0);
  int drawn = 0;
  for (uint32_t code = 0x21; code <= 0x7E; ++code) {
    orvtest::RecordingCanvas canvas;
    EXPECT_TRUE(r.DrawGlyph(&canvas, PDFIdentityMatrix, 0, 0, CIDGlyphKey(code)));
    const int32_t g = r.ResolveGlyphKey(CIDGlyphKey(code));
    TPDFTTEncodingRecord rec;
    r.Parser().GetCmapSubtable(table, rec);
    for (size_t i = 0; i < rec.codes.size(); ++i)
      if (rec.codes[i] == (0xF000 | code)) EXPECT_EQ(g, rec.glyphIds[i]) << code;
    drawn += !canvas.Calls().empty();
  }
  EXPECT_GT(drawn, 80);
}

}  // namespace
