#pragma once
// RC4 as ISO 32000-1 uses it for the standard security handler.
#include <string>
#include <string_view>


// Encrypts and decrypts alike: the data xored with the RC4 key stream of Key. A key longer than
// 256 bytes contributes its first 256 bytes. An empty key gives an empty result (no key stream
// exists, and handing the data back unchanged would pass clear text off as encrypted).
std::string ApplyRC4(std::string_view Key, std::string_view Data);

