// Line-break removal, the CR LF text file of the OCR panel, splitting and the number reading of
// the properties dialog, and the mapping between its controls and the engine's numbers.
#include <gtest/gtest.h>

#include "app/core/ConvertTables.h"
#include "app/core/Paths.h"
#include "app/core/PropertiesView.h"
#include "app/core/SecurityTexts.h"
#include "app/core/TextTools.h"
#include "engine/api/OrvelPDF.h"
#include "support/TestSupport.h"
#include "tests/engine/core/PdfFixtureBuilder.h"

// Each CR, LF or CR LF pair becomes one space, and nothing is trimmed. So "a\r\rb" has two lone
// CRs and gives two blanks, and "a\n\r\nb" is an LF and then a pair, which also gives two blanks.
TEST(TextTools, RemoveLineBreaks) {
  struct Case {
    const char* In;
    const char* Out;
  } const kCases[] = {
      {"one\r\ntwo\r\nthree", "one two three"},  // three lines: one line, two blanks
      {"one\ntwo\nthree", "one two three"},
      {"a\r\rb", "a  b"},
      {"a\n\r\nb", "a  b"},
      {"\r\n", " "},
      {"", ""},
      {"no break", "no break"},
      {"tail\r\n", "tail "},
  };
  for (const auto& C : kCases) EXPECT_EQ(RemoveLineBreaks(C.In), C.Out) << C.In;
}

// Every line, the last one too, ends in CR LF. An existing CR LF is not doubled, empty text stays
// empty, and a lone "\n" becomes exactly one CR LF.
TEST(TextTools, LinesEndInCrLf) {
  EXPECT_EQ(LinesToCrLfText("HELLO\nWORLD"), "HELLO\r\nWORLD\r\n");
  EXPECT_EQ(LinesToCrLfText("HELLO\r\nWORLD\n"), "HELLO\r\nWORLD\r\n");
  EXPECT_EQ(LinesToCrLfText("a\n\nb"), "a\r\n\r\nb\r\n");
  EXPECT_EQ(LinesToCrLfText(""), "");
  EXPECT_EQ(LinesToCrLfText("\n"), "\r\n");
  EXPECT_EQ(LinesToCrLfText("\xc3\xa9t\xc3\xa9"), "\xc3\xa9t\xc3\xa9\r\n");  // UTF-8 kept as it is
}

