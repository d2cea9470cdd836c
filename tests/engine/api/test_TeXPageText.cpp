// Page text of documents made by pdfTeX (the fixtures beside tests/engine/fonts/tex/make-fixtures.sh):
// Computer Modern fonts embedded as Type 1 programs whose own encodings name the glyphs (no
// /Encoding in the font dictionary), with and without ToUnicode maps. Text of the whole-file
// document and of the engine interface (read object by object, plain, positioned and funnel
// outputs) must give the glyphs drawn: ligatures as their letters, bullets, dashes, quotes and
// mathematical signs as themselves, the dots of a leader as dots, kerned logo letters as one word
// and words apart where the page sets them apart. Against pdftotext and mutool the plain text
// reaches a word F1 of 0.98 (skipped without the tools).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/OrvelPDF.h"
#include "engine/core/OrvelPDFPaths.h"
#include "engine/core/OrvelPDFTextCodecs.h"
#include "engine/core/PDFDocument.h"
#include "engine/fonts/PDFExtractor.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

fs::path Fixture(const std::string& Name) { return fs::path(ORV_SOURCE_DIR) / "tests/engine/fonts/tex" / Name; }

std::vector<std::string> Words(const std::string& Text) {
  std::istringstream in(Text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

size_t CountWord(const std::vector<std::string>& Words, const std::string& Word) {
  return static_cast<size_t>(std::count(Words.begin(), Words.end(), Word));
}

// The plain text of page 1 through the whole-file document.
std::string WholeFileText(const fs::path& Pdf) {
  TPDFDocument doc;
  EXPECT_EQ(doc.LoadFromString(orvtest::ReadFileBytes(Pdf), u""), TPDFDocument::LoadOk);
  std::u16string text;
  EXPECT_TRUE(GetPageText(doc, 1, 0, text));
  return WideToUTF8(text);
}

std::string FileText(const fs::path& Pdf, int32_t Mode) {
  TOrvelPDF engine;
  const std::u16string text = engine.ReadPageTextFromFile(NativeToPath(Pdf.string()), u"", 1, Mode);
  EXPECT_EQ(engine.LastErrorCode(), 0);
  return WideToUTF8(text);
}

const char* const kPageFixtures[] = {"tex-plain.pdf", "tex-unicode.pdf"};

// Words of the page as the glyphs read, one table for both fixtures (with and without ToUnicode).
const char* const kPageWords[] = {
    // ligatures (ff, fi, fl, ffi, ffl)
    "first", "file", "office", "flow", "difficult", "float:", "five", "fluffy", "affine", "buffers", "fill",
    // logos: letters kerned and raised or lowered inside one word
    "LATEX", "TEX",
    // small capitals, dashes and quotes
    "Small", "Capitals", "Read", "Well", "Amsart,", "Amsproc,", "Amsbook", "Classes", "12–14", "—", "“quoted”",
    // mathematics (text, math italic and symbol fonts)
    "a", "+", "b", "=", "c", "x", "≤", "y.", "f(x)", "x2", "|a|", "→", "b,", "·", "y.", "n(n", "1)",
    // the table of contents
    "Contents", "Ligatures", "logos", "Lists", "mathematics", "2.1", "subsection"};

TEST(TeXPageText, GlyphsOfEmbeddedEncodingsReadAsDrawn) {
  for (const char* name : kPageFixtures) {
    SCOPED_TRACE(name);
    const fs::path pdf = Fixture(name);
    ASSERT_TRUE(fs::exists(pdf)) << pdf;
    for (const std::string& text : {WholeFileText(pdf), FileText(pdf, 0)}) {
      const std::vector<std::string> words = Words(text);
      for (const char* w : kPageWords) EXPECT_GE(CountWord(words, w), 1u) << "missing " << w << " in:\n" << text;
      // Three bullets, none read as the control code of their byte.
      EXPECT_EQ(CountWord(words, "•"), 3u) << text;
      EXPECT_EQ(text.find('\x0f'), std::string::npos);
      // The dotted leader of the subsection's entry: dots, each a word, never colons.
      EXPECT_GE(CountWord(words, "."), 20u) << text;
      EXPECT_EQ(CountWord(words, ":"), 0u) << text;
      // No letter of a ligature or a logo lost or split off.
      for (const char* broken : {"le", "oat", "ve", "uy", "ane", "L", "T", "EX", "{", "j", "!"})
        EXPECT_EQ(CountWord(words, broken), 0u) << "stray " << broken << " in:\n" << text;
    }
  }
}

TEST(TeXPageText, PositionedAndFunnelOutputsReadTheSameGlyphs) {
  for (const char* name : kPageFixtures) {
    SCOPED_TRACE(name);
    const fs::path pdf = Fixture(name);
    ASSERT_TRUE(fs::exists(pdf)) << pdf;
    // One line per shown string.
    const std::string shown = FileText(pdf, 2);
    for (const char* piece : {"\"The first file in the office flow was a difficult float: five fluffy affine buffers\"",
                              "\"•\"", "\"≤\"", "\"| →\"", "\"in the title, on pages 12–14 — with “quoted”\"",
                              "\"2.1 A numbered subsection . . . . . . . . . . . . . . . . . . . . . 1\""})
      EXPECT_NE(shown.find(piece), std::string::npos) << "missing " << piece << " in:\n" << shown;
    // The funnel: positioned blocks (3), per word (4) and lines (8).
    for (int32_t mode : {3, 4, 8}) {
      SCOPED_TRACE(mode);
      const std::string text = FileText(pdf, mode);
      for (const char* piece : {"difficult", "affine", "fluffy", "•", "≤", "→", "12–14", "“quoted”"})
        EXPECT_NE(text.find(piece), std::string::npos) << "missing " << piece << " in:\n" << text;
      EXPECT_EQ(text.find('\x0f'), std::string::npos);
    }
  }
}

TEST(TeXPageText, PlainTextAgreesWithPdftotextAndMutool) {
  ORV_REQUIRE_TOOL("pdftotext");
  ORV_REQUIRE_TOOL("mutool");
  ORV_REQUIRE_TOOL("python3");
  if (!fs::exists(orvtest::TextCmpScript())) GTEST_SKIP() << orvtest::TextCmpScript() << " is absent";
  for (const char* name : {"tex-plain.pdf", "tex-unicode.pdf", "tex-ams.pdf"}) {
    SCOPED_TRACE(name);
    const fs::path pdf = Fixture(name);
    orvtest::TempDir tmp;
    ASSERT_EQ(orvtest::RunTool({"pdftotext", "-f", "1", "-l", "1", "-raw", "-nopgbrk", "-enc", "UTF-8", pdf.string(),
                                (tmp / "poppler.txt").string()})
                  .exit_code,
              0);
    ASSERT_EQ(orvtest::RunTool({"mutool", "draw", "-q", "-F", "txt", "-o", (tmp / "mupdf.txt").string(), pdf.string(), "1"})
                  .exit_code,
              0);
    orvtest::WriteFileBytes(tmp / "whole.txt", WholeFileText(pdf));
    orvtest::WriteFileBytes(tmp / "file.txt", FileText(pdf, 0));
    for (const char* ours : {"whole.txt", "file.txt"}) {
      for (const char* tool : {"poppler.txt", "mupdf.txt"}) {
        const double f1 = orvtest::TextCmp(tmp / ours, tmp / tool, 30);
        EXPECT_GE(f1, 0.98) << ours << " against " << tool << ":\n"
                            << orvtest::ReadFileBytes(tmp / ours) << "\n----\n" << orvtest::ReadFileBytes(tmp / tool);
      }
    }
  }
}

}  // namespace
