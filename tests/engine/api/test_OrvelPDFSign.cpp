// Signing through the engine interface, checked by outside tools: pdfsig validates the signature,
// qpdf checks the file, the input is a prefix of the output, and OpenSSL verifies the PKCS#7
// message against the SHA-1 of the signed ranges. Certificates are made at test time. Every result
// code of the call has a case in one table.
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/api/OrvelPDF.h"
#include "engine/core/OrvelPDFPaths.h"
#include "engine/core/OrvelPDFTextCodecs.h"
#include "support/SigningFixtures.h"
#include "support/TestSupport.h"

namespace {

using orvtest::IdentityKind;

std::u16string P(const std::filesystem::path& Path) { return NativeToPath(Path.string()); }

// Sets up the identities once per test program.
class SignTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!orvtest::HaveTool("openssl")) return;
    dir_ = new orvtest::TempDir;
    for (IdentityKind kind : {IdentityKind::Rsa2048, IdentityKind::RsaLegacy, IdentityKind::EcP256,
                              IdentityKind::Chain, IdentityKind::NoKey})
      identities_.push_back(orvtest::MakeIdentity(dir_->Path(), kind, "p\u00e4ss"));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
    identities_.clear();
  }
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    for (const auto& id : identities_) ASSERT_FALSE(id.empty());
  }
  static std::filesystem::path Identity(IdentityKind Kind) { return identities_[static_cast<size_t>(Kind)]; }
  static orvtest::TempDir* dir_;
  static std::vector<std::filesystem::path> identities_;
};
orvtest::TempDir* SignTest::dir_ = nullptr;
std::vector<std::filesystem::path> SignTest::identities_;

std::string MinimalPdf() {
  std::string file = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  const char* bodies[] = {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] >> >>",
                          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [5 0 R] >>",
                          "<< /T (Name) /FT /Tx /V (Ann) >>",
                          "<< /T (Ready) /FT /Sig /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R >>"};
  for (size_t i = 0; i < 5; ++i) {
    offsets.push_back(file.size());
    file += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const size_t xref = file.size();
  file += "xref\n0 6\n0000000000 65535 f\r\n";
  for (size_t o : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", o);
    file += line;
  }
  file += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF";  // no final EOL
  return file;
}

// pdfsig's verdict lines for a file; empty when pdfsig is missing.
std::string PdfSig(const std::filesystem::path& File, const std::string& Password) {
  std::vector<std::string> args = {"pdfsig", "-nocert"};
  if (!Password.empty()) args.insert(args.end(), {"-opw", Password, "-upw", Password});
  args.push_back(File.string());
  const auto r = orvtest::RunTool(args);
  return r.out + r.err;
}

// Verifies the signature of the last /ByteRange of File in-process: the PKCS#7 content must be
// the SHA-1 of the two ranges. The number of certificates carried, -1 on failure.
int VerifyLastSignature(const std::string& Bytes, std::string& Why) {
  const size_t range = Bytes.rfind("/ByteRange [");
  long long a, b, c, zero;
  if (range == std::string::npos ||
      std::sscanf(Bytes.c_str() + range + 12, "%lld %lld %lld %lld", &zero, &a, &b, &c) != 4 || zero != 0 ||
      static_cast<size_t>(b + c) != Bytes.size() || a < 1 || b <= a) {
    Why = "no usable /ByteRange";
    return -1;
  }
  std::string der;
  for (long long i = a + 1; i + 1 < b - 1; i += 2) der += static_cast<char>(std::stoi(Bytes.substr(i, 2), nullptr, 16));
  const std::string signedBytes = Bytes.substr(0, static_cast<size_t>(a)) + Bytes.substr(static_cast<size_t>(b));
  unsigned char digest[20];
  SHA1(reinterpret_cast<const unsigned char*>(signedBytes.data()), signedBytes.size(), digest);
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  PKCS7* p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(der.size()));
  if (!p7) {
    Why = "no PKCS#7 message";
    return -1;
  }
  BIO* out = BIO_new(BIO_s_mem());
  int certs = -1;
  if (PKCS7_verify(p7, nullptr, nullptr, nullptr, out, PKCS7_NOVERIFY | PKCS7_BINARY) == 1) {
    char* content = nullptr;
    const long n = BIO_get_mem_data(out, &content);
    if (std::string(content, static_cast<size_t>(n)) == std::string(reinterpret_cast<char*>(digest), 20))
      certs = sk_X509_num(p7->d.sign->cert);
    else
      Why = "content is not the digest of the ranges";
  } else {
    Why = "signature does not verify";
  }
  BIO_free(out);
  PKCS7_free(p7);
  return certs;
}

