#!/usr/bin/env python3
"""Writes the archives the bench measures on into the folder given, once: a backup
of 30,000 small members in folders, one of a single 200 MB deflated member, and
the lists that sorting and memory are measured on: 16,384 members as documents and
their pictures in pairs, the same names with the two sorted halves interleaved,
32,766 short names with one of 32,767 characters, 32,767 names of 60 characters,
300,000 names of 80 characters for the listing's memory, and the 30,000 members again
with their central directory zeroed (damaged), once with the sizes in the local headers
and once with data descriptors.
Kept from run to run; delete the folder to make them anew."""
import os
import random
import sys
import zipfile

# The tests' writer of descriptors: zipfile on a file it cannot seek in.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pkunzip"))
from make_test_zip import Unseekable  # noqa: E402

MEMBERS = 30000
BIG_BYTES = 200 * 1024 * 1024


def many_members(path, descriptors=False):
    rng = random.Random(30000)
    words = ["report", "letter", "budget", "photo", "notes", "draft", "invoice", "backup", "plan", "list"]
    letters = "ABCDFGHIJKLMNOPQRSTUVWXYZ"  # E finishes the list, so no folder starts with it
    with open(path + ".tmp", "wb") as raw, \
            zipfile.ZipFile(Unseekable(raw) if descriptors else raw, "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(MEMBERS):
            folder = "%s%s%02d" % (rng.choice(letters), rng.choice(words).upper(), i % 40)
            name = "%s/%s%05d.TXT" % (folder, rng.choice(words).upper(), i)
            info = zipfile.ZipInfo(name, date_time=(2021, 3, 4, 5, 6, 8))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, ("line %d of %s\r\n" % (i, name)) * rng.randint(1, 20))
    os.replace(path + ".tmp", path)


def one_big_member(path):
    rng = random.Random(200)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(4000)]
    block = bytearray()
    while len(block) < 1 << 20:
        block += b" ".join(rng.choice(words) for _ in range(12)) + b"\r\n"
    block = bytes(block[: 1 << 20])
    info = zipfile.ZipInfo("BIG.BIN", date_time=(2021, 3, 4, 5, 6, 8))
    info.compress_type = zipfile.ZIP_DEFLATED
    with zipfile.ZipFile(path + ".tmp", "w", zipfile.ZIP_DEFLATED) as z:
        with z.open(info, "w", force_zip64=True) as member:
            for i in range(BIG_BYTES >> 20):
                # Rotated so that the text does not repeat within deflate's window.
                cut = (i * 7919) % len(block)
                member.write(block[cut:] + block[:cut])
    os.replace(path + ".tmp", path)


def wide_names(path):
    """1,000 members whose 60-character names differ from each other in every place."""
    rng = random.Random(60)
    symbols = "ABCDFGHIJKLMNOPQRSTUVWXYZ0123456789_-"
    with zipfile.ZipFile(path + ".tmp", "w", zipfile.ZIP_STORED) as z:
        for i in range(1000):
            z.writestr(zipfile.ZipInfo("".join(rng.choice(symbols) for _ in range(60)), (2021, 3, 4, 5, 6, 8)), "x")
    os.replace(path + ".tmp", path)


def empty_members(path, names):
    with zipfile.ZipFile(path + ".tmp", "w", zipfile.ZIP_STORED) as z:
        for name in names:
            z.writestr(zipfile.ZipInfo(name, date_time=(2021, 3, 4, 5, 6, 8)), b"")
    os.replace(path + ".tmp", path)


def paired_names(count):
    names = []
    for i in range(count // 2):
        names += ["DOCS/ITEM%05d.DOC" % i, "PICS/ITEM%05d.JPG" % i]
    return names


def interleaved(names):
    """The upper half of the sorted names at even places, the lower half at odd ones."""
    ordered = sorted(names)
    half = (len(ordered) + 1) // 2
    out = []
    for i in range(half):
        if half + i < len(ordered):
            out.append(ordered[half + i])
        out.append(ordered[i])
    return out


def huge_name(path):
    empty_members(path, ["F%06d.TXT" % i for i in range(32766)] + ["H" * 32767])


def names60(path):
    rng = random.Random(60)
    letters = "ABCDFGHIJKLMNOPQRSTUVWXYZ0123456789"
    names = ["%s/%05d%s.TXT" % ("".join(rng.choice(letters) for _ in range(10)), i,
                                "".join(rng.choice(letters) for _ in range(40))) for i in range(32767)]
    empty_members(path, names)


def names80(path):
    """300,000 members with names of 80 characters, in 500 folders."""
    rng = random.Random(80)
    letters = "ABCDFGHIJKLMNOPQRSTUVWXYZ0123456789"
    empty_members(path, ["DIR%03d/%06d_%s.TXT" % (i % 500, i, "".join(rng.choice(letters) for _ in range(59)))
                         for i in range(300000)])


def without_directory(path, make):
    """The archive `make` writes, its central directory zeroed."""
    make(path + ".sound")
    data = open(path + ".sound", "rb").read()
    at = data.rfind(b"PK\x05\x06")
    start = int.from_bytes(data[at + 16:at + 20], "little")
    with open(path + ".tmp", "wb") as f:
        f.write(data[:start] + bytes(len(data) - start))
    os.remove(path + ".sound")
    os.replace(path + ".tmp", path)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, make in (("list30k.zip", many_members), ("big200.zip", one_big_member),
                       ("pairs16k.zip", lambda p: empty_members(p, paired_names(16384))),
                       ("interleaved16k.zip", lambda p: empty_members(p, interleaved(paired_names(16384)))),
                       ("hugename.zip", huge_name), ("names60.zip", names60),
                       ("wide1k.zip", wide_names), ("names300k.zip", names80),
                       ("damaged30k.zip", lambda p: without_directory(p, many_members)),
                       ("damaged30k_dd.zip", lambda p: without_directory(p, lambda q: many_members(q, True)))):
        path = os.path.join(out, name)
        if not os.path.exists(path):
            print("making %s ..." % path, flush=True)
            make(path)


if __name__ == "__main__":
    main()
