// UTF-8/UTF-16 converters with their policies, and the PDF text-string codec.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <sstream>

#include "engine/core/OrvelPDFTextCodecs.h"
#include "support/TestSupport.h"

namespace {

// Builds a byte string from int values, one byte each, so values such as 0xFF or 0xE9 can be
// written without escapes inside string literals.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

// The UTF-16 counterpart of Bytes: each value becomes one code unit, so lone surrogates and
// noncharacters can be placed in a test string on purpose.
std::u16string Units(std::initializer_list<int> u) {
  std::u16string s;
  for (int v : u) s.push_back(static_cast<char16_t>(v));
  return s;
}

// Renders bytes as space-separated upper-case hex pairs, so failed comparisons print readable
// bytes, e.g. "A\xE9" gives "41 E9"; the loop reads unsigned char so a high byte indexes digits
// with 0..15 and never goes negative.
std::string Hex(std::string_view s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Lower-case hexadecimal without spaces, "-" for nothing (the form the Python script prints).
std::string Compact(std::string_view s) {
  // Stream extraction with >> cannot read an empty field, so an empty string becomes "-" here and
  // in the script, which keeps every output line at two tokens.
  if (s.empty()) return "-";
  std::string h = Hex(s);
  h.erase(std::remove(h.begin(), h.end(), ' '), h.end());
  for (char& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return h;
}

// Prints four upper-case hex digits per unit, e.g. U+20AC as "20AC"; buf holds the optional space,
// four digits and the terminator.
std::string Hex(std::u16string_view s) {
  std::string out;
  char buf[8];
  for (char16_t u : s) {
    std::snprintf(buf, sizeof buf, "%s%04X", out.empty() ? "" : " ", static_cast<unsigned>(u));
    out += buf;
  }
  return out;
}

// Spot-checks PDFDocEncodingToUnicode indexed by byte, including bytes the table maps to U+FFFD
// and 0x16, which shares its unit with 0x17.
TEST(PDFDocEncoding, TableEntries) {
  const std::pair<int, int> entries[] = {
      {0x00, 0x0000}, {0x15, 0x0015}, {0x16, 0x0017}, {0x17, 0x0017}, {0x18, 0x02D8}, {0x1F, 0x02DC},
      {0x41, 0x0041}, {0x7F, 0xFFFD}, {0x80, 0x2022}, {0x8A, 0x2212}, {0x93, 0xFB01}, {0x9E, 0x017E},
      {0x9F, 0xFFFD}, {0xA0, 0x20AC}, {0xA1, 0x00A1}, {0xAD, 0xFFFD}, {0xE9, 0x00E9}, {0xFF, 0x00FF},
  };
  for (auto [code, unicode] : entries) EXPECT_EQ(PDFDocEncodingToUnicode[code], unicode) << std::hex << code;
}

TEST(PDFDocEncoding, CodeOfAndRoundTrip) {
  // PDFDocCodeOf is the reverse lookup, giving -1 when no byte maps to the unit; U+0016 and U+00AD
  // have none, and U+FFFD comes back as 0x7F.
  const std::pair<int, int> codes[] = {{'A', 0x41},    {0x2022, 0x80}, {0x0017, 0x17}, {0x0016, -1},
                                       {0x20AC, 0xA0}, {0x00AD, -1},   {0xFFFD, 0x7F}, {0x4E00, -1},
                                       {0x02D8, 0x18}, {0x0141, 0x95}, {0x00E9, 0xE9}};
  for (auto [unit, code] : codes) EXPECT_EQ(PDFDocCodeOf(static_cast<char16_t>(unit)), code) << std::hex << unit;
  // Every defined byte decodes and encodes back to itself.
  for (int b = 0; b < 256; ++b) {
    // These four bytes decode to a unit that another byte also decodes to (0x0017 or 0xFFFD), so
    // they cannot all encode back to themselves.
    if (b == 0x16 || b == 0x7F || b == 0x9F || b == 0xAD) continue;
    std::string one(1, static_cast<char>(b));
    EXPECT_EQ(EncodePDFTextString(DecodePDFTextString(one)), one) << std::hex << b;
  }
}

// A one-page file whose /Title holds the given bytes, as a hex string.
std::string InfoTitleFile(const std::string& title) {
  // Objects 1 to 4 in this order are what the trailer's /Root 1 0 R and /Info 4 0 R refer to; the
  // title goes in as a hex string, so its bytes need no escaping.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
      "<< /Title <" + Compact(title) + "> >>"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Each offset is taken before the object is appended, so its xref entry points at the "N 0
    // obj" line.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  // Five entries: the free entry for object 0 and one per object; each fixed-width line comes from
  // the format below.
  pdf += "xref\n0 5\n0000000000 65535 f \n";
  char line[32];
  for (size_t off : offsets) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 5 /Root 1 0 R /Info 4 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// Writes the file to a temporary directory and returns what pdfinfo prints after "Title:" as
// UTF-8; "<no title>" makes a missing line show up as a mismatch.
std::string PdfinfoTitle(const std::string& title) {
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "t.pdf", InfoTitleFile(title));
  orvtest::ToolResult r = orvtest::RunTool({"pdfinfo", "-enc", "UTF-8", (dir / "t.pdf").string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Title:", 0) == 0) return line.substr(line.find_first_not_of(' ', 6));
  return "<no title>";
}

// An outside reader decodes the same text from PDFDocEncoding and from UTF-16BE titles.
TEST(PDFTextString, AgreesWithPdfinfo) {
  ORV_REQUIRE_TOOL("pdfinfo");
  std::string doc;
  // Every byte from 0x21 up, without the three the table maps to U+FFFD (0x7F, 0x9F, 0xAD) and
  // without the parentheses and backslash.
  for (int b = 0x21; b <= 0xFF; ++b)
    if (b != 0x7F && b != 0x9F && b != 0xAD && b != '(' && b != ')' && b != '\\') doc.push_back(static_cast<char>(b));
  // The low bytes 0x18 to 0x1F map outside ASCII in the table (0x18 to U+02D8, 0x1F to U+02DC), so
  // they are added separately.
  doc += Bytes({0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 'Z'});
  EXPECT_EQ(PdfinfoTitle(doc), WideToUTF8(DecodePDFTextString(doc)));

  // Greek, CJK and a supplementary character have no PDFDocEncoding byte, so the encoder must
  // choose UTF-16BE and write a surrogate pair.
  std::u16string text = u"Ω \u00E9 \u4E2D \U0001F600 end";
  std::string encoded = EncodePDFTextString(text);
  ASSERT_EQ(encoded.substr(0, 2), Bytes({0xFE, 0xFF}));
  EXPECT_EQ(PdfinfoTitle(encoded), WideToUTF8(text));
}

// Forcing always gives UTF-16BE with its mark except for empty text, which gives no bytes; the
// tagged case keeps the two payload units its length prefix names and drops 'X'.
TEST(PDFTextString, Encode) {
  struct Case {
    const char* name;
    std::u16string text;
    bool force;
    std::string bytes;
  };
  const Case cases[] = {
      {"PDFDocEncoding", u"Résumé", false, Bytes({'R', 0xE9, 's', 'u', 'm', 0xE9})},
      {"table punctuation", u"\u2022\u20AC\u02D8", false, Bytes({0x80, 0xA0, 0x18})},
      {"Greek needs UTF-16", u"Ωx", false, Bytes({0xFE, 0xFF, 0x03, 0xA9, 0x00, 0x78})},
      {"forced", u"AB", true, Bytes({0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42})},
      {"U+0016 has no code", Units({0x16}), false, Bytes({0xFE, 0xFF, 0x00, 0x16})},
      {"pair", u"\U0001F600", false, Bytes({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00})},
      {"lone surrogate replaced", Units({0x4E00, 0xD800}), false, Bytes({0xFE, 0xFF, 0x4E, 0x00, 0xFF, 0xFD})},
      // PDFDocEncoding bytes that would begin like a mark are not used: they would read back wrongly.
      {"thorn y-umlaut", u"\u00FE\u00FFx", false, Bytes({0xFE, 0xFF, 0x00, 0xFE, 0x00, 0xFF, 0x00, 0x78})},
      {"y-umlaut thorn", u"\u00FF\u00FE", false, Bytes({0xFE, 0xFF, 0x00, 0xFF, 0x00, 0xFE})},
      {"UTF-8 mark look-alike", u"\u00EF\u00BB\u00BF", false, Bytes({0xFE, 0xFF, 0x00, 0xEF, 0x00, 0xBB, 0x00, 0xBF})},
      {"thorn alone", u"\u00FE", false, Bytes({0xFE})},
      {"thorn later", u"x\u00FE\u00FF", false, Bytes({'x', 0xFE, 0xFF})},
      {"empty", u"", false, ""},
      {"empty forced", u"", true, ""},
      {"tagged", Units({0xE702, 0xF800, 'h', 'i', 'X'}), false, "hi"},
  };
  // Both sides go through Hex so a failure prints bytes, not raw characters.
  for (const Case& c : cases) EXPECT_EQ(Hex(EncodePDFTextString(c.text, c.force)), Hex(c.bytes)) << c.name;
}

// FE FF decodes big-endian with pairs checked; FF FE decodes little-endian with units passed
// unchecked; an odd last byte is dropped in little-endian but padded to 0x4200 in big-endian; a
// lone FE is PDFDocEncoding.
TEST(PDFTextString, Decode) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string text;
  };
  const Case cases[] = {
      {"unpaired high surrogate", Bytes({0xFE, 0xFF, 0x00, 0x41, 0xD8, 0x3D}), Units({'A', 0xFFFD})},
      {"little-endian", Bytes({0xFF, 0xFE, 0x41, 0x00}), u"A"},
      {"little-endian odd length", Bytes({0xFF, 0xFE, 0x41, 0x00, 0x42}), u"A"},
      {"little-endian unchecked", Bytes({0xFF, 0xFE, 0x00, 0xD8}), Units({0xD800})},
      {"PDFDocEncoding 0x80", Bytes({0x80}), Units({0x2022})},
      {"big-endian odd length padded", Bytes({0xFE, 0xFF, 0x00, 0x41, 0x42}), Units({'A', 0x4200})},
      {"mark only", Bytes({0xFE, 0xFF}), u""},
      {"one byte FE", Bytes({0xFE}), Units({0xFE})},
      {"pair", Bytes({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}), u"\U0001F600"},
      {"empty", "", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(DecodePDFTextString(c.bytes)), Hex(c.text)) << c.name;
}

// Only a leading EF BB BF is dropped; the expected U+FFFD counts fix how much each ill-formed
// sequence consumes, e.g. 41 C3 28 loses 0x28 with C3, while 41 E0 41, short of E0's three bytes,
// keeps the final 'A'.
TEST(UTF8ToWide, WellFormedAndIllFormedSequences) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string text;
  };
  // One replacement unit, concatenated to build the expected texts.
  const std::u16string R = Units({0xFFFD});
  const Case cases[] = {
      {"leading mark dropped", Bytes({0xEF, 0xBB, 0xBF, 0x41}), u"A"},
      {"second mark kept", Bytes({0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF}), Units({0xFEFF})},
      {"mark later kept", Bytes({0x41, 0xEF, 0xBB, 0xBF}), Units({'A', 0xFEFF})},
      {"bad continuation eats the byte", Bytes({0x41, 0xC3, 0x28}), u"A" + R},
      {"four bytes to a pair", Bytes({0xF0, 0x9F, 0x98, 0x80}), Units({0xD83D, 0xDE00})},
      {"two and three bytes", Bytes({0xC3, 0xA9, 0xE2, 0x82, 0xAC}), u"é€"},
      {"overlong C0", Bytes({0xC0, 0x80}), R + R},
      {"overlong E0", Bytes({0xE0, 0x80, 0x80}), R + R},
      {"encoded surrogate", Bytes({0xED, 0xA0, 0x80}), R + R},
      {"above U+10FFFF", Bytes({0xF4, 0x90, 0x80, 0x80}), R + R + R},
      {"F5 lead", Bytes({0xF5, 0x41}), R + u"A"},
      {"lone continuation", Bytes({0x80, 0x41}), R + u"A"},
      {"short at the end", Bytes({0x41, 0xE0, 0x41}), u"A" + R + u"A"},
      {"short but a wrong second byte", Bytes({0xE0, 0x41, 0x42}), R + u"B"},
      {"third byte wrong", Bytes({0xE2, 0x82, 0x41, 0x42}), R + u"B"},
      {"fourth byte wrong", Bytes({0xF0, 0x9F, 0x98, 0x41, 0x42}), R + u"B"},
      {"four-byte lead with two following", Bytes({0xF0, 0x9F, 0x98}), R + R},
      {"four-byte lead with one following", Bytes({0xF0, 0x9F}), R + R},
      {"noncharacter FFFE", Bytes({0xEF, 0xBF, 0xBE}), R},
      {"noncharacter 1FFFF", Bytes({0xF0, 0x9F, 0xBF, 0xBF}), R},
      {"noncharacter FDD0", Bytes({0xEF, 0xB7, 0x90}), R},
      {"FDCF is valid", Bytes({0xEF, 0xB7, 0x8F}), Units({0xFDCF})},
      {"largest", Bytes({0xF4, 0x8F, 0xBF, 0xBD}), Units({0xDBFF, 0xDFFD})},
      {"NUL kept", Bytes({0x00, 0x41}), Units({0, 'A'})},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(UTF8ToWide(c.bytes)), Hex(c.text)) << c.name;
}

// With ipFail the output holds only a written mark, with ipStop what was converted before the bad
// byte, both returning false; ipSkip drops the byte, and ipReplace or an unknown value such as 7
// replaces it.
TEST(Converters, InvalidInputPolicies) {
  struct Case {
    int bom, invalid;
    bool ok;
    std::u16string text;
  };
  // "A", an ill-formed byte, "B".
  const std::string input = Bytes({0x41, 0xFF, 0x42});
  const Case cases[] = {
      {bomConvert, ipFail, false, u""},
      {bomWrite, ipFail, false, Units({0xFEFF})},
      {bomConvert, ipStop, false, u"A"},
      {bomWrite, ipStop, false, Units({0xFEFF, 'A'})},
      {bomConvert, ipSkip, true, u"AB"},
      {bomConvert, ipReplace, true, Units({'A', 0xFFFD, 'B'})},
      {bomConvert, 7, true, Units({'A', 0xFFFD, 'B'})},
  };
  for (const Case& c : cases) {
    // Prefilled so each case also shows the output is replaced, not appended to.
    std::u16string out = u"stale";
    EXPECT_EQ(UTF8ToUTF16(input, out, ufUTF16LE, c.bom, c.invalid), c.ok) << c.bom << " " << c.invalid;
    EXPECT_EQ(Hex(out), Hex(c.text)) << c.bom << " " << c.invalid;
  }
  // An unpaired surrogate is written unchanged by the pass-through policy, in either output.
  std::u16string units;
  // Policy value 9 passes an unpaired surrogate through: kept as D800 in UTF-16, written as its
  // three-byte form ED B0 80 in UTF-8.
  EXPECT_TRUE(UTF16ToUTF16(Units({0xD800, 'B'}), units, ufUTF16LE, ufUTF16LE, bomConvert, 9));
  EXPECT_EQ(Hex(units), "D800 0042");
  std::string bytes;
  EXPECT_TRUE(UTF16ToUTF8(Units({'A', 0xDC00}), bytes, ufUTF16LE, bomConvert, 9));
  EXPECT_EQ(Hex(bytes), "41 ED B0 80");
  // Under ipStop the same lone surrogate ends the conversion, leaving only "A" and returning
  // false.
  EXPECT_FALSE(UTF16ToUTF8(Units({'A', 0xDC00, 'B'}), bytes, ufUTF16LE, bomConvert, ipStop));
  EXPECT_EQ(bytes, "A");
}

TEST(Converters, FormsAndByteOrderMarks) {
  const std::u16string text = u"A€\U0001F600";
  std::u16string out;
  // Big-endian forms hold byte-swapped units.
  EXPECT_TRUE(UTF16ToUTF16(text, out, ufUTF16LE, ufUTF16BE, bomWrite, ipReplace));
  EXPECT_EQ(Hex(out), "FFFE 4100 AC20 3DD8 00DE");
  std::u16string back;
  EXPECT_TRUE(UTF16ToUTF16(out, back, ufUTF16BE, ufUTF16LE, bomDrop, ipReplace));
  EXPECT_EQ(back, text);
  // UCS-2 holds no pairs: the emoji is invalid as a target and as a source.
  EXPECT_TRUE(UTF16ToUTF16(text, out, ufUTF16LE, ufUCS2LE, bomConvert, ipReplace));
  EXPECT_EQ(Hex(out), "0041 20AC FFFD");
  EXPECT_TRUE(UTF16ToUTF16(text, out, ufUCS2LE, ufUTF16LE, bomConvert, ipReplace));
  EXPECT_EQ(Hex(out), "0041 20AC FFFD FFFD");
  EXPECT_TRUE(UTF8ToUTF16("\xE2\x82\xAC", out, ufUCS2BE, bomWrite, ipReplace));
  EXPECT_EQ(Hex(out), "FFFE AC20");
  // A mark at the start of the input follows the written one.
  EXPECT_TRUE(UTF8ToUTF16("\xEF\xBB\xBF" "A", out, ufUTF16LE, bomWrite, ipReplace));
  EXPECT_EQ(Hex(out), "FEFF FEFF 0041");
  EXPECT_TRUE(UTF8ToUTF16("\xEF\xBB\xBF" "A", out, ufUTF16LE, bomConvert, ipReplace));
  EXPECT_EQ(Hex(out), "FEFF 0041");

  std::string bytes;
  EXPECT_TRUE(UTF16ToUTF8(text, bytes, ufUTF16LE, bomWrite, ipReplace));
  EXPECT_EQ(Hex(bytes), "EF BB BF 41 E2 82 AC F0 9F 98 80");
  EXPECT_TRUE(UTF16ToUTF8(Units({0xFEFF, 'A'}), bytes, ufUTF16LE, bomDrop, ipReplace));
  EXPECT_EQ(bytes, "A");
  // The source is big-endian, so 4100 is read as 'A' and 3DD8 00DE as the pair for U+1F600.
  EXPECT_TRUE(UTF16ToUTF8(Units({0x4100, 0x3DD8, 0x00DE}), bytes, ufUTF16BE, bomConvert, ipReplace));
  EXPECT_EQ(Hex(bytes), "41 F0 9F 98 80");
  // A high surrogate as the last unit is unpaired.
  EXPECT_TRUE(UTF16ToUTF8(Units({'A', 0xD83D}), bytes, ufUTF16LE, bomConvert, ipReplace));
  EXPECT_EQ(Hex(bytes), "41 EF BF BD");

  // Form 0 converts nothing.
  out = u"x";
  bytes = "x";
  EXPECT_FALSE(UTF8ToUTF16("A", out, ufNone, bomConvert, ipReplace));
  EXPECT_FALSE(UTF16ToUTF16(u"A", out, ufUTF16LE, ufNone, bomConvert, ipReplace));
  EXPECT_FALSE(UTF16ToUTF8(u"A", bytes, ufNone, bomConvert, ipReplace));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(bytes.empty());
}

TEST(Wrappers, FixedPolicies) {
  // WideToUTF8 drops a leading U+FEFF and unwraps tagged strings; ASCIIToWide replaces 0x7F and
  // 0xC3; DecodeUTF16OrUTF8 reads UTF-8 unless FE FF leads, so a lone FE is U+FFFD here but U+00FE
  // in DecodePDFTextString.
  EXPECT_EQ(Hex(WideToUTF8(Units({0xFFFD}))), "EF BF BD");
  EXPECT_EQ(Hex(WideToUTF8(Units({0xFEFF, 'A'}))), "41");
  EXPECT_EQ(WideToUTF8(Units({0xE703, 0xF800, 'a', 'b', 'c', 'd'})), "abc");
  EXPECT_EQ(Hex(ASCIIToWide(Bytes({0x41, 0x7F, 0xC3}))), "0041 FFFD FFFD");
  EXPECT_EQ(DecodeUTF16OrUTF8(Bytes({0xFE, 0xFF, 0x00, 0x41})), u"A");
  EXPECT_EQ(DecodeUTF16OrUTF8("\xC3\xA9t\xC3\xA9"), u"été");
  EXPECT_EQ(DecodeUTF16OrUTF8(Bytes({0xFE})), Units({0xFFFD}));
}

// The low bytes of an 0xE7xx unit and an 0xF8xx unit give the length, the second as the high byte
// (0xE701 0xF801 is 257); the length is capped at the payload, and a different second unit or a
// too-short string is returned unchanged.
TEST(UnwrapTaggedWideString, Cases) {
  struct Case {
    std::u16string in, out;
  };
  const Case cases[] = {
      {Units({0xE703, 0xF800, 'a', 'b', 'c', 'd'}), u"abc"},
      {Units({0xE709, 0xF800, 'a', 'b'}), u"ab"},              // length beyond the payload
      {Units({0xE700, 0xF800, 'a'}), u""},                     // length 0
      {Units({0xE701, 0xF801, 'a'}), u"a"},                    // length 257
      {Units({0xE703, 0xF900, 'a', 'b', 'c'}), Units({0xE703, 0xF900, 'a', 'b', 'c'})},
      {Units({0xE703}), Units({0xE703})},
      {u"plain", u"plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(UnwrapTaggedWideString(c.in)), Hex(c.out)) << Hex(c.in);
}

// Python's codecs agree on valid text in both directions and both byte orders.
TEST(Converters, AgreeWithPythonOnValidText) {
  ORV_REQUIRE_TOOL("python3");
  // A fixed seed makes every run generate the same 300 texts.
  std::mt19937 rng(7);
  // The ranges leave out surrogates, the noncharacters U+FDD0 to U+FDEF and U+FFFE/U+FFFF, and
  // U+10FFFE/U+10FFFF, so valid text needs no replacement.
  const std::pair<uint32_t, uint32_t> ranges[] = {{0x20, 0x7E},     {0xA0, 0x7FF},     {0x800, 0xD7FF},
                                                  {0xE000, 0xFDCF}, {0xFDF0, 0xFFFC},  {0x10000, 0x10FFFD}};
  std::vector<std::u16string> texts;
  std::string input;
  for (int i = 0; i < 300; ++i) {
    std::u16string t;
    int n = static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) {
      auto [lo, hi] = ranges[rng() % 6];
      uint32_t cp = lo + rng() % (hi - lo + 1);
      // Masking with 0xFFFE catches the last two code points of every plane, e.g. 0x1FFFF & 0xFFFE
      // is 0xFFFE, and turns them into 'A'.
      if ((cp & 0xFFFE) == 0xFFFE) cp = 0x41;
      // Splits into a surrogate pair: 0x1F600 gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
      // 0xDE00; cp & 0x3FF equals the low ten bits of cp - 0x10000.
      if (cp > 0xFFFF) {
        t.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
        t.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
      } else {
        t.push_back(static_cast<char16_t>(cp));
      }
    }
    texts.push_back(t);
    // Python reads each line as UTF-16LE, so the units are written low byte first.
    std::string le;
    for (char16_t u : t) {
      le.push_back(static_cast<char>(u & 0xFF));
      le.push_back(static_cast<char>(u >> 8));
    }
    input += Compact(le) + "\n";
  }
  const char* script =
      "import sys\n"
      "for line in sys.stdin:\n"
      "    h = line.strip()\n"
      "    s = bytes.fromhex('' if h == '-' else h).decode('utf-16-le')\n"
      "    print((s.encode('utf-8').hex() or '-') + ' ' + (s.encode('utf-16-be').hex() or '-'))\n";
  orvtest::ToolResult r = orvtest::RunTool({"python3", "-c", script}, input);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::istringstream out(r.out);
  for (const std::u16string& t : texts) {
    std::string u8hex, behex;
    // Reads the two tokens of one line, in the order the texts were sent.
    ASSERT_TRUE(out >> u8hex >> behex);
    std::string u8 = WideToUTF8(t);
    EXPECT_EQ(Compact(u8), u8hex);
    EXPECT_EQ(UTF8ToWide(u8), t);
    std::string be = EncodePDFTextString(t, true);
    // Forced encoding prefixes FE FF, which Python's utf-16-be output lacks, so two bytes are cut;
    // empty text encodes to nothing and is compared as is.
    EXPECT_EQ(Compact(be.empty() ? be : be.substr(2)), behex);
  }
}

}  // namespace
