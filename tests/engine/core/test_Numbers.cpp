// Number text in PDF form and number parsing: the written and read text never depends on the
// locale, halves round away from zero on the decimal digits, and bad input gives defaults.
#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <random>
#include <sstream>

#include "engine/core/OrvelPDFUtils.h"
#include "support/TestSupport.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(FormatPDFNumber, Cases) {
  struct Case {
    int decimals;
    double value;
    const char* text;
  };
  const Case cases[] = {
      {4, 0.00004, "0"},
      {4, 2.25, "2.25"},
      {4, 1.0 / 3.0, "0.3333"},
      {4, 1234567.5, "1234567.5"},
      {4, 612, "612"},
      {4, 0, "0"},
      // Halves round away from zero on the decimal digits (0.125 is exact in binary).
      {2, 0.125, "0.13"},
      {2, -0.125, "-0.13"},
      {0, 2.5, "3"},
      {0, -0.5, "-1"},
      {3, 0.0005, "0.001"},
      // 2.675 and 1.005 lie just below the half in binary: their 18 digits round down.
      {2, 2.675, "2.67"},
      {2, 1.005, "1"},
      // A carry through every digit adds a leading 1.
      {4, 9.99995, "10"},
      {1, 99.96, "100"},
      {4, 0.99995, "1"},
      {4, 0.00015, "0.0001"},
      // Values whose digits all round away, and negative zero, have no sign.
      {4, -0.00001, "0"},
      {4, -0.0, "0"},
      {2, -0.004, "0"},
      {3, 5e-324, "0"},
      {4, -1e-300, "0"},
      // At least one digit before the point.
      {4, 0.5, "0.5"},
      {4, -0.0625, "-0.0625"},
      {6, 1e-6, "0.000001"},
      // Large values below 1E18 keep their digits; 1E18 and above are plain digits from 15
      // significant digits (an exponent would not be a PDF number).
      {4, 123456789012345678.0, "123456789012345680"},
      {4, 1e18, "1000000000000000000"},
      {4, -1.5e20, "-150000000000000000000"},
      {4, 1.23456789012345678e20, "123456789012346000000"},
      // NaN and infinities write 0.
      {4, kNaN, "0"},
      {4, kInf, "0"},
      {4, -kInf, "0"},
      // Out-of-range decimal counts are clamped.
      {-3, 2.5, "3"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatPDFNumber(c.decimals, c.value), c.text) << c.decimals << " " << c.value;

  std::string max = FormatPDFNumber(4, std::numeric_limits<double>::max());
  EXPECT_EQ(max.size(), 309u);
  EXPECT_EQ(max.substr(0, 16), "1797693134862320");
  EXPECT_EQ(max.find_first_not_of('0', 15), std::string::npos);
}

