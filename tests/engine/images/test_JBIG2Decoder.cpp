// The JBIG2 decoder on streams made by the test writer: one fixture per region kind and coding,
// each decoded by the decoder and by jbig2dec and compared with the picture that was encoded;
// then the stream-level cases (files, globals, unknown sizes, placement) and refusals.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/images/ORVJBIG2Decoder.h"
#include "support/HeapMeasure.h"
#include "support/JBIG2Writer.h"
#include "support/TestSupport.h"

using namespace orvtest;

namespace {

std::string Segments(std::initializer_list<SegmentSpec> segs) {
  std::string out;
  for (const auto& s : segs) out += SegmentBytes(s);
  return out;
}

Picture Ours(const std::string& data, const std::string& globals = {}) {
  TORVJBIG2Decoder d;
  if (!d.DecodeWithGlobals(data, globals)) return Picture();
  Picture p(d.Width, d.Height);
  TJBIG2ByteArray row;
  for (int y = 0; y < d.Height; ++y) {
    EXPECT_TRUE(d.GetScanline(y, row));
    EXPECT_EQ(static_cast<int>(row.size()), d.Width);
    for (int x = 0; x < d.Width; ++x) p.Set(x, y, row[x]);
  }
  return p;
}

// jbig2dec's picture of an embedded stream (file = a JBIG2 file); empty when it fails.
Picture Jbig2dec(const std::string& data, const std::string& globals = {}, bool file = false) {
  TempDir tmp;
  WriteFileBytes(tmp / "page.jb2", data);
  WriteFileBytes(tmp / "globals.jb2", globals);
  std::vector<std::string> argv = {"jbig2dec", "-t", "pbm", "-o", (tmp / "out.pbm").string()};
  if (!file) argv.push_back("-e");
  if (!globals.empty()) argv.push_back((tmp / "globals.jb2").string());
  argv.push_back((tmp / "page.jb2").string());
  auto r = RunTool(argv, {}, 60);
  Picture p;
  if (r.exit_code != 0 || !ParsePbmPicture(ReadFileBytes(tmp / "out.pbm"), p)) return Picture();
  return p;
}

// Both decoders must give the expected picture.
void ExpectBoth(const std::string& data, const Picture& expected, const std::string& globals = {},
                bool file = false) {
  // JBIG2_DUMP=<prefix> writes each fixture as a fuzz seed (fuzz/corpus/jbig2 holds such seeds).
  static int dumpCount = 0;
  if (const char* dump = std::getenv("JBIG2_DUMP"))
    WriteFileBytes(dump + std::to_string(dumpCount++), globals.empty() ? data : "GLOB" + U32(static_cast<uint32_t>(globals.size())) + globals + data);
  EXPECT_EQ(Ours(data, globals), expected) << "our decoder";
  if (HaveTool("jbig2dec")) EXPECT_EQ(Jbig2dec(data, globals, file), expected) << "jbig2dec";
}

// An immediate generic region with arithmetic coding.
std::string GenericRegionData(const Picture& p, int x, int y, int op, int templ, bool tpgdon, const int* at) {
  MQEncoder e;
  EncodeGeneric(e, p, templ, tpgdon, at);
  return RegionInfo(p.W, p.H, x, y, op) + std::string(1, static_cast<char>((templ << 1) | (tpgdon ? 8 : 0))) +
         ATBytes(at, templ == 0 ? 8 : 2) + e.Finish();
}

std::string MMRRegionData(const Picture& p, int x, int y, int op) {
  return RegionInfo(p.W, p.H, x, y, op) + std::string(1, '\x01') + EncodeMMR(p, false);
}

Picture Place(Picture page, const Picture& p, int x0, int y0, int op) {
  for (int y = 0; y < p.H; ++y)
    for (int x = 0; x < p.W; ++x) {
      int a = page.Get(x0 + x, y0 + y), b = p.Get(x, y), v;
      switch (op) {
        case 0: v = a | b; break;
        case 1: v = a & b; break;
        case 2: v = a ^ b; break;
        case 3: v = 1 ^ a ^ b; break;
        default: v = b; break;
      }
      page.Set(x0 + x, y0 + y, v);
    }
  return page;
}

}  // namespace

TEST(JBIG2Decoder, PageWithOneGenericRegion) {
  // 64 x 32 page, default pixel 0, one immediate 64 x 32 region: 32 rows of 64 bytes.
  Picture p = TestPicture(64, 32, 1);
  std::string data = Segments({{0, 48, {}, 1, PageInfo(64, 32)},
                               {1, 38, {}, 1, GenericRegionData(p, 0, 0, 0, 0, false, kDefaultAT[0])}});
  TORVJBIG2Decoder d;
  ASSERT_TRUE(d.Decode(data));
  EXPECT_EQ(d.Width, 64);
  EXPECT_EQ(d.Height, 32);
  TJBIG2ByteArray row;
  EXPECT_TRUE(d.GetScanline(31, row));
  EXPECT_EQ(row.size(), 64u);
  EXPECT_FALSE(d.GetScanline(32, row));
  EXPECT_EQ(row, TJBIG2ByteArray(64, 0));
  EXPECT_FALSE(d.GetScanline(-1, row));
  ExpectBoth(data, p);
}

