#!/usr/bin/env python3
"""Writes ZIP archives for the unzip program's tests.

usage: make_test_zip.py OUT.zip 'PYTHON STATEMENTS'

The statements run with `z` (a RawZip for exact name bytes, flags and damage),
`out` (the output path), Unseekable (for zipfile writing as into a pipe) and the
modules zipfile and subprocess at hand; whatever was added to `z` is written to
`out` afterwards. Python's own zipfile and Info-ZIP's
zip can be used directly on `out` instead.
"""
import bz2
import struct
import subprocess
import sys
import zlib
import zipfile

STORED, DEFLATED, BZIP2, LZMA = 0, 8, 12, 14


def unicode_path(raw_name, utf8_name, version=1, crc=None):
    """An Info-ZIP Unicode path extra field for a stored name."""
    crc = zlib.crc32(raw_name) if crc is None else crc
    body = struct.pack("<BI", version, crc) + utf8_name
    return struct.pack("<HH", 0x7075, len(body)) + body


def dos_date_time(year, month, day, hour, minute, second):
    return (hour << 11) | (minute << 5) | (second // 2), ((year - 1980) << 9) | (month << 5) | day


class Unseekable:
    """A file that can only be written forward, as a pipe: zipfile then puts every
    member's CRC and sizes in a data descriptor after its data."""

    def __init__(self, f):
        self.f = f

    def write(self, b):
        return self.f.write(b)

    def flush(self):
        self.f.flush()


class RawZip:
    def __init__(self):
        self.entries = []

    def add(self, name, data=b"", method=DEFLATED, utf8=False, zip64=False, unix_mode=None,
            dos_attr=0x20, crc=None, size=None, when=(2021, 6, 15, 13, 45, 30),
            damage_local=False, extra_data=b"", central_extra=b"", local_extra=b"", descriptor=None):
        """`name` as bytes is stored as is; `crc` and `size` override the true values;
        `extra_data` follows the member's data without being counted in its sizes;
        `central_extra` is appended to the entry's extra fields in the central directory,
        `local_extra` to those of its local header;
        `descriptor` ("signed" or "unsigned") puts the CRC and sizes in a data descriptor
        after the data, with or without its signature, and zeros in the local header."""
        if isinstance(name, str):
            name = name.encode("utf-8")
        self.entries.append(dict(name=name, data=data, method=method, utf8=utf8, zip64=zip64,
                                 unix_mode=unix_mode, dos_attr=dos_attr, crc=crc, size=size,
                                 when=when, damage_local=damage_local, extra_data=extra_data,
                                 central_extra=central_extra, local_extra=local_extra, descriptor=descriptor))

    @staticmethod
    def _compress(data, method):
        if method == STORED:
            return data
        if method == DEFLATED:
            packer = zlib.compressobj(6, zlib.DEFLATED, -15)
            return packer.compress(data) + packer.flush()
        if method == BZIP2:
            return bz2.compress(data)
        return data  # any other method: the bytes given are the stored data

    def write(self, path):
        out = bytearray()
        central = bytearray()
        any_zip64 = False
        for e in self.entries:
            comp = self._compress(e["data"], e["method"]) + e["extra_data"]
            comp_size = len(comp) - len(e["extra_data"])
            crc = zlib.crc32(e["data"]) if e["crc"] is None else e["crc"]
            size = len(e["data"]) if e["size"] is None else e["size"]
            flags = (0x800 if e["utf8"] else 0) | (0x8 if e["descriptor"] else 0)
            dos_time, dos_date = dos_date_time(*e["when"])
            offset = len(out)
            version = 45 if e["zip64"] else 20
            if e["zip64"]:
                any_zip64 = True
                local_extra = struct.pack("<HHQQ", 1, 16, size, comp_size)
                central_extra = struct.pack("<HHQQQ", 1, 24, size, comp_size, offset)
                size32 = comp32 = offset32 = 0xFFFFFFFF
            else:
                local_extra = central_extra = b""
                size32, comp32, offset32 = size, comp_size, offset
            central_extra += e["central_extra"]
            local_extra += e["local_extra"]
            local_sizes = (0, 0, 0) if e["descriptor"] else (crc, comp32, size32)
            local = struct.pack("<IHHHHHIIIHH", 0x04034B50, version, flags, e["method"], dos_time, dos_date,
                                *local_sizes, len(e["name"]), len(local_extra)) + e["name"] + local_extra
            if e["damage_local"]:
                local = b"X" * 30 + local[30:]
            out += local + comp
            if e["descriptor"]:
                out += (b"PK\x07\x08" if e["descriptor"] == "signed" else b"") + struct.pack("<III", crc, comp_size, size)
            if e["unix_mode"] is not None:
                made_by = (3 << 8) | version
                attributes = (e["unix_mode"] << 16) | e["dos_attr"]
            else:
                made_by = version
                attributes = e["dos_attr"]
            central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, made_by, version, flags, e["method"],
                                   dos_time, dos_date, crc, comp32, size32, len(e["name"]),
                                   len(central_extra), 0, 0, 0, attributes, offset32)
            central += e["name"] + central_extra
        central_offset = len(out)
        out += central
        count = len(self.entries)
        if any_zip64:
            zip64_end = len(out)
            out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count, len(central),
                               central_offset)
            out += struct.pack("<IIQI", 0x07064B50, 0, zip64_end, 1)
            out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
        else:
            # A 16-bit count wraps past 65,535, as some writers leave it without zip64.
            out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count & 0xFFFF, count & 0xFFFF, len(central),
                               central_offset, 0)
        with open(path, "wb") as f:
            f.write(out)


def main():
    out, code = sys.argv[1], sys.argv[2]
    z = RawZip()
    exec(code, {"z": z, "out": out, "zipfile": zipfile, "subprocess": subprocess, "unicode_path": unicode_path,
                "Unseekable": Unseekable, "STORED": STORED, "DEFLATED": DEFLATED, "BZIP2": BZIP2, "LZMA": LZMA})
    if z.entries:
        z.write(out)


if __name__ == "__main__":
    main()
