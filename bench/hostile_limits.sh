#!/usr/bin/env bash
# Three hostile one-file shapes against pdftoppm, pdftotext, mutool and qpdf, with peak memory
# (bench/fixtures/make_hostile_limits.py):
#   - 40 CID fonts whose /W and /W2 each list 65,536 single widths in one run "0 [w0 w1 ...]"
#     (horizontal fonts: the /W2 is never needed);
#   - a page of 100,000 nested "q x y w h re W n" clips, one fill, then 100,000 "Q";
#   - a page tree 6,000 levels deep, one page at each level (the page count is printed too).
# Each command runs RUNS times (default 3); the median wall time and the median peak resident
# size (/usr/bin/time) are printed.
#   bench/hostile_limits.sh [build-dir] [RUNS]      (defaults build/release, 3)
# Build first:  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
#               cmake --build build/release --target pdfdriver
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
runs=${2:-3}
driver=$build/tools/pdfdriver
[ -x "$driver" ] || { echo "build $driver first" >&2; exit 1; }
for tool in pdftotext pdftoppm pdfinfo mutool qpdf python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
export FONTCONFIG_FILE=$PWD/tests/support/fonts.conf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make=bench/fixtures/make_hostile_limits.py
python3 $make width-tables "$work/widths.pdf"
python3 $make nested-clips "$work/clips.pdf"
python3 $make deep-tree "$work/deep.pdf"

. bench/measure_peak.sh

size() { echo "$(($(stat -c %s "$1") / 1024)) KB"; }

echo "== 40 CID fonts, /W and /W2 of 65,536 single entries each ($(size "$work/widths.pdf"))"
measure_page "$work/widths.pdf"

echo "== 100,000 nested rectangle clips ($(size "$work/clips.pdf"))"
for dpi in 72 300; do
  measure "pdfdriver render $dpi dpi" "$driver" render "$work/clips.pdf" 1 $dpi "$work/out.png"
  measure "pdftoppm $dpi dpi" pdftoppm -r $dpi -png -singlefile "$work/clips.pdf" "$work/pp"
  measure "mutool draw $dpi dpi" mutool draw -q -r $dpi -o "$work/mu.png" "$work/clips.pdf" 1
done

echo "== page tree 6,000 levels deep ($(size "$work/deep.pdf"))"
echo "pages: pdfdriver $("$driver" pages "$work/deep.pdf"), qpdf $(qpdf --show-npages "$work/deep.pdf")," \
  "pdfinfo $(pdfinfo "$work/deep.pdf" | awk '/^Pages:/ {print $2}')," \
  "pdfdriver text form feeds $("$driver" text "$work/deep.pdf" | tr -cd '\f' | wc -c)"
measure "pdfdriver pages" "$driver" pages "$work/deep.pdf"
measure "qpdf --show-npages" qpdf --show-npages "$work/deep.pdf"
measure "pdfdriver text" "$driver" text "$work/deep.pdf"
measure "pdftotext" pdftotext "$work/deep.pdf" "$work/out.txt"
measure "mutool draw -F txt" mutool draw -q -F txt -o "$work/mu.txt" "$work/deep.pdf"
measure "pdfdriver render last page 72 dpi" "$driver" render "$work/deep.pdf" 6000 72 "$work/out.png"
measure "pdftoppm last page 72 dpi" pdftoppm -r 72 -png -f 6000 -l 6000 -singlefile "$work/deep.pdf" "$work/pp"
measure "mutool draw last page 72 dpi" mutool draw -q -r 72 -o "$work/mu.png" "$work/deep.pdf" 6000