// Python's decimal module rounds the same 18 significant digits half away from zero.
TEST(FormatPDFNumber, AgreesWithDecimalRounding) {
  ORV_REQUIRE_TOOL("python3");
  std::mt19937_64 rng(20240611);
  std::vector<std::pair<int, double>> cases;
  for (int i = 0; i < 4000; ++i) {
    double v;
    switch (i % 4) {
      case 0: v = std::ldexp(static_cast<double>(rng() % 100000), -static_cast<int>(rng() % 12)); break;
      case 1: v = static_cast<double>(rng() % 1000000) / 1000.0 + 0.0005; break;
      case 2: v = std::pow(10.0, static_cast<double>(rng() % 2400) / 100.0 - 8.0); break;
      default: {
        uint64_t bits = rng();
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v) || std::fabs(v) >= 1e17) v = 0.1;
        break;
      }
    }
    if (rng() & 1) v = -v;
    cases.emplace_back(static_cast<int>(rng() % 9), v);
  }
  std::string input;
  for (auto& [dec, v] : cases) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::hex);
    input += std::to_string(dec) + " " + std::string(buf, r.ptr) + "\n";
  }
  const char* script =
      "import sys\n"
      "from decimal import Decimal, ROUND_HALF_UP, getcontext\n"
      "getcontext().prec = 60\n"
      "for line in sys.stdin:\n"
      "    dec, h = line.split()\n"
      "    v = float.fromhex(h)\n"
      "    d = Decimal(format(v, '.17e')).quantize(Decimal(1).scaleb(-int(dec)), rounding=ROUND_HALF_UP)\n"
      "    s = format(d, 'f')\n"
      "    if '.' in s: s = s.rstrip('0').rstrip('.')\n"
      "    if d == 0: s = '0'\n"
      "    print(s)\n";
  orvtest::ToolResult r = orvtest::RunTool({"python3", "-c", script}, input);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::istringstream out(r.out);
  std::string expected;
  size_t i = 0, mismatches = 0;
  for (; i < cases.size() && std::getline(out, expected); ++i) {
    std::string got = FormatPDFNumber(cases[i].first, cases[i].second);
    if (got != expected && ++mismatches <= 10)
      ADD_FAILURE() << "decimals " << cases[i].first << " value " << cases[i].second << ": " << got
                    << " != " << expected;
  }
  EXPECT_EQ(i, cases.size());
  EXPECT_EQ(mismatches, 0u);
}

TEST(StrToFloatPDF, Cases) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"12a", 0},        {".5", 0.5},          {"-3", -3},
      {"-0.5", -0.5},    {"-.5", -0.5},        {"5.", 5},
      {"007.25", 7.25},  {"612", 612},         {"", 0},
      {"1-2", 0},        {"1.2.3", 0},         {"+5", 0},
      {"1e5", 0},        {" 0.75\n", 0.75},
      // At most nine fraction digits are read.
      {"3.1415926535", 3.141592653},
      {"-12.0000000009999", -12.000000000},
      // An integer part that does not fit 64 bits reads as 0.
      {"99999999999999999999", 0},
      {"9223372036854775807", 9223372036854775807.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(StrToFloatPDF(c.text), c.value) << '"' << c.text << '"';
}

TEST(IsNumericString, Cases) {
  struct Case {
    const char* text;
    bool numeric;
  };
  const Case cases[] = {{"", true},      {"  ", true},    {" 12 ", true}, {"-1.5", true}, {".", true},
                        {"1-", false},   {"1.2.3", false}, {"+1", false}, {"1,5", false}, {"0x1", false},
                        {"1 2", false}};
  for (const Case& c : cases) EXPECT_EQ(IsNumericString(c.text), c.numeric) << '"' << c.text << '"';
}

