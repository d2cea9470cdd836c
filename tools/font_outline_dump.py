#!/usr/bin/python3
"""Outline oracle for the Type 1 and CFF readers: writes, for every font file named on the command
line, the glyphs that python3-fonttools reads from it (t1Lib for .t1/.pfa/.pfb, the 'CFF ' table
for .otf, cffLib for a bare .cff), each with its advance width (the charstring's) and its outline drawn with a recording pen (accented
characters decomposed).

Output, one record per line:
  F <path> <glyph count>
  G <glyph name> <advance>
  M x y | L x y | C x1 y1 x2 y2 x3 y3 | Z      (Z: closePath or endPath)
  E <message>                                  (the font could not be read)
"""
import io
import sys
from fontTools.pens.recordingPen import DecomposingRecordingPen


def num(v):
    t = "%.4f" % v
    t = t.rstrip("0").rstrip(".")
    return "0" if t in ("-0", "") else t


def glyphs_of(path):
    if path.endswith(".cff"):
        from fontTools.cffLib import CFFFontSet
        cff = CFFFontSet()
        with open(path, "rb") as f:
            cff.decompile(io.BytesIO(f.read()), None)
        top = cff[cff.fontNames[0]]
        charstrings = top.CharStrings
        order = top.getGlyphOrder()
        return order, charstrings, lambda name: charstrings[name].width
    if path.endswith(".otf"):
        from fontTools.ttLib import TTFont
        font = TTFont(path, lazy=True)
        order = font.getGlyphOrder()
        gs = font.getGlyphSet()
        # The advance of the CFF program itself (its charstring width), which is what a reader of
        # the embedded program has; hmtx may say otherwise.
        charstrings = font["CFF "].cff.topDictIndex[0].CharStrings
        return order, gs, lambda name: charstrings[name].width
    from fontTools.t1Lib import T1Font
    font = T1Font(path)
    font.parse()
    charstrings = font.font["CharStrings"]
    order = list(charstrings.keys())
    gs = font.getGlyphSet()
    return order, gs, lambda name: charstrings[name].width


def main(paths):
    out = sys.stdout
    for path in paths:
        try:
            order, gs, width = glyphs_of(path)
        except Exception as e:  # a font fontTools cannot read
            out.write("F %s 0\nE %s\n" % (path, str(e).replace("\n", " ")))
            continue
        out.write("F %s %d\n" % (path, len(order)))
        for name in order:
            pen = DecomposingRecordingPen(gs)
            try:
                gs[name].draw(pen)
                advance = width(name)
            except Exception as e:
                out.write("G %s 0\nE %s\n" % (name, str(e).replace("\n", " ")))
                continue
            lines = ["G %s %s" % (name, num(advance))]
            for op, args in pen.value:
                if op == "moveTo":
                    lines.append("M %s %s" % tuple(num(c) for c in args[0]))
                elif op == "lineTo":
                    lines.append("L %s %s" % tuple(num(c) for c in args[0]))
                elif op == "curveTo":
                    lines.append("C " + " ".join(num(c) for p in args for c in p))
                elif op in ("closePath", "endPath"):
                    lines.append("Z")
                else:
                    lines.append("E unexpected pen operation " + op)
            out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1:])
