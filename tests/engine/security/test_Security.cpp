// The standard security handler of whole-file documents: files qpdf encrypts open with their user
// and owner passwords (and only with them), give qpdf's file key and decrypt to the plain text;
// the encryption dictionary is read as documented; documents this engine encrypts carry the
// expected /P and keys; encryption can be removed only with owner rights.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/OrvelPDFTextCodecs.h"
#include "engine/core/PDFDocument.h"
#include "engine/security/OrvelPDFAES.h"
#include "engine/security/OrvelPDFSecurity.h"
#include "platform/Random.h"
#include "support/TestSupport.h"
#include "HexBytes.h"
#include "QpdfEncryption.h"
#include "SecurityFixtures.h"

using orvtest::Hex;
using orvtest::HandlerOf;
using orvtest::InfoString;
using orvtest::PageText;

namespace {

std::u16string W(const std::string& Utf8) { return UTF8ToWide(Utf8); }

// ---- Interop matrix ----------------------------------------------------------------------------

struct MatrixCase {
  orvtest::QpdfEncryptCase encryption;
  bool object_streams;
};

void PrintTo(const MatrixCase& c, std::ostream* out) { *out << c.encryption.name << (c.object_streams ? "_objstm" : ""); }

std::vector<MatrixCase> MatrixCases() {
  std::vector<MatrixCase> out;
  for (const auto& e : orvtest::QpdfEncryptCases())
    for (bool objstm : {false, true}) out.push_back({e, objstm});
  return out;
}

class SecurityMatrix : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(SecurityMatrix, OpensWithUserAndOwnerPasswordsOnly) {
  ORV_REQUIRE_TOOL("qpdf");
  const MatrixCase& c = GetParam();
  orvtest::TempDir dir;
  const auto plain = dir / "plain.pdf";
  orvtest::WriteFileBytes(plain, orvtest::TwoPagePdf());
  const int expectedCipher = c.encryption.revision >= 5 ? 3 : (c.encryption.name == std::string("aes_128") ? 2 : 1);
  const int expectedBits = c.encryption.revision >= 5 ? 256 : (c.encryption.revision == 2 ? 40 : 128);
  const std::vector<std::string> extra =
      c.object_streams ? std::vector<std::string>{"--object-streams=generate"} : std::vector<std::string>{};

  for (const std::string user : {"user pw", ""}) {
    const std::string owner = "owner pw";
    SCOPED_TRACE("user password '" + user + "'");
    const auto file = dir / "enc.pdf";
    ASSERT_TRUE(orvtest::QpdfEncrypt(file, user, owner, c.encryption.encrypt_args, plain, extra));
    const std::string bytes = orvtest::ReadFileBytes(file);
    auto facts = orvtest::QpdfFacts(file, owner);
    ASSERT_TRUE(facts);

    struct Attempt {
      std::string password;
      bool opens, owner_rights;
    };
    std::vector<Attempt> attempts = {{user, true, false}, {owner, true, true}, {"wrong", false, false}};
    if (!user.empty()) attempts.push_back({"", false, false});
    for (const Attempt& a : attempts) {
      SCOPED_TRACE("password '" + a.password + "'");
      TPDFDocument doc;
      const int32_t result = doc.LoadFromString(bytes, W(a.password));
      if (!a.opens) {
        EXPECT_EQ(result, TPDFDocument::LoadWrongPassword);
        continue;
      }
      ASSERT_EQ(result, TPDFDocument::LoadOk);
      TPDFStandardSecurity* sec = HandlerOf(doc);
      ASSERT_NE(sec, nullptr);
      EXPECT_EQ(doc.EncryptionKind(), 1);
      EXPECT_EQ(doc.CryptFilterKind(), expectedCipher);
      EXPECT_EQ(sec->KeyLengthBits(), expectedBits);
      EXPECT_EQ(sec->EncryptRevision, c.encryption.revision);
      EXPECT_EQ(sec->OwnerAuthenticated(), a.owner_rights);
      EXPECT_EQ(sec->UserAuthenticated(), !a.owner_rights);
      EXPECT_EQ(doc.EmptyPasswordOpens, user.empty());
      EXPECT_EQ(Hex(sec->FileKey), facts->KeyHex);
      EXPECT_EQ(sec->P, facts->P);
      // Strings and streams decrypt to the plain text; the metadata stream is encrypted too.
      EXPECT_EQ(InfoString(doc, "Title"), orvtest::kSecretTitle);
      EXPECT_EQ(InfoString(doc, "Subject"), "short");
      EXPECT_EQ(PageText(doc, 0), orvtest::PageContent(1));
      EXPECT_EQ(PageText(doc, 1), orvtest::PageContent(2));
      auto* meta = PDFCast<TPDFStream>(doc.GetRoot()->GetValue("Metadata", true));
      ASSERT_NE(meta, nullptr);
      EXPECT_EQ(meta->GetDecodedData(), orvtest::kMetadataXml);
      // Removing the encryption needs owner rights unless both passwords are the same.
      EXPECT_EQ(sec->MayRemoveEncryption(), a.owner_rights);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Security, SecurityMatrix, ::testing::ValuesIn(MatrixCases()),
                         [](const auto& info) {
                           return std::string(info.param.encryption.name) + (info.param.object_streams ? "_objstm" : "");
                         });

// Metadata left in clear (/EncryptMetadata false) stays readable while the rest decrypts.
TEST(Security, CleartextMetadata) {
  ORV_REQUIRE_TOOL("qpdf");
  orvtest::TempDir dir;
  const auto plain = dir / "plain.pdf";
  orvtest::WriteFileBytes(plain, orvtest::TwoPagePdf());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"128", "--use-aes=y", "--cleartext-metadata"}, {"256", "--cleartext-metadata"}}) {
    SCOPED_TRACE(args[0]);
    const auto file = dir / "meta.pdf";
    ASSERT_TRUE(orvtest::QpdfEncrypt(file, "u", "o", args, plain));
    auto facts = orvtest::QpdfFacts(file, "u");
    ASSERT_TRUE(facts);
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromString(orvtest::ReadFileBytes(file), u"u"), TPDFDocument::LoadOk);
    EXPECT_FALSE(HandlerOf(doc)->EncryptMetadata);
    EXPECT_EQ(Hex(HandlerOf(doc)->FileKey), facts->KeyHex);
    EXPECT_EQ(InfoString(doc, "Title"), orvtest::kSecretTitle);
    auto* meta = PDFCast<TPDFStream>(doc.GetRoot()->GetValue("Metadata", true));
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->GetDecodedData(), orvtest::kMetadataXml);
  }
}

