#!/usr/bin/env bash
# The real program on a virtual X screen, without a window manager, driven by the mouse and the
# keyboard:
#  1. At the window's starting size (1100 x 760) every tab is shown in turn (the mouse wheel over
#     the tab bar): the window keeps its size, so the ribbon's groups fit it. The screenshots of
#     the tabs stay in the work folder for a look (ORV_E2E_KEEP=1 keeps it).
#  2. Ctrl+O, the path typed into the open dialog, Return; then, with nothing else done, Right
#     (the keys must reach the preview once the dialog is gone) and "=" (zoom in). Each time the
#     page is looked for in a screenshot and compared with the engine's own drawing of it (72 dpi
#     at 100 %, 90 dpi at 125 %): 40 dB or more passes.
#  3. 1600 typed into the zoom box with Return, then Up (the keys are back at the preview after
#     the typed zoom): the preview shows the top left of page 1 at 1152 dpi, compared with the
#     same corner of the engine's own drawing of the whole page at 1152 dpi (the program's resident
#     memory then is printed).
# Before step 2, two files that are not what they seem, each opened the same way:
#  - PDF encrypted with an open password: a typed error message says that the file is protected
#    (screenshot locked.png), and Return closes it;
#  - CLAIMED (when given and present), whose page tree claims ten billion pages over the one it
#    holds: its page is on the screen within 5 s of the Return in the dialog, and the program's
#    peak resident memory from then on stays within 300 MB of what was resident before (the
#    sanitizers' own share of the program is not the window's; the peak itself is printed).
# Exit 77 (skipped) when Xvfb, xdotool, ImageMagick, numpy or the corpus file is missing.
#   preview.sh PROGRAM PDFDRIVER FIND_IN_SHOT PDF [CLAIMED]
set -uo pipefail
source "$(dirname "$0")/bounds.sh"
program=$1 driver=$2 finder=$3 pdf=$4 claimed=${5:-}
[ -n "${ORV_MEASURES_DIR:-}" ] && finder="$ORV_MEASURES_DIR/find-in-shot.py"
skip() { echo "SKIPPED: $*"; exit 77; }
for tool in Xvfb xdotool import convert timeout prlimit; do type -P "$tool" >/dev/null || skip "$tool is not installed"; done
py=/usr/bin/python3
[ -x "$py" ] || py=$(type -P python3)
bounded 300 "$py" -c "import numpy" 2>/dev/null || skip "python3-numpy is not installed"
[ -f "$finder" ] || skip "the measure $finder is absent"
[ -f "$pdf" ] || skip "the corpus file $pdf is absent"

work=$(mktemp -d /tmp/orv-e2e-preview.XXXXXX)
xpid= apid= passed=
# The folder (a copy of the program, screenshots, logs) stays only when the run failed or
# ORV_E2E_KEEP is set.
finish() {
  [ -n "$apid" ] && kill "$apid" 2>/dev/null && wait "$apid" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
  end_watchdogs
  [ -n "$passed" ] && [ -z "${ORV_E2E_KEEP:-}" ] && rm -rf "$work"
}
trap finish EXIT
fail() { echo "FAILED: $*"; echo "screenshots and logs: $work"; exit 1; }

source "$(dirname "$0")/xsession.sh"
start_xvfb 1600x1400x24
start_program "$program"
title=$(program_title "$(dirname "$program")/iecore.dll")
[ -n "$title" ] || fail "no title in the settings file beside the program"
main=$(window "$title") || fail "the window \"$title\" did not appear: $(cat "$work/program.log"); $(x_state)"
size() { xdotool getwindowgeometry "$main" | sed -n 's/ *Geometry: //p'; }
sleep 1

# 1. Every tab at the starting size. The wheel over the tab bar steps through the tabs: first
# back to the first one, then on to each next.
start=$(size)
[ "$start" = 1100x760 ] || fail "the window starts at $start, not 1100x760"
xdotool mousemove --sync 40 12
for _ in $(seq 10); do xdotool click 4; sleep 0.1; done
for n in 1 2 3 4 5 6 7 8 9; do
  [ "$n" -gt 1 ] && xdotool click 5
  sleep 1
  import -display "$DISPLAY" -window root -crop 1100x760+0+0 "$work/tab-$n.png"
  [ "$(size)" = 1100x760 ] || fail "tab $n makes the window $(size): its groups do not fit the starting size"
