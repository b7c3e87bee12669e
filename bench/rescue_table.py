#!/usr/bin/env python3
"""make rescue-table: how many members of a damaged archive each tool restores.

usage: rescue_table.py BIN_DIR WORK_DIR [WRITER... | --scans]

One set of 60 members (text, incompressible binaries, a folder, an empty file, and a
stored OLDBACK.ZIP holding older copies of 20 of the other members) is archived by
Info-ZIP zip, zip writing to a pipe (data descriptors), 7-Zip, bsdtar and Python's
zipfile. Each archive is damaged in the ways of old media, broken downloads and odd
writers, and each damaged copy is given to pkunzip (list, then restore every listed
member, as arcpick does), to Info-ZIP unzip, to `zip -FF` followed by unzip, to 7z x and
to bsdtar. For each row and tool: the members restored byte for byte; "wrong": files
under a member's name whose bytes differ from it; "other": files that are no member
(old copies' names, pieces, temporaries). "limit" is the physical limit: the members
whose data is wholly intact and still reachable (their local header or directory entry
intact). The goal for pkunzip: at least as many as the best of the others in every row,
and none wrong, none other.

A split archive with its last piece missing is given to pkunzip as its first piece
(what is there to name); the others, which do not read split archives, get the pieces
present joined into one file, the best a user can do for them.
"""
import bz2
import io
import os
import random
import shutil
import struct
import subprocess
import sys
import time
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pkunzip"))
from make_test_zip import Unseekable  # noqa: E402  (zipfile writing as into a pipe)

LOCAL_SIGNATURE = b"PK\x03\x04"
ENTRY_SIGNATURE = b"PK\x01\x02"
END_SIGNATURE = b"PK\x05\x06"
OLD_BACKUP = "OLDBACK.ZIP"


def make_members(folder):
    """The members by name: 56 files of text and binaries (some in docs/), an empty
    one, OLDBACK.ZIP (stored) with older copies of 20 of them and of 3 files since
    deleted."""
    rng = random.Random(100)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
             for _ in range(2000)]
    members = {}
    for i in range(57):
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
    members["empty.txt"] = b""
    old = io.BytesIO()
    with zipfile.ZipFile(old, "w", zipfile.ZIP_STORED) as z:
        for name in sorted(members)[10:30]:
            z.writestr(name, b"an older copy of " + name.encode() + b"\n" + members[name][:200])
        for i in range(3):
            z.writestr("deleted%d.txt" % i, b"a file deleted since\n")
    members[OLD_BACKUP] = old.getvalue()
    for name, data in members.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    return members


def make_front_members():
    """The 20 members of another archive put in front of the first."""
    rng = random.Random(20)
    return {"front/part%02d.txt" % i: b"front archive member %d\n" % i * rng.randint(5, 200) for i in range(20)}


def names_in(source):
    return sorted(os.listdir(source))


def write_with_zip(source, path):
    # OLDBACK.ZIP stored, as zip stores archives by their suffix when asked.
    subprocess.run(["zip", "-q", "-r", "-n", ".ZIP", os.path.abspath(path), *names_in(source)], cwd=source,
                   check=True)


def write_with_zip_pipe(source, path):
    files = []
    for folder, _, names in os.walk(source):
        files += [os.path.relpath(os.path.join(folder, n), source) for n in names]
    with open(path, "wb") as out:
        subprocess.run(["zip", "-q", "-n", ".ZIP", "-", *sorted(files)], cwd=source, stdout=out, check=True)


def write_with_7z(source, path):
    subprocess.run(["7z", "a", "-tzip", "-bso0", "-bsp0", os.path.abspath(path), *names_in(source)], cwd=source,
                   check=True)


def write_with_bsdtar(source, path):
    subprocess.run(["bsdtar", "--format", "zip", "-cf", os.path.abspath(path), *names_in(source)], cwd=source,
                   check=True)