TEST(TextTools, SplitAndNumbers) {
  // Empty fields are kept, so the empty string yields one empty field, not none.
  EXPECT_EQ(SplitText("a,b,,c", ','), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(SplitText("", ','), (std::vector<std::string>{""}));
  // Blanks around the number and one leading sign are accepted. Anything else in the string, or a
  // value outside 32 bits, gives no value.
  EXPECT_EQ(ParseInteger("125"), 125);
  EXPECT_EQ(ParseInteger(" 7 "), 7);
  EXPECT_EQ(ParseInteger("+3"), 3);
  EXPECT_EQ(ParseInteger("-4"), -4);
  for (const char* Bad : {"", " ", "abc", "12a", "1.5", "+-3", "99999999999", "%"})
    EXPECT_FALSE(ParseInteger(Bad).has_value()) << Bad;
  // Beyond 32 bits: refused, or the nearest bound when asked; nothing else changes.
  EXPECT_EQ(ParseInteger("2147483647"), 2147483647);
  EXPECT_EQ(ParseInteger("2147483648"), std::nullopt);
  // Saturate only clamps a well-formed number to the int32 bounds. Malformed text is still
  // refused.
  EXPECT_EQ(ParseInteger(" 99999999999 ", TIntegerRange::Saturate), 2147483647);
  // The bound is written as -2147483647 - 1 so that the literal stays an int.
  EXPECT_EQ(ParseInteger("-99999999999", TIntegerRange::Saturate), -2147483647 - 1);
  for (const char* Bad : {"", "abc", "99999999999x", "+-99999999999", "1.5"})
    EXPECT_FALSE(ParseInteger(Bad, TIntegerRange::Saturate).has_value()) << Bad;
}

// A one-page file whose catalog and information dictionary hold Catalog and Info.
std::string PropertiesPdf(const std::string& Catalog, const std::string& Info) {
  // Object 1 is the catalog, 2 the page tree, 3 one letter-size page and 4 the information
  // dictionary. Catalog and Info are pasted inside "<< >>", so they must be dictionary entries or
  // empty.
  orvtest::TPdfFixtureBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R " + Catalog + " >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  b.Add(4, "<< " + Info + " >>");
  return b.WithTable("/Root 1 0 R /Info 4 0 R");
}

// The named codes read what their names say from a real document.
TEST(PropertiesView, EngineCodesReadTheEntriesTheyName) {
  orvtest::TempDir dir;
  const auto file = dir / "props.pdf";
  // The open action aims at /XYZ with zoom 1.5, which should read as 150%. /Project is the only
  // non-standard Info key.
  orvtest::WriteFileBytes(
      file, PropertiesPdf("/PageLayout /TwoColumnRight /OpenAction << /S /GoTo /D [3 0 R /XYZ 0 792 1.5] >> "
                          "/ViewerPreferences << /HideMenubar true /CenterWindow true /DisplayDocTitle true >>",
                          "/Title (T1) /Author (A1) /Subject (S1) /Keywords (K1) /Creator (C1) /Producer (P1) "
                          "/CreationDate (D:20200102030405Z) /ModDate (D:20210102030405Z) /Project (X)"));
  TOrvelPDF e;
  ASSERT_EQ(e.OpenFile(file.u16string(), u""), 1);
  struct InfoCase {
    TInfoField Field;
    const char16_t* Has;
  } const kInfo[] = {
      {TInfoField::Title, u"T1"},      {TInfoField::Author, u"A1"},    {TInfoField::Subject, u"S1"},
      {TInfoField::Keywords, u"K1"},   {TInfoField::Creator, u"C1"},   {TInfoField::Producer, u"P1"},
      {TInfoField::Created, u"2020"},  {TInfoField::Modified, u"2021"}, {TInfoField::PdfVersion, u"1."},
  };
  // Matching with find lets the dates and the version be formatted in any way that contains the
  // year or "1.".
  for (const auto& C : kInfo)
    EXPECT_NE(e.GetInfoField(InfoFieldNumber(C.Field)).find(C.Has), std::u16string::npos) << int(C.Field);
  EXPECT_EQ(PageLayoutToItem(e.GetCatalogPageLayout()), 3);  // "Two columns, first page on right"
  // Only three viewer preferences are set, and these are the positions of the six options they
  // should light up.
  const bool kChecked[] = {false, true, false, false, true, true};
  for (size_t I = 0; I < 6; ++I) EXPECT_EQ(e.GetViewerOption(ViewerOptionNumber(I)), kChecked[I] ? 1 : 0) << I;
  // An option index past the six maps to 0.
  EXPECT_EQ(ViewerOptionNumber(6), 0);
  EXPECT_EQ(ParseCustomKeyList(PathToUtf8(e.ListCustomKeys(CustomInfoKeyListNumber()))), std::vector<std::string>{"Project"});
  const int32_t Dest = e.OpenActionDestinationHandle();
  ASSERT_NE(Dest, 0);
  EXPECT_EQ(e.DestinationKind(Dest), DestXYZ);
  EXPECT_EQ(MagnificationText(e.DestinationKind(Dest), e.DestinationValue(Dest, DestinationZoomValueNumber())), "150%");

  // Layout items and layouts both ways; an item past the list writes nothing.
  for (int32_t Item = 0; Item < 4; ++Item) EXPECT_EQ(PageLayoutToItem(ItemToPageLayout(Item)), Item);
  // A layout with no list item falls back to item 0, and item 4 has no layout (-1).
  EXPECT_EQ(PageLayoutToItem(7), 0);
  EXPECT_EQ(ItemToPageLayout(4), -1);
  // The open actions that start at the page's top.
  for (int32_t Type = DestNone; Type <= DestFitBV; ++Type)
    EXPECT_EQ(OpenActionStartsAtTop(Type), Type == DestXYZ || Type == DestFitH || Type == DestFitBH) << Type;
}

// Each line of the Security page shows its own permission: across three files every permission
// switch has its own pattern of on and off, so a line reading the wrong switch shows (the
// accessibility switch stays on with this encryption).
TEST(PropertiesView, SecurityLinesShowTheirOwnPermission) {
  ORV_REQUIRE_TOOL("qpdf");
  orvtest::TempDir dir;
  const auto plain = dir / "plain.pdf";
  orvtest::WriteFileBytes(plain, PropertiesPdf("", "/Title (x)"));
  using L = TSecurityLine;
  // Printing and EncryptionLevel are checked on their own lines of the test because their texts
  // are not just Allowed or Not Allowed.
  const TSecurityLine kLines[] = {L::Changing,   L::Assembly, L::Copying, L::Accessibility, L::Extraction,
                                  L::Commenting, L::Filling,  L::Signing};
  struct Case {
    std::vector<std::string> Flags;
    const char* Printing;
    const char* Allowed;  // per line of kLines: 'y' allowed, 'n' not allowed
  } const kCases[] = {
      {{"--print=none", "--modify-other=n", "--extract=n", "--annotate=y", "--form=n", "--assemble=y"}, "Not Allowed",
       "nynynynn"},
      {{"--print=full", "--modify-other=n", "--extract=y", "--annotate=n", "--form=y", "--assemble=n"},
       "Fully Allowed", "nnyyynyy"},
      {{"--print=low", "--modify-other=y", "--extract=n", "--annotate=n", "--form=y", "--assemble=y"},
       "Low resolution", "yynynnyy"},
  };
  for (const Case& C : kCases) {
    // The same locked.pdf is overwritten for each case and opened by a fresh engine.
    const auto locked = dir / "locked.pdf";
    // The user password is empty and the owner password is "owner", with 128-bit AES.
    std::vector<std::string> argv = {"qpdf", "--encrypt", "", "owner", "128", "--use-aes=y"};
    argv.insert(argv.end(), C.Flags.begin(), C.Flags.end());
    argv.insert(argv.end(), {"--", plain.string(), locked.string()});
    const auto made = orvtest::RunTool(argv);
    // qpdf exits with 3 when it finishes with warnings only, so that still counts as written.
    ASSERT_TRUE(made.exit_code == 0 || made.exit_code == 3) << made.err;
    TOrvelPDF e;
    ASSERT_EQ(e.OpenFile(locked.u16string(), u""), 1);
    const TDocumentPermissions Permissions = TDocumentPermissions::Read(e);
    const auto Text = [&](TSecurityLine Line) { return GetSecurityText(SecurityLineCode(Permissions, Line)); };
    EXPECT_EQ(Text(L::Printing), C.Printing);
    EXPECT_EQ(Text(L::EncryptionLevel), "128-bit AES (Acrobat 7.x)");
    for (size_t I = 0; I < std::size(kLines); ++I)
      EXPECT_EQ(Text(kLines[I]), C.Allowed[I] == 'y' ? "Allowed" : "Not Allowed") << I << " " << C.Flags[0];
  }
}

TEST(PropertiesView, NavigationItemsAndPageModes) {
  // Page mode 3 has no navigation item, so the items map to modes 0, 1, 2, 4 and 5.
  const int kModeOfItem[] = {0, 1, 2, 4, 5};
  for (int Item = 0; Item < 5; ++Item) {
    EXPECT_EQ(NavigationItemToPageMode(Item), kModeOfItem[Item]);
    EXPECT_EQ(PageModeToNavigationItem(kModeOfItem[Item]), Item);
  }
  EXPECT_EQ(PageModeToNavigationItem(3), 0);  // full screen has no item
  EXPECT_EQ(PageModeToNavigationItem(9), 0);
  // Items outside 0..4 give -1, and unknown modes give item 0.
  EXPECT_EQ(NavigationItemToPageMode(5), -1);
  EXPECT_EQ(NavigationItemToPageMode(-1), -1);
}

TEST(PropertiesView, MagnificationBothWays) {
  EXPECT_EQ(MagnificationText(DestXYZ, 150), "150%");
  // The floating-point noise in 33.300000000000004 does not show, and the text is 33.3%.
  EXPECT_EQ(MagnificationText(1, 33.300000000000004), "33.3%");
  EXPECT_EQ(MagnificationText(0, 0), "Default");
  EXPECT_EQ(MagnificationText(2, 0), "Fit Page");
  EXPECT_EQ(MagnificationText(3, 0), "Fit Width");
  EXPECT_EQ(MagnificationText(4, 0), "Fit Height");
  EXPECT_EQ(MagnificationText(5, 0), "Fit Visible");
  // Types 5 and 6 share one label. When that label is parsed back it gives type 6.
  EXPECT_EQ(MagnificationText(6, 0), "Fit Visible");
  EXPECT_EQ(MagnificationText(7, 0), "Default");

  struct Case {
    const char* Text;
    int Type;  // 0: nothing
    int Zoom;
  } const kCases[] = {
      {"Default", 0, 0},    {"Fit Page", 2, 0}, {"Fit Width", 3, 0}, {"Fit Height", 4, 0},
      {"Fit Visible", 6, 0}, {"125", 1, 125},   {"125%", 1, 125},    {"6400%", 1, 6400},
      {"abc", 0, 0},         {"", 0, 0},        {"%", 0, 0},         {"12%%", 0, 0},
  };
  for (const auto& C : kCases) {
    const auto R = ParseMagnification(C.Text);
    if (C.Type == 0) {
      EXPECT_FALSE(R.has_value()) << C.Text;
    } else {
      ASSERT_TRUE(R.has_value()) << C.Text;
      EXPECT_EQ(R->Type, C.Type) << C.Text;
      EXPECT_EQ(R->Zoom, C.Zoom) << C.Text;
    }
  }
  // Every list item but "Default" asks for an open action.
  for (const auto& Item : MagnificationItems())
    EXPECT_EQ(ParseMagnification(Item).has_value(), Item != "Default") << Item;
}

TEST(PropertiesView, CustomKeyList) {
  // Keys come as double-quoted names separated by commas. The quotes are stripped, and empty input
  // gives an empty list.
  EXPECT_EQ(ParseCustomKeyList("\"Project\",\"Owner\""), (std::vector<std::string>{"Project", "Owner"}));
  EXPECT_TRUE(ParseCustomKeyList("").empty());
  EXPECT_EQ(ParseCustomKeyList("\"A\""), (std::vector<std::string>{"A"}));
}