done
for _ in $(seq 10); do xdotool click 4; sleep 0.1; done
echo "tabs: the window kept 1100x760 on each of the 9 tabs (screenshots tab-1.png .. tab-9.png)"

# No window manager: size and focus the window ourselves (as a click on it would); the page fits
# whole at 125 %.
xdotool windowmove "$main" 0 0 windowsize --sync "$main" 1500 1360
xdotool windowfocus --sync "$main"
sleep 1

# A file that needs its open password: a typed error message, closed with Return.
bounded_program 300 "$driver" encrypt "$pdf" "$work/locked.pdf" owner user 2 >/dev/null 2>&1 || fail "cannot encrypt $pdf"
open_file "$work/locked.pdf"
message=$(window "Error") || fail "no message for a file that needs its password"
sleep 0.5
import -display "$DISPLAY" -window root -crop 1500x1360+0+0 "$work/locked.png"
xdotool windowfocus --sync "$message" key Return
for _ in $(seq 50); do xdotool search --onlyvisible --name '^Error$' >/dev/null 2>&1 || break; sleep 0.2; done
xdotool search --onlyvisible --name '^Error$' >/dev/null 2>&1 && fail "the message stayed open"
echo "locked: the open password is asked for in a message (screenshot locked.png)"

# A page tree that claims ten billion pages: the one page within 5 s, the memory small.
if [ -n "$claimed" ] && [ -f "$claimed" ]; then
  bounded_program 300 "$driver" render "$claimed" 1 72 "$work/ref-claimed.png" >/dev/null 2>&1 || fail "no reference drawing of $claimed"
  convert "$work/ref-claimed.png" -alpha off -depth 8 "ppm:$work/ref-claimed.ppm" || fail "cannot convert the reference"
  resident() { sed -n "s/^$1:[[:space:]]*\([0-9]*\) kB/\1/p" "/proc/$apid/status"; }
  echo 5 >"/proc/$apid/clear_refs"  # the peak starts again from what is resident now
  before=$(resident VmRSS)
  open_file "$claimed"
  good=0
  for try in $(seq 20); do
    shot=$(date +%s.%N)
    import -display "$DISPLAY" -window root -depth 8 "$work/claimed.png"
    convert "$work/claimed.png" -crop 1500x1360+0+0 +repage -depth 8 "ppm:$work/claimed.ppm"
    good=$(bounded 300 "$py" "$finder" "$work/claimed.ppm" "$work/ref-claimed.ppm" | cut -d' ' -f1)
    bounded 300 "$py" -c "import sys; sys.exit(0 if float('$good') >= 40 or $shot - $opened > 5 else 1)" && break
    sleep 0.3
  done
  took=$(bounded 300 "$py" -c "print(round($shot - $opened, 1))")
  peak=$(resident VmHWM)
  [ -n "$peak" ] && [ -n "$before" ] || fail "the program's memory cannot be read"
  echo "claimed: its page found at $good dB, $took s after the Return; peak resident memory $((peak / 1024)) MB" \
    "($(((peak - before) / 1024)) MB above the $((before / 1024)) MB before the open)"
  bounded 300 "$py" -c "import sys; sys.exit(0 if float('$good') >= 40 and $shot - $opened <= 5 else 1)" ||
    fail "the page of $claimed is not shown within 5 s"
  [ $((peak - before)) -lt $((300 * 1024)) ] || fail "the program's resident memory grew by $(((peak - before) / 1024)) MB"
fi

# 2. Ctrl+O, the path, Return.
open_file "$pdf"

