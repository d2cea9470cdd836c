#!/usr/bin/env bash
# Named corpus pages (a JBIG2 picture with user-defined Huffman tables, comments after operators,
# appearances with a /Matrix, a sampled-function shading, stencil masks filled with patterns, page
# dictionaries written in /Kids, a cross-reference table holding a comment line) drawn at 150 dpi
# by ours, "mutool draw" and pdftoppm, run in turn: the median wall and processor time (user +
# system) of each and its median peak memory (/usr/bin/time), and the ratio of the processor times.
#   bench/render_named_pages.sh [build-dir] [runs]     (defaults build/release, 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
runs=${2:-5}
driver=$build/tools/pdfdriver
corpus=${ORV_CORPUS_DIR:-../shared/corpus}
if [ ! -x "$driver" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF >/dev/null
  cmake --build "$build" -j4 --target pdfdriver >/dev/null
fi
for tool in mutool pdftoppm; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
[ -d "$corpus" ] || { echo "the corpus is absent ($corpus)" >&2; exit 1; }
export FONTCONFIG_FILE=$PWD/tests/support/fonts.conf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pages=(
  "pdfjs/bitmap-symbol-symhuffcustom-texthuffcustom.pdf 1"
  "pdfjs/calrgb.pdf 1"
  "qpdf/manual-appearances.pdf 4"
  "qpdf/manual-appearances.pdf 6"
  "pdfjs/function_based_shading_cmyk.pdf 1"
  "pdfjs/issue13372.pdf 1"
  "pdfjs/issue13561_reduced.pdf 1"
  "qpdf/direct-pages.pdf 2"
  "pdfjs/filled-background.pdf 3"
)
. bench/measure_peak.sh
# The processor seconds of measure's last line.
cpu_of() { awk '{print $(NF-4)}' <<<"$1"; }
printf "%-55s %-4s %s\n" "file" "page" "medians of $runs runs"
for page in "${pages[@]}"; do
  set -- $page
  file=$corpus/$1
  [ -f "$file" ] || continue
  echo "$1 page $2"
  ours=$(measure "  pdfdriver" timeout 500 "$driver" render "$file" "$2" 150 "$work/ours.png")
  mu=$(measure "  mutool draw" timeout 500 mutool draw -q -r 150 -o "$work/mu.png" "$file" "$2")
  pp=$(measure "  pdftoppm" timeout 500 pdftoppm -r 150 -f "$2" -l "$2" -png -singlefile "$file" "$work/pp")
  printf "%s\n%s   ours/mutool %.2f\n%s   ours/pdftoppm %.2f\n" "$ours" \
    "$mu" "$(python3 -c "print($(cpu_of "$ours")/max($(cpu_of "$mu"),1e-9))")" \
    "$pp" "$(python3 -c "print($(cpu_of "$ours")/max($(cpu_of "$pp"),1e-9))")"
done
