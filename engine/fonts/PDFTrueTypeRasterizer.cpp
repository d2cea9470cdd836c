#include "engine/fonts/PDFTrueTypeRasterizer.h"

#include <cmath>
#include <string_view>

#include "engine/fonts/TTFToVectorConverter.h"

namespace {

bool StartsWith(std::string_view S, std::string_view Prefix) { return S.substr(0, Prefix.size()) == Prefix; }

// The decimal number of Text; false when Text is not one.
bool ParseDecimal(std::string_view Text, uint32_t& Value) {
  if (Text.empty() || Text.size() > 10) return false;
  uint64_t v = 0;
  for (char c : Text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFu) return false;
  Value = static_cast<uint32_t>(v);
  return true;
}

TPDFPoint Apply(const TPDFMatrix& M, double X, double Y) { return TransformPoint(M, {X, Y}); }
TPDFPoint Mid(const TPDFPoint& A, const TPDFPoint& B) { return {(A.X + B.X) / 2, (A.Y + B.Y) / 2}; }

}  // namespace

// ---- loading ----------------------------------------------------------------------------------

void TPDFTrueTypeRasterizer2::LoadSystemFont() { LoadSystemFontFace(plat::ResolveFont(font_)); }

void TPDFTrueTypeRasterizer2::LoadSystemFontFace(const plat::FontFace& Face) {
  plat::FontFace face = Face;
  uint32_t rc = plat::GetFontData(face, "ttcf", 0, nullptr, 0);
  uint32_t size = plat::GetFontData(face, "", 0, nullptr, 0);
  if (size > MaxSystemFontSize) {
    font_.Name = "Arial";
    face = plat::ResolveFont(font_);
    size = plat::GetFontData(face, "", 0, nullptr, 0);
    rc = 0;
  }
  std::string data;
  if (size != 0 && size < MaxSystemFontSize) {
    parser_.SetCollectionStartOffset(rc != 0 && rc != plat::GDI_ERROR ? static_cast<int32_t>(rc - size) : 0);
    data.resize(size);
    const uint32_t got = plat::GetFontData(face, "", 0, data.data(), size);
    data.resize(got == plat::GDI_ERROR ? 0 : got);
  }
  parser_.LoadFromString(data);
  cff_ = parser_.CFFTableOffset() >= 1 && !data.empty();
  fontData_ = cff_ ? std::move(data) : std::string();
}

void TPDFTrueTypeRasterizer2::FillWidthsByName(const TGlyphNames& Names, TGlyphWidths& Widths) const {
  for (size_t i = 0; i < Names.size(); ++i) {
    if (Names[i].empty()) continue;
    const int32_t g = parser_.FindGlyphName(Names[i]);
    if (g != -1) Widths[i] = parser_.GlyphAdvance(g);
  }
}

// ---- glyph keys -------------------------------------------------------------------------------

int32_t TPDFTrueTypeRasterizer2::LookupCode(int32_t Subtable, uint32_t Code, bool Last, bool LowByte) const {
  if (Subtable < 0) return 0;
  const TPDFTTEncodingRecord& rec = parser_.Cmap().encodingRecords[static_cast<size_t>(Subtable)];
  int32_t found = 0;
  for (size_t i = 0; i < rec.codes.size(); ++i) {
    const uint32_t c = LowByte ? (rec.codes[i] & 0xFFu) : rec.codes[i];
    if (c == Code) {
      found = rec.glyphIds[i];
      if (!Last) break;
    }
  }
  return found;
}

int32_t TPDFTrueTypeRasterizer2::UnicodeSubtable() const {
  const int32_t windows = parser_.FindCmapSubtable(3, 1);
  if (windows >= 0) return windows;
  // Without a Windows Unicode table, a table of the Unicode platform (encodings 0..4) maps the
  // same values.
  return UnicodePlatformSubtable();
}

int32_t TPDFTrueTypeRasterizer2::UnicodePlatformSubtable() const {
  const auto& records = parser_.Cmap().encodingRecords;
  for (size_t i = records.size(); i-- > 0;)
    if (records[i].platformID == 0 && records[i].encodingID <= 4 && !records[i].codes.empty())
      return static_cast<int32_t>(i);
  return -1;
}

int32_t TPDFTrueTypeRasterizer2::MacRomanSubtable() const {
  // A font may list the Macintosh Roman table once per language; the language-neutral one
  // (language 0) holds the plain Mac Roman codes, the others national variants of them.
  const auto& records = parser_.Cmap().encodingRecords;
  for (size_t i = 0; i < records.size(); ++i)
    if (records[i].platformID == 1 && records[i].encodingID == 0 && records[i].language == 0)
      return static_cast<int32_t>(i);
  return parser_.FindCmapSubtable(1, 0);
}

