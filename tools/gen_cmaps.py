#!/usr/bin/python3
"""Generates the three packed Japanese CMaps that the engine embeds.

  engine/resources/cmaps/adobe_japan1_ucs2.z   (11101) CID -> UTF-16BE for Adobe-Japan1
  engine/resources/cmaps/90msp_rksj_h.z        (11102) "90msp-RKSJ-H" code -> CID
  engine/resources/cmaps/90ms_rksj_h.z         (11103) "90ms-RKSJ-H" code -> CID

Source: the CMap files of Debian's poppler-data package (folder cMap/Adobe-Japan1).
Ranges are expanded here with plain integer arithmetic; the engine's own CMap program
parser is not used.

Packed form (all integers little-endian), zlib-compressed:
  u32 section count
  per section: u32 code length, u32 value width, u32 count,
               count code deltas (1 byte each for code length 1, 2 bytes for length 2,
               4 bytes otherwise; code i is the sum of deltas 0..i),
               count * value width value bytes.

Usage: tools/gen_cmaps.py [--source DIR] [--out DIR] [--check]
  --check compares the freshly generated data with the committed files (exit 1 on a difference).
"""
import argparse
import os
import re
import struct
import sys
import zlib

DEFAULT_SOURCE = "/usr/share/poppler/cMap/Adobe-Japan1"
HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.join(HERE, "..", "engine", "resources", "cmaps")

# CIDs of the Adobe-Japan1 table that the engine keeps (Supplement 4 and below).
MAX_JAPAN1_CID = 15443
# Widest UTF-16 value (in bytes) the packed table keeps.
MAX_VALUE_WIDTH = 16

TOKEN = re.compile(rb"<[0-9A-Fa-f]*>|\[|\]|[^\s\[\]<>%]+|%[^\r\n]*")


def tokens(text):
    for m in TOKEN.finditer(text):
        t = m.group(0)
        if not t.startswith(b"%"):
            yield t


def hex_value(token):
    """(byte length, integer) of a <..> token."""
    digits = token[1:-1]
    if len(digits) % 2:
        raise ValueError("odd hex string %r" % token)
    return len(digits) // 2, int(digits, 16) if digits else 0


def read_blocks(path):
    """Yields (kind, [entry tokens...]) for every begin<kind> ... end<kind> block after begincmap."""
    with open(path, "rb") as f:
        toks = list(tokens(f.read()))
    i = toks.index(b"begincmap")
    kinds = (b"codespacerange", b"bfchar", b"bfrange", b"cidchar", b"cidrange", b"notdefrange",
             b"notdefchar")
    while i < len(toks):
        t = toks[i]
        if t.startswith(b"begin") and t[5:] in kinds:
            kind = t[5:]
            end = toks.index(b"end" + kind, i + 1)
            yield kind.decode(), toks[i + 1:end]
            i = end
        elif t == b"usecmap":
            raise ValueError("%s: usecmap is not expected" % path)
        i += 1


def utf16_units_to_code_points(units):
    cps = []
    i = 0
    while i < len(units):
        u = units[i]
        if 0xD800 <= u < 0xDC00 and i + 1 < len(units) and 0xDC00 <= units[i + 1] < 0xE000:
            cps.append(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00))
            i += 2
        else:
            cps.append(u)
            i += 1
    return cps


def code_points_to_utf16be(cps):
    out = bytearray()
    for cp in cps:
        if cp >= 0x10000:
            v = cp - 0x10000
            out += struct.pack(">HH", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF))
        else:
            out += struct.pack(">H", cp)
    return bytes(out)


def is_variation_selector(cp):
    return 0xFE00 <= cp <= 0xFE0F or 0xE0100 <= cp <= 0xE01EF


