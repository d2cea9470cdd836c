#!/usr/bin/env bash
# Large page images and long page-image exports, timed as paired runs with farm-bench (quote the
# medians it prints):
#   1. page 1 of pdfjs/bug1721218_reduced.pdf (a vector page with soft masks) as PNG at 1200 and
#      2400 dpi, which the engine draws in bands, against "mutool draw -B 256" (bands of 256 rows);
#   2. the same page at 1200 dpi drawn in bands into a PNG against the same page drawn whole
#      (pdfdriver format 11: drawn, nothing written), for the ratio of a banded page's cost to the
#      whole page's;
#   3. the page as GIF at 1700 dpi (read twice: palette, then coding) against mutool's banded PNG
#      at 1700 dpi;
#   4. 2,500 pages of a generated document at 2 dpi as PNG files (pdfdriver render-range, the
#      engine interface's page-range call) against pdftoppm -png.
#   bench/render_banded.sh [build-dir] [runs] [parts]   (default build/release, 3 runs, parts 1234)
# Build first:  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF
#               cmake --build build/release --target pdfdriver
# The 2400 dpi runs take minutes each: give them time (WARMUP=0 and runs of 1 for a first look).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
runs=${2:-3}
parts=${3:-1234}
driver=$(realpath "$build/tools/pdfdriver")
corpus=${ORV_CORPUS_DIR:-../shared/corpus}
page=$corpus/pdfjs/bug1721218_reduced.pdf
[ -x "$driver" ] || { echo "build $driver first" >&2; exit 1; }
for tool in mutool pdftoppm farm-bench python3; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [[ $parts == *1* || $parts == *2* || $parts == *3* ]] && [ ! -f "$page" ]; then
  echo "no corpus at $corpus: parts 1 to 3 skipped" >&2
  parts=${parts//[123]/}
fi

if [[ $parts == *1* ]]; then
  for dpi in 1200 2400; do
    echo "== PNG at $dpi dpi: ours (A) against mutool draw -B 256 (B)"
    farm-bench -n "$runs" --warmup "${WARMUP:-1}" --timeout 3600 --vs "mutool draw -q -B 256 -r $dpi -o $work/mu.png $page 1" -- \
      "$driver" render "$page" 1 "$dpi" "$work/ours.png"
  done
fi
if [[ $parts == *2* ]]; then
  echo "== 1200 dpi: banded into PNG (A) against the page drawn whole, nothing written (B)"
  farm-bench -n "$runs" --warmup "${WARMUP:-1}" --timeout 3600 --vs "$driver render $page 1 1200 $work/whole --format 11" -- \
    "$driver" render "$page" 1 1200 "$work/ours.png"
fi
if [[ $parts == *3* ]]; then
  echo "== 1700 dpi: ours as GIF (A) against mutool draw -B 256 as PNG (B)"
  farm-bench -n "$runs" --warmup "${WARMUP:-1}" --timeout 3600 --vs "mutool draw -q -B 256 -r 1700 -o $work/mu.png $page 1" -- \
    "$driver" render "$page" 1 1700 "$work/ours.gif" --format 6
fi
if [[ $parts == *4* ]]; then
  # A flat page tree of 2,500 pages with a little drawing each.
  python3 - "$work/pages.pdf" <<'PY'
import sys
n = 2500
objs = ["<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + " ".join(f"{3 + 2 * i} 0 R" for i in range(n)) + f"] /Count {n} >>"]
for i in range(n):
    objs.append(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {4 + 2 * i} 0 R >>")
    body = f"0 0 1 rg {50 + i % 400} 100 200 300 re f 1 0 0 RG 4 w 10 10 m 600 780 l S".encode()
    objs.append(b"<< /Length %d >>\nstream\n" % len(body) + body + b"\nendstream")
out = bytearray(b"%PDF-1.4\n")
offsets = []
for k, o in enumerate(objs, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % k + (o if isinstance(o, bytes) else o.encode()) + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
for off in offsets:
    out += b"%010d 00000 n \n" % off
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
open(sys.argv[1], "wb").write(out)
PY
  mkdir -p "$work/ours" "$work/pp"
  echo "== 2,500 pages at 2 dpi as PNG: ours (A) against pdftoppm -png (B)"
  farm-bench -n "$runs" --warmup "${WARMUP:-1}" --timeout 3600 --vs "pdftoppm -r 2 -png $work/pages.pdf $work/pp/p" -- \
    "$driver" render-range "$work/pages.pdf" 1 2500 2 "$work/ours/page%p.png"
  ls "$work/ours" | wc -l | xargs echo "page files written:"
fi
