#!/usr/bin/python3
"""Writes engine/resources/SASLprep.bin.z: the tables that preparing a password for AES-256
encryption needs (RFC 4013, the SASLprep profile of stringprep, RFC 3454), all of Unicode 3.2 as
stringprep fixes it, taken from python3's stringprep module and unicodedata.ucd_3_2_0.

Run: /usr/bin/python3 tools/gen_saslprep.py engine/resources/SASLprep.bin.z
With --check FILE the tables are generated again and compared with the inflated FILE (exit 1
when they differ).

Layout (inflated; code points as 3 bytes little-endian, counts as 4 bytes little-endian):
  "SPR1"
  six range lists, each a count then (first, last) pairs, in this order:
    mapped to nothing (B.1), mapped to SPACE (C.1.2), prohibited output (C.1.2, C.2.1, C.2.2,
    C.3-C.9), unassigned (A.1), RandALCat (D.1), LCat (D.2)
  canonical combining classes: a count, then (first, last, class byte) runs of non-zero classes
  compatibility decompositions (NFKD of one code point, fully expanded and canonically ordered;
  Hangul syllables are left to the algorithm): a count, then (code point, length byte, code points)
  canonical compositions of primary composites: a count, then (first, second, composite)
"""
import stringprep
import struct
import sys
import unicodedata
import zlib

UCD = unicodedata.ucd_3_2_0
HANGUL_FIRST, HANGUL_LAST = 0xAC00, 0xD7A3


def code_points():
    for cp in range(0x110000):
        if 0xD800 <= cp <= 0xDFFF:
            continue
        yield cp


def ranges(test):
    out = []
    for cp in range(0x110000):
        if test(cp):
            if out and out[-1][1] == cp - 1:
                out[-1][1] = cp
            else:
                out.append([cp, cp])
    return out


def u24(v):
    return struct.pack("<I", v)[:3]


def range_list(items):
    return struct.pack("<I", len(items)) + b"".join(u24(a) + u24(b) for a, b in items)


def chr_or_none(cp):
    return None if 0xD800 <= cp <= 0xDFFF else chr(cp)


def in_table(test):
    def check(cp):
        c = chr_or_none(cp)
        if c is None:
            return test is stringprep.in_table_c5  # surrogate codes (C.5)
        return test(c)
    return check


def prohibited(cp):
    c = chr_or_none(cp)
    if c is None:
        return True  # C.5
    return (stringprep.in_table_c12(c) or stringprep.in_table_c21_c22(c) or stringprep.in_table_c3(c)
            or stringprep.in_table_c4(c) or stringprep.in_table_c5(c) or stringprep.in_table_c6(c)
            or stringprep.in_table_c7(c) or stringprep.in_table_c8(c) or stringprep.in_table_c9(c))


def generate():
    out = [b"SPR1"]
    out.append(range_list(ranges(in_table(stringprep.in_table_b1))))
    out.append(range_list(ranges(in_table(stringprep.in_table_c12))))
    out.append(range_list(ranges(prohibited)))
    out.append(range_list(ranges(in_table(stringprep.in_table_a1))))
    out.append(range_list(ranges(in_table(stringprep.in_table_d1))))
    out.append(range_list(ranges(in_table(stringprep.in_table_d2))))

    runs = []
    for cp in code_points():
        cc = UCD.combining(chr(cp))
        if cc == 0:
            continue
        if runs and runs[-1][1] == cp - 1 and runs[-1][2] == cc:
            runs[-1][1] = cp
        else:
            runs.append([cp, cp, cc])
    out.append(struct.pack("<I", len(runs)) + b"".join(u24(a) + u24(b) + bytes([c]) for a, b, c in runs))

    decomps = []
    for cp in code_points():
        if HANGUL_FIRST <= cp <= HANGUL_LAST:
            continue
        d = UCD.normalize("NFKD", chr(cp))
        if d != chr(cp):
            assert len(d) < 256
            decomps.append((cp, [ord(x) for x in d]))
    out.append(struct.pack("<I", len(decomps)) +
               b"".join(u24(cp) + bytes([len(d)]) + b"".join(u24(x) for x in d) for cp, d in decomps))

    pairs = []
    for cp in code_points():
        if HANGUL_FIRST <= cp <= HANGUL_LAST:
            continue
        mapping = UCD.decomposition(chr(cp))
        if not mapping or mapping.startswith("<"):
            continue
        parts = [int(x, 16) for x in mapping.split()]
        # A primary composite: a two-character canonical mapping that composition gives back
        # (composition exclusions and non-starter decompositions do not).
        if len(parts) == 2 and UCD.normalize("NFC", chr(cp)) == chr(cp):
            pairs.append((parts[0], parts[1], cp))
    pairs.sort()
    out.append(struct.pack("<I", len(pairs)) + b"".join(u24(a) + u24(b) + u24(c) for a, b, c in pairs))
    return b"".join(out)


if __name__ == "__main__":
    data = generate()
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        with open(sys.argv[2], "rb") as f:
            same = zlib.decompress(f.read()) == data
        print("same" if same else "differs")
        sys.exit(0 if same else 1)
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "wb") as f:
        f.write(zlib.compress(data, 9))
    print("%d bytes, %d compressed" % (len(data), len(zlib.compress(data, 9))))
