#!/usr/bin/python3
"""Generates engine/resources/DingbatsFallback.ttf.z: the TrueType font drawn in place of a
non-embedded ZapfDingbats, zlib-compressed.

Sources (Debian packages):
  python-matplotlib-data  ZapfDingbats.afm: the dingbat codes 32..254, glyph names and widths
  aglfn                   zapfdingbats.txt: dingbat glyph name -> Unicode
  fonts-dejavu-core       DejaVuSans.ttf: the outlines (quadratic glyf contours), copied with
                          their composites flattened and without hinting
  python3-fonttools       reading and building the font

The font holds .notdef, space and the dingbats a1..a191 in code order, with post format 2 names,
advance widths scaled from the AFM, and two cmap subtables:
  (3,0) format 4   0xF000 + dingbat code -> glyph (a symbol font);
  (1,0) format 0   256 entries: for each dingbat code z the MacRoman code of z's StandardEncoding
                   name maps to z's glyph, so that a glyph name of the StandardEncoding drawn
                   through the Macintosh table reaches the dingbat of its code.

Usage: /usr/bin/python3 tools/fontdata/make_dingbat_font.py
"""
import io
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import fontdata_common as common  # noqa: E402
from fontTools.encodings.MacRoman import MacRoman  # noqa: E402
from fontTools.encodings.StandardEncoding import StandardEncoding  # noqa: E402
from fontTools.fontBuilder import FontBuilder  # noqa: E402
from fontTools.pens.recordingPen import DecomposingRecordingPen  # noqa: E402
from fontTools.pens.ttGlyphPen import TTGlyphPen  # noqa: E402
from fontTools.ttLib import TTFont, newTable  # noqa: E402
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable  # noqa: E402

OUT = os.path.join(common.REPO, "engine", "resources", "DingbatsFallback.ttf.z")
FAMILY = "OrvelDingbats"


def read_zapf_unicode():
    values = {}
    with open(os.path.join(common.AGL_DIR, "zapfdingbats.txt"), encoding="ascii") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            name, value = line.strip().split(";")
            values[name] = int(value, 16)
    return values


def subtable(fmt, platform, encoding, mapping):
    table = CmapSubtable.newSubtable(fmt)
    table.platformID, table.platEncID, table.language = platform, encoding, 0
    table.cmap = mapping
    return table


