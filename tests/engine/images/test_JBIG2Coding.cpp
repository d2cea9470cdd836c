// The coding layers of the JBIG2 decoder: MQ decoding and the integer procedures, Huffman tables
// and decoding, MMR rows, and the generic region's typical prediction.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "engine/images/JBIG2Bitmap.h"
#include "engine/images/JBIG2Coding.h"
#include "support/JBIG2Writer.h"

using namespace orvtest;

// The decoder is fed the encoder's own output, so each bit must come back in order, with no error
// tolerated.
TEST(JBIG2Coding, ArithmeticBitsRoundTripThroughTheEncoder) {
  // Skewed and balanced contexts, long runs, so that every renormalisation path and the carry into
  // a held 0xFF byte are taken; the decoder must give back every bit.
  std::mt19937 rng(7);
  std::vector<std::pair<uint32_t, int>> bits;
  for (int i = 0; i < 200000; ++i) {
    uint32_t cx = rng() % 64;
    int p = static_cast<int>(cx % 8);  // context 0 mostly 0, context 7 balanced
    // The chance of a 1 is (cx % 8 + (cx >= 32 ? 8 : 0)) / 16. So context 0 is always 0, context
    // 32 is even and context 39 gives 1 fifteen times in sixteen.
    int bit = static_cast<int>(rng() % 16) < p + (cx >= 32 ? 8 : 0) ? 1 : 0;
    bits.push_back({cx, bit});
  }
  MQEncoder e;
  for (auto [cx, bit] : bits) e.Encode(cx, bit);
  std::string data = e.Finish();
  ASSERT_GE(data.size(), 2u);
  // Finish ends the data with the two-byte marker 0xFF 0xAC.
  EXPECT_EQ(static_cast<uint8_t>(data[data.size() - 2]), 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(data.back()), 0xAC);
  TStreamReader r(data);
  TArithmeticDecoder d(&r);
  // The stats hold 64 contexts, matching the range of cx above. InitDecoder must run before the
  // first DecodeBit.
  TArithmeticDecoderStats stats(64);
  d.InitDecoder();
  size_t wrong = 0;
  for (auto [cx, bit] : bits) wrong += d.DecodeBit(stats, cx) != bit;
  EXPECT_EQ(wrong, 0u);
}

TEST(JBIG2Coding, IntegerProcedureValuesAndOutOfBand) {
  // The values sit on both sides of each range edge of the integer procedure (3/4, 19/20, 83/84,
  // 339/340 and 4435/4436) and reach the int32 extremes.
  const int32_t values[] = {0, 1, 2, 3, 4, 19, 20, 83, 84, 339, 340, 4435, 4436, 100000, 2147483647,
                            -1, -3, -4, -20, -339, -4436, -100000, -2147483647};
  MQEncoder e;
  for (int32_t v : values) e.EncodeInt(kIADW, v);
  // Encoding 0 with the flag set writes the out-of-band code, which is negative zero.
  e.EncodeInt(kIADW, 0, true);
  e.EncodeInt(kIADH, 3);
  std::string data = e.Finish();
  TStreamReader r(data);
  TArithmeticDecoder d(&r);
  d.ClearIntegerContexts(1);
  d.InitDecoder();
  for (int32_t v : values) {
    // got is preset to 12345, so a decode that left it untouched would be seen.
    int32_t got = 12345;
    ASSERT_TRUE(d.DecodeInt(icIADW, got)) << v;
    EXPECT_EQ(got, v);
  }
  int32_t got = 0;
  EXPECT_FALSE(d.DecodeInt(icIADW, got)) << "a negative zero is out of band";
  // The IADH value after the out-of-band code decodes with its own contexts, so the two procedures
  // do not share state.
  ASSERT_TRUE(d.DecodeInt(icIADH, got));
  EXPECT_EQ(got, 3);
}

TEST(JBIG2Coding, IntegerFromTheBitsZeroZeroOneOne) {
  // S = 0, prefix 0, value bits 11: the encoder writes exactly these decisions in the IA context chain.
  MQEncoder e;
  // This takes the encoder's output for the value 3 in the IAFS procedure.
  e.EncodeInt(kIAFS, 3);
  std::string data = e.Finish();
  TStreamReader r(data);
  TArithmeticDecoder d(&r);
  d.InitDecoder();
  TArithmeticDecoderStats& s = d.IntStats(icIAFS);
  // Decode the bits by hand along the context chain 1, 2, 4, 9.
  EXPECT_EQ(d.DecodeBit(s, 1), 0);
  EXPECT_EQ(d.DecodeBit(s, 2), 0);
  EXPECT_EQ(d.DecodeBit(s, 4), 1);
  EXPECT_EQ(d.DecodeBit(s, 9), 1);
}

