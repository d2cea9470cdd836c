#!/usr/bin/python3
"""Generates engine/fonts/OrvelPDFFontTables.cpp: the Latin, Expert and Symbol character sets,
their codes in the built-in encodings, and the base-14 advance widths.

Sources (Debian packages):
  aglfn                   glyphlist.txt (glyph name -> Unicode), aglfn.txt (Unicode -> name)
  python3-fonttools       the StandardEncoding and MacRoman encoding vectors
  python-matplotlib-data  the Adobe core-14 AFM files (widths, the Symbol and ZapfDingbats sets)
The WinAnsiEncoding column is code page 1252 (Python's codec) named through AGLFN; the
PDFDocEncoding and MacExpertEncoding columns follow ISO 32000-1 Annex D (written out below).

Usage: /usr/bin/python3 tools/fontdata/make_font_tables.py
"""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import fontdata_common as common  # noqa: E402
from fontTools.encodings.MacRoman import MacRoman  # noqa: E402
from fontTools.encodings.StandardEncoding import StandardEncoding  # noqa: E402

OUT = os.path.join(common.REPO, "engine", "fonts", "OrvelPDFFontTables.cpp")

# ISO 32000-1 Table D.2, PDFDocEncoding codes whose glyphs are not ASCII or Latin-1.
PDFDOC_SPECIAL = {
    0x18: "breve", 0x19: "caron", 0x1A: "circumflex", 0x1B: "dotaccent",
    0x1C: "hungarumlaut", 0x1D: "ogonek", 0x1E: "ring", 0x1F: "tilde",
    0x80: "bullet", 0x81: "dagger", 0x82: "daggerdbl", 0x83: "ellipsis", 0x84: "emdash",
    0x85: "endash", 0x86: "florin", 0x87: "fraction", 0x88: "guilsinglleft",
    0x89: "guilsinglright", 0x8A: "minus", 0x8B: "perthousand", 0x8C: "quotedblbase",
    0x8D: "quotedblleft", 0x8E: "quotedblright", 0x8F: "quoteleft", 0x90: "quoteright",
    0x91: "quotesinglbase", 0x92: "trademark", 0x93: "fi", 0x94: "fl", 0x95: "Lslash",
    0x96: "OE", 0x97: "Scaron", 0x98: "Ydieresis", 0x99: "Zcaron", 0x9A: "dotlessi",
    0x9B: "lslash", 0x9C: "oe", 0x9D: "scaron", 0x9E: "zcaron", 0xA0: "Euro",
}