// A file whose owner password is empty. Revisions 2-4 derive /O from the user password then, so the
// empty password does not open; under revision 6 it opens, but only with user rights.
TEST(Security, EmptyOwnerPasswordNeverGrantsOwnerRights) {
  ORV_REQUIRE_TOOL("qpdf");
  orvtest::TempDir dir;
  const auto plain = dir / "plain.pdf";
  orvtest::WriteFileBytes(plain, orvtest::TwoPagePdf());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"128", "--use-aes=n"}, {"256", "--allow-insecure"}}) {
    SCOPED_TRACE(args[0]);
    const auto file = dir / "empty-owner.pdf";
    ASSERT_TRUE(orvtest::QpdfEncrypt(file, "user", "", args, plain));
    const std::string bytes = orvtest::ReadFileBytes(file);
    TPDFDocument doc;
    if (args[0] == "128") {
      EXPECT_EQ(doc.LoadFromString(bytes, u""), TPDFDocument::LoadWrongPassword);
      ASSERT_EQ(doc.LoadFromString(bytes, u"user"), TPDFDocument::LoadOk);
      EXPECT_TRUE(doc.Decrypt()) << "the owner password is the user password";
      continue;
    }
    ASSERT_EQ(doc.LoadFromString(bytes, u""), TPDFDocument::LoadOk);
    EXPECT_TRUE(HandlerOf(doc)->UserAuthenticated());
    EXPECT_FALSE(HandlerOf(doc)->OwnerAuthenticated());
    EXPECT_FALSE(doc.Decrypt()) << "removing the password needs owner rights";
    EXPECT_EQ(InfoString(doc, "Title"), orvtest::kSecretTitle);
  }
}