def build():
    source = TTFont(common.DEJAVU_SANS)
    source_cmap = source.getBestCmap()
    source_glyphs = source.getGlyphSet()
    upm = source["head"].unitsPerEm

    afm = sorted(row for row in common.read_afm("ZapfDingbats") if row[0] >= 0)
    assert len(afm) == 202 and afm[0] == (32, 278, "space")
    zapf_unicode = read_zapf_unicode()

    order = [".notdef"] + [name for _, _, name in afm]
    glyphs, metrics = {}, {}

    def copy_glyph(target, source_name, advance):
        recording = DecomposingRecordingPen(source_glyphs)  # flattens composites
        source_glyphs[source_name].draw(recording)
        pen = TTGlyphPen(None)
        recording.replay(pen)
        glyph = pen.glyph()
        glyph.recalcBounds(None)
        glyphs[target] = glyph
        metrics[target] = (advance, getattr(glyph, "xMin", 0))

    copy_glyph(".notdef", ".notdef", source["hmtx"][".notdef"][0])
    for code, width, name in afm:
        advance = round(width * upm / 1000)
        if name == "space":
            glyphs[name] = TTGlyphPen(None).glyph()
            metrics[name] = (advance, 0)
            continue
        copy_glyph(name, source_cmap[zapf_unicode[name]], advance)

    fb = FontBuilder(upm, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({})
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics(metrics)
    hhea = source["hhea"]
    fb.setupHorizontalHeader(ascent=hhea.ascent, descent=hhea.descent)
    names = {r.nameID: str(r) for r in source["name"].names if r.platformID == 3}
    fb.setupNameTable({
        "copyright": names[0],
        "familyName": FAMILY,
        "styleName": "Regular",
        "uniqueFontIdentifier": FAMILY + "-Regular",
        "fullName": FAMILY,
        "psName": FAMILY,
        "version": "Version 1.0",
        "licenseDescription": names[13],
        "licenseInfoURL": names[14],
    }, mac=False)
    fb.setupOS2(sTypoAscender=hhea.ascent, sTypoDescender=hhea.descent, usWinAscent=hhea.ascent,
                usWinDescent=-hhea.descent, ulCodePageRange1=1 << 31, ulCodePageRange2=0,
                achVendID="ORV ")
    fb.setupPost(keepGlyphNames=True)

    # MacRomanEncoding as used by the engine: codes 32..255 of the Macintosh vector.
    mac_code = {}
    for code in range(32, 256):
        mac_code.setdefault(MacRoman[code], code)
    symbol_map, mac_map = {}, {}
    for code, _, name in afm:
        symbol_map[0xF000 + code] = name
        standard_name = StandardEncoding[code]
        if standard_name != ".notdef" and standard_name in mac_code:
            mac_map[mac_code[standard_name]] = name
    for code in range(256):
        mac_map.setdefault(code, ".notdef")
    cmap = newTable("cmap")
    cmap.tableVersion = 0
    cmap.tables = [subtable(0, 1, 0, mac_map), subtable(4, 3, 0, symbol_map)]
    fb.font["cmap"] = cmap
    fb.font["OS/2"].usFirstCharIndex = 0xF020
    fb.font["OS/2"].usLastCharIndex = 0xF0FE

    # Reproducible output: the source font's dates instead of the time of the run.
    fb.font["head"].created = source["head"].created
    fb.font["head"].modified = source["head"].modified
    fb.font.recalcTimestamp = False
    buffer = io.BytesIO()
    fb.font.save(buffer)
    data = buffer.getvalue()
    check(data, afm)
    return data, len(mac_map) - list(mac_map.values()).count(".notdef")


def check(data, afm):
    font = TTFont(io.BytesIO(data))
    assert font.sfntVersion == "\x00\x01\x00\x00" and "glyf" in font
    assert font["post"].formatType == 2.0
    assert font.getGlyphOrder()[:3] == [".notdef", "space", "a1"]
    symbol = font["cmap"].getcmap(3, 0).cmap
    assert len(symbol) == 202 and symbol[0xF021] == "a1" and symbol[0xF0FE] == "a191"
    mac = font["cmap"].getcmap(1, 0)
    assert mac.format == 0 and mac.cmap[ord("a")] == "a60"  # StandardEncoding "a" = dingbat 0x61
    for code, _, name in afm:
        if name != "space":
            assert font["glyf"][name].numberOfContours > 0, name


def main():
    data, mac_entries = build()
    packed = common.write_zlib_blob(OUT, data)
    source = TTFont(common.DEJAVU_SANS)
    notice = [str(r) for r in source["name"].names if r.platformID == 3 and r.nameID == 13][0]
    lines = ["DingbatsFallback.ttf.z: the TrueType font drawn for a non-embedded ZapfDingbats,",
             "zlib-compressed. Generated by tools/fontdata/make_dingbat_font.py from:"]
    lines += ["  " + p for p in common.provenance(["fonts-dejavu-core", "python-matplotlib-data",
                                                    "aglfn", "python3-fonttools"])]
    lines += [f"Inflated size {len(data)} bytes; compressed {packed} bytes.",
              f"202 glyphs plus .notdef; (3,0) cmap F020..F0FE; (1,0) cmap with {mac_entries}"
              " codes mapped.",
              f"The outlines are taken from DejaVu Sans and renamed {FAMILY}, as its licence asks of",
              "a modified font. Its notice:", ""]
    lines += notice.splitlines()
    common.write_text(OUT + ".txt", "\n".join(lines) + "\n")
    print(f"wrote {OUT} ({len(data)} bytes inflated, {packed} compressed)")


if __name__ == "__main__":
    main()