# ISO 32000-1 Annex D.4, MacExpertEncoding: code -> glyph name (the 165 glyphs of the Expert set).
MAC_EXPERT = {
    32: "space", 33: "exclamsmall", 34: "Hungarumlautsmall", 35: "centoldstyle",
    36: "dollaroldstyle", 37: "dollarsuperior", 38: "ampersandsmall", 39: "Acutesmall",
    40: "parenleftsuperior", 41: "parenrightsuperior", 42: "twodotenleader",
    43: "onedotenleader", 44: "comma", 45: "hyphen", 46: "period", 47: "fraction",
    48: "zerooldstyle", 49: "oneoldstyle", 50: "twooldstyle", 51: "threeoldstyle",
    52: "fouroldstyle", 53: "fiveoldstyle", 54: "sixoldstyle", 55: "sevenoldstyle",
    56: "eightoldstyle", 57: "nineoldstyle", 58: "colon", 59: "semicolon",
    61: "threequartersemdash", 63: "questionsmall", 68: "Ethsmall", 71: "onequarter",
    72: "onehalf", 73: "threequarters", 74: "oneeighth", 75: "threeeighths",
    76: "fiveeighths", 77: "seveneighths", 78: "onethird", 79: "twothirds", 86: "ff",
    87: "fi", 88: "fl", 89: "ffi", 90: "ffl", 91: "parenleftinferior",
    93: "parenrightinferior", 94: "Circumflexsmall", 95: "hypheninferior", 96: "Gravesmall",
    **{97 + i: chr(ord("A") + i) + "small" for i in range(26)},
    123: "colonmonetary", 124: "onefitted", 125: "rupiah", 126: "Tildesmall",
    129: "asuperior", 130: "centsuperior", 135: "Aacutesmall", 136: "Agravesmall",
    137: "Acircumflexsmall", 138: "Adieresissmall", 139: "Atildesmall", 140: "Aringsmall",
    141: "Ccedillasmall", 142: "Eacutesmall", 143: "Egravesmall", 144: "Ecircumflexsmall",
    145: "Edieresissmall", 146: "Iacutesmall", 147: "Igravesmall", 148: "Icircumflexsmall",
    149: "Idieresissmall", 150: "Ntildesmall", 151: "Oacutesmall", 152: "Ogravesmall",
    153: "Ocircumflexsmall", 154: "Odieresissmall", 155: "Otildesmall", 156: "Uacutesmall",
    157: "Ugravesmall", 158: "Ucircumflexsmall", 159: "Udieresissmall",
    161: "eightsuperior", 162: "fourinferior", 163: "threeinferior", 164: "sixinferior",
    165: "eightinferior", 166: "seveninferior", 167: "Scaronsmall", 169: "centinferior",
    170: "twoinferior", 172: "Dieresissmall", 174: "Caronsmall", 175: "osuperior",
    176: "fiveinferior", 178: "commainferior", 179: "periodinferior", 180: "Yacutesmall",
    182: "dollarinferior", 185: "Thornsmall", 187: "nineinferior", 188: "zeroinferior",
    189: "Zcaronsmall", 190: "AEsmall", 191: "Oslashsmall", 192: "questiondownsmall",
    193: "oneinferior", 194: "Lslashsmall", 201: "Cedillasmall", 207: "OEsmall",
    208: "figuredash", 209: "hyphensuperior", 214: "exclamdownsmall", 216: "Ydieresissmall",
    218: "onesuperior", 219: "twosuperior", 220: "threesuperior", 221: "foursuperior",
    222: "fivesuperior", 223: "sixsuperior", 224: "sevensuperior", 225: "ninesuperior",
    226: "zerosuperior", 228: "esuperior", 229: "rsuperior", 230: "tsuperior",
    233: "isuperior", 234: "ssuperior", 235: "dsuperior", 241: "lsuperior",
    242: "Ogoneksmall", 243: "Brevesmall", 244: "Macronsmall", 245: "bsuperior",
    246: "nsuperior", 247: "msuperior", 248: "commasuperior", 249: "periodsuperior",
    250: "Dotaccentsmall", 251: "Ringsmall",
}

AFM_NOTICE = [
    "Copyright (c) 1985, 1987, 1989, 1990, 1991, 1992, 1993, 1997 Adobe Systems Incorporated.",
    "All Rights Reserved.",
    "This file and the 14 PostScript(R) AFM files it accompanies may be used, copied,",
    "and distributed for any purpose and without charge, with or without modification,",
    "provided that all copyright notices are retained; that the AFM files are not",
    "distributed without this file; that all modifications to this file or any of",
    "the AFM files are prominently noted in the modified file(s); and that this",
    "paragraph is not modified. Adobe Systems has no responsibility or obligation",
    "to support the use of the AFM files.",
]

BASE14_LATIN = ["Courier", "Courier-Bold", "Courier-BoldOblique", "Courier-Oblique",
                "Helvetica", "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique",
                "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic"]

# Whole signs whose pieces (top, middle or extension, bottom) follow them in the Symbol order.
SYMBOL_PIECE_GROUPS = [
    ("parenleft", ["parenlefttp", "parenleftex", "parenleftbt"]),
    ("parenright", ["parenrighttp", "parenrightex", "parenrightbt"]),
    ("bracketleft", ["bracketlefttp", "bracketleftex", "bracketleftbt"]),
    ("bracketright", ["bracketrighttp", "bracketrightex", "bracketrightbt"]),
    ("braceleft", ["bracelefttp", "braceleftmid", "braceleftbt"]),
    # The extension piece is shared by both braces; it follows the right brace's pieces.
    ("braceright", ["bracerighttp", "bracerightmid", "bracerightbt", "braceex"]),
]


# AGLFN 1.7 names no glyph for these Latin-1 values; Annex D names them.
AGLFN_MISSING = {0xB2: "twosuperior", 0xB3: "threesuperior", 0xB9: "onesuperior"}


