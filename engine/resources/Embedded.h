#pragma once
// Access to data blobs that CMake embeds into the engine (cmake/Embed.cmake).
#include <cstddef>
#include <string_view>

#define ORV_EMBEDDED(symbol)                      \
  extern "C++" const unsigned char symbol[];      \
  extern "C++" const std::size_t symbol##_size;

namespace orv {
inline std::string_view EmbeddedBytes(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}
}  // namespace orv