// A typed password is tried in the byte forms other programs write: at revisions 2-4 its
// PDFDocEncoding, Windows-1252 and UTF-8 bytes, at revisions 5 and 6 its UTF-8 bytes (after
// SASLprep, and plain) and its Windows-1252 ones. The files are made by qpdf from the exact
// password bytes.
TEST(Security, NonAsciiPasswordsOpenDocuments) {
  ORV_REQUIRE_TOOL("qpdf");
  orvtest::TempDir dir;
  const auto plain = dir / "plain.pdf";
  orvtest::WriteFileBytes(plain, orvtest::TwoPagePdf());
  const std::u16string text = u"\u20ac\u00e6 pw";         // euro sign, ae
  const std::string cp1252 = "\x80\xe6 pw";
  const std::string utf8 = "\xe2\x82\xac\xc3\xa6 pw";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string bytes;
    bool opens;
  };
  const Case cases[] = {
      {"RC4 128, Windows-1252 bytes", {"128", "--use-aes=n"}, cp1252, true},
      {"AES-128, Windows-1252 bytes", {"128", "--use-aes=y"}, cp1252, true},
      {"RC4 128, UTF-8 bytes", {"128", "--use-aes=n"}, utf8, true},
      {"AES-128, UTF-8 bytes", {"128", "--use-aes=y"}, utf8, true},
      {"RC4 40, UTF-8 bytes", {"40"}, utf8, true},
      {"RC4 128, other bytes", {"128", "--use-aes=n"}, "\xc3\xa6\xe2\x82\xac pw", false},
      {"AES-256 R6, UTF-8 bytes", {"256"}, utf8, true},
      {"AES-256 R6, Windows-1252 bytes", {"256"}, cp1252, true},
      {"AES-256 R5, UTF-8 bytes", {"256", "--force-R5"}, utf8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir / "pw.pdf";
    ASSERT_TRUE(orvtest::QpdfEncrypt(file, c.bytes, c.bytes + " owner", c.args, plain, {"--password-mode=bytes"}));
    // qpdf itself opens the file with those bytes.
    auto facts = orvtest::QpdfFacts(file, c.bytes);
    ASSERT_TRUE(facts);
    ASSERT_TRUE(facts->UserMatched);
    TPDFDocument doc;
    const int32_t result = doc.LoadFromString(orvtest::ReadFileBytes(file), text);
    if (!c.opens) {
      EXPECT_EQ(result, TPDFDocument::LoadWrongPassword);
      continue;
    }
    ASSERT_EQ(result, TPDFDocument::LoadOk);
    EXPECT_TRUE(HandlerOf(doc)->UserAuthenticated());
    EXPECT_EQ(Hex(HandlerOf(doc)->FileKey), facts->KeyHex);
    EXPECT_EQ(InfoString(doc, "Title"), orvtest::kSecretTitle);
  }
}

// Every secret a document is encrypted with (the AES-256 file key, its salts, the AES IVs, a new
// /ID) is drawn from the program's random source, which is the operating system's secure
// generator unless a test installs another.
TEST(Security, KeyMaterialComesFromTheSecureSource) {
  EXPECT_NE(dynamic_cast<plat::SystemRandom*>(&plat::CurrentRandom()), nullptr);

  class TRecordingRandom final : public plat::Random {
   public:
    void Fill(void* Buffer, std::size_t Count) override {
      Inner.Fill(Buffer, Count);
      Drawn.append(static_cast<const char*>(Buffer), Count);
    }
    plat::SeededRandom Inner{99};
    std::string Drawn;
  } recording;
  plat::ScopedRandomSource scope(recording);
  auto drawn = [&](const std::string& Bytes) {
    return !Bytes.empty() && recording.Drawn.find(Bytes) != std::string::npos;
  };

  TPDFDocument doc;
  doc.InitEmpty();
  doc.Trailer->DeleteKey("ID");
  ASSERT_TRUE(doc.Encrypt("owner", "user", 3, 15, 15));
  TPDFStandardSecurity* sec = HandlerOf(doc);
  ASSERT_EQ(sec->FileKey.size(), 32u);
  EXPECT_TRUE(drawn(sec->FileKey));
  ASSERT_EQ(doc.EncryptionKind(), 1);
  ASSERT_EQ(sec->DictU.size(), 48u);
  ASSERT_EQ(sec->DictO.size(), 48u);
  EXPECT_TRUE(drawn(sec->DictU.substr(32)));  // validation and key salts
  EXPECT_TRUE(drawn(sec->DictO.substr(32)));
  auto* id = PDFCast<TPDFArray>(doc.Trailer->GetValue("ID", false));
  ASSERT_NE(id, nullptr);
  EXPECT_TRUE(drawn(PDFCast<TPDFString>(id->GetItem(0))->GetValue()));
  // Each encrypted string starts with its IV.
  for (int i = 0; i < 2; ++i) {
    TPDFString* s = doc.Pool.NewString("plain text");
    doc.AddIndirectObject(s);
    sec->EncryptObjectTree(sec->ComputeObjectKey(s->ObjectNumber, 0), s);
    EXPECT_TRUE(drawn(s->GetValue().substr(0, 16)));
  }
}

