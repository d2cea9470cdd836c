#include "engine/security/OrvelPDFDigests.h"

#include <algorithm>
#include "engine/core/OrvelPDFDates.h"
#include "engine/core/OrvelPDFUtils.h"
#include "platform/Crypto.h"
#include "platform/Random.h"


namespace {

// The current local date and time as a day count from 30 December 1899 with the time of day as
// fraction, in the engine's general float text.
std::string DateTimeNowText() { return ::FloatToStrPDF(DateTimeNow()); }

constexpr int64_t kChunk = 8000;

// Hashes Length bytes from the stream's position in chunks of kChunk bytes. False when a read
// delivers fewer bytes than asked or the hash refuses data.
bool HashRange(plat::TStream& Stream, plat::THash& Hash, int64_t Length, std::string& Chunk) {
  int64_t covered = 0;
  while (covered < Length) {
    const int64_t n = std::min(kChunk, Length - covered);
    if (Stream.Read(Chunk.data(), n) != n) return false;
    if (!Hash.Update(Chunk.data(), static_cast<std::size_t>(n))) return false;
    covered += n;
  }
  return true;
}

// The digest of the two ranges by the platform's hash Algorithm (see SHA1FileRanges).
void HashFileRanges(plat::THashAlgorithm Algorithm, std::size_t Size, plat::TStream& Stream, std::string& Result,
                    int64_t Length1, int64_t Start2, int64_t Length2) {
  Result.clear();
  if (Length1 < 0 || Start2 < 0 || Length2 < 0) return;
  plat::THash hash(Algorithm);
  if (!hash.Valid()) return;
  std::string chunk(static_cast<std::size_t>(kChunk), '\0');
  if (Stream.Seek(0, plat::soBeginning) != 0) return;
  if (!HashRange(Stream, hash, Length1, chunk)) return;
  if (Stream.Seek(Start2, plat::soBeginning) != Start2) return;
  if (!HashRange(Stream, hash, Length2, chunk)) return;
  std::string value = hash.Final();
  if (value.size() == Size) Result = std::move(value);
}

}  // namespace

std::string GenerateUniqueID() {
  std::string seed = plat::CurrentRandom().Bytes(16);
  seed += DateTimeNowText();
  TMD5Digest digest;
  MD5OfString(seed, digest);
  return FormatMD5Hex(digest).substr(0, 8);
}

void SHA1FileRanges(plat::TStream& Stream, std::string& Result, int64_t Length1, int64_t Start2,
                    int64_t Length2) {
  HashFileRanges(plat::THashAlgorithm::SHA1, 20, Stream, Result, Length1, Start2, Length2);
}

void SHA256FileRanges(plat::TStream& Stream, std::string& Result, int64_t Length1, int64_t Start2,
                      int64_t Length2) {
  HashFileRanges(plat::THashAlgorithm::SHA256, 32, Stream, Result, Length1, Start2, Length2);
}

