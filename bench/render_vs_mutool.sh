#!/usr/bin/env bash
# Page 1 at 150 dpi to PNG against "mutool draw" in one run, interleaved round by round (median of
# the rounds, ratio ours / mutool), with each program's peak memory (/usr/bin/time -v):
#   1. the ten one-page pdflatex documents of bench/fixtures/latex-pages (text-heavy pages);
#   2. the ten largest corpus files both programs draw (when the corpus is present).
#   bench/render_vs_mutool.sh [build-dir] [rounds]     (defaults build/release, 3)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
rounds=${2:-3}
driver=$build/tools/pdfdriver
corpus=${ORV_CORPUS_DIR:-../shared/corpus}
if [ ! -x "$driver" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF >/dev/null
  cmake --build "$build" -j4 --target pdfdriver >/dev/null
fi
for tool in mutool python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
export FONTCONFIG_FILE=$PWD/tests/support/fonts.conf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$rounds" "$work" "$driver" "$corpus" bench/fixtures/latex-pages/*.pdf <<'PY'
import csv, os, re, statistics, subprocess, sys, time
rounds, work, driver, corpus, latex = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
ours_png, mu_png = os.path.join(work, "ours.png"), os.path.join(work, "mutool.png")

def ours(path):
    return [driver, "render", path, "1", "150", ours_png]

def mutool(path):
    return ["mutool", "draw", "-q", "-r", "150", "-o", mu_png, path, "1"]

def run(cmd):
    t = time.monotonic()
    r = subprocess.run(["/usr/bin/time", "-v"] + cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    wall = time.monotonic() - t
    m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", r.stderr)
    return wall, int(m.group(1)) if m else 0, r.returncode

def table(title, files):
    print(f"== {title}")
    total = [0.0, 0.0]
    for path in files:
        a, b, pa, pb = [], [], 0, 0
        for _ in range(rounds):
            w, p, _ = run(ours(path)); a.append(w); pa = max(pa, p)
            w, p, _ = run(mutool(path)); b.append(w); pb = max(pb, p)
        ma, mb = statistics.median(a), statistics.median(b)
        total[0] += ma
        total[1] += mb
        print(f"{os.path.basename(path):<40} ours {ma:6.3f} s {pa / 1024:6.1f} MiB   mutool {mb:6.3f} s {pb / 1024:6.1f} MiB   ratio {ma / max(mb, 1e-6):5.2f}")
    print(f"{'total':<40} ours {total[0]:6.3f} s   mutool {total[1]:6.3f} s   ratio {total[0] / max(total[1], 1e-6):5.2f}")

table("pdflatex text pages", latex)
manifest = os.path.join(corpus, "MANIFEST.tsv")
if os.path.exists(manifest):
    rows = []
    with open(manifest, newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            if row["encrypted"] == "0" and not row["password"] and int(row["pdfinfo_pages"]) >= 1:
                rows.append((int(row["bytes"]), os.path.join(corpus, row["file"])))
    rows.sort(reverse=True)
    chosen = []
    for _, path in rows:
        if run(ours(path))[2] == 0 and run(mutool(path))[2] == 0:
            chosen.append(path)
        if len(chosen) == 10:
            break
    table("the ten largest corpus files", chosen)
PY
