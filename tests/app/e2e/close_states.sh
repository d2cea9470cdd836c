#!/usr/bin/env bash
# The real program on a virtual X screen, closed as a window manager closes it (a WM_DELETE_WINDOW
# message) in three states, each in a program of its own; each close is timed from the request
# until the window is gone and until the program has ended:
#  1. during PDF to Image of a 3,000-page file (JPEG, 96 dpi) with some hundreds of pages written,
#     started with clicks on the tab and the button, the folder typed into the real folder dialog;
#  2. during PDF to Image at 1400 dpi (PNG, the resolution typed into the DPI box) with its first
#     page written, in a window that has worked for a while first (pages turned and zoomed, a
#     conversion run);
#  3. right after "abc" typed into the zoom box with Return and its message ("'abc' is not a
#     valid integer value.") dismissed with Return.
# Each close is timed and the times printed (wall-clock, so they include whatever else the machine
# is doing; the window tests judge the window thread's own time against 2 s); the window must
# leave the screen and the program must end (within 60 s, a hang guard), and the conversions'
# folders must hold only whole page files. Screenshots of each state stay in the work folder for a look
# (ORV_E2E_KEEP=1 keeps it). Exit 77 (skipped) when Xvfb, xdotool, ImageMagick or python3 is
# missing.
#   close_states.sh PROGRAM
set -uo pipefail
source "$(dirname "$0")/bounds.sh"
program=$1
skip() { echo "SKIPPED: $*"; exit 77; }
for tool in Xvfb xdotool import python3 timeout prlimit; do type -P "$tool" >/dev/null || skip "$tool is not installed"; done

source "$(dirname "$0")/xsession.sh"
e2e_begin orv-e2e-closestates
mkdir -p "$work/exe" "$work/out"
cp "$program" "$(dirname "$program")"/{iecore.dll,icon.ico,scantopdf.jpg,leftlogo.bmp} "$work/exe/" || fail "cannot copy the program"
# The files: 3,000 pages of text and shapes, 20 of them, and 60 plain pages (at 1400 dpi more work
# than a fast build does between its first page file and the close: with four, a Release build
# had finished them all and shown its message, and the close met a modal message instead).
python3 - "$work" <<'PY' || fail "cannot make the files"
import sys
work = sys.argv[1]
def pdf(contents):
    n = len(contents)
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % (4 + 2 * i) for i in range(n)) + b"] /Count %d >>" % n,
            b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    for c in contents:
        objs.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                    b"/Contents %d 0 R >>" % (len(objs) + 2))
        objs.append(b"<< /Length %d >>\nstream\n" % len(c) + c + b"\nendstream")
    out, offs = b"%PDF-1.4\n", []
    for i, o in enumerate(objs):
        offs.append(len(out))
        out += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
    x = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1) + b"".join(b"%010d 00000 n \n" % o for o in offs)
    return out + b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, x)
def page(n, shapes):
    c = b"BT /F1 36 Tf 72 700 Td (Page %d of the book) Tj ET\n" % n
    for i in range(shapes):
        c += b"%d.%d 0.4 0.%d rg %d %d 120 90 re f\n" % (i % 2, i % 10, (i * 7) % 10, (i * 37) % 500, (i * 53) % 600)
    return c
open(f"{work}/book.pdf", "wb").write(pdf([page(n, 20) for n in range(1, 3001)]))
open(f"{work}/short.pdf", "wb").write(pdf([page(n, 20) for n in range(1, 21)]))
open(f"{work}/plain.pdf", "wb").write(pdf([page(n, 1) for n in range(1, 61)]))
PY

