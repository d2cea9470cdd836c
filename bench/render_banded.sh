#!/usr/bin/env bash
# Large page images and long page-image exports, timed as paired runs (A and B in turn, each run's
# wall seconds and peak memory from /usr/bin/time; the medians of A and of B and the median of
# the pair-by-pair ratio A/B are printed):
#   1. page 1 of pdfjs/bug1721218_reduced.pdf (a vector page with soft masks) as PNG at 1200 and
#      2400 dpi, which the engine draws in bands, against "mutool draw -B 256" (bands of 256 rows);
#   2. the same page at 1200 dpi drawn in bands into a PNG against the same page drawn whole
#      (pdfdriver format 11: drawn, nothing written), for the ratio of a banded page's cost to the
#      whole page's;
#   3. the page as GIF at 1700 dpi (read twice: palette, then coding) against mutool's banded PNG
#      at 1700 dpi;
#   4. 2,500 pages of a generated document at 2 dpi as PNG files (pdfdriver render-range, the
#      engine interface's page-range call) against pdftoppm -png;
#   5. a generated US Letter page of 300,000 small fills (plain colours and a repeated gradient)
#      as PNG at 300 dpi, drawn in bands from its recording, against mutool draw -B 256 and
#      against the page drawn whole (format 11);
#   6. pdfjs/issue5567.pdf at 2400 dpi as PNG (50,000 x 37,500 pixels: bands played in tiles
#      across) against mutool draw -B 256.
#   bench/render_banded.sh [build-dir] [runs] [parts]   (default build/release, 3 runs, parts 12345)
# Build first:  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF
#               cmake --build build/release --target pdfdriver
# The 2400 dpi runs take minutes each: give them time (runs of 1 for a first look).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
runs=${2:-3}
parts=${3:-12345}
driver=$(realpath "$build/tools/pdfdriver")
corpus=${ORV_CORPUS_DIR:-../shared/corpus}
page=$corpus/pdfjs/bug1721218_reduced.pdf
[ -x "$driver" ] || { echo "build $driver first" >&2; exit 1; }
for tool in mutool pdftoppm python3; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# pdfwrite.py: write_pdf(objects, path) writes a PDF of the numbered objects (text or bytes), the
# first the catalog, with its cross-reference table.
cat >"$work/pdfwrite.py" <<'PY'
def write_pdf(objs, path):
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
    open(path, "wb").write(out)
PY
export PYTHONPATH=$work

# pair "COMMAND A" "COMMAND B": runs A and B in turn $runs times (the output thrown away), then
# prints each one's median wall seconds and peak memory and the median of the ratios A/B.
pair() {
  local i
  : >"$work/times"
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f "A %e %M" -a -o "$work/times" sh -c "$1" >/dev/null 2>&1 || echo "A failed (run $i)" >&2
    /usr/bin/time -f "B %e %M" -a -o "$work/times" sh -c "$2" >/dev/null 2>&1 || echo "B failed (run $i)" >&2
  done
  python3 - "$work/times" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1]) if l[:2] in ("A ", "B ")]
a = [(float(r[1]), int(r[2])) for r in rows if r[0] == "A"]
b = [(float(r[1]), int(r[2])) for r in rows if r[0] == "B"]
med = lambda v: statistics.median(v) if v else float("nan")
for name, v in (("A", a), ("B", b)):
    print(f"  {name}: wall {med([t for t, _ in v]):.2f} s (min {min(t for t, _ in v):.2f}, max {max(t for t, _ in v):.2f}),"
          f" peak {med([m for _, m in v]) / 1024:.1f} MB")
ratios = [x[0] / y[0] for x, y in zip(a, b) if y[0] > 0]
print(f"  A/B wall: median {med(ratios):.2f}; peak A/B {med([m for _, m in a]) / max(med([m for _, m in b]), 1):.2f}")
PY
}

