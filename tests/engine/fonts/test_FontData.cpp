// The committed font data has the shapes the engine relies on, checked against the files of the
// Debian packages it was generated from where they are installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "engine/fonts/OrvelPDFFontConst.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// The Adobe glyph list as the aglfn package installs it; the test that reads it skips when the
// file is absent.
const fs::path GlyphListFile = "/usr/share/aglfn/glyphlist.txt";
// Folder of the core-font AFM files shipped with matplotlib's data; the width comparison skips
// when it is absent.
const fs::path AfmDir = "/usr/share/matplotlib/mpl-data/fonts/pdfcorefonts";
// Rows 0..3 are Courier, 4..7 Helvetica and 8..11 Times. Base14GlyphWidths and Base14FontMetrics
// are indexed in this same order, which the font < 4 and font < 8 splits further down rely on.
const char* const Base14Latin[12] = {
    "Courier", "Courier-Bold", "Courier-BoldOblique", "Courier-Oblique",
    "Helvetica", "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique",
    "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic"};

// StandardGlyphIndex is one-based, so a known name gives a value above zero and the row is one
// less. An unknown name fails the expectation and returns -1 or less.
int Row(std::string_view Name) {
  const int32_t i = StandardGlyphIndex(Name);
  EXPECT_GT(i, 0) << Name;
  return i - 1;
}

// Linear search by name. A missing name fails the expectation and returns the table size, one past
// the last row.
int SymbolRow(std::string_view Name) {
  auto it = std::find(SymbolGlyphNames.begin(), SymbolGlyphNames.end(), Name);
  EXPECT_NE(it, SymbolGlyphNames.end()) << Name;
  return static_cast<int>(it - SymbolGlyphNames.begin());
}

// The code and WX advance width read from one AFM character-metric line.
struct AfmGlyph {
  int code;
  int width;
};

// name -> (code, width) of an AFM file's character metrics.
std::map<std::string, AfmGlyph> ReadAfm(const fs::path& Path) {
  std::map<std::string, AfmGlyph> out;
  std::ifstream in(Path);
  for (std::string line; std::getline(in, line);) {
    // rfind at position 0 is a prefix test, so only "C " metric lines are parsed.
    if (line.rfind("C ", 0) != 0) continue;
    int code = 0, width = 0;
    char name[64] = {};
    // The fields must come as code, WX and N in that order, otherwise the line is dropped. The
    // name is capped at 63 bytes plus the terminator. A repeated name keeps the later line, and
    // unencoded glyphs keep code -1.
    if (std::sscanf(line.c_str(), "C %d ; WX %d ; N %63s", &code, &width, name) == 3)
      out[name] = {code, width};
  }
  // A missing file fails the first getline and gives an empty map.
  return out;
}

// Little-endian 24-bit read: bytes AF 00 00 give 175. The caller keeps At + 2 below D.size().
uint32_t Le24(const std::string& D, size_t At) {
  auto b = [&](size_t i) { return uint32_t(static_cast<uint8_t>(D[At + i])); };
  return b(0) | b(1) << 8 | b(2) << 16;
}

}  // namespace

