#!/usr/bin/env python3
"""make rescue-table: how many members of a damaged archive each tool restores.

usage: rescue_table.py BIN_DIR WORK_DIR

Two sound archives of 100 members (Info-ZIP zip, Python's zipfile) are damaged in the
usual ways of old media and broken downloads, and each damaged copy is given to
pkunzip (list, then restore every listed member), to Info-ZIP unzip, to bsdtar, and to
`zip -FF` followed by unzip. For each row and tool: the members restored byte for
byte; "wrong": files under a member's name whose bytes differ from it; "left": other
files left in the output folder (pieces, temporaries). The goal for pkunzip: at least
as many as the best of the others in every row, none wrong, none left.

A split archive with its last piece missing is given to pkunzip as its first piece
(what is there to name); the others, which do not read split archives, get the pieces
present joined into one file, the best a user can do for them.
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import time
import zipfile

MEMBERS = 100
END_SIGNATURE = b"PK\x05\x06"


def make_members(folder):
    """100 files: text of various lengths, incompressible binaries, a few in a folder."""
    rng = random.Random(100)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
             for _ in range(2000)]
    members = {}
    for i in range(MEMBERS):
        if i % 10 == 9:
            name = "docs/note%02d.txt" % i
        elif i % 3 == 2:
            name = "data%02d.bin" % i
        else:
            name = "text%02d.txt" % i
        if name.endswith(".bin"):
            data = rng.randbytes(rng.randint(500, 8000))
        else:
            data = b" ".join(rng.choice(words) for _ in range(rng.randint(50, 3000))) + b"\n"
        members[name] = data
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    return members


def write_with_zip(source, path, *options):
    names = sorted(os.listdir(source))
    subprocess.run(["zip", "-q", "-r", *options, os.path.abspath(path), *names], cwd=source, check=True)


def write_with_python(members, path):
    # Each entry carries an extended timestamp field, so that one can be malformed.
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in members.items():
            info = zipfile.ZipInfo(name, date_time=(2020, 5, 6, 7, 8, 10))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.extra = struct.pack("<HHBI", 0x5455, 5, 1, 1588748890)
            z.writestr(info, data)


def end_record(data):
    at = data.rfind(END_SIGNATURE)
    count, size, offset = struct.unpack("<HII", data[at + 10:at + 20])
    return at, count, size, offset


def cut(fraction):
    return lambda data: data[:int(len(data) * fraction)]


def zero_directory(data):
    _, _, size, offset = end_record(data)
    return data[:offset] + bytes(size) + data[offset + size:]


def remove_end_record(data):
    return data[:end_record(data)[0]]


def zero_sector(data):
    at = len(data) // 2 // 512 * 512
    return data[:at] + bytes(512) + data[at + 512:]


def wrong_count(data):
    at, count, _, _ = end_record(data)
    out = bytearray(data)
    struct.pack_into("<HH", out, at + 8, count - 1, count - 1)
    return bytes(out)


def malformed_extra(data):
    """The first extra field of the middle central entry says it is longer than the
    entry's extra fields are."""
    _, count, _, at = end_record(data)
    for _ in range(count // 2):
        n, e, c = struct.unpack("<HHH", data[at + 28:at + 34])
        at += 46 + n + e + c
    n, e = struct.unpack("<HH", data[at + 28:at + 32])
    assert e >= 4, "the entry has no extra field to damage"
    out = bytearray(data)
    struct.pack_into("<H", out, at + 46 + n + 2, 0xFFFF)
    return bytes(out)


DAMAGE = [
    ("sound", lambda data: data),
    ("cut at 10 %", cut(0.10)),
    ("cut at 50 %", cut(0.50)),
    ("cut at 90 %", cut(0.90)),
    ("cut at 99 %", cut(0.99)),
    ("central directory zeroed", zero_directory),
    ("end record removed", remove_end_record),
    ("512 bytes zeroed mid-file", zero_sector),
    ("entry count one short", wrong_count),
    ("one malformed extra field", malformed_extra),
]


def run(command, cwd, stdin_text=""):
    try:
        return subprocess.run(command, cwd=cwd, input=stdin_text.encode(), stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=120, start_new_session=True).stdout
    except subprocess.TimeoutExpired:
        return b"[timeout]"


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def restore_pkunzip(bin_dir, files, out):
    """With the archive's files (one, or the pieces) in the output folder under capital
    names, as a DOS disk holds them: lists the first into list.txt, then restores each
    listed member."""
    given = os.path.basename(files[0]).upper()
    for path in files:
        shutil.copy(path, os.path.join(out, os.path.basename(path).upper()))
    pkunzip = os.path.join(bin_dir, "pkunzip")
    run([pkunzip, given, "-@list.txt"], out)
    listed = []
    list_path = os.path.join(out, "list.txt")
    if os.path.exists(list_path):
        with open(list_path, "rb") as f:
            listed = [line.decode("cp437") for line in f.read().split(b"\r\n") if line]
        os.remove(list_path)
    for name in listed:
        run([pkunzip, given, name, "-d"], out)
    for path in files:
        os.remove(os.path.join(out, os.path.basename(path).upper()))


def restore_unzip(archive, out):
    run(["unzip", "-o", "-q", archive, "-d", out], out)


def restore_bsdtar(archive, out):
    run(["bsdtar", "-xf", archive, "-C", out], out)


def restore_zip_ff(archive, out, scratch):
    fixed = os.path.join(scratch, "fixed.zip")
    if os.path.exists(fixed):
        os.remove(fixed)
    # -FF asks whether a piece is the only one when the end record is missing.
    run(["zip", "-FF", archive, "--out", fixed], scratch, "y\n" * 10)
    if os.path.exists(fixed):
        restore_unzip(fixed, out)


def count(out, members):
    """(restored byte for byte, under a member's name but wrong, other files left)."""
    right = wrong = left = 0
    for folder, _, files in os.walk(out):
        for file in files:
            name = os.path.relpath(os.path.join(folder, file), out).replace(os.sep, "/")
            if name not in members:
                left += 1
                continue
            with open(os.path.join(folder, file), "rb") as f:
                if f.read() == members[name]:
                    right += 1
                else:
                    wrong += 1
    return right, wrong, left


def measure(bin_dir, work, members, archive, pkunzip_files=None):
    """One row: each tool's counts for the archive (pkunzip may be given other files)."""
    row = {}
    scratch = fresh(os.path.join(work, "scratch"))
    tools = [
        ("pkunzip", lambda out: restore_pkunzip(bin_dir, pkunzip_files or [archive], out)),
        ("unzip", lambda out: restore_unzip(archive, out)),
        ("bsdtar", lambda out: restore_bsdtar(archive, out)),
        ("zip -FF, unzip", lambda out: restore_zip_ff(archive, out, scratch)),
    ]
    for tool, restore in tools:
        out = fresh(os.path.join(work, "out"))
        restore(out)
        row[tool] = count(out, members)
    return row


def split_row(bin_dir, work, source, members):
    """A split archive (pieces of 64 KiB) without its last piece."""
    folder = fresh(os.path.join(work, "split"))
    write_with_zip(source, os.path.join(folder, "SPLIT.zip"), "-s", "64k")
    os.remove(os.path.join(folder, "SPLIT.zip"))
    pieces = sorted(p for p in os.listdir(folder) if p.startswith("SPLIT.z"))
    joined = os.path.join(work, "joined.zip")
    with open(joined, "wb") as out:
        for piece in pieces:
            with open(os.path.join(folder, piece), "rb") as f:
                out.write(f.read())
    return measure(bin_dir, work, members, joined, [os.path.join(folder, piece) for piece in pieces])


TOOLS = ["pkunzip", "unzip", "bsdtar", "zip -FF, unzip"]


def cell(counts):
    right, wrong, left = counts
    extra = []
    if wrong:
        extra.append("%d wrong" % wrong)
    if left:
        extra.append("%d left" % left)
    return str(right) + (" (" + ", ".join(extra) + ")" if extra else "")


def timed(command, cwd):
    """The best of three runs, in seconds."""
    best = None
    for _ in range(3):
        start = time.perf_counter()
        run(command, cwd)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def scan_speed(bin_dir, work):
    """Listing 30,000 small members whose directory is zeroed, against unzip listing
    the sound archive and bsdtar the damaged one."""
    folder = fresh(os.path.join(work, "speed"))
    sound = os.path.join(folder, "sound.zip")
    with zipfile.ZipFile(sound, "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(30000):
            z.writestr("DIR%02d/FILE%05d.TXT" % (i % 40, i), ("line %d\r\n" % i) * (i % 20 + 1))
    with open(sound, "rb") as f:
        damaged = zero_directory(f.read())
    with open(os.path.join(folder, "DAMAGED.ZIP"), "wb") as f:
        f.write(damaged)
    pkunzip = timed([os.path.join(bin_dir, "pkunzip"), "DAMAGED.ZIP", "-@list.txt"], folder)
    listed = 0
    if os.path.exists(os.path.join(folder, "list.txt")):
        with open(os.path.join(folder, "list.txt"), "rb") as f:
            listed = f.read().count(b"\r\n")
    unzip = timed(["unzip", "-Z1", sound], folder)
    bsdtar = timed(["bsdtar", "-tf", "DAMAGED.ZIP"], folder)
    print("\nlisting 30,000 members, directory zeroed: pkunzip %.3f s (%d listed); "
          "unzip -Z1 on the sound archive %.3f s; bsdtar -tf %.3f s" % (pkunzip, listed, unzip, bsdtar))


def main():
    bin_dir, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    fresh(work)
    source = fresh(os.path.join(work, "source"))
    members = make_members(source)
    sound = {
        "Info-ZIP zip": os.path.join(work, "zip.zip"),
        "Python zipfile": os.path.join(work, "python.zip"),
    }
    write_with_zip(source, sound["Info-ZIP zip"])
    write_with_python(members, sound["Python zipfile"])

    rows = []
    for writer, path in sound.items():
        with open(path, "rb") as f:
            data = f.read()
        for label, damage in DAMAGE:
            damaged = os.path.join(work, "damaged.zip")
            with open(damaged, "wb") as f:
                f.write(damage(data))
            rows.append((writer, label, measure(bin_dir, work, members, damaged)))
            print("%-15s %-28s done" % (writer, label), file=sys.stderr)
    rows.append(("Info-ZIP zip -s", "last piece missing", split_row(bin_dir, work, source, members)))

    header = "%-15s | %-26s | " % ("writer", "damage") + " | ".join("%-16s" % t for t in TOOLS) + " | goal"
    print(header)
    print("-" * len(header))
    missed = 0
    for writer, label, row in rows:
        best_peer = max(row[t][0] for t in TOOLS[1:])
        right, wrong, left = row["pkunzip"]
        met = right >= best_peer and wrong == 0 and left == 0
        missed += not met
        print("%-15s | %-26s | " % (writer, label) + " | ".join("%-16s" % cell(row[t]) for t in TOOLS) +
              " | " + ("met" if met else "missed"))
    print("\n%d rows of %d meet the goal (pkunzip at least the best of the others, none wrong, none left)"
          % (len(rows) - missed, len(rows)))
    scan_speed(bin_dir, work)


if __name__ == "__main__":
    main()
