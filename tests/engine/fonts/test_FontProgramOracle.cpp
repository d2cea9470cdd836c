// Every glyph of the URW base 35 fonts (fonts-urw-base35: Type 1 .t1 files and OpenType CFF .otf
// files) against python3-fonttools: the same glyph names in the same order, the same advance
// widths, and outlines equal within 0.01 units. One python run writes the oracle's dump of all
// fonts of a kind; the comparison runs in-process.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/fonts/PDFType1Decoder.h"
#include "support/TestSupport.h"
#include "Type1FontFixture.h"

namespace {

namespace fs = std::filesystem;

// The error_code overload turns a missing folder into an empty list instead of an exception.
// Sorting gives the oracle and the decoder the same file order.
std::vector<std::string> FontFiles(const fs::path& Folder, const std::string& Extension) {
  std::vector<std::string> Files;
  std::error_code Error;
  for (const auto& Entry : fs::directory_iterator(Folder, Error))
    if (Entry.path().extension() == Extension) Files.push_back(Entry.path().string());
  std::sort(Files.begin(), Files.end());
  return Files;
}

// Loads one font file into the decoder the way its kind is read.
bool LoadFont(TPDFType1Decoder& Decoder, const std::string& Path) {
  const std::string Bytes = orvtest::ReadFileBytes(Path);
  // .otf files are parsed as CFF and must yield at least one glyph.
  if (Path.ends_with(".otf")) return Decoder.ParseCFF(Bytes) && Decoder.GlyphCount() > 0;
  // The Type 1 steps run in order; && stops at the first that fails.
  return Decoder.LoadType1Program(Bytes) && Decoder.ParseFontProgram() && Decoder.ParsePrivate();
}

void CompareWithOracle(const std::string& Folder, const std::string& Extension) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "/usr/bin/python3 is absent";
  const auto Files = FontFiles(Folder, Extension);
  if (Files.empty()) GTEST_SKIP() << "no " << Extension << " files in " << Folder << " (fonts-urw-base35)";
  std::vector<std::string> Argv = {"/usr/bin/python3", std::string(ORV_SOURCE_DIR) + "/tools/font_outline_dump.py"};
  Argv.insert(Argv.end(), Files.begin(), Files.end());
  const auto Run = orvtest::RunTool(Argv, {}, 600);
  if (Run.exit_code != 0 && Run.err.find("No module named") != std::string::npos)
    GTEST_SKIP() << "python3-fonttools is not installed";
  ASSERT_EQ(Run.exit_code, 0) << Run.err;
  const auto Fonts = orvtest::ReadOracleDump(Run.out);
  // The dump must hold one font per file, in the order the files were passed.
  ASSERT_EQ(Fonts.size(), Files.size());

  size_t GlyphsCompared = 0, Segments = 0;
  for (const auto& Font : Fonts) {
    SCOPED_TRACE(Font.Path);
    ASSERT_TRUE(Font.Error.empty()) << "the oracle cannot read the font: " << Font.Error;
    TPDFType1Decoder Decoder;
    ASSERT_TRUE(LoadFont(Decoder, Font.Path));
    // Counts must match before glyphs are compared by index.
    ASSERT_EQ(Decoder.GlyphCount(), static_cast<int32_t>(Font.Glyphs.size()));
    int Failures = 0;
    // The loop ends after five failing glyphs in a font, which bounds the output of a broken
    // decoder.
    for (size_t i = 0; i < Font.Glyphs.size() && Failures < 5; ++i) {
      const auto& Glyph = Font.Glyphs[i];
      SCOPED_TRACE(Glyph.Name);
      ASSERT_TRUE(Glyph.Error.empty()) << Glyph.Error;
      EXPECT_EQ(Decoder.GlyphName(static_cast<int32_t>(i)), Glyph.Name);
      double Advance = -1;
      // Advance starts at -1, so a failed lookup also fails the width comparison.
      EXPECT_TRUE(Decoder.GlyphAdvance(Glyph.Name, Advance));
      EXPECT_NEAR(Advance, Glyph.Advance, 0.01);
      orvtest::PathCanvas Canvas;
      const bool Drawn = Decoder.DrawGlyph(&Canvas, PDFIdentityMatrix, 0, 0, Glyph.Name);
      EXPECT_TRUE(Drawn);
      const std::string Difference = orvtest::CompareOutlines(Canvas.Ops, Glyph.Ops, 0.01);
      EXPECT_EQ(Difference, "");
      // A glyph counts as one failure whether its outline, drawing or advance went wrong.
      if (!Difference.empty() || !Drawn || std::abs(Advance - Glyph.Advance) > 0.01) ++Failures;
      ++GlyphsCompared;
      Segments += Glyph.Ops.size();
    }
  }
  std::printf("compared %zu glyphs (%zu path commands) of %zu fonts\n", GlyphsCompared, Segments, Fonts.size());
}

TEST(FontProgramOracle, URWType1FontsMatchFontTools) {
  CompareWithOracle("/usr/share/fonts/type1/urw-base35", ".t1");
}

TEST(FontProgramOracle, URWOpenTypeCFFFontsMatchFontTools) {
  CompareWithOracle("/usr/share/fonts/opentype/urw-base35", ".otf");
}

}  // namespace
