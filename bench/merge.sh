#!/usr/bin/env bash
# Merging: `pdfdriver merge OUT IN...` (the engine interface's named-list merge, pair by pair
# through temporary files) against `qpdf --empty --pages IN... -- OUT` and `pdfunite IN... OUT`, in
# one hyperfine run per set so that each ratio comes from the same machine state:
#   1. the two largest corpus files that all three tools handle;
#   2. twenty middle-sized files in one list.
#   bench/merge.sh [build-dir]      (default build/release)
# The build directory is configured (Release, no sanitizers, no tests) and pdfdriver built when it
# is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
corpus=${ORV_CORPUS_DIR:-../shared/corpus}
[ -f "$corpus/MANIFEST.tsv" ] || { echo "no corpus at $corpus" >&2; exit 1; }
for tool in hyperfine qpdf pdfunite; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
if [ ! -x "$build/tools/pdfdriver" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF >/dev/null
  cmake --build "$build" -j4 --target pdfdriver >/dev/null
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Unencrypted files that qpdf and pdfinfo read alike without a rebuilt table, largest first, kept
# when all three tools merge them with a small file.
candidates() {
  awk -F'\t' 'NR > 1 && $5 == 0 && $6 > 0 && $6 == $7 && $8 == 0 { print $3 "\t" $1 }' "$corpus/MANIFEST.tsv" | sort -rn
}
usable() {
  local f=$corpus/$1
  "$build/tools/pdfdriver" merge "$out/p.pdf" "$f" "$f" >/dev/null 2>&1 &&
    qpdf --empty --pages "$f" "$f" -- "$out/q.pdf" >/dev/null 2>&1 &&
    pdfunite "$f" "$f" "$out/u.pdf" >/dev/null 2>&1
}

run() {
  local title=$1
  shift
  local list
  list=$(printf '%q ' "$@")
  echo "== $title"
  hyperfine -N -i --warmup 1 --runs 5 \
    -n pdfdriver "$build/tools/pdfdriver merge $out/orv.pdf $list" \
    -n qpdf "qpdf --empty --pages $list -- $out/qpdf.pdf" \
    -n pdfunite "pdfunite $list $out/unite.pdf" 2>/dev/null | grep -E "Benchmark|Time|faster|times" || true
}

mapfile -t large < <(candidates | while IFS=$'\t' read -r _ f; do usable "$f" && echo "$f"; done | head -n 2)
[ "${#large[@]}" -eq 2 ] && run "two largest: ${large[*]}" "${large[@]/#/$corpus/}"

mapfile -t middle < <(candidates | awk -F'\t' '$1 > 50000 && $1 < 2000000 { print $2 }' |
  while read -r f; do usable "$f" && echo "$f"; done | head -n 20)
[ "${#middle[@]}" -gt 2 ] && run "${#middle[@]} middle-sized files in one list" "${middle[@]/#/$corpus/}"
