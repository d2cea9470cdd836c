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
# The libraries keep line tables and function names (-g1): all a sanitizer report needs to name
# the file, line and function of every frame. Types and variable locations, which only a debugger
# would use, are left out: they are a quarter of each compile.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DORV_SANITIZE=ON -DORV_TESTS=ON >/dev/null
start=$(date +%s)
cmake --build "$build" -j "$jobs"
built=$(date +%s)
echo "Build time: $((built - start)) s on $jobs processors"
# Under the sanitizers the corpus comparisons with the outside tools take a fixed one file in four
# (ORV_CORPUS_SHARE=1 or "all" takes every file); the sweeps for crashes, hangs and sanitizer
# reports take every file. The Release tree's ctest compares every file.
export ORV_CORPUS_SHARE="${ORV_CORPUS_SHARE:-4}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
# ctest closes with the tests' time ("Total Test time (real)") and each test's time.
ctest -j "$jobs" --output-on-failure --timeout 1200
