#!/usr/bin/env bash
# The real program on a virtual X screen: three files added to the merge list through the real
# open dialog, the last row dragged with the mouse onto the first one, then "Merge PDF" into a
# folder typed into the real folder dialog. The merged file must hold the pages in the grid's new
# order (pdftotext). The program runs from a copy of its folder whose settings open the "PDF
# Merge" tab. Exit 77 (skipped) when Xvfb, xdotool, ImageMagick or pdftotext is missing.
#   merge.sh PROGRAM
set -uo pipefail
source "$(dirname "$0")/bounds.sh"
program=$1
skip() { echo "SKIPPED: $*"; exit 77; }
for tool in Xvfb xdotool import pdftotext python3 timeout prlimit; do type -P "$tool" >/dev/null || skip "$tool is not installed"; done

work=$(mktemp -d /tmp/orv-e2e-merge.XXXXXX)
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

# The program's folder with ActiveIndex=3 in its settings, and three one-page files.
mkdir -p "$work/exe" "$work/files" "$work/out"
cp "$program" "$(dirname "$program")"/{icon.ico,scantopdf.jpg,leftlogo.bmp} "$work/exe/" || fail "cannot copy the program"
python3 - "$(dirname "$program")/iecore.dll" "$work/exe/iecore.dll" "$work/files" <<'PY' || fail "cannot prepare the files"
import re, sys
src, dst, files = sys.argv[1:4]
lines = [bytes(255 - b for b in l) for l in re.split(rb"\r\n", open(src, "rb").read()) if l]
lines = [l for l in lines if not l.startswith(b"ActiveIndex=")] + [b"ActiveIndex=3"]
open(dst, "wb").write(b"\r\n".join(bytes(255 - b for b in l) for l in lines))
def pdf(words):
    content = b"BT /F1 24 Tf 72 700 Td (" + words.encode() + b") Tj ET"
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
            b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
            b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    out, offs = b"%PDF-1.4\n", []
    for i, o in enumerate(objs):
        offs.append(len(out))
        out += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
    x = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1) + b"".join(b"%010d 00000 n \n" % o for o in offs)
    return out + b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, x)
for n in ["first", "second", "third"]:
    open(f"{files}/{n}.pdf", "wb").write(pdf(n + " file words"))
PY

source "$(dirname "$0")/xsession.sh"
start_xvfb 1400x900x24
start_program "$work/exe/orvelpdf"
title=$(program_title "$work/exe/iecore.dll")
main=$(window "$title") || fail "the window did not appear: $(cat "$work/program.log"); $(x_state)"
xdotool windowmove "$main" 0 0 windowsize --sync "$main" 1300 800
xdotool windowfocus --sync "$main"
sleep 1

# Add: the first button of the tab; the folder, then the three names, into the open dialog.
xdotool mousemove 25 60 click 1
open=$(dialog) || fail "no open dialog"
xdotool windowfocus --sync "$open"
sleep 1
xdotool type --delay 15 "$work/files/"
xdotool key Return
sleep 2
xdotool type --delay 15 '"first.pdf" "second.pdf" "third.pdf"'
xdotool key Return
alone || fail "the open dialog stayed open"
sleep 1
import -window root "$work/added.png"

# The third row (rows of 90 pixels below the ribbon) dragged onto the upper half of the first.
xdotool mousemove 300 352 click 1
sleep 0.3
xdotool mousedown 1
sleep 0.2
for y in 340 320 300 260 220 180 150 140 138; do xdotool mousemove 300 $y; sleep 0.1; done
sleep 0.3
xdotool mouseup 1
sleep 0.8
import -window root "$work/dragged.png"

# Merge PDF (Alt+M), the folder typed into the folder dialog.
xdotool key alt+m
folder=$(window "Please select a folder") || fail "no folder dialog"
xdotool windowfocus --sync "$folder"
sleep 1
xdotool type --delay 15 "$work/out"
xdotool key Return
for _ in $(seq 50); do [ -s "$work/out/merged_files.pdf" ] && break; sleep 0.2; done
sleep 1
import -window root "$work/merged.png"
[ -s "$work/out/merged_files.pdf" ] || fail "no merged_files.pdf"
order=$(pdftotext "$work/out/merged_files.pdf" - | grep -o '[a-z]* file words' | tr '\n' '|')
echo "pages of merged_files.pdf: $order"
[ "$order" = "third file words|first file words|second file words|" ] || fail "the pages are not in the grid's order"
passed=1
[ -n "${ORV_E2E_KEEP:-}" ] && echo "screenshots: $work"
exit 0
