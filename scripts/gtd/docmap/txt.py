# SPDX-License-Identifier: GPL-3.0-or-later
"""The text unload of a document.

The host sets ``infile`` (the mapping file) and ``outfile`` (the text file),
then calls the unload protocol: startunload, starttable, startrecord,
setfield ..., endrecord, endtable, endunload.  Every record becomes one text
line: the table's name, then the mapped fields in the mapping's order, each
"name=value", separated by tabs.  A table the mapping does not name is
written with all its fields in the order the host sends them.
"""

import datetime
import xml.etree.ElementTree as ElementTree


def _text(value):
    if value is None:
        return ""
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, datetime.datetime):
        return value.strftime("%d.%m.%Y")
    if isinstance(value, datetime.date):
        return value.strftime("%d.%m.%Y")
    if isinstance(value, float):
        return ("%.2f" % value) if value != int(value) else str(int(value))
    return str(value).replace("\r", " ").replace("\n", " ").replace("\t", " ")


def read_mapping(path):
    """The mapping file's tables: {TABLE: [(field, caption), ...]}."""
    tables = {}
    root = ElementTree.parse(path).getroot()
    for table in root.iter("table"):
        name = (table.get("name") or "").upper()
        tables[name] = [((f.get("name") or "").upper(), f.get("caption") or f.get("name") or "")
                        for f in table.iter("field")]
    return tables


class TxtUnload:
    def __init__(self):
        self.infile = ""
        self.outfile = ""
        self._mapping = {}
        self._lines = []
        self._record = None
        self._order = []

    def startunload(self, param=0, *extra):
        self._mapping = read_mapping(self.infile) if self.infile else {}
        self._lines = []

    def starttable(self, name):
        pass

    def startrecord(self, name):
        self._record = {}
        self._order = []

    def setfield(self, table, field, value):
        key = str(field).upper()
        self._record[key] = value
        self._order.append(key)

    def endrecord(self, name):
        table = str(name).upper()
        fields = self._mapping.get(table)
        if fields is None:
            fields = [(key, key) for key in self._order]
        parts = [table] + ["%s=%s" % (caption, _text(self._record.get(key))) for key, caption in fields]
        self._lines.append("\t".join(parts))
        self._record = None

    def endtable(self, name):
        pass

    def endunload(self, param=0):
        with open(self.outfile, "w", encoding="utf-8", newline="\r\n") as out:
            for line in self._lines:
                out.write(line + "\n")
        return True

    def setinfo(self, text):
        pass


def unload_object():
    """A new text unload object for the host."""
    return TxtUnload()
