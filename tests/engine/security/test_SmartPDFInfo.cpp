// Security facts and decryption of files read object by object: every way qpdf encrypts (with
// the catalog inside an encrypted object stream), the encryption dictionary's forms, hand-made
// revision 3 files with 40- and 56-bit keys checked against qpdf, and the states without a key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/PDFObjects.h"
#include "engine/core/PDFStructure.h"
#include "engine/core/SmartPDFReader.h"
#include "engine/security/OrvelPDFRC4.h"
#include "engine/security/OrvelPDFSecurityKeys.h"
#include "engine/security/SmartPDFInfo.h"
#include "platform/Stream.h"
#include "HexBytes.h"
#include "QpdfEncryption.h"
#include "SecurityFixtures.h"
#include "support/TestSupport.h"

namespace {

using orvtest::QpdfEncryptCase;

struct TOpened {
  explicit TOpened(std::string Bytes) : Stream(std::move(Bytes)), Reader(Stream) {}
  plat::TMemoryStream Stream;
  TSmartPDFReader Reader;
};

// Object N parsed into Pool and decrypted as the direct-access document does (objects of object
// streams were decrypted with their container).
TPDFObject* ReadPlain(TSmartPDFReader& R, TSmartPDFInfo& Info, int32_t N, TPDFStructure& Pool) {
  TPDFObject* obj = R.GetObject(N, &Pool);
  if (!R.IsCompressedObject(N)) Info.Crypt->DecryptObject(Info.Crypt->GetObjectKey(N, R.ObjectGeneration(N)), obj);
  return obj;
}

// The decoded content of page Index (0-based) of the first level of the page tree.
std::string PageContent(TSmartPDFReader& R, TSmartPDFInfo& Info, int Index) {
  if (!Info.PagesDict) return {};
  auto* kids = PDFCast<TPDFArray>(Info.PagesDict->GetValue("Kids", false));
  auto* ref = kids ? PDFCast<TPDFIndRef>(kids->GetItem(Index)) : nullptr;
  if (!ref) return {};
  TPDFStructure pool;
  auto* page = PDFCast<TPDFDictionary>(ReadPlain(R, Info, ref->ObjectNumber, pool));
  auto* contents = page ? PDFCast<TPDFIndRef>(page->GetValue("Contents", false)) : nullptr;
  if (!contents) return {};
  auto* s = PDFCast<TPDFStream>(ReadPlain(R, Info, contents->ObjectNumber, pool));
  return s ? s->GetDecodedData() : std::string();
}

class SmartPDFInfoQpdf : public ::testing::TestWithParam<QpdfEncryptCase> {};

TEST_P(SmartPDFInfoQpdf, PasswordsKeysAndDecryption) {
  ORV_REQUIRE_TOOL("qpdf");
  const QpdfEncryptCase& c = GetParam();
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "plain.pdf", orvtest::TwoPagePdf());
  for (const bool objectStreams : {false, true}) {
    std::vector<std::string> extra;
    if (objectStreams) extra = {"--object-streams=generate"};
    ASSERT_TRUE(orvtest::QpdfEncrypt(dir / "enc.pdf", "user", "owner", c.encrypt_args, dir / "plain.pdf", extra));
    TOpened f(orvtest::ReadFileBytes(dir / "enc.pdf"));
    ASSERT_EQ(f.Reader.State(), 0);
    ASSERT_TRUE(f.Reader.Encrypted());
    ASSERT_EQ(f.Reader.HasXRefStream(), objectStreams);

    TSmartPDFInfo info(f.Reader, "", false);
    EXPECT_EQ(info.Encrypted, 1);
    EXPECT_EQ(info.GetSecurityFact(0), "1");
    EXPECT_EQ(info.Encryption.R, c.revision);
    EXPECT_EQ(info.Crypt->AcceptedPassword, "");
    EXPECT_TRUE(info.CheckPassword("user"));
    EXPECT_TRUE(info.CheckPassword("owner"));
    EXPECT_FALSE(info.CheckPassword("wrong"));
    EXPECT_FALSE(info.CheckPassword(""));

    // Count the object-stream decryptions behind the handler the info installed.
    int decrypted = 0;
    auto handler = f.Reader.DecryptObjectStream;
    f.Reader.DecryptObjectStream = [&](int32_t N, TPDFStream* S) {
      ++decrypted;
      handler(N, S);
    };
    for (const char* password : {"user", "owner"}) {
      info.SetPassword(password);
      EXPECT_EQ(info.Crypt->AcceptedPassword, std::string("!") + password);
      EXPECT_EQ(info.PageCount, 2) << password;
      EXPECT_EQ(PageContent(f.Reader, info, 0), orvtest::PageContent(1)) << password;
      EXPECT_EQ(PageContent(f.Reader, info, 1), orvtest::PageContent(2)) << password;
      ASSERT_NE(info.InfoRef, nullptr);
      TPDFStructure pool;
      auto* infoDict = PDFCast<TPDFDictionary>(ReadPlain(f.Reader, info, info.InfoRef->ObjectNumber, pool));
      ASSERT_NE(infoDict, nullptr);
      auto* title = PDFCast<TPDFString>(infoDict->GetValue("Title", false));
      ASSERT_NE(title, nullptr);
      EXPECT_EQ(title->GetValue(), orvtest::kSecretTitle);
    }
    // Each object stream is decrypted once (with generation 0) however often its objects are read.
    if (objectStreams) {
      EXPECT_GE(decrypted, 1);
      EXPECT_LE(decrypted, 2);  // the cache is dropped once, when the first password is accepted
    } else {
      EXPECT_EQ(decrypted, 0);
    }
    // A wrong password keeps the key in force but withdraws the acceptance: nothing is decrypted.
    info.Crypt->SetPassword("wrong");
    EXPECT_EQ(info.Crypt->AcceptedPassword, "");
    TPDFStructure pool;
    auto* infoDict = PDFCast<TPDFDictionary>(f.Reader.GetObject(info.InfoRef->ObjectNumber, &pool));
    if (infoDict && !f.Reader.IsCompressedObject(info.InfoRef->ObjectNumber)) {
      const std::string before = infoDict->WriteToString();
      info.Crypt->DecryptObject(info.Crypt->GetObjectKey(info.InfoRef->ObjectNumber, 0), infoDict);
      EXPECT_EQ(infoDict->WriteToString(), before);
    }
  }
  // An empty user password opens the file; the accepted password is "!".
  ASSERT_TRUE(orvtest::QpdfEncrypt(dir / "open.pdf", "", "owner", c.encrypt_args, dir / "plain.pdf"));
  TOpened f(orvtest::ReadFileBytes(dir / "open.pdf"));
  TSmartPDFInfo info(f.Reader, "", false);
  EXPECT_EQ(info.Crypt->AcceptedPassword, "!");
  EXPECT_EQ(info.PageCount, 2);
  EXPECT_EQ(PageContent(f.Reader, info, 1), orvtest::PageContent(2));
}

