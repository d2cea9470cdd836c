// The word-processor export: the .docx is a sound zip that pandoc (and LibreOffice, when installed)
// read back with the text's words, however hostile the text; the opener gets the document's path
// as its only argument, the export waits for it to end and its failures reach the caller; a stop
// ends the wait for an opener that keeps running.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <sstream>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <sys/types.h>

#include "app/core/ConvertTables.h"
#include "app/core/Paths.h"
#include "app/services/WordExport.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// A stand-in for xdg-open that records its arguments, one per line, runs Then and exits with Code.
std::string MakeOpener(const orvtest::TempDir& Dir, const std::string& Name, int Code, const std::string& Then = "") {
  const fs::path script = Dir / Name;
  orvtest::WriteFileBytes(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"" +
                                      (Dir / (Name + ".argv")).string() + "\"\n" + Then + "\nexit " +
                                      std::to_string(Code) + "\n");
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
  TExportStop stop;
  std::u16string error;
  const std::u16string text = u"First line of the page\r\nSecond\tline with caf\u00e9\nThird line";
  ASSERT_TRUE(exporter.ExportText(text, error, stop)) << PathToUtf8(error);
  const std::string first = exporter.LastFile();
  EXPECT_EQ(first, (data / "TextExport.docx").string());
  // A second export never replaces the first (the word processor may hold it open).
  ASSERT_TRUE(exporter.ExportText(u"other", error, stop));
  EXPECT_EQ(exporter.LastFile(), (data / "TextExport(1).docx").string());

  // The export returned once the opener had ended: both calls are recorded already.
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
  ASSERT_TRUE(exporter.ExportText(text, error, TExportStop()));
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
  const TExportStop stop;
  struct Case {
    const char* Name;
    std::string Folder, Opener;
    const char16_t* Error;
  } const cases[] = {
      {"no opener", (dir / "a").string(), (dir / "no-such-opener").string(), u"could not be started"},
      // An opener that finds no application for the document exits with a failure.
      {"failing opener", (dir / "b").string(), MakeOpener(dir, "failing", 4), u"could not open the document"},
  };
  for (const Case& c : cases) {
    TWordExport exporter(Utf8ToText(c.Folder), c.Opener);
    std::u16string error;
    EXPECT_FALSE(exporter.ExportText(u"x", error, stop)) << c.Name;
    EXPECT_NE(error.find(c.Error), std::u16string::npos) << c.Name << ": " << PathToUtf8(error);
    // The document stays where the message says it is.
    EXPECT_NE(error.find(Utf8ToText(exporter.LastFile())), std::u16string::npos) << c.Name;
    EXPECT_TRUE(fs::exists(exporter.LastFile())) << c.Name;
  }
  {
    // A folder that cannot be made falls back to the temporary folder.
    orvtest::WriteFileBytes(dir / "file", "x");
    TWordExport exporter(Utf8ToText((dir / "file" / "sub").string()), MakeOpener(dir, "ok", 0));
    std::u16string error;
    ASSERT_TRUE(exporter.ExportText(u"x", error, stop));
    EXPECT_TRUE(fs::exists(exporter.LastFile()));
    fs::remove(exporter.LastFile());
  }
}

TEST(WordExport, AStopEndsTheWaitForAnOpenerThatKeepsRunning) {
  orvtest::TempDir dir;
  // The word processor itself, with some desktops: the opener lasts as long as the document is
  // open (here until the test ends it). Each one notes its process number.
  const fs::path pids = dir / "slow.pids";
  TWordExport exporter(Utf8ToText((dir / "out").string()),
                       MakeOpener(dir, "slow", 0, "echo $$ >> '" + pids.string() + "'; exec >/dev/null 2>&1 </dev/null; exec sleep 600"));
  // The openers' process numbers, once Count of them noted theirs (a minute at most).
  auto openers = [&](size_t Count) {
    std::vector<pid_t> out;
    for (int i = 0; i < 1200 && out.size() < Count; ++i) {
      out.clear();
      std::istringstream in(orvtest::ReadFileBytes(pids));
      for (long p; in >> p;) out.push_back(pid_t(p));
      if (out.size() < Count) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return out;
  };
  TExportStop stop;
  std::u16string error;
  auto running = std::async(std::launch::async, [&] { return exporter.ExportText(u"x", error, stop); });
  ASSERT_EQ(openers(1).size(), 1u);
  EXPECT_EQ(running.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);  // still waiting
  stop.Stop();
  // The stop ends the wait while the opener still runs (a minute at most, so that a fault shows
  // as a failure, not a hang).
  ASSERT_EQ(running.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const pid_t first = openers(1)[0];
  EXPECT_EQ(::kill(first, 0), 0) << "the export waited for its opener to end";
  EXPECT_TRUE(running.get()) << PathToUtf8(error);
  EXPECT_EQ(orvtest::ReadFileBytes(dir / "slow.argv"), exporter.LastFile() + "\n");
  // Once stopped, a later export does not wait at all: it returns with its opener running.
  EXPECT_TRUE(exporter.ExportText(u"y", error, stop));
  const std::vector<pid_t> both = openers(2);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(::kill(both[1], 0), 0) << "the export waited for its opener to end";
  // Its opener was started all the same.
  const std::string argv = (dir / "out" / "TextExport.docx").string() + "\n" + exporter.LastFile() + "\n";
  EXPECT_EQ(orvtest::ReadFileBytes(dir / "slow.argv"), argv);
  for (pid_t p : both) ::kill(p, SIGKILL);
}

}  // namespace