TEST(JBIG2Decoder, GenericRegionsEveryTemplateAndCoding) {
  const int custom[8] = {-2, -1, 1, -2, -3, 0, 2, -1};
  Picture p = TestPicture(131, 45, 5);
  for (int templ = 0; templ < 4; ++templ)
    for (bool tpgdon : {false, true})
      for (bool ownAT : {false, true}) {
        const int* at = ownAT ? custom : kDefaultAT[templ];
        std::string data = Segments({{0, 48, {}, 1, PageInfo(131, 45)},
                                     {1, 39, {}, 1, GenericRegionData(p, 0, 0, 4, templ, tpgdon, at)}});
        SCOPED_TRACE("template " + std::to_string(templ) + (tpgdon ? " tpgdon" : "") + (ownAT ? " own AT" : ""));
        ExpectBoth(data, p);
      }
  std::string mmr = Segments({{0, 48, {}, 1, PageInfo(131, 45)}, {1, 38, {}, 1, MMRRegionData(p, 0, 0, 0)}});
  SCOPED_TRACE("MMR");
  ExpectBoth(mmr, p);
}

TEST(JBIG2Decoder, RegionsComposeWithEveryOperator) {
  // A black page (default pixel 1) and overlapping regions with OR, AND, XOR, XNOR, REPLACE.
  Picture page(90, 60);
  for (auto& v : page.Px) v = 1;
  std::string data = SegmentBytes({0, 48, {}, 1, PageInfo(90, 60, 1)});
  uint32_t n = 1;
  for (int op = 0; op < 5; ++op) {
    Picture r = TestPicture(40, 30, 20 + op);
    int x = 10 * op, y = 6 * op;
    data += SegmentBytes({n++, 38, {}, 1, op % 2 ? MMRRegionData(r, x, y, op) : GenericRegionData(r, x, y, op, 1, false, kDefaultAT[1])});
    page = Place(page, r, x, y, op);
  }
  ExpectBoth(data, page);
}

TEST(JBIG2Decoder, RegionPlacementAndClipping) {
  Picture r = TestPicture(30, 20, 9);
  // A region at x = -5 moves to column 0 rather than being cut.
  std::string left = Segments({{0, 48, {}, 1, PageInfo(40, 30)}, {1, 38, {}, 1, GenericRegionData(r, -5, 4, 0, 2, false, kDefaultAT[2])}});
  EXPECT_EQ(Ours(left), Place(Picture(40, 30), r, 0, 4, 0));
  // Past the right and bottom edges the region is cut.
  std::string right = Segments({{0, 48, {}, 1, PageInfo(40, 30)}, {1, 38, {}, 1, GenericRegionData(r, 25, 20, 0, 2, false, kDefaultAT[2])}});
  ExpectBoth(right, Place(Picture(40, 30), r, 25, 20, 0));
}

TEST(JBIG2Decoder, RefinementOfAnIntermediateRegionAndOfThePage) {
  Picture ref = TestPicture(50, 40, 31);
  Picture target = ref;
  for (int i = 0; i < 50; ++i) target.Set(i, (i * 7) % 40, target.Get(i, (i * 7) % 40) ^ 1);
  for (int templ = 0; templ < 2; ++templ)
    for (bool tpgron : {false, true}) {
      SCOPED_TRACE("template " + std::to_string(templ) + (tpgron ? " tpgron" : ""));
      const int at[4] = {-1, -1, -1, -1};
      MQEncoder e(1u << 13);
      EncodeRefinement(e, target, templ, tpgron, ref, 0, 0, at);
      std::string refineFlags = std::string(1, static_cast<char>(templ | (tpgron ? 2 : 0))) + (templ == 0 ? ATBytes(at, 4) : "");
      std::string refinement = RegionInfo(50, 40, 5, 3, 4) + refineFlags + e.Finish();
      // Refining an intermediate generic region (type 36), drawn with REPLACE.
      MQEncoder g;
      EncodeGeneric(g, ref, 0, false, kDefaultAT[0]);
      std::string intermediate = RegionInfo(50, 40, 5, 3, 0) + std::string(1, '\0') + ATBytes(kDefaultAT[0], 8) + g.Finish();
      std::string data = Segments({{0, 48, {}, 1, PageInfo(60, 50)}, {1, 36, {}, 1, intermediate}, {2, 42, {1}, 1, refinement}});
      // (jbig2dec has no intermediate generic regions: ours alone here.)
      EXPECT_EQ(Ours(data), Place(Picture(60, 50), target, 5, 3, 4));
      // Refining what the page holds under the region (no referred-to segment). jbig2dec takes
      // the whole page with no offset as the reference, so it checks the region at (0, 0) only.
      for (int at0 : {0, 1}) {
        const int x = at0 ? 0 : 5, y = at0 ? 0 : 3;
        MQEncoder r(1u << 13);
        EncodeRefinement(r, target, templ, tpgron, ref, 0, 0, at);
        std::string refinePage = RegionInfo(50, 40, x, y, 4) + refineFlags + r.Finish();
        std::string page = Segments({{0, 48, {}, 1, PageInfo(60, 50)},
                                     {1, 38, {}, 1, GenericRegionData(ref, x, y, 0, 0, false, kDefaultAT[0])},
                                     {2, 42, {}, 1, refinePage}});
        // jbig2dec's typical prediction for template 1 refinements disagrees with the encoder
        // here and with the pdf.js fixtures' pictures in the corpus test.
        if (at0 && !(templ == 1 && tpgron))
          ExpectBoth(page, Place(Picture(60, 50), target, x, y, 4));
        else
          EXPECT_EQ(Ours(page), Place(Picture(60, 50), target, x, y, 4));
      }
    }
}

