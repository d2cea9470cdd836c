#!/usr/bin/env bash
# Load-then-save of the largest corpus files: orvsave (load the file, save it as a new file with
# one classic cross-reference table) against `qpdf in.pdf out.pdf` (load and write a new file), in
# one hyperfine run per file so that each ratio comes from the same machine state, then both over
# all the files together.
#   bench/save.sh [build-dir] [count]      (default build/release, the 6 largest files)
# The build directory is configured (Release, no sanitizers, no tests) and orvsave built when it
# is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
count=${2:-6}
corpus=${ORV_CORPUS_DIR:-../shared/corpus}
[ -f "$corpus/MANIFEST.tsv" ] || { echo "no corpus at $corpus" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }
if [ ! -x "$build/tools/orvsave" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF >/dev/null
  cmake --build "$build" -j4 --target orvsave >/dev/null
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The largest files that both tools open without a password and that qpdf reads without rebuilding.
mapfile -t files < <(awk -F'\t' 'NR > 1 && $5 == 0 && $6 > 0 && $8 == 0 { print $3 "\t" $1 }' "$corpus/MANIFEST.tsv" |
  sort -rn | while IFS=$'\t' read -r _ f; do
    "$build/tools/orvsave" "$corpus/$f" "$out/probe.pdf" >/dev/null 2>&1 && echo "$f"
  done | head -n "$count")

for f in "${files[@]}"; do
  echo "== $f ($(stat -c %s "$corpus/$f") bytes)"
  hyperfine -N -i --warmup 2 --runs 10 \
    -n orvsave "$build/tools/orvsave $corpus/$f $out/orv.pdf" \
    -n qpdf "qpdf $corpus/$f $out/qpdf.pdf" 2>/dev/null | grep -E "Time|faster|times" || true
done

echo "== all ${#files[@]} files, one after the other"
list=$(printf '%q ' "${files[@]/#/$corpus/}")
hyperfine -i --warmup 1 --runs 5 \
  -n orvsave "for f in $list; do $build/tools/orvsave \$f $out/orv.pdf >/dev/null; done" \
  -n qpdf "for f in $list; do qpdf \$f $out/qpdf.pdf || true; done" 2>/dev/null | grep -E "Time|faster|times" || true
