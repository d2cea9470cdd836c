#!/usr/bin/env bash
# Installs what is missing, builds the Release tree and starts the program.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh
# shellcheck disable=SC2086
orv_install_packages $ORV_BUILD_PACKAGES
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
if [ -x "$build/app/orvelpdf" ]; then
  exec "$build/app/orvelpdf" "$@"
fi
echo
echo "Built the engine libraries in $build."
echo "The window program does not exist yet; there is nothing to start."
echo "Run ./test.sh to build and run the tests."
