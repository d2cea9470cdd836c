"""Dumps what the TrueType table parser must read from a font, as fontTools reads it.

Usage: ttdump.py FONT. One record per line:
  U upem numGlyphs numberOfHMetrics
  N gid name                         (glyph order)
  A gid advanceWidth                 (hmtx, raw font units)
  S gid nContours endPts... ; x,y,on ...   (simple glyph)
  C gid glyphIndex isXY a1 a2 xx xy yx yy  (one line per component)
  M platformID encodingID format code gid  (every format 0/4/6 subtable)
  B code gid                          (the best cmap)
"""
import sys
from fontTools.ttLib import TTFont

f = TTFont(sys.argv[1], lazy=False)
out = []
w = out.append
order = f.getGlyphOrder()
gid_of = {n: i for i, n in enumerate(order)}
hm = f['hmtx']
w('U %d %d %d' % (f['head'].unitsPerEm, f['maxp'].numGlyphs, f['hhea'].numberOfHMetrics))
seen = set()
for i, n in enumerate(order):
    # fontTools renames a repeated post name "x" to "x#1", "x#2", ...: the file holds "x".
    base, sep, num = n.rpartition('#')
    if sep and num.isdigit() and base in seen:
        n = base
    seen.add(n)
    w('N %d %s' % (i, n))
for i, n in enumerate(order[:f['hhea'].numberOfHMetrics]):
    w('A %d %d' % (i, hm.metrics[n][0]))
glyf = f['glyf']
for i, n in enumerate(order):
    g = glyf[n]
    if g.isComposite():
        for c in g.components:
            t = getattr(c, 'transform', [[1, 0], [0, 1]])
            if hasattr(c, 'firstPt'):
                xy, a1, a2 = 0, c.firstPt, c.secondPt
            else:
                xy, a1, a2 = 1, c.x, c.y
            w('C %d %d %d %d %d %r %r %r %r' % (i, gid_of[c.glyphName], xy, a1, a2,
                                               t[0][0], t[0][1], t[1][0], t[1][1]))
    elif g.numberOfContours > 0:
        pts = ' '.join('%d,%d,%d' % (x, y, fl & 1) for (x, y), fl in zip(g.coordinates, g.flags))
        w('S %d %d %s ; %s' % (i, g.numberOfContours, ' '.join(map(str, g.endPtsOfContours)), pts))
for t in f['cmap'].tables:
    if t.format in (0, 4, 6):
        for code, name in sorted(t.cmap.items()):
            w('M %d %d %d %d %d' % (t.platformID, t.platEncID, t.format, code, gid_of[name]))
for code, name in sorted(f.getBestCmap().items()):
    w('B %d %d' % (code, gid_of[name]))
sys.stdout.write('\n'.join(out) + '\n')
