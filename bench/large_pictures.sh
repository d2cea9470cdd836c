#!/usr/bin/env bash
# Large pictures drawn at 72 dpi by pdfdriver, pdftoppm and mutool, with processor time and peak
# memory (bench/fixtures/make_large_pictures.py, bench/make_jbig2_pages.cpp):
#   - an A4 page scanned at 1,200 dpi (9,921 x 14,032, CCITT Group 4);
#   - a 9,000 x 9,000 grey JPEG and a 16,384 x 16,384 grey Flate picture;
#   - JBIG2 pages: 2,048 x 2,048 refined 100 times over its whole area (a board; a mostly white
#     page, without and with typical prediction), a 20,000 x 15,000 generic region of a mostly
#     white page, and a 20,000 x 15,000 text region page (a symbol dictionary placed in lines);
#   - two corpus files when the corpus is there: qpdf/numeric-and-string-2.pdf (600 ppi fax pages,
#     all four drawn) and pdfjs/issue12963.pdf (2,480 x 3,506 JBIG2 pages, all eight drawn).
# Each command runs RUNS times (default 3): median wall time, median processor time (user +
# system) and median peak resident size (/usr/bin/time).
#   bench/large_pictures.sh [build-dir] [RUNS]      (defaults build/release, 3)
# Build first:  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
#               cmake --build build/release --target pdfdriver make_jbig2_pages
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
runs=${2:-3}
driver=$build/tools/pdfdriver
jbig2=$build/bench/make_jbig2_pages
[ -x "$driver" ] || { echo "build $driver first" >&2; exit 1; }
[ -x "$jbig2" ] || { echo "build $jbig2 first" >&2; exit 1; }
for tool in pdftoppm mutool python3 tiffcp cjpeg /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
export FONTCONFIG_FILE=$PWD/tests/support/fonts.conf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make=bench/fixtures/make_large_pictures.py
python3 $make scan "$work/scan.pdf"
python3 $make jpeg "$work/jpeg.pdf"
python3 $make flate "$work/flate.pdf"
"$jbig2" refine "$work/refine.pdf"
"$jbig2" refine-white "$work/white.pdf" 2048 100 0
"$jbig2" refine-white "$work/white-tp.pdf" 2048 100 1
"$jbig2" generic "$work/generic.pdf"
"$jbig2" text "$work/text.pdf"

. bench/measure_peak.sh

size() { echo "$(($(stat -c %s "$1") / 1024)) KB"; }

# Pages FIRST..LAST of FILE by the three.
compare() {
  local file=$1 first=$2 last=$3
  measure "pdfdriver" "$driver" render-range "$file" "$first" "$last" 72 "$work/o%p.png"
  measure "pdftoppm" pdftoppm -r 72 -png -f "$first" -l "$last" "$file" "$work/pp"
  measure "mutool draw" mutool draw -q -r 72 -o "$work/mu%d.png" "$file" "$first-$last"
}

echo "== A4 scanned at 1,200 dpi, CCITT Group 4 ($(size "$work/scan.pdf"))"
compare "$work/scan.pdf" 1 1
echo "== 9,000 x 9,000 grey JPEG ($(size "$work/jpeg.pdf"))"
compare "$work/jpeg.pdf" 1 1
echo "== 16,384 x 16,384 grey Flate ($(size "$work/flate.pdf"))"
compare "$work/flate.pdf" 1 1
echo "== JBIG2 page of 2,048 x 2,048 refined 100 times ($(size "$work/refine.pdf"))"
compare "$work/refine.pdf" 1 1
echo "== JBIG2 mostly white page of 2,048 x 2,048 refined 100 times ($(size "$work/white.pdf"))"
compare "$work/white.pdf" 1 1
echo "== the same with typical prediction ($(size "$work/white-tp.pdf"))"
compare "$work/white-tp.pdf" 1 1
echo "== JBIG2 generic region of 20,000 x 15,000, mostly white ($(size "$work/generic.pdf"))"
compare "$work/generic.pdf" 1 1
echo "== JBIG2 text region page of 20,000 x 15,000 ($(size "$work/text.pdf"))"
compare "$work/text.pdf" 1 1

corpus=${ORV_CORPUS_DIR:-/work/shared/corpus}
if [ -f "$corpus/qpdf/numeric-and-string-2.pdf" ]; then
  echo "== qpdf/numeric-and-string-2.pdf, pages 1-4"
  compare "$corpus/qpdf/numeric-and-string-2.pdf" 1 4
fi
if [ -f "$corpus/pdfjs/issue12963.pdf" ]; then
  echo "== pdfjs/issue12963.pdf, pages 1-8"
  compare "$corpus/pdfjs/issue12963.pdf" 1 8
fi
