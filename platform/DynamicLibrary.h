#pragma once
// Libraries loaded on first use (dlopen) rather than linked, so that a program maps only what its
// work needs: printing, picture codecs and colour management cost nothing at start-up. A library
// is described by the list of entry points its callers use, each with the type its header
// declares (the header is included for its types only). It is loaded once per process, and only
// when every listed entry point resolves is it usable; otherwise its accessor gives nullptr and its
// error text names the library or the missing entry points, so no call goes through an empty slot.
//
//   header:  #define ORV_FOO_FUNCTIONS(X) X(foo_open) X(foo_close)
//            ORV_DECLARE_LIBRARY(TFooLibrary, FooLibrary, FooLibraryError, ORV_FOO_FUNCTIONS)
//   source:  ORV_DEFINE_LIBRARY(TFooLibrary, FooLibrary, FooLibraryError, "libfoo.so.1", "The foo library",
//                               ORV_FOO_FUNCTIONS)
//
// TFooLibraryCheck(File) loads the same entry points from another file, apart from the process's
// own copy: "" when every one resolves, else the error text the accessor would give (for tests of
// a missing library or entry point).
#include <string>

namespace plat {

// dlopen of SoName (local symbols, resolved now); nullptr with Error set when it fails.
void* OpenDynamicLibrary(const char* SoName, const char* Title, std::string& Error);
// dlsym; nullptr when missing.
void* DynamicSymbol(void* Handle, const char* Name);

}  // namespace plat

#define ORV_LIBRARY_SLOT(Name) decltype(&::Name) Name = nullptr;

#define ORV_DECLARE_LIBRARY(Struct, Accessor, ErrorAccessor, List) \
  struct Struct {                                                   \
    List(ORV_LIBRARY_SLOT)                                          \
  };                                                                \
  const Struct* Accessor();                                         \
  std::string ErrorAccessor();                                      \
  std::string Struct##Check(const char* File);

#define ORV_LIBRARY_RESOLVE(Name)                                                    \
  loaded.Library.Name = reinterpret_cast<decltype(&::Name)>(plat::DynamicSymbol(handle, #Name)); \
  if (!loaded.Library.Name) missing += (missing.empty() ? "" : ", ") + std::string(#Name);

#define ORV_DEFINE_LIBRARY(Struct, Accessor, ErrorAccessor, SoName, Title, List)        \
  namespace {                                                                          \
  struct Struct##Loaded {                                                               \
    Struct Library;                                                                     \
    bool Usable = false;                                                                \
    std::string Error;                                                                  \
  };                                                                                    \
  void Struct##LoadFrom(const char* File, Struct##Loaded& loaded) {                     \
    void* handle = plat::OpenDynamicLibrary(File, Title, loaded.Error);                 \
    if (!handle) return;                                                                \
    std::string missing;                                                                \
    List(ORV_LIBRARY_RESOLVE)                                                           \
    if (!missing.empty()) {                                                             \
      loaded.Library = Struct{};                                                        \
      loaded.Error = std::string(Title) + " (" + File + ") lacks " + missing;           \
      return;                                                                           \
    }                                                                                   \
    loaded.Usable = true;                                                               \
  }                                                                                     \
  const Struct##Loaded& Struct##Load() {                                                \
    static Struct##Loaded loaded;                                                       \
    static std::once_flag once;                                                         \
    std::call_once(once, [] { Struct##LoadFrom(SoName, loaded); });                     \
    return loaded;                                                                      \
  }                                                                                     \
  }                                                                                     \
  const Struct* Accessor() { return Struct##Load().Usable ? &Struct##Load().Library : nullptr; } \
  std::string ErrorAccessor() { return Struct##Load().Error; }                          \
  std::string Struct##Check(const char* File) {                                         \
    Struct##Loaded loaded;                                                              \
    Struct##LoadFrom(File, loaded);                                                     \
    return loaded.Usable ? std::string() : loaded.Error;                                \
  }