TEST(JBIG2Coding, SymbolIdsWithTheirCodeLength) {
  MQEncoder e;
  // The ids fit the 5-bit code length, including the largest, 31, and a repeated 17. The decoder
  // is cleared with that same length.
  const uint32_t ids[] = {0, 5, 31, 17, 17, 1};
  for (uint32_t id : ids) e.EncodeIAID(5, id);
  std::string data = e.Finish();
  TStreamReader r(data);
  TArithmeticDecoder d(&r);
  d.ClearIntegerContexts(5);
  d.InitDecoder();
  for (uint32_t id : ids) EXPECT_EQ(d.DecodeIAID(5), id);
}

TEST(JBIG2Coding, DataEndingEarlyFeedsOnesAndStaysBounded) {
  // Past the end of its data the decoder behaves as at a marker; decoding goes on without reading
  // outside the data.
  std::string data = "\x12";
  TStreamReader r(data);
  TArithmeticDecoder d(&r);
  // 65536 contexts take the low 16 bits of i, so many contexts are used only once or twice.
  // BytesPastEnd counts the bytes supplied past the single data byte.
  TArithmeticDecoderStats stats(1u << 16);
  d.InitDecoder();
  for (int i = 0; i < 100000; ++i) d.DecodeBit(stats, static_cast<uint32_t>(i) & 0xFFFF);
  EXPECT_GT(d.BytesPastEnd(), 0u);
}

TEST(JBIG2Coding, HuffmanCodesAreAssignedByPrefixLength) {
  // The fields are Value, PrefixLength, RangeLength and PrefixCode. A RangeLength of -1 ends the
  // table. Codes are given by increasing length: lengths 1, 2, 3 and 3 give 0, 10, 110 and 111.
  THuffmanTableArray t = {{10, 1, 0, 0}, {11, 2, 0, 0}, {12, 3, 0, 0}, {13, 3, 0, 0}, {0, 0, -1, 0}};
  BuildHuffmanTable(t);
  EXPECT_EQ(t[0].PrefixCode, 0b0u);
  EXPECT_EQ(t[1].PrefixCode, 0b10u);
  EXPECT_EQ(t[2].PrefixCode, 0b110u);
  EXPECT_EQ(t[3].PrefixCode, 0b111u);

  // Out of order, with unused (zero-length) lines: those never match, even at zero bits.
  THuffmanTableArray u = {{0, 0, 0, 0}, {1, 3, 0, 0}, {2, 0, 0, 0}, {3, 1, 0, 0}, {4, 3, 0, 0}, {5, 2, 0, 0},
                          {0, 0, -1, 0}};
  BuildHuffmanTable(u);
  std::map<int32_t, std::pair<uint32_t, int>> codes;
  for (auto& l : u)
    if (l.RangeLength != -1 && l.PrefixLength) codes[l.Value] = {l.PrefixCode, l.PrefixLength};
  EXPECT_EQ(codes[3], std::make_pair(0b0u, 1));
  EXPECT_EQ(codes[5], std::make_pair(0b10u, 2));
  EXPECT_EQ(codes[1], std::make_pair(0b110u, 3));
  EXPECT_EQ(codes[4], std::make_pair(0b111u, 3));
  // With RangeLength 0 no extra bits follow a prefix, so the bits 111 0 110 10 decode as 4, 3, 1,
  // 5.
  BitWriter w;
  w.Bits(0b111, 3);
  w.Bits(0b0, 1);
  w.Bits(0b110, 3);
  w.Bits(0b10, 2);
  std::string data = w.Bytes();
  TStreamReader r(data);
  THuffmanDecoder h(&r);
  int32_t v = -1;
  for (int32_t want : {4, 3, 1, 5}) {
    ASSERT_TRUE(h.DecodeInt(u, v));
    EXPECT_EQ(v, want);
  }
}

