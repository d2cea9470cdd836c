#!/usr/bin/env bash
# Installs what is missing, builds the Release tree and starts the program.
set -euo pipefail
cd "$(dirname "$0")"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: the window needs one; without a desktop run it as: xvfb-run -a ./run.sh" >&2
  exit 2
fi
. scripts/packages.sh
# shellcheck disable=SC2086
orv_install_packages $ORV_BUILD_PACKAGES
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target orvelpdf
exec "$build/app/orvelpdf" "$@"