// A document that is already encrypted is encrypted anew only by someone who may remove its
// encryption; every object is then decrypted with the old key first, so the new file holds the
// plain values under the new key (objects from object streams too).
TEST(Security, EncryptingAnEncryptedDocument) {
  ORV_REQUIRE_TOOL("qpdf");
  orvtest::TempDir dir;
  const auto plain = dir / "plain.pdf";
  orvtest::WriteFileBytes(plain, orvtest::TwoPagePdf());
  for (bool objstm : {false, true}) {
    SCOPED_TRACE(objstm ? "object streams" : "plain objects");
    const auto file = dir / "enc.pdf";
    ASSERT_TRUE(orvtest::QpdfEncrypt(file, "u", "o", {"128", "--use-aes=n"}, plain,
                                     objstm ? std::vector<std::string>{"--object-streams=generate"}
                                            : std::vector<std::string>{}));
    const std::string bytes = orvtest::ReadFileBytes(file);

    TPDFDocument user;
    ASSERT_EQ(user.LoadFromString(bytes, u"u"), TPDFDocument::LoadOk);
    EXPECT_FALSE(user.Encrypt("o2", "u2", 2, 15, 15)) << "the user password may not replace the owner's";
    TPDFDocument stillOld;
    ASSERT_EQ(stillOld.LoadFromString(user.SaveToString(), u"u"), TPDFDocument::LoadOk);
    EXPECT_EQ(InfoString(stillOld, "Title"), orvtest::kSecretTitle);

    TPDFDocument owner;
    ASSERT_EQ(owner.LoadFromString(bytes, u"o"), TPDFDocument::LoadOk);
    ASSERT_TRUE(owner.Encrypt("o2", "u2", 2, 15, 15));
    const auto out = dir / "again.pdf";
    orvtest::WriteFileBytes(out, owner.SaveToString());
    auto check = orvtest::RunTool({"qpdf", "--check", "--password=u2", out.string()});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    TPDFDocument again;
    EXPECT_EQ(again.LoadFromString(orvtest::ReadFileBytes(out), u"u"), TPDFDocument::LoadWrongPassword);
    ASSERT_EQ(again.LoadFromString(orvtest::ReadFileBytes(out), u"u2"), TPDFDocument::LoadOk);
    EXPECT_EQ(again.CryptFilterKind(), 2);
    EXPECT_EQ(InfoString(again, "Title"), orvtest::kSecretTitle);
    EXPECT_EQ(PageText(again, 0), orvtest::PageContent(1));
    EXPECT_EQ(PageText(again, 1), orvtest::PageContent(2));
  }
}

// ---- Removing the encryption -------------------------------------------------------------------

TEST(Security, DecryptNeedsOwnerRightsWhenPasswordsDiffer) {
  ORV_REQUIRE_TOOL("qpdf");
  orvtest::TempDir dir;
  const auto plain = dir / "plain.pdf";
  orvtest::WriteFileBytes(plain, orvtest::TwoPagePdf());
  struct Case {
    std::string user, owner, open_with;
    bool may_remove;
  };
  const Case cases[] = {
      {"u", "o", "u", false},
      {"u", "o", "o", true},
      {"same", "same", "same", true},  // accepted as user password, but it is the owner's too
      {"", "o", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user + "/" + c.owner + " opened with '" + c.open_with + "'");
    const auto file = dir / "d.pdf";
    ASSERT_TRUE(orvtest::QpdfEncrypt(file, c.user, c.owner, {"256"}, plain));
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromString(orvtest::ReadFileBytes(file), W(c.open_with)), TPDFDocument::LoadOk);
    EXPECT_EQ(doc.Decrypt(), c.may_remove);
    EXPECT_EQ(doc.EncryptionKind(), c.may_remove ? 0 : 1);
    // Either way the document in memory is plain.
    EXPECT_EQ(InfoString(doc, "Title"), orvtest::kSecretTitle);
    EXPECT_EQ(PageText(doc, 1), orvtest::PageContent(2));
    // Saved without encryption, it opens anywhere without a password.
    if (c.may_remove) {
      const std::string saved = doc.SaveToString();
      const auto out = dir / "plain-again.pdf";
      orvtest::WriteFileBytes(out, saved);
      auto check = orvtest::RunTool({"qpdf", "--check", out.string()});
      EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
      EXPECT_NE(check.out.find("File is not encrypted"), std::string::npos) << check.out;
      TPDFDocument again;
      ASSERT_EQ(again.LoadFromString(saved), TPDFDocument::LoadOk);
      EXPECT_EQ(again.EncryptionKind(), 0);
      EXPECT_EQ(InfoString(again, "Title"), orvtest::kSecretTitle);
      EXPECT_EQ(PageText(again, 0), orvtest::PageContent(1));
    }
  }
}

// ---- The encryption dictionary -----------------------------------------------------------------

