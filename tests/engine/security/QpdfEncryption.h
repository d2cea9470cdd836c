#pragma once
// Encrypted fixtures made by qpdf at test time, and the values qpdf reports about them: the
// encryption dictionary (read back with the password through --show-object, which prints
// strings as hexadecimal or literal text) and the file key (--show-encryption-key).
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "HexBytes.h"

namespace orvtest {

struct QpdfEncryptCase {
  const char* name;
  std::vector<std::string> encrypt_args;  // after "--encrypt user owner"
  int revision;
};

inline void PrintTo(const QpdfEncryptCase& Case, std::ostream* Out) { *Out << Case.name; }

// The interop matrix: each way qpdf encrypts, with the revision it writes.
inline const std::vector<QpdfEncryptCase>& QpdfEncryptCases() {
  static const std::vector<QpdfEncryptCase> cases = {
      {"rc4_40", {"40"}, 2},
      {"rc4_128", {"128", "--use-aes=n"}, 3},
      {"aes_128", {"128", "--use-aes=y"}, 4},
      {"v4_rc4_crypt_filter", {"128", "--force-V4", "--use-aes=n"}, 4},
      {"aes_256_r5", {"256", "--force-R5"}, 5},
      {"aes_256_r6", {"256"}, 6},
  };
  return cases;
}

// Runs qpdf to encrypt Input (or an empty document when Input is empty) into Output.
inline bool QpdfEncrypt(const std::filesystem::path& Output, const std::string& User, const std::string& Owner,
                        const std::vector<std::string>& Args, const std::filesystem::path& Input = {},
                        const std::vector<std::string>& Extra = {}) {
  std::vector<std::string> argv = {"qpdf", "--allow-weak-crypto"};
  if (Input.empty()) argv.push_back("--empty");
  else argv.push_back(Input.string());
  for (const auto& e : Extra) argv.push_back(e);
  argv.push_back("--encrypt");
  argv.push_back(User);
  argv.push_back(Owner);
  for (const auto& a : Args) argv.push_back(a);
  argv.push_back("--");
  argv.push_back(Output.string());
  ToolResult r = RunTool(argv);
  return r.exit_code == 0 || r.exit_code == 3;  // 3: warnings only
}

// The bytes of the PDF string that starts at Text[Pos] ('<' hex or '(' literal).
inline std::string ParsePdfStringAt(const std::string& Text, std::size_t Pos) {
  std::string out;
  if (Pos >= Text.size()) return out;
  if (Text[Pos] == '<') {
    std::string hex;
    for (std::size_t i = Pos + 1; i < Text.size() && Text[i] != '>'; ++i)
      if (std::isxdigit(static_cast<unsigned char>(Text[i]))) hex += Text[i];
    if (hex.size() % 2) hex += '0';
    return Unhex(hex);
  }
  if (Text[Pos] != '(') return out;
  int depth = 1;
  for (std::size_t i = Pos + 1; i < Text.size(); ++i) {
    char c = Text[i];
    if (c == '\\' && i + 1 < Text.size()) {
      char n = Text[++i];
      switch (n) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        default:
          if (n >= '0' && n <= '7') {
            int v = n - '0', k = 1;
            while (k < 3 && i + 1 < Text.size() && Text[i + 1] >= '0' && Text[i + 1] <= '7') v = v * 8 + (Text[++i] - '0'), ++k;
            out += static_cast<char>(v);
          } else if (n != '\n' && n != '\r') {
            out += n;
          }
      }
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) break;
    out += c;
  }
  return out;
}

// Position just after "/Key" followed by a delimiter, npos when absent.
inline std::size_t FindPdfKey(const std::string& Text, const std::string& Key, std::size_t From = 0) {
  const std::string k = "/" + Key;
  for (std::size_t p = Text.find(k, From); p != std::string::npos; p = Text.find(k, p + 1)) {
    std::size_t e = p + k.size();
    if (e < Text.size() && (std::isalnum(static_cast<unsigned char>(Text[e])))) continue;
    while (e < Text.size() && Text[e] == ' ') ++e;
    return e;
  }
  return std::string::npos;
}

struct QpdfEncryptionFacts {
  int V = 0, R = 0, P = 0;
  std::string O, U, OE, UE, Perms, ID0;
  std::string KeyHex;  // qpdf's file key in hexadecimal
  bool UserMatched = false, OwnerMatched = false;
};

// Reads what qpdf knows about an encrypted file opened with Password; nothing when qpdf refuses.
inline std::optional<QpdfEncryptionFacts> QpdfFacts(const std::filesystem::path& File, const std::string& Password) {
  const std::string pw = "--password=" + Password;
  ToolResult trailer = RunTool({"qpdf", pw, "--show-object=trailer", File.string()});
  if (trailer.exit_code != 0 && trailer.exit_code != 3) return std::nullopt;
  QpdfEncryptionFacts f;
  std::size_t id = FindPdfKey(trailer.out, "ID");
  if (id != std::string::npos) {
    std::size_t s = trailer.out.find_first_of("<(", id);
    if (s != std::string::npos) f.ID0 = ParsePdfStringAt(trailer.out, s);
  }
  std::size_t enc = FindPdfKey(trailer.out, "Encrypt");
  if (enc == std::string::npos) return std::nullopt;
  const int number = std::atoi(trailer.out.c_str() + enc);
  ToolResult dict = RunTool({"qpdf", pw, "--show-object=" + std::to_string(number), File.string()});
  if (dict.exit_code != 0 && dict.exit_code != 3) return std::nullopt;
  const std::string& d = dict.out;
  auto number_of = [&](const std::string& key) {
    std::size_t p = FindPdfKey(d, key);
    return p == std::string::npos ? 0 : static_cast<int>(std::strtoll(d.c_str() + p, nullptr, 10));
  };
  auto string_of = [&](const std::string& key) {
    std::size_t p = FindPdfKey(d, key);
    return p == std::string::npos ? std::string() : ParsePdfStringAt(d, p);
  };
  f.V = number_of("V");
  f.R = number_of("R");
  f.P = static_cast<int>(static_cast<unsigned>(std::strtoll(d.c_str() + FindPdfKey(d, "P"), nullptr, 10)));
  f.O = string_of("O");
  f.U = string_of("U");
  f.OE = string_of("OE");
  f.UE = string_of("UE");
  f.Perms = string_of("Perms");
  ToolResult show = RunTool({"qpdf", pw, "--show-encryption-key", "--show-encryption", File.string()});
  const std::string marker = "Encryption key = ";
  std::size_t k = show.out.find(marker);
  if (k != std::string::npos) {
    std::size_t e = show.out.find('\n', k);
    f.KeyHex = show.out.substr(k + marker.size(), e - k - marker.size());
  }
  f.UserMatched = show.out.find("Supplied password is user password") != std::string::npos;
  f.OwnerMatched = show.out.find("Supplied password is owner password") != std::string::npos;
  return f;
}

}  // namespace orvtest