// A refinement of part of a page full of ink reads only that part: the page's pixels around it
// read 0 in the contexts, as they did for the encoder, which was given the part alone.
TEST(JBIG2Decoder, RefinementOfPartOfThePageReadsThatPartAlone) {
  const Picture page = TestPicture(60, 50, 41);
  for (int templ = 0; templ < 2; ++templ)
    for (bool tpgron : {false, true}) {
      SCOPED_TRACE("template " + std::to_string(templ) + (tpgron ? " tpgron" : ""));
      const int x0 = 11, y0 = 7, w = 30, h = 21;
      Picture part(w, h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) part.Set(x, y, page.Get(x + x0, y + y0));
      Picture target = part;
      for (int i = 0; i < w; ++i) target.Set(i, (i * 5) % h, target.Get(i, (i * 5) % h) ^ 1);
      const int at[4] = {-2, -1, 1, 1};
      MQEncoder e(1u << 13);
      EncodeRefinement(e, target, templ, tpgron, part, 0, 0, at);
      const std::string flags = std::string(1, static_cast<char>(templ | (tpgron ? 2 : 0))) + (templ == 0 ? ATBytes(at, 4) : "");
      const std::string data = Segments({{0, 48, {}, 1, PageInfo(60, 50)},
                                         {1, 38, {}, 1, MMRRegionData(page, 0, 0, 0)},
                                         {2, 42, {}, 1, RegionInfo(w, h, x0, y0, 4) + flags + e.Finish()}});
      EXPECT_EQ(Ours(data), Place(page, target, x0, y0, 4));
    }
}

namespace {
struct Glyph {
  Picture P;
};
using Instance = TextInstance;

std::vector<Picture> Glyphs() {
  std::vector<Picture> g;
  const int sizes[][2] = {{5, 7}, {9, 7}, {3, 7}, {12, 10}, {7, 10}, {6, 13}};
  for (int i = 0; i < 6; ++i) g.push_back(TestPicture(sizes[i][0], sizes[i][1], 100 + i));
  for (auto& p : g) p.Set(0, 0, 1);
  return g;
}

// Instances in strips of increasing T; within a strip increasing S without overlap.
std::vector<Instance> Layout() {
  return {{0, 2, 3}, {1, 10, 3}, {3, 22, 3}, {2, 40, 3}, {5, 4, 20}, {4, 15, 20}, {0, 30, 20}, {3, 9, 36}};
}

Picture Compose(int w, int h, const std::vector<Picture>& glyphs, const std::vector<Instance>& inst) {
  Picture page(w, h);
  for (const auto& i : inst) page = Place(page, glyphs[i.Id], i.S, i.T, 0);
  return page;
}

}  // namespace

TEST(JBIG2Decoder, SymbolDictionaryAndTextRegionArithmetic) {
  auto glyphs = Glyphs();
  auto inst = Layout();
  Picture expected = Compose(70, 50, glyphs, inst);
  for (int templ : {0, 2}) {
    SCOPED_TRACE("template " + std::to_string(templ));
    std::string dict = ArithSymbolDictionary(glyphs, templ);
    std::string text = ArithTextRegion(70, 50, glyphs, inst, 3);
    std::string data = Segments({{0, 0, {}, 1, dict}, {1, 48, {}, 1, PageInfo(70, 50)}, {2, 6, {0}, 1, text}});
    ExpectBoth(data, expected);
    // The dictionary as a global segment (page 0), the page and text region in the stream.
    std::string globals = Segments({{0, 0, {}, 0, dict}});
    std::string page = Segments({{1, 48, {}, 1, PageInfo(70, 50)}, {2, 6, {0}, 1, text}});
    ExpectBoth(page, expected, globals);
  }
}

