#!/usr/bin/env bash
# The engine interface through its driver, against qpdf and poppler on the same files.
#
#   bench/facade.sh [build-dir] [runs]          (default build/release, 10 runs)
#     The ten largest corpus files, in one run:
#       pages: "pdfdriver pages" against "qpdf --show-npages" and "pdfinfo"
#       save:  "pdfdriver save IN OUT" against "qpdf IN OUT"
#     Each line gives the mean times in milliseconds and the ratios ours / theirs (below 1:
#     faster). hyperfine measures when it is installed, otherwise a plain timing loop.
#
#   bench/facade.sh pages [build-dir] [runs]    (default build/release, 15 runs)
#     Opening a file and counting its pages: "pdfdriver pages" against "qpdf --show-npages" on
#     the ten largest corpus files and on thirty typical ones (10-200 KB, spread evenly over that
#     range by size). The two commands run in turn, A B A B ..., and each file's ratio is the
#     median of the ratios of its pairs, so a machine whose speed drifts moves both alike. Per
#     file: median wall milliseconds, the ratio, and the peak resident memory of each (one run
#     under GNU time, when /usr/bin/time is there). Per set: the median of the file ratios and
#     the peaks.
#
# Build first:  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
#               cmake --build build/release --target pdfdriver
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = pages ]; then
  build=${2:-build/release}
  runs=${3:-15}
  corpus=${ORV_CORPUS_DIR:-../shared/corpus}
  [ -x "$build/tools/pdfdriver" ] || { echo "build $build/tools/pdfdriver first" >&2; exit 1; }
  [ -f "$corpus/MANIFEST.tsv" ] || { echo "no corpus at $corpus" >&2; exit 1; }
  command -v qpdf >/dev/null || { echo "qpdf is needed" >&2; exit 1; }
  exec python3 - "$build/tools/pdfdriver" "$corpus" "$runs" <<'PY'
import os, statistics, subprocess, sys, time

driver, corpus, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
rows = []
with open(os.path.join(corpus, "MANIFEST.tsv")) as f:
    header = f.readline().rstrip("\n").split("\t")
    for line in f:
        r = dict(zip(header, line.rstrip("\n").split("\t")))
        r["bytes"] = int(r["bytes"])
        rows.append(r)

largest = sorted(rows, key=lambda r: -r["bytes"])[:10]
typical = sorted((r for r in rows if 10_000 <= r["bytes"] <= 200_000 and not r["password"]
                  and int(r["qpdf_pages"]) > 0), key=lambda r: (r["bytes"], r["file"]))
