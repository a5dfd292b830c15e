# SPDX-License-Identifier: GPL-3.0-or-later
"""The environmental fee report as XML: the map the fee module's XML unload talks to.

No public schema of the report ships with the program, so the file has the program's own layout:
one UTF-8 file per unload in the folder given to startunload, named after the payer and the year,

    <EcoFeeReport Year="2024" ND="...">
      <Payer INN="..." NAME="..." .../>          one per payer row, every field the host sent
      <Person Name="..." Surname="..." Patronymic="..." Position="..." IsCEO="1"/>
      <Goods><Item G33="..." .../></Goods>       when the host sent goods groups
      <Packaging><Item TNVCODE="..." .../></Packaging>
    </EcoFeeReport>
"""
import os
import re
from xml.sax.saxutils import quoteattr

from gtd.xmlmap import CollectingMap


def _text(value):
    if value is None:
        return ""
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, float) and value == int(value):
        return str(int(value))
    return str(value).strip()


def _attributes(record):
    return "".join(" %s=%s" % (name, quoteattr(_text(value))) for name, value in record.items()
                   if re.match(r"^[A-Za-z_][A-Za-z0-9_]*$", name))


class EcoFeeWriter(CollectingMap):
    """Collects the unload's tables (with the payer table's own fields) and writes the file at the end."""

    def __init__(self):
        CollectingMap.__init__(self)
        self.folder = ""
        self.table_fields = {}
        self.written = []
        self.map_name = ""

    def setinfo(self, text):
        self.map_name = text

    def startunload(self, name, param, extra=None):
        self.folder = name
        self._reset()
        self.table_fields = {}
        return None

    def setfield(self, table, field, value):
        if self.record is None:
            self.table_fields.setdefault(table, {})[field] = value
        else:
            CollectingMap.setfield(self, table, field, value)

    def file_name(self):
        payers = self.tables.get("ENVFEEH") or [{}]
        inn = _text(payers[0].get("INN")) or "all"
        year = _text(self.table_fields.get("ENVFEEH", {}).get("YEAR"))
        return "ECOFEE_%s_%s.xml" % (re.sub(r"[^0-9A-Za-z]", "_", inn), year or "0")

    def document(self):
        fields = self.table_fields.get("ENVFEEH", {})
        head = (self.tables.get("DBRHEAD") or [{}])[0]
        lines = ['<?xml version="1.0" encoding="UTF-8"?>',
                 "<EcoFeeReport Year=%s ND=%s>" % (quoteattr(_text(fields.get("YEAR"))),
                                                  quoteattr(_text(head.get("ND"))))]
        for payer in self.tables.get("ENVFEEH") or []:
            lines.append("  <Payer%s/>" % _attributes(payer))
        person = {"Name": fields.get("RPT_NAME"), "Surname": fields.get("RPT_SURNAME"),
                  "Patronymic": fields.get("RPT_PATRONYMIC"), "Position": fields.get("RPT_POS"),
                  "IsCEO": bool(fields.get("RPT_ISCEO"))}
        lines.append("  <Person%s/>" % _attributes(person))
        for table, element in (("ENVFEE1", "Goods"), ("ENVFEE2", "Packaging")):
            rows = self.tables.get(table)
            if rows:
                lines.append("  <%s>" % element)
                lines.extend("    <Item%s/>" % _attributes(r) for r in rows)
                lines.append("  </%s>" % element)
        lines.append("</EcoFeeReport>")
        return "\n".join(lines) + "\n"

    def endunload(self, name, param):
        path = os.path.join(self.folder or name, self.file_name())
        text = self.document()
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        self.written.append(path)
        self._reset()
        return True
