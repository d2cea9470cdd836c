#pragma once
// The digests of the engine: MD5 and SHA-256/384/512 (own code), SHA-1 and SHA-256 of two byte
// ranges of a file (the platform's cryptography service), and unique identifiers.
#include <cstdint>
#include <string>

#include "engine/security/OrvelPDFMD5.h"
#include "engine/security/OrvelPDFSHA2.h"
#include "platform/Stream.h"


// A short identifier (8 lowercase hexadecimal digits) that is new on every call: the first digits
// of the MD5 of 16 random bytes and the current date-time.
std::string GenerateUniqueID();

// SHA-1 of the bytes [0, Length1) of Stream followed by the bytes [Start2, Start2 + Length2),
// read in chunks of 8000 bytes. Result is 20 bytes, or empty when hashing fails, a range is
// negative or a range reaches past the end of the stream.
void SHA1FileRanges(plat::TStream& Stream, std::string& Result, int64_t Length1, int64_t Start2,
                    int64_t Length2);
// The same with SHA-256 (32 bytes): the digest a signature of the file signs.
void SHA256FileRanges(plat::TStream& Stream, std::string& Result, int64_t Length1, int64_t Start2,
                      int64_t Length2);

