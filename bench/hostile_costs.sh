#!/usr/bin/env bash
# Small generated pages whose drawing costs far more than they show (made by
# bench/fixtures/make_hostile_costs.py), drawn at 72 dpi by the engine (tools/pdfdriver render),
# mutool and pdftoppm: each command runs RUNS times (default 3), each run stopped after LIMIT
# seconds (default 120); the median wall time and the median peak resident size are printed
# (bench/measure_peak.sh). A page that runs out of the engine's work budget fails: its line says
# so.
#   bench/hostile_costs.sh [build-dir] [RUNS] [LIMIT]      (defaults build/release, 3, 120)
# Build first:  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
#               cmake --build build/release --target pdfdriver
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
runs=${2:-3}
limit=${3:-120}
driver=$build/tools/pdfdriver
[ -x "$driver" ] || { echo "build $driver first" >&2; exit 1; }
for tool in pdftoppm mutool python3 timeout prlimit /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source bench/measure_peak.sh

# Every run with a deadline and a memory bound (4 GB).
bounded=(timeout "$limit" prlimit --as=4000000000)

shape() {
  local title=$1 file=$2
  echo "== $title ($(stat -c %s "$file") bytes)"
  if "${bounded[@]}" "$driver" render "$file" 1 72 "$work/out.png" >/dev/null 2>"$work/err"; then :; else
    echo "   (pdfdriver: $(tail -1 "$work/err"))"
  fi
  measure "pdfdriver render 72 dpi" "${bounded[@]}" "$driver" render "$file" 1 72 "$work/out.png"
  measure "mutool draw 72 dpi" "${bounded[@]}" mutool draw -q -r 72 -o "$work/mu.png" "$file" 1
  measure "pdftoppm 72 dpi" "${bounded[@]}" pdftoppm -r 72 -png -singlefile "$file" "$work/pp"
}

make=bench/fixtures/make_hostile_costs.py
python3 $make qq-forms "$work/qq12.pdf" 12
python3 $make qq-forms "$work/qq20.pdf" 20
python3 $make empty-masks "$work/masks.pdf"
python3 $make clip-replays "$work/clips.pdf"
python3 $make calc-shading "$work/calc.pdf"
python3 $make long-string "$work/tj.pdf"
python3 $make repeated-widths "$work/widths.pdf"
shape "forms doubling 12 levels over 100 KB of q Q" "$work/qq12.pdf"
shape "forms doubling 20 levels over 100 KB of q Q" "$work/qq20.pdf"
shape "800 soft masks of an empty group, each at a new matrix" "$work/masks.pdf"
shape "20,000 nested triangle clips, then 2,000 q <triangle> W n Q" "$work/clips.pdf"
shape "a function shading of 10,000 calculator operators" "$work/calc.pdf"
shape "one 10 MB string in a Tj" "$work/tj.pdf"
shape "a /W naming one 65,536-width list 3,000 times" "$work/widths.pdf"