TEST(FontData, GlyphListLayout) {
  const std::string& list = GlyphList();
  // The exact size pins the committed blob; any regeneration must keep it.
  ASSERT_EQ(list.size(), 62992u);
  // Walk the entries: ascending byte order, and each group offset points at its first entry.
  std::map<char, size_t> groupStart;
  std::string previous;
  size_t entries = 0;
  // The header has one three-byte offset for each code 0x41..0x7A, which is 58 × 3 = 174 bytes, so
  // the first entry starts at 174.
  size_t pos = 174;
  while (pos < list.size()) {
    // An entry is a length byte n, n name bytes and two more bytes, so the next entry starts 1 + n
    // + 2 later. For example, "A" spans 174..177 and the next entry starts at 178.
    const size_t n = static_cast<uint8_t>(list[pos]);
    ASSERT_GT(n, 0u);
    // Stops the walk if an entry would run past the end before substr reads it.
    ASSERT_LE(pos + 1 + n + 2, list.size());
    std::string name = list.substr(pos + 1, n);
    // Strict ascent also rules out duplicate names. The empty starting string sorts below every
    // name.
    EXPECT_LT(previous, name);
    // emplace keeps only the first entry per leading byte, recording the offset of its name byte
    // (one past the length byte).
    groupStart.emplace(name[0], pos + 1);
    previous = name;
    ++entries;
    pos += 1 + n + 2;
  }
  // The entries must consume the blob exactly, with no trailing bytes.
  EXPECT_EQ(pos, list.size());
  EXPECT_EQ(entries, 4281u);
  // The first entry's length byte sits at 174, so its name begins at 175.
  EXPECT_EQ(Le24(list, 0), 175u);  // "A"
  for (int c = 0x41; c <= 0x7A; ++c) {
    // The six non-letter codes 0x5B..0x60 must hold the offset of the lowercase 'a' group.
    const bool letter = c <= 0x5A || c >= 0x61;
    const size_t expected = letter ? groupStart.at(static_cast<char>(c)) : groupStart.at('a');
    EXPECT_EQ(Le24(list, 3 * (c - 0x41)), expected) << char(c);
  }
}

TEST(FontData, GlyphListMatchesTheAdobeList) {
  if (!fs::exists(GlyphListFile)) GTEST_SKIP() << "aglfn is not installed";
  std::ifstream in(GlyphListFile);
  size_t names = 0, sequences = 0;
  for (std::string line; std::getline(in, line);) {
    // Blank lines and # comments carry no entries.
    if (line.empty() || line[0] == '#') continue;
    const size_t semi = line.find(';');
    const std::string name = line.substr(0, semi);
    const std::string values = line.substr(semi + 1);
    // More than one space-separated value marks a multi-code sequence.
    sequences += values.find(' ') != std::string::npos;
    // Only the first four hex digits are compared, so for a sequence the engine must return the
    // first code.
    const auto first = static_cast<uint16_t>(std::stoul(values.substr(0, 4), nullptr, 16));
    EXPECT_EQ(GlyphNameToUnicode(name), first) << name;
    ++names;
  }
  // Same entry count that GlyphListLayout walks in the committed blob.
  EXPECT_EQ(names, 4281u);
  // Makes sure the file exercised at least one sequence line.
  EXPECT_GT(sequences, 0u);
}

TEST(FontData, LatinSetShape) {
  // Sorted with no equal neighbours means the names are strictly ascending and unique.
  EXPECT_TRUE(std::is_sorted(LatinGlyphNames.begin(), LatinGlyphNames.end()));
  EXPECT_EQ(std::adjacent_find(LatinGlyphNames.begin(), LatinGlyphNames.end()), LatinGlyphNames.end());
  // Byte order puts uppercase first, so the lowercase names begin at row 62.
  EXPECT_EQ(LatinGlyphNames[0], "A");
  EXPECT_EQ(LatinGlyphNames[62], "a");
  EXPECT_EQ(LatinGlyphNames[228], "zero");
  // Unicode values are the glyph list's, except "minus".
  for (int r = 0; r < LatinGlyphCount; ++r) {
    // "minus" is the one row whose value is 0x2D instead of the glyph list's.
    const uint16_t expected = LatinGlyphNames[r] == "minus" ? 0x2D : GlyphNameToUnicode(LatinGlyphNames[r]);
    EXPECT_EQ(LatinGlyphUnicode[r], expected) << LatinGlyphNames[r];
    // Zero is never a valid Unicode value for a Latin row.
    EXPECT_NE(LatinGlyphUnicode[r], 0) << LatinGlyphNames[r];
  }

  // Pairs an encoding's code column with how many rows it is expected to encode.
  struct Column {
    const char* name;
    const std::array<int32_t, LatinGlyphCount>& codes;
    int held;
  } columns[] = {{"Standard", StandardEncodingCodes, 149},
                 {"MacRoman", MacRomanEncodingCodes, 207},
                 {"WinAnsi", WinAnsiEncodingCodes, 216},
                 {"PDFDoc", PDFDocEncodingCodes, 229}};
  for (const auto& col : columns) {
    std::set<int32_t> used;
    int held = 0;
    for (int32_t c : col.codes) {
      // -1 marks a glyph the encoding lacks; any other code must fit in a byte.
      EXPECT_TRUE(c == -1 || (c >= 0 && c <= 255)) << col.name << " " << c;
      if (c < 0) continue;
      ++held;
      // set::insert returns false on a repeat, which would mean two glyphs share a code.
      EXPECT_TRUE(used.insert(c).second) << col.name << ": two rows share " << c;
    }
    EXPECT_EQ(held, col.held) << col.name;
  }
  // Telling values.
  EXPECT_EQ(MacRomanEncodingCodes[Row("currency")], 219);
  EXPECT_EQ(WinAnsiEncodingCodes[Row("Euro")], 128);
  EXPECT_EQ(PDFDocEncodingCodes[Row("Euro")], 160);
  EXPECT_EQ(StandardEncodingCodes[Row("Euro")], -1);
  // Each row holds a single code, so a glyph named at two codes of an encoding keeps only one
  // here.
  for (int32_t absent : {202, 240})
    EXPECT_EQ(std::count(MacRomanEncodingCodes.begin(), MacRomanEncodingCodes.end(), absent), 0);
  // These codes must not be assigned; the next test leaves the same three out of its cp1252 check.
  for (int32_t absent : {127, 160, 173})
    EXPECT_EQ(std::count(WinAnsiEncodingCodes.begin(), WinAnsiEncodingCodes.end(), absent), 0);
  // Every Latin glyph is in at least one of the Standard, WinAnsi and PDFDoc encodings.
  for (int r = 0; r < LatinGlyphCount; ++r)
    EXPECT_TRUE(StandardEncodingCodes[r] >= 0 || WinAnsiEncodingCodes[r] >= 0 || PDFDocEncodingCodes[r] >= 0)
        << LatinGlyphNames[r];
}

