#!/usr/bin/env python3
"""Writes the archives the bzip2, LZMA and XZ rows measure on into the folder given,
once: 50 MB of mixed text and binary data and 48 MB of text, each compressed by the
writers users meet (Info-ZIP zip and 7-Zip for bzip2, 7-Zip for LZMA, the xz tool
for XZ, stored into a ZIP by hand as no writer here does it), and the two bzip2
streams alone, for the bzip2 tool. Kept from run to run;
delete the folder to make them anew."""
import itertools
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

MIXED_BYTES = 50 * 10**6
TEXT_BYTES = 48 * 10**6


def text(size, seed):
    """Lines of words drawn by Zipf's law from a vocabulary of 20,000, as prose is."""
    rng = random.Random(seed)
    words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 10))) for _ in range(20000)]
    cumulative = list(itertools.accumulate(1.0 / (i + 1) for i in range(len(words))))
    lines, total = [], 0
    while total < size:
        line = " ".join(rng.choices(words, cum_weights=cumulative, k=rng.randint(4, 14))) + "\n"
        lines.append(line)
        total += len(line)
    return "".join(lines).encode()[:size]


def mixed(size, seed):
    """Stretches of text, of random bytes (compressed pictures) and of fixed-size
    records with counters and zero padding (tables of a program), in turn."""
    rng = random.Random(seed)
    prose = text(8 * 10**6, seed + 1)
    out = bytearray()
    while len(out) < size:
        kind = rng.randint(0, 3)
        if kind == 0:
            out += rng.randbytes(rng.randint(1000, 60000))
        elif kind == 1:
            base = rng.randint(0, 1 << 20)
            for i in range(rng.randint(200, 4000)):
                out += struct.pack("<IH10x", base + i * 16, rng.randint(0, 255))
        else:
            at = rng.randint(0, len(prose) - 100000)
            out += prose[at:at + rng.randint(5000, 100000)]
    return bytes(out[:size])


def zip_with_stream(path, name, method, stream, content):
    """A ZIP of one member whose data is `stream`, for a method no writer here stores."""
    crc = zlib.crc32(content)
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 63, 0, method, 0, 0x5221, crc, len(stream), len(content),
                        len(name), 0) + name
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 63, 63, 0, method, 0, 0x5221, crc, len(stream),
                          len(content), len(name), 0, 0, 0, 0, 0, 0) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local) + len(stream), 0)
    with open(path, "wb") as f:
        f.write(local + stream + central + end)


def raw_stream(archive, name, path):
    """The member's data as the archive stores it, into a file of its own."""
    with zipfile.ZipFile(archive) as z:
        info = z.getinfo(name)
    with open(archive, "rb") as f:
        f.seek(info.header_offset)
        header = f.read(30)
        name_bytes, extra_bytes = struct.unpack("<HH", header[26:30])
        f.seek(info.header_offset + 30 + name_bytes + extra_bytes)
        data = f.read(info.compress_size)
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)


def main():
    out = os.path.abspath(sys.argv[1])
    os.makedirs(out, exist_ok=True)
    contents = {"MIXED.BIN": lambda: mixed(MIXED_BYTES, 5), "TEXT.BIN": lambda: text(TEXT_BYTES, 7)}
    archives = [
        ("mixed_bzip2_zip.zip", "MIXED.BIN", ["zip", "-q", "-Z", "bzip2", "A.ZIP", "MIXED.BIN"]),
        ("text_bzip2_7z.zip", "TEXT.BIN", ["7z", "a", "-tzip", "-mm=BZip2", "-bso0", "A.ZIP", "TEXT.BIN"]),
        ("mixed_lzma_7z.zip", "MIXED.BIN", ["7z", "a", "-tzip", "-mm=LZMA", "-bso0", "A.ZIP", "MIXED.BIN"]),
        ("text_lzma_7z.zip", "TEXT.BIN", ["7z", "a", "-tzip", "-mm=LZMA", "-bso0", "A.ZIP", "TEXT.BIN"]),
        ("mixed_xz.zip", "MIXED.BIN", None),
    ]
    made = {}
    for archive, name, command in archives:
        path = os.path.join(out, archive)
        if os.path.exists(path):
            continue
        print("making %s ..." % path, flush=True)
        if name not in made:
            made[name] = contents[name]()
        with tempfile.TemporaryDirectory(dir=out) as work:
            with open(os.path.join(work, name), "wb") as f:
                f.write(made[name])
            if command is None:
                subprocess.run(["xz", "-k", "-T1", name], cwd=work, check=True)
                with open(os.path.join(work, name + ".xz"), "rb") as f:
                    zip_with_stream(os.path.join(work, "A.ZIP"), name.encode(), 95, f.read(), made[name])
            else:
                subprocess.run(command, cwd=work, check=True)
            shutil.move(os.path.join(work, "A.ZIP"), path + ".tmp")
        os.replace(path + ".tmp", path)
    # The bzip2 streams alone, for the bzip2 tool to decode in one piece beside pkunzip.
    for archive, name, _ in archives[:2]:
        path = os.path.join(out, archive.replace(".zip", ".bz2"))
        if not os.path.exists(path):
            raw_stream(os.path.join(out, archive), name, path)


if __name__ == "__main__":
    main()
