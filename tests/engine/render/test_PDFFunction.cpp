// PDF functions: the four kinds on worked values, their defaults, and hostile dictionaries and
// programs (cycles, huge tables, stack abuse) that must fail cleanly instead of crashing.
#include <gtest/gtest.h>

#include <ctime>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/OrvelPDFLimits.h"
#include "engine/render/PDFFunction.h"
#include "tests/engine/core/PdfFixtureBuilder.h"
#include "tests/engine/render/RenderObjects.h"

namespace {

using orvtest::RenderObjects;

std::vector<double> Eval(TPDFFunction& F, std::vector<double> In) {
  TPDFDoubleArray Out;
  F.Evaluate(In, Out);
  return Out;
}

// A calculator function with the given program and number of outputs (Range [0 1e9] each).
std::unique_ptr<TPDFFunction> Calculator(RenderObjects& O, const std::string& Program, int Outputs, int Inputs = 1) {
  std::string Domain, Range;
  for (int I = 0; I < Inputs; ++I) Domain += " -1000000000 1000000000";
  for (int I = 0; I < Outputs; ++I) Range += " -1000000000 1000000000";
  return CreatePDFFunction(O.Stream("<</FunctionType 4 /Domain [" + Domain + "] /Range [" + Range + "]>>", Program), {});
}

TEST(PDFFunctionFactory, KindsAndRefusals) {
  RenderObjects O;
  struct Case {
    const char* Text;
    bool Built;
  };
  const Case Cases[] = {
      {"<</FunctionType 2 /Domain [0 1] /N 1>>", true},
      {"<</FunctionType 3 /Domain [0 1] /Functions []>>", true},
      {"<</FunctionType 1 /Domain [0 1]>>", false},
      {"<</FunctionType 2.5 /Domain [0 1]>>", false},
      {"<</FunctionType /Two /Domain [0 1]>>", false},
      {"<</Domain [0 1] /N 1>>", false},
      {"[/FunctionType 2]", false},
      // A sampled function without a usable sample width or size is refused.
      {"<</FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2]>>", false},
      {"<</FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 3>>", false},
      {"<</FunctionType 0 /Domain [0 1] /Range [0 1] /Size [0] /BitsPerSample 8>>", false},
      {"<</FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2] /BitsPerSample 8>>", false},
  };
  for (const auto& C : Cases) EXPECT_EQ(CreatePDFFunction(O.Parse(C.Text), {}) != nullptr, C.Built) << C.Text;
  EXPECT_EQ(CreatePDFFunction(nullptr, {}), nullptr);

  // /FunctionType through a reference; a reference to a missing object gives nil.
  O.Define(7, O.Parse("2"));
  EXPECT_NE(CreatePDFFunction(O.Parse("<</FunctionType 7 0 R /Domain [0 1]>>"), {}), nullptr);
  EXPECT_EQ(CreatePDFFunction(O.Parse("99 0 R"), {}), nullptr);

  // An odd Domain rounds the input count down; Range gives the output count.
  auto F = CreatePDFFunction(O.Parse("<</FunctionType 2 /Domain [0 1 5] /Range [0 1 0 1 0]>>"), {});
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(F->GetInputCount(), 1);
  EXPECT_EQ(F->GetOutputCount(), 2);
  EXPECT_EQ(F->GetSteps(), 2);
}

TEST(PDFFunctionFactory, LookupAndStreamEventsForReferencedStreams) {
  RenderObjects O;
  // The caller's lookup is used instead of the pool's.
  TPDFObject* Program = O.Stream("<</FunctionType 4 /Domain [0 1] /Range [0 10]>>", "{ 2 mul }");
  int Looked = 0, Before = 0, After = 0;
  TPDFObjectLookup Lookup = [&](TPDFIndRef* Ref) -> TPDFObject* {
    ++Looked;
    return Ref->ObjectNumber == 12 ? Program : nullptr;
  };
  TPDFStreamReadEvents Events;
  Events.OnBeforeStreamRead = [&](TPDFStream* S, TPDFIndRef* R) {
    ++Before;
    EXPECT_EQ(S, Program);
    EXPECT_EQ(R->ObjectNumber, 12);
    EXPECT_EQ(After, 0);
  };
  Events.OnAfterStreamRead = [&](TPDFStream*, TPDFIndRef*) { ++After; };
  auto F = CreatePDFFunction(O.Parse("12 0 R"), Lookup, Events);
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(Eval(*F, {3}), std::vector<double>({6}));
  EXPECT_GE(Looked, 1);
  EXPECT_EQ(O.Lookups, 0);
  EXPECT_EQ(Before, 1);
  EXPECT_EQ(After, 1);

  // A stream handed over directly was not reached through a reference: no events.
  Before = After = 0;
  EXPECT_NE(CreatePDFFunction(Program, Lookup, Events), nullptr);
  EXPECT_EQ(Before + After, 0);

  // Stream data goes through its filters.
  auto* Hex = O.Stream("<</FunctionType 4 /Domain [0 1] /Range [0 10] /Filter /ASCIIHexDecode>>",
                       "7B2031206164647D>");  // "{ 1 add}"
  auto G = CreatePDFFunction(Hex, {});
  ASSERT_NE(G, nullptr);
  EXPECT_EQ(Eval(*G, {2}), std::vector<double>({3}));
}

TEST(PDFFunctionType2, ExponentialValues) {
  RenderObjects O;
  struct Case {
    const char* Dict;
    double X;
    std::vector<double> Out;
  };
  const Case Cases[] = {
      // The input is not clipped to the Domain, nor the outputs to the Range.
      {"<</FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 2>>", 0.5, {0.25}},
      {"<</FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 2 /Range [0 1]>>", 2, {4}},
      // Defaults: C0 [0], C1 [1], N 1.
      {"<</FunctionType 2 /Domain [0 1]>>", 0.3, {0.3}},
      {"<</FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1>>", 0.25, {0.75, 0, 0.25}},
      // C1 shorter than C0: the missing end reads as 1, never beyond the array.
      {"<</FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [0.5] /N 1>>", 1, {0.5, 1}},
      // Range longer than C0: the missing start reads as 0.
      {"<</FunctionType 2 /Domain [0 1] /C0 [0.2] /C1 [1 1] /Range [0 1 0 1]>>", 0.5, {0.6, 0.5}},
  };
  for (const auto& C : Cases) {
    auto F = CreatePDFFunction(O.Parse(C.Dict), {});
    ASSERT_NE(F, nullptr) << C.Dict;
    auto Out = Eval(*F, {C.X});
    ASSERT_EQ(Out.size(), C.Out.size()) << C.Dict;
    for (size_t I = 0; I < Out.size(); ++I) EXPECT_NEAR(Out[I], C.Out[I], 1e-12) << C.Dict << " #" << I;
  }
}

TEST(PDFFunctionType0, SamplesInterpolateAcrossWidthsAndInputs) {
  RenderObjects O;
  // Two 8-bit samples 0 and 255: points between them are interpolated linearly.
  auto F = CreatePDFFunction(
      O.Stream("<</FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8>>", std::string("\x00\xff", 2)), {});
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(F->GetSteps(), 2);
  const std::pair<double, double> Points[] = {{0.4, 0.4}, {0.6, 0.6}, {0.5, 0.5}, {1, 1}, {-3, 0}, {7, 1}, {NAN, 0}};
  for (const auto& [X, Y] : Points) EXPECT_NEAR(Eval(*F, {X})[0], Y, 1e-12) << X;

  // Two inputs, Size [2 3], two 4-bit outputs per sample: sample (i, j) sits at index i + 2j.
  // Samples in order: (0,0)=1,2 (1,0)=3,4 (0,1)=5,6 (1,1)=7,8 (0,2)=9,10 (1,2)=11,12.
  auto G = CreatePDFFunction(O.Stream("<</FunctionType 0 /Domain [0 1 0 2] /Range [0 15 0 15] /Size [2 3] "
                                      "/BitsPerSample 4 /Decode [0 15 0 15]>>",
                                      "\x12\x34\x56\x78\x9a\xbc"),
                             {});
  ASSERT_NE(G, nullptr);
  const struct {
    std::vector<double> In, Out;
  } Grid[] = {
      {{0, 0}, {1, 2}},     {{1, 1}, {7, 8}},   {{1, 2}, {11, 12}}, {{0, 2}, {9, 10}},
      {{0.5, 0.5}, {4, 5}},  // the four samples around the point, equally weighted
      {{1, 1.5}, {9, 10}},   // on a grid line: the two samples of that line
      {{0.25, 2}, {9.5, 10.5}},
  };
  for (const auto& C : Grid) {
    const std::vector<double> Out = Eval(*G, C.In);
    ASSERT_EQ(Out.size(), 2u);
    EXPECT_NEAR(Out[0], C.Out[0], 1e-12) << C.In[0] << "," << C.In[1];
    EXPECT_NEAR(Out[1], C.Out[1], 1e-12) << C.In[0] << "," << C.In[1];
  }

  // /Order 3 on one input: a cubic through the four samples around the point (a step 0 0 1 1
  // rises as 0.5 (t + 3t^2 - 2t^3) between its middle samples); /Order 1 is linear there.
  for (const auto& [Order, Quarter] : {std::pair{3, 0.203125}, std::pair{1, 0.25}}) {
    auto C = CreatePDFFunction(O.Stream("<</FunctionType 0 /Domain [0 3] /Range [0 1] /Size [4] /BitsPerSample 8 /Order " +
                                            std::to_string(Order) + ">>",
                                        std::string("\x00\x00\xff\xff", 4)),
                               {});
    ASSERT_NE(C, nullptr);
    EXPECT_NEAR(Eval(*C, {1.25})[0], Quarter, 1e-12) << Order;
    EXPECT_NEAR(Eval(*C, {1.5})[0], 0.5, 1e-12) << Order;
    EXPECT_NEAR(Eval(*C, {0.5})[0], 0, 1e-12) << Order;
    EXPECT_NEAR(Eval(*C, {3})[0], 1, 1e-12) << Order;
  }

  // 12- and 16-bit samples, most significant bit first; Decode maps onto the Range, then clips.
  auto H = CreatePDFFunction(O.Stream("<</FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 12>>",
                                      "\xff\xf0\x00"),
                             {});
  ASSERT_NE(H, nullptr);
  EXPECT_EQ(Eval(*H, {0}), std::vector<double>({1}));
  EXPECT_EQ(Eval(*H, {1}), std::vector<double>({0}));
  auto K = CreatePDFFunction(O.Stream("<</FunctionType 0 /Domain [0 1] /Range [0 0.5] /Decode [1 0] /Size [2] "
                                      "/BitsPerSample 16>>",
                                      std::string("\x00\x00\x80\x00", 4)),
                             {});
  ASSERT_NE(K, nullptr);
  EXPECT_EQ(Eval(*K, {0}), std::vector<double>({0.5}));  // decodes to 1, clipped to 0.5
  EXPECT_NEAR(Eval(*K, {1})[0], 1 - 32768.0 / 65535, 1e-12);

  // Data shorter than the table reads as zero bytes; Encode can reverse the table.
  auto L = CreatePDFFunction(O.Stream("<</FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 8 "
                                      "/Encode [3 0]>>",
                                      "\xff"),
                             {});
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(Eval(*L, {1}), std::vector<double>({1}));
  EXPECT_EQ(Eval(*L, {0}), std::vector<double>({0}));
  EXPECT_NEAR(Eval(*L, {0.9})[0], 0.7, 1e-12);

  // A zero-width Domain maps onto the Encode minimum instead of dividing by zero.
  auto Z = CreatePDFFunction(O.Stream("<</FunctionType 0 /Domain [0.5 0.5] /Range [0 1] /Size [2] /BitsPerSample 8 "
                                      "/Encode [1 0]>>",
                                      std::string("\x00\xff", 2)),
                             {});
  ASSERT_NE(Z, nullptr);
  EXPECT_EQ(Eval(*Z, {0.5}), std::vector<double>({1}));
}

TEST(PDFFunctionType0, TablesBeyondTheBudgetAreRefused) {
  RenderObjects O;
  TOrvelPDFLimits::TScope Keep;
  TOrvelPDFLimits::SetDecodedStreamCap(1024);
  // 2^31 * 2^31 samples of 32 bits: far past any budget, and past 64 bits when multiplied.
  EXPECT_EQ(CreatePDFFunction(O.Stream("<</FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1] "
                                       "/Size [2147483647 2147483647] /BitsPerSample 32>>",
                                       "x"),
                              {}),
            nullptr);
  EXPECT_EQ(CreatePDFFunction(O.Stream("<</FunctionType 0 /Domain [0 1] /Range [0 1] /Size [99999999999] /BitsPerSample 8>>", "x"),
                              {}),
            nullptr);
  // 1024 bytes exactly fit the lowered budget; one sample more does not.
  EXPECT_NE(CreatePDFFunction(O.Stream("<</FunctionType 0 /Domain [0 1] /Range [0 1] /Size [1024] /BitsPerSample 8>>", ""), {}),
            nullptr);
  EXPECT_EQ(CreatePDFFunction(O.Stream("<</FunctionType 0 /Domain [0 1] /Range [0 1] /Size [1025] /BitsPerSample 8>>", ""), {}),
            nullptr);
}

TEST(PDFFunctionType3, SubdomainsBoundsAndEncode) {
  RenderObjects O;
  auto F = CreatePDFFunction(O.Parse("<</FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions ["
                                     "<</FunctionType 2 /Domain [0 1] /C0 [10] /C1 [10]>>"
                                     "<</FunctionType 2 /Domain [0 1] /C0 [20] /C1 [20]>>]>>"),
                             {});
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(Eval(*F, {0.5}), std::vector<double>({10}));  // a bound goes to the lower part
  EXPECT_EQ(Eval(*F, {0.51}), std::vector<double>({20}));
  EXPECT_EQ(Eval(*F, {7}), std::vector<double>({20}));    // clipped to the Domain
  EXPECT_EQ(F->GetSteps(), 6);

  // Domain [0 10], Bounds [5]: x = 7 is 0.4 of the way through the second part, whose Encode
  // [1 0] reverses it.
  auto G = CreatePDFFunction(O.Parse("<</FunctionType 3 /Domain [0 10] /Bounds [5] /Encode [0 1 1 0] /Functions ["
                                     "<</FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1]>>"
                                     "<</FunctionType 2 /Domain [0 1] /C0 [100] /C1 [200]>>]>>"),
                             {});
  ASSERT_NE(G, nullptr);
  EXPECT_NEAR(Eval(*G, {7})[0], 160, 1e-9);
  EXPECT_NEAR(Eval(*G, {2.5})[0], 0.5, 1e-9);

  // A short Encode, an element that is no function and an empty subdomain stay in bounds.
  auto H = CreatePDFFunction(O.Parse("<</FunctionType 3 /Domain [0 1] /Bounds [0 0.5] /Functions ["
                                     "<</FunctionType 2 /Domain [0 1] /C0 [1] /C1 [2]>> (no) "
                                     "<</FunctionType 2 /Domain [0 1] /C0 [3] /C1 [4]>>]>>"),
                             {});
  ASSERT_NE(H, nullptr);
  EXPECT_EQ(H->GetSteps(), 6);                           // 2 + 2 + nothing + 2
  EXPECT_EQ(Eval(*H, {0}), std::vector<double>({1}));    // empty subdomain [0, 0]: Encode minimum
  EXPECT_TRUE(Eval(*H, {0.3}).empty());                  // the missing part is not called
  EXPECT_NEAR(Eval(*H, {0.75})[0], 3.5, 1e-9);           // Encode pair missing: 0 1
}

TEST(PDFFunctionType3, ReferenceCyclesAndSharedPartsAreBounded) {
  RenderObjects O;
  // 5 stitches itself and 6; 6 stitches 5 again: cycles give no function where they close.
  O.Define(5, O.Parse("<</FunctionType 3 /Domain [0 1] /Bounds [0.5] /Functions [5 0 R 6 0 R]>>"));
  O.Define(6, O.Parse("<</FunctionType 3 /Domain [0 1] /Bounds [] /Functions [5 0 R]>>"));
  auto F = CreatePDFFunction(O.Parse("5 0 R"), {});
  ASSERT_NE(F, nullptr);
  auto* Top = dynamic_cast<TPDFType3Function*>(F.get());
  ASSERT_NE(Top, nullptr);
  ASSERT_EQ(Top->Functions.size(), 2u);
  EXPECT_EQ(Top->Functions[0], nullptr);
  ASSERT_NE(Top->Functions[1], nullptr);
  EXPECT_EQ(dynamic_cast<TPDFType3Function*>(Top->Functions[1].get())->Functions[0], nullptr);
  EXPECT_TRUE(Eval(*F, {0.9}).empty());

  // A chain of 40 objects, each using the next one twice, would build 2^40 parts: the build
  // budget stops it, and the result still evaluates.
  for (int I = 100; I < 140; ++I)
    O.Define(I, O.Parse("<</FunctionType 3 /Domain [0 1] /Bounds [0.5] /Functions [" + std::to_string(I + 1) + " 0 R " +
                        std::to_string(I + 1) + " 0 R]>>"));
  O.Define(140, O.Parse("<</FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1]>>"));
  auto G = CreatePDFFunction(O.Parse("100 0 R"), {});
  ASSERT_NE(G, nullptr);
  EXPECT_GT(G->GetSteps(), 2);
  EXPECT_LE(Eval(*G, {0.3}).size(), 1u);

  // Nesting through 400 distinct objects is built and evaluated whole (no level is left out).
  for (int I = 1000; I < 1400; ++I)
    O.Define(I, O.Parse("<</FunctionType 3 /Domain [0 1] /Functions [" + std::to_string(I + 1) + " 0 R]>>"));
  O.Define(1400, O.Parse("<</FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 2>>"));
  auto H = CreatePDFFunction(O.Parse("1000 0 R"), {});
  ASSERT_NE(H, nullptr);
  EXPECT_EQ(Eval(*H, {0.5}), std::vector<double>({0.25}));
  EXPECT_EQ(H->GetSteps(), 2 * 400 + 2);
}

// One compressed sampled stream listed 64 times in a stitching function: it is decoded once, each
// function keeps only its table, and the build holds no more than one decoded stream may (a probe
// of 64 KB compressed once held 64 x 64 MiB).
TEST(PDFFunctionType3, SharedSampledStreamsAreDecodedOnceWithinTheByteBudget) {
  TOrvelPDFLimits::TScope Restore;
  TOrvelPDFLimits::SetDecodedStreamCap(int64_t{8} << 20);
  RenderObjects O;
  const std::string Samples(std::size_t{6} << 20, '\x80');  // 6 MiB decoded, of which the table takes 1 MiB
  auto* Sampled = O.Stream("<</FunctionType 0 /Domain [0 1] /Range [0 1] /Size [1048576] /BitsPerSample 8 "
                           "/Filter /FlateDecode>>",
                           orvtest::TPdfFixtureBuilder::Deflate(Samples));
  O.Define(7, Sampled);
  std::string Bounds, Encode, Functions;
  for (int I = 0; I < 64; ++I) {
    if (I > 0) Bounds += std::to_string(I / 64.0) + " ";
    Encode += "0 1 ";
    Functions += "7 0 R ";
  }
  const std::clock_t Start = std::clock();  // processor time: a loaded machine does not stretch it
  auto F = CreatePDFFunction(O.Parse("<</FunctionType 3 /Domain [0 1] /Bounds [" + Bounds + "] /Encode [" + Encode +
                                     "] /Functions [" + Functions + "]>>"),
                             {});
  const double Seconds = static_cast<double>(std::clock() - Start) / CLOCKS_PER_SEC;
  EXPECT_LT(Seconds, 10.0);
  ASSERT_NE(F, nullptr);
  auto* Top = dynamic_cast<TPDFType3Function*>(F.get());
  ASSERT_NE(Top, nullptr);
  ASSERT_EQ(Top->Functions.size(), 64u);
  int64_t Held = 6 << 20;  // the one decoded copy
  int Built = 0;
  for (const auto& Part : Top->Functions) {
    if (Part == nullptr) continue;
    ++Built;
    EXPECT_EQ(Part->GetStreamData().size(), std::size_t{1} << 20) << "cut to the table";
    Held += static_cast<int64_t>(Part->GetStreamData().size());
  }
  EXPECT_EQ(Built, 2) << "6 MiB decoded, then 1 MiB per part, within 8 MiB";
  EXPECT_LE(Held, TOrvelPDFLimits::DecodedStreamCap());
  TPDFDoubleArray Out;
  F->Evaluate({0.001}, Out);
  ASSERT_EQ(Out.size(), 1u);
  EXPECT_NEAR(Out[0], 128.0 / 255.0, 1e-9);
}

TEST(PDFFunctionType4, Programs) {
  RenderObjects O;
  struct Case {
    const char* Program;
    int Outputs;
    std::vector<double> In;
    std::vector<double> Out;
  };
  const Case Cases[] = {
      {"{ pop 1 2 3 3 1 roll }", 3, {0}, {3, 1, 2}},
      {"{ pop 1 2 3 3 -1 roll }", 3, {0}, {2, 3, 1}},
      {"{ pop 1 2 3 3 4 roll }", 3, {0}, {3, 1, 2}},
      {"{ pop 1 0 gt { 5 } { 6 } ifelse }", 1, {0}, {5}},
      {"{ pop 1 0 lt { 5 } { 6 } ifelse }", 1, {0}, {6}},
      {"{ pop 1 1 atan 0 -1 atan 0 1 atan }", 3, {0}, {45, 180, 0}},
      {"{ pop 1 -1 atan }", 1, {0}, {135}},
      {"{ pop -2.7 cvi -2.7 truncate -2.5 round 3.5 round }", 4, {0}, {-2, -2, -2, 4}},
      {"{ pop 1 3 bitshift 8 -3 bitshift -1 -28 bitshift 1 40 bitshift }", 4, {0}, {8, 1, 15, 0}},
      {"{ pop 7 2 idiv -7 2 idiv -7 2 mod 7 -2 mod }", 4, {0}, {3, -3, -1, 1}},
      {"{ pop 12 10 and 12 10 or 12 10 xor 0 not }", 4, {0}, {8, 14, 6, -1}},
      {"{ pop 2 10 exp 100 log 30 sin 60 cos 16 sqrt }", 5, {0}, {1024, 2, 0.5, 0.5, 4}},
      {"{ pop -1.5 ceiling -1.5 floor -3 abs 4 neg 2.5 cvr }", 5, {0}, {-1, -2, 3, -4, 2.5}},
      {"{ 2 copy add 2 index }", 4, {10, 20}, {10, 20, 30, 10}},
      {"{ exch dup }", 3, {1, 2}, {2, 1, 1}},
      {"{ 3 eq 3 4 ne 3 4 ge 4 4 le true false }", 6, {3}, {1, 1, 0, 1, 1, 0}},
      // Popping more than was pushed reads zeros; the top of the stack is the last output.
      {"{ pop pop pop add }", 3, {5}, {0, 0, 0}},
      {"{ }", 3, {7}, {0, 0, 7}},
      // A block collected earlier is run by a later if; blocks nest; a second if without a
      // collected block does nothing; unknown words and stray braces are ignored.
      {"{ { 1 add } 2 mul 1 if }", 1, {3}, {7}},
      {"{ dup 0 gt { dup 5 gt { 100 } { 50 } ifelse add } if }", 1, {6}, {106}},
      {"{ dup 0 gt { dup 5 gt { 100 } { 50 } ifelse add } if }", 1, {2}, {52}},
      {"{ dup 0 gt { dup 5 gt { 100 } { 50 } ifelse add } if }", 1, {-2}, {-2}},
      {"{ 1 if 2 frobnicate } 9 }", 2, {4}, {2, 9}},
      {"{ 0 { 99 } if }", 1, {4}, {4}},
      {"{ 2 { 99 } if }", 1, {4}, {4}},
      // Without the outer braces the whole text is the program; "x" and "1e3" read as numbers 0.
      {"3 add", 1, {4}, {7}},
      {"{ pop 1e3 +5 }", 2, {0}, {0, 0}},
      // An unterminated block collects the rest and never runs.
      {"{ 1 { 2 3", 1, {0}, {1}},
  };
  for (const auto& C : Cases) {
    auto F = Calculator(O, C.Program, C.Outputs, static_cast<int>(C.In.size()));
    ASSERT_NE(F, nullptr) << C.Program;
    auto Out = Eval(*F, C.In);
    ASSERT_EQ(Out.size(), C.Out.size()) << C.Program;
    for (size_t I = 0; I < Out.size(); ++I) EXPECT_NEAR(Out[I], C.Out[I], 1e-9) << C.Program << " #" << I;
    // The same function gives the same result on a second call.
    EXPECT_EQ(Eval(*F, C.In), Out) << C.Program;
  }
}

TEST(PDFFunctionType4, ErrorsEndTheEvaluation) {
  RenderObjects O;
  const char* Failing[] = {
      "{ 0 div }", "{ 0 idiv }", "{ 0 mod }", "{ 0.4 mod }",
      // copy doubles the stack: past 100 entries it overflows instead of growing without end.
      "{ 1 copy 2 copy 4 copy 8 copy 16 copy 32 copy 64 copy 128 copy 256 copy }",
      "{ 5 copy }", "{ -1 copy }", "{ 1 index }", "{ -1 index }", "{ 3 1 roll }", "{ -1 1 roll }",
  };
  for (const char* P : Failing) {
    auto F = Calculator(O, P, 1);
    ASSERT_NE(F, nullptr);
    EXPECT_THROW(Eval(*F, {1}), EPDFFunctionError) << P;
  }
  // Saturating integer conversions: no undefined behaviour on huge or NaN operands.
  auto G = Calculator(O, "{ pop 10 30 exp 1 and -2147483648 -1 idiv -1 sqrt cvi 10 30 exp dup mod }", 4);
  auto Out = Eval(*G, {0});
  EXPECT_EQ(Out[0], 1);
  EXPECT_EQ(Out[1], 2147483647);
  EXPECT_TRUE(std::isnan(Out[2]));
  EXPECT_EQ(Out[3], 0);
}

TEST(PDFFunctionType4, DeepAndLongProgramsRunInBoundedTime) {
  RenderObjects O;
  // 100,000 nested blocks, each run by its if: no recursion, each token runs once.
  std::string Deep;
  const int Depth = 100000;
  for (int I = 0; I < Depth; ++I) Deep += "1 add 1 { ";
  for (int I = 0; I < Depth; ++I) Deep += "} if ";
  auto F = Calculator(O, "{ " + Deep + "}", 1);
  EXPECT_EQ(Eval(*F, {0}), std::vector<double>({Depth}));
  // A program of more than 2^20 tokens is refused rather than held in memory.
  std::string Long;
  for (int I = 0; I < (1 << 19) + 1; ++I) Long += "0 pop ";
  EXPECT_EQ(Calculator(O, Long, 1), nullptr);
  EXPECT_NE(Calculator(O, Long.substr(0, 6 * 1000), 1), nullptr);
  // 100,000 opening braces that never close.
  auto G = Calculator(O, std::string(100000, '{'), 1);
  EXPECT_EQ(Eval(*G, {3}), std::vector<double>({3}));
}

}  // namespace
