#pragma once
// Texts that the tools and the properties dialog show for engine codes.
#include <cstdint>
#include <string>

// The text of a security fact code of the engine (0 "None" ... 13 "256-bit AES (Acrobat 9.x)");
// any other code gives an empty text.
std::string GetSecurityText(int32_t Code);
// The text of a font kind (0 "No font has been selected" ... 11 "CJK"); any other kind gives an
// empty text.
std::string GetFontTypeText(int32_t Kind);
// The message for a result of signing a file: 1 to 11 have their own texts, any other result
// gives "Unknow Reason".
std::string SignResultText(int32_t Result);
