#pragma once
// Pins fontconfig to the project's font configuration (tests/support/fonts.conf: only the font
// folders of the Debian packages that scripts/packages.sh installs). Include it in a test file
// that resolves installed fonts; it sets FONTCONFIG_FILE before the program's first fontconfig
// call, and child programs (fc-match) inherit it.
#include <cstdlib>
#include <string>

namespace orvtest {

inline const std::string& PinnedFontConfig() {
  static const std::string path = std::string(ORV_SOURCE_DIR) + "/tests/support/fonts.conf";
  return path;
}

inline bool PinFontConfig() {
  ::setenv("FONTCONFIG_FILE", PinnedFontConfig().c_str(), 1);
  return true;
}

namespace {
[[maybe_unused]] const bool fontConfigPinned = PinFontConfig();
}

}  // namespace orvtest
