#!/usr/bin/env bash
# Work kept for a document's life, measured against the peers, ours and theirs run in turn round
# by round (median of the rounds of processor time, user + system, and of peak resident memory;
# the ratio is ours over the peer):
#   icc        tracemonkey.pdf page 11 (four small pictures in ICC-based colour) and page 11 of
#              tracemonkey_freetext.pdf at 150 dpi to PNG: `pdfdriver render` against
#              `mutool draw` and `pdftoppm`
#   chain      the text of 800 pages under a chain of 20,000 /Pages nodes whose root holds the
#              resources (bench/fixtures/make_page_trees.py chain): `pdfdriver text` against
#              `pdftotext` and `mutool draw -F txt`
#   nodes      the text of page 1 of 20,000 pages, each in a /Pages node of its own that holds
#              the next node before its page (bench/fixtures/make_page_trees.py deepfirst): the
#              walk down /Kids is inside every node at once; `pdfdriver text --pages 1-1` against
#              `pdftotext -f 1 -l 1`
#   bench/kept_walks.sh [build-dir] [rounds]     (defaults build/release, 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
rounds=${2:-5}
driver=$build/tools/pdfdriver
corpus=${ORV_CORPUS_DIR:-../shared/corpus}
for tool in mutool pdftoppm pdftotext python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
if [ ! -x "$driver" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF >/dev/null
  cmake --build "$build" -j4 --target pdfdriver >/dev/null
fi
export FONTCONFIG_FILE=$PWD/tests/support/fonts.conf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 bench/fixtures/make_page_trees.py chain 800 "$work/chain.pdf" 20000
python3 bench/fixtures/make_page_trees.py deepfirst 20000 "$work/deepfirst.pdf"

python3 - "$rounds" "$work" "$driver" "$corpus" <<'PY'
import os, statistics, subprocess, sys
rounds, work, driver, corpus = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]

def run(cmd):
    """Processor seconds (user + system) and peak resident MB of one run, under a deadline and
    a memory bound; None when it failed."""
    stats = os.path.join(work, "time")
    full = ["/usr/bin/time", "-f", "%U %S %M", "-o", stats, "timeout", "300", "prlimit", "--as=8000000000"] + cmd
    r = subprocess.run(full, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if r.returncode != 0:
        return None
    u, s, m = open(stats).read().split()[-3:]
    return float(u) + float(s), int(m) / 1024

def case(name, commands):
    results = {label: [] for label, _ in commands}
    for _ in range(rounds):
        for label, cmd in commands:
            results[label].append(run(cmd))
    ours_label = commands[0][0]
    ours = [r for r in results[ours_label] if r]
    print("== %s" % name)
    print("  %-22s %10s %10s %12s %12s" % ("program", "cpu s", "peak MB", "cpu ratio", "peak ratio"))
    if not ours:
        print("  ours failed")
        return
    oc, om = statistics.median(r[0] for r in ours), statistics.median(r[1] for r in ours)
    for label, _ in commands:
        got = [r for r in results[label] if r]
        if not got:
            print("  %-22s failed" % label)
            continue
        c, m = statistics.median(r[0] for r in got), statistics.median(r[1] for r in got)
        ratio = "" if label == ours_label else "%12.2f %12.2f" % (oc / c if c > 0 else float("inf"), om / m)
        print("  %-22s %10.3f %10.1f %s" % (label, c, m, ratio))

for name in ("tracemonkey.pdf", "tracemonkey_freetext.pdf"):
    f = os.path.join(corpus, "pdfjs", name)
    if not os.path.exists(f):
        print("== %s page 11: SKIPPED (corpus absent)" % name)
        continue
    case("%s page 11, 150 dpi" % name, [
        ("pdfdriver render", [driver, "render", f, "11", "150", os.path.join(work, "o.png")]),
        ("mutool draw", ["mutool", "draw", "-q", "-r", "150", "-o", os.path.join(work, "m.png"), f, "11"]),
        ("pdftoppm", ["pdftoppm", "-r", "150", "-png", "-f", "11", "-l", "11", "-singlefile", f, os.path.join(work, "p")]),
    ])
chain = os.path.join(work, "chain.pdf")
case("text of 800 pages under a 20,000-level chain", [
    ("pdfdriver text", [driver, "text", chain]),
    ("pdftotext", ["pdftotext", chain, os.path.join(work, "p.txt")]),
    ("mutool draw -F txt", ["mutool", "draw", "-q", "-F", "txt", "-o", os.path.join(work, "m.txt"), chain]),
])
nodes = os.path.join(work, "deepfirst.pdf")
case("text of page 1 of 20,000 pages, a node each, next node first", [
    ("pdfdriver text", [driver, "text", nodes, "--pages", "1-1"]),
    ("pdftotext", ["pdftotext", "-f", "1", "-l", "1", nodes, os.path.join(work, "p.txt")]),
])
PY