namespace {
// A Huffman table of a fixture: a standard one by number, or a user-defined one.
struct HuffTable {
  int Standard = 0;
  const CodeTable* Custom = nullptr;
};
void Put(BitWriter& w, const HuffTable& t, int32_t value, bool oob = false) {
  if (t.Custom) EncodeHuffman(w, *t.Custom, value, oob);
  else EncodeHuffman(w, t.Standard, value, oob);
}
// The flag value of a selection among the standard tables First, First + 1, ... (3: user-defined).
uint16_t Selection(const HuffTable& t, int first) { return static_cast<uint16_t>(t.Custom ? 3 : t.Standard - first); }

// Huffman symbol dictionary (heights B.4 or B.5, widths B.2 or B.3, bitmap sizes B.1, or
// user-defined tables) with collective bitmaps (uncompressed or MMR).
std::string HuffSymbolDictionary(const std::vector<Picture>& glyphs, bool mmr, HuffTable dh = {4}, HuffTable dw = {3},
                                 HuffTable bmSize = {1}) {
  BitWriter w;
  int prevH = 0;
  size_t i = 0;
  std::string out;
  while (i < glyphs.size()) {
    int h = glyphs[i].H;
    Put(w, dh, h - prevH);
    prevH = h;
    int prevW = 0, total = 0;
    size_t first = i;
    while (i < glyphs.size() && glyphs[i].H == h) {
      Put(w, dw, glyphs[i].W - prevW);
      prevW = glyphs[i].W;
      total += glyphs[i].W;
      ++i;
    }
    Put(w, dw, 0, true);
    Picture collective(total, h);
    int x = 0;
    for (size_t k = first; k < i; ++k) {
      collective = Place(collective, glyphs[k], x, 0, 0);
      x += glyphs[k].W;
    }
    std::string bitmap = mmr ? EncodeMMR(collective, false) : PackRows(collective);
    Put(w, bmSize, mmr ? static_cast<int32_t>(bitmap.size()) : 0);
    w.Align();
    for (unsigned char c : bitmap) w.Bits(c, 8);
  }
  EncodeHuffman(w, 1, 0);
  EncodeHuffman(w, 1, static_cast<int32_t>(glyphs.size()));
  const uint16_t flags = static_cast<uint16_t>(1 | Selection(dh, 4) << 2 | Selection(dw, 2) << 4 |
                                               (bmSize.Custom ? 1 : 0) << 6);
  return U16(flags) + U32(static_cast<uint32_t>(glyphs.size())) + U32(static_cast<uint32_t>(glyphs.size())) + w.Bytes();
}

// Huffman text region: FS B.6, DS B.8, DT B.11 (or user-defined tables), symbol ids of fixed
// length through the run codes.
std::string HuffTextRegion(int w, int h, const std::vector<Picture>& glyphs, const std::vector<Instance>& inst,
                           int numSyms, int codeLength, HuffTable fs = {6}, HuffTable ds = {8}, HuffTable dt = {11}) {
  BitWriter b;
  // Run-code table: only the code length `codeLength` is used, with a 1-bit code.
  for (int i = 0; i < 35; ++i) b.Bits(i == codeLength ? 1 : 0, 4);
  for (int i = 0; i < numSyms; ++i) b.Bits(0, 1);
  b.Align();
  Put(b, dt, 1);  // STRIPT = -1
  int stript = -1, firsts = 0;
  size_t i = 0;
  while (i < inst.size()) {
    int t = inst[i].T;
    Put(b, dt, t - stript);
    stript = t;
    bool first = true;
    int curs = 0;
    while (i < inst.size() && inst[i].T == t) {
      if (first) {
        Put(b, fs, inst[i].S - firsts);
        firsts = inst[i].S;
        first = false;
      } else {
        Put(b, ds, inst[i].S - curs);
      }
      b.Bits(static_cast<uint32_t>(inst[i].Id), codeLength);
      curs = inst[i].S + glyphs[inst[i].Id].W - 1;
      ++i;
    }
    Put(b, ds, 0, true);
  }
  uint16_t flags = 1 | (1 << 4);
  const uint16_t hflags = static_cast<uint16_t>(Selection(fs, 6) | Selection(ds, 8) << 2 | Selection(dt, 11) << 4);
  return RegionInfo(w, h, 0, 0, 0) + U16(flags) + U16(hflags) + U32(static_cast<uint32_t>(inst.size())) + b.Bytes();
}

// User-defined tables for the fixtures: small values get short codes, and every kind of line is
// met (values below Low take the lower range, values from High the upper one).
const CodeTable kSmallValues = {-4, 12, {{3, 2}, {2, 3}, {2, 2}}, 4, 4, 3, 4, 4};  // with an out-of-band line
const CodeTable kSizes = {2, 6, {{1, 2}}, 2, 3, 0, 3, 3};                        // 2..5 in one line, no out-of-band
}  // namespace

