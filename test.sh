#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer + UndefinedBehaviorSanitizer and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh
# shellcheck disable=SC2086
orv_install_packages $ORV_BUILD_PACKAGES $ORV_TEST_PACKAGES
orv_ensure_locale

jobs=$(nproc)
build=build/asan
# The libraries keep full line and type information (-g) for sanitizer reports; variable-location
# tracking, which only a debugger stepping through optimised code would use, is left out: it is a
# good part of each compile.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g -fno-var-tracking" \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g -fno-var-tracking" -DORV_SANITIZE=ON -DORV_TESTS=ON >/dev/null
start=$(date +%s)
cmake --build "$build" -j "$jobs"
built=$(date +%s)
echo "Build time: $((built - start)) s on $jobs processors"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
# ctest closes with the tests' time ("Total Test time (real)") and each test's time.
ctest -j "$jobs" --output-on-failure --timeout 1200