if [[ $parts == *1* || $parts == *2* || $parts == *3* ]] && [ ! -f "$page" ]; then
  echo "no corpus at $corpus: parts 1 to 3 skipped" >&2
  parts=${parts//[123]/}
fi

if [[ $parts == *1* ]]; then
  for dpi in 1200 2400; do
    echo "== PNG at $dpi dpi: ours (A) against mutool draw -B 256 (B)"
    pair "$driver render $page 1 $dpi $work/ours.png" "mutool draw -q -B 256 -r $dpi -o $work/mu.png $page 1"
  done
fi
if [[ $parts == *2* ]]; then
  echo "== 1200 dpi: banded into PNG (A) against the page drawn whole, nothing written (B)"
  pair "$driver render $page 1 1200 $work/ours.png" "$driver render $page 1 1200 $work/whole --format 11"
fi
if [[ $parts == *3* ]]; then
  echo "== 1700 dpi: ours as GIF (A) against mutool draw -B 256 as PNG (B)"
  pair "$driver render $page 1 1700 $work/ours.gif --format 6" "mutool draw -q -B 256 -r 1700 -o $work/mu.png $page 1"
fi
if [[ $parts == *4* ]]; then
  # A flat page tree of 2,500 pages with a little drawing each.
  python3 - "$work/pages.pdf" <<'PY'
import sys
from pdfwrite import write_pdf
n = 2500
objs = ["<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + " ".join(f"{3 + 2 * i} 0 R" for i in range(n)) + f"] /Count {n} >>"]
for i in range(n):
    objs.append(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {4 + 2 * i} 0 R >>")
    body = f"0 0 1 rg {50 + i % 400} 100 200 300 re f 1 0 0 RG 4 w 10 10 m 600 780 l S".encode()
    objs.append(b"<< /Length %d >>\nstream\n" % len(body) + body + b"\nendstream")
write_pdf(objs, sys.argv[1])
PY
  mkdir -p "$work/ours" "$work/pp"
  echo "== 2,500 pages at 2 dpi as PNG: ours (A) against pdftoppm -png (B)"
  pair "$driver render-range $work/pages.pdf 1 2500 2 $work/ours/page%p.png" "pdftoppm -r 2 -png $work/pages.pdf $work/pp/p"
  ls "$work/ours" | wc -l | xargs echo "page files written:"
fi
if [[ $parts == *5* ]]; then
  # 300,000 fills of 1 x 1 pt in rows across a US Letter page: plain colours that change every
  # fill, and every fourth fill the same axial shading as a pattern.
  python3 - "$work/fills.pdf" <<'PY'
import sys, zlib
from pdfwrite import write_pdf
ops = ["/Pattern cs"]
for i in range(300000):
    x, y = 10 + (i % 590), 10 + (i // 590) % 770
    if i % 4 == 0:
        ops.append(f"/Pattern cs /Sh scn {x} {y} 1 1 re f")
    else:
        ops.append(f"/DeviceRGB cs {(i % 7) / 7:.3f} {(i % 11) / 11:.3f} {(i % 13) / 13:.3f} sc {x} {y} 1 1 re f")
body = zlib.compress("\n".join(ops).encode())
objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Pattern << /Sh 5 0 R >> >> >>",
        b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(body) + body + b"\nendstream",
        b"<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 612 0] "
        b"/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >>"]
write_pdf(objs, sys.argv[1])
PY
  echo "== 300,000 small fills as PNG at 300 dpi: ours in bands (A) against mutool draw -B 256 (B)"
  pair "$driver render $work/fills.pdf 1 300 $work/fills.png" "mutool draw -q -B 256 -r 300 -o $work/mu.png $work/fills.pdf 1"
  echo "== 300,000 small fills at 300 dpi: ours in bands into PNG (A) against the page drawn whole, nothing written (B)"
  pair "$driver render $work/fills.pdf 1 300 $work/fills.png" "$driver render $work/fills.pdf 1 300 $work/whole --format 11"
fi
if [[ $parts == *6* ]]; then
  wide=$corpus/pdfjs/issue5567.pdf
  if [ -f "$wide" ]; then
    echo "== issue5567.pdf at 2400 dpi as PNG (tiles across): ours (A) against mutool draw -B 256 (B)"
    pair "$driver render $wide 1 2400 $work/wide.png" "mutool draw -q -B 256 -r 2400 -o $work/mu.png $wide 1"
  else
    echo "no corpus at $corpus: part 6 skipped" >&2
  fi
fi