TEST(StrToInt, DecimalHexadecimalAndInvalid) {
  struct Case {
    const char* text;
    bool valid;
    int32_t value;
  };
  const Case cases[] = {
      {"12", true, 12},           {"  12", true, 12},        {"+7", true, 7},
      {"-7", true, -7},           {"$1F", true, 31},         {"$ff", true, 255},
      {"-$10", true, -16},        {"$FFFFFFFF", true, -1},   {"2147483647", true, 2147483647},
      {"-2147483648", true, std::numeric_limits<int32_t>::min()},
      {"2147483648", false, 0},   {"-2147483649", false, 0}, {"$100000000", false, 0},
      {"12 ", false, 0},          {"", false, 0},            {"-", false, 0},
      {"$", false, 0},            {"1e3", false, 0},         {"0x10", false, 0},
      {"1.0", false, 0},          {"--1", false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StrToIntDefault(c.text, -99), c.valid ? c.value : -99) << '"' << c.text << '"';
    if (c.valid) EXPECT_EQ(StrToIntStrict(c.text), c.value);
    else EXPECT_THROW(StrToIntStrict(c.text), EConvertError) << '"' << c.text << '"';
  }
  EXPECT_EQ(StrToInt64Default("9223372036854775807", 0), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(StrToInt64Default("-9223372036854775808", 0), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(StrToInt64Default("9223372036854775808", -1), -1);
  EXPECT_EQ(StrToInt64Default("4294967296", 0), 4294967296LL);
  EXPECT_EQ(StrToInt64Default("$FFFFFFFFFFFFFFFF", 0), -1);
}

TEST(IntegerText, DecimalHexAndPadding) {
  EXPECT_EQ(IntToDecimal(0), "0");
  EXPECT_EQ(IntToDecimal(-5), "-5");
  EXPECT_EQ(IntToDecimal(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(IntToHexStr(255, 4), "00FF");
  EXPECT_EQ(IntToHexStr(0x1234ABCD, 2), "1234ABCD");
  EXPECT_EQ(IntToHexStr(-1, 2), "FFFFFFFF");
  EXPECT_EQ(IntToHexStr(0, 0), "0");
  EXPECT_EQ(IntToStrZeroPad(-1, 10), "0000000000");
  EXPECT_EQ(IntToStrZeroPad(123, 2), "123");
  EXPECT_EQ(IntToStrZeroPad(7, 3), "007");
}

TEST(FloatToStrPDF, GeneralForm) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.25, "0.25"},         {1.0 / 3.0, "0.333333333333333"},
      {100, "100"},           {45000.5, "45000.5"},
      {0.0001, "0.0001"},     {0.00001, "1E-5"},
      {-1.5e-7, "-1.5E-7"},   {1e15, "1E15"},
      {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1.23456789012346E15"},
      {0, "0"},               {-0.0, "0"},
      {kNaN, "0"},            {-kInf, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToStrPDF(c.value), c.text) << c.value;
}

// Worked values of the pattern language: digits, point and grouping; rounding half away from zero;
// scientific forms; the three sections (a value rounding to zero takes the zero section); quoted
// and plain literal text; the general text where a pattern cannot serve.
TEST(FormatFloatStr, Patterns) {
  struct Case {
    const char* pattern;
    double value;
    const char* text;
  };
  const Case cases[] = {
      // Digit placeholders, point, grouping.
      {"#,##0.00", 1234.5, "1,234.50"},
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0", 999.5, "1,000"},
      {"#,##0", 12345, "12,345"},
      {"0,000", 5, "0,005"},
      {"000", 7, "007"},
      {"0", 123, "123"},                // digits the places cannot hold come first
      {"00-00", 1234, "12-34"},         // a literal between placeholders
      {"#", 0, ""},
      {".00", 0.5, ".50"},              // no places before the point
      {".00", 1.5, "1.50"},
      {"0.00", 0.05, "0.05"},           // zeros between the point and the first digit
      {"#.##", 0.05, ".05"},
      {"0.0#", 1.2, "1.2"},
      {"0.0#", 1, "1.0"},
      // Rounding: half away from zero, on the double's own value.
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"0.00", 0.125, "0.13"},
      {"0.00", 1.005, "1.00"},          // 1.00499999999999989...
      {"0.00", -1.5, "-1.50"},
      // Scientific notation.
      {"0.00E+00", 12345, "1.23E+04"},
      {"0.00E+00", 0.000123456, "1.23E-04"},
      {"0.00E+00", 9.999, "1.00E+01"},  // the carry raises the exponent
      {"0.00E+00", 1e300, "1.00E+300"},
      {"0.00E-00", 12345, "1.23E04"},   // "-": no sign on a positive exponent
      {"0.00e+0", -0.5, "-5.00e-1"},
      {"00.0E+0", 5, "50.0E-1"},        // two places before the point
      {"0E+000000", 5, "5E+0000"},      // at most four exponent digits are forced
      // Sections: positive; negative; zero.
      {"0.##;(0.##);zero", 1.5, "1.5"},
      {"0.##;(0.##);zero", -1.5, "(1.5)"},
      {"0.##;(0.##);zero", 0, "zero"},
      {"0.##;(0.##);zero", -0.004, "zero"},  // rounds to zero
      {"0.##;(0.##);zero", 0.001, "zero"},
      {"0;-0;0;ignored", 3, "3"},
      {"0.0", -0.04, "0.0"},                  // no "-" before a zero
      {"0.##", -0.001, "0"},
      // Literal text.
      {"'Total: '#,##0", 1234567, "Total: 1,234,567"},
      {"\"a;b\"0", 5, "a;b5"},                // a quoted ";" separates nothing
      {"\"a;b\"0", -5, "-a;b5"},
      {"'x='0.0", 1.25, "x=1.3"},
      {"0.00 pt", -1.5, "-1.50 pt"},
      {"0 EUR", 12, "12 EUR"},                // "E" without a sign is text
      {"'E+'0", 2, "E+2"},
      // The general text.
      {"", 1.5, "1.5"},
      {";(0)", 2, "2"},                       // empty first section
      {";(0)", -2, "(2)"},
      {"0", 1e20, "1E20"},                    // over 18 integer digits
      {"0.00", std::numeric_limits<double>::quiet_NaN(), "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFloatStr(c.pattern, c.value), c.text) << c.pattern << " " << c.value;
}

// The grid of patterns against 1234, -1234, 0.5 and 0 that sums the language up: no pattern, digits,
// decimals, optional digits, grouping, a negative section, an empty negative section with a zero
// section, and the two scientific forms.
TEST(FormatFloatStr, SummaryGrid) {
  const double values[4] = {1234, -1234, 0.5, 0};
  const struct {
    const char* pattern;
    const char* texts[4];
  } rows[] = {
      {"", {"1234", "-1234", "0.5", "0"}},
      {"0", {"1234", "-1234", "1", "0"}},
      {"0.00", {"1234.00", "-1234.00", "0.50", "0.00"}},
      {"#.##", {"1234", "-1234", ".5", ""}},
      {"#,##0.00", {"1,234.00", "-1,234.00", "0.50", "0.00"}},
      {"#,##0.00;(#,##0.00)", {"1,234.00", "(1,234.00)", "0.50", "0.00"}},
      {"#,##0.00;;Zero", {"1,234.00", "-1,234.00", "0.50", "Zero"}},
      {"0.000E+00", {"1.234E+03", "-1.234E+03", "5.000E-01", "0.000E+00"}},
      {"#.###E-0", {"1.234E3", "-1.234E3", "5E-1", "0E0"}},
  };
  for (const auto& row : rows)
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(FormatFloatStr(row.pattern, values[k]), row.texts[k]) << row.pattern << " " << values[k];
}

// Under a decimal-comma locale, for the C library and for C++ streams, every routine still
// writes and reads ".".
TEST(Numbers, IndependentOfTheLocale) {
  std::locale previous;
  std::locale german;
  try {
    german = std::locale("de_DE.UTF-8");
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
  }
  std::string oldC = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  std::locale::global(german);
  // The locale really is a decimal-comma one.
  char probe[32];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5");

  EXPECT_EQ(FormatPDFNumber(4, 1234.5678), "1234.5678");
  EXPECT_EQ(FormatPDFNumber(2, -0.125), "-0.13");
  EXPECT_EQ(FloatToStrPDF(0.25), "0.25");
  EXPECT_EQ(FloatToStrPDF(1.5e-7), "1.5E-7");
  EXPECT_EQ(FormatFloatStr("#,##0.00", 1234.5), "1,234.50");
  EXPECT_DOUBLE_EQ(StrToFloatPDF("1.5"), 1.5);
  EXPECT_DOUBLE_EQ(StrToFloatPDF("1,5"), 0.0);
  EXPECT_EQ(StrToIntDefault("1234", 0), 1234);

  std::locale::global(previous);
  std::setlocale(LC_ALL, oldC.c_str());
}

}  // namespace
