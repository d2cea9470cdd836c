// The public corpus read object by object: every file that the whole-file document opens is read
// by the direct-access reader from the file itself, and every object the document lists must come
// out with the same text (after decryption with the manifest's password for encrypted files).
// Two known differences are counted apart: an object that a newer cross-reference section marks
// free (the reader follows the newest section, as qpdf does; the whole-file document keeps the older
// object) and the linearization dictionary (which the whole-file document empties on loading).
// Each file runs in a child process with a time limit, so a crash or a hang names its file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/core/OrvelPDFWideFileStream.h"
#include "engine/core/PDFDocument.h"
#include "engine/core/PDFObjects.h"
#include "engine/core/SmartPDFReader.h"
#include "engine/core/OrvelPDFTextCodecs.h"
#include "engine/security/SmartPDFInfo.h"
#include "platform/Files.h"
#include "support/ChildRuns.h"
#include "support/TestSupport.h"

namespace {

using orvtest::CorpusEntry;

constexpr int kFileSeconds = 240;
constexpr int kShards = 4;

std::u16string Wide(const std::string& Utf8) {
  std::u16string out;
  for (unsigned char c : Utf8) out += static_cast<char16_t>(c);  // manifest passwords are ASCII
  return out;
}

// The text an object is compared by: a stream's /Length is left out (the whole-file document writes
// the length of the data it took, the reader keeps the entry as the file has it, an indirect one
// included), its data follows its dictionary.
std::string Canon(const TPDFObject* Obj) {
  if (!Obj) return "<none>";
  const auto* s = PDFCast<TPDFStream>(Obj);
  if (!s) return Obj->WriteToString();
  std::string out = "<<";
  for (const auto& e : s->Dictionary->GetEntries()) {
    if (!e.Key || e.Key->GetValue() == "Length") continue;
    out += e.Key->WriteToString() + " " + (e.Value ? e.Value->WriteToString() : std::string()) + " ";
  }
  return out + ">>stream\n" + s->Data;
}

// Reports "load R", then "objects N same S" and one line per differing object.
void CompareFile(const CorpusEntry& E, std::FILE* Report) {
  TPDFDocument doc;
  // Without a page tree: selecting the first page may change it (a new content stream), and only
  // the objects as the file holds them are compared.
  doc.PageTreeFactory = nullptr;
  const int32_t load = doc.LoadFromString(orvtest::ReadFileBytes(E.Path()), Wide(E.password));
  std::fprintf(Report, "load %d\n", load);
  if (load != TPDFDocument::LoadOk) return;

  TOrvelPDFWideFileStream stream(Wide(E.Path().string()), plat::fmOpenRead | plat::fmShareDenyWrite);
  TSmartPDFReader reader(stream);
  std::fprintf(Report, "state %d\n", reader.State());
  if (reader.State() != 0) {
    std::fprintf(Report, "problem: the direct-access reader cannot use the file\n");
    return;
  }
  TSmartPDFInfo info(reader, E.password, false);  // ASCII: the same bytes in every form
  const bool encrypted = info.Encrypted == 1;
  if (encrypted && info.Crypt->AcceptedPassword.empty())
    std::fprintf(Report, "problem: the password is not accepted\n");
  const auto* encryptRef = reader.LatestTrailer() ? PDFCast<TPDFIndRef>(reader.TrailerRef("Encrypt")) : nullptr;
  const int32_t encryptNumber = encryptRef ? encryptRef->ObjectNumber : 0;

  int32_t same = 0, differing = 0, freed = 0;
  std::map<std::string, int32_t> reasons;
  for (const auto& ind : doc.IndObjects) {
    const int32_t n = ind->Number;
    TPDFObject* theirs = ind->GetParsed();
    const std::string theirText = Canon(theirs);
    TPDFStructure pool;
    TPDFObject* ours = reader.GetObject(n, &pool);
    if (encrypted && ours && n != encryptNumber && !reader.IsCompressedObject(n))
      info.Crypt->DecryptObject(info.Crypt->GetObjectKey(n, reader.ObjectGeneration(n)), ours);
    const std::string ourText = Canon(ours);
    if (ourText == theirText) {
      ++same;
      continue;
    }
    // An object that a newer section marks free is deleted for this reader (and for qpdf); the
    // whole-file document keeps the older section's object.
    if (n >= 0 && n < static_cast<int32_t>(reader.XRefTable().size()) && reader.XRefTable()[static_cast<size_t>(n)].Number == n &&
        reader.XRefTable()[static_cast<size_t>(n)].Type == 'f' && ourText == "null") {
      ++freed;
      continue;
    }
    // The whole-file document empties the linearization dictionary when it loads a file.
    if (doc.Linearized && PDFCast<TPDFDictionary>(theirs) && PDFCast<TPDFDictionary>(theirs)->GetCount() == 0 &&
        PDFCast<TPDFDictionary>(ours) &&
        PDFCast<TPDFDictionary>(ours)->GetValue("Linearized", false)) {
      ++same;
      continue;
    }
    ++differing;
    if (differing <= 5) {
      // Where the two texts part, with some context, on one line.
      size_t at = 0;
      while (at < ourText.size() && at < theirText.size() && ourText[at] == theirText[at]) ++at;
      auto around = [&](const std::string& T) {
        std::string s = T.substr(at > 40 ? at - 40 : 0, 100);
        for (char& c : s)
          if (c == '\n' || c == '\r' || c == '\0') c = ' ';
        return s;
      };
      std::fprintf(Report, "object %d (%zu / %zu bytes, apart at %zu): ours [%s] | theirs [%s]\n", n, ourText.size(),
                   theirText.size(), at, around(ourText).c_str(), around(theirText).c_str());
    }
  }
  std::fprintf(Report, "objects %zu same %d differing %d freed %d\n", doc.IndObjects.size(), same, differing, freed);
}

class SmartPDFCorpus : public testing::TestWithParam<int> {};

TEST_P(SmartPDFCorpus, EveryObjectMatchesTheWholeFileDocument) {
  ORV_REQUIRE_CORPUS();
  std::vector<CorpusEntry> all = orvtest::CorpusManifest();
  ASSERT_FALSE(all.empty());
  std::sort(all.begin(), all.end(), [](const CorpusEntry& A, const CorpusEntry& B) { return A.bytes > B.bytes; });
  std::vector<CorpusEntry> entries;
  for (size_t i = static_cast<size_t>(GetParam()); i < all.size(); i += kShards) entries.push_back(all[i]);

  const auto outcomes = orvtest::RunInChildren(entries.size(), 2, kFileSeconds,
                                               [&](size_t I, std::FILE* Report) { CompareFile(entries[I], Report); });
  int opened = 0, compared = 0, encrypted = 0;
  long long objects = 0, differing = 0, freedObjects = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const orvtest::ChildOutcome& o = outcomes[i];
    EXPECT_TRUE(o.Clean) << entries[i].file << ": " << o.Status << "\n" << o.Report;
    if (o.Report.rfind("load 0\n", 0) != 0) continue;
    ++opened;
    EXPECT_EQ(o.Report.find("problem"), std::string::npos) << entries[i].file << "\n" << o.Report;
    const size_t p = o.Report.find("objects ");
    if (p == std::string::npos) continue;
    long long total = 0, same = 0, diff = 0, gone = 0;
    std::sscanf(o.Report.c_str() + p, "objects %lld same %lld differing %lld freed %lld", &total, &same, &diff, &gone);
    freedObjects += gone;
    ++compared;
    encrypted += entries[i].encrypted;
    objects += total;
    differing += diff;
    EXPECT_EQ(diff, 0) << entries[i].file << "\n" << o.Report;
  }
  std::printf("shard %d: %zu files, %d opened by the whole-file document, %d compared (%d encrypted), %lld objects, "
              "%lld differing, %lld freed by a newer section (kept by the whole-file document only)\n",
              GetParam(), entries.size(), opened, compared, encrypted, objects, differing, freedObjects);
}

INSTANTIATE_TEST_SUITE_P(Shards, SmartPDFCorpus, testing::Range(0, kShards));

}  // namespace
