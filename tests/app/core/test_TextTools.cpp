// Line-break removal, the CR LF text file of the OCR panel, splitting and the number reading of
// the properties dialog, and the mapping between its controls and the engine's numbers.
#include <gtest/gtest.h>

#include "app/core/PropertiesView.h"
#include "app/core/TextTools.h"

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

TEST(TextTools, LinesEndInCrLf) {
  EXPECT_EQ(LinesToCrLfText("HELLO\nWORLD"), "HELLO\r\nWORLD\r\n");
  EXPECT_EQ(LinesToCrLfText("HELLO\r\nWORLD\n"), "HELLO\r\nWORLD\r\n");
  EXPECT_EQ(LinesToCrLfText("a\n\nb"), "a\r\n\r\nb\r\n");
  EXPECT_EQ(LinesToCrLfText(""), "");
  EXPECT_EQ(LinesToCrLfText("\n"), "\r\n");
  EXPECT_EQ(LinesToCrLfText("\xc3\xa9t\xc3\xa9"), "\xc3\xa9t\xc3\xa9\r\n");  // UTF-8 kept as it is
}

TEST(TextTools, SplitAndNumbers) {
  EXPECT_EQ(SplitText("a,b,,c", ','), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(SplitText("", ','), (std::vector<std::string>{""}));
  EXPECT_EQ(ParseInteger("125"), 125);
  EXPECT_EQ(ParseInteger(" 7 "), 7);
  EXPECT_EQ(ParseInteger("+3"), 3);
  EXPECT_EQ(ParseInteger("-4"), -4);
  for (const char* Bad : {"", " ", "abc", "12a", "1.5", "+-3", "99999999999", "%"})
    EXPECT_FALSE(ParseInteger(Bad).has_value()) << Bad;
}

TEST(PropertiesView, NavigationItemsAndPageModes) {
  const int kModeOfItem[] = {0, 1, 2, 4, 5};
  for (int Item = 0; Item < 5; ++Item) {
    EXPECT_EQ(NavigationItemToPageMode(Item), kModeOfItem[Item]);
    EXPECT_EQ(PageModeToNavigationItem(kModeOfItem[Item]), Item);
  }
  EXPECT_EQ(PageModeToNavigationItem(3), 0);  // full screen has no item
  EXPECT_EQ(PageModeToNavigationItem(9), 0);
  EXPECT_EQ(NavigationItemToPageMode(5), -1);
  EXPECT_EQ(NavigationItemToPageMode(-1), -1);
}

TEST(PropertiesView, MagnificationBothWays) {
  EXPECT_EQ(MagnificationText(1, 150), "150%");
  EXPECT_EQ(MagnificationText(1, 33.300000000000004), "33.3%");
  EXPECT_EQ(MagnificationText(0, 0), "Default");
  EXPECT_EQ(MagnificationText(2, 0), "Fit Page");
  EXPECT_EQ(MagnificationText(3, 0), "Fit Width");
  EXPECT_EQ(MagnificationText(4, 0), "Fit Height");
  EXPECT_EQ(MagnificationText(5, 0), "Fit Visible");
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
  EXPECT_EQ(ParseCustomKeyList("\"Project\",\"Owner\""), (std::vector<std::string>{"Project", "Owner"}));
  EXPECT_TRUE(ParseCustomKeyList("").empty());
  EXPECT_EQ(ParseCustomKeyList("\"A\""), (std::vector<std::string>{"A"}));
}
