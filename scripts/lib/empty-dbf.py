"""Writes an empty dBase III table (code page 866) with the given fields.

    /usr/bin/python3 scripts/lib/empty-dbf.py <file> NAME:TYPE:LENGTH ..."""

import struct
import sys
from datetime import date


def main(path, specs):
    fields = []
    for spec in specs:
        name, kind, length = spec.split(":")
        fields.append((name.upper().encode("ascii"), kind.encode("ascii"), int(length)))
    record = 1 + sum(f[2] for f in fields)
    header = 32 + 32 * len(fields) + 1
    today = date.today()
    out = bytearray(struct.pack("<BBBBIHH20x", 0x03, today.year - 1900, today.month, today.day, 0, header, record))
    out[29] = 0x65  # language driver: DOS Russian (CP866)
    for name, kind, length in fields:
        out += struct.pack("<11sc4xBB14x", name, kind, length, 0)
    out += b"\r\x1a"
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