TEST(JBIG2Coding, StandardTablesMatchTheStandardsData) {
  // The code of every line of B.1-B.15 equals the code the standard prints.
  std::ifstream in(std::string(ORV_SOURCE_DIR) + "/../shared/standards/jbig2-huffman-tables.tsv");
  // The test is skipped rather than failed when the shared data file cannot be opened.
  if (!in) GTEST_SKIP() << "the standards' data is absent";
  // counts[n - 1] is the number of lines StandardHuffmanTable(n) must hold.
  const int counts[15] = {5, 8, 10, 7, 9, 15, 16, 22, 23, 22, 14, 14, 14, 6, 14};
  std::string line;
  int checked = 0;
  std::map<int, int> lines;
  while (std::getline(in, line)) {
    // Skips blank lines, comments and the header row, which starts with "table".
    if (line.empty() || line[0] == '#' || line.rfind("table", 0) == 0) continue;
    std::istringstream f(line);
    std::string table, kind, code;
    int index, value, prefix, range;
    f >> table >> index >> value >> prefix >> range >> kind >> code;
    // The table number is the part of the first field after its first two characters.
    int n = std::stoi(table.substr(2));
    ++lines[n];
    const THuffmanTableArray& t = StandardHuffmanTable(n);
    ASSERT_EQ(static_cast<int>(t.size()), counts[n - 1]) << table;
    bool found = false;
    for (const auto& l : t) {
      // RangeLength -2 marks the out-of-band line and -3 the lower-range line; any other line is
      // matched by its range length. The out-of-band line is matched without its value.
      bool sameKind = kind == "oob" ? l.RangeLength == -2 : kind == "lower" ? l.RangeLength == -3 : l.RangeLength == range;
      if (sameKind && l.PrefixLength == prefix && (kind == "oob" || l.Value == value)) {
        EXPECT_EQ(l.PrefixCode, std::stoul(code, nullptr, 2)) << table << " line " << index;
        found = true;
      }
    }
    EXPECT_TRUE(found) << table << " line " << index;
    ++checked;
  }
  // Every one of the 15 tables must appear in the file, and more than 170 lines must have been
  // checked.
  EXPECT_EQ(lines.size(), 15u);
  EXPECT_GT(checked, 170);
}

TEST(JBIG2Coding, HuffmanStandardTablesRoundTrip) {
  // Values across every line of each table, the lower and upper ranges and OOB where it exists.
  struct Case { int table; std::vector<int32_t> values; bool oob; };
  // Each list includes values past the table's last line on both sides where the table covers
  // them, such as -257 and -100000 in B.3 and 1000000 in B.1.
  const Case cases[] = {
      {1, {0, 15, 16, 271, 272, 65807, 65808, 1000000}, false},
      {2, {0, 1, 2, 3, 10, 11, 74, 75, 99999}, true},
      {3, {-256, -1, 0, 3, 74, 75, 9999, -257, -100000}, true},
      {4, {1, 2, 3, 4, 11, 12, 75, 76, 5000}, false},
      {5, {-255, -1, 1, 12, 75, 76, -256, -9999}, false},
      {6, {-2048, -1, 0, 127, 128, 2047, 2048, 99999, -2049, -99999}, false},
      {7, {-1024, -1, 0, 1023, 1024, 5000, -1025, -5000}, false},
      {8, {-15, -1, 0, 1, 2, 3, 20, 1669, 1670, 99999, -16, -99}, true},
      {9, {-31, -1, 0, 1, 2, 5, 3339, 3340, 99999, -32, -99}, true},
      {10, {-21, -5, -1, 0, 4, 5, 100, 4117, 4118, 99999, -22, -99}, true},
      {11, {1, 2, 3, 4, 5, 12, 13, 73, 74, 99999}, false},
      {12, {1, 2, 3, 4, 8, 9, 72, 73, 99999}, false},
      {13, {1, 2, 3, 6, 7, 12, 100, 140, 141, 99999}, false},
      {14, {-2, -1, 0, 1, 2}, false},
      {15, {-24, -9, -1, 0, 1, 24, 25, 9999, -25, -9999}, false},
  };
  for (const auto& c : cases) {
    BitWriter w;
    for (int32_t v : c.values) EncodeHuffman(w, c.table, v);
    // The out-of-band code is written last, and only for tables that have one. DecodeInt returns
    // false on reading it.
    if (c.oob) EncodeHuffman(w, c.table, 0, true);
    std::string data = w.Bytes();
    TStreamReader r(data);
    THuffmanDecoder h(&r);
    for (int32_t v : c.values) {
      int32_t got = 0;
      ASSERT_TRUE(h.DecodeInt(StandardHuffmanTable(c.table), got)) << "B." << c.table << " " << v;
      EXPECT_EQ(got, v) << "B." << c.table;
    }
    if (c.oob) {
      int32_t got = 0;
      EXPECT_FALSE(h.DecodeInt(StandardHuffmanTable(c.table), got)) << "B." << c.table;
    }
  }
}

