#!/usr/bin/python3
"""Generates the bundle of predefined CID-keyed CMaps that the glyph drawing of composite fonts uses.

  engine/resources/cmaps/cid_cmaps.z

It holds, for the four Adobe character collections (Japan1, GB1, CNS1, Korea1):
  - the common predefined encodings (code -> CID), each with its codespace, writing mode and
    the encoding it builds on (usecmap), as ranges;
  - each collection's CID -> Unicode table (the first character of each CID), as ranges.

Source: the CMap files of Debian's poppler-data package (folder cMap/<Registry-Ordering>).
Ranges are expanded and merged here with plain integer arithmetic.

Bundle form (zlib-compressed; integers little-endian; "varint" is an unsigned LEB128 number,
"zigzag" a signed number folded into one):
  4 bytes "OCM1", u32 entry count
  per entry: u8 name length, name, u8 parent length, parent (empty: none), u8 writing mode,
             u8 kind (0: code -> CID encoding, 1: CID -> Unicode table), u8 collection
             (0 Japan1, 1 GB1, 2 CNS1, 3 Korea1), u32 body offset, u32 body length
  bodies, each:
    varint codespace count; per range: u8 byte count, varint low, varint high
    varint range count; per range, sorted by (byte count, low):
      u8 byte count, varint (low - previous low of the same byte count, else low),
      varint (high - low), zigzag (value - previous value)

Usage: tools/gen_cid_cmaps.py [--source DIR] [--out DIR] [--check]
  --check compares the freshly generated data with the committed file (exit 1 on a difference).
"""
import os
import struct
import sys

# The CMap tokenizer and the command line of the packed Japanese CMaps' generator.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_cmaps import hex_value, run, tokens  # noqa: E402

DEFAULT_SOURCE = "/usr/share/poppler/cMap"
OUT_NAME = "cid_cmaps.z"

COLLECTIONS = ["Japan1", "GB1", "CNS1", "Korea1"]

# The encodings kept, per collection (their -V forms and the encodings they build on come along).
ENCODINGS = {
    "Japan1": ["H", "EUC-H", "RKSJ-H", "90ms-RKSJ-H", "90msp-RKSJ-H", "90pv-RKSJ-H", "83pv-RKSJ-H",
               "Add-H", "Add-RKSJ-H", "Ext-H", "Ext-RKSJ-H", "UniJIS-UCS2-H", "UniJIS-UCS2-HW-H",
               "UniJIS-UTF16-H"],
    "GB1": ["GB-H", "GB-EUC-H", "GBpc-EUC-H", "GBK-EUC-H", "GBKp-EUC-H", "GBK2K-H",
            "UniGB-UCS2-H", "UniGB-UTF16-H"],
    "CNS1": ["B5pc-H", "ETen-B5-H", "ETenms-B5-H", "HKscs-B5-H", "CNS-EUC-H", "UniCNS-UCS2-H",
             "UniCNS-UTF16-H"],
    "Korea1": ["KSC-H", "KSC-EUC-H", "KSCms-UHC-H", "KSCms-UHC-HW-H", "KSCpc-EUC-H", "UniKS-UCS2-H",
               "UniKS-UTF16-H"],
}

# Encodings stored as their differences from a close relative: the relative becomes their parent
# (a code the encoding leaves out then takes the relative's CID, which at worst draws a glyph
# more), and only the codes whose CID differs are kept.
DIFFERENCE_BASES = {
    "UniJIS-UCS2-H": "UniJIS-UTF16-H",
    "UniGB-UCS2-H": "UniGB-UTF16-H",
    "UniCNS-UCS2-H": "UniCNS-UTF16-H",
    "UniKS-UCS2-H": "UniKS-UTF16-H",
    "GBKp-EUC-H": "GBK-EUC-H",
}

def parse_cmap(path):
    """(parent name or "", writing mode, [(n, low, high)], [(n, low, high, value)], kind)."""
    with open(path, "rb") as f:
        toks = list(tokens(f.read()))
    i = toks.index(b"begincmap")
    parent = ""
    wmode = 0
    codespace, ranges = [], []
    kind = None
    while i < len(toks):
        t = toks[i]
        if t == b"usecmap":
            parent = toks[i - 1].lstrip(b"/").decode()
        elif t == b"/WMode":
            wmode = int(toks[i + 1])
        elif t.startswith(b"begin") and t != b"begincmap":
            section = t[5:]
            end = toks.index(b"end" + section, i + 1)
            e = toks[i + 1:end]
            if section == b"codespacerange":
                for k in range(0, len(e), 2):
                    n, lo = hex_value(e[k])
                    _, hi = hex_value(e[k + 1])
                    codespace.append((n, lo, hi))
            elif section == b"cidrange":
                kind = 0
                for k in range(0, len(e), 3):
                    n, lo = hex_value(e[k])
                    _, hi = hex_value(e[k + 1])
                    ranges.append((n, lo, hi, int(e[k + 2])))
            elif section == b"cidchar":
                kind = 0
                for k in range(0, len(e), 2):
                    n, c = hex_value(e[k])
                    ranges.append((n, c, c, int(e[k + 1])))
            elif section in (b"bfchar", b"bfrange"):
                kind = 1
                step = 2 if section == b"bfchar" else 3
                for k in range(0, len(e), step):
                    n, lo = hex_value(e[k])
                    hi = lo if step == 2 else hex_value(e[k + 1])[1]
                    dest = e[k + step - 1]
                    if dest == b"[":
                        raise ValueError("array form is not expected in %s" % path)
                    cp = first_code_point(dest)
                    if cp is None:
                        continue
                    if step == 3:
                        # The offset goes to the last character; for a one-character value that
                        # is the first as well.
                        if len(dest) - 2 > 4 and not is_surrogate_pair(dest):
                            for c in range(lo, hi + 1):
                                ranges.append((n, c, c, cp))
                            continue
                    ranges.append((n, lo, hi, cp))
            i = end
        i += 1
    return parent, wmode, codespace, ranges, kind