// The script prints one line per code 0..255: the code, the Standard name, the MacRoman name, and
// the cp1252 code point or -1 when undefined.
TEST(FontData, StandardAndMacRomanAgreeWithTheEncodingVectors) {
  // Oracle: the encoding vectors of python3-fonttools and Python's cp1252 codec.
  const char* script =
      "import codecs\n"
      "from fontTools.encodings.StandardEncoding import StandardEncoding as S\n"
      "from fontTools.encodings.MacRoman import MacRoman as M\n"
      "for c in range(256):\n"
      "    try: w = ord(bytes([c]).decode('cp1252'))\n"
      "    except UnicodeDecodeError: w = -1\n"
      "    print(c, S[c], M[c], w)\n";
  auto r = orvtest::RunTool({"/usr/bin/python3", "-c", script});
  if (r.exit_code != 0) GTEST_SKIP() << "python3 with fontTools is not available: " << r.err;
  std::istringstream in(r.out);
  TGlyphNames standard, mac, win;
  // Ids 0, 1 and 2 are compared against Standard, MacRoman and cp1252 respectively.
  GetEncodingGlyphNames(0, standard);
  GetEncodingGlyphNames(1, mac);
  GetEncodingGlyphNames(2, win);
  int lines = 0;
  // Reads lines until extraction fails; each line has four fields.
  for (int code; in >> code;) {
    std::string s, m;
    int unicode;
    in >> s >> m >> unicode;
    ++lines;
    EXPECT_EQ(standard[code], s) << code;
    // MacRomanEncoding holds the Latin glyphs of the vector from the space on.
    const std::string expectMac = code >= 32 && StandardGlyphIndex(m) > 0 ? m : code == 202 ? "space" : ".notdef";
    EXPECT_EQ(mac[code], expectMac) << code;
    // WinAnsiEncoding names a code whose cp1252 character is a Latin glyph by that character.
    if (code >= 32 && unicode > 0 && code != 127 && code != 160 && code != 173) {
      EXPECT_EQ(GlyphNameToUnicode(win[code]), unicode) << code << " " << win[code];
    }
  }
  // 256 lines shows the script printed every code.
  EXPECT_EQ(lines, 256);
}

