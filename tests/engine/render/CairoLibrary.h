#pragma once
// Where the tests find the cairo library to load at run time ("" when it is not installed).
#include <filesystem>
#include <string>

namespace orvtest {

inline std::string CairoLibraryPath() {
  for (const char* p : {"/usr/lib/x86_64-linux-gnu/libcairo.so.2", "/usr/lib/aarch64-linux-gnu/libcairo.so.2",
                        "/usr/lib64/libcairo.so.2", "/usr/lib/libcairo.so.2"})
    if (std::filesystem::exists(p)) return p;
  return "";
}

inline std::string ZlibLibraryPath() {
  for (const char* p : {"/lib/x86_64-linux-gnu/libz.so.1", "/usr/lib/x86_64-linux-gnu/libz.so.1",
                        "/lib/aarch64-linux-gnu/libz.so.1", "/usr/lib64/libz.so.1", "/usr/lib/libz.so.1"})
    if (std::filesystem::exists(p)) return p;
  return "";
}

}  // namespace orvtest
