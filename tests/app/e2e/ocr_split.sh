#!/usr/bin/env bash
# The real program on a virtual X screen, driven by the mouse and the keyboard, with PDF (a
# document of at least two pages) opened through the open dialog:
#  1. PDF Split, mode "Page range": "1;2" typed key by key into the page range box, "Split PDF",
#     the folder typed into the folder dialog. A message box must say that the page range "1;2"
#     cannot be read (read off its screenshot with the tesseract command line) and no split folder
#     may be written: the ";" is neither dropped nor read as page 12.
#  2. OCR tab, the page zoomed in to 200 %, "OCR" clicked: the status bar shows the recognition's
#     progress with its Cancel, and the OCR commands are greyed. Once it has run a while, Cancel is
#     clicked (after ORV_E2E_OCR_RUN seconds, 4 by default): the OCR command must be back (its button drawn as before) within 5 s, the progress
#     gone and the text window unchanged (empty). The time from the click to the commands' return
#     is printed (the screen read every few tens of milliseconds).
# The screenshots (typed.png, refused.png, progress.png, cancelled.png) stay in the work folder
# when ORV_E2E_KEEP is set. Exit 77 (skipped) when Xvfb, xdotool, ImageMagick, tesseract or
# the corpus file is missing.
#   ocr_split.sh PROGRAM PDF
set -uo pipefail
source "$(dirname "$0")/bounds.sh"
program=$1 pdf=$2
skip() { echo "SKIPPED: $*"; exit 77; }
for tool in Xvfb xdotool import convert tesseract python3 timeout prlimit; do
  type -P "$tool" >/dev/null || skip "$tool is not installed"
done
[ -f "$pdf" ] || skip "the corpus file $pdf is absent"

source "$(dirname "$0")/xsession.sh"
e2e_begin orv-e2e-ocr-split
name=$(basename "$pdf" .pdf)

# The program's folder with ActiveIndex=4 (PDF Split) in its settings.
mkdir -p "$work/exe" "$work/out"
cp "$program" "$(dirname "$program")"/{icon.ico,scantopdf.jpg,leftlogo.bmp} "$work/exe/" || fail "cannot copy the program"
python3 - "$(dirname "$program")/iecore.dll" "$work/exe/iecore.dll" <<'PY' || fail "cannot write the settings"
import re, sys
src, dst = sys.argv[1:3]
lines = [bytes(255 - b for b in l) for l in re.split(rb"\r\n", open(src, "rb").read()) if l]
lines = [l for l in lines if not l.startswith(b"ActiveIndex=")] + [b"ActiveIndex=4"]
open(dst, "wb").write(b"\r\n".join(bytes(255 - b for b in l) for l in lines))
PY