def encoding_map(vector):
    """name -> first code of a 256-entry encoding vector."""
    out = {}
    for code, name in enumerate(vector):
        if name != ".notdef" and name not in out:
            out[name] = code
    return out


def build_latin(agl, aglfn):
    aglfn = {**aglfn, **AGLFN_MISSING}
    standard = encoding_map(StandardEncoding)
    assert len(standard) == 149, len(standard)

    winansi = {}
    for code in range(0x20, 0x100):
        if code in (0x7F, 0xA0, 0xAD):  # no rows: the fill rules name these codes
            continue
        try:
            char = bytes([code]).decode("cp1252")
        except UnicodeDecodeError:
            continue  # 0x81, 0x8D, 0x8F, 0x90, 0x9D are undefined
        winansi[aglfn[ord(char)]] = code
    assert len(winansi) == 216, len(winansi)
    assert winansi["Euro"] == 128 and winansi["quotesingle"] == 39 and winansi["grave"] == 96

    pdfdoc = {}
    for code in list(range(0x18, 0x7F)) + list(range(0x80, 0x100)):
        if code in PDFDOC_SPECIAL:
            name = PDFDOC_SPECIAL[code]
        elif 0x20 <= code <= 0x7E or (0xA1 <= code <= 0xFF and code != 0xAD):
            name = aglfn[code]
        else:
            continue
        pdfdoc[name] = code
    assert pdfdoc["Euro"] == 160 and pdfdoc["minus"] == 0x8A

    names = sorted(set(standard) | set(winansi) | set(pdfdoc))
    assert len(names) == 229, len(names)
    assert names[0] == "A" and names[62] == "a" and names[228] == "zero"

    # fontTools names the control codes 0..31 with the Mac system font's glyphs; MacRomanEncoding
    # starts at the space.
    macroman = {n: c for n, c in encoding_map([".notdef"] * 32 + MacRoman[32:]).items() if n in names}
    assert len(macroman) == 207, len(macroman)
    assert macroman["currency"] == 219
    assert 202 not in macroman.values() and 240 not in macroman.values()

    unicode = []
    for name in names:
        unicode.append(0x002D if name == "minus" else agl[name])
    columns = {
        "StandardEncodingCodes": [standard.get(n, -1) for n in names],
        "MacRomanEncodingCodes": [macroman.get(n, -1) for n in names],
        "WinAnsiEncodingCodes": [winansi.get(n, -1) for n in names],
        "PDFDocEncodingCodes": [pdfdoc.get(n, -1) for n in names],
    }
    for codes in columns.values():
        used = [c for c in codes if c >= 0]
        assert len(used) == len(set(used)), "two rows share a code"
    return names, unicode, columns


def build_expert():
    by_name = {name: code for code, name in MAC_EXPERT.items()}
    assert len(by_name) == 165, len(by_name)
    names = sorted(by_name)
    assert names[69] == "Yacutesmall" and names[142] == "seveninferior"
    held = names[:70] + names[142:]
    assert len(held) == 93 and held[-1] == "zerosuperior"
    return held, [by_name[n] for n in held]


def build_symbol(agl):
    rows = [(code, width, name) for code, width, name in common.read_afm("Symbol") if code >= 0]
    assert len(rows) == 189, len(rows)
    by_name = {name: (code, width) for code, width, name in rows}
    pieces = {p for _, group in SYMBOL_PIECE_GROUPS for p in group}
    order = []
    for name in sorted(n for n in by_name if n not in pieces):
        order.append(name)
        for sign, group in SYMBOL_PIECE_GROUPS:
            if name == sign:
                order.extend(group)
    assert sorted(order) == sorted(by_name)
    codes = [by_name[n][0] for n in order]
    widths = [by_name[n][1] for n in order]
    unicode = [agl[n] for n in order]
    assert all(32 <= c <= 254 for c in codes) and len(set(codes)) == 189
    assert len(set(unicode)) == 189
    sym = dict(zip(order, zip(codes, widths, unicode)))
    assert sym["Euro"] == (160, 750, 0x20AC)
    assert sym["Delta"][2] == 0x2206 and sym["Omega"][2] == 0x2126 and sym["mu"][2] == 0xB5
    return order, widths, codes, unicode


