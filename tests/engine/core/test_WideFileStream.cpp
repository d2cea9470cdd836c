// The file stream by UTF-16 path and the path helpers.
#include <gtest/gtest.h>

#include <random>

#include "engine/core/OrvelPDFPaths.h"
#include "engine/core/OrvelPDFTextCodecs.h"
#include "engine/core/OrvelPDFWideFileStream.h"
#include "support/TestSupport.h"

namespace {

// Turns a filesystem path into the UTF-16 text that the stream and the path helpers take, by
// passing the path's narrow string through UTF8ToWide.
std::u16string W(const std::filesystem::path& p) { return UTF8ToWide(p.string()); }

TEST(WideFileStream, MissingFileRaisesError) {
  orvtest::TempDir dir;
  try {
    TOrvelPDFWideFileStream s(W(dir / "missing.pdf"), plat::fmOpenRead | plat::fmShareDenyWrite);
    FAIL() << "opened a missing file";
  } catch (const plat::EFileCreateError& e) {
    // The message must be exactly "Error", with neither the path nor a system message in it.
    EXPECT_STREQ(e.what(), "Error");
  }
  // The error is a stream error too, and a folder is not a file.
  EXPECT_THROW(TOrvelPDFWideFileStream(W(dir.Path()), plat::fmOpenRead), plat::EStreamError);
  // Three paths fail when the stream is built: an empty path, a folder, and a path whose parent
  // folder does not exist. So fmCreate makes no missing folders on the way.
  EXPECT_THROW(TOrvelPDFWideFileStream(u"", plat::fmOpenRead), plat::EFileCreateError);
  EXPECT_THROW(TOrvelPDFWideFileStream(W(dir / "no/such/folder.pdf"), plat::fmCreate), plat::EFileCreateError);
}

TEST(WideFileStream, OpenModes) {
  orvtest::TempDir dir;
  const auto path = dir / "f.bin";
  orvtest::WriteFileBytes(path, "data");
  struct Case {
    uint32_t mode;
    bool opens, reads, writes;
  };
  // Each case gives a mode word, whether opening succeeds, and whether Read and Write then move
  // bytes. Without read access, Read returns 0 rather than throwing, and Write does the same
  // without write access. Access value 3 fails to open, as does any sharing value above 0x40.
  const Case cases[] = {
      {plat::fmOpenRead, true, true, false},
      {plat::fmOpenWrite, true, false, true},
      {plat::fmOpenReadWrite, true, true, true},
      {plat::fmOpenRead | plat::fmShareExclusive, true, true, false},
      {plat::fmOpenRead | plat::fmShareDenyWrite, true, true, false},
      {plat::fmOpenReadWrite | plat::fmShareDenyRead, true, true, true},
      {plat::fmOpenRead | plat::fmShareDenyNone, true, true, false},
      {3, false, false, false},                    // access 3
      {plat::fmOpenRead | 0x50, false, false, false},  // sharing above 0x40
      {plat::fmOpenRead | 0xF0, false, false, false},
  };
  for (const Case& c : cases) {
    if (!c.opens) {
      EXPECT_THROW(TOrvelPDFWideFileStream(W(path), c.mode), plat::EFileCreateError) << std::hex << c.mode;
      continue;
    }
    TOrvelPDFWideFileStream s(W(path), c.mode, 0644);
    char buf[4] = {};
    EXPECT_EQ(s.Read(buf, 4), c.reads ? 4 : 0) << std::hex << c.mode;
    s.SetPosition(0);
    EXPECT_EQ(s.Write("DATA", 4), c.writes ? 4 : 0) << std::hex << c.mode;
    // The file is restored after each case, since the cases with write access overwrite "data"
    // with "DATA".
    orvtest::WriteFileBytes(path, "data");
  }
  // Create truncates an existing file and gives read and write access.
  auto s = CreateWideFileStream(W(path), plat::fmCreate);
  EXPECT_EQ(s->GetSize(), 0);
  s->WriteString("xyz");
  s->SetPosition(1);
  EXPECT_EQ(s->ReadRest(), "yz");
  // The stream is destroyed before the file is read back, so that ReadFileBytes sees the three
  // written bytes.
  s.reset();
  EXPECT_EQ(orvtest::ReadFileBytes(path), "xyz");
}

TEST(WideFileStream, ReadWriteSeekAndSize) {
  orvtest::TempDir dir;
  const auto path = dir / "big.bin";
  // The fixed seed gives the same 300000 bytes on every run.
  std::mt19937 rng(1);
  std::string data(300000, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  {
    TOrvelPDFWideFileStream s(W(path), plat::fmCreate);
    EXPECT_EQ(s.Write(data.data(), static_cast<int64_t>(data.size())), static_cast<int64_t>(data.size()));
    EXPECT_EQ(s.GetPosition(), 300000);
  }
  TOrvelPDFWideFileStream s(W(path), plat::fmOpenReadWrite);
  EXPECT_EQ(s.GetSize(), 300000);
  char buf[8];
  EXPECT_EQ(s.Seek(10, plat::soBeginning), 10);
  EXPECT_EQ(s.Read(buf, 5), 5);
  EXPECT_EQ(std::string(buf, 5), data.substr(10, 5));
  // Seek returns the new position, 300000 - 3 = 299997, so a read of 8 bytes gets only 3.
  EXPECT_EQ(s.Seek(-3, plat::soEnd), 299997);
  EXPECT_EQ(s.Read(buf, 8), 3);
  EXPECT_EQ(std::string(buf, 3), data.substr(299997));
  EXPECT_EQ(s.Read(buf, 8), 0);
  EXPECT_EQ(s.Seek(-5, plat::soCurrent), 299995);
  // A seek before the start returns -1 and leaves the position unchanged at 299995.
  EXPECT_EQ(s.Seek(-1, plat::soBeginning), -1);
  EXPECT_EQ(s.GetPosition(), 299995);
  // With only 5 bytes left, ReadBuffer throws for a request of 8, whereas Read would return the
  // short count.
  EXPECT_THROW(s.ReadBuffer(buf, 8), plat::EStreamError);

  // Writing past the end leaves zero bytes between.
  s.Seek(300004, plat::soBeginning);
  s.WriteString("!");
  EXPECT_EQ(s.GetSize(), 300005);
  s.Seek(300000, plat::soBeginning);
  EXPECT_EQ(s.ReadRest(), std::string("\0\0\0\0!", 5));

  // SetSize ends the file there and moves the position there.
  s.SetSize(100);
  EXPECT_EQ(s.GetPosition(), 100);
  EXPECT_EQ(s.GetSize(), 100);
  s.SetSize(120);
  s.SetPosition(0);
  EXPECT_EQ(s.ReadRest(), data.substr(0, 100) + std::string(20, '\0'));
  // After Close, Read and Write return 0 instead of throwing.
  EXPECT_TRUE(s.Close());
  EXPECT_EQ(s.Read(buf, 1), 0);
  EXPECT_EQ(s.Write(buf, 1), 0);

  // A read-only stream refuses a new size with the system's error.
  TOrvelPDFWideFileStream ro(W(path), plat::fmOpenRead);
  EXPECT_THROW(ro.SetSize(10), plat::EOSError);
  EXPECT_EQ(ro.GetSize(), 120);
}

TEST(Paths, SplitOnSlashOnly) {
  struct Case {
    std::u16string path, name, folder, ext;
  };
  // Only '/' separates folders, so the backslash path is all one name and a colon stays in the
  // name. The extension runs from the last dot of the name, dot included. So ".bashrc" is its own
  // extension, and "/dir.d/file" has none.
  const Case cases[] = {
      {u"/a/b/c.pdf", u"c.pdf", u"/a/b/", u".pdf"},
      {u"c:\\x\\y.pdf", u"c:\\x\\y.pdf", u"", u".pdf"},
      {u"/tmp/a:b.tar.gz", u"a:b.tar.gz", u"/tmp/", u".gz"},
      {u"/dir.d/file", u"file", u"/dir.d/", u""},
      {u"/x/", u"", u"/x/", u""},
      {u".bashrc", u".bashrc", u"", u".bashrc"},
      {u"name.", u"name.", u"", u"."},
      {u"", u"", u"", u""},
      {u"/r\u00E9sum\u00E9.PDF", u"r\u00E9sum\u00E9.PDF", u"/", u".PDF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractFileNameW(c.path), c.name);
    EXPECT_EQ(ExtractFilePathW(c.path), c.folder);
    EXPECT_EQ(ExtractFileExtW(c.path), c.ext);
  }
}

TEST(Paths, NamesWithColonBackslashAndNonAscii) {
  orvtest::TempDir dir;
  // The trailing slash lets the name be appended directly.
  const std::u16string folder = W(dir.Path()) + u"/";
  const std::u16string name = u"we:ird\\n\u00E4me \U0001F600.pdf";
  {
    auto s = CreateWideFileStream(folder + name, plat::fmCreate);
    s->WriteString("%PDF");
  }
  // The system sees exactly that name, in UTF-8.
  EXPECT_EQ(orvtest::ReadFileBytes(dir / "we:ird\\n\xC3\xA4me \xF0\x9F\x98\x80.pdf"), "%PDF");
  EXPECT_TRUE(FileExistsW(folder + name));
  EXPECT_FALSE(DirectoryExistsW(folder + name));
  EXPECT_TRUE(DirectoryExistsW(W(dir.Path())));
  EXPECT_FALSE(FileExistsW(W(dir.Path())));
  // RemoveFileW returns false for a folder, and on a second removal of the same file.
  EXPECT_FALSE(RemoveFileW(W(dir.Path())));
  EXPECT_TRUE(RemoveFileW(folder + name));
  EXPECT_FALSE(FileExistsW(folder + name));
  EXPECT_FALSE(RemoveFileW(folder + name));
  // A path holding U+0000 names no file, even when its first part does.
  orvtest::WriteFileBytes(dir / "a", "x");
  const std::u16string withNul = folder + u"a" + std::u16string(1, u'\0') + u"b";
  EXPECT_TRUE(FileExistsW(folder + u"a"));
  EXPECT_FALSE(FileExistsW(withNul));
  EXPECT_FALSE(RemoveFileW(withNul));
  EXPECT_THROW(TOrvelPDFWideFileStream(withNul, plat::fmOpenRead), plat::EFileCreateError);
  EXPECT_TRUE(FileExistsW(folder + u"a"));
}

}  // namespace