TEST(Security, ReadsEncryptionDictionaries) {
  struct Case {
    const char* dict;
    int kind, bits, cipher;  // cipher: CryptFilterKind
  };
  const std::string cf = " /CF << /StdCF << /CFM /AESV2 /Length 16 >> >> ";
  const Case cases[] = {
      {"<< /Filter /Standard /V 2 /R 3 /O <00> /U <00> /P -4 >>", 1, 40, 1},
      {"<< /Filter /Standard /V 2 /R 3 /Length 128 /P -4 >>", 1, 128, 1},
      {"<< /Filter /Standard /V 1 /R 2 /Length 128 /P -4 >>", 1, 40, 1},
      {"<< /Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /AESV2 /Length 16 >> >> >>", 1, 128, 2},
      {"<< /Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /V2 /Length 16 >> >> >>", 1, 128, 1},
      {"<< /Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /V2 /Length 128 >> >> >>", 1, 128, 1},
      {"<< /Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /V2 /Length 7 >> >> >>", 1, 56, 1},
      // Without a /Length of its own an RC4 crypt filter takes the dictionary's.
      {"<< /Filter /Standard /V 4 /R 4 /Length 128 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /V2 >> >> >>", 1, 128, 1},
      {"<< /Filter /Standard /V 5 /R 6 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /AESV3 /Length 32 >> >> >>", 1, 256, 3},
      {"<< /Filter /Standard /V 5 /R 5 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /AESV3 >> >> >>", 1, 256, 3},
      // Strings in clear, streams with AES (files of this kind exist and other readers open them).
      {"<< /Filter /Standard /V 4 /R 4 /StrF /Identity /StmF /StdCF /CF << /StdCF << /CFM /AESV2 >> >> >>", 1, 128, 2},
      {"<< /Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /Other /CF << /StdCF << /CFM /AESV2 >> >> >>", 2, 0, 0},
      {"<< /Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /AESV3 >> >> >>", 2, 0, 0},
      {"<< /Filter /Standard /V 5 /R 6 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /AESV2 >> >> >>", 2, 0, 0},
      {"<< /Filter /Other /V 2 /R 3 /Length 128 >>", 2, 0, 0},
      {"<< /Filter /Standard /V 3 /R 3 >>", 2, 0, 0},
      {"<< /Filter /Standard /V 2 /R 4 >>", 2, 0, 0},
      {"<< /Filter /Standard /V 1 /R 2 >>", 1, 40, 1},  // after AES dictionaries: RC4 again
      {"(not a dictionary)", 2, 0, 0},
  };
  TPDFDocument doc;
  doc.InitEmpty();
  TPDFStandardSecurity* sec = HandlerOf(doc);
  ASSERT_NE(sec, nullptr);
  EXPECT_EQ(sec->EncryptionKind(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dict);
    doc.Trailer->SetValue("Encrypt", doc.Pool.ParseObject(c.dict));
    sec->MarkForReread();
    EXPECT_EQ(sec->EncryptionKind(), c.kind);
    EXPECT_EQ(sec->KeyLengthBits(), c.bits);
    EXPECT_EQ(sec->CryptFilterKind(), c.cipher);
    // A document of another handler never authenticates.
    if (c.kind == 2) {
      EXPECT_FALSE(sec->Authenticate(u""));
    }
  }
  // /CF and its filters may be indirect objects.
  TPDFDictionary* filter = PDFCast<TPDFDictionary>(doc.Pool.ParseObject("<< /CFM /AESV3 /Length 32 >>"));
  TPDFDictionary* filters = doc.Pool.NewDictionary();
  filters->SetValue("StdCF", doc.AddIndirectWithRef(filter));
  TPDFDictionary* dict = PDFCast<TPDFDictionary>(doc.Pool.ParseObject("<< /Filter /Standard /V 5 /R 6 /StrF /StdCF /StmF /StdCF >>"));
  dict->SetValue("CF", doc.AddIndirectWithRef(filters));
  doc.Trailer->SetValue("Encrypt", dict);
  sec->MarkForReread();
  EXPECT_EQ(sec->EncryptionKind(), 1);
  EXPECT_EQ(sec->CryptFilterKind(), 3);
}

TEST(Security, ReadsValuesAndPermissions) {
  TPDFDocument doc;
  doc.InitEmpty();
  TPDFStandardSecurity* sec = HandlerOf(doc);
  // An AES-256 dictionary without /Perms keeps /UE; /P written unsigned wraps to 32 bits; entries
  // given as references count as absent.
  doc.Trailer->SetValue("Encrypt", doc.Pool.ParseObject(
      "<< /Filter /Standard /V 5 /R 6 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /AESV3 >> >>"
      " /O <0102> /U (ab) /UE <0a0b0c> /OE 7 0 R /P 4294963392 >>"));
  sec->MarkForReread();
  ASSERT_EQ(sec->EncryptionKind(), 1);
  EXPECT_EQ(Hex(sec->DictUE), "0a0b0c");
  EXPECT_EQ(sec->DictPerms, "");
  EXPECT_EQ(sec->DictOE, "");
  EXPECT_EQ(Hex(sec->DictO), "0102");
  EXPECT_EQ(sec->DictU, "ab");
  EXPECT_EQ(sec->P, -3904);
  EXPECT_FALSE(sec->P16Bit);
  EXPECT_EQ(sec->BasicPermissions, 0);
  EXPECT_EQ(sec->ExtendedPermissions, 0);

  struct PCase {
    int32_t p;
    uint8_t basic, extended;
  };
  for (const PCase& c : {PCase{-4, 15, 15}, PCase{-60, PDFPermPrint, 15}, PCase{-3900, PDFPermPrint, 0},
                         PCase{0x100 | 0x10, PDFPermCopy, PDFPermFillForms}}) {
    sec->SetPermissionsFromP(c.p);
    EXPECT_EQ(sec->BasicPermissions, c.basic) << c.p;
    EXPECT_EQ(sec->ExtendedPermissions, c.extended) << c.p;
  }
  EXPECT_TRUE(sec->P16Bit);
}

