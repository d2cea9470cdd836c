#!/usr/bin/env bash
# Makes the TeX fixtures of the page-text tests once; the PDFs are kept beside this script so
# that the tests need no TeX. Needs Debian's TeX (apt-get install texlive-latex-base
# texlive-latex-recommended). Fixed dates and an empty trailer id keep the output the same from
# run to run on one TeX version.
#   tex-plain.pdf    page.tex without ToUnicode maps (\pdfgentounicode=0)
#   tex-unicode.pdf  page.tex with ToUnicode maps from pdfTeX's glyph list
#   tex-ams.pdf      ams.tex without ToUnicode maps
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$here/page.tex" "$here/ams.tex" "$work/"
cd "$work"
printf '\\pdfgentounicode=0\n\\pdftrailerid{}\n\\input{page}\n' > tex-plain.tex
printf '\\pdfgentounicode=1\n\\input{glyphtounicode}\n\\pdftrailerid{}\n\\input{page}\n' > tex-unicode.tex
cp ams.tex tex-ams.tex
export SOURCE_DATE_EPOCH=1700000000 FORCE_SOURCE_DATE=1
for name in tex-plain tex-unicode tex-ams; do
  # Twice, so that the table of contents is filled.
  pdflatex -interaction=nonstopmode -halt-on-error "$name.tex" >/dev/null
  pdflatex -interaction=nonstopmode -halt-on-error "$name.tex" >/dev/null
  cp "$name.pdf" "$here/$name.pdf"
done
