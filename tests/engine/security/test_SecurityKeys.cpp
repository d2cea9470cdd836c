// Key and password algorithms of the standard security handler, checked against qpdf: files qpdf
// encrypts must give the file key qpdf reports for their user and owner passwords, and small files
// built here from our own /O, /U, /UE, /OE, /Perms and object keys must open in qpdf with the same
// key and show the plain text of an encrypted string.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/core/PDFDocument.h"
#include "engine/security/OrvelPDFAES.h"
#include "engine/security/OrvelPDFPasswordText.h"
#include "engine/security/OrvelPDFRC4.h"
#include "engine/security/OrvelPDFSecurityKeys.h"
#include "platform/Random.h"
#include "support/TestSupport.h"
#include "HexBytes.h"
#include "QpdfEncryption.h"
#include "SecurityFixtures.h"

using orvtest::Hex;
using orvtest::Unhex;

namespace {

TEST(SecurityKeys, PasswordPadding) {
  const std::string pad = PadPassword32("");
  ASSERT_EQ(pad.size(), 32u);
  EXPECT_EQ(Hex(pad), "28bf4e5e4e758a416400" "4e56fffa01082e2e00b6" "d0683e802f0ca9fe6453" "697a");
  EXPECT_EQ(PadPassword32("abc"), "abc" + pad.substr(0, 29));
  const std::string long_pw(40, 'x');
  EXPECT_EQ(PadPassword32(long_pw), std::string(32, 'x'));
}

TEST(SecurityKeys, PasswordTextAsWindows1252) {
  struct Case {
    std::u16string text;
    const char* bytes;  // nothing: a character has no byte there
    std::size_t size;
  };
  const Case cases[] = {
      {u"abc 123", "abc 123", 7},
      {u"\u00e6\u00f8\u00e5", "\xe6\xf8\xe5", 3},          // Latin-1 range maps to itself
      {u"\u20ac\u2122\u0178", "\x80\x99\x9f", 3},          // the 0x80-0x9F block
      {u"\u0081", nullptr, 0},                                // C1 control
      {u"ab\u4e2d", nullptr, 0},                              // outside the code page
      {u"a\U0001F600b", nullptr, 0},                          // surrogate pair
      {u"\xdc00x", nullptr, 0},                               // unpaired surrogate
      {std::u16string(u"a\0b", 3), "a\0b", 3},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> bytes = PasswordToWindows1252(c.text);
    if (c.bytes) EXPECT_EQ(Hex(bytes.value_or("(none)")), Hex(std::string(c.bytes, c.size)));
    else EXPECT_FALSE(bytes) << Hex(*bytes);
  }
  EXPECT_EQ(PasswordToUTF8(u"\u00e6\u00f8\u00e5"), "\xc3\xa6\xc3\xb8\xc3\xa5");
  EXPECT_EQ(PasswordToWholeUTF8(u"a\U0001F600").value_or("(none)"), "a\xf0\x9f\x98\x80");
  EXPECT_FALSE(PasswordToWholeUTF8(u"a\xd800"));
}

// ---- qpdf-made files -----------------------------------------------------------------------

struct Passwords {
  std::string user, owner;
};

class QpdfMatrix : public ::testing::TestWithParam<orvtest::QpdfEncryptCase> {};

// For revisions 2-4 the parameters of the derivation as read from the file.
TPDFRC4KeyParams ParamsOf(const orvtest::QpdfEncryptionFacts& f) {
  TPDFRC4KeyParams p;
  p.Revision = f.R;
  p.KeyBytes = f.R == 2 ? 5 : 16;
  p.O = f.O;
  p.P = f.P;
  p.ID0 = f.ID0;
  return p;
}

// The file key of Password as user (User true) or owner, hexadecimal; "" when refused.
std::string KeyOf(const orvtest::QpdfEncryptionFacts& f, const std::string& password, bool user) {
  std::optional<std::string> key;
  if (f.R >= 5) {
    key = user ? CheckUserPasswordAES256(password, f.U, f.UE, f.R)
               : CheckOwnerPasswordAES256(password, f.O, f.OE, f.U, f.R);
  } else {
    key = user ? CheckUserPasswordR2to4(password, f.U, ParamsOf(f)) : CheckOwnerPasswordR2to4(password, f.U, ParamsOf(f));
  }
  return key ? Hex(*key) : std::string();
}

TEST_P(QpdfMatrix, KeysMatchQpdf) {
  ORV_REQUIRE_TOOL("qpdf");
  const auto& c = GetParam();
  orvtest::TempDir dir;
  for (const Passwords& pw : {Passwords{"user pw", "owner pw"}, Passwords{"", "owner"}}) {
    SCOPED_TRACE("user '" + pw.user + "'");
    const auto file = dir / (std::string(c.name) + (pw.user.empty() ? "_open" : "") + ".pdf");
    ASSERT_TRUE(orvtest::QpdfEncrypt(file, pw.user, pw.owner, c.encrypt_args));
    auto facts = orvtest::QpdfFacts(file, pw.owner);
    ASSERT_TRUE(facts);
    ASSERT_EQ(facts->R, c.revision);
    ASSERT_FALSE(facts->KeyHex.empty());

    EXPECT_EQ(KeyOf(*facts, pw.user, true), facts->KeyHex);
    EXPECT_EQ(KeyOf(*facts, pw.owner, false), facts->KeyHex);
    EXPECT_EQ(KeyOf(*facts, pw.owner, true), "") << "the owner password is not a user password";
    EXPECT_EQ(KeyOf(*facts, "wrong", true), "");
    EXPECT_EQ(KeyOf(*facts, "wrong", false), "");
    if (!pw.user.empty()) {
      EXPECT_EQ(KeyOf(*facts, "", true), "");
      EXPECT_EQ(KeyOf(*facts, "", false), "");
    }

    if (c.revision <= 4) {
      // Our own /O and /U of the same passwords; revision 3 and later compare /U on 16 bytes.
      EXPECT_EQ(Hex(ComputeOValueR2to4(pw.owner, pw.user, c.revision, ParamsOf(*facts).KeyBytes)), Hex(facts->O));
      const std::string u = ComputeUValueR2to4(Unhex(facts->KeyHex), c.revision, facts->ID0);
      const std::size_t n = c.revision == 2 ? 32 : 16;
      EXPECT_EQ(Hex(u.substr(0, n)), Hex(facts->U.substr(0, n)));
      EXPECT_EQ(PadPassword32(pw.user), RecoverUserPasswordR2to4(pw.owner, ParamsOf(*facts)));
    } else {
      const auto p = ReadPermsValue(Unhex(facts->KeyHex), facts->Perms);
      ASSERT_TRUE(p);
      EXPECT_EQ(*p, facts->P);
      // Damaged values never validate: /U cut to 40 bytes, /UE or /OE not 32 bytes.
      EXPECT_FALSE(CheckUserPasswordAES256(pw.user, facts->U.substr(0, 40), facts->UE, c.revision));
      EXPECT_FALSE(CheckUserPasswordAES256(pw.user, facts->U, facts->UE.substr(0, 31), c.revision));
      EXPECT_FALSE(CheckOwnerPasswordAES256(pw.owner, facts->O, facts->OE + "x", facts->U, c.revision));
      EXPECT_FALSE(ReadPermsValue(Unhex(facts->KeyHex), facts->Perms.substr(0, 15)));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SecurityKeys, QpdfMatrix, ::testing::ValuesIn(orvtest::QpdfEncryptCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SecurityKeys, LongAndNonAsciiPasswordsMatchQpdf) {
  ORV_REQUIRE_TOOL("qpdf");
  orvtest::TempDir dir;
  // Revision 3 uses the first 32 bytes of a password. (Revision 6 uses 127: the corpus has such a
  // file; qpdf writes over-long revision 6 passwords uncut, so it cannot make one.)
  const std::string long_pw(140, 'q');
  const auto rc4 = dir / "long.pdf";
  ASSERT_TRUE(orvtest::QpdfEncrypt(rc4, long_pw, "o", {"128", "--use-aes=n"}));
  auto facts = orvtest::QpdfFacts(rc4, long_pw);
  ASSERT_TRUE(facts);
  EXPECT_EQ(KeyOf(*facts, long_pw, true), facts->KeyHex);
  EXPECT_EQ(KeyOf(*facts, long_pw.substr(0, 32), true), facts->KeyHex);
  EXPECT_EQ(KeyOf(*facts, long_pw.substr(0, 31), true), "");
  // Revision 6 passwords are UTF-8 bytes.
  const std::string utf8 = "\xc3\xa6\xc3\xb8\xc3\xa5";
  const auto aes = dir / "utf8.pdf";
  ASSERT_TRUE(orvtest::QpdfEncrypt(aes, utf8, "o", {"256"}));
  facts = orvtest::QpdfFacts(aes, utf8);
  ASSERT_TRUE(facts);
  EXPECT_EQ(KeyOf(*facts, utf8, true), facts->KeyHex);
  // Our own revision 6 material cuts at 127 bytes.
  plat::SeededRandom seeded(3);
  const TPDFAES256Material m = ComputeAES256Material("o", long_pw, -4, true, 6, seeded);
  EXPECT_TRUE(CheckUserPasswordAES256(long_pw.substr(0, 127), m.U, m.UE, 6));
  EXPECT_FALSE(CheckUserPasswordAES256(long_pw.substr(0, 126), m.U, m.UE, 6));
}

// ---- Files built here ----------------------------------------------------------------------

std::string HexString(const std::string& bytes) { return "<" + Hex(bytes) + ">"; }

// A one-page file whose object 4 (the Info dictionary) holds EncryptedTitle as /Title, encrypted
// with the dictionary EncryptDict (object 5) and the file identifier ID0.
std::string BuildEncryptedFile(const std::string& EncryptDict, const std::string& ID0,
                               const std::string& EncryptedTitle) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
      "<< /Title " + HexString(EncryptedTitle) + " >>",
      EncryptDict,
  };
  std::string out = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t o : offsets) {
    std::string n = std::to_string(o);
    out += std::string(10 - n.size(), '0') + n + " 00000 n \n";
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R /Info 4 0 R /Encrypt 5 0 R /ID [" + HexString(ID0) + HexString(ID0) + "] >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// The /Title qpdf shows for object 4 of File opened with Password; "" when qpdf refuses.
std::string QpdfTitle(const std::filesystem::path& File, const std::string& Password) {
  auto r = orvtest::RunTool({"qpdf", "--password=" + Password, "--show-object=4", File.string()});
  if (r.exit_code != 0 && r.exit_code != 3) return {};
  std::size_t p = orvtest::FindPdfKey(r.out, "Title");
  return p == std::string::npos ? std::string() : orvtest::ParsePdfStringAt(r.out, p);
}

std::string QpdfKeyHex(const std::filesystem::path& File, const std::string& Password) {
  auto r = orvtest::RunTool({"qpdf", "--password=" + Password, "--show-encryption-key", "--show-encryption", File.string()});
  const std::string marker = "Encryption key = ";
  std::size_t k = r.out.find(marker);
  if (r.exit_code != 0 || k == std::string::npos) return {};
  return r.out.substr(k + marker.size(), r.out.find('\n', k) - k - marker.size());
}

// RC4 files of revision 2 and 3 with key lengths qpdf never writes: a 40-bit key under revision 3
// takes the revision-3 steps (also when /Length is absent), a 56-bit key has 7 bytes; object keys
// are checked through a string. qpdf reads each file with our key; the document opens each with
// its user and its owner password and decrypts the string, and refuses a wrong password.
TEST(SecurityKeys, RC4KeyLengthsOpenInQpdf) {
  ORV_REQUIRE_TOOL("qpdf");
  struct Case {
    int v, r, bits;
    bool length_given;
  };
  const std::string id0 = Unhex("00112233445566778899aabbccddeeff");
  const std::string title = "Plain title text";
  orvtest::TempDir dir;
  for (const Case c : {Case{1, 2, 40, true}, Case{2, 3, 40, true}, Case{2, 3, 40, false}, Case{2, 3, 56, true},
                       Case{2, 3, 128, true}, Case{2, 3, 128, false}}) {
    SCOPED_TRACE("V" + std::to_string(c.v) + " R" + std::to_string(c.r) + " " + std::to_string(c.bits) +
                 (c.length_given ? "" : " without /Length"));
    TPDFRC4KeyParams p;
    p.Revision = c.r;
    p.KeyBytes = RC4KeyBytesFor(c.r, c.bits);
    p.P = -3904;
    p.ID0 = id0;
    p.O = ComputeOValueR2to4("own", "usr", c.r, p.KeyBytes);
    const std::string key = ComputeFileKeyR2to4("usr", p);
    ASSERT_EQ(key.size(), static_cast<std::size_t>(c.r == 2 ? 5 : c.bits / 8));
    const std::string u = ComputeUValueR2to4(key, c.r, id0);
    const std::string objectKey = ComputeObjectKeyR2to4(key, 4, 0, false);
    EXPECT_EQ(objectKey.size(), std::min<std::size_t>(key.size() + 5, 16));
    const std::string length = c.length_given ? " /Length " + std::to_string(c.bits) : std::string();
    const std::string dict = "<< /Filter /Standard /V " + std::to_string(c.v) + " /R " + std::to_string(c.r) + length +
                             " /O " + HexString(p.O) + " /U " + HexString(u) + " /P -3904 >>";
    const auto file = dir / "rc4.pdf";
    const std::string bytes = BuildEncryptedFile(dict, id0, ApplyRC4(objectKey, title));
    orvtest::WriteFileBytes(file, bytes);
    // Without /Length qpdf takes a 128-bit key where ISO 32000 says 40 bits; the document reads 40
    // bits and tries 128 bits when that fails, so both kinds open here.
    if (c.length_given || c.bits == 128) {
      EXPECT_EQ(QpdfKeyHex(file, "usr"), Hex(key));
      // For keys shorter than 16 bytes under revision 3, qpdf derives the owner key from the first n
      // bytes of each of the 50 MD5 rounds; ISO 32000 (algorithm 3, step c) hashes the whole digest,
      // which is what we do. The two agree on 128-bit keys and on revision 2.
      if (key.size() == 16 || c.r == 2) {
        EXPECT_EQ(QpdfKeyHex(file, "own"), Hex(key));
      }
      EXPECT_EQ(QpdfTitle(file, "usr"), title);
    }

    // Our checks accept both passwords and refuse a wrong one.
    EXPECT_EQ(CheckUserPasswordR2to4("usr", u, p).value_or(""), key);
    EXPECT_EQ(CheckOwnerPasswordR2to4("own", u, p).value_or(""), key);
    EXPECT_FALSE(CheckUserPasswordR2to4("own", u, p));
    // A /U that matches in its first 16 bytes only: revision 2 compares all 32.
    std::string tail = u;
    tail[20] ^= 1;
    EXPECT_EQ(CheckUserPasswordR2to4("usr", tail, p).has_value(), c.r >= 3);

    // The whole-file document opens the file with either password, as user or owner.
    for (const char16_t* pw : {u"usr", u"own"}) {
      TPDFDocument doc;
      ASSERT_EQ(doc.LoadFromString(bytes, pw), TPDFDocument::LoadOk);
      TPDFStandardSecurity* sec = orvtest::HandlerOf(doc);
      ASSERT_NE(sec, nullptr);
      EXPECT_EQ(sec->OwnerAuthenticated(), std::u16string(pw) == u"own");
      EXPECT_EQ(doc.KeyLengthBits(), c.bits);
      EXPECT_EQ(Hex(sec->FileKey), Hex(key));
      EXPECT_EQ(orvtest::InfoString(doc, "Title"), title);
    }
    TPDFDocument refused;
    EXPECT_EQ(refused.LoadFromString(bytes, u"wrong"), TPDFDocument::LoadWrongPassword);
    EXPECT_EQ(refused.LoadFromString(bytes, u""), TPDFDocument::LoadWrongPassword);
  }
}

// The /Perms block is read by its marker at bytes 9-11, wherever else "adb" occurs; the
// permissions in force grant only what both /P and /Perms grant.
TEST(SecurityKeys, PermsBlockAndTheStricterPermissions) {
  const std::string key(32, '\x5a');
  const auto block = [&](const std::string& Plain) { return EncryptAESCBCRaw(key, std::string(16, '\0'), Plain); };
  struct Case {
    const char* name;
    std::string plain;
    std::optional<int32_t> p;
  };
  const Case cases[] = {
      {"ordinary", std::string("\xfc\xf0\xff\xff\xff\xff\xff\xffTadb", 12) + "wxyz", -3844},
      {"\"adb\" also in P", std::string("adb\x7f\xff\xff\xff\xff", 8) + "Tadbadb!", 0x7f626461},
      {"\"adb\" only after the marker's place", std::string("\xfc\xff\xff\xff\xff\xff\xff\xffTxadb", 13) + "xyz", std::nullopt},
      {"no marker", std::string("\xfc\xff\xff\xff\xff\xff\xff\xffTabd", 12) + "wxyz", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.plain.size(), 16u);
    EXPECT_EQ(ReadPermsValue(key, block(c.plain)), c.p);
  }
  // print 0x4, modify 0x8, copy 0x10, annotate 0x20; bits outside the permissions are /P's.
  struct Stricter {
    int32_t dictP;
    std::optional<int32_t> permsP;
    int32_t inForce;
    bool differ;
  };
  const Stricter stricter[] = {
      {-4, std::nullopt, -4, false},          // no /Perms
      {-4, -4, -4, false},
      {-4, -20, -20, true},                   // /Perms refuses copying
      {-20, -4, -20, true},                   // /P refuses copying
      {-36, -20, -52, true},                  // each refuses one
      {0x0000F0C4, -3900, 0x0000F0C4, false}, // same permission bits, other high bits
  };
  for (const Stricter& c : stricter) {
    SCOPED_TRACE(std::to_string(c.dictP) + " / " + std::to_string(c.permsP.value_or(0)));
    EXPECT_EQ(StricterPermissions(c.dictP, c.permsP), c.inForce);
    EXPECT_EQ(PermissionsDiffer(c.dictP, c.permsP), c.differ);
  }
}

// AES-128 (revision 4, with "sAlT" in the object key) and the AES-256 material this engine writes
// for revisions 5 and 6: qpdf must accept both passwords, report our file key and decrypt our string.
TEST(SecurityKeys, AESMaterialOpensInQpdf) {
  ORV_REQUIRE_TOOL("qpdf");
  plat::SeededRandom seeded(7);
  plat::ScopedRandomSource scope(seeded);
  const std::string id0 = Unhex("0f0e0d0c0b0a09080706050403020100");
  const std::string title = "Title under AES, longer than one block";
  orvtest::TempDir dir;
  const auto file = dir / "aes.pdf";
  {
    TPDFRC4KeyParams p;
    p.Revision = 4;
    p.KeyBytes = 16;
    p.P = -1852;
    p.ID0 = id0;
    p.O = ComputeOValueR2to4("own", "usr", 4, 16);
    const std::string key = ComputeFileKeyR2to4("usr", p);
    const std::string u = ComputeUValueR2to4(key, 4, id0);
    const std::string dict =
        "<< /Filter /Standard /V 4 /R 4 /Length 128 /CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV2 /Length 16 >> >>"
        " /StrF /StdCF /StmF /StdCF /O " + HexString(p.O) + " /U " + HexString(u) + " /P -1852 >>";
    orvtest::WriteFileBytes(file, BuildEncryptedFile(dict, id0, EncryptAESCBC(ComputeObjectKeyR2to4(key, 4, 0, true), title)));
    EXPECT_EQ(QpdfKeyHex(file, "own"), Hex(key));
    EXPECT_EQ(QpdfTitle(file, "usr"), title);
  }
  for (int revision : {5, 6}) {
    SCOPED_TRACE("R" + std::to_string(revision));
    const TPDFAES256Material m = ComputeAES256Material("own", "usr", -3904, true, revision, plat::CurrentRandom());
    ASSERT_EQ(m.FileKey.size(), 32u);
    ASSERT_EQ(m.U.size(), 48u);
    ASSERT_EQ(m.O.size(), 48u);
    ASSERT_EQ(m.UE.size(), 32u);
    ASSERT_EQ(m.OE.size(), 32u);
    EXPECT_EQ(CheckUserPasswordAES256("usr", m.U, m.UE, revision).value_or(""), m.FileKey);
    EXPECT_EQ(CheckOwnerPasswordAES256("own", m.O, m.OE, m.U, revision).value_or(""), m.FileKey);
    EXPECT_FALSE(CheckUserPasswordAES256("own", m.U, m.UE, revision));
    EXPECT_FALSE(CheckOwnerPasswordAES256("usr", m.O, m.OE, m.U, revision));
    EXPECT_EQ(ReadPermsValue(m.FileKey, m.Perms).value_or(0), -3904);
    const std::string dict =
        "<< /Filter /Standard /V 5 /R " + std::to_string(revision) +
        " /Length 256 /CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV3 /Length 32 >> >> /StrF /StdCF /StmF /StdCF"
        " /O " + HexString(m.O) + " /U " + HexString(m.U) + " /OE " + HexString(m.OE) + " /UE " + HexString(m.UE) +
        " /Perms " + HexString(m.Perms) + " /P -3904 >>";
    orvtest::WriteFileBytes(file, BuildEncryptedFile(dict, id0, EncryptAESCBC(m.FileKey, title)));
    EXPECT_EQ(QpdfKeyHex(file, "usr"), Hex(m.FileKey));
    EXPECT_EQ(QpdfKeyHex(file, "own"), Hex(m.FileKey));
    EXPECT_EQ(QpdfTitle(file, "usr"), title);
    auto check = orvtest::RunTool({"qpdf", "--check", "--password=own", file.string()});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  }
}

TEST(SecurityKeys, ObjectKeyLengthsAndInputs) {
  const std::string k5 = "12345", k16(16, 'k');
  EXPECT_EQ(ComputeObjectKeyR2to4(k5, 1, 0, false).size(), 10u);
  EXPECT_EQ(ComputeObjectKeyR2to4(k16, 1, 0, false).size(), 16u);
  EXPECT_EQ(ComputeObjectKeyR2to4("", 1, 0, false), "");
  // Number, generation and the AES salt all enter the key; only the low 3 bytes of the number do.
  const std::string base = ComputeObjectKeyR2to4(k16, 7, 0, false);
  EXPECT_NE(base, ComputeObjectKeyR2to4(k16, 8, 0, false));
  EXPECT_NE(base, ComputeObjectKeyR2to4(k16, 7, 1, false));
  EXPECT_NE(base, ComputeObjectKeyR2to4(k16, 7, 0, true));
  EXPECT_EQ(base, ComputeObjectKeyR2to4(k16, 7 + (1 << 24), 0, false));
}

}  // namespace
