#!/usr/bin/env bash
# Page text against "mutool draw -F txt" in one run, interleaved round by round (median of the
# rounds, ratio ours / mutool):
#   1. every page of a 2,000-page document made with pdflatex from bench/fixtures/manual.tex;
#   2. its pages 1-100 and 1901-2000: the time per page must not grow with the page number;
#   3. every page of the N corpus documents with the most pages (when the corpus is present).
# "ours" is `pdfdriver text`, which reads the file page by page through the engine interface
# (ReadPageTextFromFile), as the window's page-by-page text command does.
#   bench/text_vs_mutool.sh [build-dir] [N] [rounds]     (defaults build/release, 10, 3)
# Needs pdflatex (texlive-latex-base, texlive-latex-recommended), mutool and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
count=${2:-10}
rounds=${3:-3}
driver=$build/tools/pdfdriver
corpus=${ORV_CORPUS_DIR:-../shared/corpus}
if [ ! -x "$driver" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF >/dev/null
  cmake --build "$build" -j4 --target pdfdriver >/dev/null
fi
for tool in pdflatex mutool python3; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
export FONTCONFIG_FILE=$PWD/tests/support/fonts.conf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp bench/fixtures/manual.tex "$work/"
(cd "$work" && pdflatex -interaction=batchmode '\def\pages{2000}\input{manual.tex}' >/dev/null) ||
  { echo "pdflatex failed" >&2; exit 1; }
manual=$work/manual.pdf

# Label, then our command and mutool's as one shell word each; prints medians and the ratio.
python3 - "$rounds" "$work" "$driver" "$manual" "$corpus" "$count" <<'PY'
import csv, os, statistics, subprocess, sys, time
rounds, work, driver, manual, corpus, count = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], int(sys.argv[6])

def timed(cmd):
    t = time.monotonic()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - t

def compare(label, ours, mutool):
    a, b = [], []
    for _ in range(rounds):
        a.append(timed(ours))
        b.append(timed(mutool))
    ma, mb = statistics.median(a), statistics.median(b)
    print(f"{label:<44} ours {ma:8.3f} s   mutool {mb:8.3f} s   ratio {ma / max(mb, 1e-6):5.2f}")
    return ma, mb

out = os.path.join(work, "out.txt")
print("== pdflatex manual, 2000 pages")
compare("all pages", [driver, "text", manual], ["mutool", "draw", "-q", "-F", "txt", "-o", out, manual])
first = compare("pages 1-100", [driver, "text", manual, "--pages", "1-100"],
                ["mutool", "draw", "-q", "-F", "txt", "-o", out, manual, "1-100"])
last = compare("pages 1901-2000", [driver, "text", manual, "--pages", "1901-2000"],
               ["mutool", "draw", "-q", "-F", "txt", "-o", out, manual, "1901-2000"])
print(f"time per page, last hundred / first hundred: ours {last[0] / max(first[0], 1e-6):.2f}, "
      f"mutool {last[1] / max(first[1], 1e-6):.2f}")

manifest = os.path.join(corpus, "MANIFEST.tsv")
if os.path.exists(manifest):
    rows = []
    with open(manifest, newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            if row["encrypted"] == "0" and not row["password"] and row["qpdf_rebuilt"] == "0":
                pages = int(row["pdfinfo_pages"])
                if pages > 1 and pages == int(row["qpdf_pages"]):
                    rows.append((pages, os.path.join(corpus, row["file"])))
    rows.sort(reverse=True)
    print(f"== the {count} corpus documents with the most pages")
    total = [0.0, 0.0]
    for pages, path in rows[:count]:
        a, b = compare(f"{os.path.basename(path)} ({pages} p.)", [driver, "text", path],
                       ["mutool", "draw", "-q", "-F", "txt", "-o", out, path])
        total[0] += a
        total[1] += b
    print(f"{'total':<44} ours {total[0]:8.3f} s   mutool {total[1]:8.3f} s   ratio {total[0] / max(total[1], 1e-6):5.2f}")
PY