INSTANTIATE_TEST_SUITE_P(Qpdf, SmartPDFInfoQpdf, ::testing::ValuesIn(orvtest::QpdfEncryptCases()),
                         [](const auto& Info) { return std::string(Info.param.name); });

// A one-page file with Trailer extra entries and objects appended after the page tree.
std::string SmallFile(const std::string& TrailerExtra, const std::vector<std::string>& More = {}) {
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R] >> >>",
                                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"};
  for (const auto& m : More) bodies.push_back(m);
  return orvtest::BuildPlainPdf(bodies, "/Root 1 0 R " + TrailerExtra);
}

TEST(SmartPDFInfo, EncryptionDictionaryForms) {
  struct TCase {
    const char* Name;
    std::string Encrypt;  // object 4
    uint8_t Encrypted;
    std::string Fact;
    int32_t Length;
    uint8_t Algorithm;
    uint8_t Strength;
  } cases[] = {
      {"other filter, V 2", "<< /Filter /Other /V 2 /R 3 /O (x) /U (y) /P -4 >>", 1, "1", 0, 0, SmartStrengthRC4_128},
      {"no /V", "<< /Filter /Standard /R 3 /O (x) /U (y) /P -4 >>", 2, "9", 0, 0, SmartStrengthRC4_128},
      {"V 0", "<< /Filter /Standard /V 0 /R 3 >>", 2, "9", 0, 0, SmartStrengthRC4_128},
      {"V 1", "<< /Filter /Standard /V 1 /R 2 /O (x) /U (y) /P -4 >>", 1, "1", 40, 0, SmartStrengthRC4_40},
      {"V 2 without /Length", "<< /Filter /Standard /V 2 /R 3 /O (x) /U (y) /P -4 >>", 1, "1", 40, 0, SmartStrengthRC4_40},
      {"V 2 with /Length 128", "<< /Filter /Standard /V 2 /R 3 /Length 128 /O (x) /U (y) /P -4 >>", 1, "1", 128, 0,
       SmartStrengthRC4_128},
      {"V 4 RC4 /Length 7", "<< /Filter /Standard /V 4 /R 4 /CF << /StdCF << /CFM /V2 /Length 7 >> >> /StmF /StdCF /StrF /StdCF "
                            "/O (x) /U (y) /P -4 >>", 1, "1", 56, 0, SmartStrengthRC4Other},
      {"V 4 AESV2", "<< /Filter /Standard /V 4 /R 4 /CF << /StdCF << /CFM /AESV2 /Length 16 >> >> /StmF /StdCF /StrF /StdCF "
                    "/O (x) /U (y) /P -4 >>", 1, "1", 128, 1, SmartStrengthAES128},
      {"V 5 /Length 256", "<< /Filter /Standard /V 5 /R 6 /CF << /StdCF << /CFM /AESV3 /Length 256 >> >> /StmF /StdCF "
                          "/StrF /StdCF /O (x) /U (y) /P -4 >>", 1, "1", 32, 1, SmartStrengthAES256},
      {"V 5 without /Length", "<< /Filter /Standard /V 5 /R 5 /CF << /StdCF << /CFM /AESV3 >> >> /StmF /StdCF /StrF /StdCF "
                              "/O (x) /U (y) /P -4 >>", 1, "1", 32, 1, SmartStrengthAES256},
  };
  for (const TCase& c : cases) {
    TOpened f(SmallFile("/Encrypt 4 0 R", {c.Encrypt}));
    ASSERT_EQ(f.Reader.State(), 0) << c.Name;
    TSmartPDFInfo info(f.Reader, "", false);
    EXPECT_EQ(info.Encrypted, c.Encrypted) << c.Name;
    EXPECT_EQ(info.GetSecurityFact(0), c.Fact) << c.Name;
    EXPECT_EQ(info.Encryption.Length, c.Length) << c.Name;
    EXPECT_EQ(info.Encryption.Algorithm, c.Algorithm) << c.Name;
    EXPECT_EQ(info.Crypt->Strength, c.Strength) << c.Name;
    EXPECT_NE(info.EncryptDict, nullptr) << c.Name;
    // None of these dictionaries holds real keys: no password is accepted.
    for (const char* pw : {"", "x", "y"}) EXPECT_FALSE(info.CheckPassword(pw)) << c.Name << " " << pw;
    EXPECT_EQ(info.Crypt->AcceptedPassword, "") << c.Name;
    EXPECT_EQ(info.PageCount, 1) << c.Name;
    EXPECT_EQ(info.FieldCount, 2) << c.Name;
  }
}