TEST(FontData, ExpertSetShape) {
  EXPECT_TRUE(std::is_sorted(ExpertGlyphNames.begin(), ExpertGlyphNames.end()));
  EXPECT_EQ(ExpertGlyphNames[0], "AEsmall");
  EXPECT_EQ(ExpertGlyphNames[69], "Yacutesmall");
  EXPECT_EQ(ExpertGlyphNames[70], "seveninferior");
  EXPECT_EQ(ExpertGlyphNames[92], "zerosuperior");
  // The set removes repeats, so a size equal to the glyph count means every expert glyph has its
  // own code.
  std::set<int32_t> codes(MacExpertEncodingCodes.begin(), MacExpertEncodingCodes.end());
  EXPECT_EQ(codes.size(), size_t(ExpertGlyphCount));
  auto code = [](std::string_view n) {
    auto it = std::find(ExpertGlyphNames.begin(), ExpertGlyphNames.end(), n);
    // Returns -1 for a name outside the expert set, as "exclamsmall" checks.
    return it == ExpertGlyphNames.end() ? -1 : MacExpertEncodingCodes[it - ExpertGlyphNames.begin()];
  };
  EXPECT_EQ(code("AEsmall"), 190);
  EXPECT_EQ(code("Asmall"), 97);
  EXPECT_EQ(code("space"), 32);
  EXPECT_EQ(code("zerooldstyle"), 48);
  EXPECT_EQ(code("zerosuperior"), 226);
  EXPECT_EQ(code("exclamsmall"), -1);
}

TEST(FontData, SymbolSetShape) {
  std::set<int32_t> codes(SymbolEncodingCodes.begin(), SymbolEncodingCodes.end());
  std::set<int32_t> values(SymbolGlyphUnicode.begin(), SymbolGlyphUnicode.end());
  // Both sets must be as large as the glyph count, so no two Symbol glyphs share a code or a
  // Unicode value.
  EXPECT_EQ(codes.size(), size_t(SymbolGlyphCount));
  EXPECT_EQ(values.size(), size_t(SymbolGlyphCount));
  EXPECT_GE(*codes.begin(), 32);
  EXPECT_LE(*codes.rbegin(), 254);
  EXPECT_EQ(SymbolGlyphNames[0], "Alpha");
  EXPECT_EQ(SymbolGlyphNames[6], "Euro");
  EXPECT_EQ(SymbolGlyphNames[188], "zeta");
  // Widths by code 32..254: 223 entries of which 34 have no glyph.
  int zeros = 0;
  // With distinct codes all inside 32..254, 223 − 34 = 189 glyphs means SymbolGlyphCount is 189,
  // matching "zeta" at row 188.
  for (int c = 32; c <= 254; ++c) zeros += codes.count(c) == 0;
  EXPECT_EQ(zeros, 34);

  struct Case {
    const char* name;
    int32_t code, width, unicode;
  } cases[] = {{"Euro", 160, 750, 0x20AC}, {"Delta", 68, 612, 0x2206}, {"Omega", 87, 768, 0x2126},
               {"mu", 109, 576, 0x00B5},   {"alpha", 97, 631, 0x03B1}, {"braceex", 239, 494, 0xF8F4},
               {"copyrightserif", 211, 790, 0xF6D9}, {"copyrightsans", 227, 790, 0xF8E9}};
  for (const auto& c : cases) {
    const int r = SymbolRow(c.name);
    EXPECT_EQ(SymbolEncodingCodes[r], c.code) << c.name;
    EXPECT_EQ(SymbolGlyphWidths[r], c.width) << c.name;
    EXPECT_EQ(SymbolGlyphUnicode[r], c.unicode) << c.name;
  }
  // The pieces of a brace follow it.
  const int brace = SymbolRow("braceleft");
  // Rows brace + 1 and brace + 3 are pinned; the row between them is not checked.
  EXPECT_EQ(SymbolGlyphNames[brace + 1], "bracelefttp");
  EXPECT_EQ(SymbolGlyphNames[brace + 3], "braceleftbt");
}

