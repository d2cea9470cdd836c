// The TrueType table parser: whole Debian fonts against fontTools, built fonts for the table
// formats and edge cases, and damaged fonts that must never read outside the data.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "engine/fonts/OrvelPDFFontConst.h"
#include "engine/fonts/PDFTrueTypeParser.h"
#include "support/TestSupport.h"
#include "SfntBuilder.h"

namespace fs = std::filesystem;
using orvtest::BE;
using orvtest::BuildSfnt;

namespace {

// ---------------------------------------------------------------------------------------------
// Whole fonts against fontTools

const char* const PinnedFonts[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-BoldItalic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Italic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-BoldItalic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Italic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-BoldItalic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
    // The Japanese fonts that stand in for the Windows Gothic and Mincho faces.
    "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
    "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf",
};

class WholeFont : public testing::TestWithParam<const char*> {};

// Collects mismatches, reporting only the first few of each kind.
struct Mismatches {
  std::map<char, int> count;
  void Add(char Kind, const std::string& What) {
    if (count[Kind]++ < 5) ADD_FAILURE() << What;
  }
  int Total() const {
    int n = 0;
    for (auto& [k, v] : count) n += v;
    return n;
  }
};

TEST_P(WholeFont, MatchesFontTools) {
  const fs::path font = GetParam();
  if (!fs::exists(font)) GTEST_SKIP() << font << " is not installed";
  const auto r = orvtest::RunTool(
      {"/usr/bin/python3", std::string(ORV_SOURCE_DIR) + "/tests/engine/fonts/ttdump.py", font.string()}, {}, 300);
  if (r.exit_code != 0) GTEST_SKIP() << "python3 with fontTools is not available: " << r.err;

  TPDFTrueTypeParser p;
  p.LoadFromString(orvtest::ReadFileBytes(font));
  const uint16_t upem = p.HeadInfo().unitsPerEm;
  Mismatches bad;
  int glyphsCompared = 0, namesCompared = 0, advancesCompared = 0, codesCompared = 0, bestCompared = 0;
  std::vector<bool> seenGlyph(static_cast<size_t>(p.GlyphCount()), false);
  std::map<std::tuple<int, int, int>, std::map<int, int>> expectedCmaps;
  int lastGid = -1, componentIndex = 0;
  // The (3,1) subtable, which the glyph drawer looks characters up in.
  std::map<int, int> best;
  if (const int32_t i = p.FindCmapSubtable(3, 1); i >= 0) {
    const TPDFTTEncodingRecord& rec = p.Cmap().encodingRecords[static_cast<size_t>(i)];
    for (size_t k = 0; k < rec.codes.size(); ++k) best.emplace(rec.codes[k], rec.glyphIds[k]);
  }
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream l(line);
    char kind;
    l >> kind;
    if (kind == 'U') {
      int u, n, h;
      l >> u >> n >> h;
      EXPECT_EQ(upem, u);
      EXPECT_EQ(p.NumGlyphs(), n);
      EXPECT_EQ(p.GlyphCount(), n);
      EXPECT_EQ(p.Hhea().numberOfHMetrics, h);
    } else if (kind == 'N') {
      int gid;
      std::string name;
      l >> gid >> name;
      ++namesCompared;
      if (gid >= p.PostNameCount() || p.Post().glyphNames[static_cast<size_t>(gid)] != name)
        bad.Add('N', "post name of glyph " + std::to_string(gid) + " is not " + name);
    } else if (kind == 'A') {
      int gid, adv;
      l >> gid >> adv;
      ++advancesCompared;
      if (p.GlyphAdvance(gid) != adv * 1000 / upem)
        bad.Add('A', "advance of glyph " + std::to_string(gid) + ": " + std::to_string(p.GlyphAdvance(gid)) +
                         " instead of " + std::to_string(adv * 1000 / upem));
    } else if (kind == 'S') {
      int gid, nc;
      l >> gid >> nc;
      const TPDFTTglyfTable* g = p.Glyph(gid);
      ASSERT_NE(g, nullptr);
      seenGlyph[static_cast<size_t>(gid)] = true;
      ++glyphsCompared;
      std::vector<uint16_t> ends;
      std::string tok;
      while (l >> tok && tok != ";") ends.push_back(static_cast<uint16_t>(std::stoi(tok)));
      std::vector<std::array<int, 3>> pts;
      while (l >> tok) {
        std::array<int, 3> a{};
        std::sscanf(tok.c_str(), "%d,%d,%d", &a[0], &a[1], &a[2]);
        pts.push_back(a);
      }
      bool same = g->numberOfContours == nc && g->endPtsOfContours == ends && g->points.size() == pts.size() &&
                  g->flags.size() == pts.size() && g->components.empty();
      for (size_t i = 0; same && i < pts.size(); ++i)
        same = g->points[i].x == pts[i][0] && g->points[i].y == pts[i][1] && (g->flags[i] & 1) == pts[i][2];
      if (!same) bad.Add('S', "outline of glyph " + std::to_string(gid) + " differs");
    } else if (kind == 'C') {
      int gid, index, xy, a1, a2;
      double xx, xy2, yx, yy;
      l >> gid >> index >> xy >> a1 >> a2 >> xx >> xy2 >> yx >> yy;
      const TPDFTTglyfTable* g = p.Glyph(gid);
      ASSERT_NE(g, nullptr);
      // Components arrive in file order; count which one this is.
      componentIndex = gid == lastGid ? componentIndex + 1 : 0;
      lastGid = gid;
      if (!seenGlyph[static_cast<size_t>(gid)]) ++glyphsCompared;
      seenGlyph[static_cast<size_t>(gid)] = true;
      if (g->numberOfContours != 0 || componentIndex >= static_cast<int>(g->components.size())) {
        bad.Add('C', "composite glyph " + std::to_string(gid) + " lacks component " + std::to_string(componentIndex));
        continue;
      }
      const TPDFTTComponent& c = g->components[static_cast<size_t>(componentIndex)];
      const bool same = c.glyphIndex == index && ((c.flags & TTCompArgsAreXYValues) != 0) == (xy != 0) &&
                        c.argument1 == a1 && c.argument2 == a2 && c.xScale == xx && c.scale01 == xy2 &&
                        c.scale10 == yx && c.yScale == yy;
      if (!same) bad.Add('C', "component " + std::to_string(componentIndex) + " of glyph " + std::to_string(gid) + " differs");
    } else if (kind == 'M') {
      int pid, eid, fmt, code, gid;
      l >> pid >> eid >> fmt >> code >> gid;
      expectedCmaps[{pid, eid, fmt}][code] = gid;
    } else if (kind == 'B') {
      int code, gid;
      l >> code >> gid;
      if (code > 0xFFFF) continue;
      ++bestCompared;
      auto it = best.find(code);
      if (it == best.end() || it->second != gid)
        bad.Add('B', "best cmap code " + std::to_string(code) + " -> " + std::to_string(gid));
    }
  }
  // Every glyph that fontTools reads as empty is empty here too.
  for (int32_t gid = 0; gid < p.GlyphCount(); ++gid)
    if (!seenGlyph[static_cast<size_t>(gid)]) {
      const TPDFTTglyfTable* g = p.Glyph(gid);
      if (g->numberOfContours != 0 || !g->points.empty() || !g->components.empty())
        bad.Add('E', "glyph " + std::to_string(gid) + " should be empty");
    }
  // Every format 0/4/6 subtable: the same code -> glyph map (fontTools leaves out the final
  // 0xFFFF segment, as the parser does, and the codes that map to glyph 0).
  for (const auto& rec : p.Cmap().encodingRecords) {
    if (rec.format != 0 && rec.format != 4 && rec.format != 6) continue;
    std::map<int, int> ours;
    for (size_t i = 0; i < rec.codes.size(); ++i)
      if (rec.glyphIds[i] != 0) ours.emplace(rec.codes[i], rec.glyphIds[i]);
    const auto& want = expectedCmaps[{rec.platformID, rec.encodingID, rec.format}];
    codesCompared += static_cast<int>(want.size());
    if (ours != want)
      bad.Add('M', "cmap (" + std::to_string(rec.platformID) + "," + std::to_string(rec.encodingID) + ") format " +
                       std::to_string(rec.format) + " differs: " + std::to_string(ours.size()) + " codes against " +
                       std::to_string(want.size()));
  }
  EXPECT_EQ(bad.Total(), 0);
  EXPECT_GT(glyphsCompared, 100);
  EXPECT_GT(codesCompared, 100);
  EXPECT_GT(bestCompared, 100);
  std::printf("%s: %d glyph outlines, %d names, %d advances, %d cmap codes, %d best-cmap codes compared\n",
              font.filename().c_str(), glyphsCompared, namesCompared, advancesCompared, codesCompared, bestCompared);
}