TEST(JBIG2Decoder, SymbolDictionaryAndTextRegionHuffman) {
  auto glyphs = Glyphs();
  auto inst = Layout();
  Picture expected = Compose(70, 50, glyphs, inst);
  for (bool mmr : {false, true}) {
    SCOPED_TRACE(mmr ? "MMR collective bitmaps" : "uncompressed collective bitmaps");
    std::string data = Segments({{0, 0, {}, 1, HuffSymbolDictionary(glyphs, mmr)},
                                 {1, 48, {}, 1, PageInfo(70, 50)},
                                 {2, 6, {0}, 1, HuffTextRegion(70, 50, glyphs, inst, 6, 3)}});
    ExpectBoth(data, expected);
  }
  // The other standard selections.
  ExpectBoth(Segments({{0, 0, {}, 1, HuffSymbolDictionary(glyphs, false, {5}, {3})},
                       {1, 48, {}, 1, PageInfo(70, 50)},
                       {2, 6, {0}, 1, HuffTextRegion(70, 50, glyphs, inst, 6, 3, {7}, {10}, {13})}}),
             expected);
}

TEST(JBIG2Decoder, UserDefinedHuffmanTables) {
  auto glyphs = Glyphs();
  auto inst = Layout();
  const Picture expected = Compose(70, 50, glyphs, inst);
  const CodeTable* small = &kSmallValues;
  // Each selection of a user-defined table takes the next table segment the region or dictionary
  // refers to, in the order of its selections: heights, widths, bitmap sizes; FS, DS, DT.
  const auto tables = [](uint32_t First, uint32_t Page, std::initializer_list<const CodeTable*> List) {
    std::string out;
    for (const CodeTable* t : List) out += SegmentBytes({First++, 53, {}, Page, CodeTableData(*t)});
    return out;
  };
  for (bool mmr : {false, true}) {
    SCOPED_TRACE(mmr ? "MMR collective bitmaps" : "uncompressed collective bitmaps");
    const std::string dict = HuffSymbolDictionary(glyphs, mmr, {0, small}, {0, small}, {0, &kSizes});
    const std::string text = HuffTextRegion(70, 50, glyphs, inst, 6, 3, {0, small}, {0, small}, {0, small});
    const std::string page = Segments({{4, 48, {}, 1, PageInfo(70, 50)}}) + tables(5, 1, {small, small, small}) +
                             Segments({{8, 6, {3, 5, 6, 7}, 1, text}});
    ExpectBoth(tables(0, 1, {small, small, &kSizes}) + Segments({{3, 0, {0, 1, 2}, 1, dict}}) + page, expected);
    // The dictionary and its tables as global segments.
    ExpectBoth(page, expected, tables(0, 0, {small, small, &kSizes}) + Segments({{3, 0, {0, 1, 2}, 0, dict}}));
  }

  // Refusals: a selection without a table to take, and a table segment that does not read (no
  // ranges; cut short) when a selection takes it. Unused, such a table is harmless.
  const std::string text = HuffTextRegion(70, 50, glyphs, inst, 6, 3, {0, small}, {8}, {11});
  const std::string dict = Segments({{0, 0, {}, 1, HuffSymbolDictionary(glyphs, false)}, {1, 48, {}, 1, PageInfo(70, 50)}});
  std::string noRanges = CodeTableData(kSmallValues);
  noRanges.replace(5, 4, U32(static_cast<uint32_t>(-4)));  // High = Low
  const std::string cut = CodeTableData(kSmallValues).substr(0, 10);
  TORVJBIG2Decoder d;
  EXPECT_THROW(d.Decode(dict + Segments({{2, 6, {0}, 1, text}})), EJBIG2Error);
  for (const std::string& bad : {noRanges, cut}) {
    EXPECT_THROW(d.Decode(dict + Segments({{2, 53, {}, 1, bad}, {3, 6, {0, 2}, 1, text}})), EJBIG2Error);
    EXPECT_EQ(Ours(dict + Segments({{2, 53, {}, 1, bad},
                                    {3, 6, {0}, 1, HuffTextRegion(70, 50, glyphs, inst, 6, 3)}})),
              expected);
  }
}