# Starts the program and waits for its window, placed and focused; sets $main.
begin_program() {
  start_program "$work/exe/orvelpdf"
  main=$(window "$title") || fail "the window did not appear: $(cat "$work/program.log"); $(x_state)"
  xdotool windowmove "$main" 0 0 windowsize --sync "$main" 1300 800
  xdotool windowfocus --sync "$main"
  sleep 1
}
# PDF to Image: the tab, the format ($1: items down from the top of its list, JPEG being the
# second) and, when given, the resolution $2 typed into its box, then the button; the folder $3
# typed into the folder dialog, and the message with the folder's path closed with Return.
convert_to_images() {
  mkdir -p "$3"
  xdotool mousemove 150 12 click 1  # the tab "PDF to Image"
  sleep 1
  xdotool mousemove 898 93 click 1  # the format box
  sleep 0.5
  xdotool key Home
  for _ in $(seq "$1"); do xdotool key Down; done
  xdotool key Return
  if [ -n "$2" ]; then
    xdotool mousemove 1015 42 click --repeat 3 1  # the resolution box, its text selected
    xdotool key --delay 40 BackSpace
    xdotool type --delay 40 "$2"
  fi
  xdotool mousemove 1112 61 click 1  # "Convert PDF to Image"
  local folder message
  folder=$(dialog) || fail "no folder dialog"
  xdotool windowfocus --sync "$folder"
  sleep 0.5
  xdotool key ctrl+a
  xdotool type --delay 15 "$3"
  xdotool key Return
  sleep 1.5
  # The folder's path, in a plain message.
  message=$(dialog) || fail "no message with the folder"
  [ "$(xdotool getwindowname "$message")" = "$title" ] || fail "no message with the folder: $(xdotool getwindowname "$message")"
  xdotool windowfocus --sync "$message" key Return
  alone || fail "the message with the folder stayed"
}
# Closes the window as a window manager does; prints the seconds until the window is gone and
# until the program has ended; fails when either takes more than 60 s.
close_and_time() {
  local asked hidden ended
  asked=$(date +%s.%N)
  python3 "$(dirname "$0")/close_window.py" "$main" || fail "cannot ask the window to close"
  for _ in $(seq 1200); do xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1 || break; sleep 0.05; done
  hidden=$(date +%s.%N)
  for _ in $(seq 1200); do kill -0 "$apid" 2>/dev/null || break; sleep 0.05; done
  ended=$(date +%s.%N)
  kill -0 "$apid" 2>/dev/null && { import -window root "$work/stuck-$1.png"; fail "$1: the program did not end"; }
  wait "$apid"
  apid=
  window_s=$(python3 -c "print(round($hidden - $asked, 2))")
  program_s=$(python3 -c "print(round($ended - $asked, 2))")
  echo "$1: the window went $window_s s after the close, the program ended after $program_s s"
}
# Every file of $1 is page<n>output<ext> and whole (identify reads it): prints their count, or
# says which is not and returns 1 (it runs in a subshell, where fail would end only the subshell).
whole_pages() {
  local n=0 f
  for f in "$1"/*; do
    [ -e "$f" ] || continue
    case "$(basename "$f")" in page[0-9]*output.*) ;; *) echo "a file that is no page file: $f" >&2; return 1 ;; esac
    identify "$f" >/dev/null 2>&1 || { echo "a page file that is not whole: $f" >&2; return 1; }
    n=$((n + 1))
  done
  echo "$n"
}

start_xvfb 1400x900x24
title=$(program_title "$work/exe/iecore.dll")

# 1. Some hundreds of pages into 3,000.
begin_program
open_file "$work/book.pdf"
sleep 2
convert_to_images 1 "" "$work/out/one"
images="$work/out/one/book_Extracted_Images"
for _ in $(seq 1200); do
  [ "$(ls "$images" 2>/dev/null | wc -l)" -ge 300 ] && break
  sleep 0.2
done
written=$(ls "$images" | wc -l)
[ "$written" -ge 300 ] || fail "only $written of 3,000 pages were written in 4 minutes"
import -window root "$work/state-1.png"
close_and_time "during 3,000 pages ($written written)"
pages=$(whole_pages "$images") || fail "the page files are not all whole"
echo "  $pages whole page files were written"

# 2. 1400 dpi PNG in a window that has worked for a while.
begin_program
open_file "$work/short.pdf"
sleep 2
for _ in $(seq 10); do xdotool key Right; sleep 0.3; done
for _ in 1 2 3 4; do xdotool key equal; sleep 0.5; done
for _ in 1 2 3 4; do xdotool key minus; sleep 0.3; done
convert_to_images 1 "" "$work/out/warm"
message=$(dialog) || fail "no message after the first conversion"
xdotool windowfocus --sync "$message" key Return
alone || fail "the message of the first conversion stayed"
open_file "$work/plain.pdf"
sleep 2
convert_to_images 5 1400 "$work/out/two"
images="$work/out/two/plain_Extracted_Images"
for _ in $(seq 1200); do
  [ "$(ls "$images" 2>/dev/null | grep -c '^page')" -ge 1 ] && break
  sleep 0.2
done
import -window root "$work/state-2.png"
close_and_time "1400 dpi PNG after other work"
pages=$(whole_pages "$images") || fail "the page files are not all whole"
echo "  $pages whole page files were written"

# 3. Right after dismissing "not a valid integer".
begin_program
open_file "$work/short.pdf"
sleep 2
xdotool mousemove 403 67 click --repeat 3 1  # the zoom box, its text selected
xdotool key --delay 40 BackSpace
xdotool type --delay 40 abc
xdotool key Return
message=$(window Error) || fail "no message for abc"
sleep 0.5
import -window root "$work/state-3.png"
xdotool windowfocus --sync "$message" key Return
alone || fail "the message stayed"
close_and_time "right after the message"

passed=1
[ -n "${ORV_E2E_KEEP:-}" ] && echo "screenshots: $work"
exit 0
