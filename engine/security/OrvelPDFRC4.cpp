/*
 * RC4 on a local 256-byte permutation: the key schedule mixes the key into it, then each data byte
 * is xored with the next keystream byte into a result of the same size, and the permutation is
 * wiped before returning.
 */
#include "engine/security/OrvelPDFRC4.h"

#include <cstdint>
#include <utility>

#include "platform/Crypto.h"


std::string ApplyRC4(std::string_view Key, std::string_view Data) {
  if (Key.empty()) return {};
  std::string result(Data.size(), '\0');
  uint8_t S[256];
  for (int i = 0; i < 256; ++i) S[i] = static_cast<uint8_t>(i);
  const auto* key = reinterpret_cast<const uint8_t*>(Key.data());
  const std::size_t keyLen = Key.size();
  uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    // Key bytes repeat cyclically; a 5-byte key gives key[2] at i = 7.
    j = static_cast<uint8_t>(j + S[i] + key[static_cast<std::size_t>(i) % keyLen]);
    std::swap(S[i], S[j]);
  }
  uint8_t i = 0;
  j = 0;
  const auto* in = reinterpret_cast<const uint8_t*>(Data.data());
  auto* out = reinterpret_cast<uint8_t*>(result.data());
  for (std::size_t n = 0; n < Data.size(); ++n) {
    i = static_cast<uint8_t>(i + 1);
    j = static_cast<uint8_t>(j + S[i]);
    std::swap(S[i], S[j]);
    out[n] = in[n] ^ S[static_cast<uint8_t>(S[i] + S[j])];
  }
  plat::SecureWipe(S, sizeof S);
  return result;
}

