/*
 * Builds signing identities for tests by running the openssl command through RunTool, and reads
 * detached CMS signatures with the OpenSSL library. MakeIdentity makes a key and certificate (or a
 * CA chain) for the chosen kind, then runs one pkcs12 export that bundles them into a .p12 file.
 * The only shared state is the folder Dir. Key, certificate and .p12 names carry the kind's
 * number, but the CA files of Chain and EcIntermediate have fixed names. TrustAnchor depends on
 * those same names.
 */
#include "support/SigningFixtures.h"

#include "support/TestSupport.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

namespace orvtest {

namespace {

// Gives true only on exit code 0; otherwise copies the tool's standard error into Error when a
// place for it is given.
bool Run(const std::vector<std::string>& Args, std::string* Error) {
  const ToolResult r = RunTool(Args);
  if (r.exit_code == 0) return true;
  if (Error) *Error = r.err;
  return false;
}

}  // namespace

std::filesystem::path MakeIdentity(const std::filesystem::path& Dir, IdentityKind Kind, const std::string& Password,
                                   std::string* Error) {
  // The enum value names the files, so different kinds can share one Dir: EcP256 is 2, which gives
  // key2.pem, cert2.pem and id2.p12.
  const std::string tag = std::to_string(static_cast<int>(Kind));
  const std::string key = (Dir / ("key" + tag + ".pem")).string();
  const std::string cert = (Dir / ("cert" + tag + ".pem")).string();
  const std::string p12 = (Dir / ("id" + tag + ".p12")).string();
  // The password goes to openssl on its command line in the "pass:" form.
  const std::string pass = "pass:" + Password;
  // The common start of the export; each case below appends the inputs for its kind.
  std::vector<std::string> exportArgs = {"openssl", "pkcs12", "-export", "-passout", pass, "-out", p12};
  switch (Kind) {
    case IdentityKind::Rsa2048:
    case IdentityKind::RsaLegacy:
    case IdentityKind::NoKey:
      if (!Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Orvel Test RSA", "-days",
                "2", "-keyout", key, "-out", cert},
               Error))
        return {};
      // NoKey still creates a key, but the export takes only the certificate, so the .p12 holds no
      // private key.
      if (Kind == IdentityKind::NoKey) {
        exportArgs.insert(exportArgs.end(), {"-nokeys", "-in", cert});
      } else {
        exportArgs.insert(exportArgs.end(), {"-inkey", key, "-in", cert});
        if (Kind == IdentityKind::RsaLegacy) exportArgs.push_back("-legacy");
      }
      break;
    case IdentityKind::EcP256:
      if (!Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj",
                "/CN=Orvel Test EC", "-days", "2", "-keyout", key, "-out", cert},
               Error))
        return {};
      exportArgs.insert(exportArgs.end(), {"-inkey", key, "-in", cert});
      break;
    case IdentityKind::Chain: {
      const std::string caKey = (Dir / "ca-key.pem").string();
      const std::string caCert = (Dir / "ca-cert.pem").string();
      const std::string csr = (Dir / "leaf.csr").string();
      // The three steps run in order and stop at the first failure, so Error holds the message of
      // that step: the CA certificate, then the leaf request, then the leaf certificate signed by
      // the CA.
      if (!Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Orvel Test CA", "-days", "2",
                "-keyout", caKey, "-out", caCert},
               Error) ||
          !Run({"openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Orvel Test Leaf", "-keyout",
                key, "-out", csr},
               Error) ||
          !Run({"openssl", "x509", "-req", "-in", csr, "-CA", caCert, "-CAkey", caKey, "-CAcreateserial", "-days", "2",
                "-out", cert},
               Error))
        return {};
      // -certfile puts the CA certificate into the .p12 next to the leaf.
      exportArgs.insert(exportArgs.end(), {"-inkey", key, "-in", cert, "-certfile", caCert});
      break;
    }
    case IdentityKind::EcIntermediate: {
      const std::string rootKey = (Dir / "root-key.pem").string();
      const std::string rootCert = (Dir / "root-cert.pem").string();
      const std::string midKey = (Dir / "mid-key.pem").string();
      const std::string midCert = (Dir / "mid-cert.pem").string();
      const std::string caExt = (Dir / "ca.ext").string();
      const std::string bundle = (Dir / "mid-root.pem").string();
      // An intermediate is a CA only with the extensions that say so.
      WriteFileBytes(caExt, "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n");
      // A new P-256 key and a request for Subject (self-signed when Issuer is empty, else issued by
      // the certificate and key Issuer, with Extensions when given).
      auto make = [&](const std::string& Subject, const std::string& KeyOut, const std::string& CertOut,
                      const std::string& Issuer, const std::string& IssuerKey, const std::string& Extensions) {
        // The request file is named after the certificate, so the intermediate's request is
        // mid-cert.pem.csr.
        const std::string csr = CertOut + ".csr";
        std::vector<std::string> request = {"openssl", "req", Issuer.empty() ? "-x509" : "-new", "-newkey", "ec",
                                            "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj", Subject,
                                            "-keyout", KeyOut, "-out", Issuer.empty() ? CertOut : csr};
        // Only a self-signed certificate gets its validity here; an issued one gets it from the
        // x509 step.
        if (Issuer.empty()) request.insert(request.end(), {"-days", "2"});
        if (!Run(request, Error)) return false;
        if (Issuer.empty()) return true;
        std::vector<std::string> issue = {"openssl", "x509", "-req", "-in", csr, "-CA", Issuer, "-CAkey", IssuerKey,
                                          "-CAcreateserial", "-days", "2", "-out", CertOut};
        if (!Extensions.empty()) issue.insert(issue.end(), {"-extfile", Extensions});
        return Run(issue, Error);
      };
      // The order matters: each issuer's certificate and key must exist before the next
      // certificate is signed with them.
      if (!make("/CN=Orvel Test Root", rootKey, rootCert, "", "", "") ||
          !make("/CN=Orvel Test Intermediate", midKey, midCert, rootCert, rootKey, caExt) ||
          !make("/CN=Orvel Test EC Leaf", key, cert, midCert, midKey, ""))
        return {};
      // The intermediate comes before the root in the bundle, and both go into the .p12.
      WriteFileBytes(bundle, ReadFileBytes(midCert) + ReadFileBytes(rootCert));
      exportArgs.insert(exportArgs.end(), {"-inkey", key, "-in", cert, "-certfile", bundle});
      break;
    }
  }
  if (!Run(exportArgs, Error)) return {};
  return p12;
}

