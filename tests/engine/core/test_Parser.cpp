// The object syntax parser: one table of input text -> kind, text written back, bytes consumed;
// hostile nesting; partial containers; the two literal-string unescapers and the hex helper.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/PDFStructure.h"
#include "PdfFixtureBuilder.h"
#include "support/TestSupport.h"

namespace {

struct ParseCase {
  std::string Input;
  char Kind;
  std::string Written;  // WriteToString of the result
  size_t Consumed;
};

TEST(PDFParser, CaseTable) {
  const std::vector<ParseCase> Cases = {
      // Dictionaries: no white space needed; a repeated key keeps its place, takes the last value.
      {"<</Type/Page/Count 3>>", 'D', "<<\n/Type /Page\n/Count 3\n>>\n", 22},
      {"<</A 1 /A 2>>", 'D', "<<\n/A 2\n>>\n", 13},
      {"<</A 1 /B 2 /A 3>>", 'D', "<<\n/A 3\n/B 2\n>>\n", 18},
      {"<<>>", 'D', "<<\n>>\n", 4},
      {"<< /A (x) % comment\n /B <41> >> trailer", 'D', "<<\n/A (x)\n/B <41>\n>>\n", 31},
      // A key without value, or a value that is no key, is passed over (more in DamagedDictionaries).
      {"<</A 1 /B>>", 'D', "<<\n/A 1\n>>\n", 11},
      {"<</A 1 2 3>>", 'D', "<<\n/A 1\n>>\n", 12},
      {"<</A 1 /B (unterminated>>", 'D', "<<\n/A 1\n>>\n", 25},
      {"<</A 1", 'D', "<<\n/A 1\n>>\n", 6},
      // Arrays.
      {"[1 0 R 2 0 R]", 'A', "[ 1 0 R 2 0 R ]", 13},
      {"[1 2]", 'A', "[ 1 2 ]", 5},
      {"[/a(b)<63>[true]]", 'A', "[ /a (b) <63> [ true ] ]", 17},
      {"[1 2 obj 3]", 'A', "[ 1 2 ]", 5},
      {"[", 'A', "[ ]", 1},
      // Numbers and references.
      {"12 0 obj", 'n', "12", 2},
      {"12 0 R", 'I', "12 0 R", 6},
      {"12 0R", 'I', "12 0 R", 5},
      {"  % lead\n 7 0 R x", 'I', "7 0 R", 15},
      {".5", 'n', ".5", 2},
      {"5.", 'n', "5.", 2},
      {"-.5", 'n', "-.5", 3},
      {"1.2.3", 'n', "1.2", 3},
      {"+17", 'n', "17", 3},
      {"-", 'n', "0", 1},
      {"123456789", 'n', "123456789", 9},
      {"-12 ", 'n', "-12", 3},
      {"1 -2 R", 'n', "1", 1},
      // Literal strings.
      {"(a(b)c)", 's', "(a\\(b\\)c)", 7},
      {"(a\\)b)", 's', "(a\\)b)", 6},
      {"(\\101)", 's', "(A)", 6},
      {"(\\1a2)", 's', "(\x01" "a2)", 6},
      {"(x\\qy)", 's', "(x\\\\qy)", 6},
      {"(\\19)", 's', "(\x11)", 5},
      {"(a\\\nb)", 's', "(ab)", 6},
      {"(a\\\r\nb)", 's', "(ab)", 7},
      {"(a\r\nb\rc)", 's', "(a\\nb\\nc)", 8},
      {"(\\n\\t\\b\\f\\r\\\\)", 's', "(\\n\\t\\b\\f\\r\\\\)", 14},
      {"(tail\\", '0', "null", 0},
      // Hexadecimal strings.
      {"<48 65 6c6C 6>", 's', "<48656C6C60>", 14},
      {"<4G1>", 's', "<41>", 5},
      {"<41", 's', "<41>", 3},
      {"<>", 's', "<>", 2},
      {"<<", 's', "<>", 2},
      // Names.
      {"/A#20B", 'N', "/A#20B", 6},
      {"/A#2", 'N', "/A#232", 4},
      {"/Type/Page", 'N', "/Type", 5},
      {"/", 'N', "/", 1},
      {"/a}b", 'N', "/a#7Db", 4},
      // Keywords.
      {"true]", 'B', "true", 4},
      {"true", 'B', "true", 4},
      {"false ", 'B', "false", 5},
      {"null%x", '0', "null", 4},
      {"truex", '0', "null", 0},
      {"nullify", '0', "null", 0},
      // Nothing parses.
      {")", '0', "null", 0},
      {"", '0', "null", 0},
      {"   ", '0', "null", 3},
      {"obj", '0', "null", 0},
      {"{1}", '0', "null", 0},
      {"\x0B" "1", '0', "null", 0},  // 0x0B is not white space
  };
  for (const auto& C : Cases) {
    TPDFStructure Pool;
    size_t Consumed = 12345;
    TPDFObject* Obj = Pool.ParseObjectEx(C.Input, Consumed);
    ASSERT_NE(Obj, nullptr) << C.Input;
    EXPECT_EQ(Obj->Kind, C.Kind) << C.Input;
    EXPECT_EQ(Obj->WriteToString(), C.Written) << C.Input;
    EXPECT_EQ(Consumed, C.Consumed) << C.Input;
    EXPECT_EQ(Obj->Owner, &Pool);
  }
}

// Damaged dictionaries keep every well-formed pair. Written: our result; Consumed: where the
// value ends (the stream body search starts there, so a keyword that ends an object's text ends
// the dictionary without being consumed).
struct DamagedCase {
  std::string Input;
  std::string Written;
  size_t Consumed;
  bool AsQpdf = true;  // qpdf keeps the same pairs
};

const std::vector<DamagedCase>& DamagedDictionaries() {
  static const std::vector<DamagedCase> Cases = {
      // A stray number, several of them, and one at the start.
      {"<< /A 1 2 /B 3 >>", "<<\n/A 1\n/B 3\n>>\n", 17},
      {"<< /A 1 /B 2 3 /C 4 5 /D 6 >>", "<<\n/A 1\n/B 2\n/C 4\n/D 6\n>>\n", 29},
      {"<< 3 /A 1 /B 2 >>", "<<\n/A 1\n/B 2\n>>\n", 17},
      // A reference doubled up ("0 R" after a reference), and a lone "R".
      {"<< /X 1 0 R 0 R /Pages 2 0 R /Type /Catalog >>", "<<\n/X 1 0 R\n/Pages 2 0 R\n/Type /Catalog\n>>\n", 46},
      {"<< /A 1 /B 2 0 R R /C 3>>", "<<\n/A 1\n/B 2 0 R\n/C 3\n>>\n", 25},
      // A name broken by a space: its tail is a stray keyword.
      {"<< /BaseFont /AASGAA+Arial,Unicode MS /Subtype /Type0 /Encoding /Identity-H >>",
       "<<\n/BaseFont /AASGAA+Arial,Unicode\n/Subtype /Type0\n/Encoding /Identity-H\n>>\n", 78},
      // Stray keywords, values and delimiters where a key belongs, also in a nested dictionary.
      {"<< /A 1 foo /B 2 >>", "<<\n/A 1\n/B 2\n>>\n", 19},
      {"<< /A 1 (s) /B 2 >>", "<<\n/A 1\n/B 2\n>>\n", 19},
      {"<< /A 1 [1 2] /B 2 >>", "<<\n/A 1\n/B 2\n>>\n", 21},
      {"<< /A 1 true /B 2 >>", "<<\n/A 1\n/B 2\n>>\n", 20},
      {"<< /A 1 ] /B 2 >>", "<<\n/A 1\n/B 2\n>>\n", 17},
      {"<< /A 1 ) /B 2 >>", "<<\n/A 1\n/B 2\n>>\n", 17},
      {"<< /A 1 { /B 2 } /C 3 >>", "<<\n/A 1\n/B 2\n/C 3\n>>\n", 24},
      {"<< /A << /X 1 Y /Z 2 >> /B 2 >>", "<<\n/A <<\n/X 1\n/Z 2\n>>\n/B 2\n>>\n", 31},
      // A key whose value is a stray keyword is dropped and the keyword passed over (qpdf makes
      // a string of the keyword instead; a value is not made up here).
      {"<< /A foo /B 2 >>", "<<\n/B 2\n>>\n", 17, false},
      // A missing value at the end.
      {"<< /A 1 /B >>", "<<\n/A 1\n>>\n", 13},
      {"<< /A 1 /B 2 /C >>", "<<\n/A 1\n/B 2\n>>\n", 18},
  };
  return Cases;
}

TEST(PDFParser, DamagedDictionaries) {
  for (const auto& C : DamagedDictionaries()) {
    TPDFStructure Pool;
    size_t Consumed = 0;
    TPDFObject* Obj = Pool.ParseObjectEx(C.Input, Consumed);
    ASSERT_NE(Obj, nullptr) << C.Input;
    EXPECT_EQ(Obj->WriteToString(), C.Written) << C.Input;
    EXPECT_EQ(Consumed, C.Consumed) << C.Input;
  }
  // A keyword that ends an object's text ends a dictionary whose ">>" is missing, unconsumed.
  for (const DamagedCase& C : std::vector<DamagedCase>{
           {"<< /Length 5 stream\nhello\nendstream", "<<\n/Length 5\n>>\n", 13},
           {"<< /A 1 endobj 2 0 obj << /B 2 >>", "<<\n/A 1\n>>\n", 8},
           {"<< /A << /B 1 stream\nxx", "<<\n/A <<\n/B 1\n>>\n>>\n", 14},
           {"<< /Size 3 /Root 1 0 R startxref\n99", "<<\n/Size 3\n/Root 1 0 R\n>>\n", 23},
       }) {
    TPDFStructure Pool;
    size_t Consumed = 0;
    EXPECT_EQ(Pool.ParseObjectEx(C.Input, Consumed)->WriteToString(), C.Written) << C.Input;
    EXPECT_EQ(Consumed, C.Consumed) << C.Input;
  }
  // A long run of stray tokens is read in one pass and stays within the nesting limit.
  std::string Long = "<< /A 1 ";
  for (int I = 0; I < 20000; ++I) Long += "x ] 7 R ";
  Long += "/B 2 >>";
  TPDFStructure Pool;
  auto* D = PDFCast<TPDFDictionary>(Pool.ParseObject(Long));
  ASSERT_NE(D, nullptr);
  EXPECT_EQ(D->GetCount(), 2);
  std::string Deep = "<< /A 1 ";
  for (int I = 0; I < 1000; ++I) Deep += "<< x ";
  EXPECT_EQ(Pool.ParseObject(Deep)->Kind, '0');
}

// qpdf reads each damaged dictionary of the table the same way: it keeps the same pairs (it also
// files stray values under keys of its own making, /QPDFFake1 and on, and drops null values).
TEST(PDFParser, DamagedDictionariesAgreeWithQpdf) {
  ORV_REQUIRE_TOOL("qpdf");
  orvtest::TempDir Dir;
  // The pairs of a dictionary as key and written value, sorted, without qpdf's own keys (also in
  // nested dictionaries) and without null values.
  std::function<void(TPDFDictionary*)> DropFake = [&](TPDFDictionary* D) {
    for (int32_t I = D->GetCount() - 1; I >= 0; --I) {
      const TPDFDictionaryEntry E = D->GetEntry(I);
      if (E.Key->GetValue().starts_with("QPDFFake") || E.Value->Kind == '0')
        D->RemoveKey(E.Key->GetValue());
      else if (auto* Inner = PDFCast<TPDFDictionary>(E.Value))
        DropFake(Inner);
    }
  };
  auto Pairs = [&](TPDFDictionary* D) {
    std::vector<std::pair<std::string, std::string>> Out;
    if (!D) return Out;
    DropFake(D);
    for (int32_t I = 0; I < D->GetCount(); ++I) {
      const TPDFDictionaryEntry E = D->GetEntry(I);
      Out.emplace_back(E.Key->GetValue(), E.Value->WriteToString());
    }
    std::sort(Out.begin(), Out.end());
    return Out;
  };
  for (const auto& C : DamagedDictionaries()) {
    if (!C.AsQpdf) continue;
    orvtest::TPdfFixtureBuilder B;
    B.Add(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>")
        .Add(4, C.Input);
    const auto File = Dir / "one.pdf";
    orvtest::WriteFileBytes(File, B.WithTable("/Root 1 0 R"));
    const orvtest::ToolResult R = orvtest::RunTool({"qpdf", "--show-object=4", File.string()});
    ASSERT_TRUE(R.exit_code == 0 || R.exit_code == 3) << C.Input << "\n" << R.err;
    TPDFStructure Ours, Theirs;
    auto* Expected = PDFCast<TPDFDictionary>(Theirs.ParseObject(R.out));
    ASSERT_NE(Expected, nullptr) << R.out;
    EXPECT_EQ(Pairs(PDFCast<TPDFDictionary>(Ours.ParseObject(C.Input))), Pairs(Expected)) << C.Input << "\nqpdf: " << R.out;
  }
}

TEST(PDFParser, ValuesBehindTheText) {
  TPDFStructure Pool;
  auto* Num = PDFCast<TPDFNumeric>(Pool.ParseObject("-.5"));
  ASSERT_NE(Num, nullptr);
  EXPECT_EQ(Num->GetValue(), -0.5);
  EXPECT_EQ(PDFCast<TPDFNumeric>(Pool.ParseObject("5."))->GetValue(), 5);
  EXPECT_EQ(PDFCast<TPDFNumeric>(Pool.ParseObject("+17"))->GetValue(), 17);
  EXPECT_EQ(PDFCast<TPDFNumeric>(Pool.ParseObject("1.2.3"))->GetValue(), 1.2);
  EXPECT_EQ(PDFCast<TPDFNumeric>(Pool.ParseObject("123456789"))->GetValue(), 123456789);

  auto* Ref = PDFCast<TPDFIndRef>(Pool.ParseObject("4294967296 7 R"));
  ASSERT_NE(Ref, nullptr);  // clamped, not undefined
  EXPECT_EQ(Ref->ObjectNumber, 2147483647);
  EXPECT_EQ(Ref->Generation, 7);

  auto* Name = PDFCast<TPDFName>(Pool.ParseObject("/A#20B"));
  ASSERT_NE(Name, nullptr);
  EXPECT_EQ(Name->GetValue(), "A B");
  EXPECT_FALSE(Name->Common());

  auto* Hex = PDFCast<TPDFString>(Pool.ParseObject("<48 65 6c6C 6>"));
  ASSERT_NE(Hex, nullptr);
  EXPECT_EQ(Hex->Value, "\x48\x65\x6C\x6C\x60");
  EXPECT_EQ(Hex->Mode, PDFStringHex);

  auto* Lit = PDFCast<TPDFString>(Pool.ParseObject("(a(b)c)"));
  ASSERT_NE(Lit, nullptr);
  EXPECT_EQ(Lit->Value, "a(b)c");
  EXPECT_EQ(Lit->Mode, PDFStringLiteral);

  // Names made by the parser are never shared.
  auto* D = PDFCast<TPDFDictionary>(Pool.ParseObject("<</Type /Type>>"));
  ASSERT_NE(D, nullptr);
  EXPECT_NE(D->GetEntry(0).Key, D->GetEntry(0).Value);
  EXPECT_NE(D->GetEntry(0).Key, Pool.GetCommonName("Type"));
}

// A list of references reserves its slots after the first item: one per "R" up to "]".
TEST(PDFParser, ReferenceListReservesSlots) {
  TPDFStructure Pool;
  auto* Refs = PDFCast<TPDFArray>(Pool.ParseObject("[1 0 R 2 0 R]"));
  ASSERT_NE(Refs, nullptr);
  EXPECT_EQ(Refs->GetCount(), 2);
  EXPECT_EQ(Refs->GetSpare(), 1);  // two reserved after the first, one used by the second
  auto* Numbers = PDFCast<TPDFArray>(Pool.ParseObject("[1 2]"));
  EXPECT_EQ(Numbers->GetSpare(), 0);

  // Text that is mostly "R" reserves no more than the text could hold in references.
  std::string Junk = "[1 0 R " + std::string(1 << 20, 'R') + "]";
  auto* Bounded = PDFCast<TPDFArray>(Pool.ParseObject(Junk));
  ASSERT_NE(Bounded, nullptr);
  EXPECT_EQ(Bounded->GetCount(), 1);
  EXPECT_LE(Bounded->GetSpare(), (1 << 20) / 4 + 2);

  std::string Kids = "[";
  for (int I = 1; I <= 5000; ++I) Kids += std::to_string(I) + " 0 R ";
  Kids += "]";
  auto* Many = PDFCast<TPDFArray>(Pool.ParseObject(Kids));
  ASSERT_NE(Many, nullptr);
  EXPECT_EQ(Many->GetCount(), 5000);
  EXPECT_EQ(Many->GetSpare(), 1);
}

// Large dictionaries: repeated keys behave as in small ones, and many keys parse in linear time
// (200,000 keys would take minutes with a scan per key).
TEST(PDFParser, LargeDictionaries) {
  TPDFStructure Pool;
  std::string Text = "<<";
  for (int I = 0; I < 40; ++I) Text += "/k" + std::to_string(I) + " " + std::to_string(I) + " ";
  Text += "/k5 (again) /k39 /last >>";
  auto* D = PDFCast<TPDFDictionary>(Pool.ParseObject(Text));
  ASSERT_NE(D, nullptr);
  EXPECT_EQ(D->GetCount(), 40);
  EXPECT_EQ(D->IndexOfKey("k5"), 5);
  EXPECT_EQ(D->GetValue("k5", false)->WriteToString(), "(again)");
  EXPECT_EQ(D->IndexOfKey("k39"), 39);
  EXPECT_EQ(D->GetValue("k39", false)->WriteToString(), "/last");
  EXPECT_EQ(D->GetValue("k38", false)->WriteToString(), "38");

  std::string Huge = "<<";
  for (int I = 0; I < 200000; ++I) Huge += "/k" + std::to_string(I) + " 1";
  Huge += ">>";
  auto* Big = PDFCast<TPDFDictionary>(Pool.ParseObject(Huge));
  ASSERT_NE(Big, nullptr);
  EXPECT_EQ(Big->GetCount(), 200000);
}

// Hostile nesting: 100,000 levels give a TPDFNull (no crash); the limit itself still parses.
TEST(PDFParser, NestingLimit) {
  struct Case {
    std::string Open, Close;
  };
  const Case Cases[] = {{"[", "]"}, {"<<", ">>"}, {"<</K ", ">>"}, {"[<</K ", ">>]"}};
  for (const auto& C : Cases) {
    TPDFStructure Pool;
    std::string Deep;
    for (int I = 0; I < 100000; ++I) Deep += C.Open;
    size_t Consumed = 1;
    TPDFObject* Obj = Pool.ParseObjectEx(Deep, Consumed);
    EXPECT_EQ(Obj->Kind, PDFKindNull) << C.Open;
    EXPECT_EQ(Consumed, 0u);
    EXPECT_LT(Pool.GetObjectCount(), 1000);  // abandoned at the limit, not after 100,000 levels
  }
  for (int Levels : {PDFMaxNestingDepth, PDFMaxNestingDepth + 1}) {
    TPDFStructure Pool;
    std::string Text = std::string(Levels, '[') + std::string(Levels, ']');
    TPDFObject* Obj = Pool.ParseObject(Text);
    if (Levels <= PDFMaxNestingDepth) {
      ASSERT_EQ(Obj->Kind, PDFKindArray);
      std::string Written = Obj->WriteToString();
      EXPECT_EQ(std::count(Written.begin(), Written.end(), '['), Levels);
    } else {
      EXPECT_EQ(Obj->Kind, PDFKindNull);
    }
  }
}

// Writing then parsing again gives the same text (the form used to copy between pools).
TEST(PDFParser, WrittenTextParsesBackToItself) {
  const char* Inputs[] = {
      "<</Type /Page /MediaBox [0 0 612.5 792] /Resources <</Font <</F1 5 0 R>>>> /Annots [] "
      "/S (a\\(b\\)\\\\\r\n\x01\xFF) /H <00ff> /N /A#20B#23 /X +.5 /Y -0 /Z true /W null>>",
      "[ [ [ ] ] <<>> () <> /  -1.25 4294967295 ]",
      "(\\0\\00\\000\\377\\400)",
  };
  for (const char* In : Inputs) {
    TPDFStructure Pool;
    std::string First = Pool.ParseObject(In)->WriteToString();
    TPDFStructure Other;
    size_t Consumed = 0;
    TPDFObject* Again = Other.ParseObjectEx(First, Consumed);
    EXPECT_EQ(Again->WriteToString(), First) << In;
    EXPECT_GE(Consumed + 1, First.size()) << In;  // all of it (a dictionary's last line feed aside)
  }
}

TEST(PDFParser, UnescapeLiteralString) {
  TPDFStructure Pool;
  struct Case {
    std::string In, Out;
  };
  const std::vector<Case> Cases = {
      {"(\\12)", "\n"},
      {"(\\8)", "8"},
      {"(a\\nb)", "a\nb"},
      {"(\\b\\t\\n\\f\\r\\(\\)\\\\)", "\b\t\n\f\r()\\"},
      {"(a\\\r\nb\\\rc\\\nd)", "abcd"},
      {"(\\101\\1010)", "AA0"},
      {"(\\778)", "?8"},      // 778 > 777: the two digits 77 qualify
      {"(\\780)", "\x07" "80"},  // 780 and 78 do not qualify; 7 does
      {"(\\9)", "9"},
      {"(\\q)", "q"},
      {"(a\rb)", "a\rb"},     // a bare CR stays
      {"(x\\)", "x"},         // the last ")" is dropped whatever it is, the final "\" gives nothing
      {"ab", ""},
      {"(", ""},
      {"", ""},
  };
  for (const auto& C : Cases) EXPECT_EQ(Pool.UnescapeLiteralString(C.In), C.Out) << C.In;
}

TEST(PDFParser, HexStringToBytes) {
  struct Case {
    std::string In, Out;
  };
  const std::vector<Case> Cases = {
      {"<48656C6C6F>", "Hello"},
      {"<48 65\n6c>", "Hel"},
      {"<414>", "A@"},
      {"<4G41>", std::string("\0A", 2)},  // "4G" is no hexadecimal pair
      {"<>", ""},
      {"4142", ""},
      {"<4142", ""},
      {"<41-42>", "AB"},
  };
  TPDFStructure Pool;
  for (const auto& C : Cases) {
    EXPECT_EQ(HexStringToBytes(C.In), C.Out) << C.In;
    EXPECT_EQ(Pool.HexToBytes(C.In), C.Out) << C.In;
  }
}

}  // namespace
