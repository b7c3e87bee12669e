#!/usr/bin/env python3
"""Writes starting inputs for the fuzz targets into the folder given (one folder per
target), so that the fuzzers begin from well-formed member lists, paths, terminal
input and archives rather than from nothing."""
import io
import os
import struct
import subprocess
import sys
import tempfile
import zipfile


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def archives():
    def make(entries, compression=zipfile.ZIP_DEFLATED):
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w", compression) as z:
            for name, data, mode in entries:
                info = zipfile.ZipInfo(name, date_time=(2020, 6, 15, 12, 30, 0))
                info.compress_type = compression
                if mode is not None:
                    info.create_system = 3
                    info.external_attr = mode << 16
                z.writestr(info, data)
        return buf.getvalue()

    yield "plain", make([("README.TXT", b"read me\r\n" * 20, None), ("DOCS/A.TXT", b"a", None)])
    yield "stored", make([("ONE.TXT", b"1", None), ("TWO.TXT", b"22", None)], zipfile.ZIP_STORED)
    yield "folders", make([("DIR/", b"", 0o40755), ("DIR/SUB/FILE.TXT", b"x" * 300, 0o100644)])
    yield "hostile", make([("../OUT.TXT", b"no", None), ("/ABS.TXT", b"no", None), ("C:/X.TXT", b"no", None)])
    yield "link", make([("LINK", b"/etc", 0o120777), ("LINK/PASSWD", b"no", None)], zipfile.ZIP_STORED)
    yield "utf8", make([("caf\u00e9/na\u00efve.txt", b"utf8", None), ("\u2603.txt", b"snow", None)])
    yield "bzip2", make([("B.TXT", b"bzip2 data " * 50, None)], zipfile.ZIP_BZIP2)
    yield "twins", make([("Same.txt", b"1", None), ("SAME.TXT", b"2", None)], zipfile.ZIP_STORED)
    # A refused member whose name holds the words of the not-found message: the target
    # must tell "not found" by the exit code, not by the text.
    worded = bytearray(make([("A: no such member in B.TXT", b"stored data", None)], zipfile.ZIP_STORED))
    worded[30 + len("A: no such member in B.TXT")] ^= 0xFF  # the data no longer matches its CRC
    yield "words_in_name", bytes(worded)


def first_member_data(archive):
    """The stored data of an archive's first member, by its local header."""
    size, = struct.unpack_from("<I", archive, 18)
    name_len, extra_len = struct.unpack_from("<HH", archive, 26)
    start = 30 + name_len + extra_len
    return archive[start:start + size]


def legacy_streams():
    """Streams for the decoders fuzz target: a first byte for method and flags, the
    declared size, then the data (see legacy_decoders_fuzz.cpp)."""
    fixtures = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pkunzip", "testdata", "legacy")
    for name, selector in (("shrink", 0x01), ("reduce", 0x05), ("implode", 0x66)):
        with open(os.path.join(fixtures, "legacy_%s.zip" % name), "rb") as f:
            yield name, bytes([selector]) + struct.pack("<H", 1092) + first_member_data(f.read())
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "text"), "wb") as f:
            f.write(b"".join(b"line %d of the text\r\n" % (i * 7919 % 1009) for i in range(300)))
        made = subprocess.run(["7z", "a", "-tzip", "-mm=Deflate64", "out.zip", "text"], cwd=folder,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if made.returncode == 0:
            with open(os.path.join(folder, "out.zip"), "rb") as f:
                yield "deflate64", b"\x00\xff\xff" + first_member_data(f.read())
def decoder_streams():
    """Inputs of the decoders' target: method index, flags (bit 0: size known), the
    size in three bytes, then a stream of that method."""
    import bz2
    import lzma
    import struct
    import subprocess
    import zlib

    data = b"".join(b"line %d of the member\r\n" % (i * 7 % 101) for i in range(400))

    def entry(index, stream, flags=1):
        return bytes([index, flags]) + struct.pack("<I", len(data))[:3] + stream

    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    yield "stored", entry(0, data)
    yield "deflate", entry(1, packer.compress(data) + packer.flush())
    yield "bzip2", entry(2, bz2.compress(data))
    filters = [{"id": lzma.FILTER_LZMA1}]
    properties = lzma._encode_filter_properties(filters[0])
    raw = lzma.compress(data, lzma.FORMAT_RAW, filters=filters)
    yield "lzma", entry(3, b"\x09\x14" + struct.pack("<H", len(properties)) + properties + raw, flags=3)
    yield "xz", entry(4, lzma.compress(data, lzma.FORMAT_XZ))
    yield "zstd", entry(5, subprocess.run(["zstd", "-q", "-c"], input=data, stdout=subprocess.PIPE, check=True).stdout)


def main():
    out = sys.argv[1]
    lists = {
        "three": b"B.TXT\r\nA.TXT\r\nDIR/C.TXT\r\n",
        "rules": b"A\r\n\r\nB\nC\r\x00D\r\n  \r\nE\n\rF\x1aG\r\n",
        "noend": b"LAST LINE WITHOUT CR",
        "blank": b"   \r\n \r\n",
    }
    for target in ("list_reader_fuzz", "member_list_fuzz"):
        for name, data in lists.items():
            write(os.path.join(out, target), name, data)
    paths = [b"C:\\LIST.TXT", b"A:*.ZIP", b"..\\..\\X", b"C:DIR\\.\\..\\FILE.TXT", b"\\SUB\\*.*",
             b"README.*", b"1:\\X", b"C:\\\\DOUBLE", b"sub/f?le.txt", b"*\x00*.txt"]
    for i, data in enumerate(paths):
        write(os.path.join(out, "dos_path_fuzz"), "path%d" % i, data)
    keys = [b"\x1b[A\x1b[B", b"\x1bOA", b"\x1b[1;5A", b"\x1b[1~\x1b[4~", b"\x1b[[A", b"\x1b[11~",
            b"\x1b[<0;10;5M\x1b[<0;10;5m", b"\x1b", b"\xc3\xa9a\r", b"\x1b[99;99;99x"]
    for i, data in enumerate(keys):
        write(os.path.join(out, "key_decoder_fuzz"), "keys%d" % i, data)
    for name, data in archives():
        write(os.path.join(out, "archive_fuzz"), name, data)
    for name, data in legacy_streams():
        write(os.path.join(out, "legacy_decoders_fuzz"), name, data)
    for name, data in decoder_streams():
        write(os.path.join(out, "decoders_fuzz"), name, data)


if __name__ == "__main__":
    main()
