#pragma once
// What the fontconfig users of the platform layer share: one lock for every fontconfig call
// and the one-time loading of the configuration.
#include <mutex>

namespace plat {

std::mutex& FontconfigLock();
// Loads fontconfig (on first use) and its configuration once (FONTCONFIG_FILE, when set, names
// it); false when either cannot be loaded (FontconfigLibraryError() names a missing library). It is released when the program ends.
bool FontconfigReady();

}  // namespace plat