int32_t TPDFTrueTypeRasterizer2::ResolveGlyphKey(const std::string& Key) const {
  const std::string_view key = Key;
  const bool hasPostNames = parser_.PostNameCount() > 0;
  const int32_t unicodeTable = UnicodeSubtable();
  int32_t g = 0;
  if (StartsWith(key, GlyphKeyUnicodePrefix)) {
    const uint32_t u = GlyphKeyHex(key.substr(2, 4));
    if (unicodeTable >= 0) {
      g = LookupCode(unicodeTable, u, false, false);
    } else if (hasPostNames) {
      std::string name;
      UnicodeToGlyphName(static_cast<uint16_t>(u), name);
      if (!name.empty()) g = std::max(0, parser_.FindGlyphName(name));
    }
  }
  if (StartsWith(key, GlyphKeyPostPrefix) && hasPostNames) {
    const int32_t i = parser_.FindGlyphName(key.substr(3));
    if (i != -1) g = i;
  }
  if (StartsWith(key, GlyphKeyGIDPrefix)) {
    uint32_t v = 0;
    g = ParseDecimal(key.substr(4), v) && v <= INT32_MAX ? static_cast<int32_t>(v) : 0;
  }
  if (g == 0 && symbolic_) {
    // The key's number from its fifth character ("CID:65" gives 65); a key without a number
    // there takes no part in this step.
    uint32_t n = 0;
    if (key.size() > 4 && ParseDecimal(key.substr(4), n)) {
      // The tables in turn: (3,0), (1,0), (3,1), then a table of the Unicode platform. Each is
      // asked for the code itself first and, for (3,0), for the code in the private-use rows
      // F000, F100 and F200 that symbol fonts use; only when no table holds the code is a
      // code with the same low byte taken (the last such entry), so a Unicode-coded (3,0)
      // table that also lists U+2020 still gives the glyph of code 0x20.
      const int32_t tables[] = {parser_.FindCmapSubtable(3, 0), parser_.FindCmapSubtable(1, 0),
                                parser_.FindCmapSubtable(3, 1), UnicodePlatformSubtable()};
      for (size_t t = 0; t < std::size(tables) && g == 0; ++t) {
        g = LookupCode(tables[t], n, false, false);
        if (t == 0 && n <= 0xFF)
          for (uint32_t row : {0xF000u, 0xF100u, 0xF200u})
            if (g == 0) g = LookupCode(tables[t], row | n, false, false);
      }
      for (size_t t = 0; t < std::size(tables) && g == 0; ++t) g = LookupCode(tables[t], n, true, true);
    }
  }
  if (g == 0 && unicodeTable >= 0) {
    uint32_t u = GlyphNameToUnicode(key);
    // A "uniXXXX" name that the glyph list does not hold names its Unicode value.
    if (u == 0 && key.size() == 7 && StartsWith(key, "uni")) u = GlyphKeyHex(key.substr(3));
    g = LookupCode(unicodeTable, u, false, false);
  }
  if (g == 0) {
    const int32_t mac = MacRomanSubtable();
    const int32_t row = StandardGlyphIndex(key);
    if (mac >= 0 && row > 0) {
      const int32_t code = MacRomanEncodingCodes[static_cast<size_t>(row - 1)];
      // Format 0 lists all 256 codes, format 6 a run of them: both are looked up by code.
      if (code >= 0 && code <= 255) g = LookupCode(mac, static_cast<uint32_t>(code), false, false);
    }
  }
  if (g == 0 && hasPostNames) {
    const int32_t i = parser_.FindGlyphName(key);
    if (i != -1) g = i;
  }
  return g;
}

// ---- outlines ---------------------------------------------------------------------------------

void TPDFTrueTypeRasterizer2::DrawSimpleOutline(TPDFGenericShape& Shape, const TPDFTTglyfTable& G,
                                               const TPDFMatrix& T) const {
  const int64_t n = static_cast<int64_t>(std::min(G.points.size(), G.flags.size()));
  int64_t first = 0;
  for (uint16_t endPt : G.endPtsOfContours) {
    // End points that go backwards or past the points are cut to what the points hold.
    const int64_t last = std::min<int64_t>(endPt, n - 1);
    if (last < first) continue;
    auto point = [&](int64_t i) {
      return Apply(T, G.points[static_cast<size_t>(i)].x, G.points[static_cast<size_t>(i)].y);
    };
    auto on = [&](int64_t i) { return (G.flags[static_cast<size_t>(i)] & 1) != 0; };
    // The contour starts at its first on-curve point; without one, at the midpoint of its first
    // and last points (both implied on the curve).
    int64_t startIndex = -1;
    for (int64_t i = first; i <= last; ++i)
      if (on(i)) {
        startIndex = i;
        break;
      }
    const int64_t count = last - first + 1;
    TPDFPoint start;
    int64_t visit;  // the number of points visited after the start
    if (startIndex >= 0) {
      start = point(startIndex);
      visit = count - 1;
    } else {
      start = Mid(point(first), point(last));
      startIndex = first - 1;
      visit = count;
    }
    Shape.MoveTo(start.X, start.Y);
    std::vector<TPDFPoint> pending;
    auto flush = [&](const TPDFPoint& End) {
      for (size_t i = 0; i + 1 < pending.size(); ++i) {
        const TPDFPoint m = Mid(pending[i], pending[i + 1]);
        Shape.QuadCurveTo(pending[i].X, pending[i].Y, m.X, m.Y);
      }
      if (!pending.empty()) Shape.QuadCurveTo(pending.back().X, pending.back().Y, End.X, End.Y);
      pending.clear();
    };
    for (int64_t k = 1; k <= visit; ++k) {
      int64_t i = startIndex + k;
      if (i > last) i -= count;
      const TPDFPoint p = point(i);
      if (!on(i)) {
        pending.push_back(p);
      } else if (pending.empty()) {
        Shape.LineTo(p.X, p.Y);
      } else {
        flush(p);
      }
    }
    flush(start);
    Shape.ClosePath();
    first = endPt >= first ? int64_t{endPt} + 1 : first;
    if (first > n - 1) break;
  }
}