# Compares the screen with the engine's drawing of page $1 at $2 dpi; shot name $3.
psnr() {
  bounded_program 300 "$driver" render "$pdf" "$1" "$2" "$work/ref-$1-$2.png" >/dev/null 2>&1 || return 1
  convert "$work/ref-$1-$2.png" -alpha off -depth 8 "ppm:$work/ref-$1-$2.ppm" || return 1
  bounded 300 "$py" "$finder" "$work/$3.ppm" "$work/ref-$1-$2.ppm" | cut -d' ' -f1
}
shoot() {
  sleep "$2"
  import -display "$DISPLAY" -window root -depth 8 "$work/$1.png"
  # The window's part of the screen (the search costs by the area).
  convert "$work/$1.png" -crop 1500x1360+0+0 +repage -depth 8 "ppm:$work/$1.ppm"
}
# At least 40 dB; with a second page given, also better than that page (the drawing is of the
# right page). The screen is shot again (up to 8 times, 2 s apart) while the page is not there yet.
judge() {
  local shot=$1 page=$2 dpi=$3 other=${4:-} good bad=0 try
  for try in 1 2 3 4 5 6 7 8; do
    shoot "$shot" 2
    good=$(psnr "$page" "$dpi" "$shot") || fail "no reference drawing of page $page"
    bounded 300 "$py" -c "import sys; sys.exit(0 if float('$good') >= 40 else 1)" && break
  done
  if [ -n "$other" ]; then
    bad=$(psnr "$other" "$dpi" "$shot") || fail "no reference drawing of page $other"
    echo "$shot: page $page at $dpi dpi found at $good dB (page $other: $bad dB)"
  else
    echo "$shot: page $page at $dpi dpi found at $good dB"
  fi
  bounded 300 "$py" -c "import sys; sys.exit(0 if float('$good') >= 40 and float('$good') > float('$bad') else 1)" ||
    fail "$shot does not show page $page at $dpi dpi"
}

judge page1 1 72
# Nothing but the key: the dialog is gone and the keys must reach the preview.
xdotool key Right
judge page2 2 72 1
xdotool key equal
judge page2-125 2 90

# 3. The zoom box (in the "Zoom" group, right of the "PDF Preview" group), its text chosen by a
# triple click, 1600 typed and Return; then Up for the first page.
xdotool mousemove --sync 400 67 click --repeat 3 --delay 80 1
sleep 0.3
xdotool type --delay 30 1600
xdotool key Return
sleep 1
xdotool key Up
# The top left of the engine's own drawing of the whole page at 1152 dpi (its PNG rows are read
# only as far as needed): 1400 x 1100 pixels, less than the view shows.
bounded_program 300 "$driver" render "$pdf" 1 1152 "$work/ref-1-1152.png" >/dev/null 2>&1 || fail "no reference drawing at 1152 dpi"
bounded 300 "$py" - "$work/ref-1-1152.png" "$work/ref-1-1152-corner.ppm" 1400 1100 <<'PY' || fail "cannot read the reference drawing"
import struct, sys, zlib
src, dst, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
data = open(src, "rb").read()
width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
assert data[1:4] == b"PNG" and depth == 8 and colour in (2, 6) and data[28] == 0, "an 8-bit RGB(A) PNG"
channels = 3 if colour == 2 else 4
row_bytes = 1 + width * channels
z, pos, raw = zlib.decompressobj(), 8, b""
while pos < len(data) and len(raw) < row_bytes * h:
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    if kind == b"IDAT":
        raw += z.decompress(data[pos + 8:pos + 8 + length])
    pos += 12 + length
import numpy as np
rows = np.frombuffer(raw[:row_bytes * h], np.uint8).reshape(h, row_bytes)
assert (rows[:, 0] == 0).all(), "rows without a filter"
corner = rows[:, 1:1 + w * channels].reshape(h, w, channels)[:, :, :3]
open(dst, "wb").write(b"P6 %d %d 255\n" % (w, h) + corner.tobytes())
PY
for try in 1 2 3 4 5 6 7 8; do
  shoot zoom-1600 2
  read -r good x y < <(bounded 300 "$py" "$finder" "$work/zoom-1600.ppm" "$work/ref-1-1152-corner.ppm")
  bounded 300 "$py" -c "import sys; sys.exit(0 if float('$good') >= 40 else 1)" && break
done
echo "zoom-1600: the top left of page 1 at 1152 dpi found at $good dB at $x,$y"
bounded 300 "$py" -c "import sys; sys.exit(0 if float('$good') >= 40 else 1)" || fail "zoom-1600 does not show page 1's top left at 1152 dpi"
# The view's top left lies at the window's left edge, below the ribbon.
[ "$x" -eq 0 ] && [ "$y" -gt 80 ] && [ "$y" -lt 200 ] || fail "the top left of the page is shown at $x,$y"
rss=$(ps -o rss= -p "$apid" | tr -d ' ')
echo "resident memory at 1600 %: $((rss / 1024)) MB"
passed=1
[ -n "${ORV_E2E_KEEP:-}" ] && echo "screenshots: $work"
exit 0
