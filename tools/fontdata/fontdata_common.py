"""Shared helpers of the font data generators (run them with Debian's /usr/bin/python3).

Every generator reads files of installed Debian packages only and writes its output into the
source tree; the output is committed together with the package names and versions it came from.
"""
import os
import subprocess
import zlib

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
AGL_DIR = "/usr/share/aglfn"
AFM_DIR = "/usr/share/matplotlib/mpl-data/fonts/pdfcorefonts"
DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
IPA_PGOTHIC = "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf"


def package_version(package):
    out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                         check=True, capture_output=True, text=True).stdout.strip()
    if not out:
        raise SystemExit(f"package {package} is not installed")
    return out


def provenance(packages):
    """One line per package: 'name version'."""
    return [f"{p} {package_version(p)}" for p in packages]


def read_glyph_list():
    """The Adobe Glyph List 2.0 as (name, [code points]) pairs in file order."""
    entries = []
    with open(os.path.join(AGL_DIR, "glyphlist.txt"), encoding="ascii") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            name, values = line.strip().split(";")
            entries.append((name, [int(v, 16) for v in values.split()]))
    return entries


def glyph_list_first_values():
    return {name: values[0] for name, values in read_glyph_list()}


def adobe_list_notice(file_name="glyphlist.txt"):
    """The copyright and licence block at the head of an Adobe glyph list file."""
    lines = []
    with open(os.path.join(AGL_DIR, file_name), encoding="ascii") as f:
        for line in f:
            if not line.startswith("#"):
                break
            lines.append(line.rstrip("\n"))
            if line.startswith("# SOFTWARE, EVEN IF ADVISED"):
                break
    return lines


def read_aglfn():
    """AGLFN: Unicode value -> the one glyph name it recommends."""
    names = {}
    with open(os.path.join(AGL_DIR, "aglfn.txt"), encoding="ascii") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            value, name, _ = line.strip().split(";", 2)
            names[int(value, 16)] = name
    return names


def read_afm(font_name):
    """The character metrics of a core-14 AFM file as a list of (code, width, name)."""
    rows = []
    in_metrics = False
    with open(os.path.join(AFM_DIR, font_name + ".afm"), encoding="latin-1") as f:
        for line in f:
            line = line.strip()
            if line.startswith("StartCharMetrics"):
                in_metrics = True
                continue
            if line.startswith("EndCharMetrics"):
                break
            if not in_metrics or not line:
                continue
            fields = {}
            for part in line.split(";"):
                part = part.strip()
                if part:
                    key, _, value = part.partition(" ")
                    fields[key] = value.strip()
            rows.append((int(fields["C"]), int(fields["WX"]), fields["N"]))
    return rows


def write_zlib_blob(path, data):
    """Writes data zlib-compressed (level 9) and returns the compressed size."""
    packed = zlib.compress(data, 9)
    with open(path, "wb") as f:
        f.write(packed)
    return len(packed)


def write_text(path, text):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
