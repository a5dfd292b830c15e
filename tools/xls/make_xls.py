#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes an Excel 97-2003 workbook (BIFF8 in an OLE2 compound file) of text cells.

The source is plain text: "sheet <name>" starts a sheet, every following line
is one row of it with its cells separated by tabs ("\\t" inside a cell is not
possible); lines starting with "#" are comments. A cell that reads as a number
is written as a number. The program's own templates (psm.xls) and the test
fixtures are made with it, so no office program is needed to build them.
"""
import argparse
import struct
import sys

SECTOR = 512
ENDOFCHAIN = 0xFFFFFFFE
FREESECT = 0xFFFFFFFF
FATSECT = 0xFFFFFFFD
NOSTREAM = 0xFFFFFFFF


def record(kind, data=b""):
    return struct.pack("<HH", kind, len(data)) + data


def utf16(text, length_bytes=2):
    raw = text.encode("utf-16-le")
    head = struct.pack("<H" if length_bytes == 2 else "<B", len(text))
    return head + b"\x01" + raw


def number(text):
    try:
        if text.strip() != text or not text:
            return None
        return float(text)
    except ValueError:
        return None


def workbook(sheets, biff5=False, filepass=False):
    strings, index = [], {}
    for _, rows in sheets:
        for row in rows:
            for cell in row:
                if cell and number(cell) is None and cell not in index:
                    index[cell] = len(strings)
                    strings.append(cell)
    total = sum(1 for _, rows in sheets for row in rows for c in row if c and number(c) is None)

    def bof(kind):
        if biff5:
            return record(0x0809, struct.pack("<HHHH", 0x0500, kind, 0x0DBB, 0x07CC))
        return record(0x0809, struct.pack("<HHHHII", 0x0600, kind, 0x0DBB, 0x07CC, 0, 6))

    font = record(0x0031, struct.pack("<HHHHHBBBB", 200, 0, 0x7FFF, 400, 0, 0, 0, 204, 0) + utf16("Arial", 1))
    # the 15 style formats and the one cell format (index 15) every cell uses
    style_xf = record(0x00E0, bytes.fromhex("00000000F5FF200000F40000000000000000C020"))
    cell_xf = record(0x00E0, bytes.fromhex("000000000100200000000000000000000000C020"))
    sst = struct.pack("<II", total, len(strings)) + b"".join(utf16(s) for s in strings)
    if len(sst) > 8224:
        raise SystemExit("make_xls: too much text for one SST record")
    # a password record (RC4 encryption header, no real encryption) for the tests' protected books
    locked = record(0x002F, struct.pack("<HHH", 1, 1, 1) + b"\0" * 48) if filepass else b""
    head = (bof(0x0005) + locked + record(0x0042, struct.pack("<H", 1200)) +
            record(0x003D, struct.pack("<HHHHHHHHH", 0, 0, 0x4000, 0x2000, 0x38, 0, 0, 1, 0x258)) +
            font * 5 + style_xf * 15 + cell_xf + record(0x0293, bytes.fromhex("008000FF")))
    bounds_len = sum(len(record(0x0085, struct.pack("<IHB", 0, 0, 0) + b"\x01" + n.encode("utf-16-le")))
                     for n, _ in sheets)
    tail = record(0x00FC, sst) + record(0x000A)
    offset = len(head) + bounds_len + len(tail)
    bounds, bodies = b"", b""
    for name, rows in sheets:
        body = bof(0x0010)
        width = max((len(r) for r in rows), default=0)
        body += record(0x0200, struct.pack("<IIHHH", 0, len(rows), 0, width, 0))
        for r, row in enumerate(rows):
            for c, cell in enumerate(row):
                if not cell:
                    continue
                value = number(cell)
                if value is None:
                    body += record(0x00FD, struct.pack("<HHHI", r, c, 15, index[cell]))
                else:
                    body += record(0x0203, struct.pack("<HHHd", r, c, 15, value))
        body += record(0x023E, struct.pack("<HHHIHHI", 0x06B6, 0, 0, 0x40, 0, 0, 0)) + record(0x000A)
        bounds += record(0x0085, struct.pack("<IHB", offset + len(bodies), 0, len(name)) + b"\x01" +
                         name.encode("utf-16-le"))
        bodies += body
    return head + bounds + tail + bodies


def compound(stream, name="Workbook"):
    # the stream kept above the mini-stream cutoff, so one FAT covers it
    stream = stream.ljust(max(4096, (len(stream) + SECTOR - 1) // SECTOR * SECTOR), b"\0")
    count = len(stream) // SECTOR
    if count + 2 > SECTOR // 4:
        raise SystemExit("make_xls: workbook too large for one FAT sector")
    fat = [FATSECT, ENDOFCHAIN] + [3 + i for i in range(count - 1)] + [ENDOFCHAIN]
    fat += [FREESECT] * (SECTOR // 4 - len(fat))
    header = (bytes.fromhex("D0CF11E0A1B11AE1") + b"\0" * 16 +
              struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) + b"\0" * 6 +
              struct.pack("<IIIIIIIII", 0, 1, 1, 0, 4096, ENDOFCHAIN, 0, ENDOFCHAIN, 0) +
              struct.pack("<I", 0) + struct.pack("<I", FREESECT) * 108)

    def entry(name, kind, child, start, size):
        raw = name.encode("utf-16-le") + b"\0\0" if name else b""
        return (raw.ljust(64, b"\0") + struct.pack("<HBB", len(raw), kind, 1) +
                struct.pack("<III", NOSTREAM, NOSTREAM, child) + b"\0" * 16 + struct.pack("<I", 0) +
                b"\0" * 16 + struct.pack("<IIHH", start, size, 0, 0))

    empty = b"\0" * 64 + struct.pack("<HBB", 0, 0, 0) + struct.pack("<III", NOSTREAM, NOSTREAM, NOSTREAM) + b"\0" * 48
    directory = (entry("Root Entry", 5, 1, ENDOFCHAIN, 0) + entry(name, 2, NOSTREAM, 2, len(stream)) +
                 empty * 2)
    return header + struct.pack("<%dI" % (SECTOR // 4), *fat) + directory + stream


def parse(path):
    sheets = []
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if line.startswith("#"):
            continue
        if line.startswith("sheet "):
            sheets.append((line[6:].strip(), []))
        elif sheets:
            sheets[-1][1].append(line.split("\t") if line else [])
    if not sheets:
        raise SystemExit("make_xls: %s has no sheet" % path)
    return sheets


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", required=True)
    parser.add_argument("--biff5", action="store_true", help="an Excel 5.0/95 book (the tests' old format)")
    parser.add_argument("--filepass", action="store_true", help="a password record (the tests' protected book)")
    parser.add_argument("source")
    args = parser.parse_args()
    data = compound(workbook(parse(args.source), args.biff5, args.filepass), "Book" if args.biff5 else "Workbook")
    with open(args.out, "wb") as out:
        out.write(data)


if __name__ == "__main__":
    sys.exit(main())
