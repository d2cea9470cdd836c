// The settings file: complemented lines, the INI reading and the settings record.
#include <gtest/gtest.h>

#include "app/core/Settings.h"
#include "support/TestSupport.h"

namespace {

TGlobalVars Read(const std::vector<std::string>& Lines) {
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "iecore.dll", EncodeSettingsText(Lines));
  TMemIniFile ini;
  EXPECT_TRUE(LoadSettingsIni((dir / "iecore.dll").u16string(), ini));
  TGlobalVars v;
  ReadGlobalVars(ini, v);
  return v;
}

TEST(Settings, ComplementIsItsOwnInverseOverEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string inv = InvertTextBytes(all);
  ASSERT_EQ(inv.size(), 256u);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(static_cast<unsigned char>(inv[b]), 255 - b);
  EXPECT_EQ(InvertTextBytes(inv), all);
}

TEST(Settings, TitleOnlyFromComplementedLines) {
  orvtest::TempDir dir;
  TMemIniFile ini;
  // Stored complemented: the title is read.
  orvtest::WriteFileBytes(dir / "a", EncodeSettingsText({"[SYSTEM]", "APPName=Demo"}));
  ASSERT_TRUE(LoadSettingsIni((dir / "a").u16string(), ini));
  EXPECT_EQ(ReadAppName(ini), "Demo");
  // Stored plain: its complement is no INI text, so there is no title.
  orvtest::WriteFileBytes(dir / "b", "[SYSTEM]\r\nAPPName=Demo\r\n");
  ASSERT_TRUE(LoadSettingsIni((dir / "b").u16string(), ini));
  EXPECT_EQ(ReadAppName(ini), "");
  // Lines ended by LF alone or CR alone read the same.
  std::string cr = InvertTextBytes("[SYSTEM]") + "\r" + InvertTextBytes("APPName=X") + "\n" +
                   InvertTextBytes("Version=2");
  orvtest::WriteFileBytes(dir / "c", cr);
  ASSERT_TRUE(LoadSettingsIni((dir / "c").u16string(), ini));
  EXPECT_EQ(ReadAppName(ini), "X");
  EXPECT_EQ(ini.ReadString("SYSTEM", "Version", "?"), "2");
  // A missing file reads as nothing.
  EXPECT_FALSE(LoadSettingsIni((dir / "missing").u16string(), ini));
  EXPECT_EQ(ReadAppName(ini), "");
}

TEST(Settings, BytesThatComplementToLineEndsSplitTheLine) {
  // 0xF2 complements to CR, 0xF5 to LF: the value ends there and the rest is a line of its own.
  for (char splitter : {'\xF2', '\xF5'}) {
    orvtest::TempDir dir;
    std::string line = std::string("APPName=Ab") + splitter + "Version=7";
    orvtest::WriteFileBytes(dir / "s", EncodeSettingsText({"[SYSTEM]", line}));
    TMemIniFile ini;
    ASSERT_TRUE(LoadSettingsIni((dir / "s").u16string(), ini));
    EXPECT_EQ(ReadAppName(ini), "Ab");
    EXPECT_EQ(ini.ReadString("SYSTEM", "Version", ""), "7");
  }
}

TEST(Settings, SwitchesAreOnOnlyForExactlyTrue) {
  struct Case {
    const char* Value;
    bool On;
  } cases[] = {{"True", true}, {"true", false}, {"TRUE", false}, {"True ", false}, {" True", false}, {"", false},
               {"1", false},   {"Yes", false}};
  for (const Case& c : cases) {
    TGlobalVars v = Read({"[SYSTEM]", std::string("PDFMerge=") + c.Value, "OCR=True"});
    EXPECT_EQ(v.PDFMerge, c.On) << "'" << c.Value << "'";
    EXPECT_TRUE(v.OCR);
    EXPECT_EQ(IsTrueText(c.Value), c.On);
  }
}

