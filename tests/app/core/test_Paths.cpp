// Paths, unique names, the per-user folder and the zoom arithmetic.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/core/Paths.h"
#include "app/core/Zoom.h"
#include "support/TestSupport.h"

namespace {

// Only a dot in the last name component starts an extension: "/a.b/report" keeps its dot,
// "x.tar.gz" loses just ".gz", and ".hidden" becomes empty, so a leading dot also counts.
TEST(Paths, NamesAndExtensions) {
  struct Case {
    const char16_t* Path;
    const char16_t* WithoutExt;
  } cases[] = {{u"/a/report.pdf", u"/a/report"},  {u"/a/report", u"/a/report"},
               {u"/a.b/report", u"/a.b/report"},  {u"/a/x.tar.gz", u"/a/x.tar"},
               {u"name.", u"name"},               {u".hidden", u""},
               {u"/a.b/c.d/e", u"/a.b/c.d/e"},    {u"", u""},
               // Names beyond ASCII stay whole (no byte of a character is taken for "." or "/").
               {u"/d\u00e9j\u00e0/r\u00e9sum\u00e9.pdf", u"/d\u00e9j\u00e0/r\u00e9sum\u00e9"},
               {u"/\u65e5\u672c/\u6587\u66f8.\u00e9", u"/\u65e5\u672c/\u6587\u66f8"}};
  for (const Case& c : cases) EXPECT_EQ(RemoveFileExtension(c.Path), c.WithoutExt) << PathToUtf8(c.Path);
  EXPECT_EQ(ExtractFileName(u"/d\u00e9j\u00e0/r\u00e9sum\u00e9.pdf"), u"r\u00e9sum\u00e9.pdf");
  // The separator added is "/", so an empty path becomes the root "/", and a path already ending
  // in "/" is left as it is.
  EXPECT_EQ(AddTrailingBackslash(u""), u"/");
  EXPECT_EQ(AddTrailingBackslash(u"/x"), u"/x/");
  EXPECT_EQ(AddTrailingBackslash(u"/x/"), u"/x/");
  EXPECT_EQ(GetSettingsFileName(u"/opt/app"), u"/opt/app/iecore.dll");
  // The ".pdf" check is case-sensitive and needs the dot, so both "report.PDF" and the bare name
  // "pdf" get a second extension.
  EXPECT_EQ(AppendPdfExtension(u"report.PDF"), u"report.PDF.pdf");
  EXPECT_EQ(AppendPdfExtension(u"report.pdf"), u"report.pdf");
  EXPECT_EQ(AppendPdfExtension(u"report"), u"report.pdf");
  EXPECT_EQ(AppendPdfExtension(u"pdf"), u"pdf.pdf");
}

TEST(Paths, UniqueNamesCountUpFromOne) {
  orvtest::TempDir dir;
  std::u16string p = (dir / "Scaned_PDF.pdf").u16string();
  // A free name comes back unchanged; once it is taken, "(n)" goes before the extension, with n
  // the first free number counting from 1.
  EXPECT_EQ(MakeUniqueFileName(p), p);
  orvtest::WriteFileBytes(dir / "Scaned_PDF.pdf", "x");
  EXPECT_EQ(MakeUniqueFileName(p), (dir / "Scaned_PDF(1).pdf").u16string());
  orvtest::WriteFileBytes(dir / "Scaned_PDF(1).pdf", "x");
  EXPECT_EQ(MakeUniqueFileName(p), (dir / "Scaned_PDF(2).pdf").u16string());
  // Without an extension the number goes at the end.
  orvtest::WriteFileBytes(dir / "notes", "x");
  EXPECT_EQ(MakeUniqueFileName((dir / "notes").u16string()), (dir / "notes(1)").u16string());
  // A folder and a name beyond ASCII reach the system as UTF-8.
  const std::u16string accented = (dir / "r\u00e9sum\u00e9.pdf").u16string();
  EXPECT_TRUE(std::filesystem::create_directories(dir / "caf\u00e9"));
  orvtest::WriteFileBytes(dir / "caf\u00e9" / "r\u00e9sum\u00e9.pdf", "x");
  EXPECT_EQ(MakeUniqueFileName((dir / "caf\u00e9" / "r\u00e9sum\u00e9.pdf").u16string()),
            (dir / "caf\u00e9" / "r\u00e9sum\u00e9(1).pdf").u16string());
  // The accented name directly under dir has no file yet, so it comes back as it was given.
  EXPECT_EQ(MakeUniqueFileName(accented), accented);
  // The number stops at 32768, which is given without a test.
  orvtest::WriteFileBytes(dir / "m.txt", "");
  // The numbered files are made with fopen directly, so "(1)" through "(32767)" are all taken
  // before the call below.
  for (int n = 1; n <= 32767; ++n) {
    std::FILE* f = std::fopen((dir / ("m(" + std::to_string(n) + ").txt")).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  EXPECT_EQ(MakeUniqueFileName((dir / "m.txt").u16string()), (dir / "m(32768).txt").u16string());
  orvtest::WriteFileBytes(dir / "m(32768).txt", "");
  // Even when "m(32768).txt" exists, the same name comes back, because 32768 is the last number
  // tried.
  EXPECT_EQ(MakeUniqueFileName((dir / "m.txt").u16string()), (dir / "m(32768).txt").u16string());
}

TEST(Paths, DataFolderIsTheXdgDataHomeWithTheTitleCreatedWithEveryLevel) {
  orvtest::TempDir dir;
  std::string home = (dir / "home").string();
  std::filesystem::create_directories(home);
  const char* oldXdg = std::getenv("XDG_DATA_HOME");
  const char* oldHome = std::getenv("HOME");
  // The setenv calls below may invalidate the pointers that getenv returned, so the old values are
  // copied into strings first.
  std::string savedXdg = oldXdg ? oldXdg : "", savedHome = oldHome ? oldHome : "";
  setenv("HOME", home.c_str(), 1);
  const auto U = [](const std::string& S) { return Utf8ToText(S); };
  // Relative XDG_DATA_HOME is ignored: $HOME/.local/share, which does not exist yet.
  setenv("XDG_DATA_HOME", "relative/data", 1);
  EXPECT_EQ(GetShellFolderPath("AppData"), U(home + "/.local/share"));
  // A "/" in the title becomes a space, and the missing ".local/share" levels are created along
  // with the folder; the result ends with "/".
  EXPECT_EQ(MakeDataFolder(u"My/Tool"), U(home + "/.local/share/My Tool/"));
  EXPECT_TRUE(std::filesystem::is_directory(home + "/.local/share/My Tool"));
  std::string xdg = (dir / "x/y/z").string();
  setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  EXPECT_EQ(GetShellFolderPath("AppData"), U(xdg));
  EXPECT_EQ(MakeDataFolder(u"Demo"), U(xdg + "/Demo/"));
  // A title beyond ASCII names the folder as it reads.
  EXPECT_EQ(MakeDataFolder(u"Caf\u00e9 PDF"), U(xdg + "/Caf\xc3\xa9 PDF/"));
  EXPECT_TRUE(std::filesystem::is_directory(xdg + "/Caf\xc3\xa9 PDF"));
  // A file in place of the folder: the AppData folder itself.
  orvtest::WriteFileBytes(xdg + "/Blocked", "x");
  // When a plain file holds the folder's name, the AppData folder itself, with a trailing "/", is
  // returned.
  EXPECT_EQ(MakeDataFolder(u"Blocked"), U(xdg + "/"));
  // The restore still runs after a failed EXPECT, since an EXPECT does not end the test.
  if (oldXdg) setenv("XDG_DATA_HOME", savedXdg.c_str(), 1); else unsetenv("XDG_DATA_HOME");
  if (oldHome) setenv("HOME", savedHome.c_str(), 1); else unsetenv("HOME");
}

TEST(Zoom, ResolutionOfAZoom) {
  struct Case {
    int32_t Zoom, Dpi;
  } cases[] = {{100, 72}, {125, 90}, {10, 7}, {25, 18}, {75, 54}, {400, 288}, {1, 0}, {6400, 4608}};
  // The resolution is zoom × 72 / 100 with the fraction cut off: 125 gives 90, 10 gives 7.2 → 7,
  // and 1 gives 0.72 → 0 rather than 1.
  for (const Case& c : cases) EXPECT_EQ(ZoomToDpi(c.Zoom), c.Dpi) << c.Zoom;
}

TEST(Zoom, FitRoundsHalvesToEvenAndRefusesEmptyPages) {
  // The fit is first / second × 100 rounded half to even, so 1002/400 gives 250.5 → 250 and
  // 1006/400 gives 251.5 → 252. Results are kept within 1 to 6400, and a second value of zero or
  // below gives no zoom.
  EXPECT_EQ(FitZoom(1002, 400), 250);  // 250.5
  EXPECT_EQ(FitZoom(1006, 400), 252);  // 251.5
  EXPECT_EQ(FitZoom(1004, 400), 251);
  EXPECT_EQ(FitZoom(612, 612), 100);
  EXPECT_EQ(FitZoom(800, 1), 6400);    // a tiny page: clamped
  EXPECT_EQ(FitZoom(800, 0), std::nullopt);
  EXPECT_EQ(FitZoom(800, -10), std::nullopt);
  EXPECT_EQ(FitZoom(0, 612), 1);
}

TEST(Zoom, TypedZoomTexts) {
  struct Case {
    const char* Text;
    std::optional<int32_t> Zoom;
  } cases[] = {{"100%", 100},     {"150", 150},     {"150%", 150},        {" 75 % ", 75},  {"0%", 1},
               {"100000%", 6400}, {"99999999999999999999", 6400},         {"abc", std::nullopt},
               {"", std::nullopt}, {"%", std::nullopt}, {"12a%", std::nullopt}, {"1.5", std::nullopt},
               // The integer rule of every other number: sign, blanks and tabs, nothing else.
               {"+150", 150},     {"\t200\t%", 200}, {"-5%", 1},  {"-99999999999999999999%", 1},
               {"+-5", std::nullopt}, {"1 0", std::nullopt}, {"15%%", std::nullopt}, {"%15", std::nullopt},
               {"0x10", std::nullopt}};
  // Accepted forms are an optional sign, blanks or tabs around the number, and one trailing "%".
  // Hex, decimals, or a doubled or leading "%" give no zoom, and values past the range, even past
  // the integer range, clamp to 1 or 6400.
  for (const Case& c : cases) EXPECT_EQ(ParseZoomText(c.Text), c.Zoom) << c.Text;
}

}  // namespace
