#!/usr/bin/env bash
# Two hostile font files against pdftotext, pdftoppm and mutool, with peak memory: 500 CID fonts
# whose /W2 covers every CID with one range (bench/fixtures/make_hostile_fonts.py
# vertical-metrics), and 40 copies of one Japanese font that is not embedded, each drawing CIDs 1
# to 8000 (installed-copies). Each command runs RUNS times (default 3); the median wall time and
# the median peak resident size (/usr/bin/time -v) are printed.
#   bench/hostile_fonts.sh [build-dir] [RUNS]      (defaults build/release, 3)
# Build first:  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
#               cmake --build build/release --target pdfdriver
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
runs=${2:-3}
driver=$build/tools/pdfdriver
[ -x "$driver" ] || { echo "build $driver first" >&2; exit 1; }
for tool in pdftotext pdftoppm mutool python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
export FONTCONFIG_FILE=$PWD/tests/support/fonts.conf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 bench/fixtures/make_hostile_fonts.py vertical-metrics "$work/w2.pdf"
python3 bench/fixtures/make_hostile_fonts.py installed-copies "$work/copies.pdf"

. bench/measure_peak.sh

echo "== 500 CID fonts with /W2 over every CID ($(stat -c %s "$work/w2.pdf") bytes)"
measure_page "$work/w2.pdf"
echo "== 40 copies of one Japanese font, CIDs 1-8000 each ($(stat -c %s "$work/copies.pdf") bytes)"
measure "pdfdriver render 72 dpi" "$driver" render "$work/copies.pdf" 1 72 "$work/out.png"
measure "pdftoppm 72 dpi" pdftoppm -r 72 -png -singlefile "$work/copies.pdf" "$work/pp"
measure "mutool draw 72 dpi" mutool draw -q -r 72 -o "$work/mu.png" "$work/copies.pdf" 1