INSTANTIATE_TEST_SUITE_P(PinnedFonts, WholeFont, testing::ValuesIn(PinnedFonts),
                         [](const testing::TestParamInfo<const char*>& I) {
                           std::string n = fs::path(I.param).stem().string();
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// ---------------------------------------------------------------------------------------------
// Built fonts

std::string PostTable(uint32_t Version, const std::string& Rest) {
  BE t;
  t.u32(Version).u32(0xFFF40000).s16(-100).s16(50).u32(1).u32(0).u32(0).u32(0).u32(0);
  return t.s + Rest;
}

// A cmap table with the given (platform, encoding, subtable) records, subtables laid out in order.
std::string CmapTable(const std::vector<std::tuple<uint16_t, uint16_t, std::string>>& Records) {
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

struct Segment {
  uint16_t start, end;
  int16_t delta;
  uint16_t rangeOffset;
};
std::string Format4(const std::vector<Segment>& Segs, const std::vector<uint16_t>& GlyphArray) {
  const uint32_t n = static_cast<uint32_t>(Segs.size());
  BE t;
  t.u16(4).u16(16 + 8 * n + 2 * static_cast<uint32_t>(GlyphArray.size())).u16(0).u16(2 * n).u16(0).u16(0).u16(0);
  for (auto& s : Segs) t.u16(s.end);
  t.u16(0);
  for (auto& s : Segs) t.u16(s.start);
  for (auto& s : Segs) t.s16(s.delta);
  for (auto& s : Segs) t.u16(s.rangeOffset);
  for (uint16_t g : GlyphArray) t.u16(g);
  return t.s;
}

TEST(TrueTypeParser, SfntVersionsAndDirectory) {
  // Another version is not accepted, nor a too short file, nor a collection of no fonts.
  for (uint32_t v : {0x74746366u /* ttcf */, 0x00020000u, 0x12345678u}) {
    TPDFTrueTypeParser p;
    p.LoadFromString(BuildSfnt({{"head", orvtest::HeadTable(1000)}, {"maxp", orvtest::MaxpTable(3)}}, v));
    EXPECT_TRUE(p.Directory().empty()) << std::hex << v;
    EXPECT_EQ(p.GlyphCount(), 0);
    EXPECT_EQ(p.HeadInfo().unitsPerEm, 2048);
  }
  for (const std::string& tiny : {std::string(), std::string("\0\1", 2)}) {
    TPDFTrueTypeParser p;
    p.LoadFromString(tiny);
    EXPECT_TRUE(p.Directory().empty());
  }
  // 'true', 'typ1' and 'OTTO' are accepted; the OpenType font gives its CFF offset and no glyphs.
  for (uint32_t v : {0x74727565u, 0x74797031u, 0x4F54544Fu}) {
    TPDFTrueTypeParser p;
    p.LoadFromString(BuildSfnt({{"head", orvtest::HeadTable(1000)}, {"maxp", orvtest::MaxpTable(3)},
                                {"CFF ", std::string(40, 'x')}}, v));
    ASSERT_EQ(p.Directory().size(), 3u);
    EXPECT_EQ(p.FindTable("CFF "), 2);
    EXPECT_EQ(p.FindTable("cff "), -1);
    EXPECT_EQ(p.CFFTableOffset(), 12 + 3 * 16 + 56 + 8);
    EXPECT_EQ(p.Directory()[2].length, 40u);
    EXPECT_EQ(p.Directory()[2].offsetPosition, 12 + 2 * 16 + 8);
    EXPECT_TRUE(p.Glyphs().empty());
    EXPECT_EQ(p.GlyphCount(), 3);
    EXPECT_EQ(p.HeadInfo().unitsPerEm, 1000);
    EXPECT_EQ(p.HeadInfo().modified, 67890);
    EXPECT_EQ(p.HeadInfo().yMin, -20);
  }
  // A collection given whole stands for its first font (its table offsets count from the start
  // of the collection); a collection whose first member is itself a collection header gives
  // nothing.
  {
    std::vector<uint32_t> offsets;
    const std::string first = BuildSfnt({{"head", orvtest::HeadTable(1000)}, {"maxp", orvtest::MaxpTable(7)}});
    const std::string second = BuildSfnt({{"head", orvtest::HeadTable(2000)}, {"maxp", orvtest::MaxpTable(9)}});
    const std::string ttc = orvtest::BuildCollection({first, second}, &offsets);
    TPDFTrueTypeParser c;
    c.LoadFromString(ttc);
    ASSERT_EQ(c.Directory().size(), 2u);
    EXPECT_EQ(c.HeadInfo().unitsPerEm, 1000);
    EXPECT_EQ(c.GlyphCount(), 7);
    std::string nested = ttc;
    nested.replace(offsets[0], 4, "ttcf");
    TPDFTrueTypeParser n;
    n.LoadFromString(nested);
    EXPECT_TRUE(n.Directory().empty());
  }
  // The collection start offset is taken off every table offset.
  TPDFTrueTypeParser p;
  p.SetCollectionStartOffset(100);
  std::string font = BuildSfnt({{"CFF ", "abcd"}});
  p.LoadFromString(font);
  EXPECT_EQ(p.CFFTableOffset(), 12 + 16 - 100);
  TPDFTrueTypeParser none;
  none.LoadFromString(BuildSfnt({{"glyf", ""}}));
  EXPECT_EQ(none.CFFTableOffset(), 0);
}

TEST(TrueTypeParser, LocaAndGlyphBounds) {
  // Long loca: an offset above 0xFFFFFF reads as 0; glyph 1 has length 0, glyph 2 starts past the
  // end of the data, glyph 3 is a simple square.
  const std::string square = orvtest::SimpleGlyph({3}, {{0, 0, true}, {0, 100, true}, {100, 100, true}, {100, 0, true}});
  BE loca;
  loca.u32(0).u32(0x01000000).u32(0x00100000).u32(0x00100010).u32(0).u32(static_cast<uint32_t>(square.size()));
  BE glyf;
  glyf.raw(square);
  // glyph 0: 0..0 (0x01000000 read as 0: empty), glyph 1: 0..0x100000 (the square), glyph 2:
  // starts past the end (empty), glyph 3: negative length (empty), glyph 4: the square.
  TPDFTrueTypeParser p;
  p.LoadFromString(BuildSfnt({{"head", orvtest::HeadTable(1000, 1)}, {"maxp", orvtest::MaxpTable(5)},
                              {"loca", loca.s}, {"glyf", glyf.s}}));
  ASSERT_EQ(p.Loca().size(), 6u);
  EXPECT_EQ(p.Loca()[1], 0);
  EXPECT_EQ(p.Loca()[2], 0x00100000);
  for (int g : {0, 2, 3}) EXPECT_TRUE(p.Glyph(g)->points.empty()) << g;
  EXPECT_EQ(p.Glyph(1)->points.size(), 4u);
  ASSERT_EQ(p.Glyph(4)->points.size(), 4u);
  EXPECT_EQ(p.Glyph(4)->points[2], (TPDFTTPoint{100, 100}));
  EXPECT_EQ(p.Glyph(4)->xMax, 1000);
  // Out-of-range requests.
  TPDFTTglyfTable out;
  out.numberOfContours = 7;
  out.xMin = 3;
  p.GetGlyph(-1, out);
  EXPECT_EQ(out.numberOfContours, 0);
  EXPECT_EQ(out.xMin, 3);
  p.GetGlyph(5, out);
  EXPECT_EQ(out.numberOfContours, 0);
  p.GetGlyph(4, out);
  EXPECT_EQ(out.numberOfContours, 1);
  // A head table naming an unknown loca format (seen as 256 in a real embedded font): the loca
  // table's length tells the entry size, long for 4 bytes per entry, short for 2; a table too
  // short for either gives offsets 0 and so empty glyphs.
  TPDFTrueTypeParser q;
  q.LoadFromString(BuildSfnt({{"head", orvtest::HeadTable(1000, 256)}, {"maxp", orvtest::MaxpTable(5)},
                              {"loca", loca.s}, {"glyf", glyf.s}}));
  EXPECT_EQ(q.Loca(), p.Loca());
  EXPECT_EQ(q.Glyph(4)->points.size(), 4u);
  auto [shortGlyf, shortLoca] = orvtest::GlyfAndLoca({"", square});
  TPDFTrueTypeParser qs;
  qs.LoadFromString(BuildSfnt({{"head", orvtest::HeadTable(1000, 7)}, {"maxp", orvtest::MaxpTable(2)},
                               {"loca", shortLoca}, {"glyf", shortGlyf}}));
  EXPECT_EQ(qs.Loca(), (std::vector<int32_t>{0, 0, static_cast<int32_t>(shortGlyf.size())}));
  EXPECT_EQ(qs.Glyph(1)->points.size(), 4u);
  TPDFTrueTypeParser qz;
  qz.LoadFromString(BuildSfnt({{"head", orvtest::HeadTable(1000, 7)}, {"maxp", orvtest::MaxpTable(5)},
                               {"loca", loca.s.substr(0, 10)}, {"glyf", glyf.s}}));
  EXPECT_EQ(qz.Loca(), std::vector<int32_t>(6, 0));
  TPDFTrueTypeParser r;
  r.LoadFromString(BuildSfnt({{"head", orvtest::HeadTable(1000, 1)}, {"maxp", orvtest::MaxpTable(5)}, {"glyf", glyf.s}}));
  ASSERT_EQ(r.Glyphs().size(), 5u);
  for (const auto& g : r.Glyphs()) EXPECT_TRUE(g.points.empty());
}

TEST(TrueTypeParser, SimpleGlyphFlagsAndCoordinates) {
  // Three points; the first flag repeats 5 times (only 2 more are stored), the coordinates use
  // the short and same forms: x: +10 (short positive), same, -3 (short negative);
  // y: 300 (word), same, +7 (short positive).
  BE g;
  g.s16(1).s16(0).s16(0).s16(0).s16(0).u16(2).u16(2).u8(0xAA).u8(0xBB);  // two instruction bytes
  // flag: on curve, x short, x positive, y same... use per-point flags via repeat of one flag is
  // needed for the overrun case: flag 0x01|0x02|0x10|0x08 repeated 5.
  g.u8(0x01 | 0x02 | 0x10 | 0x08).u8(5);
  g.u8(10).u8(0).u8(3);  // x bytes for three points: +10, +0, +3
  g.s16(300).s16(0).s16(7);  // y words (flags have no y bits)
  auto [glyf, loca] = orvtest::GlyfAndLoca({g.s});
  TPDFTrueTypeParser p;
  p.LoadFromString(BuildSfnt({{"head", orvtest::HeadTable(1000)}, {"maxp", orvtest::MaxpTable(1)},
                              {"loca", loca}, {"glyf", glyf}}));
  const TPDFTTglyfTable* t = p.Glyph(0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->flags.size(), 3u);
  ASSERT_EQ(t->points.size(), 3u);
  EXPECT_EQ(t->points[0], (TPDFTTPoint{10, 300}));
  EXPECT_EQ(t->points[1], (TPDFTTPoint{10, 300}));
  EXPECT_EQ(t->points[2], (TPDFTTPoint{13, 307}));

  // Mixed flags: x short negative, x same, y short positive/negative.
  BE h;
  h.s16(1).s16(0).s16(0).s16(0).s16(0).u16(1).u16(0);
  h.u8(0x02 | 0x04 | 0x20).u8(0x10 | 0x04 | 0x01);  // p0: x -b, y +b; p1: x same, y -b
  h.u8(5).u8(9).u8(4);                               // x of p0; y of p0, y of p1
  auto [glyf2, loca2] = orvtest::GlyfAndLoca({h.s});
  TPDFTrueTypeParser q;
  q.LoadFromString(BuildSfnt({{"head", orvtest::HeadTable(1000)}, {"maxp", orvtest::MaxpTable(1)},
                              {"loca", loca2}, {"glyf", glyf2}}));
  ASSERT_EQ(q.Glyph(0)->points.size(), 2u);
  EXPECT_EQ(q.Glyph(0)->points[0], (TPDFTTPoint{-5, 9}));
  EXPECT_EQ(q.Glyph(0)->points[1], (TPDFTTPoint{-5, 5}));
  EXPECT_EQ(q.Glyph(0)->flags[1] & 1, 1);
}

TEST(TrueTypeParser, CompositeComponents) {
  BE c;
  c.s16(-1).s16(0).s16(0).s16(0).s16(0);
  // 1: words, xy, two-by-two, more
  c.u16(TTCompArgsAreWords | TTCompArgsAreXYValues | TTCompHaveTwoByTwo | TTCompMoreComponents).u16(3);
  c.s16(-300).s16(500).u16(0x4000).u16(0x2000).u16(0xE000).u16(0xC000);  // 1, 0.5, -0.5, -1
  // 2: bytes, scale 0.5, more
  c.u16(TTCompArgsAreXYValues | TTCompHaveScale | TTCompMoreComponents).u16(4).u8(0xFF).u8(7).u16(0x2000);
  // 3: bytes (point numbers), x and y scale, last
  c.u16(TTCompHaveXYScale).u16(5).u8(2).u8(9).u16(0x1000).u16(0x7FFF);
  c.u16(0).u8(0xFF);  // instructions are not read
  auto [glyf, loca] = orvtest::GlyfAndLoca({c.s});
  TPDFTrueTypeParser p;
  p.LoadFromString(BuildSfnt({{"head", orvtest::HeadTable(1000)}, {"maxp", orvtest::MaxpTable(1)},
                              {"loca", loca}, {"glyf", glyf}}));
  const TPDFTTglyfTable* g = p.Glyph(0);
  EXPECT_EQ(g->numberOfContours, 0);
  ASSERT_EQ(g->components.size(), 3u);
  const auto& a = g->components[0];
  EXPECT_EQ(a.glyphIndex, 3);
  EXPECT_EQ(a.argument1, -300);
  EXPECT_EQ(a.argument2, 500);
  EXPECT_EQ(a.xScale, 1.0);
  EXPECT_EQ(a.scale01, 0.5);
  EXPECT_EQ(a.scale10, -0.5);
  EXPECT_EQ(a.yScale, -1.0);
  const auto& b = g->components[1];
  EXPECT_EQ(b.argument1, -1);
  EXPECT_EQ(b.argument2, 7);
  EXPECT_EQ(b.xScale, 0.5);
  EXPECT_EQ(b.yScale, 0.5);
  EXPECT_EQ(b.scale01, 0.0);
  EXPECT_EQ(b.scale10, 0.0);
  const auto& d = g->components[2];
  EXPECT_EQ(d.glyphIndex, 5);
  EXPECT_EQ(d.argument1, 2);
  EXPECT_EQ(d.xScale, 0.25);
  EXPECT_DOUBLE_EQ(d.yScale, 1.99993896484375);

  // A component list cut off by the end of the data keeps the whole components only.
  std::string cut = c.s.substr(0, 10 + 16 + 5);
  auto [glyf2, loca2] = orvtest::GlyfAndLoca({cut});
  std::string font = BuildSfnt({{"head", orvtest::HeadTable(1000)}, {"maxp", orvtest::MaxpTable(1)},
                                {"loca", loca2}, {"glyf", glyf2}});
  font.resize(font.size() - (glyf2.size() - cut.size()));  // no padding after the glyph
  TPDFTrueTypeParser q;
  q.LoadFromString(font);
  EXPECT_EQ(q.Glyph(0)->components.size(), 1u);
}

TEST(TrueTypeParser, PostVersions) {
  struct Case {
    const char* what;
    std::string post;
    int numGlyphs;
    std::vector<std::string> names;
  };
  // numberOfGlyphs 5 for a font of 4 glyphs: only 4 indexes are read, so the strings are read
  // from the fifth index on (its bytes 01 04 make the string "\x04").
  BE v2;
  v2.u16(5).u16(0).u16(259).u16(3).u16(258).u16(260).u8(3).raw("foo").u8(3).raw("bar");
  BE v2short;  // index 261 names a string that is not there
  v2short.u16(2).u16(258).u16(261).u8(1).raw("a");
  BE v25;
  v25.u16(4).u8(0).u8(0).u8(0).u8(2);
  const std::vector<Case> cases = {
      {"1.0", PostTable(0x00010000, ""), 4, {".notdef", ".null", "nonmarkingreturn", "space"}},
      {"2.0", PostTable(0x00020000, v2.s), 4, {".notdef", "foo", "space", "\x04"}},
      {"2.0 missing string", PostTable(0x00020000, v2short.s), 2, {"a", ""}},
      {"2.5", PostTable(0x00025000, v25.s), 4, {"", ".null", "nonmarkingreturn", "quotedbl"}},
      {"3.0", PostTable(0x00030000, ""), 4, {}},
      {"4.0", PostTable(0x00040000, ""), 3, {"", "", ""}},
  };
  for (const Case& c : cases) {
    TPDFTrueTypeParser p;
    p.LoadFromString(BuildSfnt({{"maxp", orvtest::MaxpTable(static_cast<uint16_t>(c.numGlyphs))}, {"post", c.post}}));
    EXPECT_EQ(p.Post().glyphNames, c.names) << c.what;
    EXPECT_EQ(p.Post().underlinePosition, -100) << c.what;
    EXPECT_DOUBLE_EQ(p.Post().italicAngle, 65524.0) << c.what;
  }
  // With a cmap table the name array is set back to numGlyphs entries.
  TPDFTrueTypeParser p;
  p.LoadFromString(BuildSfnt({{"maxp", orvtest::MaxpTable(3)}, {"post", PostTable(0x00030000, "")},
                              {"cmap", CmapTable({})}}));
  EXPECT_EQ(p.PostNameCount(), 3);
  // The last of two glyphs with the same name is found.
  BE dup;
  dup.u16(3).u16(36).u16(36).u16(37);
  TPDFTrueTypeParser d;
  d.LoadFromString(BuildSfnt({{"maxp", orvtest::MaxpTable(3)}, {"post", PostTable(0x00020000, dup.s)}}));
  EXPECT_EQ(d.FindGlyphName("A"), 1);
  EXPECT_EQ(d.FindGlyphName("B"), 2);
  EXPECT_EQ(d.FindGlyphName("C"), -1);
}

TEST(TrueTypeParser, CmapFormats) {
  // Format 0; format 4 with a delta segment, a range-offset segment whose glyph array values 10
  // and 0 give 15 and 0 with idDelta 5, an index past the array (glyph 0), a reversed segment and
  // the final 0xFFFF segment; format 6; an unknown format; two (3,1) records sharing a subtable.
  BE f0;
  f0.u16(0).u16(262).u16(0);
  for (int i = 0; i < 256; ++i) f0.u8(i == 65 ? 36 : 0);
  const std::vector<Segment> segs = {{0x20, 0x22, 10, 0}, {0x41, 0x43, 5, 6}, {0x50, 0x40, 0, 0}, {0xFFFF, 0xFFFF, 1, 0}};
  const std::string f4 = Format4(segs, {10, 0});
  BE f6;
  f6.u16(6).u16(16).u16(0).u16(0xFFFE).u16(3).u16(7).u16(8).u16(9);
  BE f12;
  f12.u16(12).u16(0).u32(28).u32(0).u32(1).u32(0x10000).u32(0x10000).u32(3);
  std::string cmap = CmapTable({{1, 0, f0.s}, {3, 1, f4}, {0, 3, f6.s}, {3, 10, f12.s}, {3, 1, f4}});
  TPDFTrueTypeParser p;
  p.LoadFromString(BuildSfnt({{"maxp", orvtest::MaxpTable(40)}, {"cmap", cmap}}));
  ASSERT_EQ(p.Cmap().encodingRecords.size(), 5u);
  EXPECT_EQ(p.FindCmapSubtable(3, 1), 4);
  EXPECT_EQ(p.FindCmapSubtable(3, 0), -1);
  TPDFTTEncodingRecord r;
  p.GetCmapSubtable(0, r);
  EXPECT_EQ(r.format, 0);
  ASSERT_EQ(r.codes.size(), 256u);
  EXPECT_EQ(r.glyphIds[65], 36);
  p.GetCmapSubtable(4, r);
  EXPECT_EQ(r.format, 4);
  EXPECT_EQ(r.codes, (std::vector<uint16_t>{0x20, 0x21, 0x22, 0x41, 0x42, 0x43}));
  EXPECT_EQ(r.glyphIds, (std::vector<uint16_t>{42, 43, 44, 15, 0, 0}));
  EXPECT_EQ(p.Cmap().encodingRecords[1].glyphIds, r.glyphIds);
  p.GetCmapSubtable(2, r);
  EXPECT_EQ(r.codes, (std::vector<uint16_t>{0xFFFE, 0xFFFF, 0}));
  EXPECT_EQ(r.glyphIds, (std::vector<uint16_t>{7, 8, 9}));
  p.GetCmapSubtable(3, r);
  EXPECT_EQ(r.format, 12);
  EXPECT_TRUE(r.codes.empty());  // its one group lies above the 16-bit codes
  r.platformID = 9;
  r.encodingID = 9;
  r.format = 9;
  p.GetCmapSubtable(5, r);
  EXPECT_EQ(r.platformID, 0);
  EXPECT_EQ(r.encodingID, 0);
  EXPECT_EQ(r.format, 9);
}

// 32-bit group formats: format 12 counts the glyph up through a group, format 13 gives the whole
// group one glyph; codes above 0xFFFF are not kept, reversed groups add nothing, and a count
// larger than the data is cut to the groups present.
TEST(TrueTypeParser, CmapGroupFormats) {
  struct Group {
    uint32_t first, last, glyph;
  };
  auto groups = [](uint16_t Format, const std::vector<Group>& Groups, uint32_t Claimed) {
    BE t;
    t.u16(Format).u16(0).u32(16 + 12 * uint32_t(Groups.size())).u32(7).u32(Claimed);
    for (const Group& g : Groups) t.u32(g.first).u32(g.last).u32(g.glyph);
    return t.s;
  };
  const struct {
    const char* what;
    std::string subtable;
    std::vector<uint16_t> codes, glyphs;
  } cases[] = {
      {"format 12", groups(12, {{0x41, 0x43, 10}, {0x30, 0x20, 3}, {0xFFFE, 0x10001, 50}, {0x10000, 0x10005, 60}}, 4),
       {0x41, 0x42, 0x43, 0xFFFE, 0xFFFF}, {10, 11, 12, 50, 51}},
      {"format 13", groups(13, {{0x20, 0x22, 7}}, 1), {0x20, 0x21, 0x22}, {7, 7, 7}},
      {"count past the data", groups(12, {{0x61, 0x61, 4}}, 1000000), {0x61}, {4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TPDFTrueTypeParser p;
    p.LoadFromString(BuildSfnt({{"maxp", orvtest::MaxpTable(70)}, {"cmap", CmapTable({{3, 10, c.subtable}})}}));
    TPDFTTEncodingRecord r;
    p.GetCmapSubtable(0, r);
    EXPECT_EQ(r.language, 7);
    EXPECT_EQ(r.codes, c.codes);
    EXPECT_EQ(r.glyphIds, c.glyphs);
  }
}

// A cmap header that claims more encoding records than lie before its first subtable: what it
// claims past that point is subtable data, not records, and the real records are still found.
TEST(TrueTypeParser, CmapHeaderClaimingTooManyRecords) {
  BE f0;
  f0.u16(0).u16(262).u16(0);
  for (int i = 0; i < 256; ++i) f0.u8(i == 0x41 ? 9 : 0);
  BE cmap;
  cmap.u16(0).u16(6).u16(3).u16(1).u32(12).raw(f0.s);  // six records claimed, one written
  TPDFTrueTypeParser p;
  p.LoadFromString(BuildSfnt({{"maxp", orvtest::MaxpTable(10)}, {"cmap", cmap.s}}));
  ASSERT_EQ(p.Cmap().encodingRecords.size(), 1u);
  EXPECT_EQ(p.FindCmapSubtable(3, 1), 0);
  EXPECT_EQ(p.Cmap().encodingRecords[0].glyphIds[0x41], 9);
}

TEST(TrueTypeParser, MetricsAndUnitsPerEm) {
  // Advances scaled to 1000 units; beyond numberOfHMetrics the last advance; no hmtx: 750.
  TPDFTrueTypeParser p;
  p.LoadFromString(BuildSfnt({{"head", orvtest::HeadTable(2000)}, {"maxp", orvtest::MaxpTable(4)},
                              {"hhea", orvtest::HheaTable(2)}, {"hmtx", orvtest::HmtxTable({1000, 1999})}}));
  EXPECT_EQ(p.GlyphAdvance(0), 500);
  EXPECT_EQ(p.GlyphAdvance(1), 999);
  EXPECT_EQ(p.GlyphAdvance(3), 999);
  EXPECT_EQ(p.GlyphAdvance(-1), 999);
  EXPECT_EQ(p.Hhea().ascender, 400);
  EXPECT_EQ(p.Hhea().descender, -100);
  EXPECT_EQ(p.Hhea().advanceWidthMax, 600u);
  EXPECT_EQ(p.Hhea().minRightSideBearing, -30);
  EXPECT_EQ(p.Hhea().caretSlopeRise, 1);
  TPDFTrueTypeParser none;
  none.LoadFromString(BuildSfnt({{"head", orvtest::HeadTable(2000)}, {"maxp", orvtest::MaxpTable(4)}}));
  EXPECT_EQ(none.GlyphAdvance(0), 750);
  // An hhea of another version is ignored, and so then is hmtx.
  std::string hhea = orvtest::HheaTable(2);
  hhea[1] = 2;
  TPDFTrueTypeParser v;
  v.LoadFromString(BuildSfnt({{"head", orvtest::HeadTable(2000)}, {"hhea", hhea}, {"hmtx", orvtest::HmtxTable({1000})}}));
  EXPECT_EQ(v.GlyphAdvance(0), 750);
  EXPECT_EQ(v.Hhea().ascender, 0);
  // unitsPerEm 0 or outside 16..16384 scales with 2048, never dividing by the bad value.
  for (uint16_t bad : {0, 1, 15, 16385, 65535}) {
    TPDFTrueTypeParser u;
    u.LoadFromString(BuildSfnt({{"head", orvtest::HeadTable(bad)}, {"hhea", orvtest::HheaTable(1)},
                                {"hmtx", orvtest::HmtxTable({2048})}}));
    EXPECT_EQ(u.HeadInfo().unitsPerEm, 2048) << bad;
    EXPECT_EQ(u.RawUnitsPerEm(), bad);
    EXPECT_EQ(u.GlyphAdvance(0), 1000) << bad;
  }
}

// A real font cut at many lengths, and with bytes flipped, is read without leaving the data
// (the sanitizers watch) and without unbounded work.
TEST(TrueTypeParser, DamagedFonts) {
  const std::string font = GetFallbackTrueTypeFont();
  ASSERT_GT(font.size(), 1000u);
  TPDFTrueTypeParser whole;
  whole.LoadFromString(font);
  ASSERT_GT(whole.GlyphCount(), 100);
  for (size_t len = 0; len < font.size(); len += 1 + len / 8) {
    TPDFTrueTypeParser p;
    p.LoadFromString(font.substr(0, len));
    EXPECT_LE(p.GlyphCount(), whole.GlyphCount());
  }
  uint32_t seed = 12345;
  for (int round = 0; round < 200; ++round) {
    std::string bad = font;
    for (int k = 0; k < 8; ++k) {
      seed = seed * 1103515245 + 12345;
      const size_t at = (seed >> 8) % std::min<size_t>(bad.size(), round % 2 ? bad.size() : 2048);
      bad[at] = static_cast<char>(bad[at] ^ (1 << (seed >> 28) % 8));
    }
    TPDFTrueTypeParser p;
    p.LoadFromString(bad);
    int64_t points = 0;
    for (const auto& g : p.Glyphs()) points += static_cast<int64_t>(g.points.size());
    EXPECT_LE(points, TPDFTrueTypeParser::MaxTotalPoints);
  }
}

// Hostile counts: every glyph claims 65536 points through the same few bytes, and a format 4
// subtable repeats the whole code range in every segment. The budgets keep both bounded.
TEST(TrueTypeParser, HostileCountsAreBounded) {
  BE g;
  g.s16(1).s16(0).s16(0).s16(0).s16(0).u16(0xFFFF).u16(0);
  for (int i = 0; i < 257; ++i) g.u8(0x08 | 0x10 | 0x20).u8(255);
  BE loca;
  for (int i = 0; i < 0xFFFF; ++i) loca.u16(0);
  loca.u16(static_cast<uint32_t>(g.s.size() / 2));
  // Every glyph but the last has length 0; make them all span the shared data by a long loca.
  BE lloca;
  for (int i = 0; i <= 0xFFFF; ++i) lloca.u32(i == 0 ? 0 : static_cast<uint32_t>(g.s.size()) + (i % 2));
  BE lloca2;  // offsets 0, len, 0, len... so glyphs 0, 2, 4, ... read the same data
  for (int i = 0; i <= 0xFFFF; ++i) lloca2.u32(i % 2 ? static_cast<uint32_t>(g.s.size()) : 0);
  std::vector<Segment> segs;
  for (int i = 0; i < 200; ++i) segs.push_back({0, 0xFFFE, 1, 0});
  TPDFTrueTypeParser p;
  p.LoadFromString(BuildSfnt({{"head", orvtest::HeadTable(1000, 1)}, {"maxp", orvtest::MaxpTable(0xFFFF)},
                              {"loca", lloca2.s}, {"glyf", g.s}, {"cmap", CmapTable({{3, 1, Format4(segs, {})}, {3, 1, Format4(segs, {})}})}}));
  int64_t points = 0;
  int full = 0;
  for (const auto& gl : p.Glyphs()) {
    points += static_cast<int64_t>(gl.points.size());
    full += gl.points.size() == 0x10000;
  }
  EXPECT_GT(full, 10);
  EXPECT_LE(points, TPDFTrueTypeParser::MaxTotalPoints);
  ASSERT_EQ(p.Cmap().encodingRecords.size(), 2u);
  EXPECT_EQ(static_cast<int64_t>(p.Cmap().encodingRecords[0].codes.size()), TPDFTrueTypeParser::MaxSubtableEntries);
}

}  // namespace