namespace {
Picture ToPicture(const TJBIG2Bitmap& b) {
  Picture p(b.Width(), b.Height());
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) p.Set(x, y, b.GetPixel(x, y));
  return p;
}
}  // namespace

TEST(JBIG2Coding, MMRRowsOfVerticalZeroAreWhite) {
  BitWriter w;
  // Each row is the single bit 1. The bitmap is filled with 1 first, so every decoded row must
  // overwrite it with white.
  for (int i = 0; i < 5; ++i) w.Bits(1, 1);  // V0 per row: a0 meets b1 = end of the white reference row
  std::string data = w.Bytes();
  TStreamReader r(data);
  TMMRDecoder mmr(&r);
  TJBIG2BitmapFactory f;
  TJBIG2Bitmap* b = f.NewBitmap(8, 5, nullptr, nullptr, &mmr);
  b->Clear(1);
  // The first argument selects MMR, and the data length limits what is read.
  b->ReadBitmap(true, 0, false, nullptr, nullptr, static_cast<int64_t>(data.size()));
  EXPECT_EQ(ToPicture(*b), Picture(8, 5));
}

TEST(JBIG2Coding, MMRPicturesRoundTrip) {
  // Widths around byte and run-code boundaries, long make-up runs, all-black and all-white rows.
  for (int w : {1, 7, 8, 63, 64, 65, 200, 2600}) {
    // Row 3 is made all black and row 4 all white, and the picture's seed is its width.
    Picture p = TestPicture(w, 40, static_cast<uint32_t>(w));
    for (int x = 0; x < w; ++x) p.Set(x, 3, 1);
    for (int x = 0; x < w; ++x) p.Set(x, 4, 0);
    // Bytes after the coded picture let the test see where the decoder stopped: it must end
    // exactly after the end-of-block code.
    std::string data = EncodeMMR(p, true) + "after";
    TStreamReader r(data);
    TMMRDecoder mmr(&r);
    TJBIG2BitmapFactory f;
    TJBIG2Bitmap* b = f.NewBitmap(w, 40, nullptr, nullptr, &mmr);
    b->ReadBitmap(true, 0, false, nullptr, nullptr, -1);
    EXPECT_EQ(ToPicture(*b), p) << "width " << w;
    EXPECT_EQ(std::string(r.ReadBytes(5)), "after") << "the end-of-block code is consumed";
  }
}

TEST(JBIG2Coding, GenericTemplatesRoundTripWithAdaptivePixels) {
  // Template 0 takes four adaptive pixels (x, y pairs); templates 1 to 3 take only the first pair.
  // The custom array is used by every template in the same way.
  const int defaults[4][8] = {{3, -1, -3, -1, 2, -2, -2, -2}, {3, -1}, {2, -1}, {2, -1}};
  const int custom[8] = {-1, -3, 4, -2, -4, 0, 1, -1};
  Picture p = TestPicture(77, 33, 3);
  for (int templ = 0; templ < 4; ++templ)
    for (bool tpgdon : {false, true})
      for (const int* at : {defaults[templ], custom}) {
        MQEncoder e;
        EncodeGeneric(e, p, templ, tpgdon, at);
        std::string data = e.Finish();
        TStreamReader r(data);
        TArithmeticDecoder d(&r);
        // The contexts must be prepared for the template before InitDecoder, and before the bitmap
        // is read.
        d.PrepareGenericContexts(templ);
        d.InitDecoder();
        TJBIG2BitmapFactory f;
        TJBIG2Bitmap* b = f.NewBitmap(77, 33, &d);
        // false selects arithmetic coding rather than MMR.
        b->ReadBitmap(false, templ, tpgdon, nullptr, at, 0);
        EXPECT_EQ(ToPicture(*b), p) << "template " << templ << " tpgdon " << tpgdon << (at == custom ? " custom AT" : "");
      }
}

