"""Prints FreeType's unhinted outline of characters as decomposed segments, the oracle of the
native outline producer and the glyph drawers.

Usage: ftdump.py FONT INDEX PIXELS XX XY YX YY CHAR... (PIXELS 0: font units, no scaling;
XX.. the 16.16 transformation). For each character:
  G char advance_x            then per segment, in 26.6 (or font) units:
  M x y | L x y | Q cx cy x y | C c1x c1y c2x c2y x y
"""
import sys
import freetype

path, index, pixels = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
xx, xy, yx, yy = (int(v) for v in sys.argv[4:8])
face = freetype.Face(path, index)
flags = freetype.FT_LOAD_NO_HINTING | freetype.FT_LOAD_NO_BITMAP
if pixels:
    face.set_pixel_sizes(0, pixels)
    face.set_transform(freetype.Matrix(xx, xy, yx, yy), freetype.Vector(0, 0))
else:
    flags |= freetype.FT_LOAD_NO_SCALE
out = []
for ch in sys.argv[8:]:
    code = int(ch)
    face.load_char(code, flags)
    g = face.glyph
    out.append('G %d %d' % (code, g.advance.x))
    def move_to(a, ctx): out.append('M %d %d' % (a.x, a.y))
    def line_to(a, ctx): out.append('L %d %d' % (a.x, a.y))
    def conic_to(a, b, ctx): out.append('Q %d %d %d %d' % (a.x, a.y, b.x, b.y))
    def cubic_to(a, b, c, ctx): out.append('C %d %d %d %d %d %d' % (a.x, a.y, b.x, b.y, c.x, c.y))
    if g.outline.n_points:
        g.outline.decompose(None, move_to, line_to, conic_to, cubic_to)
sys.stdout.write('\n'.join(out) + '\n')
