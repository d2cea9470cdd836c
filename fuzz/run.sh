#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs one for a while:
#   fuzz/run.sh <name> [seconds]      e.g. fuzz/run.sh parser 300
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:?fuzz target name}
seconds=${2:-120}
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORV_FUZZ=ON -DORV_SANITIZE=ON -DORV_TESTS=ON >/dev/null
cmake --build "$build" --target "fuzz_$name"
mkdir -p "$build/corpus_$name"
seeds=fuzz/corpus/$name
[ -d "$seeds" ] || seeds=
"$build/fuzz/fuzz_$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
  "$build/corpus_$name" $seeds
