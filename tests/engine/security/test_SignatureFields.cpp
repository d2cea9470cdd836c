// Form fields for signing on the direct-access document, and the signer's patching: full names
// (parents, cycles, encrypted titles), new form and field numbering with what is recorded as
// changed, values, refused names, the byte-range arithmetic and a signature that does not fit its
// placeholder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/OrvelPDFPaths.h"
#include "engine/core/PDFObjects.h"
#include "engine/core/SmartPDFReader.h"
#include "engine/security/OrvelPDFSigner.h"
#include "engine/security/SmartPDFDocument.h"
#include "engine/security/SmartPDFInfo.h"
#include "platform/Stream.h"
#include "QpdfEncryption.h"
#include "SecurityFixtures.h"
#include "support/SigningFixtures.h"
#include "support/TestSupport.h"

namespace {

using orvtest::BuildPlainPdf;

struct TOpened {
  TOpened(std::string Bytes, const std::string& Password = {})
      : Stream(std::move(Bytes)), Reader(Stream), Info(Reader, Password, true), Doc(Reader) {
    Doc.Security = &Info;
  }
  plat::TMemoryStream Stream;
  TSmartPDFReader Reader;
  TSmartPDFInfo Info;
  TSmartPDFDocument Doc;
};

// Fields: 5 "a" with kid 6 "b"; 7 "sig" a signature field with a direct /V; 8 "text" a text
// field whose /V is object 9; 10 and 11 are parents of each other; 12 is only a kid of 5.
std::string FormPdf() {
  return BuildPlainPdf(
      {
          "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [7 0 R] >>",
          "<< /Fields [5 0 R 7 0 R 8 0 R 10 0 R (not a reference)] >>",
          "<< /T (a) /Kids [6 0 R 12 0 R] >>",
          "<< /T (b) /Parent 5 0 R /FT /Tx >>",
          "<< /T (sig) /FT /Sig /V << /Type /Sig >> /Type /Annot /Subtype /Widget /Rect [0 0 0 0] >>",
          "<< /T (text) /FT /Tx /V 9 0 R >>",
          "(hello)",
          "<< /T (loop) /Parent 11 0 R >>",
          "<< /T (back) /Parent 10 0 R >>",
          "<< /T (kid) /Parent 5 0 R /FT /Sig >>",
      },
      "/Root 1 0 R");
}

TEST(SignatureFields, NamesAndLookups) {
  TOpened o(FormPdf());
  TSmartPDFDocument& doc = o.Doc;
  struct Case {
    int32_t object;
    std::u16string fullName;
  } names[] = {{5, u"a"}, {6, u"a.b"}, {12, u"a.kid"}, {7, u"sig"}};
  for (const Case& c : names) EXPECT_EQ(doc.FieldFullName(doc.Pool.NewIndRef(c.object, 0)), c.fullName) << c.object;
  // A /Parent cycle ends; each field of the loop is named once.
  EXPECT_EQ(doc.FieldFullName(doc.Pool.NewIndRef(10, 0)), u"back.loop");
  EXPECT_EQ(doc.FieldFullName(doc.Pool.NewIndRef(11, 0)), u"loop.back");

  struct Lookup {
    std::u16string name;
    int32_t object;  // 0: not found
    bool signature;
    int32_t valueObject;
  } lookups[] = {
      {u"a", 5, false, 0},     {u"sig", 7, true, 0},  // a direct /V dictionary has no number
      {u"text", 8, false, 9},  {u"a.b", 0, false, 0},  // only top-level fields are looked at
      {u"a.kid", 0, false, 0}, {u"Sig", 0, false, 0}, {u"", 0, false, 0},
  };
  for (const Lookup& l : lookups) {
    TPDFIndRef* ref = doc.FindFieldByName(l.name);
    EXPECT_EQ(ref ? ref->ObjectNumber : 0, l.object) << std::string(l.name.begin(), l.name.end());
    EXPECT_EQ(doc.HasSignatureField(l.name), l.signature);
    EXPECT_EQ(doc.FieldValueObjectNumber(l.name), l.valueObject);
  }
}

TEST(SignatureFields, NewFormAndFieldAreNumberedAndRecorded) {
  TOpened o(BuildPlainPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"},
                          "/Root 1 0 R"));
  TSmartPDFDocument& doc = o.Doc;
  EXPECT_EQ(doc.FindFieldByName(u"S"), nullptr);
  TPDFIndRef* page = doc.PageRef(1);
  ASSERT_NE(page, nullptr);
  TPDFIndRef* field = doc.AddSignatureField(u"S", page);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(doc.AcroFormRef->ObjectNumber, 4);  // highest + 1
  EXPECT_EQ(field->ObjectNumber, 5);            // highest + 2
  for (int32_t n : {1, 3, 4, 5}) EXPECT_TRUE(doc.IsChanged(n)) << n;
  EXPECT_FALSE(doc.IsChanged(2));
  EXPECT_EQ(doc.GetObject(5)->WriteToString().find("/T (S)") != std::string::npos, true);
  const std::string widget = doc.GetObject(5)->WriteToString();
  for (const char* entry : {"/Type /Annot", "/Subtype /Widget", "/FT /Sig", "/F 4", "/Rect [ 0 0 0 0 ]", "/P 3 0 R"})
    EXPECT_NE(widget.find(entry), std::string::npos) << entry << " in " << widget;
  EXPECT_NE(doc.GetObject(3)->WriteToString().find("/Annots [ 5 0 R ]"), std::string::npos);
  EXPECT_TRUE(doc.HasSignatureField(u"S"));

