#pragma once
// SASLprep (RFC 4013, a profile of stringprep, RFC 3454): the preparation that revision 5 and 6
// passwords go through before they are taken as UTF-8 (ISO 32000-2, 7.6.4.3.3). Non-ASCII spaces
// become SPACE, characters commonly mapped to nothing are removed, the text is normalised to
// NFKC, and a result holding prohibited output (controls, private use, non-characters,
// surrogates, tagging and the like) or breaking the bidirectional rule is refused. Unicode 3.2
// data throughout, as stringprep fixes it (engine/resources/SASLprep.bin.z, made by
// tools/gen_saslprep.py).
#include <optional>
#include <string>
#include <string_view>

// A password being set is a stored string: code points unassigned in Unicode 3.2 are refused.
// A password being checked is a query: they pass unchanged.
enum class TSASLprepUse { Stored, Query };

// The prepared text in UTF-8 (not cut), or nothing when the text is refused. Text is UTF-16; an
// unpaired surrogate is refused.
std::optional<std::string> SASLprep(std::u16string_view Text, TSASLprepUse Use);
