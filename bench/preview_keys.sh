#!/usr/bin/env bash
# The preview's answer to the keyboard, measured on the screen of the real program under Xvfb:
#  1. The document opened through Ctrl+O and the open dialog; then Right pressed PRESSES times
#     (13 by default) GAP seconds apart (0.3): from each press to the first screen grab of the
#     preview that differs from the one before it (preview_keys.py); median and slowest printed,
#     with the screen changes seen between presses.
#  2. Up (page 1), then "=" four times (100 % to 400 %), and Right pressed through the document at
#     400 % the same way; then the program's peak resident memory (VmHWM).
# The screenshots (PPM) stay in the work folder printed at the end.
#   preview_keys.sh PROGRAM PDF [PRESSES] [GAP]
# ORV_XVFB_DISPLAY=:94 runs the server on that display (else a free one is chosen).
set -uo pipefail
program=$1 pdf=$2 presses=${3:-13} gap=${4:-0.3}
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb xdotool; do command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }; done
[ -f "$pdf" ] || { echo "SKIPPED: $pdf is absent"; exit 77; }

work=$(mktemp -d /tmp/orv-preview-keys.XXXXXX)
xpid= apid=
finish() {
  [ -n "$apid" ] && kill "$apid" 2>/dev/null && wait "$apid" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
}
trap finish EXIT
fail() { echo "FAILED: $*"; echo "screenshots and logs: $work"; exit 1; }

source "$here/../tests/app/e2e/xsession.sh"
if [ -n "${ORV_XVFB_DISPLAY:-}" ]; then
  Xvfb "$ORV_XVFB_DISPLAY" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  xpid=$!
  export DISPLAY=$ORV_XVFB_DISPLAY
  sleep 1
else
  start_xvfb 1280x1024x24
fi
start_program "$program"
title=$(program_title "$(dirname "$program")/iecore.dll")
main=$(window "$title") || fail "the window \"$title\" did not appear"
sleep 1
xdotool windowmove "$main" 0 0 windowsize --sync "$main" 1100 760
xdotool windowfocus --sync "$main"
sleep 1

open_file "$pdf"
xdotool windowfocus --sync "$main"
sleep 3

# The preview: the window below the ribbon, above the status bar.
region="0 190 1100 540"
echo "== Right pressed $presses times, ${gap} s apart, at 100 %"
mkdir -p "$work/at100" "$work/at400"
/usr/bin/python3 "$here/preview_keys.py" $region "$presses" "$gap" "$work/at100" | tee "$work/keys-100.txt"
hwm100=$(sed -n 's/^VmHWM: *//p' "/proc/$apid/status")

xdotool key Up
sleep 2
for _ in 1 2 3 4; do xdotool key equal; sleep 1.5; done
sleep 2
echo "== Right pressed $presses times, ${gap} s apart, at 400 %"
/usr/bin/python3 "$here/preview_keys.py" $region "$presses" "$gap" "$work/at400" | sed 's/^/400 %: /' | tee "$work/keys-400.txt"
sleep 2
hwm400=$(sed -n 's/^VmHWM: *//p' "/proc/$apid/status")
echo "peak resident memory: $hwm100 after paging at 100 %, $hwm400 after paging at 400 %"
echo "screenshots: $work"