  // The value goes to this field, as a new object.
  EXPECT_TRUE(doc.SetFieldValue(field, "<< /Type /Sig /Reason (x) >>"));
  EXPECT_EQ(doc.FieldValueObjectNumber(field), 6);
  EXPECT_FALSE(doc.SetFieldValue(doc.Pool.NewIndRef(99, 0), "<< >>"));

  // Refused names: none, and partial names holding ".".
  for (const std::u16string& name : {std::u16string(), std::u16string(u"a.b"), std::u16string(u".")})
    EXPECT_EQ(doc.AddSignatureField(name, page), nullptr);
  // A name outside PDFDocEncoding is stored as UTF-16 and found again.
  TPDFIndRef* wide = doc.AddFormField(u"\u0417\u043d\u0430\u043a");
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(doc.FindFieldByName(u"\u0417\u043d\u0430\u043a")->ObjectNumber, wide->ObjectNumber);
}

// In encrypted files titles are decrypted for comparison and new ones are encrypted, whether the
// fields lie in object streams (plain in memory) or stand alone.
TEST(SignatureFields, EncryptedTitles) {
  ORV_REQUIRE_TOOL("qpdf");
  orvtest::TempDir dir;
  orvtest::WriteFileBytes(dir / "plain.pdf", FormPdf());
  for (const char* streams : {"--object-streams=disable", "--object-streams=generate"}) {
    for (const auto& c : orvtest::QpdfEncryptCases()) {
      const auto file = dir / (std::string(c.name) + ".pdf");
      ASSERT_TRUE(orvtest::QpdfEncrypt(file, "u", "o", c.encrypt_args, dir / "plain.pdf", {streams})) << c.name;
      TOpened o(orvtest::ReadFileBytes(file), "u");
      TSmartPDFDocument& doc = o.Doc;
      ASSERT_EQ(o.Info.Encrypted, 1);
      TPDFIndRef* kidOfA = doc.FindFieldByName(u"a");
      ASSERT_NE(kidOfA, nullptr) << c.name << " " << streams;
      EXPECT_TRUE(doc.HasSignatureField(u"sig")) << c.name;
      TPDFIndRef* added = doc.AddSignatureField(u"n\u00e9w", doc.PageRef(1));
      ASSERT_NE(added, nullptr);
      EXPECT_EQ(doc.FieldFullName(added), u"n\u00e9w") << c.name;
      // The title in memory is not the plain text.
      const auto* dict = PDFCast<TPDFDictionary>(doc.GetObject(added->ObjectNumber));
      const auto* title = PDFCast<TPDFString>(dict->GetValue("T", false));
      ASSERT_NE(title, nullptr);
      EXPECT_NE(title->GetValue(), "n\xe9w");
    }
  }
}