TEST_F(SignTest, CorpusFilesAreSignedValidly) {
  ORV_REQUIRE_CORPUS();
  ORV_REQUIRE_TOOL("pdfsig");
  ORV_REQUIRE_TOOL("qpdf");
  const auto corpus = *orvtest::CorpusDir();
  struct Case {
    const char* file;
    const char* password;
    IdentityKind identity;
    int certificates;
  } cases[] = {
      {"qpdf/11-pages.pdf", "", IdentityKind::Rsa2048, 1},                          // classic table
      {"qpdf/big-ostream.pdf", "", IdentityKind::EcP256, 1},                        // xref stream, object streams
      {"qpdf/good18.pdf", "", IdentityKind::Chain, 2},                              // hybrid
      {"qpdf/leading-junk.pdf", "", IdentityKind::Rsa2048, 1},                      // bytes before the header
      {"qpdf/minimal-signed-restricted.pdf", "", IdentityKind::EcP256, 1},          // signed before
      {"qpdf/20-pages.pdf", "user", IdentityKind::RsaLegacy, 1},                    // encrypted
      {"qpdf/V4-aes.pdf", "", IdentityKind::Rsa2048, 1},                            // AES-128, empty password
      {"qpdf/enc-R3,V2,U=view,O=master.pdf", "view", IdentityKind::EcP256, 1},      // RC4 128
      {"qpdf/enc-R2,V1,U=view,O=master.pdf", "master", IdentityKind::Rsa2048, 1},   // RC4 40, owner password
      {"qpdf/enc-XI-R6,V5,U=view,O=master.pdf", "view", IdentityKind::Chain, 2},    // AES-256
      {"pdfjs/issue6010_2.pdf", "\xc3\xa6\xc3\xb8\xc3\xa5", IdentityKind::Rsa2048, 1},  // non-ASCII password
  };
  orvtest::TempDir out;
  int n = 0;
  for (const Case& c : cases) {
    const auto input = corpus / c.file;
    if (!std::filesystem::exists(input)) {
      ADD_FAILURE() << "missing corpus file " << c.file;
      continue;
    }
    const auto output = out / ("signed" + std::to_string(n++) + ".pdf");
    TOrvelPDF engine;
    ASSERT_EQ(engine.SignFileWithCertificate(P(input), UTF8ToWide(c.password), u"Signature \u00e9", P(output),
                                             P(Identity(c.identity)), u"p\u00e4ss", u"Approved", u"Z\u00fcrich",
                                             u"qa@example.org"),
              1)
        << c.file;
    const std::string before = orvtest::ReadFileBytes(input);
    const std::string after = orvtest::ReadFileBytes(output);
    EXPECT_EQ(after.compare(0, before.size(), before), 0) << c.file << ": the input is not a prefix";

    const std::string verdict = PdfSig(output, c.password);
    EXPECT_NE(verdict.find("Signature is Valid."), std::string::npos) << c.file << "\n" << verdict;
    EXPECT_NE(verdict.find("Total document signed"), std::string::npos) << c.file << "\n" << verdict;
    EXPECT_NE(verdict.find("adbe.pkcs7.sha1"), std::string::npos) << c.file;
    // The field's name is readable, so it was encrypted with the right key in encrypted files.
    EXPECT_NE(verdict.find("Signature Field Name: Signature \xc3\xa9"), std::string::npos) << c.file << "\n" << verdict;

    std::vector<std::string> check = {"qpdf", "--check"};
    if (*c.password) check.push_back(std::string("--password=") + c.password);
    check.push_back(output.string());
    const auto checked = orvtest::RunTool(check);
    EXPECT_EQ(checked.exit_code, 0) << c.file << "\n" << checked.out << checked.err;

    std::string why;
    EXPECT_EQ(VerifyLastSignature(after, why), c.certificates) << c.file << ": " << why;
  }
}

