// The word-processor export: the .docx is a sound zip that pandoc (and LibreOffice, when installed)
// read back with the text's words, however hostile the text; the opener gets the document's path
// as its only argument and its failures reach the caller.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <filesystem>
#include <sys/stat.h>

#include "app/core/ConvertTables.h"
#include "app/services/WordExport.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// A stand-in for xdg-open that records its arguments, one per line, and exits with Code.
std::string MakeOpener(const orvtest::TempDir& Dir, const std::string& Name, int Code) {
  const fs::path script = Dir / Name;
  orvtest::WriteFileBytes(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"" +
                                      (Dir / (Name + ".argv")).string() + "\"\nexit " + std::to_string(Code) + "\n");
  ::chmod(script.c_str(), 0755);
  return script.string();
}

// Runs of blanks (NEL included) as one blank: the readers differ in how they show them.
std::string Squeeze(std::string S) {
  for (size_t at; (at = S.find("\xC2\x85")) != std::string::npos;) S.replace(at, 2, " ");
  std::string out;
  for (char c : S)
    if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c;
  return out;
}

std::string PandocPlain(const std::string& Docx) {
  const auto r = orvtest::RunTool({"pandoc", "-f", "docx", "-t", "plain", "--wrap=none", Docx}, {}, 60);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

TEST(WordExport, WritesReadableDocumentsAndStartsTheOpener) {
  orvtest::TempDir dir;
  const std::string opener = MakeOpener(dir, "opener", 0);
  const fs::path data = dir / "data" / "Orvel PDF";  // missing levels are created
  TWordExport exporter(Utf8ToText(data.string()), opener);
  std::u16string error;
  const std::u16string text = u"First line of the page\r\nSecond\tline with caf\u00e9\nThird line";
  ASSERT_TRUE(exporter.ExportText(text, error)) << PathToUtf8(error);
  const std::string first = exporter.LastFile();
  EXPECT_EQ(first, (data / "TextExport.docx").string());
  // A second export never replaces the first (the word processor may hold it open).
  ASSERT_TRUE(exporter.ExportText(u"other", error));
  EXPECT_EQ(exporter.LastFile(), (data / "TextExport(1).docx").string());

  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 10000) {
    const auto argv = orvtest::ReadFileBytes(dir / "opener.argv");
    if (argv.find("TextExport(1)") != std::string::npos) break;
    QTest::qWait(50);
  }
  EXPECT_EQ(orvtest::ReadFileBytes(dir / "opener.argv"), first + "\n" + exporter.LastFile() + "\n");

  ORV_REQUIRE_TOOL("unzip");
  const auto list = orvtest::RunTool({"unzip", "-t", first});
  EXPECT_EQ(list.exit_code, 0) << list.out;
  EXPECT_NE(list.out.find("No errors detected"), std::string::npos) << list.out;
  const auto names = orvtest::RunTool({"unzip", "-Z1", first});
  EXPECT_EQ(names.out, "[Content_Types].xml\n_rels/.rels\nword/document.xml\n");
  if (orvtest::HaveTool("pandoc")) {
    EXPECT_EQ(PandocPlain(first), "First line of the page\n\nSecond line with caf\xC3\xA9\n\nThird line\n");
  }
}

TEST(WordExport, HostileTextStillOpens) {
  orvtest::TempDir dir;
  TWordExport exporter(Utf8ToText((dir / "out").string()), MakeOpener(dir, "opener", 0));
  std::u16string text = u"Tom & Jerry <b>bold</b> \"q\" 'a' ]]> \x01\x02\x07\x0b\x0c\x1b end";
  text += u'\0';
  text += u"\xFFFE\xFFFF\xD800 after\x85 \U0001F600 done";
  std::u16string error;
  ASSERT_TRUE(exporter.ExportText(text, error));
  const std::string docx = exporter.LastFile();
  ORV_REQUIRE_TOOL("unzip");
  EXPECT_EQ(orvtest::RunTool({"unzip", "-t", docx}).exit_code, 0);
  const std::string want = "Tom & Jerry <b>bold</b> \"q\" 'a' ]]> end after";
  if (orvtest::HaveTool("pandoc")) {
    const std::string plain = Squeeze(PandocPlain(docx));
    EXPECT_NE(plain.find(want), std::string::npos) << plain;
    EXPECT_NE(plain.find("\xF0\x9F\x98\x80 done"), std::string::npos) << plain;
  }
  if (orvtest::HaveTool("soffice")) {
    const fs::path profile = dir / "lo-profile";
    const auto r = orvtest::RunTool({"soffice", "-env:UserInstallation=file://" + profile.string(), "--headless",
                                     "--convert-to", "txt:Text (encoded):UTF8", "--outdir", (dir / "lo").string(), docx},
                                    {}, 180);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string txt = Squeeze(orvtest::ReadFileBytes(dir / "lo" / "TextExport.txt"));
    EXPECT_NE(txt.find(want), std::string::npos) << txt;
  }
}

TEST(WordExport, FailuresAreReported) {
  orvtest::TempDir dir;
  std::u16string error;
  {
    TWordExport exporter(Utf8ToText((dir / "a").string()), (dir / "no-such-opener").string());
    EXPECT_FALSE(exporter.ExportText(u"x", error));
    EXPECT_NE(error.find(u"could not be started"), std::u16string::npos);
  }
  {
    // An opener that finds no application for the document exits with a failure.
    TWordExport exporter(Utf8ToText((dir / "b").string()), MakeOpener(dir, "failing", 4));
    std::u16string late;
    exporter.SetFailureHandler([&](const std::u16string& M) { late = M; });
    ASSERT_TRUE(exporter.ExportText(u"x", error));
    QElapsedTimer t;
    t.start();
    while (late.empty() && t.elapsed() < 10000) QTest::qWait(50);
    EXPECT_NE(late.find(u"could not open"), std::u16string::npos);
  }
  {
    // A folder that cannot be made falls back to the temporary folder.
    orvtest::WriteFileBytes(dir / "file", "x");
    TWordExport exporter(Utf8ToText((dir / "file" / "sub").string()), MakeOpener(dir, "ok", 0));
    ASSERT_TRUE(exporter.ExportText(u"x", error));
    EXPECT_TRUE(fs::exists(exporter.LastFile()));
    fs::remove(exporter.LastFile());
  }
}

}  // namespace
