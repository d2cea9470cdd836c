#pragma once
// For the test programs that scan: SANE configured with only its "test" backend (a dll.conf in a
// temporary folder named by SANE_CONFIG_DIR), set up once for the whole program. Include this in
// one file per test program. SANE reads its configuration once per process, so a program that
// needs the backend without its settings file (as a user who lists only "test" in a dll.conf has
// it) defines ORV_SANE_TEST_BACKEND_WITHOUT_SETTINGS before the include.
//
// The test backend leaves a few buffers of its reader thread unfreed when a feeder run ends; the
// library is pinned (never unloaded) so that those leaks carry its name and are suppressed here,
// while every other leak is still reported.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "support/TestSupport.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libsane-test.so\n"; }

namespace orvtest {

class SaneTestBackend : public testing::Environment {
 public:
  explicit SaneTestBackend(bool Settings) : settings_(Settings) {}
  void SetUp() override {
    dir_ = std::make_unique<TempDir>();
    WriteFileBytes(*dir_ / "dll.conf", "test\n");
    // The backend's own settings file (without it the backend reports its resolution wrongly).
    if (settings_ && std::filesystem::exists("/etc/sane.d/test.conf"))
      WriteFileBytes(*dir_ / "test.conf", ReadFileBytes("/etc/sane.d/test.conf"));
    setenv("SANE_CONFIG_DIR", dir_->Path().c_str(), 1);
    for (const char* name : {"/usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1", "sane/libsane-test.so.1",
                             "libsane-test.so.1"})
      if (dlopen(name, RTLD_NOW | RTLD_NODELETE) != nullptr) break;
  }
  void TearDown() override { dir_.reset(); }

 private:
  bool settings_;
  std::unique_ptr<TempDir> dir_;
};

#ifdef ORV_SANE_TEST_BACKEND_WITHOUT_SETTINGS
inline testing::Environment* const sane_test_backend = testing::AddGlobalTestEnvironment(new SaneTestBackend(false));
#else
inline testing::Environment* const sane_test_backend = testing::AddGlobalTestEnvironment(new SaneTestBackend(true));
#endif

}  // namespace orvtest
