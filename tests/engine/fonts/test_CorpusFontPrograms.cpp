// Every Type 1 (/FontFile) and CFF (/FontFile3) program embedded in the public corpus is read
// the way the font loader reads it (LoadFontFile, ParseFontProgram, ParsePrivate, or
// LoadCFFStream) and every glyph is drawn: nothing may crash (the tests run under the
// sanitizers) and each program has a time limit. Where python3-fonttools reads the same program,
// the glyph count and the glyph names must agree; outlines and advances are compared too and
// must agree for every program whose glyphs fontTools draws without error.
#include <gtest/gtest.h>

#include <time.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/PDFDocument.h"
#include "engine/fonts/PDFType1Decoder.h"
#include "support/TestSupport.h"
#include "Type1FontFixture.h"

namespace {

constexpr std::uint64_t kMaxFileBytes = 16u << 20;
// Processor seconds of this thread, so that a busy machine does not fail the bound.
constexpr double kSecondsPerProgram = 20;

double ThreadSeconds() {
  timespec T{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_nsec) * 1e-9;
}

struct TProgram {
  std::string Where;      // corpus file and object number
  std::string Extension;  // ".t1", ".cff" or ".otf": how the oracle reads the data
  std::string Data;       // decoded stream data
  TPDFStream* Stream = nullptr;
};

struct TResult {
  bool Loaded = false;
  std::vector<std::string> Names;
  std::vector<double> Advances;
  std::vector<std::vector<orvtest::PathOp>> Outlines;
};

TResult ReadProgram(const TProgram& Program) {
  TResult Result;
  TPDFType1Decoder Decoder;
  if (Program.Extension == ".t1") {
    Decoder.LoadFontFile(Program.Stream);
    Decoder.ParseFontProgram();
    Result.Loaded = Decoder.ParsePrivate();
  } else {
    Result.Loaded = Decoder.LoadCFFStream(Program.Stream);
  }
  for (int32_t i = 0; i < Decoder.GlyphCount(); ++i) {
    const std::string& Name = Decoder.GlyphName(i);
    Result.Names.push_back(Name);
    orvtest::PathCanvas Canvas;
    // A CID-keyed font's glyphs by their "CID:" names, the others by index ("GID:" keys reach a
    // glyph by its CID first, and by name the first glyph of a name wins).
    const std::string Key = Decoder.IsCIDKeyed() ? Name : GIDGlyphKey(static_cast<uint32_t>(i));
    // In the program's own units, as the oracle gives them.
    const double Unscale = 1 / Decoder.GlyphScale();
    Decoder.DrawGlyph(&Canvas, TPDFMatrix{Unscale, 0, 0, Unscale, 0, 0}, 0, 0, Key);
    double Advance = 0;
    Decoder.GlyphAdvance(Key, Advance);
    Result.Advances.push_back(Advance);
    Result.Outlines.push_back(std::move(Canvas.Ops));
  }
  return Result;
}

TEST(CorpusFontPrograms, EveryEmbeddedType1AndCFFProgramLoadsAndAgreesWithFontTools) {
  ORV_REQUIRE_CORPUS();
  orvtest::TempDir Temp;
  std::vector<TProgram> Programs;
  std::vector<std::unique_ptr<TPDFDocument>> Documents;
  std::set<size_t> Seen;  // programs met in several files are read once
  for (const auto& Entry : orvtest::ComparedCorpus()) {
    if (Entry.encrypted || Entry.bytes > kMaxFileBytes || Entry.qpdf_pages < 1) continue;
    auto Document = std::make_unique<TPDFDocument>();
    if (Document->LoadFromString(orvtest::ReadFileBytes(Entry.Path())) != TPDFDocument::LoadOk) continue;
    bool Used = false;
    for (size_t I = 0; I < Document->IndObjects.size(); ++I) {
      auto* Descriptor = PDFCast<TPDFDictionary>(Document->IndObjects[I]->GetParsed());
      if (Descriptor == nullptr) continue;
      for (const char* Key : {"FontFile", "FontFile3"}) {
        auto* Stream = PDFCast<TPDFStream>(Descriptor->GetValue(Key, true));
        if (Stream == nullptr) continue;
        TProgram P;
        P.Where = Entry.file + " object " + std::to_string(Document->IndObjects[I]->Number);
        P.Data = Stream->GetDecodedData();
        P.Stream = Stream;
        const std::string Subtype = Stream->Dictionary->GetTypeName();
        auto* SubtypeName = PDFCast<TPDFName>(Stream->Dictionary->GetValue("Subtype", true));
        if (std::string(Key) == "FontFile")
          P.Extension = ".t1";
        else if (P.Data.starts_with("OTTO") || (SubtypeName != nullptr && SubtypeName->GetValue() == "OpenType"))
          P.Extension = ".otf";
        else
          P.Extension = ".cff";
        if (P.Data.empty() || !Seen.insert(std::hash<std::string>{}(P.Data)).second) continue;
        Programs.push_back(std::move(P));
        Used = true;
      }
    }
    if (Used) Documents.push_back(std::move(Document));
  }
  if (Programs.empty()) GTEST_SKIP() << "the corpus has no embedded Type 1 or CFF programs";

  std::vector<TResult> Results;
  std::vector<std::string> Paths;
  int Loaded = 0;
  for (size_t i = 0; i < Programs.size(); ++i) {
    const double Start = ThreadSeconds();
    Results.push_back(ReadProgram(Programs[i]));
    const double Seconds = ThreadSeconds() - Start;
    EXPECT_LT(Seconds, kSecondsPerProgram) << Programs[i].Where;
    Loaded += Results.back().Names.empty() ? 0 : 1;
    const std::string Path = (Temp / ("font" + std::to_string(i) + Programs[i].Extension)).string();
    // fontTools wants the trailer of zeros that embedded programs often leave out.
    std::string Data = Programs[i].Data;
    if (Programs[i].Extension == ".t1" && Data.find("cleartomark") == std::string::npos)
      Data += "\n" + std::string(512, '0') + "\ncleartomark\n";
    orvtest::WriteFileBytes(Path, Data);
    Paths.push_back(Path);
  }

  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "/usr/bin/python3 is absent";
  std::vector<std::string> Argv = {"/usr/bin/python3", std::string(ORV_SOURCE_DIR) + "/tools/font_outline_dump.py"};
  Argv.insert(Argv.end(), Paths.begin(), Paths.end());
  const auto Run = orvtest::RunTool(Argv, {}, 900);
  if (Run.exit_code != 0 && Run.err.find("No module named") != std::string::npos)
    GTEST_SKIP() << "python3-fonttools is not installed";
  ASSERT_EQ(Run.exit_code, 0) << Run.err;
  const auto Oracle = orvtest::ReadOracleDump(Run.out);
  ASSERT_EQ(Oracle.size(), Programs.size());

  int Compared = 0, OutlinesCompared = 0, GlyphsCompared = 0;
  for (size_t i = 0; i < Programs.size(); ++i) {
    const auto& Theirs = Oracle[i];
    const auto& Ours = Results[i];
    if (!Theirs.Error.empty()) {  // fontTools cannot read it
      if (std::getenv("ORV_VERBOSE") != nullptr)
        std::printf("fontTools cannot read %s (%s): %s\n", Programs[i].Where.c_str(), Programs[i].Extension.c_str(),
                    Theirs.Error.c_str());
      continue;
    }
    SCOPED_TRACE(Programs[i].Where + " (" + Programs[i].Extension + ")");
    ++Compared;
    ASSERT_EQ(Ours.Names.size(), Theirs.Glyphs.size());
    bool Drawable = true;
    for (const auto& G : Theirs.Glyphs) Drawable = Drawable && G.Error.empty();
    int Failures = 0;
    for (size_t g = 0; g < Ours.Names.size() && Failures < 3; ++g) {
      const auto& G = Theirs.Glyphs[g];
      // fontTools names the glyphs of a CID-keyed font "cid01234".
      std::string Expected = G.Name;
      if (Ours.Names[g].starts_with("CID:")) {
        if (Expected.starts_with("cid"))
          Expected = "CID:" + std::to_string(std::stoul(Expected.substr(3)));
        else if (Expected == ".notdef")
          Expected = "CID:0";
      }
      EXPECT_EQ(Ours.Names[g], Expected) << "glyph " << g;
      if (!Drawable) continue;
      const std::string Difference = orvtest::CompareOutlines(Ours.Outlines[g], G.Ops, 0.01);
      EXPECT_EQ(Difference, "") << "glyph " << g << " " << G.Name;
      EXPECT_NEAR(Ours.Advances[g], G.Advance, 0.01) << "glyph " << g << " " << G.Name;
      if (!Difference.empty() || Ours.Names[g] != Expected) ++Failures;
      ++GlyphsCompared;
    }
    if (Drawable) ++OutlinesCompared;
  }
  std::printf("%zu embedded programs (%d with glyphs); fontTools read %d: names compared in all, outlines of %d glyphs in %d\n",
              Programs.size(), Loaded, Compared, GlyphsCompared, OutlinesCompared);
}

}  // namespace
