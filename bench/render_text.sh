#!/usr/bin/env bash
# Text showing against "mutool draw" in one run: the first pages of the public corpus that show the
# most text and draw no image (the N with the most extracted characters), each drawn at 150 dpi to
# PNG by both. Prints each page's wall times and the totals with the ratio ours / mutool.
#   bench/render_text.sh [build-dir] [N]     (defaults build/release, 20)
# Build first:  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
#               cmake --build build/release --target pdfdriver
# The corpus folder is ORV_CORPUS_DIR, else ../shared/corpus beside the sources.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
count=${2:-20}
driver=$build/tools/pdfdriver
corpus=${ORV_CORPUS_DIR:-../shared/corpus}
[ -x "$driver" ] || { echo "build $driver first" >&2; exit 1; }
[ -f "$corpus/MANIFEST.tsv" ] || { echo "no corpus at $corpus" >&2; exit 1; }
for tool in mutool pdftotext pdfimages python3; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
export FONTCONFIG_FILE=$PWD/tests/support/fonts.conf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Candidates: unencrypted files whose first page has no image; ranked by the characters on it.
python3 - "$corpus" "$count" >"$work/pages" <<'PY'
import csv, os, subprocess, sys
corpus, count = sys.argv[1], int(sys.argv[2])
ranked = []
with open(os.path.join(corpus, "MANIFEST.tsv"), newline="") as f:
    for row in csv.DictReader(f, delimiter="\t"):
        if row["encrypted"] != "0" or row["password"] or int(row["pdfinfo_pages"]) < 1 or int(row["bytes"]) > 20000000:
            continue
        path = os.path.join(corpus, row["file"])
        def run(*args):
            try:
                return subprocess.run(args, capture_output=True, timeout=20).stdout
            except subprocess.TimeoutExpired:
                return None
        images = run("pdfimages", "-list", "-f", "1", "-l", "1", path)
        if images is None or len(images.splitlines()) > 2:
            continue
        text = run("pdftotext", "-q", "-f", "1", "-l", "1", path, "-")
        chars = len(b"".join((text or b"").split()))
        if chars > 200:
            ranked.append((chars, path))
for chars, path in sorted(ranked, reverse=True)[:count]:
    print(f"{chars}\t{path}")
PY

now() { python3 -c 'import time; print(time.monotonic())'; }
total_ours=0
total_mutool=0
printf "%-50s %8s %8s %8s\n" "file" "chars" "ours s" "mutool s"
while IFS=$'\t' read -r chars path; do
  t0=$(now)
  "$driver" render "$path" 1 150 "$work/ours.png" >/dev/null 2>&1 || true
  t1=$(now)
  mutool draw -q -r 150 -o "$work/mupdf.png" "$path" 1 >/dev/null 2>&1 || true
  t2=$(now)
  read -r o m <<<"$(python3 -c "import sys; a,b,c=map(float,sys.argv[1:]); print('%.3f %.3f' % (b-a, c-b))" "$t0" "$t1" "$t2")"
  total_ours=$(python3 -c "print($total_ours + $o)")
  total_mutool=$(python3 -c "print($total_mutool + $m)")
  printf "%-50s %8s %8s %8s\n" "$(basename "$path")" "$chars" "$o" "$m"
done <"$work/pages"
python3 -c "import sys; o,m=map(float,sys.argv[1:]); print('total: ours %.2f s, mutool %.2f s, ratio %.2f' % (o, m, o / max(m, 1e-3)))" \
  "$total_ours" "$total_mutool"
