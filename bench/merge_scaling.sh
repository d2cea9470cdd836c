#!/usr/bin/env bash
# Merging many small files: `pdfdriver merge` (the engine interface's named-list merge) against
# `qpdf --empty --pages` on the first 25, 50, 100 and 200 small corpus files that both handle, and
# on those 200 listed twice (400 inputs, twice the bytes of 200), interleaved round by round
# (median of the rounds, ratio ours / qpdf). The time should grow with the inputs' total size.
#   bench/merge_scaling.sh [build-dir] [rounds]     (defaults build/release, 3)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
rounds=${2:-3}
driver=$build/tools/pdfdriver
corpus=${ORV_CORPUS_DIR:-../shared/corpus}
[ -f "$corpus/MANIFEST.tsv" ] || { echo "no corpus at $corpus" >&2; exit 1; }
for tool in qpdf python3; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
if [ ! -x "$driver" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF >/dev/null
  cmake --build "$build" -j4 --target pdfdriver >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Small unencrypted files that qpdf checks clean and both tools merge with themselves, in name order.
awk -F'\t' 'NR > 1 && $5 == 0 && $6 > 0 && $6 == $7 && $8 == 0 && $3 < 200000 { print $1 }' "$corpus/MANIFEST.tsv" | sort |
  while read -r f; do
    p=$corpus/$f
    qpdf --check "$p" >/dev/null 2>&1 && qpdf --empty --pages "$p" "$p" -- "$work/q.pdf" >/dev/null 2>&1 &&
      "$driver" merge "$work/o.pdf" "$p" "$p" >/dev/null 2>&1 && echo "$p"
    [ "$(wc -l <"$work/files" 2>/dev/null || echo 0)" -ge 200 ] && break
  done >>"$work/files"
[ "$(wc -l <"$work/files")" -eq 200 ] || { echo "fewer than 200 usable files" >&2; exit 1; }

python3 - "$rounds" "$work" "$driver" <<'PY'
import os, statistics, subprocess, sys, time
rounds, work, driver = int(sys.argv[1]), sys.argv[2], sys.argv[3]
files = open(os.path.join(work, "files")).read().split("\n")[:200]
def timed(cmd):
    t = time.monotonic()
    r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - t, r.returncode
base = None
for n in (25, 50, 100, 200, 400):
    inputs = (files * 2)[:n]
    a, b = [], []
    for _ in range(rounds):
        t, rc = timed([driver, "merge", os.path.join(work, "ours.pdf")] + inputs)
        a.append(t if rc == 0 else float("nan"))
        b.append(timed(["qpdf", "--empty", "--pages"] + inputs + ["--", os.path.join(work, "qpdf.pdf")])[0])
    ma, mb = statistics.median(a), statistics.median(b)
    if n == 200:
        base = ma
    extra = f"   400/200 {ma / base:4.2f}" if n == 400 and base else ""
    print(f"{n:4d} files   ours {ma:7.3f} s   qpdf {mb:7.3f} s   ratio {ma / max(mb, 1e-6):5.2f}{extra}")
PY