def build_base14_widths(names):
    table = []
    for font in BASE14_LATIN:
        widths = {name: width for _, width, name in common.read_afm(font)}
        table.append([widths[n] for n in names])
    row = {n: i for i, n in enumerate(names)}
    euro = [table[f][row["Euro"]] for f in range(12)]
    assert euro == [600] * 4 + [556] * 4 + [500] * 4, euro
    assert [table[f][row["W"]] for f in (4, 8, 9, 10, 11)] == [944, 944, 1000, 833, 889]
    assert [table[f][row["minus"]] for f in (4, 8, 9, 10, 11)] == [584, 564, 570, 675, 606]
    return table


def build_zapf_widths():
    by_code = {code: width for code, width, _ in common.read_afm("ZapfDingbats") if code >= 0}
    widths = [by_code.get(c, 0) for c in range(32, 255)]
    assert len(widths) == 223
    return widths


def c_strings(values, per_line=6):
    items = [f'"{v}"' for v in values]
    return wrap(items, per_line)


def c_numbers(values, per_line=12):
    return wrap([str(v) for v in values], per_line)


def wrap(items, per_line):
    lines = []
    for i in range(0, len(items), per_line):
        lines.append("    " + ", ".join(items[i:i + per_line]) + ",")
    return "\n".join(lines)


def main():
    agl = common.glyph_list_first_values()
    aglfn = common.read_aglfn()
    latin, latin_unicode, columns = build_latin(agl, aglfn)
    expert, expert_codes = build_expert()
    sym_names, sym_widths, sym_codes, sym_unicode = build_symbol(agl)
    widths = build_base14_widths(latin)
    zapf = build_zapf_widths()

    out = []
    out.append("// Generated by tools/fontdata/make_font_tables.py -- do not edit.")
    out.append("// Sources:")
    for line in common.provenance(["aglfn", "python3-fonttools", "python-matplotlib-data"]):
        out.append(f"//   {line}")
    out.append("// Glyph names and values from the Adobe Glyph List 2.0 and AGLFN 1.7, whose notice is:")
    out.extend("//" + line[1:] for line in common.adobe_list_notice())
    out.append("// Advance widths from the Adobe core-14 AFM files, whose notice is:")
    out.extend("//   " + line for line in AFM_NOTICE)
    out.append('#include "engine/fonts/OrvelPDFFontConst.h"')
    out.append("")
    
    def table(ctype, name, count, body):
        out.append(f"const std::array<{ctype}, {count}> {name} = {{{{")
        out.append(body)
        out.append("}};")
        out.append("")

    table("std::string_view", "LatinGlyphNames", "LatinGlyphCount", c_strings(latin))
    table("uint16_t", "LatinGlyphUnicode", "LatinGlyphCount",
          wrap([f"0x{v:04X}" for v in latin_unicode], 10))
    for name, codes in columns.items():
        table("int32_t", name, "LatinGlyphCount", c_numbers(codes))
    table("std::string_view", "ExpertGlyphNames", "ExpertGlyphCount", c_strings(expert, 4))
    table("int32_t", "MacExpertEncodingCodes", "ExpertGlyphCount", c_numbers(expert_codes))
    table("std::string_view", "SymbolGlyphNames", "SymbolGlyphCount", c_strings(sym_names))
    table("int32_t", "SymbolGlyphWidths", "SymbolGlyphCount", c_numbers(sym_widths))
    table("int32_t", "SymbolEncodingCodes", "SymbolGlyphCount", c_numbers(sym_codes))
    table("int32_t", "SymbolGlyphUnicode", "SymbolGlyphCount",
          wrap([f"0x{v:04X}" for v in sym_unicode], 10))
    out.append("const std::array<std::array<int32_t, LatinGlyphCount>, 12> Base14GlyphWidths = {{")
    for font, row in zip(BASE14_LATIN, widths):
        out.append(f"  // {font}")
        out.append("  {{")
        out.append(c_numbers(row))
        out.append("  }},")
    out.append("}};")
    out.append("")
    table("int32_t", "ZapfDingbatsWidths", "ZapfDingbatsWidthCount", c_numbers(zapf))
    common.write_text(OUT, "\n".join(out) + "\n")
    print(f"wrote {OUT}")


if __name__ == "__main__":
    main()
