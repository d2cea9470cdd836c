// The installed-font layer: name resolution against fc-match under the pinned configuration,
// font data with GetFontData's semantics (plain fonts and collection members), and native
// outlines against FreeType's own decomposition (python3-freetype); fontconfig and FreeType
// loaded on first use, with clear errors when a library or entry point is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "platform/FontFamilies.h"
#include "platform/FontLibraries.h"
#include "platform/InstalledFonts.h"
#include "support/DriverTrace.h"
#include "support/PinnedFonts.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

const char* const Liberation = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const char* const DejaVuSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
const char* const IPAGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
const char* const NimbusOTF = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";

// fc-match's file and index for a pattern text.
std::string FcMatch(const std::string& Pattern) {
  const auto r = orvtest::RunTool({"fc-match", "-f", "%{file}:%{index}", Pattern});
  return r.exit_code == 0 ? r.out : "fc-match failed: " + r.err;
}

// fontconfig's pattern syntax escapes these characters with a backslash.
std::string Escape(const std::string& Name) {
  std::string out;
  for (char c : Name) {
    if (c == ':' || c == '-' || c == ',' || c == '=' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

TEST(InstalledFonts, ResolutionMatchesFcMatch) {
  ORV_REQUIRE_TOOL("fc-match");
  if (!fs::exists(Liberation) || !fs::exists(IPAGothic)) GTEST_SKIP() << "pinned fonts are not installed";
  const char* const names[] = {"Arial", "Times New Roman", "Courier New", "Symbol", "MS Mincho",
                               "MS UI Gothic", "No Such Family", "arial", "Arial:bold", "Times=New",
                               "DejaVu Serif", "Liberation Mono", "Nimbus Sans"};
  int compared = 0;
  for (const char* name : names)
    for (int style = 0; style < 4; ++style) {
      plat::FontRequest request;
      request.Name = name;
      request.Bold = style & 1;
      request.Italic = style & 2;
      const plat::FontFace face = plat::ResolveFont(request);
      // fontconfig's own matching of the same family, weight and slant (the project
      // configuration maps the Windows names as the layer's alias table does).
      std::string family = name;
      const auto targets = plat::FontAliasTargets(name);
      if (!targets.empty()) family = targets.front();
      const std::string pattern = Escape(family) + ":weight=" + (request.Bold ? "200" : "80") +
                                  ":slant=" + (request.Italic ? "100" : "0");
      EXPECT_EQ(face.File + ":" + std::to_string(face.Index), FcMatch(pattern)) << name << " style " << style;
      ++compared;
    }
  EXPECT_EQ(compared, 52);
  // The Windows names resolve to the pinned families, whatever case they come in.
  plat::FontRequest arial;
  arial.Name = "ARIAL";
  arial.Bold = true;
  EXPECT_EQ(plat::ResolveFont(arial).File, "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf");
  plat::FontRequest gothic;
  gothic.Name = "MS UI Gothic";
  EXPECT_EQ(plat::ResolveFont(gothic).File, IPAGothic);
  // Pattern syntax in a name is part of the name: "Arial:bold" is not Arial in bold.
  plat::FontRequest hostile;
  hostile.Name = "Arial:bold";
  EXPECT_NE(plat::ResolveFont(hostile).File, "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf");
  // A Japanese request without a family takes a font for Japanese.
  plat::FontRequest ja;
  ja.Name = "No Such Family";
  ja.Charset = 128;
  EXPECT_EQ(plat::ResolveFont(ja).File + ":0", FcMatch("No Such Family:lang=ja"));
}

TEST(InstalledFonts, AliasesAreListedWithTheFamilies) {
  if (!fs::exists(Liberation) || !fs::exists(IPAGothic)) GTEST_SKIP() << "pinned fonts are not installed";
  const auto aliases = plat::InstalledFontAliases();
  EXPECT_EQ(aliases, (std::vector<std::string>{"Arial", "Times New Roman", "Courier New", "Courier", "Symbol",
                                               "MS UI Gothic", "MS Mincho"}));
  const auto every = plat::ListFontFamilies(plat::DEFAULT_CHARSET);
  for (const std::string& a : aliases) EXPECT_NE(std::find(every.begin(), every.end(), a), every.end()) << a;
  EXPECT_NE(std::find(every.begin(), every.end(), "Liberation Sans"), every.end());
  const auto ja = plat::ListFontFamilies(plat::SHIFTJIS_CHARSET);
  EXPECT_NE(std::find(ja.begin(), ja.end(), "MS Mincho"), ja.end());
  EXPECT_EQ(std::find(ja.begin(), ja.end(), "Arial"), ja.end());
  EXPECT_TRUE(plat::FontAliasTargets("Helvetica").empty());
  EXPECT_EQ(plat::FontAliasTargets("courier new"), std::vector<std::string>{"Liberation Mono"});
}

// The family fontconfig matches for a name: the name itself when installed, else what the
// configuration substitutes; the same family fc-match names.
TEST(InstalledFonts, MatchedFamilyIsFcMatchs) {
  if (!fs::exists(Liberation)) GTEST_SKIP() << "pinned fonts are not installed";
  for (const char* name : {"DejaVu Serif", "Tahoma", "Arial", "No Such Family", "monospace"}) {
    const auto r = orvtest::RunTool({"fc-match", "-f", "%{family[0]}", name});
    ASSERT_EQ(r.exit_code, 0) << name;
    EXPECT_EQ(plat::MatchFontFamily(name), r.out) << name;
  }
  EXPECT_EQ(plat::MatchFontFamily("DejaVu Serif"), "DejaVu Serif");
  EXPECT_EQ(plat::MatchFontFamily("Arial"), "Liberation Sans");
}

TEST(InstalledFonts, CFFFacesOfExactlyTheFamilyAndStyle) {
  if (!fs::exists(NimbusOTF) || !fs::exists(Liberation)) GTEST_SKIP() << "pinned fonts are not installed";
  struct {
    const char* Family;
    bool Bold, Italic;
    const char* File;  // empty: not found
  } cases[] = {
      {"Nimbus Sans", false, false, "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"},
      {"Nimbus Sans", true, true, "/usr/share/fonts/opentype/urw-base35/NimbusSans-BoldItalic.otf"},
      {"Nimbus Roman", false, true, "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Italic.otf"},
      {"Nimbus Mono PS", true, false, "/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Bold.otf"},
      {"Standard Symbols PS", false, false, "/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf"},
      {"Standard Symbols PS", false, true, ""},  // no italic face: no other style in its place
      {"Liberation Sans", false, false, ""},     // TrueType outlines only
      {"Arial", false, false, ""},               // no alias is applied
      {"No Such Family", false, false, ""},
      {"", false, false, ""},
  };
  for (const auto& c : cases) {
    const plat::FontFace face = plat::FindCFFFontFace(c.Family, c.Bold, c.Italic);
    EXPECT_EQ(face.File, c.File) << c.Family << " " << c.Bold << c.Italic;
    if (face.Found()) {
      char tag[4] = {};
      EXPECT_EQ(plat::GetFontData(face, "", 0, tag, 4), 4u);
      EXPECT_EQ(std::string(tag, 4), "OTTO");
    }
  }
}

TEST(InstalledFonts, FontDataOfPlainFonts) {
  if (!fs::exists(Liberation)) GTEST_SKIP() << "pinned fonts are not installed";
  const std::string file = orvtest::ReadFileBytes(Liberation);
  const plat::FontFace face{Liberation, 0};
  EXPECT_EQ(plat::GetFontData(face, "ttcf", 0, nullptr, 0), plat::GDI_ERROR);
  ASSERT_EQ(plat::GetFontData(face, "", 0, nullptr, 0), file.size());
  std::string data(file.size(), '\0');
  ASSERT_EQ(plat::GetFontData(face, "", 0, data.data(), static_cast<uint32_t>(data.size())), file.size());
  EXPECT_EQ(data, file);
  // A part from an offset, a short buffer, an offset past the end.
  char part[10];
  ASSERT_EQ(plat::GetFontData(face, "", 100, part, 10), 10u);
  EXPECT_EQ(std::string(part, 10), file.substr(100, 10));
  EXPECT_EQ(plat::GetFontData(face, "", static_cast<uint32_t>(file.size()), nullptr, 0), 0u);
  EXPECT_EQ(plat::GetFontData(face, "", static_cast<uint32_t>(file.size()) + 1, nullptr, 0), plat::GDI_ERROR);
  // One table: 'head' is 54 bytes with the magic number at offset 12.
  ASSERT_EQ(plat::GetFontData(face, "head", 0, nullptr, 0), 54u);
  unsigned char head[54];
  ASSERT_EQ(plat::GetFontData(face, "head", 0, head, 54), 54u);
  EXPECT_EQ((head[12] << 24 | head[13] << 16 | head[14] << 8 | head[15]), 0x5F0F3CF5);
  EXPECT_EQ(plat::GetFontData(face, "nope", 0, nullptr, 0), plat::GDI_ERROR);
  // No file, a face index a plain font lacks, a file that is not an sfnt font.
  EXPECT_EQ(plat::GetFontData(plat::FontFace{}, "", 0, nullptr, 0), plat::GDI_ERROR);
  EXPECT_EQ(plat::GetFontData(plat::FontFace{Liberation, 1}, "", 0, nullptr, 0), plat::GDI_ERROR);
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "x.t1", "%!PS-AdobeFont-1.0: X\n");
  EXPECT_EQ(plat::GetFontData(plat::FontFace{(dir / "x.t1").string(), 0}, "", 0, nullptr, 0), plat::GDI_ERROR);
}

// ---- native outlines --------------------------------------------------------------------------

struct Segment {
  char kind;
  std::vector<int64_t> v;
  bool operator==(const Segment&) const = default;
};

std::string Text(const std::vector<Segment>& S) {
  std::ostringstream o;
  for (const auto& s : S) {
    o << s.kind;
    for (auto x : s.v) o << ' ' << x;
    o << '\n';
  }
  return o.str();
}

uint32_t LE32(const uint8_t* P) { return P[0] | P[1] << 8 | P[2] << 16 | uint32_t(P[3]) << 24; }
// A 16.16 value back in 26.6 units (the producer writes 26.6 values times 1024).
int64_t Fixed26(const uint8_t* P) { return static_cast<int32_t>(LE32(P)) / 1024; }

// The segments a native outline buffer describes, in FreeType's decomposition form.
std::vector<Segment> Decompose(const std::vector<uint8_t>& B) {
  std::vector<Segment> out;
  size_t at = 0;
  while (at + 16 <= B.size()) {
    const uint32_t cb = LE32(&B[at]);
    EXPECT_EQ(LE32(&B[at + 4]), plat::TT_POLYGON_TYPE);
    if (cb < 16 || at + cb > B.size()) {
      ADD_FAILURE() << "bad polygon size";
      break;
    }
    out.push_back({'M', {Fixed26(&B[at + 8]), Fixed26(&B[at + 12])}});
    size_t r = at + 16;
    while (r < at + cb) {
      const int type = B[r] | B[r + 1] << 8;
      const int n = B[r + 2] | B[r + 3] << 8;
      auto pt = [&](int i) { return std::pair<int64_t, int64_t>{Fixed26(&B[r + 4 + 8 * i]), Fixed26(&B[r + 8 + 8 * i])}; };
      if (type == plat::TT_PRIM_LINE) {
        for (int i = 0; i < n; ++i) out.push_back({'L', {pt(i).first, pt(i).second}});
      } else if (type == plat::TT_PRIM_QSPLINE) {
        for (int i = 0; i + 1 < n; ++i) {
          auto c = pt(i), e = pt(i + 1);
          if (i + 2 < n) e = {(c.first + e.first) / 2, (c.second + e.second) / 2};
          out.push_back({'Q', {c.first, c.second, e.first, e.second}});
        }
      } else if (type == plat::TT_PRIM_CSPLINE) {
        for (int i = 0; i + 2 < n; i += 3)
          out.push_back({'C', {pt(i).first, pt(i).second, pt(i + 1).first, pt(i + 1).second, pt(i + 2).first, pt(i + 2).second}});
      } else {
        ADD_FAILURE() << "record type " << type;
      }
      r += 4 + 8 * static_cast<size_t>(n);
    }
    at += cb;
  }
  return out;
}

TEST(InstalledFonts, NativeOutlinesMatchFreeType) {
  if (!fs::exists(Liberation) || !fs::exists(DejaVuSerif) || !fs::exists(IPAGothic)) GTEST_SKIP() << "pinned fonts are not installed";
  struct Case {
    const char* file;
    plat::MAT2 mat;
    std::vector<uint32_t> chars;
  };
  plat::MAT2 nearIdentity;
  nearIdentity.eM11 = nearIdentity.eM22 = 0x10001;
  nearIdentity.eM12 = nearIdentity.eM21 = 1;
  plat::MAT2 slanted;
  slanted.eM21 = 0x4000;
  const std::vector<Case> cases = {
      {Liberation, nearIdentity, {'I', 'O', 'g', 'A', 0xE9, 0x1FA, 0x20AC, ' '}},
      {Liberation, slanted, {'S', '&'}},
      {DejaVuSerif, nearIdentity, {'a', 'Q', 0xC5, 0x3A9, 0x416}},
      {IPAGothic, nearIdentity, {0x3042, 0x6F22, 'A'}},
      {NimbusOTF, nearIdentity, {'a', 'O'}},
  };
  int compared = 0;
  size_t segments = 0;
  for (const Case& c : cases) {
    if (!fs::exists(c.file)) continue;
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(ORV_SOURCE_DIR) + "/tests/support/ftdump.py",
                                     c.file, "0", "1000", std::to_string(c.mat.eM11), std::to_string(c.mat.eM21),
                                     std::to_string(c.mat.eM12), std::to_string(c.mat.eM22)};
    for (uint32_t ch : c.chars) argv.push_back(std::to_string(ch));
    const auto r = orvtest::RunTool(argv);
    if (r.exit_code != 0) GTEST_SKIP() << "python3 with freetype is not available: " << r.err;
    std::map<uint32_t, std::vector<Segment>> expected;
    std::map<uint32_t, int64_t> advance;
    std::istringstream in(r.out);
    uint32_t current = 0;
    for (std::string line; std::getline(in, line);) {
      std::istringstream l(line);
      char kind;
      l >> kind;
      if (kind == 'G') {
        int64_t adv;
        l >> current >> adv;
        advance[current] = adv;
        expected[current];
        continue;
      }
      Segment s{kind, {}};
      for (int64_t v; l >> v;) s.v.push_back(v);
      expected[current].push_back(s);
    }
    for (uint32_t ch : c.chars) {
      plat::GLYPHMETRICS gm;
      const plat::FontFace face{c.file, 0};
      const uint32_t size = plat::GetGlyphOutlineNative(face, 1000, ch, c.mat, gm, nullptr, 0);
      ASSERT_NE(size, plat::GDI_ERROR) << c.file << " " << ch;
      EXPECT_EQ(gm.gmCellIncX, (advance[ch] + 32) >> 6) << ch;
      std::vector<uint8_t> buffer(size);
      if (size) {
        EXPECT_EQ(plat::GetGlyphOutlineNative(face, 1000, ch, c.mat, gm, buffer.data(), size - 1), plat::GDI_ERROR);
        ASSERT_EQ(plat::GetGlyphOutlineNative(face, 1000, ch, c.mat, gm, buffer.data(), size), size);
      }
      EXPECT_EQ(Text(Decompose(buffer)), Text(expected[ch])) << c.file << " character " << ch;
      ++compared;
      segments += expected[ch].size();
    }
  }
  EXPECT_GE(compared, 18);
  EXPECT_GT(segments, 300u);
  std::printf("%d characters, %zu outline segments compared with FreeType\n", compared, segments);
  // A space has no outline but an advance; a missing character has none either; an unreadable
  // font gives GDI_ERROR.
  plat::GLYPHMETRICS gm;
  EXPECT_EQ(plat::GetGlyphOutlineNative({Liberation, 0}, 1000, ' ', {}, gm, nullptr, 0), 0u);
  EXPECT_GT(gm.gmCellIncX, 200);
  EXPECT_EQ(plat::GetGlyphOutlineNative({Liberation, 0}, 1000, 0x3042, {}, gm, nullptr, 0), 0u);
  EXPECT_EQ(plat::GetGlyphOutlineNative({"/nonexistent.ttf", 0}, 1000, 'A', {}, gm, nullptr, 0), plat::GDI_ERROR);
}

// The loader's answer for each file: the installed libraries give every entry point; a file that
// is not there, or one that lacks the entry points, gives an error naming the library, the file
// and what is missing.
TEST(InstalledFonts, FontLibrariesReportWhatIsMissing) {
  struct {
    std::string (*Check)(const char*);
    const char* File;
    std::string Want;  // "" usable; else the start of the error text
  } const cases[] = {
      {plat::TFontconfigLibraryCheck, "libfontconfig.so.1", ""},
      {plat::TFreeTypeLibraryCheck, "libfreetype.so.6", ""},
      {plat::TFontconfigLibraryCheck, "liborv-no-such-fonts.so.1",
       "The font configuration library (liborv-no-such-fonts.so.1) cannot be loaded: "},
      {plat::TFreeTypeLibraryCheck, "liborv-no-such-fonts.so.1",
       "The font rasterizer library (liborv-no-such-fonts.so.1) cannot be loaded: "},
      {plat::TFontconfigLibraryCheck, "libz.so.1",
       "The font configuration library (libz.so.1) lacks FcInit, FcFini, FcPatternCreate, "},
      {plat::TFreeTypeLibraryCheck, "libz.so.1",
       "The font rasterizer library (libz.so.1) lacks FT_Init_FreeType, FT_Done_FreeType, "},
  };
  for (const auto& c : cases) {
    const std::string error = c.Check(c.File);
    if (c.Want.empty())
      EXPECT_EQ(error, "") << c.File;
    else
      EXPECT_EQ(error.substr(0, c.Want.size()), c.Want) << c.File;
  }
  // The last entry point of each list is named too: the whole list is checked, not its first.
  EXPECT_NE(plat::TFontconfigLibraryCheck("libz.so.1").find(", FcLangSetDestroy"), std::string::npos);
  EXPECT_NE(plat::TFreeTypeLibraryCheck("libz.so.1").find(", FT_Outline_Get_CBox"), std::string::npos);

  // The process's own copies load, and a lookup goes through them.
  ASSERT_NE(plat::FontconfigLibrary(), nullptr) << plat::FontconfigLibraryError();
  ASSERT_NE(plat::FreeTypeLibrary(), nullptr) << plat::FreeTypeLibraryError();
  EXPECT_EQ(plat::FontconfigLibraryError(), "");
}

// Counting the pages of a document maps neither font library: they are loaded by the first
// lookup of an installed font.
TEST(InstalledFonts, FontLibrariesNotLoadedToCountPages) {
  const auto trace = orvtest::LoaderTraceOfCountingPages();
  if (!trace) GTEST_SKIP() << "the driver is not built";
  EXPECT_EQ(trace->find("libfontconfig"), std::string::npos) << *trace;
  EXPECT_EQ(trace->find("libfreetype"), std::string::npos) << *trace;
}

}  // namespace
