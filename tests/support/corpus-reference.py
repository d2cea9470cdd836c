#!/usr/bin/python3
"""Writes corpus-reference.tsv: what qpdf, pdfinfo and pdftotext say about every file of the
public corpus, so that the corpus tests read these answers instead of running the tools again on
every fresh build (the tools' versions are fixed by the distribution).

    /usr/bin/python3 tests/support/corpus-reference.py [CORPUS_DIR] [OUTPUT]

CORPUS_DIR defaults to ../shared/corpus beside the source tree, OUTPUT to corpus-reference.tsv
beside this script. Run it again when the corpus or a tool's version changes: the tests compare the
versions written here with the installed ones and run the tools themselves when they differ, and
they run them for every file whose bytes (SHA-256) are not listed.

One line per file, tab separated, "-" where a tool was not asked or did not finish in its time:
  sha256        SHA-256 of the file's bytes
  info_exit     exit code of  pdfinfo -enc UTF-8 [-upw PW] FILE
  info          its lines of the document information and the page rotation, escaped
  check_exit    exit code of  qpdf --check [--password=PW] FILE
  text_exit     exit code of  pdftotext -q [-opw PW -upw PW] FILE -
  text_digest   first 16 hex digits of the SHA-256 of its output
  text_ff       the form feeds in its output (one per page)
  pages_exit    exit code of  pdfinfo [-opw PW -upw PW] FILE
  pages         the number after "Pages:" in its output, -1 without one
  enc_exit      exit code of  qpdf --show-encryption [--password=PW] FILE (encrypted files only)
  enc           its output, escaped
  pixels_exit   exit code of  pdftoppm -q -r 20 -f 1 -l 1 -singlefile [-opw PW -upw PW] FILE
  pixels_digest first 16 hex digits of the SHA-256 of its output (the first page as a picture)
  pixels_bytes  the size of its output
Escaped: backslash, tab, line feed and carriage return as \\\\, \\t, \\n, \\r.
"""
import concurrent.futures
import hashlib
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
INFO_LABELS = ("Title:", "Subject:", "Keywords:", "Author:", "Creator:", "Producer:", "Page rot:", "Pages:")


def run(argv, timeout):
    """(exit code, stdout) or None when the tool did not finish in its time."""
    try:
        done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    if done.returncode < 0:
        return None
    return done.returncode, done.stdout


def escape(data):
    return (data.replace(b"\\", b"\\\\").replace(b"\t", b"\\t").replace(b"\n", b"\\n").replace(b"\r", b"\\r"))


def facts(path, password, encrypted):
    cells = []
    upw = ["-upw", password] if password else []
    both = ["-opw", password, "-upw", password] if password else []
    qpw = ["--password=" + password] if password else []
    # The tests' time limits: a run that takes longer there is not an answer either.
    info = run(["pdfinfo", "-enc", "UTF-8"] + upw + [path], 30)
    if info is None:
        cells += [b"-", b"-"]
    else:
        lines = [l for l in info[1].split(b"\n") if l.startswith(tuple(x.encode() for x in INFO_LABELS))]
        cells += [str(info[0]).encode(), escape(b"\n".join(lines) + b"\n")]
    check = run(["qpdf", "--check"] + qpw + [path], 90)
    cells.append(b"-" if check is None else str(check[0]).encode())
    text = run(["pdftotext", "-q"] + both + [path, "-"], 90)
    if text is None:
        cells += [b"-", b"-", b"-"]
    else:
        cells += [str(text[0]).encode(), hashlib.sha256(text[1]).hexdigest()[:16].encode(),
                  str(text[1].count(b"\f")).encode()]
    pages = run(["pdfinfo"] + both + [path], 90)
    if pages is None:
        cells += [b"-", b"-"]
    else:
        at = pages[1].find(b"Pages:")
        count = -1
        if at >= 0:
            digits = pages[1][at + 6:].lstrip(b" \t")
            end = 0
            while end < len(digits) and digits[end:end + 1].isdigit():
                end += 1
            count = int(digits[:end]) if end else 0
        cells += [str(pages[0]).encode(), str(count).encode()]
    enc = run(["qpdf", "--show-encryption"] + qpw + [path], 90) if encrypted else None
    cells += [b"-", b"-"] if enc is None else [str(enc[0]).encode(), escape(enc[1])]
    pixels = run(["pdftoppm", "-q", "-r", "20", "-f", "1", "-l", "1", "-singlefile"] + both + [path], 90)
    if pixels is None:
        cells += [b"-", b"-", b"-"]
    else:
        cells += [str(pixels[0]).encode(), hashlib.sha256(pixels[1]).hexdigest()[:16].encode(),
                  str(len(pixels[1])).encode()]
    return cells


def first_line(argv, stream):
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return (done.stdout if stream == "out" else done.stderr).split(b"\n")[0]


def main():
    corpus = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "..", "shared", "corpus")
    output = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "corpus-reference.tsv")
    os.environ["LC_ALL"] = "C.UTF-8"  # as ctest runs the tests
    rows = []
    with open(os.path.join(corpus, "MANIFEST.tsv"), encoding="utf-8") as manifest:
        next(manifest)
        for line in manifest:
            f = line.rstrip("\n").split("\t")
            rows.append((f[0], f[3], f[4] == "1"))
    # Each file once, by its bytes.
    jobs = {}
    for name, password, encrypted in rows:
        path = os.path.join(corpus, name)
        with open(path, "rb") as data:
            digest = hashlib.sha256(data.read()).hexdigest()
        jobs.setdefault(digest, (path, password, encrypted))
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
        results = dict(zip(jobs, pool.map(lambda j: facts(*j), jobs.values())))
    with open(output, "wb") as out:
        out.write(b"# What the tools say about the public corpus; written by tests/support/corpus-reference.py\n")
        out.write(b"#tools\t" + first_line(["qpdf", "--version"], "out") + b"\t" +
                  first_line(["pdftotext", "-v"], "err") + b"\n")
        for digest in sorted(results):
            out.write(b"\t".join([digest.encode()] + results[digest]) + b"\n")


if __name__ == "__main__":
    main()