typical = [typical[i * len(typical) // 30] for i in range(30)] if len(typical) > 30 else typical

def run(argv):
    """Wall seconds and exit code of one run, output thrown away."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=[
        (os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)])
    _, status = os.waitpid(pid, 0)
    wall = time.perf_counter() - start
    os.close(devnull)
    return wall, os.waitstatus_to_exitcode(status)

def peak_kib(argv):
    """Peak resident KiB of one run, through GNU time: a process started straight from this
    one would be charged this interpreter's own peak."""
    if not os.access("/usr/bin/time", os.X_OK):
        return 0
    r = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        return int(r.stderr.strip().splitlines()[-1])
    except (ValueError, IndexError):
        return 0

def measure(rec):
    path = os.path.join(corpus, rec["file"])
    pw = ["--password", rec["password"]] if rec["password"] else []
    ours = [driver, "pages", path] + pw
    theirs = ["qpdf"] + (["--password=" + rec["password"]] if rec["password"] else []) + ["--show-npages", path]
    peak_a, peak_b = peak_kib(ours), peak_kib(theirs)  # also the warm-up
    a, b, ratios, fails = [], [], [], 0
    for _ in range(runs):
        wa, ea = run(ours)
        wb, eb = run(theirs)
        a.append(wa); b.append(wb); ratios.append(wa / wb)
        fails += ea != 0
    return statistics.median(a), statistics.median(b), statistics.median(ratios), peak_a, peak_b, fails

for name, files in (("largest", largest), ("typical", typical)):
    print(f"== {name}: {len(files)} files, {runs} interleaved pairs each")
    print(f"{'file':40} {'bytes':>8} | {'ours_ms':>7} {'qpdf_ms':>7} {'ratio':>6} | {'ours_KiB':>8} {'qpdf_KiB':>8}")
    ratios, peaks_a, peaks_b = [], [], []
    for rec in files:
        ma, mb, ratio, pa, pb, fails = measure(rec)
        ratios.append(ratio); peaks_a.append(pa); peaks_b.append(pb)
        note = f"  ({fails} runs failed)" if fails else ""
        print(f"{rec['file'][:40]:40} {rec['bytes']:>8} | {ma*1000:7.2f} {mb*1000:7.2f} {ratio:6.3f} | {pa:>8} {pb:>8}{note}")
    print(f"-- {name}: median ratio {statistics.median(ratios):.3f} (min {min(ratios):.3f}, max {max(ratios):.3f}); "
          f"peak KiB ours max {max(peaks_a)} median {statistics.median(peaks_a):.0f}, "
          f"qpdf max {max(peaks_b)} median {statistics.median(peaks_b):.0f}; "
          f"files where ours peaks higher: {sum(pa > pb for pa, pb in zip(peaks_a, peaks_b))}")
PY
fi
build=${1:-build/release}
runs=${2:-10}
corpus=${ORV_CORPUS_DIR:-../shared/corpus}
driver=$build/tools/pdfdriver
[ -x "$driver" ] || { echo "build $driver first" >&2; exit 1; }
[ -f "$corpus/MANIFEST.tsv" ] || { echo "no corpus at $corpus" >&2; exit 1; }
for tool in qpdf pdfinfo python3; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Mean wall time in milliseconds of each command given (one argument per command, no shell).
mean_ms() {
  if command -v hyperfine >/dev/null; then
    local args=()
    for c in "$@"; do args+=("$c"); done
    hyperfine -N -i --warmup 1 --runs "$runs" --export-json "$work/run.json" "${args[@]}" >/dev/null 2>&1
    python3 -c 'import json,sys; print(" ".join("%.2f" % (r["mean"] * 1000) for r in json.load(open(sys.argv[1]))["results"]))' \
      "$work/run.json"
  else
    local out=()
    for c in "$@"; do
      local start end
      start=$(date +%s%N)
      for ((k = 0; k < runs; k++)); do $c >/dev/null 2>&1 || true; done
      end=$(date +%s%N)
      out+=("$(python3 -c "print('%.2f' % (($end - $start) / 1e6 / $runs))")")
    done
    echo "${out[@]}"
  fi
}

ratio() { python3 -c "import sys; a, b = float(sys.argv[1]), float(sys.argv[2]); print('%.2f' % (a / b) if b > 0 else '-')" "$1" "$2"; }

printf '%-36s %6s | %8s %8s %8s %6s %6s | %8s %8s %6s\n' file pages ours_ms qpdf_ms info_ms /qpdf /info ours_sv qpdf_sv /qpdf
awk -F'\t' 'NR > 1 { print $3 "\t" $1 "\t" $4 }' "$corpus/MANIFEST.tsv" | sort -rn | head -10 |
  while IFS=$'\t' read -r bytes file password; do
    in=$corpus/$file
    pw_ours=() pw_qpdf=() pw_info=()
    if [ -n "$password" ]; then
      pw_ours=(--password "$password") pw_qpdf=("--password=$password") pw_info=(-upw "$password")
    fi
    pages=$("$driver" pages "$in" "${pw_ours[@]}" 2>/dev/null || echo fail)
    read -r ours qpdf_n info <<<"$(mean_ms "$driver pages $in ${pw_ours[*]}" \
      "qpdf ${pw_qpdf[*]} --show-npages $in" "pdfinfo ${pw_info[*]} $in")"
    read -r ours_save qpdf_save <<<"$(mean_ms "$driver save $in $work/ours.pdf ${pw_ours[*]}" \
      "qpdf ${pw_qpdf[*]} $in $work/qpdf.pdf")"
    printf '%-36s %6s | %8s %8s %8s %6s %6s | %8s %8s %6s\n' "$file" "$pages" "$ours" "$qpdf_n" "$info" \
      "$(ratio "$ours" "$qpdf_n")" "$(ratio "$ours" "$info")" "$ours_save" "$qpdf_save" "$(ratio "$ours_save" "$qpdf_save")"
  done
