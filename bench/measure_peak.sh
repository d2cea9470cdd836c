# Sourced by the bench scripts that time commands with their peak memory. Needs $work (a scratch
# folder) and $runs (how many runs a command gets).
#   measure LABEL COMMAND...   prints the median wall seconds, the median processor seconds (user
#                              + system) and the median peak resident size of RUNS runs of
#                              COMMAND (/usr/bin/time), its output thrown away
measure() {
  local label=$1
  shift
  : >"$work/times"
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %M %U %S" -o "$work/one" "$@" >/dev/null 2>&1 || true
    tail -1 "$work/one" >>"$work/times"
  done
  python3 - "$label" "$work/times" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[2]) if line.strip()]
wall = statistics.median(float(r[0]) for r in rows)
peak = statistics.median(int(r[1]) for r in rows)
cpu = statistics.median(float(r[2]) + float(r[3]) for r in rows)
print("%-34s %8.2f s %8.2f s cpu %8.1f MB" % (sys.argv[1], wall, cpu, peak / 1024))
PY
}
#   measure_page FILE          page 1 of FILE drawn at 72 dpi and its text read, by pdfdriver
#                              ($driver), pdftoppm/pdftotext and mutool, each measured
measure_page() {
  measure "pdfdriver render 72 dpi" "$driver" render "$1" 1 72 "$work/out.png"
  measure "pdftoppm 72 dpi" pdftoppm -r 72 -png -singlefile "$1" "$work/pp"
  measure "mutool draw 72 dpi" mutool draw -q -r 72 -o "$work/mu.png" "$1" 1
  measure "pdfdriver text" "$driver" text "$1"
  measure "pdftotext" pdftotext "$1" "$work/out.txt"
  measure "mutool draw -F txt" mutool draw -q -F txt -o "$work/mu.txt" "$1" 1
}
