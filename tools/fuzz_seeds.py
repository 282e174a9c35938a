#!/usr/bin/env python3
"""Seed corpora for the fuzz targets of tests/fuzz, made from the demo.

    python3 tools/fuzz_seeds.py DEMO_DIR DEMO_DB OUT_DIR TARGET...

DEMO_DIR holds the demo's text sources, DEMO_DB the database built from them
(build/demobuild DEMO_DIR DEMO_DB). OUT_DIR/<target> gets the seeds of each
target: the texts the demo stores (formulas, scripts, key expressions,
pictures, names) for the text parsers, each with the few leading bytes its
target reads first, and the demo's tables with their memo and index files,
packed as table_files_fuzz reads them.
"""
import hashlib
import os
import struct
import sys
import zlib

MAX_TEXT_SEEDS = 1500  # distinct texts per target: enough variety, a quick start
MAX_TABLE_BYTES = 64 * 1024  # larger tables slow every run of the fuzzer down


def demo_texts(demo_dir):
    """Every distinct value of the demo's text sources ("rec" fields, keys,
    indexes), longest and most varied first."""
    texts = set()
    for root, _, files in os.walk(demo_dir):
        for name in sorted(files):
            if not name.endswith(".txt"):
                continue
            with open(os.path.join(root, name), encoding="utf-8", errors="replace") as f:
                for line in f:
                    line = line.rstrip("\n")
                    if not line or line.startswith("#"):
                        continue
                    word, _, rest = line.partition(" ")
                    if word == "rec":
                        for item in rest.split("|"):
                            value = item.partition("=")[2].strip()
                            if len(value) > 1:
                                texts.add(value)
                    elif word == "index":
                        key = rest.partition(" ")[2].strip()
                        if key:
                            texts.add(key)
                    elif rest:
                        texts.add(rest.strip())
    # A stable choice of the distinct ones: the same corpus on every run.
    ordered = sorted(texts, key=lambda t: hashlib.sha1(t.encode()).hexdigest())
    return [t.encode("cp852", errors="replace") for t in ordered[:MAX_TEXT_SEEDS]]


def with_prefix(target, text):
    """The leading bytes a target takes before its text."""
    if target == "memoline_fuzz":
        return bytes([8 + 40, 4, 1]) + text  # width 40, tab 2, wrapped
    if target == "transform_fuzz":
        return bytes([0]) + struct.pack("<d", 1234.5) + b"@E 999,999.99\0" + text
    if target == "getfield_fuzz":
        return bytes([2]) + b"@!\0" + text  # a text under a picture, then keys
    if target == "update_fuzz":
        return update_package(text)
    return text


def update_package(text):
    """An update package holding the text: "YUPD:", then chunks of at most
    999 bytes, each behind three complemented decimal digits."""
    out = b"YUPD:"
    for i in range(0, len(text), 300):
        piece = text[i:i + 300]
        chunk = struct.pack(">Q", len(piece)) + zlib.compress(piece)
        out += bytes(255 - d for d in b"%03d" % len(chunk)) + chunk
    return out


def table_seeds(db_dir):
    """Each table of the database with its memo file and first index."""
    seeds = []
    for root, _, files in os.walk(db_dir):
        for name in sorted(files):
            if not name.upper().endswith(".DBF"):
                continue
            base = os.path.join(root, name[:-4])

            def read(ext):
                for candidate in (base + ext, base + ext.lower()):
                    if os.path.exists(candidate):
                        with open(candidate, "rb") as f:
                            return f.read()
                return b""

            dbf, dbt, ntx = read(".DBF"), read(".DBT"), read(".NTX")
            if len(dbf) + len(dbt) + len(ntx) > MAX_TABLE_BYTES:
                continue
            seeds.append(struct.pack("<II", len(dbf), len(dbt)) + dbf + dbt + ntx)
    return seeds


def main(argv):
    if len(argv) < 5:
        sys.stderr.write(__doc__)
        return 2
    demo_dir, db_dir, out_dir, targets = argv[1], argv[2], argv[3], argv[4:]
    texts = demo_texts(demo_dir)
    tables = table_seeds(db_dir)
    for target in targets:
        folder = os.path.join(out_dir, target)
        os.makedirs(folder, exist_ok=True)
        seeds = tables if target == "table_files_fuzz" else [with_prefix(target, t) for t in texts]
        for i, seed in enumerate(seeds):
            with open(os.path.join(folder, "seed%05d" % i), "wb") as f:
                f.write(seed)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