def write_with_python(members, path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in members.items():
            info = zipfile.ZipInfo(name, date_time=(2020, 5, 6, 7, 8, 10))
            info.compress_type = zipfile.ZIP_STORED if name == OLD_BACKUP else zipfile.ZIP_DEFLATED
            # An extended timestamp field on each entry, so that one can be malformed.
            info.extra = struct.pack("<HHBI", 0x5455, 5, 1, 1588748890)
            z.writestr(info, data)


class Layout:
    """Where each member of a sound archive lies: its local header, its data, the end
    of its data descriptor, and its directory entry."""

    def __init__(self, data):
        self.data = data
        z = zipfile.ZipFile(io.BytesIO(data))
        self.end_at = data.rfind(END_SIGNATURE)
        self.count, self.directory_size, self.directory_offset = struct.unpack("<HII", data[self.end_at + 10:
                                                                                              self.end_at + 20])
        self.members = []
        entry_at = self.directory_offset
        infos = z.infolist()
        for index, info in enumerate(infos):
            at = info.header_offset
            n, e = struct.unpack("<HH", data[at + 26:at + 30])
            start = at + 30 + n + e
            end = start + info.compress_size
            descriptor_end = end
            if info.flag_bits & 8:
                descriptor_end += 16 if data[end:end + 4] == b"PK\x07\x08" else 12
            en, ee, ec = struct.unpack("<HHH", data[entry_at + 28:entry_at + 34])
            entry_length = 46 + en + ee + ec
            self.members.append({"name": info.filename, "header": at, "start": start, "end": end,
                                 "descriptor_end": descriptor_end, "entry": entry_at, "entry_length": entry_length,
                                 "info": info, "index": index})
            entry_at += entry_length

    def member(self, name):
        return next(m for m in self.members if m["name"] == name)

    def middle(self, predicate=lambda m: True):
        """A member near the middle of the archive that fits `predicate`."""
        order = sorted(self.members, key=lambda m: abs(m["index"] - len(self.members) // 2))
        return next((m for m in order if predicate(m) and not m["name"].endswith("/")), None)


def cut(fraction):
    return lambda layout: layout.data[:int(len(layout.data) * fraction)]


def zeroed(data, start, length):
    return data[:start] + bytes(length) + data[start + length:]


def zero_directory(layout):
    return zeroed(layout.data, layout.directory_offset, layout.directory_size)


def remove_end_record(layout):
    return layout.data[:layout.end_at]


def zero_sector(layout):
    at = len(layout.data) // 2 // 512 * 512
    return zeroed(layout.data, at, 512)


def wrong_count(layout):
    out = bytearray(layout.data)
    struct.pack_into("<HH", out, layout.end_at + 8, layout.count - 1, layout.count - 1)
    return bytes(out)


def malformed_extra(layout):
    """The first extra field of the middle central entry says it is longer than the
    entry's extra fields are."""
    m = layout.middle(lambda m: struct.unpack("<H", layout.data[m["entry"] + 30:m["entry"] + 32])[0] >= 4)
    if m is None:
        return None
    n = struct.unpack("<H", layout.data[m["entry"] + 28:m["entry"] + 30])[0]
    out = bytearray(layout.data)
    struct.pack_into("<H", out, m["entry"] + 46 + n + 2, 0xFFFF)
    return bytes(out)


def cut_into_old_backup(layout):
    """Cut 60 % into the stored OLDBACK.ZIP, whose data holds local headers of older
    copies of the archive's own members."""
    m = layout.member(OLD_BACKUP)
    if m["info"].compress_type != zipfile.ZIP_STORED:
        return None
    return layout.data[:m["start"] + (m["end"] - m["start"]) * 6 // 10]


def sectors_over_old_backup(layout):
    """A bad sector over OLDBACK.ZIP's local header, another in the directory."""
    m = layout.member(OLD_BACKUP)
    if m["info"].compress_type != zipfile.ZIP_STORED:
        return None
    out = zeroed(layout.data, m["header"] // 512 * 512, 512)
    middle = layout.directory_offset + layout.directory_size // 2
    return zeroed(out, middle // 512 * 512, 512)


def cut_in_descriptor(layout):
    """Cut inside the data descriptor of a deflated member: its signature and 2 of the
    4 CRC bytes survive."""
    m = layout.middle(lambda m: m["info"].flag_bits & 8 and m["info"].compress_type == zipfile.ZIP_DEFLATED and
                      layout.data[m["end"]:m["end"] + 4] == b"PK\x07\x08")
    return None if m is None else layout.data[:m["end"] + 6]


def empty_member_header_zeroed(layout):
    m = layout.member("empty.txt")
    return zeroed(layout.data, m["header"], m["start"] - m["header"])


def header_lost_and_entry_damaged(layout):
    """One member's local header zeroed, and another's directory entry hit (so the
    directory fails as a whole)."""
    lost = layout.middle(lambda m: m["info"].compress_type == zipfile.ZIP_DEFLATED)
    other = layout.members[len(layout.members) // 4]
    out = zeroed(layout.data, lost["header"], lost["start"] - lost["header"])
    return out[:other["entry"]] + b"XXXX" + out[other["entry"] + 4:]


def size_past_end(layout):
    """A directory entry whose compressed size runs past the end of the file."""
    m = layout.middle(lambda m: struct.unpack("<I", layout.data[m["entry"] + 20:m["entry"] + 24])[0] != 0xFFFFFFFF)
    out = bytearray(layout.data)
    struct.pack_into("<I", out, m["entry"] + 20, len(layout.data))
    return bytes(out)


def method_differs(layout):
    """A directory entry whose method differs from its local header's."""
    m = layout.middle(lambda m: m["info"].compress_type == zipfile.ZIP_DEFLATED)
    out = bytearray(layout.data)
    struct.pack_into("<H", out, m["entry"] + 10, 12)
    return bytes(out)


def entry_twice(layout):
    """One directory entry written twice (same name, same offset)."""
    m = layout.middle()
    entry = layout.data[m["entry"]:m["entry"] + m["entry_length"]]
    out = bytearray(layout.data[:m["entry"]] + entry + layout.data[m["entry"]:])
    end = layout.end_at + len(entry)
    struct.pack_into("<HHI", out, end + 8, layout.count + 1, layout.count + 1, layout.directory_size + len(entry))
    return bytes(out)


def declared_size_wrong(layout):
    """A deflated member whose sizes in both headers say 1,000 bytes more than it holds."""
    m = layout.middle(lambda m: m["info"].compress_type == zipfile.ZIP_DEFLATED and not m["info"].flag_bits & 8)
    if m is None:
        return None
    out = bytearray(layout.data)
    size = m["info"].file_size + 1000
    struct.pack_into("<I", out, m["entry"] + 24, size)
    struct.pack_into("<I", out, m["header"] + 22, size)
    return bytes(out)


def end_to_end(front):
    return lambda layout: front + layout.data


DAMAGE = [
    ("sound", lambda layout: layout.data),
    ("cut at 10 %", cut(0.10)),
    ("cut at 50 %", cut(0.50)),
    ("cut at 90 %", cut(0.90)),
    ("cut at 99 %", cut(0.99)),
    ("central directory zeroed", zero_directory),
    ("end record removed", remove_end_record),
    ("512 bytes zeroed mid-file", zero_sector),
    ("entry count one short", wrong_count),
    ("one malformed extra field", malformed_extra),
    ("cut 60 % into OLDBACK.ZIP", cut_into_old_backup),
    ("OLDBACK header+dir sectors", sectors_over_old_backup),
    ("cut in a data descriptor", cut_in_descriptor),
    ("empty member's header lost", empty_member_header_zeroed),
    ("a header lost, dir damaged", header_lost_and_entry_damaged),
    ("entry size past the end", size_past_end),
    ("entry method differs", method_differs),
    ("one entry twice", entry_twice),
    ("declared size wrong", declared_size_wrong),
]


def physical_limit(layout, damaged, shift=0):
    """Members whose data bytes stand unchanged in the damaged file and whose local
    header or directory entry does too."""
    sound = layout.data
    intact = 0
    for m in layout.members:
        if m["name"].endswith("/"):
            continue

        def same(start, end):
            return damaged[start + shift:end + shift] == sound[start:end] and end + shift <= len(damaged)

        reachable = same(m["header"], m["start"]) or same(m["entry"], m["entry"] + m["entry_length"])
        intact += same(m["start"], m["descriptor_end"]) and reachable
    return intact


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


def restore_7z(archive, out):
    run(["7z", "x", "-y", "-p-", "-bso0", "-bsp0", "-o" + out, archive], out)


def restore_zip_ff(archive, out, scratch):
    fixed = os.path.join(scratch, "fixed.zip")
    if os.path.exists(fixed):
        os.remove(fixed)
    # -FF asks whether a piece is the only one when the end record is missing.
    run(["zip", "-FF", archive, "--out", fixed], scratch, "y\n" * 10)
    if os.path.exists(fixed):
        restore_unzip(fixed, out)


def count(out, members):
    """(restored byte for byte, under a member's name but wrong, other files)."""
    right = wrong = other = 0
    for folder, _, files in os.walk(out):
        for file in files:
            name = os.path.relpath(os.path.join(folder, file), out).replace(os.sep, "/")
            if name not in members:
                other += 1
                continue
            with open(os.path.join(folder, file), "rb") as f:
                if f.read() == members[name]:
                    right += 1
                else:
                    wrong += 1
    return right, wrong, other


TOOLS = ["pkunzip", "unzip", "zip -FF, unzip", "7z x", "bsdtar"]


def measure(bin_dir, work, members, archive, pkunzip_files=None):
    """One row: each tool's counts for the archive (pkunzip may be given other files)."""
    row = {}
    scratch = fresh(os.path.join(work, "scratch"))
    tools = {
        "pkunzip": lambda out: restore_pkunzip(bin_dir, pkunzip_files or [archive], out),
        "unzip": lambda out: restore_unzip(archive, out),
        "zip -FF, unzip": lambda out: restore_zip_ff(archive, out, scratch),
        "7z x": lambda out: restore_7z(archive, out),
        "bsdtar": lambda out: restore_bsdtar(archive, out),
    }
    for tool in TOOLS:
        out = fresh(os.path.join(work, "out"))
        tools[tool](out)
        row[tool] = count(out, members)
    return row


def split_row(bin_dir, work, source, members):
    """A split archive (pieces of 64 KiB) without its last piece."""
    folder = fresh(os.path.join(work, "split"))
    subprocess.run(["zip", "-q", "-r", "-n", ".ZIP", "-s", "64k", os.path.join(folder, "SPLIT.zip"),
                    *names_in(source)], cwd=source, check=True)
    os.remove(os.path.join(folder, "SPLIT.zip"))
    pieces = sorted(p for p in os.listdir(folder) if p.startswith("SPLIT.z"))
    joined = os.path.join(work, "joined.zip")
    with open(joined, "wb") as out:
        for piece in pieces:
            with open(os.path.join(folder, piece), "rb") as f:
                out.write(f.read())
    with open(joined, "rb") as f:
        present = f.read()
    row = measure(bin_dir, work, members, joined, [os.path.join(folder, piece) for piece in pieces])
    # Walking the local headers of the pieces present: the members wholly in them.
    limit, at = 0, 4
    while present[at:at + 4] == LOCAL_SIGNATURE:
        compressed, _, n, e = struct.unpack("<IIHH", present[at + 18:at + 30])
        name = present[at + 30:at + 30 + n].decode("cp437")
        at += 30 + n + e + compressed
        limit += at <= len(present) and not name.endswith("/")
    return row, limit


WRITERS = {
    "zip": lambda source, members, path: write_with_zip(source, path),
    "zip to a pipe": lambda source, members, path: write_with_zip_pipe(source, path),
    "7z": lambda source, members, path: write_with_7z(source, path),
    "bsdtar": lambda source, members, path: write_with_bsdtar(source, path),
    "Python": lambda source, members, path: write_with_python(members, path),
}


def cell(counts):
    right, wrong, other = counts
    extra = []
    if wrong:
        extra.append("%d wrong" % wrong)
    if other:
        extra.append("%d other" % other)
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
        damaged = zero_directory(Layout(f.read()))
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


def local_header(name, method, flags=0x08, crc=0, compressed=0, size=0):
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, 0, 0x5021, crc, compressed, size, len(name),
                       0) + name


def nested_headers():
    """400 local headers, each the payload of a stored deflate block that the one before
    decodes through, over one deflate stream of 1 GiB of zeros: every header's data
    decodes to the 1 GiB."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    chunk = bytes(1 << 20)
    zeros = b"".join(compressor.compress(chunk) for _ in range(1024)) + compressor.flush()
    out = b""
    headers = [local_header(b"N%03d.BIN" % i, 8) for i in range(400)]
    out = headers[0]
    for header in headers[1:]:
        out += struct.pack("<BHH", 0, len(header), len(header) ^ 0xFFFF) + header
    return out + zeros


def bzip2_bombs():
    """16 bzip2 members of 1 GiB of zeros each, with data descriptors, no directory."""
    compressor = bz2.BZ2Compressor(9)
    chunk = bytes(1 << 20)
    stream = b"".join(compressor.compress(chunk) for _ in range(1024)) + compressor.flush()
    crc = 0
    for _ in range(1024):
        crc = zlib.crc32(chunk, crc)
    out = b""
    for i in range(16):
        out += local_header(b"Z%02d.BIN" % i, 12) + stream
        out += struct.pack("<IIII", 0x08074B50, crc, len(stream), 1 << 30)
    return out


def stored_candidates():
    """60,000 stored local headers that say a data descriptor follows, and none does."""
    return b"".join(local_header(b"%05d" % i, 0) for i in range(60000))


def descriptor_archive(folder):
    """30,000 small members written as into a pipe (data descriptors), and the same with
    its directory zeroed."""
    sound = os.path.join(folder, "SOUND.ZIP")
    with open(sound, "wb") as f:
        with zipfile.ZipFile(Unseekable(f), "w", zipfile.ZIP_DEFLATED) as z:
            for i in range(30000):
                z.writestr("DIR%02d/FILE%05d.TXT" % (i % 40, i), ("line %d\r\n" % i) * (i % 20 + 1))
    with open(sound, "rb") as f:
        data = f.read()
    at = data.rfind(END_SIGNATURE)
    size, offset = struct.unpack("<II", data[at + 12:at + 20])
    return data, data[:offset] + bytes(len(data) - offset)


def median_and_spread(times):
    times = sorted(times)
    return times[len(times) // 2], times[0], times[-1]


def interleaved(commands, folder, runs=7):
    """Each command's (median, fastest, slowest) seconds over `runs` runs taken in turn."""
    times = {label: [] for label, _ in commands}
    for _ in range(runs):
        for label, command in commands:
            start = time.perf_counter()
            run(command, folder)
            times[label].append(time.perf_counter() - start)
    return {label: median_and_spread(t) for label, t in times.items()}


def bounded_scans(bin_dir, work):
    """Listing hostile archives without a directory: each within 2 s; and the scan of
    30,000 members with data descriptors within twice the sound archive's listing."""
    folder = fresh(os.path.join(work, "bounded"))
    pkunzip = os.path.join(bin_dir, "pkunzip")
    inputs = [("400 nested headers over a 1 GiB stream", "NESTED.ZIP", nested_headers()),
              ("16 bzip2 members of 1 GiB of zeros", "BZIP2.ZIP", bzip2_bombs()),
              ("60,000 stored headers awaiting descriptors", "STORED.ZIP", stored_candidates())]
    print("\nlisting without a directory (median of 3 interleaved runs, fastest-slowest; goal: pkunzip <= 2 s)")
    for label, name, data in inputs:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        figures = interleaved([("pkunzip", [pkunzip, name, "-@list.txt"]), ("7z l", ["7z", "l", name]),
                               ("bsdtar -tf", ["bsdtar", "-tf", name])], folder, runs=3)
        print("  %-44s %6d KB: " % (label, len(data) // 1024) +
              "; ".join("%s %.2f s (%.2f-%.2f)" % (tool, *figures[tool]) for tool in figures))
    sound, damaged = descriptor_archive(folder)
    with open(os.path.join(folder, "DAMAGED.ZIP"), "wb") as f:
        f.write(damaged)
    figures = interleaved([("sound", [pkunzip, "SOUND.ZIP", "-@list.txt"]),
                           ("damaged", [pkunzip, "DAMAGED.ZIP", "-@list.txt"]),
                           ("unzip -Z1 sound", ["unzip", "-Z1", "SOUND.ZIP"])], folder)
    print("  30,000 members with descriptors, directory zeroed: pkunzip %.3f s (%.3f-%.3f) beside %.3f s "
          "(%.3f-%.3f) for the sound archive (%.2fx; goal <= 2x); unzip -Z1 on the sound one %.3f s" %
          (*figures["damaged"], *figures["sound"], figures["damaged"][0] / figures["sound"][0],
           figures["unzip -Z1 sound"][0]))


def main():
    bin_dir, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    chosen = sys.argv[3:] or list(WRITERS)
    fresh(work)
    if chosen == ["--scans"]:
        bounded_scans(bin_dir, work)
        return
    source = fresh(os.path.join(work, "source"))
    members = make_members(source)
    front_members = make_front_members()
    front = io.BytesIO()
    with zipfile.ZipFile(front, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in front_members.items():
            z.writestr(name, data)
    front = front.getvalue()
    damage = DAMAGE + [("another archive in front", end_to_end(front))]

    rows = []
    for writer in chosen:
        path = os.path.join(work, "sound.zip")
        if os.path.exists(path):
            os.remove(path)
        WRITERS[writer](source, members, path)
        with open(path, "rb") as f:
            layout = Layout(f.read())
        for label, make in damage:
            damaged_bytes = make(layout)
            if damaged_bytes is None:
                continue  # this writer's archive has nothing to damage that way
            damaged = os.path.join(work, "damaged.zip")
            with open(damaged, "wb") as f:
                f.write(damaged_bytes)
            expected = dict(members)
            shift = 0
            limit_extra = 0
            if label == "another archive in front":
                expected.update(front_members)
                shift = len(front)
                limit_extra = len(front_members)
            limit = physical_limit(layout, damaged_bytes, shift) + limit_extra
            rows.append((writer, label, measure(bin_dir, work, expected, damaged), limit))
            print("%-14s %-28s done" % (writer, label), file=sys.stderr)
    if "zip" in chosen:
        row, limit = split_row(bin_dir, work, source, members)
        rows.append(("zip -s 64k", "last piece missing", row, limit))

    header = "%-14s | %-27s | %-5s | " % ("writer", "damage", "limit") + " | ".join("%-14s" % t for t in TOOLS) + \
             " | goal"
    print(header)
    print("-" * len(header))
    missed = 0
    for writer, label, row, limit in rows:
        best_peer = max(row[t][0] for t in TOOLS[1:])
        right, wrong, other = row["pkunzip"]
        met = right >= best_peer and wrong == 0 and other == 0
        missed += not met
        print("%-14s | %-27s | %-5d | " % (writer, label, limit) + " | ".join("%-14s" % cell(row[t]) for t in TOOLS) +
              " | " + ("met" if met else "MISSED"))
    print("\n%d rows of %d meet the goal (pkunzip at least the best of the others, none wrong, none other)"
          % (len(rows) - missed, len(rows)))
    scan_speed(bin_dir, work)
    bounded_scans(bin_dir, work)


if __name__ == "__main__":
    main()