# A screen region (x y w h) read through libX11: "keep FILE" keeps it; "same FILE" waits (up to
# 60 s) until it equals the region kept in FILE, "differs FILE" until it differs. With a point
# after the region, a click there starts the wait. The seconds waited are printed; exit 1 when
# the wait ran out.
cat >"$work/region.py" <<'PY'
import ctypes, ctypes.util, sys, time
import subprocess
mode, ref, x, y, w, h = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:7])
click = sys.argv[7:9]
class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]
x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.POINTER(XImage)
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XFree.argtypes = [ctypes.c_void_p]
display = x11.XOpenDisplay(None)
root = x11.XDefaultRootWindow(display)
def region():
    img = x11.XGetImage(display, root, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
    i = img.contents
    data = ctypes.string_at(i.data, i.bytes_per_line * i.height)
    x11.XFree(i.data)
    x11.XFree(img)
    return data
if mode == "keep":
    open(ref, "wb").write(region()); sys.exit(0)
kept = open(ref, "rb").read()
if click:
    subprocess.run(["xdotool", "mousemove", *click, "click", "1"], check=True, timeout=30)
t0 = time.monotonic()
while time.monotonic() - t0 < 60:
    if (region() == kept) == (mode == "same"):
        print("%.2f" % (time.monotonic() - t0)); sys.exit(0)
    time.sleep(0.02)
print("%.2f" % (time.monotonic() - t0)); sys.exit(1)
PY
region() { python3 "$work/region.py" "$@"; }

start_main 1400x900x24 "$work/exe/orvelpdf" 1100x760
# The visible windows of the program other than the main one.
others() { xdotool search --onlyvisible --classname orvelpdf 2>/dev/null | grep -vx "$main"; }

open_file "$pdf"
sleep 3
# Where the controls are at 1100 x 760 (the ribbon's layout at that size).
page_range=(566 95) range_box=(900 93) split_pdf=(1016 70) ocr_tab=(657 13) zoom_in=(418 68) ocr=(660 60)
ocr_button=(625 30 70 70) status=(650 738 450 20) memo=(520 200 500 400) cancel=(1035 746)

# 1. "1;2" typed into the page range box, then Split PDF into $work/out.
xdotool mousemove "${page_range[@]}" click 1
sleep 0.5
xdotool mousemove "${range_box[@]}" click 1
sleep 0.3
xdotool type --delay 120 '1;2'
sleep 0.5
import -window root "$work/typed.png"
xdotool mousemove "${split_pdf[@]}" click 1
folder=$(window "Please select a folder") || fail "no folder dialog"
xdotool windowfocus --sync "$folder"
sleep 1
xdotool type --delay 15 "$work/out"
xdotool key Return
# The message box: a window of the program other than the main one whose title is the program's
# (the caption of its messages), found by that title: the folder dialog, which may still be
# closing (or gone, its name no longer readable), is never taken for it.
box=$(titled_other "$title") || fail "no message after Split PDF"
sleep 0.5
import -window root "$work/refused.png"
# The box as it is on the screen (a region of the root window: a window that went meanwhile
# cannot hold the screenshot up).
geometry=$(xdotool getwindowgeometry --shell "$box") || fail "the message box went before it was read"
eval "$(echo "$geometry" | grep -E '^(X|Y|WIDTH|HEIGHT)=[0-9]+$')"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$work/message.png" || fail "cannot take the message box"
said=$(tesseract "$work/message.png" - 2>/dev/null | tr '\n' ' ')
echo "the message box says: $said"
case "$said" in
  *'page range "1;2" cannot be read'*) ;;
  *) fail "the message does not refuse the range \"1;2\"" ;;
esac
[ -e "$work/out/${name}_Splited_Files" ] && fail "the split wrote $(ls "$work/out/${name}_Splited_Files")"
xdotool key Return
sleep 1
[ -z "$(others)" ] || fail "the message box stayed open"

# 2. OCR of the page at 200 %, cancelled while it runs.
xdotool mousemove "${ocr_tab[@]}" click 1
sleep 2
for _ in 1 2 3; do xdotool mousemove "${zoom_in[@]}" click 1; sleep 1; done
sleep 3
region keep "$work/ocr-idle" "${ocr_button[@]}" || fail "cannot read the screen"
region keep "$work/status-idle" "${status[@]}"
region keep "$work/memo-before" "${memo[@]}"
shown=$(region differs "$work/status-idle" "${status[@]}" "${ocr[@]}") || fail "no progress in the status bar"
echo "progress shown after ${shown} s"
region same "$work/ocr-idle" "${ocr_button[@]}" >/dev/null 2>&1 &
watch=$!
sleep "${ORV_E2E_OCR_RUN:-2}"
kill -0 "$watch" 2>/dev/null || fail "the OCR command was not greyed while the text was read"
kill "$watch" 2>/dev/null; wait "$watch" 2>/dev/null
# The screen is taken and Cancel clicked at once (reading the status bar's words comes after), so
# that the Cancel lands while the text is still being read, however fast this machine reads it.
import -window root "$work/progress.png"
back=$(region same "$work/ocr-idle" "${ocr_button[@]}" "${cancel[@]}") || fail "the OCR command did not come back within 60 s"
echo "the OCR commands came back ${back} s after Cancel was clicked"
convert "$work/progress.png" -crop "${status[2]}x${status[3]}+${status[0]}+${status[1]}" +repage -scale 300% "$work/status.png"
echo "the status bar says: $(tesseract "$work/status.png" - 2>/dev/null | tr '\n' ' ')"
region same "$work/status-idle" "${status[@]}" >/dev/null || fail "the progress stayed in the status bar"
sleep 1
import -window root "$work/cancelled.png"
region same "$work/memo-before" "${memo[@]}" >/dev/null || fail "the text window changed"
python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) <= 5 else 1)" "$back" || fail "Cancel took ${back} s"
passed=1
[ -n "${ORV_E2E_KEEP:-}" ] && echo "screenshots: $work"
exit 0
