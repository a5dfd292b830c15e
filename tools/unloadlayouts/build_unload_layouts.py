#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Makes the program's own unload layouts from their reviewable text.

Reads resources/unload/*.txt (members, their fields and the configuration rows
of each field) and writes one JSON file: per member its family, version,
file name, position, description and the complete dBASE III template (code
page 1251, no records) in base64, and the unlocfg rows. The program loads it
into table Struct and unlocfg of a fresh workplace whose Struct is empty.
"""
import argparse
import base64
import datetime
import json
import re
import struct
import sys

NAME = re.compile(r"^[A-Za-z][A-Za-z0-9_]{0,9}$")
FILE = re.compile(r"^[A-Z][A-Z0-9_]{0,7}\.(DBF|DOP|KNT)$")
TYPES = {"C": (1, 254), "N": (1, 20), "D": (8, 8), "L": (1, 1)}


class LayoutError(Exception):
    pass


def parse(path):
    family = version = None
    members = []
    for number, raw in enumerate(open(path, encoding="utf-8"), 1):
        line = raw.split("#", 1)[0].rstrip() if not raw.lstrip().startswith("#") else ""
        if not line.strip():
            continue
        where = "%s:%d" % (path, number)
        words = line.split()
        if words[0] == "family":
            family = int(words[1])
        elif words[0] == "version":
            version = int(words[1])
        elif words[0] == "member":
            if family is None or version is None:
                raise LayoutError(where + ": member before family and version")
            if len(words) < 4 or not FILE.match(words[1]):
                raise LayoutError(where + ": member FILE.DBF <pos> <description> expected")
            if any(m["filename"] == words[1] and m["family"] == family and m["version"] == version for m in members):
                raise LayoutError(where + ": member %s twice" % words[1])
            members.append({"family": family, "version": version, "filename": words[1],
                            "pos": int(words[2]), "desc": " ".join(words[3:]), "fields": []})
        else:
            if not members:
                raise LayoutError(where + ": field before the first member")
            members[-1]["fields"].append(parse_field(words, where, members[-1]))
    return members


def parse_field(words, where, member):
    name, kind = words[0], words[1] if len(words) > 1 else ""
    if not NAME.match(name):
        raise LayoutError(where + ": %s is no dBASE field name" % name)
    if any(f["name"] == name for f in member["fields"]):
        raise LayoutError(where + ": field %s twice in %s" % (name, member["filename"]))
    if kind not in TYPES:
        raise LayoutError(where + ": type %r of %s is not one of C, N, D, L" % (kind, name))
    rest = words[2:]
    try:
        length = int(rest.pop(0))
        decimals = int(rest.pop(0)) if kind == "N" else 0
    except (IndexError, ValueError):
        raise LayoutError(where + ": length of %s expected" % name)
    low, high = TYPES[kind]
    if not low <= length <= high or (kind == "N" and not 0 <= decimals <= max(0, length - 2)):
        raise LayoutError(where + ": size %d.%d of %s does not fit type %s" % (length, decimals, name, kind))
    out = True
    if rest and rest[-1] == "off":
        out = False
        rest.pop()
    if len(rest) < 2 or len(rest) > 3:
        raise LayoutError(where + ": INFIELD and INCONTROL of %s expected" % name)
    empty = lambda w: "" if w == "-" else w
    return {"name": name, "type": kind, "length": length, "decimals": decimals,
            "infield": empty(rest[0]), "incontrol": empty(rest[1]),
            "inload": empty(rest[2]) if len(rest) > 2 else "", "out": out}


def dbf_template(fields, today):
    """An empty dBASE III table of the fields, language driver 0xC9 (1251)."""
    record_length = 1 + sum(f["length"] for f in fields)
    header_length = 32 + 32 * len(fields) + 1
    head = struct.pack("<BBBBIHH20x", 0x03, today.year - 1900, today.month, today.day,
                       0, header_length, record_length)
    head = head[:29] + b"\xC9" + head[30:]
    descriptors = b""
    for f in fields:
        descriptors += struct.pack("<11sc4xBB14x", f["name"].encode("ascii"), f["type"].encode("ascii"),
                                   f["length"], f["decimals"])
    return head + descriptors + b"\r" + b"\x1a"


def build(sources, today):
    members = []
    for path in sources:
        members.extend(parse(path))
    out = {"members": [], "unlocfg": []}
    configured = set()
    for m in members:
        out["members"].append({"armtype": m["family"], "version": m["version"], "filename": m["filename"],
                               "pos": m["pos"], "desc": m["desc"],
                               "file": base64.b64encode(dbf_template(m["fields"], today)).decode("ascii")})
        for f in m["fields"]:
            # unlocfg has no version: a file of several versions is configured once
            key = (m["family"], m["filename"], f["name"])
            if key in configured:
                continue
            configured.add(key)
            out["unlocfg"].append({"arm": m["family"], "filename": m["filename"], "outfield": f["name"],
                                   "infield": f["infield"], "incontrol": f["incontrol"],
                                   "inload": f["inload"], "out": f["out"]})
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", required=True)
    parser.add_argument("sources", nargs="+")
    args = parser.parse_args()
    try:
        # a fixed date keeps the build reproducible
        layouts = build(args.sources, datetime.date(2009, 1, 1))
    except LayoutError as e:
        print("build_unload_layouts: %s" % e, file=sys.stderr)
        return 1
    with open(args.out, "w", encoding="utf-8") as f:
        json.dump(layouts, f, ensure_ascii=False, indent=0, sort_keys=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
