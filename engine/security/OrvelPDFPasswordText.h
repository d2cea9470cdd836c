#pragma once
// Passwords as bytes. A password typed as text reaches the security handlers as 8-bit text in
// the Windows-1252 code page, the code page files made on Western Windows systems used for
// revision 2-4 passwords; revisions 5 and 6 (and PKCS#12 files) define passwords as UTF-8, which
// callers try when the Windows-1252 bytes fail.
#include <string>
#include <string_view>

// Windows-1252 bytes of Text. Characters outside the code page (and each surrogate pair) become
// '?'; U+0000 stays a zero byte.
std::string PasswordToAnsi(std::u16string_view Text);
// UTF-8 bytes of Text (unpaired surrogates become U+FFFD).
std::string PasswordToUTF8(std::u16string_view Text);
