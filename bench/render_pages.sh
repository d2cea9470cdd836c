#!/usr/bin/env bash
# Page 1 of the ten largest files of the public corpus (those that qpdf and pdfinfo both open,
# without a password) rendered at 150 dpi to PNG by our engine (pdfdriver render, through the
# engine interface), by "mutool draw" and by "pdftoppm", in one run. Each line gives the wall time
# of each program (best of RUNS runs) and the ratios ours / mutool and ours / pdftoppm; the last
# line gives the ratios of the summed times.
#   bench/render_pages.sh [build-dir] [runs]     (default build/release, 3 runs)
# Build first:  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
#               cmake --build build/release --target pdfdriver
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
runs=${2:-3}
driver=$build/tools/pdfdriver
corpus=${ORV_CORPUS_DIR:-../shared/corpus}
[ -x "$driver" ] || { echo "build $driver first" >&2; exit 1; }
[ -f "$corpus/MANIFEST.tsv" ] || { echo "no corpus at $corpus" >&2; exit 1; }
for tool in mutool pdftoppm python3; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The ten largest files with a page count from both qpdf and pdfinfo and no password.
mapfile -t files < <(awk -F'\t' 'NR > 1 && $4 == "" && $5 == 0 && $6 > 0 && $7 > 0 { print $3 "\t" $1 }' \
  "$corpus/MANIFEST.tsv" | sort -t$'\t' -k1,1nr | head -10 | cut -f2)

# The best wall time in seconds of RUNS runs of a command ("fail" when it fails).
best() {
  python3 - "$runs" "$@" <<'PY'
import subprocess, sys, time
runs, cmd = int(sys.argv[1]), sys.argv[2:]
best = None
for _ in range(runs):
    t = time.perf_counter()
    r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
    t = time.perf_counter() - t
    if r.returncode != 0:
        print("fail"); sys.exit(0)
    best = t if best is None else min(best, t)
print(f"{best:.3f}")
PY
}

printf "%-44s %9s %9s %9s %10s %10s\n" "file" "ours s" "mutool s" "poppler s" "/mutool" "/pdftoppm"
sum_ours=0 sum_mu=0 sum_pp=0
for f in "${files[@]}"; do
  path="$corpus/$f"
  ours=$(best "$driver" render "$path" 1 150 "$work/ours.png")
  mu=$(best mutool draw -q -r 150 -o "$work/mu.png" "$path" 1)
  pp=$(best pdftoppm -r 150 -f 1 -l 1 -png -singlefile "$path" "$work/pp")
  ratio() { [[ $1 == fail || $2 == fail ]] && echo "-" || python3 -c "print(f'{$1/$2:.2f}')"; }
  printf "%-44s %9s %9s %9s %10s %10s\n" "${f:0:44}" "$ours" "$mu" "$pp" "$(ratio "$ours" "$mu")" "$(ratio "$ours" "$pp")"
  if [[ $ours != fail && $mu != fail && $pp != fail ]]; then
    sum_ours=$(python3 -c "print($sum_ours + $ours)")
    sum_mu=$(python3 -c "print($sum_mu + $mu)")
    sum_pp=$(python3 -c "print($sum_pp + $pp)")
  fi
done
python3 -c "print(f'{\"all (where every program succeeded)\":44} {$sum_ours:9.3f} {$sum_mu:9.3f} {$sum_pp:9.3f} {$sum_ours/max($sum_mu,1e-9):10.2f} {$sum_ours/max($sum_pp,1e-9):10.2f}')"
