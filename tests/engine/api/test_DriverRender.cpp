// "pdfdriver render" writes the picture into a new file beside OUT as it is encoded and gives it
// OUT's name once complete: a page that cannot be drawn or written leaves OUT as it was, and no
// partial file stays behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "tests/engine/render/PageRenderFixture.h"

namespace {

namespace fs = std::filesystem;

const std::string kDriver = std::string(ORV_BINARY_DIR) + "/tools/pdfdriver";

std::vector<std::string> FolderNames(const fs::path& Folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(Folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DriverRender, OutputAppearsWholeOrNotAtAll) {
  orvtest::TempDir dir;
  const fs::path pdf = dir / "page.pdf";
  orvtest::WriteFileBytes(pdf, orvtest::PagesPdf({{"/MediaBox [0 0 200 100]", "1 0 0 rg 10 10 80 40 re f"}}));

  // A page drawn: a PNG file of the usual mode, nothing else left in the folder.
  const fs::path out = dir / "out.png";
  auto r = orvtest::RunTool({kDriver, "render", pdf.string(), "1", "72", out.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(orvtest::ReadFileBytes(out).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  struct stat st{};
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"out.png", "page.pdf"}));

  struct TCase {
    std::vector<std::string> Args;
    int Code;
  };
  const TCase failures[] = {
      {{"render", pdf.string(), "2", "72", out.string()}, 401},                      // no such page
      {{"render", pdf.string(), "1", "72", (dir / "none" / "out.png").string()}, 403},  // no such folder
  };
  for (const auto& c : failures) {
    orvtest::WriteFileBytes(out, "kept");
    std::vector<std::string> argv{kDriver};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    r = orvtest::RunTool(argv);
    EXPECT_EQ(r.exit_code, 1) << c.Args[2];
    EXPECT_NE(r.err.find("error " + std::to_string(c.Code)), std::string::npos) << r.err;
    EXPECT_EQ(orvtest::ReadFileBytes(out), "kept");
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"out.png", "page.pdf"}));
  }
}

// A page whose picture cannot be drawn even reduced (its rows alone pass the decoding budget) is a
// failure of the command, with the reason: the page is not passed off as drawn.
TEST(DriverRender, PictureThatCannotBeDrawnFailsTheCommand) {
  orvtest::TempDir dir;
  const fs::path pdf = dir / "page.pdf";
  const std::string nothing("x\x9c\x03\x00\x00\x00\x00\x01", 8);  // an empty deflated stream
  orvtest::WriteFileBytes(
      pdf, orvtest::PagesPdf({{"/MediaBox [0 0 200 100]",
                               "q 100 0 0 100 0 0 cm BI /W 50000 /H 50000 /CS /G /BPC 8 /F /Fl ID " + nothing + " EI Q"}}));
  const fs::path out = dir / "out.png";
  const auto r = orvtest::RunTool({kDriver, "render", pdf.string(), "1", "72", out.string()}, {}, 120);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("An image cannot be drawn"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