namespace {
// Pattern dictionary of n square patterns (pattern k has its first k pixels in reading order set).
std::vector<Picture> Patterns(int n, int size) {
  std::vector<Picture> pats;
  for (int k = 0; k < n; ++k) {
    Picture p(size, size);
    for (int i = 0; i < k * size * size / (n - 1 ? n - 1 : 1) && i < size * size; ++i) p.Set((i * 7) % size, i / size, 1);
    pats.push_back(p);
  }
  return pats;
}

std::string PatternDictionary(const std::vector<Picture>& pats, bool mmr, int templ) {
  int pw = pats[0].W, ph = pats[0].H;
  Picture collective(pw * static_cast<int>(pats.size()), ph);
  for (size_t k = 0; k < pats.size(); ++k) collective = Place(collective, pats[k], static_cast<int>(k) * pw, 0, 0);
  std::string bitmap;
  if (mmr) {
    bitmap = EncodeMMR(collective, false);
  } else {
    MQEncoder e;
    const int at[8] = {-pw, 0, -3, -1, 2, -2, -2, -2};
    EncodeGeneric(e, collective, templ, false, at);
    bitmap = e.Finish();
  }
  return std::string(1, static_cast<char>((mmr ? 1 : 0) | (templ << 1))) + std::string(1, static_cast<char>(pw)) +
         std::string(1, static_cast<char>(ph)) + U32(static_cast<uint32_t>(pats.size() - 1)) + bitmap;
}
}  // namespace

// A page refined again and again (each refinement reads the part of the page under it and is then
// combined into the page): the result is the last refinement, and the memory held stays that of a
// few page-sized bitmaps, not one pair for every refinement.
TEST(JBIG2Decoder, ManyRefinementsOfThePageHoldFewBitmaps) {
  const int w = 256, h = 256, count = 60;
  Picture current = TestPicture(w, h, 5);
  std::string data = Segments({{0, 48, {}, 1, PageInfo(w, h)}, {1, 38, {}, 1, MMRRegionData(current, 0, 0, 0)}});
  for (int k = 0; k < count; ++k) {
    Picture next = current;
    for (int i = 0; i < 40; ++i) next.Set((i * 37 + k * 11) % w, (i * 13 + k * 7) % h, next.Get((i * 37 + k * 11) % w, (i * 13 + k * 7) % h) ^ 1);
    const int templ = k % 2;
    const int at[4] = {-1, -1, -1, -1};
    MQEncoder e(1u << 13);
    EncodeRefinement(e, next, templ, k % 3 == 0, current, 0, 0, at);
    const std::string flags = std::string(1, static_cast<char>(templ | (k % 3 == 0 ? 2 : 0))) + (templ == 0 ? ATBytes(at, 4) : "");
    data += SegmentBytes({uint32_t(2 + k), 42, {}, 1, RegionInfo(w, h, 0, 0, 4) + flags + e.Finish()});
    current = next;
  }
  Picture got;
  const int64_t peak = orvtest::PeakBytes([&] { got = Ours(data); });
  EXPECT_EQ(got, current);
  // The page, the part refined, the refinement and the rows handed out, with room to spare.
  EXPECT_LT(peak, int64_t{8} * w * h);
}

