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

// A file whose cross-reference stream has the field widths W (direct-access and whole-file readers
// both read it) and one page that shows "Hello".
std::string XRefStreamPdf(const std::string& W, int Width1) {
  const std::string content = "BT /F1 24 Tf 10 50 Td (Hello) Tj ET";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string out = "%PDF-1.5\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  offsets.push_back(xref);
  std::string rows;
  auto row = [&](int Type, uint64_t Field2, int Field3) {
    rows += char(Type);
    for (int b = Width1 - 1; b >= 0; --b) rows += char((Field2 >> (8 * b)) & 0xFF);
    rows += char(Field3);
  };
  row(0, 0, 255);
  for (size_t o : offsets) row(1, o, 0);
  out += std::to_string(objects.size() + 1) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(objects.size() + 2) +
         " /W " + W + " /Root 1 0 R /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
         "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// Every command says honestly whether it did its work: a file whose cross-reference stream cannot
// be read fails "text" as it fails "pages" (not an empty page and success), a page whose drawing
// stops before its end fails "render" with the reason and leaves OUT as it was, and a document
// that truly has no page is read as such.
TEST(DriverRender, ExitStatusesSayWhetherTheWorkWasDone) {
  orvtest::TempDir dir;
  const fs::path good = dir / "good.pdf", negative = dir / "negative.pdf", empty = dir / "empty.pdf",
                 deep = dir / "deep.pdf", out = dir / "out.png";
  orvtest::WriteFileBytes(good, XRefStreamPdf("[1 2 1]", 2));
  orvtest::WriteFileBytes(negative, XRefStreamPdf("[1 -2 1]", 2));
  {
    orvtest::TPdfFixtureBuilder b;
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Add(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    orvtest::WriteFileBytes(empty, b.WithTable("/Root 1 0 R"));
  }
  // Forms nested deeper than a page may draw them: the drawing stops with its reason.
  {
    std::vector<std::string> forms;
    constexpr int Depth = 300;
    for (int k = 0; k < Depth; ++k) {
      const std::string content = k + 1 < Depth ? "/F Do" : "1 0 0 rg 0 0 10 10 re f";
      const std::string resources = k + 1 < Depth ? "<< /XObject << /F " + std::to_string(6 + k) + " 0 R >> >>" : "<< >>";
      forms.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources " + resources + " /Length " +
                      std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    orvtest::WriteFileBytes(deep, orvtest::OnePagePdf(100, 100, "/F Do", "<< /XObject << /F 5 0 R >> >>", forms));
  }
  struct TCase {
    std::vector<std::string> Args;
    int Exit;
    std::string Err;  // in standard error
    std::string Out;  // standard output (when Exit is 0)
  };
  const TCase cases[] = {
      {{"text", good.string()}, 0, "", "\r\n\r\nHello\f"},
      {{"pages", negative.string()}, 1, "error 401", ""},
      {{"text", negative.string()}, 1, "error 409", ""},
      {{"text", empty.string()}, 0, "", ""},
      {{"render", deep.string(), "1", "72", out.string()}, 1, "deep; what comes after them is not drawn", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args[0] + " " + fs::path(c.Args[1]).filename().string());
    orvtest::WriteFileBytes(out, "kept");
    std::vector<std::string> argv{kDriver};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    const auto r = orvtest::RunTool(argv);
    EXPECT_EQ(r.exit_code, c.Exit) << r.err;
    EXPECT_NE(r.err.find(c.Err), std::string::npos) << r.err;
    if (c.Exit == 0) {
      EXPECT_EQ(r.out, c.Out);
    }
    EXPECT_EQ(orvtest::ReadFileBytes(out), "kept");
  }
}

}  // namespace