TEST(FontData, WidthsAgreeWithTheCoreFontMetrics) {
  if (!fs::exists(AfmDir)) GTEST_SKIP() << "python-matplotlib-data is not installed";
  for (int font = 0; font < 12; ++font) {
    // Base14Latin names both the AFM file and the Base14GlyphWidths row.
    const auto afm = ReadAfm(AfmDir / (std::string(Base14Latin[font]) + ".afm"));
    ASSERT_FALSE(afm.empty()) << Base14Latin[font];
    for (int r = 0; r < LatinGlyphCount; ++r) {
      const std::string name(LatinGlyphNames[r]);
      // Every Latin glyph must exist in every face's AFM; the first miss aborts the test.
      ASSERT_TRUE(afm.count(name)) << Base14Latin[font] << " " << name;
      EXPECT_EQ(Base14GlyphWidths[font][r], afm.at(name).width) << Base14Latin[font] << " " << name;
    }
  }
  const auto symbol = ReadAfm(AfmDir / "Symbol.afm");
  for (int r = 0; r < SymbolGlyphCount; ++r) {
    const std::string name(SymbolGlyphNames[r]);
    ASSERT_TRUE(symbol.count(name)) << name;
    EXPECT_EQ(SymbolGlyphWidths[r], symbol.at(name).width) << name;
    // Symbol codes are checked as well as widths, since the tables store both.
    EXPECT_EQ(SymbolEncodingCodes[r], symbol.at(name).code) << name;
  }
  const auto zapf = ReadAfm(AfmDir / "ZapfDingbats.afm");
  std::map<int, int> byCode;
  for (const auto& [name, g] : zapf)
    if (g.code >= 0) byCode[g.code] = g.width;
  for (int c = 32; c <= 254; ++c)
    EXPECT_EQ(ZapfDingbatsWidths[c - 32], byCode.count(c) ? byCode[c] : 0) << c;
}

TEST(FontData, TellingWidthsAndTheMetricsTable) {
  for (int font = 0; font < 12; ++font)
    EXPECT_EQ(Base14GlyphWidths[font][Row("Euro")], font < 4 ? 600 : font < 8 ? 556 : 500) << font;
  EXPECT_EQ(Base14GlyphWidths[4][Row("fraction")], 167);  // the Adobe metrics, not a clone's
  // Index 0 is code 32.
  EXPECT_EQ(ZapfDingbatsWidths[0], 278);                   // space
  // Code 127 has no dingbat, so its width is 0.
  EXPECT_EQ(ZapfDingbatsWidths[127 - 32], 0);

  // The engine's own metrics records, not the AFM files' (Courier's box, Courier-Bold's and
  // Times-Bold's ascents differ from them).
  const TBase14FontMetric& courier = Base14FontMetrics[0];
  EXPECT_EQ(courier.llx, -28);
  EXPECT_EQ(courier.urx, 628);
  EXPECT_EQ(courier.Ascent, 629);
  EXPECT_EQ(Base14FontMetrics[1].Ascent, 626);
  EXPECT_EQ(Base14FontMetrics[9].Ascent, 676);
  EXPECT_EQ(Base14FontMetrics[8].Descent, -217);
  // Rows 12 and 13 follow the twelve Latin faces.
  const TBase14FontMetric& symbol = Base14FontMetrics[12];
  const TBase14FontMetric& dingbats = Base14FontMetrics[13];
  // std::tie compares all six fields at once, so Symbol and ZapfDingbats must share box, ascent
  // and descent.
  EXPECT_EQ(std::tie(symbol.llx, symbol.lly, symbol.urx, symbol.ury, symbol.Ascent, symbol.Descent),
            std::tie(dingbats.llx, dingbats.lly, dingbats.urx, dingbats.ury, dingbats.Ascent,
                     dingbats.Descent));
}