TEST(JBIG2Coding, TypicalPredictionBitsToggleRowCopies) {
  // SLTP bits 1, 0, 0: row 0 copies the white row above; rows 1 and 2 stay copies; then the
  // remaining rows are decoded normally.
  Picture p(16, 5);
  // Black pixels lie only on row 3, in every third column; rows 0 to 2 and 4 are white.
  for (int x = 0; x < 16; x += 3) p.Set(x, 3, 1);
  MQEncoder e;
  const int at[8] = {3, -1, -3, -1, 2, -2, -2, -2};
  // Each SLTP bit is coded in context 0x9B25 before its row. A 1 toggles LTP, and while LTP is 1
  // the row is a copy of the row above.
  e.Encode(0x9B25, 1);  // row 0: LTP becomes 1
  e.Encode(0x9B25, 0);  // row 1: stays
  e.Encode(0x9B25, 0);  // row 2: stays
  e.Encode(0x9B25, 1);  // row 3: LTP back to 0, pixels coded
  for (int y = 3; y < 5; ++y) {
    // Row 4 gets an SLTP bit of 0, so LTP stays 0 and its pixels are coded.
    if (y == 4) e.Encode(0x9B25, 0);
    for (int x = 0; x < 16; ++x) {
      Picture q = p;  // context from the picture itself
      uint32_t cx = 0;
      // Template 0's 16 context pixels: bit i comes from the pixel at offset px[i]. The adaptive
      // ones, (3, -1), (-3, -1), (2, -2) and (-2, -2), match `at`.
      const int px[16][2] = {{-1, 0}, {-2, 0}, {-3, 0}, {-4, 0}, {3, -1}, {2, -1}, {1, -1}, {0, -1},
                             {-1, -1}, {-2, -1}, {-3, -1}, {2, -2}, {1, -2}, {0, -2}, {-1, -2}, {-2, -2}};
      for (int i = 0; i < 16; ++i) cx |= static_cast<uint32_t>(q.Get(x + px[i][0], y + px[i][1])) << i;
      e.Encode(cx, p.Get(x, y));
    }
  }
  std::string data = e.Finish();
  TStreamReader r(data);
  TArithmeticDecoder d(&r);
  d.PrepareGenericContexts(0);
  d.InitDecoder();
  TJBIG2BitmapFactory f;
  TJBIG2Bitmap* b = f.NewBitmap(16, 5, &d);
  b->Clear(1);  // copies must overwrite this
  b->ReadBitmap(false, 0, true, nullptr, at, 0);
  EXPECT_EQ(ToPicture(*b), p);
}

TEST(JBIG2Coding, RefinementTemplatesRoundTrip) {
  Picture ref = TestPicture(40, 30, 11);
  Picture p = ref;
  // Flips one pixel per column along a line wrapping every 30 rows, so p differs from ref by
  // exactly 40 pixels.
  for (int i = 0; i < 40; ++i) p.Set(i, i % 30, p.Get(i, i % 30) ^ 1);
  const int at[4] = {-1, -1, -1, -1};
  const int custom[4] = {1, -1, 2, 1};
  for (int templ = 0; templ < 2; ++templ)
    for (bool tpgron : {false, true})
      for (int dx : {0, 2, -1}) {
        // The custom adaptive pixels are tried only with template 0 and dx 2; the other runs use
        // (-1, -1) twice.
        const int* a = templ == 0 && dx == 2 ? custom : at;
        // The encoder is built with 8192 contexts for the refinement runs.
        MQEncoder e(1u << 13);
        EncodeRefinement(e, p, templ, tpgron, ref, dx, -dx, a);
        std::string data = e.Finish();
        TStreamReader r(data);
        TArithmeticDecoder d(&r);
        d.PrepareRefinementContexts(templ);
        d.InitDecoder();
        TJBIG2BitmapFactory f;
        TJBIG2Bitmap* rb = f.NewBitmap(40, 30);
        for (int y = 0; y < 30; ++y)
          for (int x = 0; x < 40; ++x) rb->SetPixel(x, y, ref.Get(x, y));
        TJBIG2Bitmap* b = f.NewBitmap(40, 30, &d);
        // The decoder takes the adaptive offsets as int32_t, so they are copied.
        int32_t at32[4] = {a[0], a[1], a[2], a[3]};
        // The reference is offset by dx and dy = -dx, so the contexts read shifted reference
        // pixels.
        b->ReadGenericRefinementRegion(templ, tpgron, rb, dx, -dx, at32);
        EXPECT_EQ(ToPicture(*b), p) << "template " << templ << " tpgron " << tpgron << " dx " << dx;
      }
}