// ---- Encrypting documents ----------------------------------------------------------------------

struct WriterCase {
  int strength;
  uint8_t basic, extended;
  int32_t p;
  int revision, cipher;
};

const WriterCase kWriterCases[] = {
    {0, 15, 15, -4, 2, 1},
    {1, 15, 15, -4, 3, 1},
    {2, 15, 15, -4, 4, 2},
    {3, 15, 15, -4, 6, 3},
    {0, PDFPermPrint, 0, -60, 2, 1},
    {1, PDFPermPrint, 0, -3900, 3, 1},
    {2, 0, 0, -3904, 4, 2},
    {3, PDFPermCopy | PDFPermAnnotate, PDFPermAccessibility, -3344, 6, 3},
};

// The dictionary Encrypt builds reads back, both passwords authenticate to the key it set, and
// strings and streams survive an encrypt-decrypt round trip with their object keys.
TEST(Security, EncryptBuildsADictionaryThatAuthenticates) {
  plat::SeededRandom seeded(11);
  plat::ScopedRandomSource scope(seeded);
  for (const WriterCase& c : kWriterCases) {
    SCOPED_TRACE("strength " + std::to_string(c.strength) + " P " + std::to_string(c.p));
    TPDFDocument doc;
    doc.InitEmpty();
    ASSERT_TRUE(doc.Encrypt("owner", "user", c.strength, c.basic, c.extended));
    TPDFStandardSecurity* sec = HandlerOf(doc);
    EXPECT_TRUE(sec->OwnerAuthenticated());
    EXPECT_EQ(doc.Permissions(), c.p);
    EXPECT_EQ(doc.KeyLengthBits(), c.strength == 0 ? 40 : c.strength == 3 ? 256 : 128);
    EXPECT_FALSE(doc.EmptyPasswordOpens);
    EXPECT_TRUE(sec->OwnerPassword.empty() && sec->UserPassword.empty()) << "passwords are not kept";
    const std::string key = sec->FileKey;
    EXPECT_EQ(key.size(), c.strength == 0 ? 5u : c.strength == 3 ? 32u : 16u);

    // Read back.
    EXPECT_EQ(doc.EncryptionKind(), 1);
    EXPECT_EQ(sec->EncryptRevision, c.revision);
    EXPECT_EQ(sec->DictP, c.p);
    EXPECT_EQ(doc.CryptFilterKind(), c.cipher);
    auto* dict = PDFCast<TPDFDictionary>(doc.Trailer->GetValue("Encrypt", true));
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(sec->ComputeObjectKey(dict->ObjectNumber, 0), "") << "the dictionary's own object";
    EXPECT_EQ(PDFCast<TPDFString>(dict->GetValue("O", false))->Mode, PDFStringHex);
    EXPECT_EQ(doc.Trailer->GetValue("ID", false) != nullptr, true);

    for (const char* pw : {"user", "owner"}) {
      ASSERT_TRUE(sec->Authenticate(W(pw))) << pw;
      EXPECT_EQ(sec->OwnerAuthenticated(), std::string(pw) == "owner");
      EXPECT_EQ(sec->FileKey, key);
    }
    EXPECT_FALSE(sec->Authenticate(u""));
    ASSERT_TRUE(sec->Authenticate(u"owner"));
    if (c.strength == 3) {
      EXPECT_TRUE(sec->PermsValid);
      EXPECT_EQ(sec->PermsP, c.p);
    }

    // Object walks: strings and streams change and come back.
    TPDFDictionary* obj = doc.Pool.NewDictionary();
    obj->SetValue("S", doc.Pool.NewString("sixteen bytes!!!"));
    TPDFStream* stream = doc.Pool.NewStream("stream data", false);
    TPDFArray* arr = doc.Pool.NewArray();
    arr->Add(stream);
    obj->SetValue("A", arr);
    doc.AddIndirectObject(obj);
    const std::string objKey = sec->ComputeObjectKey(obj->ObjectNumber, 0);
    EXPECT_EQ(objKey.size(), c.strength == 0 ? 10u : c.strength == 3 ? 32u : 16u);
    sec->EncryptObjectTree(objKey, obj);
    auto* s = PDFCast<TPDFString>(obj->GetValue("S", false));
    const bool aes = c.strength >= 2;
    EXPECT_EQ(s->GetValue().size(), aes ? 48u : 16u);
    EXPECT_EQ(stream->Data.size(), aes ? 32u : 11u);
    EXPECT_EQ(stream->Dictionary->GetInteger("Length", 0), static_cast<int32_t>(stream->Data.size()));
    sec->DecryptObjectTree(objKey, obj);
    EXPECT_EQ(s->GetValue(), "sixteen bytes!!!");
    EXPECT_EQ(stream->Data, "stream data");
    EXPECT_EQ(stream->Dictionary->GetInteger("Length", 0), 11);
  }
}

