#!/usr/bin/python3
"""Writes the starting inputs of the fuzz targets into fuzz/seeds/<target>/.

The vaults and archive streams come from the independent writer of the tests
(tests/fixtures/legacy/make_legacy.py); the mode bytes match the targets' input layouts.
"""

import json
import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "fixtures", "legacy"))
import make_legacy as legacy  # noqa: E402

HEADER = {
    "version": 3,
    "file_id": "00112233445566778899aabbccddeeff",
    "chunk_size": 1048576,
    "archive_nonce": "AAECAwQFBgcICQoL",
    "password_wrap": {"kdf": "pbkdf2-sha256", "iterations": 1, "salt": "AAECAwQFBgcICQoLDA0ODw",
                      "nonce": "AAECAwQFBgcICQoL", "ciphertext": "A" * 64},
    "recovery_wrap": {"kdf": "sha256-token", "nonce": "AAECAwQFBgcICQoL", "ciphertext": "A" * 64},
}


def write(target, name, data):
    d = os.path.join(here, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def main():
    header = json.dumps(HEADER, separators=(",", ":")).encode()
    write("vault_header_fuzz", "header.json", header)
    write("vault_header_fuzz", "vault", b"ZVGO3" + struct.pack("<I", len(header)) + header)

    archive = legacy.archive_stream(legacy.CONTENT)
    write("archive_reader_fuzz", "archive", archive)
    # Thousands of path elements and no directory entries before them (within -max_len).
    deep = "d/" * 4000 + "f"
    write("archive_reader_fuzz", "deep_name", legacy.archive_stream([(deep, 0o644, 0, b"x")]))
    write("vault_v2_fuzz", "deep_name", b"\x02" + legacy.archive_stream([(deep, 0o644, 0, b"x")]))

    write("chunk_reader_fuzz", "round_trip", b"\x01\x07" + archive)
    key = bytes(range(1, 33))
    nonce = bytes([9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2])
    write("chunk_reader_fuzz", "frames", b"\x00\x07" + legacy.chunk_stream(key, nonce, 8, b"frames!!x"))

    salt = bytes(range(16))
    write("vault_v2_fuzz", "v2", b"\x00" + legacy.vault_v2("password", 1, 1, 7, salt, bytes(12), legacy.CONTENT))
    write("vault_v2_fuzz", "v1", b"\x01" + legacy.vault_v1("password", 1, salt, bytes(12), legacy.zip_of(legacy.CONTENT)))
    write("vault_v2_fuzz", "sealed", b"\x02" + archive)


if __name__ == "__main__":
    main()
