// Signing through the engine interface, checked by outside tools: pdfsig validates the signature,
// the openssl command verifies the detached CMS message over the signed ranges up to the
// certificate's root, qpdf checks the file and its kept encryption, the input is a prefix of the
// output, and OpenSSL in-process reads the message's digest, attributes and certificates.
// Certificates are made at test time. Every result code of the call has a case in one table.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/api/OrvelPDF.h"
#include "engine/core/OrvelPDFPaths.h"
#include "engine/core/OrvelPDFTextCodecs.h"
#include "tests/engine/security/HexBytes.h"
#include "support/SigningFixtures.h"
#include "support/TestSupport.h"

namespace {

using orvtest::IdentityKind;

std::u16string P(const std::filesystem::path& Path) { return NativeToPath(Path.string()); }

// Each identity is made when a test first asks for it, once per test program (ctest runs every
// test in a program of its own: making all of them for each would cost more than most tests).
class SignTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (orvtest::HaveTool("openssl")) dir_ = new orvtest::TempDir;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
    identities_.clear();
  }
  void SetUp() override { ORV_REQUIRE_TOOL("openssl"); }
  static std::filesystem::path Identity(IdentityKind Kind) {
    std::filesystem::path& id = identities_[Kind];
    if (id.empty()) {
      std::string error;
      id = orvtest::MakeIdentity(dir_->Path(), Kind, "p\u00e4ss", &error);
      EXPECT_FALSE(id.empty()) << "identity " << static_cast<int>(Kind) << " not made: " << error;
    }
    return id;
  }
  static std::filesystem::path Anchor(IdentityKind Kind) {
    Identity(Kind);
    return orvtest::TrustAnchor(dir_->Path(), Kind);
  }
  static orvtest::TempDir* dir_;
  static std::map<IdentityKind, std::filesystem::path> identities_;
};
orvtest::TempDir* SignTest::dir_ = nullptr;
std::map<IdentityKind, std::filesystem::path> SignTest::identities_;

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

// The last signature of a signed file: its byte ranges [0 a b c] read from /ByteRange, the bytes
// they cover, and the DER of /Contents. Empty Der when the ranges are unusable.
struct SignedParts {
  long long a = 0, b = 0, c = 0;
  std::string Content, Der;
};

SignedParts LastSignature(const std::string& Bytes, std::string& Why) {
  SignedParts parts;
  const size_t range = Bytes.rfind("/ByteRange [");
  long long zero = -1;
  if (range == std::string::npos ||
      std::sscanf(Bytes.c_str() + range + 12, "%lld %lld %lld %lld", &zero, &parts.a, &parts.b, &parts.c) != 4 ||
      zero != 0 || static_cast<size_t>(parts.b + parts.c) != Bytes.size() || parts.a < 1 || parts.b <= parts.a + 2 ||
      Bytes[static_cast<size_t>(parts.a)] != '<' || Bytes[static_cast<size_t>(parts.b - 1)] != '>') {
    Why = "no usable /ByteRange";
    return parts;
  }
  for (long long i = parts.a + 1; i + 1 < parts.b - 1; i += 2)
    parts.Der += static_cast<char>(std::stoi(Bytes.substr(static_cast<size_t>(i), 2), nullptr, 16));
  parts.Content = Bytes.substr(0, static_cast<size_t>(parts.a)) + Bytes.substr(static_cast<size_t>(parts.b));
  return parts;
}

// Verifies the last signature of the file in-process: a detached CMS message over the two ranges,
// SHA-256, with its three signed attributes. The number of certificates carried, -1 on failure.
int VerifyLastSignature(const std::string& Bytes, std::string& Why) {
  const SignedParts parts = LastSignature(Bytes, Why);
  if (parts.Der.empty()) return -1;
  const orvtest::SignatureFacts facts = orvtest::InspectDetachedSignature(parts.Der, parts.Content);
  if (!facts.Verified) Why = facts.Why;
  else if (!facts.Detached) Why = "content encapsulated";
  else if (facts.DigestAlgorithm != "SHA256") Why = "digest " + facts.DigestAlgorithm;
  else if (!facts.ContentType || !facts.MessageDigest || !facts.SigningTime) Why = "a signed attribute is missing";
  else return facts.Certificates;
  return -1;
}

