/*
 * Thin wrappers over dlopen and dlsym. A failed open builds its error text from the caller's
 * title, the file name and dlerror's reason when there is one.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

namespace plat {

void* OpenDynamicLibrary(const char* SoName, const char* Title, std::string& Error) {
  void* handle = dlopen(SoName, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    Error = std::string(Title) + " (" + SoName + ") cannot be loaded" + (why ? ": " + std::string(why) : "");
  }
  return handle;
}

// A null handle gives nullptr without calling dlsym.
void* DynamicSymbol(void* Handle, const char* Name) { return Handle ? dlsym(Handle, Name) : nullptr; }

}  // namespace plat
