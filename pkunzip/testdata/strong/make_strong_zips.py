#!/usr/bin/env python3
"""Writes strong_algorithms.zip: one member per strong encryption algorithm that no
writer on Debian makes, password "12345678", laid out as encryption_partially.zip is.

usage: make_strong_zips.py OUT.zip     (needs python3-cryptography; the output is
                                        committed, so the tests do not)

The random parts come from a seeded generator: the same script writes the same bytes.
"""
import hashlib
import random
import struct
import sys
import zlib

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES
except ImportError:
    TripleDES = algorithms.TripleDES

PASSWORD = b"12345678"
STORED, DEFLATED = 0, 8

# name, algorithm id, bit length, key bytes, cipher, block bytes, method, content
MEMBERS = [
    ("aes128.txt", 0x660E, 128, 16, algorithms.AES, 16, STORED, b"AES-128, stored.\r\n"),
    ("aes192.txt", 0x660F, 192, 24, algorithms.AES, 16, STORED, b"AES-192, stored, 32 bytes long\r\n"),
    ("aes256.txt", 0x6610, 256, 32, algorithms.AES, 16, DEFLATED, b"AES-256 over deflate. " * 40),
    ("3des168.txt", 0x6603, 168, 24, TripleDES, 8, STORED, b"3DES with three keys.\r\n"),
    ("3des112.txt", 0x6609, 112, 16, lambda key: TripleDES(key + key[:8]), 8, DEFLATED, b"3DES, two keys. " * 9),
    # An algorithm that is known by name only: refused before the password is asked.
    ("rc4.txt", 0x6801, 128, 16, None, 16, STORED, b"never decrypted\r\n"),
]


def derive_key(digest, size):
    """The format's stretching of a SHA-1 hash to a key."""
    inner = bytes(b ^ 0x36 for b in digest) + b"\x36" * (64 - len(digest))
    outer = bytes(b ^ 0x5C for b in digest) + b"\x5c" * (64 - len(digest))
    return (hashlib.sha1(inner).digest() + hashlib.sha1(outer).digest())[:size]


def cbc_encrypt(cipher, key, iv, data, block):
    padder = padding.PKCS7(block * 8).padder()
    padded = padder.update(data) + padder.finalize()
    encryptor = Cipher(cipher(key), modes.CBC(iv)).encryptor()
    return encryptor.update(padded) + encryptor.finalize()


def encrypt(rng, algorithm, bits, key_bytes, cipher, block, packed):
    """The decryption header and the encrypted data."""
    iv = rng.randbytes(block)
    random_data = rng.randbytes(8 * block)
    if cipher is None:  # an algorithm not written here: the sizes of one, random bytes
        erd = rng.randbytes(9 * block)
        validation = rng.randbytes(8 * block)
        data = rng.randbytes((len(packed) // block + 1) * block)
    else:
        erd = cbc_encrypt(cipher, derive_key(hashlib.sha1(PASSWORD).digest(), key_bytes), iv, random_data, block)
        file_key = derive_key(hashlib.sha1(iv + random_data).digest(), key_bytes)
        check = rng.randbytes(4 * block - 4)
        plain_validation = check + struct.pack("<I", zlib.crc32(check))
        stream = cbc_encrypt(cipher, file_key, iv, plain_validation + packed, block)
        validation, data = stream[:len(plain_validation)], stream[len(plain_validation):]
    rest = struct.pack("<HHHHH", 3, algorithm, bits, 1, len(erd)) + erd + struct.pack("<IH", 0, len(validation))
    rest += validation
    return struct.pack("<H", len(iv)) + iv + struct.pack("<I", len(rest)) + rest + data


def main():
    rng = random.Random(17)
    out = bytearray()
    central = bytearray()
    dos_time, dos_date = (13 << 11) | (13 << 5), ((2013 - 1980) << 9) | (9 << 5) | 17
    for name, algorithm, bits, key_bytes, cipher, block, method, content in MEMBERS:
        name = name.encode()
        if method == DEFLATED:
            packer = zlib.compressobj(9, zlib.DEFLATED, -15)
            packed = packer.compress(content) + packer.flush()
        else:
            packed = content
        stored = encrypt(rng, algorithm, bits, key_bytes, cipher, block, packed)
        crc = zlib.crc32(content)
        flags = 0x41  # encrypted, strongly
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 51, flags, method, dos_time, dos_date, crc, len(stored),
                           len(content), len(name), 0) + name + stored
        strong_field = struct.pack("<HHHHHHI", 0x0017, 12, 2, algorithm, bits, 1, 0)
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 51, 51, flags, method, dos_time, dos_date, crc,
                               len(stored), len(content), len(name), len(strong_field), 0, 0, 0, 0x20, offset)
        central += name + strong_field
    start = len(out)
    out += central
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(MEMBERS), len(MEMBERS), len(central), start, 0)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
