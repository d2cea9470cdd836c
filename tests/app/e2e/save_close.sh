#!/usr/bin/env bash
# The real program on a virtual X screen: a heavy page opened and zoomed to 400 %, "Save as"
# (Ctrl+Shift+S) asked for while it is drawn, the file name typed into the real save dialog, and
# the window closed at once as a window manager closes it. The program must write the file before
# it ends (qpdf --check accepts it), say nothing, and end soon. Exit 77 (skipped) when Xvfb,
# xdotool, ImageMagick, qpdf or the heavy file is missing.
#   save_close.sh PROGRAM HEAVY.pdf
set -uo pipefail
source "$(dirname "$0")/bounds.sh"
program=$1 heavy=$2
skip() { echo "SKIPPED: $*"; exit 77; }
for tool in Xvfb xdotool import qpdf python3 timeout prlimit; do type -P "$tool" >/dev/null || skip "$tool is not installed"; done
[ -f "$heavy" ] || skip "$heavy is missing"

source "$(dirname "$0")/xsession.sh"
e2e_begin orv-e2e-saveclose
mkdir -p "$work/exe" "$work/out"
cp "$program" "$(dirname "$program")"/{iecore.dll,icon.ico,scantopdf.jpg,leftlogo.bmp} "$work/exe/" || fail "cannot copy the program"
cp "$heavy" "$work/heavy.pdf"

start_xvfb 1400x900x24
start_program "$work/exe/orvelpdf"
title=$(program_title "$work/exe/iecore.dll")
main=$(window "$title") || fail "the window did not appear: $(cat "$work/program.log"); $(x_state)"
xdotool windowmove "$main" 0 0 windowsize --sync "$main" 1300 800
xdotool windowfocus --sync "$main"
sleep 1
open_file "$work/heavy.pdf"
sleep 3
import -window root "$work/opened.png"

# 100 % to 400 % ("=" four times), then Save as at once: the save waits behind the drawing.
xdotool windowfocus --sync "$main"
for _ in 1 2 3 4; do xdotool key equal; sleep 0.1; done
xdotool key --clearmodifiers ctrl+shift+s
save=
for _ in $(seq 300); do
  save=$(xdotool search --onlyvisible --classname orvelpdf 2>/dev/null | grep -vx "$main" | head -n1)
  [ -n "$save" ] && break
  sleep 0.2
done
[ -n "$save" ] || fail "no save dialog"
xdotool windowfocus --sync "$save"
xdotool type --delay 0 "$work/out/saved.pdf"
xdotool key Return
asked=$(date +%s.%N)
python3 "$(dirname "$0")/close_window.py" "$main" || fail "cannot ask the window to close"
# The screen just after the close, for a failure's record. It is mostly empty: the close abandons
# the drawing, the waiting save then starts at once and ends within milliseconds, and the window
# (held, its ribbon disabled, only while the save runs) is gone before the screenshot is taken.
import -window root "$work/closing.png"
for _ in $(seq 600); do xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1 || break; sleep 0.05; done
hidden=$(date +%s.%N)
for _ in $(seq 600); do kill -0 "$apid" 2>/dev/null || break; sleep 0.05; done
ended=$(date +%s.%N)
echo "the window went $(python3 -c "print(round($hidden - $asked, 2))") s after the close"
kill -0 "$apid" 2>/dev/null && { import -window root "$work/stuck.png"; fail "the program did not end"; }
wait "$apid"; status=$?
apid=
echo "the program ended $(python3 -c "print(round($ended - $asked, 2))") s after the close, status $status"
[ -s "$work/out/saved.pdf" ] || fail "no saved.pdf"
qpdf --check "$work/out/saved.pdf" >"$work/qpdf.log" 2>&1 || fail "qpdf --check: $(cat "$work/qpdf.log")"
echo "qpdf --check: $(tail -n1 "$work/qpdf.log")"
echo "pages: $(qpdf --show-npages "$work/out/saved.pdf")"
passed=1
[ -n "${ORV_E2E_KEEP:-}" ] && echo "screenshots: $work"
exit 0
