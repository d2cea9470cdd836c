#!/usr/bin/env bash
# Named corpus pages (a JBIG2 picture with user-defined Huffman tables, comments after operators,
# appearances with a /Matrix, a sampled-function shading, stencil masks filled with patterns, page
# dictionaries written in /Kids, a cross-reference table holding a comment line) drawn at 150 dpi
# by ours against "mutool draw" and against pdftoppm, paired run by run with farm-bench: the
# median processor time of each, the median ratio ours / theirs and each program's peak memory.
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
for tool in farm-bench mutool pdftoppm; do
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
# One line of figures from farm-bench's report: the medians of A's cpu, B's cpu, A/B cpu and the peaks.
figures() {
  awk '/^A cpu s/{a=$5} /^B cpu s/{b=$5} /^A\/B cpu/{r=$4} /^A peak MiB/{pa=$5} /^B peak MiB/{pb=$5}
       END{printf "ours %.3f s  theirs %.3f s  ratio %.2f  peak %s / %s MiB", a, b, r, pa, pb}'
}
printf "%-55s %-4s %s\n" "file" "page" "processor time, medians of $runs paired runs"
for page in "${pages[@]}"; do
  set -- $page
  file=$corpus/$1
  [ -f "$file" ] || continue
  ours="$driver render $file $2 150 $work/ours.png"
  mu=$(timeout 600 farm-bench -n "$runs" --timeout 500 --vs "mutool draw -q -r 150 -o $work/mu.png $file $2" -- $ours 2>&1 | figures)
  pp=$(timeout 600 farm-bench -n "$runs" --timeout 500 --vs "pdftoppm -r 150 -f $2 -l $2 -png -singlefile $file $work/pp" -- $ours 2>&1 | figures)
  printf "%-55s %-4s vs mutool:   %s\n" "$1" "$2" "$mu"
  printf "%-55s %-4s vs pdftoppm: %s\n" "" "" "$pp"
done