TEST(Security, EncryptWithEmptyPasswords) {
  // An empty owner password is replaced by the user password: the empty password does not open.
  TPDFDocument doc;
  doc.InitEmpty();
  TPDFStandardSecurity* sec = HandlerOf(doc);
  ASSERT_TRUE(sec->Encrypt("", "user", 3, 15, 15));
  EXPECT_FALSE(sec->Authenticate(u""));
  ASSERT_TRUE(sec->Authenticate(u"user"));
  EXPECT_TRUE(sec->MayRemoveEncryption()) << "the user password is the owner password as well";
  // An empty user password opens as user, not as owner.
  TPDFDocument open;
  open.InitEmpty();
  sec = HandlerOf(open);
  ASSERT_TRUE(sec->Encrypt("owner", "", 1, 15, 15));
  EXPECT_TRUE(open.EmptyPasswordOpens);
  ASSERT_TRUE(sec->Authenticate(u""));
  EXPECT_TRUE(sec->UserAuthenticated());
  EXPECT_FALSE(sec->MayRemoveEncryption());
  EXPECT_FALSE(sec->Encrypt("o", "u", 4, 0, 0)) << "strength outside 0..3";
}

TEST(Security, IDIsCreatedWhenNotAnArray) {
  TPDFDocument doc;
  doc.InitEmpty();
  doc.Trailer->SetValue("ID", doc.Pool.NewString("not an array"));
  ASSERT_TRUE(HandlerOf(doc)->Encrypt("o", "u", 1, 15, 15));
  auto* id = PDFCast<TPDFArray>(doc.Trailer->GetValue("ID", false));
  ASSERT_NE(id, nullptr);
  ASSERT_EQ(id->GetCount(), 2);
  auto* a = PDFCast<TPDFString>(id->GetItem(0));
  auto* b = PDFCast<TPDFString>(id->GetItem(1));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->GetValue().size(), 16u);
  EXPECT_EQ(a->GetValue(), b->GetValue());
  // An existing array is kept: the key depends on it.
  TPDFDocument again;
  again.InitEmpty();
  TPDFObject* given = again.Pool.ParseObject("[<00112233445566778899aabbccddeeff> <00>]");
  again.Trailer->SetValue("ID", given);
  ASSERT_TRUE(HandlerOf(again)->Encrypt("o", "u", 0, 15, 15));
  EXPECT_EQ(again.Trailer->GetValue("ID", false), given);
}

// Keys and salts come from the random source: two encryptions never share a key.
TEST(Security, AES256KeysAreRandom) {
  std::string keys[2];
  for (std::string& key : keys) {
    TPDFDocument doc;
    doc.InitEmpty();
    TPDFStandardSecurity* sec = HandlerOf(doc);
    ASSERT_TRUE(sec->Encrypt("o", "u", 3, 15, 15));
    key = sec->FileKey;
  }
  EXPECT_NE(keys[0], keys[1]);
}

TEST(Security, WalksNeedAuthenticationAndHandleShortData) {
  TPDFDocument doc;
  doc.InitEmpty();
  TPDFStandardSecurity* sec = HandlerOf(doc);
  ASSERT_TRUE(sec->Encrypt("o", "u", 2, 15, 15));
  TPDFString* s = doc.Pool.NewString("abc");
  doc.AddIndirectObject(s);
  const std::string key = sec->ComputeObjectKey(s->ObjectNumber, 0);
  sec->EncryptObjectTree(key, s);
  const std::string encrypted = s->GetValue();
  // Not authenticated: nothing changes.
  EXPECT_FALSE(sec->Authenticate(u"wrong"));
  sec->DecryptObjectTree(key, s);
  EXPECT_EQ(s->GetValue(), encrypted);
  // An AES string of 16 bytes or less decrypts to an empty string.
  ASSERT_TRUE(sec->Authenticate(u"u"));
  s->SetValue(encrypted.substr(0, 16));
  sec->DecryptObjectTree(key, s);
  EXPECT_EQ(s->GetValue(), "");
}