TEST(FontData, HeiseiWidthTableShape) {
  const std::string table = GetHeiseiWidthTable();
  // Six records of 513 bytes: a high byte followed by 256 two-byte widths.
  ASSERT_EQ(table.size(), 6u * 513u);
  const uint8_t highs[6] = {0x00, 0x20, 0x03, 0x01, 0xFB, 0xFF};
  for (int r = 0; r < 6; ++r) {
    const char* rec = table.data() + r * 513;
    EXPECT_EQ(static_cast<uint8_t>(rec[0]), highs[r]);
    auto width = [&](int low) {
      // Big-endian: for low 0 the width is byte 1 × 256 + byte 2.
      return static_cast<uint8_t>(rec[1 + 2 * low]) << 8 | static_cast<uint8_t>(rec[2 + 2 * low]);
    };
    int held = 0;
    for (int low = 0; low < 256; ++low) {
      held += width(low) != 0;
      EXPECT_LE(width(low), 2000) << r << " " << low;
      // In the 0xFF record, every low byte from 0x61 to 0x9F must be 500 wide.
      if (highs[r] == 0xFF && low >= 0x61 && low <= 0x9F) {
        EXPECT_EQ(width(low), 500) << low;
      }
    }
    EXPECT_GT(held, 0) << int(highs[r]);
    if (highs[r] == 0x00) {
      EXPECT_GT(width('A'), 0);
    }
    if (highs[r] == 0xFB) {
      EXPECT_GT(width(0x01), 0);  // fi
    }
  }
}

TEST(FontData, FallbackDingbatFontIsATrueTypeFont) {
  const std::string font = GetFallbackTrueTypeFont();
  ASSERT_GT(font.size(), 12u);
  // 00 01 00 00 is the sfnt version tag of a font with TrueType outlines.
  EXPECT_EQ(font.substr(0, 4), std::string("\0\1\0\0", 4));
  EXPECT_EQ(GetFallbackTrueTypeFont(), font);  // every call inflates the same bytes

  // Oracle: fontTools reads the font and checks the glyphs and cmaps that the renderer uses.
  orvtest::TempDir dir;
  // fontTools opens a path, so the bytes are written to a temporary folder first.
  orvtest::WriteFileBytes(dir / "dingbats.ttf", font);
  const char* script = R"(
import sys
from fontTools.ttLib import TTFont
from fontTools.encodings.StandardEncoding import StandardEncoding
from fontTools.encodings.MacRoman import MacRoman
f = TTFont(sys.argv[1])
problems = []
def need(ok, what):
    if not ok: problems.append(what)
need('glyf' in f and 'loca' in f and 'CFF ' not in f, 'glyf outlines')
need(f['post'].formatType == 2.0, 'post format 2')
order = f.getGlyphOrder()
need(order[0] == '.notdef' and 'space' in order, '.notdef and space')
dingbats = [n for n in order if n not in ('.notdef', 'space')]
need(len(dingbats) == 201, 'dingbat count %d' % len(dingbats))
need(all(n[0] == 'a' and n[1:].isdigit() for n in dingbats), 'dingbat names')
need(all(f['glyf'][n].numberOfContours > 0 for n in dingbats), 'dingbat outlines')
sym = f['cmap'].getcmap(3, 0)
need(sym is not None and sym.format == 4, '(3,0) format 4')
codes = sorted(sym.cmap) if sym else []
need(len(codes) == 202 and codes[0] == 0xF020 and codes[-1] == 0xF0FE, '(3,0) range')
need(sym is not None and sym.cmap.get(0xF021) == 'a1' and sym.cmap.get(0xF0FE) == 'a191', '(3,0) a1..a191')
need(f['cmap'].getcmap(3, 1) is None, 'no (3,1)')
mac = f['cmap'].getcmap(1, 0)
need(mac is not None and mac.format == 0, '(1,0) format 0')
if mac is not None and sym is not None:
    macCode = {}
    for c in range(32, 256): macCode.setdefault(MacRoman[c], c)
    for code in range(32, 255):
        name = StandardEncoding[code]
        if 0xF000 + code in sym.cmap and name in macCode:
            need(mac.cmap.get(macCode[name]) == sym.cmap[0xF000 + code], '(1,0) for %d' % code)
print('\n'.join(problems) if problems else 'OK')
)";
  auto r = orvtest::RunTool({"/usr/bin/python3", "-c", script, (dir / "dingbats.ttf").string()});
  // Only a missing module skips the test; any other failure is reported.
  if (r.exit_code != 0 && r.err.find("No module named") != std::string::npos)
    GTEST_SKIP() << "python3 with fontTools is not available";
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The script prints "OK", or one line per unmet check.
  EXPECT_EQ(r.out, "OK\n");
}