void TPDFTrueTypeRasterizer2::BuildGlyph(TPDFGenericShape& Shape, int32_t Glyph, const TPDFMatrix& T, int Depth,
                                         int32_t& Visits, int64_t& Points) const {
  const TPDFTTglyfTable* g = parser_.Glyph(Glyph);
  if (!g || Visits <= 0) return;
  --Visits;
  if (g->numberOfContours > 0) {
    const int64_t n = static_cast<int64_t>(g->points.size());
    if (n > Points) return;
    Points -= n;
    DrawSimpleOutline(Shape, *g, T);
    return;
  }
  // A composite glyph: each component with its own transformation; composite components are
  // followed to a bounded depth, which also ends reference cycles, and a glyph visits a bounded
  // number of glyphs and draws a bounded number of points in all.
  if (Depth >= MaxCompositeDepth) return;
  for (const TPDFTTComponent& c : g->components) {
    TPDFMatrix C = PDFIdentityMatrix;
    if (c.flags & TTCompArgsAreXYValues) {
      C[4] = c.argument1;
      C[5] = c.argument2;
    }
    if (c.flags & TTCompHaveScale) {
      C[0] = C[3] = c.xScale;
    } else if (c.flags & TTCompHaveXYScale) {
      C[0] = c.xScale;
      C[3] = c.yScale;
    } else if (c.flags & TTCompHaveTwoByTwo) {
      C[0] = c.xScale;
      C[1] = c.scale01;
      C[2] = c.scale10;
      C[3] = c.yScale;
      C[4] = c.argument1;
      C[5] = c.argument2;
    }
    TPDFMatrix CT;
    MultiplyMatrix(CT, C, T);
    BuildGlyph(Shape, c.glyphIndex, CT, Depth + 1, Visits, Points);
  }
}

int32_t TPDFTrueTypeRasterizer2::GlyphOfKey(const std::string& GlyphKey) {
  auto it = glyphs_.find(GlyphKey);
  if (it == glyphs_.end()) it = glyphs_.emplace(GlyphKey, ResolveGlyphKey(GlyphKey)).first;
  return it->second;
}

std::string TPDFTrueTypeRasterizer2::OutlineKey(const std::string& GlyphKey) {
  return GIDGlyphKey(static_cast<uint32_t>(GlyphOfKey(GlyphKey)));
}

bool TPDFTrueTypeRasterizer2::DrawGlyph(TPDFGenericCanvas* Canvas, const TPDFMatrix& Matrix, double X, double Y,
                                        const std::string& GlyphKey) {
  if (parser_.GlyphCount() < 1) return false;
  const int32_t glyph = GlyphOfKey(GlyphKey);
  auto it = shapes_.find(glyph);
  if (it == shapes_.end()) {
    // The shape is cached before it is built, so a glyph without an outline stays cached empty.
    it = shapes_.emplace(glyph, std::make_unique<TPDFGenericShape>()).first;
    const double scale = 1000.0 / parser_.HeadInfo().unitsPerEm;
    int32_t visits = MaxGlyphVisits;
    int64_t points = MaxGlyphPoints;
    BuildGlyph(*it->second, glyph, TPDFMatrix{scale, 0, 0, scale, 0, 0}, 0, visits, points);
  }
  PlayShape(Canvas, *it->second, GlyphMatrix(Matrix, X, Y));
  return true;
}

// ---- installed outlines -------------------------------------------------------------------------

bool TPDFSimpleTrueTypeRasterizer::DrawGlyph(TPDFGenericCanvas* Canvas, const TPDFMatrix& Matrix, double X, double Y,
                                             const std::string& GlyphKey) {
  const int32_t dpi = plat::ScreenPixelsPerInch;
  const TPDFMatrix m = GlyphMatrix(Matrix, X, Y);
  TTTFToVectorConverter converter;
  converter.SetFont(font_, dpi < 1 ? 750 : static_cast<int32_t>(std::lround(72000.0 / dpi)));
  uint32_t c = 0;
  if (StartsWith(GlyphKey, GlyphKeyCIDPrefix) || StartsWith(GlyphKey, GlyphKeyGIDPrefix))
    if (!ParseDecimal(std::string_view(GlyphKey).substr(4), c)) c = 0;
  converter.ConvertGlyph(c);
  // Recorded first and replayed, so that a point that does not map to a finite one never
  // reaches the surface.
  TPDFGenericShape shape;
  converter.AppendToShape(shape);
  PlayShape(Canvas, shape, m);
  return c > 0;
}
