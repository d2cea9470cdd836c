#!/usr/bin/env bash
# Loading the largest corpus files: orvload (load and parse every object) against qpdf --check
# (load, parse every object and decode every stream) and qpdf --show-npages (load and count the
# pages), in one hyperfine run per file, so the ratios come from the same machine state (qpdf
# --check exits with 3 on warnings; -i keeps such runs).
#   bench/load_vs_qpdf.sh [build-dir]      (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
corpus=${ORV_CORPUS_DIR:-../shared/corpus}
[ -x "$build/tools/orvload" ] || { echo "build $build/tools/orvload first" >&2; exit 1; }
[ -f "$corpus/MANIFEST.tsv" ] || { echo "no corpus at $corpus" >&2; exit 1; }
awk -F'\t' 'NR > 1 && $5 == 0 && $8 == 0 { print $3 "\t" $1 }' "$corpus/MANIFEST.tsv" | sort -rn | head -5 |
  while IFS=$'\t' read -r bytes file; do
    echo "== $file ($bytes bytes)"
    hyperfine -N -i --warmup 2 --runs 10 \
      "$build/tools/orvload $corpus/$file" \
      "qpdf --check $corpus/$file" \
      "qpdf --show-npages $corpus/$file" 2>/dev/null | grep -E "Time|±|faster|times" || true
  done