// A damaged signed file is reported as such: the checks above can fail.
TEST_F(SignTest, TamperingIsDetected) {
  ORV_REQUIRE_TOOL("pdfsig");
  orvtest::TempDir out;
  orvtest::WriteFileBytes(out / "in.pdf", MinimalPdf());
  TOrvelPDF engine;
  ASSERT_EQ(engine.SignFileWithCertificate(P(out / "in.pdf"), u"", u"Ready", P(out / "s.pdf"),
                                           P(Identity(IdentityKind::Rsa2048)), u"p\u00e4ss", u"", u"", u""),
            1);
  std::string bytes = orvtest::ReadFileBytes(out / "s.pdf");
  EXPECT_NE(PdfSig(out / "s.pdf", "").find("Signature is Valid."), std::string::npos);
  // The existing unsigned signature field was used: the update rewrites object 5, no second field.
  const size_t rewritten = bytes.rfind("/T (Ready)");
  ASSERT_NE(rewritten, std::string::npos);
  EXPECT_EQ(bytes.rfind(" obj", rewritten), bytes.rfind("\n5 0 obj", rewritten) + 4);
  EXPECT_GT(rewritten, bytes.find("%%EOF"));                    // in the update
  EXPECT_EQ(bytes.find("/FT /Sig", bytes.find("%%EOF")), bytes.rfind("/FT /Sig"));  // one widget there
  bytes[10] = bytes[10] == 'x' ? 'y' : 'x';
  orvtest::WriteFileBytes(out / "t.pdf", bytes);
  EXPECT_NE(PdfSig(out / "t.pdf", "").find("Digest Mismatch"), std::string::npos);
  std::string why;
  EXPECT_EQ(VerifyLastSignature(bytes, why), -1);
}

TEST_F(SignTest, ResultCodes) {
  orvtest::TempDir dir;
  const auto good = dir / "good.pdf";
  orvtest::WriteFileBytes(good, MinimalPdf());
  orvtest::WriteFileBytes(dir / "empty.pdf", "");
  orvtest::WriteFileBytes(dir / "notpdf.pdf", "hello, this is text\n");
  orvtest::WriteFileBytes(dir / "empty.p12", "");
  orvtest::WriteFileBytes(dir / "text.p12", "-----BEGIN NOTHING-----\n");
  // An encrypted input (made by this engine) for the wrong password.
  {
    TOrvelPDF engine;
    ASSERT_TRUE(engine.OpenFile(P(good), u""));
    ASSERT_EQ(engine.EncryptDocument(u"own", u"usr", 3, engine.PackPermissions(1, 1, 1, 1, 1, 1, 1, 1)), 1);
    ASSERT_EQ(engine.WriteFile(P(dir / "enc.pdf")), 1);
  }
  // An already signed file, for signing its field again.
  {
    TOrvelPDF engine;
    ASSERT_EQ(engine.SignFileWithCertificate(P(good), u"", u"Done", P(dir / "signed.pdf"),
                                             P(Identity(IdentityKind::Rsa2048)), u"p\u00e4ss", u"", u"", u""),
              1);
  }
  const auto rsa = Identity(IdentityKind::Rsa2048);
  struct Case {
    const char* what;
    std::filesystem::path input;
    std::u16string openPassword, field;
    std::filesystem::path output, certificate;
    std::u16string certificatePassword;
    int32_t result;
  } cases[] = {
      {"signed", good, u"", u"New", dir / "o1.pdf", rsa, u"p\u00e4ss", 1},
      {"existing unsigned signature field", good, u"", u"Ready", dir / "o2.pdf", rsa, u"p\u00e4ss", 1},
      {"encrypted, user password", dir / "enc.pdf", u"usr", u"S", dir / "o3.pdf", rsa, u"p\u00e4ss", 1},
      {"input missing", dir / "none.pdf", u"", u"S", dir / "x.pdf", rsa, u"p\u00e4ss", 2},
      {"input unreadable", dir / "empty.pdf", u"", u"S", dir / "x.pdf", rsa, u"p\u00e4ss", 3},
      {"input a folder", dir.Path(), u"", u"S", dir / "x.pdf", rsa, u"p\u00e4ss", 2},
      {"wrong open password", dir / "enc.pdf", u"nope", u"S", dir / "x.pdf", rsa, u"p\u00e4ss", 4},
      {"input not a PDF", dir / "notpdf.pdf", u"", u"S", dir / "x.pdf", rsa, u"p\u00e4ss", 4},
      {"certificate missing", good, u"", u"S", dir / "x.pdf", dir / "none.p12", u"p\u00e4ss", 5},
      {"certificate unreadable", good, u"", u"S", dir / "x.pdf", dir / "empty.p12", u"p\u00e4ss", 6},
      {"wrong certificate password", good, u"", u"S", dir / "x.pdf", rsa, u"pass", 7},
      {"not PKCS#12", good, u"", u"S", dir / "x.pdf", dir / "text.p12", u"p\u00e4ss", 8},
      {"no private key", good, u"", u"S", dir / "x.pdf", Identity(IdentityKind::NoKey), u"p\u00e4ss", 9},
      {"output folder missing", good, u"", u"S", dir / "no" / "x.pdf", rsa, u"p\u00e4ss", 10},
      {"output is the input", good, u"", u"S", good, rsa, u"p\u00e4ss", 10},
      {"empty field name", dir / "none.pdf", u"", u"", dir / "x.pdf", dir / "none.p12", u"", 12},
      {"name of a text field", good, u"", u"Name", dir / "x.pdf", rsa, u"p\u00e4ss", 0},
      {"name of a signed field", dir / "signed.pdf", u"", u"Done", dir / "x.pdf", rsa, u"p\u00e4ss", 0},
      {"dotted name", good, u"", u"a.b", dir / "x.pdf", rsa, u"p\u00e4ss", 0},
  };
  const std::string goodBytes = orvtest::ReadFileBytes(good);
  for (const Case& c : cases) {
    std::filesystem::remove(dir / "x.pdf");
    TOrvelPDF engine;
    EXPECT_EQ(engine.SignFileWithCertificate(P(c.input), c.openPassword, c.field, P(c.output), P(c.certificate),
                                             c.certificatePassword, u"r", u"l", u"c"),
              c.result)
        << c.what;
    if (c.result != 1) EXPECT_FALSE(std::filesystem::exists(dir / "x.pdf")) << c.what << ": an output was left";
  }
  EXPECT_EQ(orvtest::ReadFileBytes(good), goodBytes) << "the input was changed";
}

}  // namespace