// Must use the same file names MakeIdentity writes for each kind; NoKey has no anchor and gives an
// empty path.
std::filesystem::path TrustAnchor(const std::filesystem::path& Dir, IdentityKind Kind) {
  switch (Kind) {
    case IdentityKind::Chain: return Dir / "ca-cert.pem";
    case IdentityKind::EcIntermediate: return Dir / "root-cert.pem";
    case IdentityKind::NoKey: return {};
    default: return Dir / ("cert" + std::to_string(static_cast<int>(Kind)) + ".pem");
  }
}

SignatureFacts InspectDetachedSignature(const std::string& Der, const std::string& Content) {
  SignatureFacts facts;
  const auto* p = reinterpret_cast<const unsigned char*>(Der.data());
  // d2i reads one DER encoding and advances p past it, so any bytes after the encoding are
  // ignored.
  CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(Der.size()));
  if (!cms) {
    facts.Why = "no CMS message";
    // Clears the failed parse from OpenSSL's error queue so that later calls in the test process
    // do not see it.
    ERR_clear_error();
    return facts;
  }
  facts.Detached = CMS_is_detached(cms) == 1;
  // get1 returns a stack the caller owns, which is freed just below; a null stack counts as zero
  // certificates.
  STACK_OF(X509)* certs = CMS_get1_certs(cms);
  facts.Certificates = certs ? sk_X509_num(certs) : 0;
  sk_X509_pop_free(certs, X509_free);
  // get0 returns a stack the CMS message still owns, so it is not freed here.
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
  if (!signers || sk_CMS_SignerInfo_num(signers) != 1) {
    facts.Why = "not one signer";
  } else {
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(signers, 0);
    X509_ALGOR *digest = nullptr, *signature = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digest, &signature);
    const ASN1_OBJECT* oid = nullptr;
    // The algorithm's object identifier becomes a short name through its NID.
    X509_ALGOR_get0(&oid, nullptr, nullptr, digest);
    facts.DigestAlgorithm = OBJ_nid2sn(OBJ_obj2nid(oid));
    X509_ALGOR_get0(&oid, nullptr, nullptr, signature);
    facts.SignatureAlgorithm = OBJ_nid2sn(OBJ_obj2nid(oid));
    facts.SignedAttributes = CMS_signed_get_attr_count(si);
    facts.ContentType = CMS_signed_get_attr_by_NID(si, NID_pkcs9_contentType, -1) >= 0;
    facts.MessageDigest = CMS_signed_get_attr_by_NID(si, NID_pkcs9_messageDigest, -1) >= 0;
    facts.SigningTime = CMS_signed_get_attr_by_NID(si, NID_pkcs9_signingTime, -1) >= 0;
    // The detached content goes in as a memory buffer, because the message itself carries none.
    BIO* content = BIO_new_mem_buf(Content.data(), static_cast<int>(Content.size()));
    // No trust store and CMS_NO_SIGNER_CERT_VERIFY: the signature is checked with the signer's
    // certificate, but that certificate is not judged. CMS_BINARY keeps the content's bytes
    // unchanged.
    facts.Verified = CMS_verify(cms, nullptr, nullptr, content, nullptr, CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) == 1;
    if (!facts.Verified) facts.Why = "the signature does not verify over the content";
    BIO_free(content);
  }
  CMS_ContentInfo_free(cms);
  // Clears the error queue once more, so a failed verify leaves no errors behind.
  ERR_clear_error();
  return facts;
}

}  // namespace orvtest
