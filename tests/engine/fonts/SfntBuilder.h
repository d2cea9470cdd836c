#pragma once
// Builds small sfnt font files for the TrueType tests: big-endian writers for table data and a
// file maker that lays the tables out after the table directory.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvtest {

struct BE {
  std::string s;
  BE& u8(uint32_t v) { s += static_cast<char>(v & 0xFF); return *this; }
  BE& u16(uint32_t v) { return u8(v >> 8).u8(v); }
  BE& s16(int32_t v) { return u16(static_cast<uint32_t>(v) & 0xFFFF); }
  BE& u32(uint32_t v) { return u16(v >> 16).u16(v); }
  BE& raw(const std::string& b) { s += b; return *this; }
};

// An sfnt file with the tables in the order given, each at a 4-byte aligned offset.
inline std::string BuildSfnt(const std::vector<std::pair<std::string, std::string>>& Tables,
                             uint32_t Version = 0x00010000) {
  BE f;
  f.u32(Version).u16(static_cast<uint32_t>(Tables.size())).u16(0).u16(0).u16(0);
  uint32_t offset = 12 + 16 * static_cast<uint32_t>(Tables.size());
  std::string body;
  for (const auto& [tag, data] : Tables) {
    f.raw(tag.substr(0, 4)).u32(0).u32(offset + static_cast<uint32_t>(body.size())).u32(static_cast<uint32_t>(data.size()));
    body += data;
    while (body.size() % 4) body += '\0';
  }
  return f.s + body;
}

inline std::string HeadTable(uint16_t UnitsPerEm, int16_t IndexToLocFormat = 0) {
  BE t;
  t.u32(0x00010000).u32(0x00018000).u32(0).u32(0x5F0F3CF5).u16(0x000B).u16(UnitsPerEm);
  t.u32(0).u32(12345).u32(0).u32(67890);
  t.s16(-10).s16(-20).s16(900).s16(800).u16(1).u16(8).s16(2).s16(IndexToLocFormat).s16(0);
  return t.s;
}

inline std::string MaxpTable(uint16_t NumGlyphs) { return BE().u32(0x00005000).u16(NumGlyphs).s; }

inline std::string HheaTable(int16_t NumberOfHMetrics) {
  BE t;
  t.u32(0x00010000).s16(800).s16(-200).s16(90).u16(1200).s16(-50).s16(-60).s16(1100).s16(1).s16(0).s16(0);
  for (int i = 0; i < 5; ++i) t.s16(0);
  t.s16(NumberOfHMetrics);
  return t.s;
}

inline std::string HmtxTable(const std::vector<uint16_t>& Advances) {
  BE t;
  for (uint16_t a : Advances) t.u16(a).s16(0);
  return t.s;
}

// Short loca over glyph data blocks (each padded to an even length), and the glyf table.
inline std::pair<std::string, std::string> GlyfAndLoca(const std::vector<std::string>& Glyphs) {
  BE loca;
  std::string glyf;
  for (const std::string& g : Glyphs) {
    loca.u16(static_cast<uint32_t>(glyf.size() / 2));
    glyf += g;
    if (glyf.size() % 2) glyf += '\0';
  }
  loca.u16(static_cast<uint32_t>(glyf.size() / 2));
  return {glyf, loca.s};
}

// A simple glyph: one contour per end point list entry, points with on-curve flags, every
// coordinate written as a 16-bit delta.
struct SimplePoint {
  int32_t x, y;
  bool on;
};
inline std::string SimpleGlyph(const std::vector<uint16_t>& EndPts, const std::vector<SimplePoint>& Points) {
  BE g;
  g.s16(static_cast<int32_t>(EndPts.size())).s16(0).s16(0).s16(1000).s16(1000);
  for (uint16_t e : EndPts) g.u16(e);
  g.u16(0);
  for (const auto& p : Points) g.u8(p.on ? 1 : 0);
  int32_t last = 0;
  for (const auto& p : Points) { g.s16(p.x - last); last = p.x; }
  last = 0;
  for (const auto& p : Points) { g.s16(p.y - last); last = p.y; }
  return g.s;
}

}  // namespace orvtest

namespace orvtest {

// A TrueType collection of the given sfnt fonts: each member's offset table and directory
// followed by its tables, the directory offsets counted from the start of the collection.
// Offsets[i] receives where member i's offset table starts.
inline std::string BuildCollection(const std::vector<std::string>& Fonts, std::vector<uint32_t>* Offsets = nullptr) {
  auto u16 = [](const std::string& s, size_t at) { return uint32_t(uint8_t(s[at])) << 8 | uint8_t(s[at + 1]); };
  auto u32 = [&](const std::string& s, size_t at) { return u16(s, at) << 16 | u16(s, at + 2); };
  BE head;
  head.raw("ttcf").u32(0x00010000).u32(static_cast<uint32_t>(Fonts.size()));
  std::string body;
  const uint32_t base = 12 + 4 * static_cast<uint32_t>(Fonts.size());
  for (const std::string& f : Fonts) {
    const uint32_t start = base + static_cast<uint32_t>(body.size());
    head.u32(start);
    if (Offsets) Offsets->push_back(start);
    const uint32_t n = u16(f, 4);
    const uint32_t dirEnd = 12 + 16 * n;
    std::string dir = f.substr(0, dirEnd);
    std::string tables;
    for (uint32_t i = 0; i < n; ++i) {
      const size_t e = 12 + 16 * i;
      const uint32_t off = u32(f, e + 8), len = u32(f, e + 12);
      const uint32_t at = start + dirEnd + static_cast<uint32_t>(tables.size());
      BE o;
      o.u32(at);
      dir.replace(e + 8, 4, o.s);
      tables += f.substr(off, len);
      while (tables.size() % 4) tables += '\0';
    }
    body += dir + tables;
  }
  return head.s + body;
}

}  // namespace orvtest
