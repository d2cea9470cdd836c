// The store of installed-face outlines: the vertical substitutions read from a GSUB table (built
// here byte by byte, and those of the installed IPA faces), the placements that stand in where a
// face has no vertical form, and the byte budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "engine/fonts/PDFInstalledOutlines.h"
#include "platform/InstalledFonts.h"
#include "support/PinnedFonts.h"
#include "support/TestSupport.h"

namespace {

void U16(std::string& Out, uint32_t V) {
  Out += char((V >> 8) & 0xFF);
  Out += char(V & 0xFF);
}

// A GSUB table whose feature list holds 'vert' (lookup 0) and, when Vrt2, 'vrt2' (lookups 1 and
// 2). Lookup 0: format 1 (delta +100) over glyphs 10 and 11. Lookup 1: format 2 over the range
// 20..22 (to 50, 51, 52) and glyph 10 (to 60, not reached: 'vrt2' only). Lookup 2: an extension
// lookup holding format 1 (delta +1) over glyphs 20 and 30 (20 is taken by lookup 1 first).
std::string BuildGSUB(bool Vrt2) {
  std::string lookup0, lookup1, lookup2;
  {  // type 1, one subtable at 8: format 1, coverage at 6, delta 100; coverage format 1
    U16(lookup0, 1), U16(lookup0, 0), U16(lookup0, 1), U16(lookup0, 8);
    std::string sub;
    U16(sub, 1), U16(sub, 6), U16(sub, 100);
    U16(sub, 1), U16(sub, 2), U16(sub, 10), U16(sub, 11);
    lookup0 += sub;
  }
  {  // type 1, format 2: coverage (format 2: 10..10 index 0, 20..22 index 1) and four substitutes
    U16(lookup1, 1), U16(lookup1, 0), U16(lookup1, 1), U16(lookup1, 8);
    std::string sub;
    U16(sub, 2), U16(sub, 14), U16(sub, 4), U16(sub, 60), U16(sub, 50), U16(sub, 51), U16(sub, 52);
    U16(sub, 2), U16(sub, 2), U16(sub, 10), U16(sub, 10), U16(sub, 0), U16(sub, 20), U16(sub, 22), U16(sub, 1);
    lookup1 += sub;
  }
  {  // type 7 at 8: format 1, type 1, offset 8 (32-bit) to a format 1 subtable
    U16(lookup2, 7), U16(lookup2, 0), U16(lookup2, 1), U16(lookup2, 8);
    U16(lookup2, 1), U16(lookup2, 1), U16(lookup2, 0), U16(lookup2, 8);
    U16(lookup2, 1), U16(lookup2, 6), U16(lookup2, 1);
    U16(lookup2, 1), U16(lookup2, 2), U16(lookup2, 20), U16(lookup2, 30);
  }
  // Feature list: count, records (tag, offset), then the feature tables.
  std::string features;
  const uint32_t count = Vrt2 ? 2 : 1;
  U16(features, count);
  const uint32_t tables = 2 + 6 * count;
  features += "vert", U16(features, tables);
  if (Vrt2) features += "vrt2", U16(features, tables + 6);
  U16(features, 0), U16(features, 1), U16(features, 0);
  if (Vrt2) U16(features, 0), U16(features, 2), U16(features, 2), U16(features, 1);
  std::string lookups;
  U16(lookups, 3);
  const uint32_t first = 2 + 2 * 3;
  U16(lookups, first), U16(lookups, first + uint32_t(lookup0.size())),
      U16(lookups, first + uint32_t(lookup0.size() + lookup1.size()));
  lookups += lookup0 + lookup1 + lookup2;
  std::string table;
  U16(table, 1), U16(table, 0), U16(table, 10), U16(table, 12), U16(table, uint32_t(12 + features.size()));
  U16(table, 0);  // an empty script list
  return table + features + lookups;
}

TEST(InstalledOutlines, VerticalSubstitutionsOfAGSUBTable) {
  using TMap = std::vector<std::pair<uint16_t, uint16_t>>;
  // 'vrt2' wins over 'vert'; its first lookup wins for glyph 20; the extension lookup adds 30.
  EXPECT_EQ(ReadVerticalSubstitutions(BuildGSUB(true)), (TMap{{10, 60}, {20, 50}, {21, 51}, {22, 52}, {30, 31}}));
  EXPECT_EQ(ReadVerticalSubstitutions(BuildGSUB(false)), (TMap{{10, 110}, {11, 111}}));
  // Cut tables, and what is not a GSUB table, give what could be read and nothing more.
  const std::string full = BuildGSUB(true);
  for (size_t cut = 0; cut < full.size(); ++cut) {
    const TMap got = ReadVerticalSubstitutions(full.substr(0, cut));
    EXPECT_LE(got.size(), 5u) << cut;
  }
  EXPECT_TRUE(ReadVerticalSubstitutions("").empty());
  EXPECT_TRUE(ReadVerticalSubstitutions(std::string(64, '\xFF')).empty());
}

// A table whose offsets all name the same few tables: 1,000 'vert' records of one feature naming
// 5,000 lookups, every lookup the same table of 5,000 subtables, each the same substitution over
// a coverage of 65,535 empty ranges. Read as written that is billions of
// steps; it is read in bounded work and gives nothing.
TEST(InstalledOutlines, SharedTablesOfAGSUBTableAreReadInBoundedWork) {
  // (Offsets are 16-bit: the lists are as long as that lets the tables after them be reached.)
  constexpr uint32_t kFeatures = 1000, kLookups = 5000, kRanges = 65535;
  std::string features;
  U16(features, kFeatures);
  const uint32_t feature = 2 + 6 * kFeatures;
  for (uint32_t i = 0; i < kFeatures; ++i) features += "vert", U16(features, feature);
  U16(features, 0), U16(features, kLookups);
  for (uint32_t i = 0; i < kLookups; ++i) U16(features, i);
  std::string lookups;
  U16(lookups, kLookups);
  const uint32_t lookup = 2 + 2 * kLookups;
  for (uint32_t i = 0; i < kLookups; ++i) U16(lookups, lookup);
  U16(lookups, 1), U16(lookups, 0), U16(lookups, kLookups);
  const uint32_t subtable = 6 + 2 * kLookups;
  for (uint32_t i = 0; i < kLookups; ++i) U16(lookups, subtable);
  U16(lookups, 1), U16(lookups, 6), U16(lookups, 1);  // format 1, coverage at 6, delta 1
  U16(lookups, 2), U16(lookups, kRanges);             // coverage format 2
  for (uint32_t i = 0; i < kRanges; ++i) U16(lookups, 1), U16(lookups, 0), U16(lookups, 0);
  std::string table;
  U16(table, 1), U16(table, 0), U16(table, 10), U16(table, 12), U16(table, uint32_t(12 + features.size()));
  U16(table, 0);
  const double before = orvtest::ThreadCpuSeconds();
  EXPECT_TRUE(ReadVerticalSubstitutions(table + features + lookups).empty());
  EXPECT_LT(orvtest::ThreadCpuSeconds() - before, 5.0);
}

// The installed IPA Mincho: its 'vert' gives the vertical ideographic comma and full stop; where
// a face has none, the horizontal comma is moved to the opposite corner of its cell and a bracket
// is turned a quarter clockwise.
TEST(InstalledOutlines, VerticalFormsOfAnInstalledFace) {
  const plat::LanguageFaces faces = plat::FindLanguageFaces("ja", true);
  if (!faces.Face.Found()) GTEST_SKIP() << "no Japanese face installed";
  TPDFInstalledOutlines store;
  const uint32_t face = store.FaceNumber(faces.Face);
  ASSERT_NE(face, 0u);
  EXPECT_EQ(store.FaceNumber(faces.Face), face);
  const uint32_t comma = plat::GetCharGlyphIndex(faces.Face, 0x3001), bracket = plat::GetCharGlyphIndex(faces.Face, 0x300C);
  ASSERT_NE(comma, 0u);
  EXPECT_NE(store.VerticalGlyph(face, comma), comma);
  EXPECT_EQ(store.VerticalGlyph(face, plat::GetCharGlyphIndex(faces.Face, 0x65E5)), plat::GetCharGlyphIndex(faces.Face, 0x65E5));

  struct TBox {
    double Left = std::numeric_limits<double>::max(), Bottom = Left, Right = -Left, Top = -Left;
  };
  auto box = [](const TPDFGenericShape& S) {
    TBox b;
    auto note = [&b](const TPDFPoint& Pt) {
      b.Left = std::min(b.Left, Pt.X), b.Right = std::max(b.Right, Pt.X);
      b.Bottom = std::min(b.Bottom, Pt.Y), b.Top = std::max(b.Top, Pt.Y);
    };
    for (int32_t i = 0; i < S.Count(); ++i) {
      const TPDFShapeCommand& c = S.Command(i);
      if (c.Kind == PDFShapeClosePath) continue;
      note(c.P1);
      if (c.Kind == PDFShapeCurveTo || c.Kind == PDFShapeQuadCurveTo) note(c.P2);
      if (c.Kind == PDFShapeCurveTo) note(c.P3);
    }
    return b;
  };
  using P = TPDFInstalledOutlines::TPlacement;
  const auto upright = store.Outline(face, comma, P::Upright), moved = store.Outline(face, comma, P::Moved);
  const auto vertical = store.Outline(face, store.VerticalGlyph(face, comma), P::Upright);
  ASSERT_TRUE(upright && moved && vertical);
  const TBox u = box(*upright), m = box(*moved), v = box(*vertical);
  // The horizontal comma sits at the lower left, the moved one and the vertical form at the
  // upper right, the moved one within a tenth of an em of the vertical form.
  EXPECT_LT(u.Right, 500);
  EXPECT_LT(u.Top, 380);
  EXPECT_NEAR((m.Left + m.Right) / 2, 1000 - (u.Left + u.Right) / 2, 1e-6);
  EXPECT_NEAR((m.Bottom + m.Top) / 2, 760 - (u.Bottom + u.Top) / 2, 1e-6);
  EXPECT_NEAR((m.Left + m.Right) / 2, (v.Left + v.Right) / 2, 100);
  EXPECT_NEAR((m.Bottom + m.Top) / 2, (v.Bottom + v.Top) / 2, 100);
  // A quarter turn clockwise: widths become heights.
  const auto straight = store.Outline(face, bracket, P::Upright), turned = store.Outline(face, bracket, P::Turned);
  ASSERT_TRUE(straight && turned);
  const TBox s = box(*straight), t = box(*turned);
  EXPECT_NEAR(t.Right - t.Left, s.Top - s.Bottom, 1e-6);
  EXPECT_NEAR(t.Top - t.Bottom, s.Right - s.Left, 1e-6);

  // The same outline is handed out again without reading the face; a budget below what is kept
  // drops the least recently used outlines, and an outline held stays valid.
  const uint64_t reads = store.Reads();
  EXPECT_EQ(store.Outline(face, comma, P::Upright), upright);
  EXPECT_EQ(store.Reads(), reads);
  store.SetBudget(upright->Bytes() + 100);
  EXPECT_LE(store.Bytes(), upright->Bytes() + 100);
  EXPECT_GT(upright->Count(), 0);
  const auto again = store.Outline(face, comma, P::Moved);
  EXPECT_EQ(store.Reads(), reads + 1);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Count(), moved->Count());
  // No outline for a glyph the face does not have.
  EXPECT_EQ(store.Outline(face, 0xFFFFFF, P::Upright), nullptr);
  EXPECT_EQ(store.Outline(0, comma, P::Upright), nullptr);
}

}  // namespace