// Files this engine encrypts pass qpdf's check, and qpdf reports the same revision, /P and key.
TEST(Security, EncryptedFilesPassQpdf) {
  ORV_REQUIRE_TOOL("qpdf");
  for (const WriterCase& c : kWriterCases) {
    SCOPED_TRACE("strength " + std::to_string(c.strength) + " P " + std::to_string(c.p));
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromString(orvtest::TwoPagePdf()), TPDFDocument::LoadOk);
    TPDFStandardSecurity* sec = HandlerOf(doc);
    ASSERT_TRUE(sec->Encrypt("owner", "user", c.strength, c.basic, c.extended));
    const std::string saved = doc.SaveToString();
    ASSERT_FALSE(saved.empty());
    orvtest::TempDir dir;
    const auto file = dir / "ours.pdf";
    orvtest::WriteFileBytes(file, saved);
    for (const char* pw : {"user", "owner"}) {
      auto check = orvtest::RunTool({"qpdf", "--check", std::string("--password=") + pw, file.string()});
      EXPECT_EQ(check.exit_code, 0) << check.out << check.err << "\nfile ends with:\n"
                                    << saved.substr(saved.size() - std::min<std::size_t>(saved.size(), 400));
      auto facts = orvtest::QpdfFacts(file, pw);
      ASSERT_TRUE(facts);
      EXPECT_EQ(facts->R, c.revision);
      EXPECT_EQ(facts->P, c.p);
      EXPECT_EQ(facts->KeyHex, Hex(sec->FileKey));
      EXPECT_EQ(std::string(pw) == "owner" ? facts->OwnerMatched : facts->UserMatched, true);
    }
    auto text = orvtest::RunTool({"qpdf", "--password=user", "--show-object=8", file.string()});
    EXPECT_NE(text.out.find("Secret title"), std::string::npos) << text.out;
    // And it reads back here.
    TPDFDocument again;
    ASSERT_EQ(again.LoadFromString(saved, u"user"), TPDFDocument::LoadOk);
    EXPECT_EQ(InfoString(again, "Title"), orvtest::kSecretTitle);
    EXPECT_EQ(PageText(again, 1), orvtest::PageContent(2));
    // The document stayed plain in memory: a second save is encrypted the same way.
    EXPECT_EQ(InfoString(doc, "Title"), orvtest::kSecretTitle);
    TPDFDocument second;
    ASSERT_EQ(second.LoadFromString(doc.SaveToString(), u"owner"), TPDFDocument::LoadOk);
    EXPECT_EQ(InfoString(second, "Title"), orvtest::kSecretTitle);
    EXPECT_TRUE(HandlerOf(second)->OwnerAuthenticated());
  }
}

// ---- Public corpus -----------------------------------------------------------------------------

// The decoded data of object Number's stream as qpdf gives it.
std::string QpdfStreamData(const std::filesystem::path& File, const std::string& Password, int32_t Number) {
  auto r = orvtest::RunTool({"qpdf", "--password=" + Password, "--show-object=" + std::to_string(Number),
                             "--filtered-stream-data", File.string()});
  return r.exit_code == 0 || r.exit_code == 3 ? r.out : std::string("<qpdf failed>");
}

// Every encrypted file that qpdf opens with its listed password, without rebuilding, opens here
// with it; its page count is qpdf's and the first page's content decodes as qpdf decodes it.
TEST(Security, CorpusEncryptedFilesOpen) {
  ORV_REQUIRE_CORPUS();
  ORV_REQUIRE_TOOL("qpdf");
  int opened = 0, checked = 0;
  for (const auto& e : orvtest::CorpusManifest()) {
    if (!e.encrypted || e.qpdf_pages < 0 || e.qpdf_rebuilt) continue;
    SCOPED_TRACE(e.file);
    ++checked;
    TPDFDocument doc;
    const int32_t result = doc.LoadFromString(orvtest::ReadFileBytes(e.Path()), W(e.password));
    EXPECT_EQ(result, TPDFDocument::LoadOk);
    if (result != TPDFDocument::LoadOk) continue;
    ++opened;
    EXPECT_EQ(doc.EncryptionKind(), 1);
    EXPECT_EQ(doc.PageCount(), e.qpdf_pages);
    const auto pages = orvtest::PageDictionaries(doc);
    if (pages.empty()) continue;
    for (TPDFStream* s : orvtest::ContentStreams(pages[0])) {
      // Only streams of the file (selecting a page may add an empty one).
      const TPDFIndObj* ind = doc.GetIndObj(s->ObjectNumber);
      if (!ind || (ind->SourceOffset == 0 && !ind->Compressed)) continue;
      EXPECT_EQ(Hex(s->GetDecodedData()), Hex(QpdfStreamData(e.Path(), e.password, s->ObjectNumber)))
          << "object " << s->ObjectNumber;
      break;
    }
  }
  std::printf("encrypted corpus files checked: %d, opened: %d\n", checked, opened);
  EXPECT_GT(opened, 0);
}

}  // namespace
