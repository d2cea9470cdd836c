#!/usr/bin/env bash
# The content-stream interpreter on pages of nothing but path operators, against "mutool draw" on
# the same files, in one run: content streams of 12.5, 25 and 50 MB (uncompressed), each page drawn
# at 72 dpi to PNG. Each line gives wall time (s) and peak memory (MB) of both and the ratios
# ours / theirs; time and memory should grow in proportion to the content's size.
#   bench/render_paths.sh [build-dir]     (default build/release)
# Build first:  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
#               cmake --build build/release --target pdfdriver
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
driver=$build/tools/pdfdriver
[ -x "$driver" ] || { echo "build $driver first" >&2; exit 1; }
for tool in mutool python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A one-page file whose content stream holds about MB megabytes of path construction, painting,
# clipping, colour and state operators.
make_pdf() {
  python3 - "$1" "$2" <<'PY'
import sys, random
out, mb = sys.argv[1], float(sys.argv[2])
random.seed(7)
ops = []
size = 0
target = int(mb * 1024 * 1024)
while size < target:
    x, y = random.randint(0, 590), random.randint(0, 780)
    c = random.random()
    s = (f"q {c:.3f} {1-c:.3f} 0.5 rg {x} {y} m {x+20} {y} l {x+20} {y+15} {x+5} {y+25} {x} {y+10} c h f "
         f"0 0 1 RG 0.5 w {x} {y} {x+12} {y+8} re S Q\n")
    ops.append(s)
    size += len(s)
content = "".join(ops)
objs = ["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << >> >>",
        f"<< /Length {len(content)} >>\nstream\n{content}\nendstream"]
pdf = "%PDF-1.4\n"
offsets = []
for i, o in enumerate(objs):
    offsets.append(len(pdf))
    pdf += f"{i+1} 0 obj\n{o}\nendobj\n"
xref = len(pdf)
pdf += f"xref\n0 {len(objs)+1}\n0000000000 65535 f \n" + "".join(f"{o:010d} 00000 n \n" for o in offsets)
pdf += f"trailer\n<< /Size {len(objs)+1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n"
open(out, "w").write(pdf)
PY
}

# "seconds megabytes" of one command (wall time and peak resident memory).
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1 || true
  awk '{ printf "%.2f %.1f", $1, $2 / 1024 }' "$work/time"
}

printf "%-8s %10s %10s %10s %10s %8s %8s\n" "content" "ours s" "mutool s" "ours MB" "mutool MB" "time" "memory"
for mb in 12.5 25 50; do
  make_pdf "$work/paths.pdf" "$mb"
  read -r ot om <<<"$(measure "$driver" render "$work/paths.pdf" 1 72 "$work/ours.png")"
  read -r mt mm <<<"$(measure mutool draw -q -r 72 -o "$work/mupdf.png" "$work/paths.pdf" 1)"
  python3 -c "import sys; mb, ot, mt, om, mm = map(float, sys.argv[1:]); \
print('%-8s %10.2f %10.2f %10.1f %10.1f %8.2f %8.2f' % ('%g MB' % mb, ot, mt, om, mm, ot / max(mt, 1e-3), om / max(mm, 1e-3)))" \
    "$mb" "$ot" "$mt" "$om" "$mm"
done
