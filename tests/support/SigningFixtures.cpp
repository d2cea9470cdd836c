#include "support/SigningFixtures.h"

#include "support/TestSupport.h"

namespace orvtest {

namespace {

bool Run(const std::vector<std::string>& Args, std::string* Error) {
  const ToolResult r = RunTool(Args);
  if (r.exit_code == 0) return true;
  if (Error) *Error = r.err;
  return false;
}

}  // namespace

std::filesystem::path MakeIdentity(const std::filesystem::path& Dir, IdentityKind Kind, const std::string& Password,
                                   std::string* Error) {
  const std::string tag = std::to_string(static_cast<int>(Kind));
  const std::string key = (Dir / ("key" + tag + ".pem")).string();
  const std::string cert = (Dir / ("cert" + tag + ".pem")).string();
  const std::string p12 = (Dir / ("id" + tag + ".p12")).string();
  const std::string pass = "pass:" + Password;
  std::vector<std::string> exportArgs = {"openssl", "pkcs12", "-export", "-passout", pass, "-out", p12};
  switch (Kind) {
    case IdentityKind::Rsa2048:
    case IdentityKind::RsaLegacy:
    case IdentityKind::NoKey:
      if (!Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Orvel Test RSA", "-days",
                "2", "-keyout", key, "-out", cert},
               Error))
        return {};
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
      exportArgs.insert(exportArgs.end(), {"-inkey", key, "-in", cert, "-certfile", caCert});
      break;
    }
  }
  if (!Run(exportArgs, Error)) return {};
  return p12;
}

}  // namespace orvtest
