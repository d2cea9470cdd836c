// The conversion jobs over the real engine: refusals of typed values, page files in a folder whose
// path holds "%p", page texts joined (nothing for a document the empty password does not open) and
// the text file replaced whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/core/ConvertJobs.h"
#include "app/core/ConvertTables.h"
#include "app/core/JobProgress.h"
#include "app/core/Paths.h"
#include "engine/api/OrvelPDF.h"
#include "platform/Bitmap.h"
#include "tests/app/AppPdfFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
std::u16string U(const fs::path& P) { return Utf8ToText(P.string()); }

// The names of the files in Folder, sorted.
std::vector<std::string> SortedNames(const fs::path& Folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(Folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ConvertJobs, TypedValues) {
  struct TCase {
    const char16_t *Dpi, *From, *To;
    TConvertCheck Want;
    const char16_t* Detail;
  };
  const std::u16string dpi96 = u"96";
  for (const auto& c : std::vector<TCase>{
           {u"96", u"2", u"3", TConvertCheck::Ok, u""},
           {u"96", u"5", u"2", TConvertCheck::Ok, u""},
           {u"abc", u"1", u"2", TConvertCheck::NotANumber, u"'abc' is not a valid integer value"},
           {u"96", u"1", u"x9", TConvertCheck::NotANumber, u"'x9' is not a valid integer value"},
           {u"0", u"1", u"2", TConvertCheck::DpiOutOfRange, u"Please choose a resolution from 1 to 2400 DPI."},
           {u"100000", u"1", u"2", TConvertCheck::DpiOutOfRange, u"Please choose a resolution from 1 to 2400 DPI."},
           {u"2400", u"1", u"2147483647", TConvertCheck::PageOutOfRange, u"Please choose pages from 1 to 5."},
           {u"1", u"0", u"2", TConvertCheck::PageOutOfRange, u"Please choose pages from 1 to 5."},
       }) {
    const std::u16string dpi = c.Dpi;
    const auto in = ReadConvertInput(&dpi, c.From, c.To, 5);
    EXPECT_EQ(in.Check, c.Want) << PathToUtf8(dpi);
    EXPECT_TRUE(in.Detail == c.Detail) << PathToUtf8(in.Detail);
  }
  // Without a DPI (the text commands) a typed DPI is not looked at.
  const auto text = ReadConvertInput(nullptr, u"5", u"2", 5);
  EXPECT_EQ(text.Check, TConvertCheck::Ok);
  EXPECT_EQ(text.From, 5);
  EXPECT_EQ(text.To, 2);
}

TEST(ConvertJobs, PageMarkInTheFolderName) {
  orvtest::TempDir dir;
  const fs::path file = dir / "odd%pname.pdf";
  orvtest::WriteFileBytes(file, apptest::MakeTextPdf(3, "alpha"));
  TOrvelPDF engine;
  ASSERT_EQ(engine.OpenFile(U(file), u""), 1);
  const std::u16string folder = ExtractedImagesFolder(U(dir.Path()), U(file));
  EXPECT_TRUE(folder.find(u"odd%pname_Extracted_Images/") != std::u16string::npos);
  fs::create_directories(PathToUtf8(folder));
  EXPECT_EQ(RenderPagesIntoFolder(engine, folder, 20, 3, 2, 5), 1);
  EXPECT_EQ(SortedNames(PathToUtf8(folder)), (std::vector<std::string>{"page2output.png", "page3output.png"}));
  // Nothing was left elsewhere: the document's folder holds the file and the output folder only.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.Path())) ++entries;
  EXPECT_EQ(entries, 2u);
}

TEST(ConvertJobs, PageTextsAndTheTextFile) {
  ORV_REQUIRE_TOOL("qpdf");
  orvtest::TempDir dir;
  const fs::path file = dir / "t.pdf";
  orvtest::WriteFileBytes(file, apptest::MakeTextPdf(3, "delta"));
  TOrvelPDF engine;
  const std::u16string joined = JoinPageTexts(engine, U(file), 1, 3);
  std::u16string want;
  for (int p = 1; p <= 3; ++p) want += engine.ReadPageTextFromFile(U(file), u"", p, 0);
  EXPECT_TRUE(joined == want);
  EXPECT_NE(PathToUtf8(joined).find("delta page 2 words"), std::string::npos);

  // A file that needs a password gives no text.
  const fs::path locked = dir / "locked.pdf";
  const auto r = orvtest::RunTool({"qpdf", "--encrypt", "user", "owner", "256", "--", file.string(), locked.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // It gives no text, and the first failure's code, which the message turns into its reason; a
  // file read whole gives 0.
  struct TCase {
    fs::path File;
    int32_t Code;
    const char16_t* Message;
  } const cases[] = {
      {locked, 404, u"The pages were not extracted successfully.\n\nThe file is protected by a password."},
      {dir / "missing.pdf", 401, u"The pages were not extracted successfully.\n\nThe file could not be read."},
      {file, 0, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File.filename().string());
    int32_t failure = -1;
    const std::u16string text = JoinPageTexts(engine, U(c.File), 1, 3, nullptr, &failure);
    EXPECT_EQ(failure, c.Code);
    EXPECT_EQ(text.empty(), c.Code != 0);
    if (c.Message) {
      EXPECT_TRUE(TextFailureMessage(c.Code) == c.Message);
    }
  }

  // The text file is replaced whole.
  std::u16string error;
  const fs::path out = dir / "pageoutput.txt";
  ASSERT_TRUE(WriteWholeFile(U(out), "first\r\n", error));
  ASSERT_TRUE(WriteWholeFile(U(out), "\r\n", error));
  EXPECT_EQ(orvtest::ReadFileBytes(out), "\r\n");
  EXPECT_FALSE(WriteWholeFile(U(dir / "missing" / "x.txt"), "x", error));
  EXPECT_FALSE(error.empty());
}

// The page files and page texts are made a page at a time: the progress counts them, and a Cancel
// before the work begins leaves nothing written and nothing read.
TEST(ConvertJobs, PagesAreCountedAndCancelStopsBetweenThem) {
  orvtest::TempDir dir;
  const fs::path file = dir / "t.pdf";
  orvtest::WriteFileBytes(file, apptest::MakeTextPdf(4, "kappa"));
  TOrvelPDF engine;
  ASSERT_EQ(engine.OpenFile(U(file), u""), 1);
  struct TCase {
    const char* Folder;
    int32_t From, To;
    std::vector<std::string> Files;
  } cases[] = {{"out", 2, 4, {"page2output.png", "page3output.png", "page4output.png"}},
               {"a%pb", 3, 1, {"page1output.png", "page2output.png", "page3output.png"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Folder);
    const std::u16string folder = U(dir / c.Folder) + u"/";
    fs::create_directories(dir / c.Folder);
    TJobProgress progress(u"Converting pages");
    EXPECT_EQ(RenderPagesIntoFolder(engine, folder, 20, c.From, c.To, 5, &progress), 1);
    EXPECT_EQ(progress.State().Done, 3);
    EXPECT_EQ(progress.State().Total, 3);
    EXPECT_EQ(SortedNames(dir / c.Folder), c.Files);
  }
  fs::create_directories(dir / "none");
  TJobProgress cancelled(u"Converting pages");
  cancelled.Cancel();
  EXPECT_EQ(RenderPagesIntoFolder(engine, U(dir / "none") + u"/", 20, 1, 4, 5, &cancelled), 0);
  EXPECT_TRUE(fs::is_empty(dir / "none"));

  TJobProgress reading(u"Reading the page texts");
  const std::u16string text = JoinPageTexts(engine, U(file), 1, 4, &reading);
  EXPECT_EQ(reading.State().Done, 4);
  EXPECT_TRUE(text == JoinPageTexts(engine, U(file), 1, 4));
  EXPECT_TRUE(JoinPageTexts(engine, U(file), 1, 4, &cancelled).empty());
}

// An output folder goes again, with every level it made, when nothing was written into it; a
// folder that was there before stays, empty or not, and so does one written into.
TEST(ConvertJobs, OutputFoldersMadeAndTidied) {
  orvtest::TempDir dir;
  fs::create_directories(dir / "before");
  orvtest::WriteFileBytes(dir / "file", "x");
  struct TCase {
    const char* Folder;       // below dir, with a trailing "/"
    bool Made;                // Make succeeds
    bool Write;               // a file goes into it
    const char* Left;         // what remains below dir besides "before" and "file" afterwards ("" nothing)
  } cases[] = {
      {"a/b/c_Extracted_Images/", true, false, ""},
      {"a/b/c_Extracted_Images/", true, true, "a"},
      {"before/", true, false, ""},          // there before: kept (checked below)
      {"before/new/", true, false, ""},      // the new level goes, "before" stays
      {"file/", false, false, ""},           // a file of that name
      {"x/file/y/", false, false, ""},       // a file where a folder should be
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Folder);
    if (std::string(c.Folder) == "x/file/y/") {
      fs::create_directories(dir / "x");
      orvtest::WriteFileBytes(dir / "x" / "file", "x");
    }
    {
      TOutputFolder out(U(dir / c.Folder));
      std::u16string error;
      EXPECT_EQ(out.Make(error), c.Made) << PathToUtf8(error);
      if (!c.Made) {
        EXPECT_TRUE(error.find(u"cannot be created: ") != std::u16string::npos) << PathToUtf8(error);
        EXPECT_FALSE(out.Made());
      } else {
        EXPECT_TRUE(fs::is_directory(dir / c.Folder));
        EXPECT_EQ(out.Made(), std::string(c.Folder) != "before/");
      }
      if (c.Write) orvtest::WriteFileBytes(dir / c.Folder / "page1output.png", "x");
    }  // tidied as it goes
    std::vector<std::string> left = SortedNames(dir.Path());
    std::erase_if(left, [](const std::string& N) { return N == "before" || N == "file" || N == "x"; });
    EXPECT_EQ(left, std::string(c.Left).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Left});
    EXPECT_TRUE(fs::is_directory(dir / "before"));
    EXPECT_TRUE(fs::is_empty(dir / "before"));
    if (fs::exists(dir / "x")) {
      EXPECT_EQ(SortedNames(dir / "x"), std::vector<std::string>{"file"});
    }
    fs::remove_all(dir / "a");
  }
  // Tidy at once (before the message of a command that wrote nothing), and again harmlessly.
  TOutputFolder out(U(dir / "n" / "m"));
  std::u16string error;
  ASSERT_TRUE(out.Make(error));
  out.Tidy();
  EXPECT_FALSE(fs::exists(dir / "n"));
  fs::create_directories(dir / "n" / "m");  // made again by someone else: not ours any more
  out.Tidy();
  EXPECT_TRUE(fs::is_directory(dir / "n" / "m"));
}

// The long commands work on a copy of the open document (the file opened again): a document that
// the preview has shown (its pages made current and drawn, which may add entries to them) gives
// the same page files as a copy of it.
TEST(ConvertJobs, ACopyOfTheDocumentGivesTheSamePageFiles) {
  orvtest::TempDir dir;
  const fs::path file = dir / "t.pdf";
  orvtest::WriteFileBytes(file, apptest::MakeTextPdf(3, "omega"));
  TOrvelPDF shown, copy;
  ASSERT_EQ(shown.OpenFile(U(file), u""), 1);
  ASSERT_EQ(copy.OpenFile(U(file), u""), 1);
  for (int32_t p = 3; p >= 1; --p) {
    ASSERT_EQ(shown.MakePageCurrent(p), 1);
    plat::Bitmap part;
    int32_t w = 0, h = 0;
    EXPECT_EQ(shown.RenderPagePart(72, p, 0, 0, 200, 200, part, w, h), 1);
  }
  for (const char* f : {"shown", "copy"}) fs::create_directories(dir / f);
  ASSERT_EQ(RenderPagesIntoFolder(shown, U(dir / "shown") + u"/", 30, 1, 3, 5), 1);
  ASSERT_EQ(RenderPagesIntoFolder(copy, U(dir / "copy") + u"/", 30, 1, 3, 5), 1);
  ASSERT_EQ(SortedNames(dir / "shown"), SortedNames(dir / "copy"));
  for (const auto& n : SortedNames(dir / "shown"))
    EXPECT_EQ(orvtest::ReadFileBytes(dir / "shown" / n), orvtest::ReadFileBytes(dir / "copy" / n)) << n;
}

}  // namespace
