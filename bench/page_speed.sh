#!/usr/bin/env bash
# Ordinary pages at 72 dpi as PNG files, ours (pdfdriver render-range) against "mutool draw -r 72
# -o out%d.png", in processor time (user + system, so the threads the PNG writer uses count too)
# and peak memory, the two programs run in turn round by round (median of the rounds, ratio
# ours / mutool):
#   1. "manuals": the ten pdflatex pages of bench/fixtures/latex-pages, and the first 50 pages
#      (or all, when fewer) of the corpus's long text documents;
#   2. outliers: pdfjs/bug1721218_reduced.pdf (a form of thousands of shadings under clips, in a
#      transparency group) and a generated page of four fonts whose 256 codes all draw one glyph
#      of 65,000 points (bench/fixtures/make_dense_glyphs.py).
#   bench/page_speed.sh [build-dir] [rounds]     (defaults build/release, 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
rounds=${2:-5}
driver=$build/tools/pdfdriver
corpus=${ORV_CORPUS_DIR:-../shared/corpus}
if [ ! -x "$driver" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF >/dev/null
  cmake --build "$build" -j4 --target pdfdriver >/dev/null
fi
for tool in mutool python3 /usr/bin/time timeout prlimit; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
export FONTCONFIG_FILE=$PWD/tests/support/fonts.conf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 bench/fixtures/make_dense_glyphs.py "$work/dense-glyphs.pdf"

python3 - "$rounds" "$work" "$driver" "$corpus" bench/fixtures/latex-pages/*.pdf <<'PY'
import os, shutil, statistics, subprocess, sys
rounds, work, driver, corpus, latex = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]

def pages(path):
    r = subprocess.run(["timeout", "60", "mutool", "show", path, "trailer/Root/Pages/Count"],
                       capture_output=True, text=True)
    try:
        return int(r.stdout.strip())
    except ValueError:
        return 1

def run(cmd, out):
    """Processor seconds (user + system) and peak resident KB of one run, within 300 s and 8 GB."""
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    timing = os.path.join(work, "time")
    r = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", timing, "timeout", "300",
                        "prlimit", "--as=8000000000", "--"] + cmd,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    user, system, peak = open(timing).read().split()[-3:]
    return float(user) + float(system), int(peak), r.returncode

def ours(path, last):
    out = os.path.join(work, "ours")
    return [driver, "render-range", path, "1", str(last), "72", os.path.join(out, "page%p.png")], out

def mutool(path, last):
    out = os.path.join(work, "mutool")
    return ["mutool", "draw", "-q", "-r", "72", "-o", os.path.join(out, "page%d.png"), path, "1-%d" % last], out

def table(title, files):
    print(f"== {title}")
    total = [0.0, 0.0]
    for path, last in files:
        a, b, pa, pb, failed = [], [], 0, 0, False
        for _ in range(rounds):
            t, p, rc = run(*ours(path, last)); a.append(t); pa = max(pa, p); failed |= rc != 0
            t, p, rc = run(*mutool(path, last)); b.append(t); pb = max(pb, p)
        ma, mb = statistics.median(a), statistics.median(b)
        total[0] += ma
        total[1] += mb
        name = f"{os.path.basename(path)} 1-{last}"
        print(f"{name:<40} ours {ma:7.3f} s {pa / 1024:7.1f} MiB   mutool {mb:7.3f} s {pb / 1024:7.1f} MiB"
              f"   ratio {ma / max(mb, 1e-6):5.2f}{'   (ours failed)' if failed else ''}")
    print(f"{'total':<40} ours {total[0]:7.3f} s   mutool {total[1]:7.3f} s   ratio {total[0] / max(total[1], 1e-6):5.2f}")

manuals = [(p, 1) for p in latex]
for name in ["pdfjs/freeculture.pdf", "pdfjs/tracemonkey.pdf", "pdfjs/TAMReview.pdf"]:
    path = os.path.join(corpus, name)
    if os.path.exists(path):
        manuals.append((path, min(50, pages(path))))
table("manuals: processor seconds of every page as PNG at 72 dpi", manuals)
outliers = [(os.path.join(work, "dense-glyphs.pdf"), 1)]
path = os.path.join(corpus, "pdfjs/bug1721218_reduced.pdf")
if os.path.exists(path):
    outliers.append((path, 1))
table("outliers", outliers)
PY
