"""The map of the "dopp" export: a declaration's tables written as one JSON file.

The export hands the map a fixed selection of tables of one declaration
(DBRHEAD, DBRTOVAR, DECL_G50, DBRTRAILERS, DBRTRANS, DBRTECHD, DBR03011); the
map keeps them and, at the end, writes them into the chosen folder as
<number>.dopp.json: {table: [record, ...]}, each record {field: value}, values
as text (null stays null).
"""

import datetime
import json
import os

from gtd.xmlmap import CollectingMap


def _text_value(value):
    if value is None or isinstance(value, (bool, int, float, str)):
        return value
    if isinstance(value, (datetime.date, datetime.datetime)):
        return value.isoformat()
    return str(value)


def file_name_for(number):
    name = "".join(c if c.isalnum() or c in "-_" else "_" for c in (number or "dopp"))
    return name + ".dopp.json"


class SpotMap(CollectingMap):
    def __init__(self):
        CollectingMap.__init__(self)
        self.written = []

    def _value(self, value):
        return _text_value(value)

    def startunload(self, name, param, extra=None):
        self._reset()
        return None

    def endunload(self, name, param):
        head = (self.tables.get("DBRHEAD") or [{}])[0]
        path = os.path.join(name or ".", file_name_for(head.get("ND")))
        with open(path, "w", encoding="utf-8") as f:
            json.dump(self.tables, f, ensure_ascii=False, indent=1)
        self.written.append(path)
        return True


def SPOTMapInfo():
    """The map object of the "dopp" export."""
    return SpotMap()