TEST(Settings, MissingKeysTakeTheirDefaults) {
  TGlobalVars v = Read({"[OTHER]", "PDFPreview=True", "Color=2"});
  EXPECT_FALSE(v.PDFPreview || v.PDFtoImage || v.PDFtoTXT || v.PDFMerge || v.PDFSplit || v.ScantoPDF || v.OCR ||
               v.Tools);
  EXPECT_EQ(v.ColorScheme, 0);
  EXPECT_EQ(v.HelpLink, "");
  EXPECT_EQ(v.ActiveIndex, "");
}

TEST(Settings, EveryKeyIsReadWithSectionAndKeyInAnyCase) {
  TGlobalVars v = Read({"[system]",
                        "pdfpreview=True",
                        "PDFtoImage=True",
                        "PDFtoTXT=True",
                        "PDFMerge=True",
                        "PDFSplit=True",
                        "ScantoPDF=True",
                        "OCR=True",
                        "Tools=True",
                        "HelpLink=https://h/",
                        "Company=C & Co",
                        "Version=9.1",
                        "TourLink=t",
                        "Homepage=home",
                        "Color=1",
                        "SupportEMail=s@x",
                        "ActiveIndex=3",
                        "ActiveIndex=5"});
  EXPECT_TRUE(v.PDFPreview && v.PDFtoImage && v.PDFtoTXT && v.PDFMerge && v.PDFSplit && v.ScantoPDF && v.OCR && v.Tools);
  EXPECT_EQ(v.HelpLink, "https://h/");
  EXPECT_EQ(v.Company, "C & Co");
  EXPECT_EQ(v.Version, "9.1");
  EXPECT_EQ(v.TourLink, "t");
  EXPECT_EQ(v.Homepage, "home");
  EXPECT_EQ(v.ColorScheme, 1);
  EXPECT_EQ(v.SupportEMail, "s@x");
  EXPECT_EQ(v.ActiveIndex, "3");  // the first occurrence counts, kept as text
}

TEST(Settings, TextsAreUtf8UnlessMalformedThenOneCharacterPerByte) {
  struct Case {
    std::string Bytes;
    std::u16string Text;
  } const cases[] = {
      {"Orvel PDF", u"Orvel PDF"},
      {"Caf\xc3\xa9", u"Caf\u00e9"},
      {"\xef\xbb\xbfTitle", u"Title"},           // a byte-order mark is dropped
      {"Caf\xe9", u"Caf\u00e9"},                  // Latin-1
      {"\xc3\xa9\xe9", u"\u00c3\u00a9\u00e9"},    // one bad byte: the whole text is Latin-1
      {"\xed\xa0\x80", u"\u00ed\u00a0\u0080"},    // an encoded surrogate is no UTF-8
      {"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeSettingsText(c.Bytes), c.Text) << c.Bytes;
}

TEST(Settings, ColorThatIsNoNumberGivesSchemeZeroAndTheLaterKeysStillCount) {
  struct Case {
    const char* Value;
    int32_t Scheme;
  } cases[] = {{"1", 1}, {"-3", -3}, {"+2", 2}, {"abc", 0}, {"1.5", 0}, {"", 0}, {"99999999999", 0},
               // The integer rule of every number the program reads: blanks around it allowed.
               {" 1", 1}, {"2\t", 2}, {"+-2", 0}, {"1 2", 0}};
  for (const Case& c : cases) {
    TGlobalVars v = Read({"[SYSTEM]", std::string("Color=") + c.Value, "SupportEMail=after@x", "ActiveIndex=6"});
    EXPECT_EQ(v.ColorScheme, c.Scheme) << c.Value;
    EXPECT_EQ(v.SupportEMail, "after@x");
    EXPECT_EQ(v.ActiveIndex, "6");
  }
  EXPECT_EQ(ColorSchemeName(0), "Blue");
  EXPECT_EQ(ColorSchemeName(1), "Silver");
  EXPECT_EQ(ColorSchemeName(2), "Black");
  EXPECT_EQ(ColorSchemeName(-1), "Black");
}

}  // namespace