// Rows wider than the part the refinement unpacks at once (16,384 pixels) carry their contexts
// across the parts' edges.
TEST(JBIG2Coding, RefinementOfVeryWideRowsRoundTrips) {
  // A width of 40000 spans three parts: 0 to 16383, 16384 to 32767 and 32768 to 39999. Row 2 adds
  // black from 16371 to 16399, across the first edge.
  const int w = 40000, h = 4;
  Picture ref(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ref.Set(x, y, ((x / 3 + y) % 5 == 0) || (x > 16370 && x < 16400 && y == 2));
  Picture p = ref;
  // Flipped pixels sit at each part's first and last columns and in the middle of one part, each
  // on row x % 4.
  for (int x : {0, 1, 16383, 16384, 16385, 20000, 32767, 32768, 39999}) p.Set(x, x % h, p.Get(x, x % h) ^ 1);
  const int at[4] = {-1, -1, -1, -1};
  const int custom[4] = {2, -1, -2, 1};
  for (int templ = 0; templ < 2; ++templ)
    for (bool tpgron : {false, true})
      for (int dx : {0, 3}) {
        const int* a = templ == 0 && dx == 3 ? custom : at;
        MQEncoder e(1u << 13);
        EncodeRefinement(e, p, templ, tpgron, ref, dx, 1, a);
        std::string data = e.Finish();
        TStreamReader r(data);
        TArithmeticDecoder d(&r);
        d.PrepareRefinementContexts(templ);
        d.InitDecoder();
        TJBIG2BitmapFactory f;
        TJBIG2Bitmap* rb = f.NewBitmap(w, h);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) rb->SetPixel(x, y, ref.Get(x, y));
        TJBIG2Bitmap* b = f.NewBitmap(w, h, &d);
        int32_t at32[4] = {a[0], a[1], a[2], a[3]};
        b->ReadGenericRefinementRegion(templ, tpgron, rb, dx, 1, at32);
        EXPECT_EQ(ToPicture(*b), p) << "template " << templ << " tpgron " << tpgron << " dx " << dx;
      }
}

TEST(JBIG2Coding, BitmapBudgetIsCheckedBeforeAllocation) {
  TJBIG2BitmapFactory f;
  // A 2^20 x 2^20 bitmap is over the budget and throws before any memory is taken; a negative
  // width throws too. An empty 0 x 0 bitmap is allowed.
  EXPECT_THROW(f.NewBitmap(1 << 20, 1 << 20), EJBIG2Error);
  EXPECT_THROW(f.NewBitmap(-1, 5), EJBIG2Error);
  EXPECT_NO_THROW(f.NewBitmap(0, 0));
}

namespace {
TJBIG2Bitmap* FromPicture(TJBIG2BitmapFactory& f, const Picture& p) {
  TJBIG2Bitmap* b = f.NewBitmap(p.W, p.H);
  for (int y = 0; y < p.H; ++y)
    for (int x = 0; x < p.W; ++x) b->SetPixel(x, y, p.Get(x, y));
  return b;
}

// The padding bits of every row (past the width) are 0.
bool PaddingIsClear(const TJBIG2Bitmap& b) {
  // A width that is a multiple of 8 has no padding bits.
  if (b.Width() % 8 == 0) return true;
  // Pixels are packed from the high bit, so the padding is the low bits of each row's last byte.
  // For width 13, 13 % 8 = 5 and 0xFF >> 5 = 0x07 covers pixels 13 to 15.
  const uint8_t pad = static_cast<uint8_t>(0xFFu >> (b.Width() % 8));
  for (int y = 0; y < b.Height(); ++y)
    if (b.Row(y)[b.BytesPerRow() - 1] & pad) return false;
  return true;
}
}  // namespace

