"""Box 44 document-number masks: the reference book D44_MASK of nsi.db3.

The host asks has_mask(code) whether the book knows a document kind, and
matches_mask(code, number) whether a number fits one of its masks. In a mask
"X" stands for one letter or digit (Latin or Cyrillic) and "*" for any run of
characters; every other character stands for itself, letter case ignored. A
kind without masks accepts every number. The database is the shipped
reference file in the folder zrn_tnved.get_tnved_dbpath() names, opened
read-only.
"""
import os
import re
import sqlite3
import urllib.parse
from contextlib import closing

import zrn_tnved

_ANY_SIGN = "[0-9A-Za-zА-Яа-яЁё]"


def _masks(code):
    path = os.path.join(zrn_tnved.get_tnved_dbpath(), "nsi.db3")
    uri = "file:%s?mode=ro" % urllib.parse.quote(path)
    with closing(sqlite3.connect(uri, uri=True)) as db:
        rows = db.execute('SELECT "K_MASKA" FROM "D44_MASK" WHERE "CODE" = ? ORDER BY "NPP"', (code,))
        return [row[0] for row in rows if row[0]]


def _pattern(mask):
    parts = []
    for sign in mask.strip():
        if sign in "XxХх":
            parts.append(_ANY_SIGN)
        elif sign == "*":
            parts.append(".*")
        else:
            parts.append(re.escape(sign))
    return re.compile("".join(parts), re.IGNORECASE)


def has_mask(code):
    return bool(_masks(code))


def matches_mask(code, number):
    masks = _masks(code)
    if not masks:
        return True
    text = (number or "").strip()
    return any(_pattern(mask).fullmatch(text) for mask in masks)
