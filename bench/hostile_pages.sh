#!/usr/bin/env bash
# Small generated pages built to take unbounded work or memory, drawn at 72 dpi by the engine
# (tools/pdfdriver render), pdftoppm and mutool: each command runs RUNS times (default 3) and is
# stopped after LIMIT seconds (default 60; printed as "stopped"); the median wall time, the median
# processor time (user + system) and the median peak resident size (/usr/bin/time) are printed.
#   bench/hostile_pages.sh [build-dir] [RUNS] [LIMIT]      (defaults build/release, 3, 60)
# Build first:  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
#               cmake --build build/release --target pdfdriver
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
runs=${2:-3}
limit=${3:-60}
driver=$build/tools/pdfdriver
[ -x "$driver" ] || { echo "build $driver first" >&2; exit 1; }
for tool in pdftoppm mutool python3 timeout /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Median wall seconds, processor seconds and peak megabytes of RUNS runs of a command.
measure() {
  local label=$1
  shift
  : >"$work/times"
  for _ in $(seq "$runs"); do
    status=0
    /usr/bin/time -f "%e %U %S %M" -o "$work/one" timeout "$limit" "$@" >/dev/null 2>&1 || status=$?
    echo "$(tail -1 "$work/one") $status" >>"$work/times"
  done
  python3 - "$label" "$work/times" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[2]) if line.strip()]
wall = statistics.median(float(r[0]) for r in rows)
cpu = statistics.median(float(r[1]) + float(r[2]) for r in rows)
peak = statistics.median(int(r[3]) for r in rows)
stopped = " stopped" if any(r[4] == "124" for r in rows) else ""
print("%-30s %8.2f s wall %8.2f s cpu %8.1f MB%s" % (sys.argv[1], wall, cpu, peak / 1024, stopped))
PY
}

# One shape: its file drawn at 72 dpi by the three.
shape() {
  local title=$1 file=$2
  echo "== $title ($(stat -c %s "$file") bytes)"
  measure "pdfdriver render" "$driver" render "$file" 1 72 "$work/out.png"
  measure "pdftoppm" pdftoppm -r 72 -png -singlefile "$file" "$work/pp"
  measure "mutool draw" mutool draw -q -r 72 -o "$work/mu.png" "$file" 1
}

# ---- Nested tiling patterns, forms drawn twice over, pattern cells thinner than a pixel
# (bench/fixtures/make_hostile_patterns.py).
patterns=bench/fixtures/make_hostile_patterns.py
python3 $patterns nested-patterns "$work/nested3x64.pdf" 3 64
python3 $patterns nested-patterns "$work/nested2x64.pdf" 2 64
python3 $patterns nested-patterns "$work/nested3x12.pdf" 3 12
python3 $patterns doubling-forms "$work/forms22.pdf" 22
python3 $patterns doubling-forms "$work/forms40.pdf" 40
python3 $patterns thin-cells "$work/thin.pdf"
python3 $patterns thin-cells "$work/thin-upright.pdf" upright
shape "patterns: three levels of tiling patterns, 64 cells a side" "$work/nested3x64.pdf"
shape "patterns: two levels of tiling patterns, 64 cells a side" "$work/nested2x64.pdf"
shape "patterns: three levels of tiling patterns, 12 cells a side" "$work/nested3x12.pdf"
shape "forms: each drawing the next twice, 22 levels" "$work/forms22.pdf"
shape "forms: each drawing the next twice, 40 levels" "$work/forms40.pdf"
shape "patterns: cells of 1,000,000 x 0.001 points" "$work/thin.pdf"
shape "patterns: cells of 0.001 x 1,000,000 points" "$work/thin-upright.pdf"
