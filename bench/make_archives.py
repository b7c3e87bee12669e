#!/usr/bin/env python3
"""Writes the archives the bench measures on into the folder given, once: a backup
of 30,000 small members in folders, and one of a single 200 MB deflated member.
Kept from run to run; delete the folder to make them anew."""
import os
import random
import sys
import zipfile

MEMBERS = 30000
BIG_BYTES = 200 * 1024 * 1024


def many_members(path):
    rng = random.Random(30000)
    words = ["report", "letter", "budget", "photo", "notes", "draft", "invoice", "backup", "plan", "list"]
    letters = "ABCDFGHIJKLMNOPQRSTUVWXYZ"  # E finishes the list, so no folder starts with it
    with zipfile.ZipFile(path + ".tmp", "w", zipfile.ZIP_DEFLATED) as z:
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


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, make in (("list30k.zip", many_members), ("big200.zip", one_big_member), ("wide1k.zip", wide_names)):
        path = os.path.join(out, name)
        if not os.path.exists(path):
            print("making %s ..." % path, flush=True)
            make(path)


if __name__ == "__main__":
    main()