// The openssl command's verdict on the last signature of File, the certificate Anchor trusted
// (the signer's own certificate, or the root of its chain).
orvtest::ToolResult OpensslVerify(const std::filesystem::path& File, const std::filesystem::path& Anchor) {
  std::string why;
  const SignedParts parts = LastSignature(orvtest::ReadFileBytes(File), why);
  const auto der = File.string() + ".sig.der", content = File.string() + ".signed-bytes";
  orvtest::WriteFileBytes(der, parts.Der);
  orvtest::WriteFileBytes(content, parts.Content);
  return orvtest::RunTool({"openssl", "cms", "-verify", "-inform", "DER", "-in", der, "-content", content, "-binary",
                           "-CAfile", Anchor.string(), "-purpose", "any", "-out", "/dev/null"});
}

// What qpdf says of a file's encryption (with the password when given).
std::string ShowEncryption(const std::filesystem::path& File, const std::string& Password) {
  std::vector<std::string> args = {"qpdf", "--show-encryption"};
  if (!Password.empty()) args.push_back("--password=" + Password);
  args.push_back(File.string());
  const auto r = orvtest::RunTool(args);
  return r.out + r.err;
}

// The checks every signed file passes: the input an exact prefix of the output, pdfsig's verdict,
// the openssl command's verification up to Anchor, the in-process reading (Certificates carried)
// and, for an encrypted input, the encryption kept as it was.
void ExpectSignedValidly(const std::string& What, const std::filesystem::path& Input,
                         const std::filesystem::path& Output, const std::string& Password,
                         const std::filesystem::path& Anchor, int Certificates) {
  const std::string before = orvtest::ReadFileBytes(Input);
  const std::string after = orvtest::ReadFileBytes(Output);
  EXPECT_GT(after.size(), before.size()) << What;
  EXPECT_EQ(after.compare(0, before.size(), before), 0) << What << ": the input is not a prefix";

  const std::string verdict = PdfSig(Output, Password);
  for (const char* line : {"Signature Validation: Signature is Valid.", "Signature Type: adbe.pkcs7.detached",
                           "Signing Hash Algorithm: SHA-256", "Total document signed"})
    EXPECT_NE(verdict.find(line), std::string::npos) << What << ": no \"" << line << "\" in\n" << verdict;

  const orvtest::ToolResult cms = OpensslVerify(Output, Anchor);
  EXPECT_EQ(cms.exit_code, 0) << What << "\n" << cms.err;
  EXPECT_NE(cms.err.find("Verification successful"), std::string::npos) << What << "\n" << cms.err;

  std::string why;
  EXPECT_EQ(VerifyLastSignature(after, why), Certificates) << What << ": " << why;

  const std::string encryption = ShowEncryption(Input, Password);
  EXPECT_EQ(ShowEncryption(Output, Password), encryption) << What;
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
    EXPECT_NE(verdict.find("adbe.pkcs7.detached"), std::string::npos) << c.file;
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

// Plain encrypted by this engine at Strength into Output, with the user password "usr" and the
// owner password "own", everything allowed.
bool WriteEncryptedInput(const std::filesystem::path& Plain, const std::filesystem::path& Output, int32_t Strength) {
  TOrvelPDF engine;
  return engine.OpenFile(P(Plain), u"") == 1 &&
         engine.EncryptDocument(u"own", u"usr", Strength, engine.PackPermissions(1, 1, 1, 1, 1, 1, 1, 1)) == 1 &&
         engine.WriteFile(P(Output)) == 1;
}

// RSA and EC keys, self-signed and with a chain (one through an intermediate CA), on plain and
// encrypted inputs: every signed file passes the outside verifiers, and an encrypted one keeps its
// encryption.
TEST_F(SignTest, OutsideVerifiersAcceptEachKindOfKey) {
  ORV_REQUIRE_TOOL("pdfsig");
  ORV_REQUIRE_TOOL("qpdf");
  orvtest::TempDir dir;
  const auto plain = dir / "plain.pdf";
  orvtest::WriteFileBytes(plain, MinimalPdf());
  // Encrypted inputs made by this engine: RC4 128 and AES-256.
  for (int32_t strength : {1, 3}) ASSERT_TRUE(WriteEncryptedInput(plain, dir / ("enc" + std::to_string(strength) + ".pdf"), strength));
  // And by qpdf at AES-128 with a password PDFDocEncoding cannot hold: it stores the UTF-8 bytes,
  // and the open password is taken as typed.
  const std::string japanese = "\xe6\x97\xa5\xe6\x9c\xac";  // 日本
  const auto made = orvtest::RunTool({"qpdf", plain.string(), "--encrypt", japanese, japanese, "128", "--use-aes=y",
                                      "--", (dir / "foreign.pdf").string()});
  ASSERT_TRUE(made.exit_code == 0 || made.exit_code == 3) << made.err;
  struct Case {
    IdentityKind identity;
    int certificates;
    std::filesystem::path input;
    std::string password;
  } cases[] = {
      {IdentityKind::Rsa2048, 1, plain, ""},
      {IdentityKind::Rsa2048, 1, dir / "enc3.pdf", "usr"},
      {IdentityKind::EcP256, 1, dir / "enc1.pdf", "usr"},
      {IdentityKind::Chain, 2, plain, ""},
      {IdentityKind::EcIntermediate, 3, plain, ""},
      {IdentityKind::EcIntermediate, 3, dir / "enc3.pdf", "usr"},
      {IdentityKind::EcP256, 1, dir / "foreign.pdf", japanese},
  };
  int n = 0;
  for (const Case& c : cases) {
    const auto output = dir / ("signed" + std::to_string(n++) + ".pdf");
    const std::string what = Identity(c.identity).filename().string() + " on " + c.input.filename().string();
    TOrvelPDF engine;
    ASSERT_EQ(engine.SignFileWithCertificate(P(c.input), UTF8ToWide(c.password), u"Signature1", P(output),
                                             P(Identity(c.identity)), u"p\u00e4ss", u"Approved", u"Here", u"me"),
              1)
        << what;
    ExpectSignedValidly(what, c.input, output, c.password, Anchor(c.identity), c.certificates);
    if (!c.password.empty()) {
      EXPECT_NE(ShowEncryption(output, c.password).find("R = "), std::string::npos) << what;
    }
  }
}

// The texts of a signature (reason, location, contact) are PDF text strings: PDFDocEncoding when
// every character has a byte there, else UTF-16BE with its byte order mark. qpdf decodes them as
// typed (pdfsig 22.12 does not print them; it checks the signatures), on a plain and an AES-256
// input.
TEST_F(SignTest, SignatureTextsInEveryScript) {
  ORV_REQUIRE_TOOL("pdfsig");
  ORV_REQUIRE_TOOL("qpdf");
  orvtest::TempDir dir;
  const auto plain = dir / "plain.pdf";
  orvtest::WriteFileBytes(plain, MinimalPdf());
  const auto encrypted = dir / "aes256.pdf";
  ASSERT_TRUE(WriteEncryptedInput(plain, encrypted, 3));
  struct Case {
    const char* script;
    std::u16string texts[3];  // reason, location, contact
    const char* docBytes[3];  // their PDFDocEncoding bytes, or nothing (UTF-16)
  } cases[] = {
      {"Latin", {u"Approved \u00e9t\u00e9 \u2022", u"Z\u00fcrich", u"Ren\u00e9e"},
       {"Approved \xe9t\xe9 \x80", "Z\xfcrich", "Ren\xe9" "e"}},
      {"Japanese", {u"\u627f\u8a8d \u00e9", u"\u6771\u4eac", u"\u5c71\u7530"}, {}},
      {"Greek", {u"\u0388\u03b3\u03ba\u03c1\u03b9\u03c3\u03b7", u"\u0391\u03b8\u03ae\u03bd\u03b1", u"\u0395\u03bb\u03ad\u03bd\u03b7"}, {}},
      {"Cyrillic and Arabic",
       {u"\u0423\u0442\u0432\u0435\u0440\u0436\u0434\u0435\u043d\u043e", u"\u041c\u043e\u0441\u043a\u0432\u0430",
        u"\u0645\u0631\u062d\u0628\u0627"},
       {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    for (const auto& [input, password] : {std::pair{plain, std::string()}, std::pair{encrypted, std::string("usr")}}) {
      const auto output = dir / ("texts" + std::to_string(n++) + ".pdf");
      const std::string what = std::string(c.script) + " on " + input.filename().string();
      TOrvelPDF engine;
      ASSERT_EQ(engine.SignFileWithCertificate(P(input), UTF8ToWide(password), u"Signature1", P(output),
                                               P(Identity(IdentityKind::Rsa2048)), u"p\u00e4ss", c.texts[0],
                                               c.texts[1], c.texts[2]),
                1)
          << what;
      ExpectSignedValidly(what, input, output, password, Anchor(IdentityKind::Rsa2048), 1);
      std::vector<std::string> args = {"qpdf", "--json"};
      if (!password.empty()) args.push_back("--password=" + password);
      args.push_back(output.string());
      const auto json = orvtest::RunTool(args);
      const char* keys[] = {"/Reason", "/Location", "/ContactInfo"};
      for (int k = 0; k < 3; ++k) {
        // qpdf gives a string it takes for text as "u:" and UTF-8, others as "b:" and hex.
        const std::string key = std::string("\"") + keys[k] + "\": ";
        const std::string asText = key + "\"u:" + WideToUTF8(c.texts[k]) + "\"";
        const std::string asBytes = c.docBytes[k] ? key + "\"b:" + orvtest::Hex(c.docBytes[k]) + "\"" : asText;
        EXPECT_TRUE(json.out.find(asText) != std::string::npos || json.out.find(asBytes) != std::string::npos)
            << what << ": no " << asText << " nor " << asBytes;
      }
    }
  }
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
  // A certificate protected with "??": two characters Windows-1252 lacks are no stand-ins for it.
  std::string error;
  std::filesystem::create_directories(dir / "questions");
  const auto questions = orvtest::MakeIdentity(dir / "questions", IdentityKind::EcP256, "??", &error);
  ASSERT_FALSE(questions.empty()) << error;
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
      {"\"??\" certificate, Japanese password", good, u"", u"S", dir / "x.pdf", questions, u"\u65e5\u672c", 7},
      {"\"??\" certificate, Greek password", good, u"", u"S", dir / "x.pdf", questions, u"\u03b1\u03b2", 7},
      {"\"??\" certificate, unpaired surrogates", good, u"", u"S", dir / "x.pdf", questions, u"\xdfff\xd800", 7},
      {"\"??\" certificate, its password", good, u"", u"S", dir / "o4.pdf", questions, u"??", 1},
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
    if (c.result != 1) {
      EXPECT_FALSE(std::filesystem::exists(dir / "x.pdf")) << c.what << ": an output was left";
    }
  }
  EXPECT_EQ(orvtest::ReadFileBytes(good), goodBytes) << "the input was changed";
}

}  // namespace

namespace {

// The driver signs with an RSA key and with an EC key under an intermediate CA, as the window does.
TEST_F(SignTest, DriverSignaturesPassOutsideVerifiers) {
  const std::string driver = std::string(ORV_BINARY_DIR) + "/tools/pdfdriver";
  if (access(driver.c_str(), X_OK) != 0) GTEST_SKIP() << "the driver is not built: " << driver;
  ORV_REQUIRE_TOOL("pdfsig");
  ORV_REQUIRE_TOOL("qpdf");
  orvtest::TempDir dir;
  const auto in = dir / "in.pdf";
  orvtest::WriteFileBytes(in, MinimalPdf());
  struct Case {
    IdentityKind identity;
    int certificates;
  } cases[] = {{IdentityKind::Rsa2048, 1}, {IdentityKind::EcIntermediate, 3}};
  for (const Case& c : cases) {
    const auto out = dir / (Identity(c.identity).stem().string() + ".pdf");
    const auto r = orvtest::RunTool({driver, "sign", in.string(), out.string(), Identity(c.identity).string(),
                                     "p\xc3\xa4ss", "Approval", "--reason", "Agreed", "--location", "Office"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "1\n");
    ExpectSignedValidly(out.filename().string(), in, out, "", Anchor(c.identity), c.certificates);
  }
}

// The driver takes passwords as UTF-8 arguments: 日本 at AES-256 opens in qpdf as typed and not
// as "??"; AES-128 cannot hold it and says so (105), writing nothing.
TEST_F(SignTest, DriverEncryptsWithPasswordsInOtherScripts) {
  const std::string driver = std::string(ORV_BINARY_DIR) + "/tools/pdfdriver";
  if (access(driver.c_str(), X_OK) != 0) GTEST_SKIP() << "the driver is not built: " << driver;
  ORV_REQUIRE_TOOL("qpdf");
  orvtest::TempDir dir;
  const std::string in = (dir / "in.pdf").string(), out = (dir / "out.pdf").string();
  orvtest::WriteFileBytes(in, MinimalPdf());
  const std::string japanese = "\xe6\x97\xa5\xe6\x9c\xac";
  const auto made = orvtest::RunTool({driver, "encrypt", in, out, japanese, japanese, "3"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  EXPECT_EQ(orvtest::RunTool({"qpdf", "--check", "--password=" + japanese, out}).exit_code, 0);
  EXPECT_EQ(orvtest::RunTool({"qpdf", "--check", "--password-mode=bytes", "--password=??", out}).exit_code, 2);
  const std::string refused = (dir / "refused.pdf").string();
  const auto r = orvtest::RunTool({driver, "encrypt", in, refused, japanese, japanese, "2"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("error 105"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(refused));
}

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