TEST(JBIG2Decoder, PatternDictionaryAndHalftoneRegion) {
  const int n = 6, size = 4, gw = 12, gh = 9;
  auto pats = Patterns(n, size);
  for (bool mmr : {false, true})
    for (int templ : {0, 1, 3})
      for (bool skipEnabled : {false, true}) {
        if (mmr && templ) continue;
        SCOPED_TRACE(std::string(mmr ? "MMR" : "arithmetic") + " template " + std::to_string(templ) +
                     (skipEnabled ? " skip" : ""));
        // The grid starts left of and above the region, so that skipping has cells to skip.
        const int64_t hgx = skipEnabled ? -6 * 256 : 0, hgy = skipEnabled ? -5 * 256 : 0;
        const int rw = 40, rh = 30, hrx = size * 256, hry = 0;
        Picture skip(gw, gh);
        std::vector<int> gray(gw * gh);
        for (int m = 0; m < gh; ++m)
          for (int k = 0; k < gw; ++k) {
            gray[m * gw + k] = (m * 5 + k * 3) % n;
            int64_t x = (hgx + int64_t{m} * hry + int64_t{k} * hrx) >> 8, y = (hgy + int64_t{m} * hrx - int64_t{k} * hry) >> 8;
            if (skipEnabled && (x + size <= 0 || x >= rw || y + size <= 0 || y >= rh)) skip.Set(k, m, 1);
          }
        int bpp = 0;
        while ((1 << bpp) < n) ++bpp;
        std::string planes;
        MQEncoder e;
        const int at[8] = {templ <= 1 ? 3 : 2, -1, -3, -1, 2, -2, -2, -2};
        for (int j = bpp - 1; j >= 0; --j) {
          Picture plane(gw, gh);
          for (int m = 0; m < gh; ++m)
            for (int k = 0; k < gw; ++k) {
              int v = skip.Get(k, m) ? 0 : gray[m * gw + k];
              plane.Set(k, m, ((v >> j) ^ (v >> (j + 1))) & 1);
            }
          if (mmr)
            planes += EncodeMMR(plane, true);
          else
            EncodeGeneric(e, plane, templ, false, at, skipEnabled ? &skip : nullptr);
        }
        if (!mmr) planes = e.Finish();
        uint8_t flags = static_cast<uint8_t>((mmr ? 1 : 0) | (templ << 1) | (skipEnabled ? 8 : 0));
        std::string halftone = RegionInfo(rw, rh, 3, 2, 0) + std::string(1, static_cast<char>(flags)) + U32(gw) + U32(gh) +
                               U32(static_cast<uint32_t>(hgx)) + U32(static_cast<uint32_t>(hgy)) + U16(hrx) + U16(hry) + planes;
        std::string data = Segments({{0, 16, {}, 1, PatternDictionary(pats, mmr, templ)},
                                     {1, 48, {}, 1, PageInfo(50, 40)},
                                     {2, 22, {0}, 1, halftone}});
        Picture region(rw, rh);
        for (int m = 0; m < gh; ++m)
          for (int k = 0; k < gw; ++k) {
            if (skip.Get(k, m)) continue;
            int64_t x = (hgx + int64_t{m} * hry + int64_t{k} * hrx) >> 8, y = (hgy + int64_t{m} * hrx - int64_t{k} * hry) >> 8;
            region = Place(region, pats[gray[m * gw + k]], static_cast<int>(x), static_cast<int>(y), 0);
          }
        ExpectBoth(data, Place(Picture(50, 40), region, 3, 2, 0));
      }
  // A grid with no columns and 2^32 - 1 rows has no cells: the region is its default pixel (black
  // here), and the empty side is not walked along the other.
  Picture black(40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) black.Set(x, y, 1);
  const std::string empty = RegionInfo(40, 30, 3, 2, 0) + std::string(1, '\x80') + U32(0) + U32(0xFFFFFFFFu) + U32(0) +
                            U32(0) + U16(size * 256) + U16(0) + "\xff\xac";
  EXPECT_EQ(Ours(Segments({{0, 16, {}, 1, PatternDictionary(pats, false, 0)}, {1, 48, {}, 1, PageInfo(50, 40)}, {2, 22, {0}, 1, empty}})),
            Place(Picture(50, 40), black, 3, 2, 0));
}

TEST(JBIG2Decoder, StreamOrganisations) {
  Picture p = TestPicture(48, 24, 41);
  std::string segs = Segments({{0, 48, {}, 1, PageInfo(48, 24)}, {1, 38, {}, 1, GenericRegionData(p, 0, 0, 0, 3, true, kDefaultAT[3])}});
  const std::string id = "\x97JB2\r\n\x1a\n";
  // Sequential file with a page count, ended by an end-of-page and an end-of-file segment.
  std::string sequential = id + std::string(1, '\x01') + U32(1) + segs + SegmentBytes({2, 49, {}, 1, ""}) +
                           U32(3) + std::string(1, 51) + std::string(1, 0) + std::string(1, 0);
  ExpectBoth(sequential, p, {}, true);
  // Random-access file: every header first, then the data in order.
  SegmentSpec a{0, 48, {}, 1, PageInfo(48, 24)}, b{1, 38, {}, 1, GenericRegionData(p, 0, 0, 0, 3, true, kDefaultAT[3])};
  auto header = [](SegmentSpec s) {
    std::string bytes = SegmentBytes(s);
    return bytes.substr(0, bytes.size() - s.Data.size());
  };
  std::string random = id + std::string(1, '\x00') + U32(1) + header(a) + header(b) + U32(2) + std::string(1, 51) +
                       std::string(1, 0) + std::string(1, 0) + U32(0) + a.Data + b.Data;
  ExpectBoth(random, p, {}, true);
}

TEST(JBIG2Decoder, UnknownLengthsAndHeights) {
  Picture p = TestPicture(40, 30, 51);
  // A generic region of unknown data length ends with its end sequence and row count.
  for (bool mmr : {false, true}) {
    SCOPED_TRACE(mmr ? "MMR" : "arithmetic");
    std::string region = mmr ? MMRRegionData(p, 0, 0, 0) + std::string("\0\0", 2) : GenericRegionData(p, 0, 0, 0, 0, false, kDefaultAT[0]);
    SegmentSpec s{1, 38, {}, 1, region + U32(30), true};
    std::string data = Segments({{0, 48, {}, 1, PageInfo(40, 30)}}) + SegmentBytes(s) + SegmentBytes({2, 49, {}, 1, ""});
    EXPECT_EQ(Ours(data), p);
  }
  // A page of unknown height grows with its striped regions.
  std::string striped = Segments({{0, 48, {}, 1, PageInfo(40, 0xFFFFFFFFu, 0, 0x8000 | 30)},
                                  {1, 38, {}, 1, GenericRegionData(p, 0, 0, 0, 1, false, kDefaultAT[1])},
                                  {2, 50, {}, 1, U32(29)},
                                  {3, 38, {}, 1, GenericRegionData(p, 0, 30, 0, 1, false, kDefaultAT[1])},
                                  {4, 50, {}, 1, U32(59)}});
  Picture twice(40, 60);
  twice = Place(Place(twice, p, 0, 0, 0), p, 0, 30, 0);
  ExpectBoth(striped, twice);
}

