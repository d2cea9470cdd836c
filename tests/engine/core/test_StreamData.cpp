// Stream data: setting data, decoding through filter chains with their parameters, the decode
// budget, the memory a decode holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/OrvelPDFFilters.h"
#include "engine/core/OrvelPDFLimits.h"
#include "engine/core/PDFStructure.h"
#include "support/HeapMeasure.h"
#include "support/TestSupport.h"

namespace {

using orvtest::PeakBytes;

std::string Text(const TPDFObject* Obj) { return Obj->WriteToString(); }

// ---- Streams -------------------------------------------------------------------------------

TEST(PDFStream, SetDataAndDecode) {
  TPDFStructure Pool;
  std::string Payload = "BT /F1 12 Tf (Hello) Tj ET\n";
  for (int I = 0; I < 6; ++I) Payload += Payload;
  TPDFStream* S = Pool.NewStream(Payload, true);
  EXPECT_EQ(PDFCast<TPDFName>(S->Dictionary->GetValue("Filter", false))->GetValue(), "FlateDecode");
  EXPECT_EQ(S->Dictionary->GetInteger("Length", -1), static_cast<int32_t>(S->Data.size()));
  EXPECT_LT(S->Data.size(), Payload.size());
  EXPECT_EQ(S->GetDecodedData(), Payload);

  // Plain data: no /Filter; old parameters go with the old data; /Length updated in place.
  S->Dictionary->SetValue("DecodeParms", Pool.ParseObject("<</Predictor 12 /Columns 4>>"));
  TPDFObject* Length = S->Dictionary->GetValue("Length", false);
  S->SetData("plain", false);
  EXPECT_EQ(S->Dictionary->GetValue("Filter", false), nullptr);
  EXPECT_EQ(S->Dictionary->GetValue("DecodeParms", false), nullptr);
  EXPECT_EQ(S->Dictionary->GetValue("Length", false), Length);
  EXPECT_EQ(Text(Length), "5");
  EXPECT_EQ(S->GetDecodedData(), "plain");

  // SetDictionary adopts the new dictionary.
  TPDFDictionary* NewDict = Pool.NewDictionary();
  S->SetDictionary(NewDict);
  EXPECT_EQ(S->Dictionary, NewDict);
  S->SetDictionary(nullptr);
  EXPECT_EQ(S->Dictionary, NewDict);
}

// PNG "Up" rows of 3 bytes: each row adds to the row above.
std::string UpPredicted(const std::vector<std::string>& Rows) {
  std::string Out;
  std::string Prev(Rows[0].size(), '\0');
  for (const auto& Row : Rows) {
    Out += '\x02';
    for (size_t I = 0; I < Row.size(); ++I) Out += static_cast<char>(Row[I] - Prev[I]);
    Prev = Row;
  }
  return Out;
}

TEST(PDFStream, FilterChains) {
  TPDFStructure Pool;
  const std::string Rows = "abcdefghi";
  const std::string Predicted = CompressString(UpPredicted({"abc", "def", "ghi"}));
  struct Case {
    const char* Dict;
    std::string Raw;
    std::string Expected;
  };
  const std::vector<Case> Cases = {
      {"<<>>", "raw", "raw"},
      {"<</Filter /FlateDecode>>", CompressString("inflated"), "inflated"},
      {"<</Filter /Fl>>", CompressString("short name"), "short name"},
      // An image filter after Flate: the data is inflated, the DCT data passes unchanged.
      {"<</Filter [/FlateDecode /DCTDecode]>>", CompressString("\xFF\xD8jpeg"), "\xFF\xD8jpeg"},
      // Parameters from /DP when /DecodeParms is absent; /DecodeParms wins when both are there.
      {"<</Filter /FlateDecode /DP <</Predictor 12 /Columns 3>>>>", Predicted, Rows},
      {"<</Filter [/FlateDecode] /DecodeParms [<</Predictor 12 /Columns 3>>] /DP <</Predictor 1>>>>", Predicted, Rows},
      {"<</Filter /ASCIIHexDecode>>", "41 42 4>", "AB@"},
      {"<</Filter /A85>>", "9jqo^~>", "Man "},
      {"<</Filter [/ASCII85Decode /FlateDecode]>>", ASCII85EncodeString(CompressString("two steps")), "two steps"},
      // ISO 32000 LZW example: 45 45 45 45 45 65 45 45 45 66 (decimal).
      {"<</Filter /LZWDecode>>", std::string("\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01", 9), "-----A---B"},
      {"<</Filter /Crypt>>", "as is", "as is"},
      {"<</Filter [1 /Fl]>>", CompressString("skip non-names"), "skip non-names"},
  };
  for (const auto& C : Cases) {
    auto* Dict = PDFCast<TPDFDictionary>(Pool.ParseObject(C.Dict));
    ASSERT_NE(Dict, nullptr) << C.Dict;
    TPDFStream* S = Pool.NewStreamWithDictionary(C.Raw, Dict);
    EXPECT_EQ(S->GetDecodedData(), C.Expected) << C.Dict;
  }
}

TEST(PDFStream, DecodeBudget) {
  TPDFStructure Pool;
  std::string Big(1 << 20, 'x');
  TPDFStream* S = Pool.NewStream(Big, true);
  bool Over = true;
  EXPECT_EQ(S->GetDecodedData(int64_t{1} << 21, &Over), Big);
  EXPECT_FALSE(Over);
  EXPECT_EQ(S->GetDecodedData(1000, &Over), "");
  EXPECT_TRUE(Over);
  TOrvelPDFLimits::TScope Keep;
  TOrvelPDFLimits::SetDecodedStreamCap(4096);
  EXPECT_EQ(S->GetDecodedData(), "");  // the process-wide cap applies by default
}

// A large Flate stream whose size the decoder cannot guess (data that hardly compresses, about
// as long packed as plain) decodes holding its result about once on the heap: neither a copy of
// the raw data nor a doubled block beside the one it grew from. Under several filters each
// step's input is given up for its output.
TEST(PDFStream, DecodingHoldsTheResultAboutOnce) {
  TPDFStructure Pool;
  std::string Plain(3 << 20, '\0');
  uint32_t State = 7;
  for (char& C : Plain) C = char((State = State * 1664525u + 1013904223u) >> 24);
  TPDFStream* S = Pool.NewStream(Plain, true);
  ASSERT_GT(S->Data.size(), Plain.size() * 9 / 10);
  std::string Decoded;
  const int64_t Peak = PeakBytes([&] { Decoded = S->GetDecodedData(); });
  EXPECT_TRUE(Decoded == Plain);
  EXPECT_LT(Peak, int64_t(Plain.size()) * 5 / 4) << Peak;
  // ASCII85 over Flate: the same bytes, the Flate output held with the ASCII85 text at most.
  TPDFStream* Chain = Pool.NewStream("", false);
  Chain->SetRawData(ASCII85EncodeString(S->Data));
  Chain->Dictionary->SetValue("Filter", Pool.NewArrayOf({Pool.NewName("ASCII85Decode"), Pool.NewName("FlateDecode")}));
  const int64_t ChainPeak = PeakBytes([&] { Decoded = Chain->GetDecodedData(); });
  EXPECT_TRUE(Decoded == Plain);
  EXPECT_LT(ChainPeak, int64_t(Plain.size()) * 5 / 2) << ChainPeak;
}

// Our compressed output must inflate with an outside zlib.
TEST(PDFStream, CompressedDataInflatesWithPython) {
  ORV_REQUIRE_TOOL("python3");
  TPDFStructure Pool;
  TPDFStream* S = Pool.NewStream("content stream bytes \x01\x02", true);
  auto R = orvtest::RunTool({"python3", "-c", "import sys,zlib;sys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read()))"}, S->Data);
  ASSERT_EQ(R.exit_code, 0) << R.err;
  EXPECT_EQ(R.out, "content stream bytes \x01\x02");
}

}  // namespace
