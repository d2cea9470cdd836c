#pragma once
// Passwords as bytes. A password is typed as text; the security handlers hash bytes.
//
// Writing (a password being set): revisions 2-4 take the PDFDocEncoding bytes of the password
// (ISO 32000-1, 7.6.3.3), and a password holding a character that PDFDocEncoding lacks cannot be
// set at those revisions; revisions 5 and 6 take the password prepared by SASLprep, in UTF-8, cut
// to 127 bytes (ISO 32000-2, 7.6.4.3.3), and a password SASLprep refuses cannot be set. No
// character is ever replaced by a stand-in.
//
// Reading (a password being checked) is tolerant: files that other programs made from the
// Windows-1252 bytes of a password, or from its UTF-8 bytes (without SASLprep, and at revisions
// 2-4 too), open with the password as typed (TPasswordCandidates). A password that Windows-1252
// cannot hold has no such form: its '?' stand-ins would let any two characters that code page
// lacks open a file whose password is "??".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The PDFDocEncoding bytes of Text, or nothing when a character (U+FFFD, a surrogate, anything
// beyond the encoding) has no byte.
std::optional<std::string> PasswordToPDFDoc(std::u16string_view Text);
// The revision 5-6 bytes of Text being set (SASLprep of a stored string, UTF-8, at most 127
// bytes), or nothing when SASLprep refuses it.
std::optional<std::string> PasswordToAES256(std::u16string_view Text);
// Windows-1252 bytes of Text (U+0000 stays a zero byte), or nothing when a character is outside
// the code page (a surrogate pair, a C1 control, an unassigned byte's place).
std::optional<std::string> PasswordToWindows1252(std::u16string_view Text);
// UTF-8 bytes of Text (unpaired surrogates become U+FFFD).
std::string PasswordToUTF8(std::u16string_view Text);
// UTF-8 bytes of Text, or nothing when it holds an unpaired surrogate.
std::optional<std::string> PasswordToWholeUTF8(std::u16string_view Text);

// The byte forms a typed password may have in a file, each once, in the order they are tried:
// revisions 2-4: PDFDocEncoding, Windows-1252, UTF-8; revisions 5-6: SASLprep (as a query) in
// UTF-8 cut to 127 bytes, plain UTF-8, Windows-1252. A form that would need a stand-in for a
// character is left out. The copies are wiped when the list goes.
class TPasswordCandidates {
 public:
  TPasswordCandidates(std::u16string_view Text, bool AES256);
  ~TPasswordCandidates();
  TPasswordCandidates(const TPasswordCandidates&) = delete;
  TPasswordCandidates& operator=(const TPasswordCandidates&) = delete;
  const std::vector<std::string>& Items() const { return Items_; }

 private:
  void Add(std::string Bytes);
  std::vector<std::string> Items_;
};