TEST(SmartPDFInfo, FileWithoutEncryption) {
  TOpened f(SmallFile("/Info 3 0 R"));
  TSmartPDFInfo info(f.Reader, "", false);
  EXPECT_EQ(info.Encrypted, 0);
  EXPECT_EQ(info.GetSecurityFact(0), "0");
  EXPECT_TRUE(info.CheckPassword(""));
  EXPECT_FALSE(info.CheckPassword("x"));
  EXPECT_EQ(info.Crypt->AcceptedPassword, "!");
  EXPECT_EQ(info.EncryptDict, nullptr);
  EXPECT_EQ(info.VersionText, "1.7");
  EXPECT_EQ(info.PageCount, 1);
  EXPECT_EQ(info.FieldCount, 2);
  ASSERT_NE(info.RootRef, nullptr);
  EXPECT_EQ(info.RootRef->ObjectNumber, 1);
  ASSERT_NE(info.PagesRef, nullptr);
  EXPECT_EQ(info.PagesRef->ObjectNumber, 2);
  EXPECT_NE(info.InfoDict, nullptr);
  // Decryption of a file that is not encrypted changes nothing.
  TPDFStructure pool;
  TPDFObject* page = f.Reader.GetObject(3, &pool);
  const std::string before = page->WriteToString();
  info.Crypt->DecryptObject(info.Crypt->GetObjectKey(3, 0), page);
  EXPECT_EQ(page->WriteToString(), before);
  // Skipping the catalog leaves the facts empty; a /Pages without /Type /Pages gives no count.
  TSmartPDFInfo skipped(f.Reader, "", true);
  EXPECT_EQ(skipped.RootDict, nullptr);
  EXPECT_EQ(skipped.PageCount, 0);
  TOpened g(orvtest::BuildPlainPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Kids [] /Count 3 >>"}, "/Root 1 0 R"));
  TSmartPDFInfo noType(g.Reader, "", false);
  EXPECT_NE(noType.PagesDict, nullptr);
  EXPECT_EQ(noType.PageCount, 0);
}

// Revision 3 and 4 files with short RC4 keys, made here with the key functions and read back by mutool:
// /V 2 with a 40-bit key and /V 4 with a crypt filter of 7 bytes (56 bits).
TEST(SmartPDFInfo, RevisionThreeAndFourWithShortKeys) {
  struct TCase {
    const char* Name;
    int32_t Revision;
    int32_t KeyBytes;
    std::string Dictionary;  // without /O /U /P
  } cases[] = {
      {"V 2 R 3 40-bit", 3, 5, "/Filter /Standard /V 2 /R 3 /Length 40"},
      {"V 4 R 4 56-bit", 4, 7, "/Filter /Standard /V 4 /R 4 /CF << /StdCF << /CFM /V2 /Length 7 >> >> /StmF /StdCF /StrF /StdCF"},
  };
  const std::string id0 = "0123456789abcdef";
  const std::string secret = "A secret string";
  for (const TCase& c : cases) {
    TPDFRC4KeyParams params;
    params.Revision = c.Revision;
    params.KeyBytes = c.KeyBytes;
    params.O = ComputeOValueR2to4("owner", "user", c.Revision, c.KeyBytes);
    params.P = -4;
    params.ID0 = id0;
    const std::string key = ComputeFileKeyR2to4("user", params);
    ASSERT_EQ(key.size(), static_cast<size_t>(c.KeyBytes));
    const std::string u = ComputeUValueR2to4(key, c.Revision, id0);
    const std::string encrypted = ApplyRC4(ComputeObjectKeyR2to4(key, 5, 0, false), secret);
    const std::string file = SmallFile(
        "/Encrypt 4 0 R /ID [<" + orvtest::Hex(id0) + "> <" + orvtest::Hex(id0) + ">]",
        {"<< " + c.Dictionary + " /O <" + orvtest::Hex(params.O) + "> /U <" + orvtest::Hex(u) + "> /P -4 >>",
         "<< /T <" + orvtest::Hex(encrypted) + "> >>", "<< /T (x) >>"});
    TOpened f(file);
    TSmartPDFInfo info(f.Reader, "user", false);
    EXPECT_EQ(info.Crypt->AcceptedPassword, "!user") << c.Name;
    EXPECT_EQ(info.Crypt->FileKey, key) << c.Name;
    EXPECT_TRUE(info.CheckPassword("owner")) << c.Name;
    TPDFStructure pool;
    auto* field = PDFCast<TPDFDictionary>(ReadPlain(f.Reader, info, 5, pool));
    ASSERT_NE(field, nullptr);
    auto* t = PDFCast<TPDFString>(field->GetValue("T", false));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetValue(), secret) << c.Name;
    if (orvtest::HaveTool("mutool")) {
      orvtest::TempDir dir;
      orvtest::WriteFileBytes(dir / "f.pdf", file);
      // mutool as the oracle (qpdf takes every /V 4 key as 128 bits).
      const auto r = orvtest::RunTool({"mutool", "show", "-p", "user", (dir / "f.pdf").string(), "5"});
      EXPECT_NE(r.out.find(secret), std::string::npos) << c.Name << ": mutool reads " << r.out << r.err;
    }
  }
}

TEST(SmartPDFInfo, RefreshIDTakesTheNewFirstID) {
  TOpened f(SmallFile(""));
  TSmartPDFInfo info(f.Reader, "", false);
  EXPECT_EQ(info.Crypt->ID, "");
  f.Reader.PrepareTrailer();  // a plain file without /ID gets one and raises the event
  EXPECT_EQ(info.Crypt->ID.size(), 16u);
}

}  // namespace