def is_surrogate_pair(dest):
    digits = dest[1:-1]
    return len(digits) == 8 and 0xD800 <= int(digits[:4], 16) < 0xDC00


def first_code_point(dest):
    digits = dest[1:-1]
    if len(digits) < 4:
        return None
    u = int(digits[:4], 16)
    if 0xD800 <= u < 0xDC00 and len(digits) >= 8:
        low = int(digits[4:8], 16)
        return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)
    return u


def expand(ranges):
    """{(n, code): value}; later entries win."""
    table = {}
    for n, lo, hi, v in ranges:
        for off in range(hi - lo + 1):
            table[(n, lo + off)] = v + off
    return table


def merge(table):
    """Sorted ranges (n, low, high, value) of consecutive codes with consecutive values."""
    out = []
    for (n, code) in sorted(table):
        v = table[(n, code)]
        if out and out[-1][0] == n and out[-1][2] + 1 == code and out[-1][3] + (code - out[-1][1]) == v:
            out[-1] = (n, out[-1][1], code, out[-1][3])
        else:
            out.append((n, code, code, v))
    return out


def varint(v):
    assert v >= 0
    out = bytearray()
    while True:
        b = v & 0x7F
        v >>= 7
        if v:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def zigzag(v):
    return varint((v << 1) if v >= 0 else ((-v << 1) - 1))


def body(codespace, ranges):
    out = bytearray(varint(len(codespace)))
    for n, lo, hi in codespace:
        out += bytes([n]) + varint(lo) + varint(hi)
    out += varint(len(ranges))
    prev_n, prev_low, prev_value = None, 0, 0
    for n, lo, hi, v in ranges:
        if n != prev_n:
            prev_low = 0
        out += bytes([n]) + varint(lo - prev_low) + varint(hi - lo) + zigzag(v - prev_value)
        prev_n, prev_low, prev_value = n, lo, v
    return bytes(out)


def build(source):
    entries = []  # (name, parent, wmode, kind, collection, body)
    for ci, coll in enumerate(COLLECTIONS):
        folder = os.path.join(source, "Adobe-" + coll)
        _, _, _, ranges, kind = parse_cmap(os.path.join(folder, "Adobe-%s-UCS2" % coll))
        assert kind == 1
        # Variation selectors are no characters of their own; the first character is kept.
        table = {k: v for k, v in expand(ranges).items() if not (0xFE00 <= v <= 0xFE0F)}
        entries.append(("Adobe-%s-UCS2" % coll, "", 0, 1, ci, body([(2, 0, 0xFFFF)], merge(table))))
        wanted = []
        for name in ENCODINGS[coll]:
            wanted.append(name)
            vertical = name[:-1] + "V"
            if os.path.exists(os.path.join(folder, vertical)):
                wanted.append(vertical)
        done = set()
        while wanted:
            name = wanted.pop(0)
            if name in done:
                continue
            done.add(name)
            parent, wmode, codespace, ranges, kind = parse_cmap(os.path.join(folder, name))
            if kind not in (0, None):
                raise ValueError("%s is no CID-keyed encoding" % name)
            table = expand(ranges)
            if name in DIFFERENCE_BASES:
                assert not parent
                parent = DIFFERENCE_BASES[name]
                base = expand(parse_cmap(os.path.join(folder, parent))[3])
                table = {k: v for k, v in table.items() if base.get(k) != v}
            if parent and parent not in done:
                wanted.append(parent)
            entries.append((name, parent, wmode, 0, ci, body(codespace, merge(table))))
    header = bytearray(b"OCM1" + struct.pack("<I", len(entries)))
    header_size = len(header) + sum(2 + len(e[0]) + len(e[1]) + 3 + 8 for e in entries)
    offset = header_size
    bodies = bytearray()
    for name, parent, wmode, kind, ci, b in entries:
        header += bytes([len(name)]) + name.encode() + bytes([len(parent)]) + parent.encode()
        header += bytes([wmode, kind, ci]) + struct.pack("<II", offset, len(b))
        offset += len(b)
        bodies += b
    assert len(header) == header_size
    return bytes(header + bodies)


def main():
    return run(__doc__.splitlines()[0], DEFAULT_SOURCE, [(OUT_NAME, build)])


if __name__ == "__main__":
    sys.exit(main())