TEST(JBIG2Decoder, SegmentsThatAreNotDecodedAreSkipped) {
  Picture p = TestPicture(32, 16, 61);
  // A code table no region uses (one that does not even read), an extension and a reserved type
  // before the region.
  std::string data = Segments({{0, 48, {}, 1, PageInfo(32, 16)},
                               {1, 53, {}, 1, std::string("\x01\x00\x00\x00\x00\x00\x00\x00\x0a\x12\x34", 11)},
                               {2, 62, {}, 1, U32(0x20000000) + "xyz"},
                               {3, 33, {}, 1, "reserved"},
                               {4, 38, {}, 1, GenericRegionData(p, 0, 0, 0, 0, false, kDefaultAT[0])}});
  EXPECT_EQ(Ours(data), p);
}

TEST(JBIG2Decoder, FailuresAndRefusals) {
  Picture p = TestPicture(32, 16, 71);
  std::string region = SegmentBytes({1, 38, {}, 1, GenericRegionData(p, 0, 0, 0, 0, false, kDefaultAT[0])});
  TORVJBIG2Decoder d;
  EXPECT_FALSE(d.Decode(""));
  EXPECT_FALSE(d.Decode(region)) << "no page information for page 1";
  EXPECT_FALSE(d.Decode(Segments({{0, 48, {}, 2, PageInfo(32, 16)}}) + region)) << "a page 2 only";
  EXPECT_FALSE(d.Decode(Segments({{0, 48, {}, 1, PageInfo(0, 16)}}))) << "an empty page";
  // A page over the bitmap budget is refused before anything is allocated.
  EXPECT_THROW(d.Decode(Segments({{0, 48, {}, 1, PageInfo(0x7FFFFFFF, 0x7FFFFFFF)}})), EJBIG2Error);
  // A referral to a segment that does not exist.
  std::string refine = RegionInfo(10, 10, 0, 0, 0) + std::string(1, '\x01');
  EXPECT_THROW(d.Decode(Segments({{0, 48, {}, 1, PageInfo(10, 10)}, {1, 42, {7}, 1, refine + "\x00\x00\xff\xac"}})), EJBIG2Error);
  // A symbol id past the symbols: a text region without any dictionary.
  auto glyphs = Glyphs();
  EXPECT_THROW(d.Decode(Segments({{0, 48, {}, 1, PageInfo(70, 50)}, {1, 6, {}, 1, ArithTextRegion(70, 50, glyphs, Layout(), 0)}})),
               EJBIG2Error);
  // A halftone region whose referral is no pattern dictionary.
  std::string halftone = RegionInfo(10, 10, 0, 0, 0) + std::string(1, '\0') + U32(1) + U32(1) + U32(0) + U32(0) + U16(256) + U16(0);
  EXPECT_THROW(d.Decode(Segments({{0, 48, {}, 1, PageInfo(10, 10)}, {1, 38, {}, 1, GenericRegionData(p, 0, 0, 0, 0, false, kDefaultAT[0])},
                                  {2, 22, {1}, 1, halftone}})),
               EJBIG2Error);
}

TEST(JBIG2Decoder, TruncatedStreamsEndCleanly) {
  // Every prefix of a stream with all region kinds decodes or fails with the decoder's error.
  auto glyphs = Glyphs();
  Picture p = TestPicture(30, 20, 81);
  std::string data = Segments({{0, 0, {}, 1, ArithSymbolDictionary(glyphs, 0)},
                               {1, 48, {}, 1, PageInfo(70, 50)},
                               {2, 6, {0}, 1, ArithTextRegion(70, 50, glyphs, Layout(), 3)},
                               {3, 16, {}, 1, PatternDictionary(Patterns(4, 3), false, 0)},
                               {4, 38, {}, 1, MMRRegionData(p, 5, 5, 2)}});
  for (size_t n = 1; n < data.size(); n += 3) {
    TORVJBIG2Decoder d;
    try {
      d.Decode(data.substr(0, n));
    } catch (const EJBIG2Error&) {
    }
  }
}