namespace {

// The driver's sign, encrypt and decrypt commands, and no password in anything they print.
TEST_F(SignTest, DriverCommandsPrintNoPassword) {
  const std::string driver = std::string(ORV_BINARY_DIR) + "/tools/pdfdriver";
  if (access(driver.c_str(), X_OK) != 0) GTEST_SKIP() << "the driver is not built: " << driver;
  ORV_REQUIRE_TOOL("pdfsig");
  orvtest::TempDir dir;
  const std::string in = (dir / "in.pdf").string();
  orvtest::WriteFileBytes(in, MinimalPdf());
  const std::string enc = (dir / "enc.pdf").string();
  const std::string p12 = Identity(IdentityKind::EcP256).string();
  const std::string pfxPassword = "p\xc3\xa4ss";
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string stdoutText;
  } cases[] = {
      {{"encrypt", in, enc, "Owner-Secret-1", "User-Secret-2", "3"}, 0, ""},
      {{"sign", enc, (dir / "s.pdf").string(), p12, pfxPassword, "Sig", "--password", "User-Secret-2"}, 0, "1\n"},
      {{"sign", enc, (dir / "x.pdf").string(), p12, pfxPassword, "Sig", "--password", "Wrong-Secret-3"}, 1, "4\n"},
      {{"sign", in, (dir / "x.pdf").string(), p12, "Wrong-Secret-4", "Sig"}, 1, "7\n"},
      {{"decrypt", enc, (dir / "plain.pdf").string(), "User-Secret-2"}, 1, ""},   // the user may not remove it
      {{"decrypt", enc, (dir / "plain.pdf").string(), "Owner-Secret-1"}, 0, ""},
      {{"decrypt", enc, (dir / "plain.pdf").string(), "Wrong-Secret-5"}, 1, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {driver};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = orvtest::RunTool(argv);
    EXPECT_EQ(r.exit_code, c.exitCode) << c.args[0] << "\n" << r.err;
    EXPECT_EQ(r.out, c.stdoutText) << c.args[0];
    for (const char* secret : {"Secret", "\xc3\xa4"})
      EXPECT_EQ((r.out + r.err).find(secret), std::string::npos) << c.args[0] << " printed a password:\n" << r.err;
  }
  const std::string verdict = PdfSig(dir / "s.pdf", "User-Secret-2");
  EXPECT_NE(verdict.find("Signature is Valid."), std::string::npos) << verdict;
  EXPECT_EQ(orvtest::RunTool({"qpdf", "--show-encryption", (dir / "plain.pdf").string()}).out.find("not encrypted") !=
                std::string::npos,
            true);
}

}  // namespace
