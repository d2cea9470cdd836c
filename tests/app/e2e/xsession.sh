# What the runs of the real program on a virtual X screen share (sourced; needs $work, fail and
# the variables xpid and apid of the caller).

# Starts Xvfb on a free display chosen by the server itself, of the screen size $1 (WxHxD);
# exports DISPLAY.
start_xvfb() {
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xpid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  exec 3>&-
  [ -s "$work/display" ] || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$work/display")"
}

# Starts the program $1 with a home, data and configuration of its own in $work.
start_program() {
  export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb "$1" >"$work/program.log" 2>&1 &
  apid=$!
}

# The window's title: APPName from the settings file $1 (its lines stored byte-complemented).
program_title() {
  /usr/bin/python3 -c '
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