def unicode_destination(token):
    """Code points of a <..> UTF-16BE destination."""
    n, v = hex_value(token)
    if n % 2:
        raise ValueError("odd UTF-16 destination %r" % token)
    units = [(v >> (16 * (n // 2 - 1 - k))) & 0xFFFF for k in range(n // 2)]
    return utf16_units_to_code_points(units)


def japan1_to_unicode(path):
    """{CID: UTF-16BE bytes} from a CID -> Unicode (bfchar/bfrange) CMap."""
    table = {}

    def put(cid, cps):
        if cid > MAX_JAPAN1_CID:
            return
        cps = [cp for cp in cps if not is_variation_selector(cp)]
        value = code_points_to_utf16be(cps)
        if value and len(value) <= MAX_VALUE_WIDTH:
            table[cid] = value

    for kind, entries in read_blocks(path):
        if kind == "bfchar":
            for k in range(0, len(entries), 2):
                _, cid = hex_value(entries[k])
                put(cid, unicode_destination(entries[k + 1]))
        elif kind == "bfrange":
            for k in range(0, len(entries), 3):
                _, low = hex_value(entries[k])
                _, high = hex_value(entries[k + 1])
                if entries[k + 2] == b"[":
                    raise ValueError("array form is not expected in %s" % path)
                cps = unicode_destination(entries[k + 2])
                for offset in range(high - low + 1):
                    # The offset goes to the last character of the destination.
                    put(low + offset, cps[:-1] + [cps[-1] + offset])
        elif kind in ("cidchar", "cidrange"):
            raise ValueError("unexpected %s in %s" % (kind, path))
    return table


def code_to_cid(path):
    """{(code length, code): CID} from a code -> CID (cidchar/cidrange) CMap; notdef ranges skipped."""
    table = {}
    for kind, entries in read_blocks(path):
        if kind == "cidchar":
            for k in range(0, len(entries), 2):
                n, code = hex_value(entries[k])
                table[(n, code)] = int(entries[k + 1])
        elif kind == "cidrange":
            for k in range(0, len(entries), 3):
                n_low, low = hex_value(entries[k])
                n_high, high = hex_value(entries[k + 1])
                if n_low != n_high:
                    raise ValueError("range with unequal code lengths in %s" % path)
                cid = int(entries[k + 2])
                for offset in range(high - low + 1):
                    table[(n_low, low + offset)] = cid + offset
        elif kind in ("bfchar", "bfrange"):
            raise ValueError("unexpected %s in %s" % (kind, path))
    return table


def pack_sections(sections):
    """sections: list of (code length, value width, [(code, value bytes)...]) -> packed bytes."""
    out = bytearray(struct.pack("<I", len(sections)))
    delta_format = {1: "<B", 2: "<H"}
    for code_length, width, items in sections:
        items = sorted(items)
        if len(items) > 65535:
            raise ValueError("section too large")
        out += struct.pack("<III", code_length, width, len(items))
        fmt = delta_format.get(code_length, "<I")
        previous = 0
        for code, _ in items:
            out += struct.pack(fmt, code - previous)
            previous = code
        for _, value in items:
            assert len(value) == width
            out += value
    return bytes(out)


def build_japan1(source):
    table = japan1_to_unicode(os.path.join(source, "Adobe-Japan1-UCS2"))
    sections = []
    for width in range(2, MAX_VALUE_WIDTH + 1, 2):
        items = [(cid, v) for cid, v in table.items() if len(v) == width]
        sections.append((2, width, items))
    return pack_sections(sections)


def build_rksj(source, name):
    table = code_to_cid(os.path.join(source, name))
    sections = []
    for code_length in (1, 2):
        items = [(code, struct.pack(">H", cid)) for (n, code), cid in table.items()
                 if n == code_length]
        sections.append((code_length, 2, items))
    return pack_sections(sections)


OUTPUTS = [
    ("adobe_japan1_ucs2.z", lambda s: build_japan1(s)),
    ("90msp_rksj_h.z", lambda s: build_rksj(s, "90msp-RKSJ-H")),
    ("90ms_rksj_h.z", lambda s: build_rksj(s, "90ms-RKSJ-H")),
]


def run(description, default_source, outputs):
    """Writes each (file name, build(source) -> packed bytes) of outputs, zlib-compressed, into the
    output folder; with --check compares them with the committed files instead (1 on a difference)."""
    ap = argparse.ArgumentParser(description=description)
    ap.add_argument("--source", default=default_source)
    ap.add_argument("--out", default=DEFAULT_OUT)
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args()
    differs = False
    for file_name, build in outputs:
        packed = build(args.source)
        path = os.path.join(args.out, file_name)
        if args.check:
            with open(path, "rb") as f:
                if zlib.decompress(f.read()) != packed:
                    print("differs: %s" % path)
                    differs = True
        else:
            with open(path, "wb") as f:
                f.write(zlib.compress(packed, 9))
            print("%s: %d bytes packed" % (path, len(packed)))
    return 1 if differs else 0


def main():
    return run(__doc__.splitlines()[0], DEFAULT_SOURCE, OUTPUTS)


if __name__ == "__main__":
    sys.exit(main())