// Packed combination a byte at a time against the operators applied pixel by pixel, for sources
// at aligned and unaligned columns, within one byte, across many, and partly outside every side.
TEST(JBIG2Coding, CombinationOperatorsMatchThePixelByPixelResult) {
  struct TCase {
    int W, H, X, Y;
  };
  // Each case is a source W x H placed at X, Y on a 43 x 11 destination. Sources may be narrower
  // than a byte, start on or off a byte edge, or lie partly or wholly outside it.
  const TCase cases[] = {
      {13, 7, 3, 2},   {13, 7, 8, 2},    {40, 9, 17, 0},  {40, 9, 16, 1},  {3, 3, 2, 5},     {3, 3, 6, 0},
      {1, 1, 42, 10},  {64, 4, 0, 0},    {9, 2, -8, 0},   {13, 7, -5, -3}, {70, 12, 30, -2}, {70, 12, -13, 4},
      {100, 20, -30, -5}, {43, 11, 0, 0}, {8, 11, 35, 0}, {25, 3, 1, 9},   {5, 5, 40, 8},    {5, 5, -4, -4},
  };
  const Picture dst0 = TestPicture(43, 11, 21);
  for (const TCase& c : cases)
    for (int op = coOr; op <= coReplace; ++op) {
      const Picture src = TestPicture(c.W, c.H, static_cast<uint32_t>(c.W * 31 + c.H));
      Picture want = dst0;
      for (int y = 0; y < c.H; ++y)
        for (int x = 0; x < c.W; ++x) {
          const int dx = x + c.X, dy = y + c.Y;
          // Source pixels that land outside the destination are dropped, and the destination there
          // is left as it was.
          if (dx < 0 || dy < 0 || dx >= want.W || dy >= want.H) continue;
          const int d = want.Get(dx, dy), s = src.Get(x, y);
          // XNor gives 1 where both are equal, and Replace takes the source pixel.
          const int v = op == coOr ? (d | s) : op == coAnd ? (d & s) : op == coXor ? (d ^ s) : op == coXNor ? 1 - (d ^ s) : s;
          want.Set(dx, dy, v);
        }
      TJBIG2BitmapFactory f;
      TJBIG2Bitmap* d = FromPicture(f, dst0);
      d->Combine(*FromPicture(f, src), c.X, c.Y, op);
      EXPECT_EQ(ToPicture(*d), want) << "op " << op << " source " << c.W << "x" << c.H << " at " << c.X << "," << c.Y;
      EXPECT_TRUE(PaddingIsClear(*d)) << "op " << op << " at " << c.X << "," << c.Y;
    }
}

// The part of a bitmap taken out at any column (pixels outside read 0), and filled bitmaps, keep
// their padding bits clear.
TEST(JBIG2Coding, ExtractAndFillKeepPixelsAndPadding) {
  const Picture p = TestPicture(45, 10, 4);
  TJBIG2BitmapFactory f;
  TJBIG2Bitmap* b = FromPicture(f, p);
  // Each box is x, y, width and height. Boxes start on and off byte edges, run past the bitmap's
  // sides, and the last lies entirely to its left, so it must come out all white.
  const int boxes[][4] = {{0, 0, 45, 10}, {8, 2, 16, 3}, {3, 1, 13, 5}, {-6, -2, 20, 6}, {37, 5, 20, 9}, {-70, 0, 9, 1}};
  for (const auto& box : boxes) {
    Picture want(box[2], box[3]);
    for (int y = 0; y < box[3]; ++y)
      for (int x = 0; x < box[2]; ++x) want.Set(x, y, p.Get(x + box[0], y + box[1]));
    TJBIG2Bitmap* e = b->Extract(box[0], box[1], box[2], box[3]);
    EXPECT_EQ(ToPicture(*e), want) << box[0] << "," << box[1] << " " << box[2] << "x" << box[3];
    EXPECT_TRUE(PaddingIsClear(*e));
  }
  TJBIG2Bitmap* filled = f.NewBitmap(19, 3);
  filled->Clear(1);
  // Expanding the bitmap, filled with 1, to 6 rows with the value 1 must make the new rows black
  // too, and leave the padding clear.
  filled->Expand(6, 1);
  Picture all(19, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 19; ++x) all.Set(x, y, 1);
  EXPECT_EQ(ToPicture(*filled), all);
  EXPECT_TRUE(PaddingIsClear(*filled));
}
