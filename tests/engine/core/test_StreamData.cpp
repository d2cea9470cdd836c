// Stream data: setting data, decoding through filter chains with their parameters, the decode
// budget.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/OrvelPDFFilters.h"
#include "engine/core/OrvelPDFLimits.h"
#include "engine/core/PDFStructure.h"
#include "support/TestSupport.h"

namespace {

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