// The signer on a memory-made file: placeholder size, ranges that cover the file, the dictionary's
// entries in order, and a placeholder too small for the signature.
TEST(Signer, PlaceholderRangesAndTooSmallPlaceholder) {
  ORV_REQUIRE_TOOL("openssl");
  orvtest::TempDir dir;
  const auto p12 = orvtest::MakeIdentity(dir.Path(), orvtest::IdentityKind::Rsa2048, "pw");
  ASSERT_FALSE(p12.empty());
  const std::string input = BuildPlainPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"},
                                          "/Root 1 0 R");
  orvtest::WriteFileBytes(dir / "in.pdf", input);
  const std::u16string in = NativeToPath((dir / "in.pdf").string());

  for (bool shrink : {false, true}) {
    const std::u16string out = NativeToPath((dir / (shrink ? "small.pdf" : "out.pdf")).string());
    TOrvelPDFSigner signer;
    ASSERT_EQ(signer.OpenInput(in, u""), 0);
    ASSERT_EQ(signer.LoadCertificate(NativeToPath(p12.string()), "pw"), 0);
    ASSERT_TRUE(signer.PrepareSignature(u"Signature1"));
    signer.SetSignatureText(0, "");
    signer.SetSignatureText(1, "Here");
    signer.SetSignatureText(2, "");
    signer.SetSignatureText(3, "ignored");
    const std::string sample = signer.PFXFile.SignData(std::string(32, '\x33'));
    ASSERT_FALSE(sample.empty());
    const std::string contents = signer.SigDict->GetValue("Contents", false)->WriteToString();
    EXPECT_EQ(contents.size(), 2 * sample.size() + 512 + 2);
    if (shrink) signer.SigDict->SetValue("Contents", signer.Structure.ParseObject("<" + std::string(64, '0') + ">"));
    ASSERT_TRUE(signer.WriteOutput(out));
    const std::string path = PathToNative(out);
    EXPECT_EQ(signer.ApplySignature(), !shrink);
    const std::string bytes = orvtest::ReadFileBytes(path);
    EXPECT_EQ(bytes.compare(0, input.size(), input), 0) << "the input is a prefix of the output";
    const size_t dictStart = static_cast<size_t>(signer.SignDoc.ValueOffset);
    const std::string value = bytes.substr(dictStart, static_cast<size_t>(signer.SignDoc.ValueLength));
    // Entries in their order, empty texts kept.
    size_t at = 0;
    for (const char* key : {"/Type /Sig", "/Filter /Adobe.PPKLite", "/SubFilter /adbe.pkcs7.detached", "/Contents <",
                            "/ByteRange [", "/M (D:", "/Reason ()", "/Location (Here)", "/ContactInfo ()"}) {
      const size_t found = value.find(key, at);
      EXPECT_NE(found, std::string::npos) << key << " in\n" << value;
      if (found != std::string::npos) at = found;
    }
    EXPECT_EQ(value.find("ignored"), std::string::npos);
    const size_t c1 = dictStart + value.find('<', value.find("/Contents"));
    const size_t c2 = bytes.find('>', c1);
    if (shrink) {
      // Not applied: the placeholder keeps its zeros, nothing was cut into it.
      EXPECT_EQ(bytes.substr(c1 + 1, c2 - c1 - 1), std::string(64, '0'));
      continue;
    }
    long long a = -1, b = -1, c = -1, zero = -1;
    ASSERT_EQ(std::sscanf(bytes.c_str() + bytes.find("/ByteRange [", dictStart) + 12, "%lld %lld %lld %lld", &zero,
                          &a, &b, &c),
              4);
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(static_cast<size_t>(a), c1);
    EXPECT_EQ(static_cast<size_t>(b), c2 + 1);
    EXPECT_EQ(static_cast<size_t>(a + (b - a) + c), bytes.size());
    // Upper-case hexadecimal, then zeros.
    const std::string digits = bytes.substr(c1 + 1, c2 - c1 - 1);
    EXPECT_EQ(digits.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(digits.substr(digits.size() - 400), std::string(400, '0'));
  }
}

TEST(Signer, OutputThatIsTheInputIsRefused) {
  ORV_REQUIRE_TOOL("openssl");
  orvtest::TempDir dir;
  const auto p12 = orvtest::MakeIdentity(dir.Path(), orvtest::IdentityKind::EcP256, "pw");
  ASSERT_FALSE(p12.empty());
  const std::string input = BuildPlainPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                           "<< /Type /Page /Parent 2 0 R >>"},
                                          "/Root 1 0 R");
  orvtest::WriteFileBytes(dir / "in.pdf", input);
  std::filesystem::create_symlink(dir / "in.pdf", dir / "link.pdf");
  for (const char* name : {"in.pdf", "link.pdf"}) {
    TOrvelPDFSigner signer;
    ASSERT_EQ(signer.OpenInput(NativeToPath((dir / "in.pdf").string()), u""), 0);
    ASSERT_EQ(signer.LoadCertificate(NativeToPath(p12.string()), "pw"), 0);
    ASSERT_TRUE(signer.PrepareSignature(u"S"));
    EXPECT_FALSE(signer.WriteOutput(NativeToPath((dir / name).string()))) << name;
    EXPECT_EQ(orvtest::ReadFileBytes(dir / "in.pdf"), input) << name;
  }
}

}  // namespace
