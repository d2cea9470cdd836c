#!/usr/bin/env bash
# The engine interface through its driver on the ten largest corpus files, in one run:
#   pages: "pdfdriver pages" against "qpdf --show-npages" and "pdfinfo"
#   save:  "pdfdriver save IN OUT" against "qpdf IN OUT"
# Each line gives the mean times in milliseconds and the ratios ours / theirs (below 1: faster).
# hyperfine measures when it is installed, otherwise a plain timing loop.
#   bench/facade.sh [build-dir] [runs]     (default build/release, 10 runs)
# Build first:  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
#               cmake --build build/release --target pdfdriver
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
runs=${2:-10}
corpus=${ORV_CORPUS_DIR:-../shared/corpus}
driver=$build/tools/pdfdriver
[ -x "$driver" ] || { echo "build $driver first" >&2; exit 1; }
[ -f "$corpus/MANIFEST.tsv" ] || { echo "no corpus at $corpus" >&2; exit 1; }
for tool in qpdf pdfinfo python3; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Mean wall time in milliseconds of each command given (one argument per command, no shell).
mean_ms() {
  if command -v hyperfine >/dev/null; then
    local args=()
    for c in "$@"; do args+=("$c"); done
    hyperfine -N -i --warmup 1 --runs "$runs" --export-json "$work/run.json" "${args[@]}" >/dev/null 2>&1
    python3 -c 'import json,sys; print(" ".join("%.2f" % (r["mean"] * 1000) for r in json.load(open(sys.argv[1]))["results"]))' \
      "$work/run.json"
  else
    local out=()
    for c in "$@"; do
      local start end
      start=$(date +%s%N)
      for ((k = 0; k < runs; k++)); do $c >/dev/null 2>&1 || true; done
      end=$(date +%s%N)
      out+=("$(python3 -c "print('%.2f' % (($end - $start) / 1e6 / $runs))")")
    done
    echo "${out[@]}"
  fi
}

ratio() { python3 -c "import sys; a, b = float(sys.argv[1]), float(sys.argv[2]); print('%.2f' % (a / b) if b > 0 else '-')" "$1" "$2"; }

printf '%-36s %6s | %8s %8s %8s %6s %6s | %8s %8s %6s\n' file pages ours_ms qpdf_ms info_ms /qpdf /info ours_sv qpdf_sv /qpdf
awk -F'\t' 'NR > 1 { print $3 "\t" $1 "\t" $4 }' "$corpus/MANIFEST.tsv" | sort -rn | head -10 |
  while IFS=$'\t' read -r bytes file password; do
    in=$corpus/$file
    pw_ours=() pw_qpdf=() pw_info=()
    if [ -n "$password" ]; then
      pw_ours=(--password "$password") pw_qpdf=("--password=$password") pw_info=(-upw "$password")
    fi
    pages=$("$driver" pages "$in" "${pw_ours[@]}" 2>/dev/null || echo fail)
    read -r ours qpdf_n info <<<"$(mean_ms "$driver pages $in ${pw_ours[*]}" \
      "qpdf ${pw_qpdf[*]} --show-npages $in" "pdfinfo ${pw_info[*]} $in")"
    read -r ours_save qpdf_save <<<"$(mean_ms "$driver save $in $work/ours.pdf ${pw_ours[*]}" \
      "qpdf ${pw_qpdf[*]} $in $work/qpdf.pdf")"
    printf '%-36s %6s | %8s %8s %8s %6s %6s | %8s %8s %6s\n' "$file" "$pages" "$ours" "$qpdf_n" "$info" \
      "$(ratio "$ours" "$qpdf_n")" "$(ratio "$ours" "$info")" "$ours_save" "$qpdf_save" "$(ratio "$ours_save" "$qpdf_save")"
  done
