# The bounds of every outside program an end-to-end run starts (sourced first by each run): a
# deadline and a memory bound, so that one that hangs or runs away ends as the run's failure
# instead of holding the machine. The tools the runs call are shell functions of their own names
# that run the real program under `timeout` (then KILL 5 s later) and `prlimit --as`; the tools'
# presence is asked with `type -P`, which sees the programs, not these functions.
# ORV_TEST_CHILD_MEMORY_MB (4096 by default) is the memory bound, ORV_E2E_DEADLINE (1500 s by
# default) the longest any program of a run may live.
bound_mb=${ORV_TEST_CHILD_MEMORY_MB:-4096}
bound_bytes=$((bound_mb * 1048576))
e2e_deadline=${ORV_E2E_DEADLINE:-1500}

# bounded SECONDS PROGRAM ARGS...
bounded() {
  local seconds=$1
  shift
  timeout -k 5 "$seconds" prlimit --as="$bound_bytes" -- "$@"
}
xdotool() { bounded 30 xdotool "$@"; }
import() { bounded 60 import "$@"; }
convert() { bounded 120 convert "$@"; }
identify() { bounded 60 identify "$@"; }
# One thread: OpenMP's threads wait for each other spinning, which on a loaded machine turns a
# second's reading into minutes.
tesseract() { OMP_THREAD_LIMIT=1 bounded 120 tesseract "$@"; }
qpdf() { bounded 120 qpdf "$@"; }
pdftotext() { bounded 120 pdftotext "$@"; }
python3() { bounded 300 python3 "$@"; }

# Whether the program $1 is built with a sanitizer (which reserves terabytes of address space: its
# bound is the sanitizer's own resident-memory limit instead).
sanitized() {
  local file
  file=$(type -P "$1") || file=$1
  # (No pipe: grep stops at its first match, which pipefail would take for a failure of head.)
  LC_ALL=C grep -qaF -e __asan_init -e __tsan_init -e libasan.so "$file" 2>/dev/null
}

# bounded_program SECONDS PROGRAM ARGS...: as bounded, for a program that may be built with a
# sanitizer (then bounded by its resident memory).
bounded_program() {
  local seconds=$1
  shift
  if sanitized "$1"; then
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=$bound_mb" \
      TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}hard_rss_limit_mb=$bound_mb" timeout -k 5 "$seconds" "$@"
  else
    bounded "$seconds" "$@"
  fi
}

# Starts the program and arguments in the background under the memory bound (its pid, as $!,
# stays the program's: prlimit runs it in its own place), and a watchdog that kills it when the
# run's deadline passes, also when the run itself was killed. bounded_pid is its pid.
bounded_background() {
  if sanitized "$1"; then
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=$bound_mb" \
      TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}hard_rss_limit_mb=$bound_mb" "$@" &
  else
    prlimit --as="$bound_bytes" -- "$@" &
  fi
  bounded_pid=$!
  local target=$bounded_pid
  (trap - EXIT; exec >/dev/null 2>&1; sleep "$e2e_deadline"; kill -9 "$target") &
  e2e_watchdogs="${e2e_watchdogs:-} $!"
}
# Ends the watchdogs (at the end of a run).
end_watchdogs() {
  local w
  for w in ${e2e_watchdogs:-}; do
    pkill -P "$w" sleep 2>/dev/null  # its sleep, then itself
    kill "$w" 2>/dev/null
  done
  e2e_watchdogs=
}
