# What the runs of the real program on a virtual X screen share (sourced after bounds.sh; needs
# $work, fail and the variables xpid and apid of the caller, which e2e_begin can make).

# Makes the run's folder $work (/tmp/$1.XXXXXX) and the caller's xpid, apid and passed, with fail
# (a message, then exit 1) and an end that stops the program and Xvfb; the folder (a copy of the
# program, screenshots, logs) stays only when the run failed or ORV_E2E_KEEP is set.
e2e_begin() {
  work=$(mktemp -d "/tmp/$1.XXXXXX")
  xpid= apid= passed=
  trap e2e_finish EXIT
}
e2e_finish() {
  [ -n "$apid" ] && kill "$apid" 2>/dev/null && wait "$apid" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
  end_watchdogs
  [ -n "$passed" ] && [ -z "${ORV_E2E_KEEP:-}" ] && rm -rf "$work"
}
fail() { echo "FAILED: $*"; echo "screenshots and logs: $work"; exit 1; }

# Starts Xvfb of the screen size $1 (WxHxD) on a free display and exports DISPLAY. The display is
# one of many numbers taken at random (the low numbers may be held by servers that this machine's
# lock files do not show); it counts as started only once a client has spoken to it. Up to five
# numbers are tried.
start_xvfb() {
  local n tries
  for tries in 1 2 3 4 5; do
    n=$((200 + RANDOM % 3000))
    [ -e "/tmp/.X$n-lock" ] && continue
    bounded_background Xvfb ":$n" -screen 0 "$1" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1
    xpid=$bounded_pid
    for _ in $(seq 100); do
      kill -0 "$xpid" 2>/dev/null || break
      if DISPLAY=":$n" xdotool getdisplaygeometry >/dev/null 2>&1; then
        export DISPLAY=":$n"
        return 0
      fi
      sleep 0.1
    done
    echo "Xvfb on :$n did not answer (try $tries): $(cat "$work/xvfb.log")" >&2
    kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
    xpid=
  done
  fail "Xvfb did not start"
}

# The X server's state, for a failure message.
x_state() {
  if kill -0 "$xpid" 2>/dev/null; then echo "Xvfb on $DISPLAY still runs"; else echo "Xvfb on $DISPLAY has ended"; fi
  cat "$work/xvfb.log"
}

# Starts the program $1 with a home, data and configuration of its own in $work.
start_program() {
  export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  local tries
  for tries in 1 2 3; do
    ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb bounded_background "$1" >"$work/program.log" 2>&1
    apid=$bounded_pid
    # A start refused by the X server (seen now and then on loaded machines, with the server
    # still answering other clients) is tried again; anything else is the caller's to judge.
    for _ in $(seq 100); do
      kill -0 "$apid" 2>/dev/null || break
      xdotool search --pid "$apid" >/dev/null 2>&1 && return 0
      sleep 0.1
    done
    kill -0 "$apid" 2>/dev/null && return 0
    wait "$apid" 2>/dev/null
    grep -q "could not connect to display" "$work/program.log" || return 0
    echo "the program could not connect to $DISPLAY (try $tries); $(x_state)" >&2
  done
}

# Starts Xvfb of the screen size $1 and the program $2 (its settings file beside it), waits for its
# window ($main, titled $title), puts it at the top left at the size $3 (WxH) and gives it the focus.
start_main() {
  start_xvfb "$1"
  start_program "$2"
  title=$(program_title "$(dirname "$2")/iecore.dll")
  main=$(window "$title") || fail "the window did not appear: $(cat "$work/program.log"); $(x_state)"
  xdotool windowmove "$main" 0 0 windowsize --sync "$main" "${3%x*}" "${3#*x}"
  xdotool windowfocus --sync "$main"
  sleep 1
}

# The window's title: APPName from the settings file $1 (its lines stored byte-complemented).
program_title() {
  bounded 60 /usr/bin/python3 -c '
import re, sys
for line in re.split(rb"\r\n|\r|\n", open(sys.argv[1], "rb").read()):
    text = bytes(255 - b for b in line).decode("utf-8", "replace")
    if text.startswith("APPName="):
        print(text[8:]); break
' "$1"
}

# Waits (up to 60 s) for a window whose name is exactly $1; prints its id.
window() {
  local id
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$apid" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}

# Ctrl+O, the path $1 typed, Return (and once more when the first one went to the name
# completer); the time of the Return that closed the dialog goes to $opened (seconds).
open_file() {
  xdotool key --clearmodifiers ctrl+o
  dialog=$(window "Open PDF") || fail "no open dialog"
  xdotool windowfocus --sync "$dialog"
  sleep 0.5
  xdotool type --delay 15 "$1"
  opened=$(date +%s.%N)
  xdotool key Return
  for _ in $(seq 50); do xdotool search --onlyvisible --name '^Open PDF$' >/dev/null 2>&1 || break; sleep 0.2; done
  if xdotool search --onlyvisible --name '^Open PDF$' >/dev/null 2>&1; then
    opened=$(date +%s.%N)
    xdotool key Return  # the first Return went to the name completer
    sleep 1
  fi
  xdotool search --onlyvisible --name '^Open PDF$' >/dev/null 2>&1 && fail "the open dialog stayed open"
}

# Waits (up to 60 s) for a visible window of the program other than the main one ($main); prints
# its id.
dialog() {
  local id
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --classname orvelpdf 2>/dev/null | grep -vx "$main" | head -n1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.2
  done
  return 1
}
# Waits (up to 60 s) for a visible window of the program other than the main one ($main) whose
# name is exactly $1 when asked (a window that went meanwhile has no name and is passed over);
# prints its id.
titled_other() {
  local id
  for _ in $(seq 300); do
    for id in $(xdotool search --onlyvisible --classname orvelpdf 2>/dev/null | grep -vx "$main"); do
      [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$1" ] && { echo "$id"; return 0; }
    done
    sleep 0.2
  done
  return 1
}
# Waits (up to 60 s) until no window of the program but the main one ($main) is visible.
alone() {
  for _ in $(seq 300); do
    [ -z "$(xdotool search --onlyvisible --classname orvelpdf 2>/dev/null | grep -vx "$main")" ] && return 0
    sleep 0.2
  done
  return 1
}
