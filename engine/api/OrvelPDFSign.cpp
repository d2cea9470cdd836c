// The facade's signing call: one signer per call, its steps' codes translated into the result.
#include <optional>

#include "engine/api/OrvelPDF.h"
#include "engine/core/OrvelPDFTextCodecs.h"
#include "engine/security/OrvelPDFPasswordText.h"
#include "engine/security/OrvelPDFSigner.h"
#include "platform/Crypto.h"

namespace {

// The byte forms of a typed certificate password, each left out when it would need a stand-in for
// a character ("??" for two characters Windows-1252 lacks would open a file protected with "??").
// Wipes the copies it holds when it goes.
struct TPasswordCopies {
  std::optional<std::string> Ansi, UTF8;
  explicit TPasswordCopies(const std::u16string& Text)
      : Ansi(PasswordToWindows1252(Text)), UTF8(PasswordToWholeUTF8(Text)) {}
  ~TPasswordCopies() {
    if (Ansi) plat::SecureWipe(*Ansi);
    if (UTF8) plat::SecureWipe(*UTF8);
  }
  TPasswordCopies(const TPasswordCopies&) = delete;
  TPasswordCopies& operator=(const TPasswordCopies&) = delete;
};

}  // namespace

int32_t TOrvelPDF::SignFileWithCertificate(const std::u16string& InputFile, const std::u16string& OpenPassword,
                                           const std::u16string& FieldName, const std::u16string& OutputFile,
                                           const std::u16string& CertificateFile,
                                           const std::u16string& CertificatePassword, const std::u16string& Reason,
                                           const std::u16string& Location, const std::u16string& Contact) {
  if (FieldName.empty()) return 12;
  try {
    TOrvelPDFSigner signer;
    switch (signer.OpenInput(InputFile, OpenPassword)) {
      case 0: break;
      case 1: return 2;
      case 2: return 3;
      case 3: return 4;
      default: return 0;
    }
    {
      TPasswordCopies certificate(CertificatePassword);
      switch (signer.LoadCertificate(CertificateFile, certificate.Ansi, certificate.UTF8)) {
        case 0: break;
        case 1: return 5;
        case 2: return 6;
        case 3: return 7;
        case 4: return 8;
        case 5: return 9;
        default: return 0;
      }
    }
    if (!signer.PrepareSignature(FieldName)) return 0;
    // PDF text strings: PDFDocEncoding when every character has a byte there, else UTF-16BE.
    signer.SetSignatureText(0, EncodePDFTextString(Reason));
    signer.SetSignatureText(1, EncodePDFTextString(Location));
    signer.SetSignatureText(2, EncodePDFTextString(Contact));
    if (!signer.WriteOutput(OutputFile)) return 10;
    return signer.ApplySignature() ? 1 : 11;
  } catch (...) {
    return 0;
  }
}
