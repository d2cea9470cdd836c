#!/usr/bin/env bash
# Page trees of every shape at 5,000 and 10,000 pages (bench/fixtures/make_page_trees.py: flat,
# balanced, a root /Count one page too high, inner /Counts that lie), four operations each, ours
# against a peer on the same file, run in turn round by round (median of the rounds):
#   text      `pdfdriver text` (every page's text)           against `pdftotext FILE -`
#   odd       `pdfdriver extract` of the odd pages            against `qpdf --empty --pages FILE 1-z:odd --`
#   reversed  `pdfdriver extract` of pages N-1                against `qpdf --empty --pages FILE z-1 --`
#   current   `pdfdriver current` (every page made current)   against `qpdf --show-pages`
# Each line gives both medians, their ratio, and at 10,000 pages ours at 10,000 over ours at 5,000:
# a cost that grows with the pages gives about 2 (at most 2.5 is linear), with their square 4.
#   bench/page_trees.sh [build-dir] [rounds]     (defaults build/release, 3)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
rounds=${2:-3}
driver=$build/tools/pdfdriver
for tool in qpdf pdftotext python3; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
if [ ! -x "$driver" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF >/dev/null
  cmake --build "$build" -j4 --target pdfdriver >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for shape in flat balanced lying inner; do
  for pages in 5000 10000; do
    python3 bench/fixtures/make_page_trees.py "$shape" "$pages" "$work/$shape-$pages.pdf"
  done
done

python3 - "$rounds" "$work" "$driver" <<'PY'
import os, statistics, subprocess, sys, time
rounds, work, driver = int(sys.argv[1]), sys.argv[2], sys.argv[3]
out = os.path.join(work, "out.pdf")

def timed(cmd):
    t = time.monotonic()
    r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - t if r.returncode == 0 else float("nan")

def commands(op, f, pages):
    if op == "text":
        return [driver, "text", f], ["pdftotext", f, "-"]
    if op == "odd":
        odd = ",".join(str(k) for k in range(1, pages + 1, 2))
        return [driver, "extract", f, odd, out], ["qpdf", "--empty", "--pages", f, "1-z:odd", "--", out]
    if op == "reversed":
        return [driver, "extract", f, "%d-1" % pages, out], ["qpdf", "--empty", "--pages", f, "z-1", "--", out]
    return [driver, "current", f], ["qpdf", "--show-pages", f]

print("%-9s %-9s %6s %9s %9s %7s %11s" % ("shape", "operation", "pages", "ours s", "peer s", "ratio", "10000/5000"))
for shape in ("flat", "balanced", "lying", "inner"):
    for op in ("text", "odd", "reversed", "current"):
        base = None
        for pages in (5000, 10000):
            f = os.path.join(work, "%s-%d.pdf" % (shape, pages))
            ours_cmd, peer_cmd = commands(op, f, pages)
            ours, peer = [], []
            for _ in range(rounds):
                ours.append(timed(ours_cmd))
                peer.append(timed(peer_cmd))
            a, b = statistics.median(ours), statistics.median(peer)
            growth = "%11.2f" % (a / base) if base else ""
            base = a
            print("%-9s %-9s %6d %9.3f %9.3f %7.2f %s" % (shape, op, pages, a, b, a / max(b, 1e-6), growth), flush=True)
PY
