"""The declaration as an ESADout_CU document of the customs album 5.x.

The export tells an unload map every table, record and field of a declaration
(startunload ... endunload, once per declaration). ESADoutWriter keeps what it
is told and, at the end of the declaration, writes the goods declaration as an
ESADout_CU document: into the file it was made for, or into the XML folder the
export names. The document is checked against the album's schema first; one
that does not validate is not written, the user sees each error with its line,
the element's path and the box and goods item it came from, and the export
does not count the declaration.
"""

import datetime
import os
import uuid

from gtd.xmlmap import CollectingMap

# Each namespace as the schema that declares it states it: one album mixes
# namespace versions.
NS_ESAD = "urn:customs.ru:Information:CustomsDocuments:ESADout_CU:5.23.0"  # ESADout_CU.xsd
NS_CAT = "urn:customs.ru:CommonAggregateTypes:5.22.0"  # CommonAggregateTypesCust.xsd
NS_RUS = "urn:customs.ru:RUSCommonAggregateTypes:5.22.0"  # RUSCommonAggregateTypes.xsd
NS_CESAD = "urn:customs.ru:CUESADCommonAggregateTypesCust:5.22.0"  # CUESADCommonAggregateTypesCust.xsd

PREFIXES = ((NS_CAT, "cat_ru"), (NS_RUS, "RUScat_ru"), (NS_CESAD, "catESAD_cu"))
SCHEMA = "ESADout_CU.xsd"
DOCUMENT_MODE = "1006107E"

HEAD = "DBRHEAD.DBF"
GOODS = "DBRTOVAR.DBF"


def _escape(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


class Element:
    """One element of the document; `box` and `item` say where its value came from."""

    def __init__(self, ns, name, text=None, box=None, item=None):
        self.ns = ns
        self.name = name
        self.text = text
        self.box = box
        self.item = item
        self.children = []
        self.attrs = []

    def add(self, ns, name, text=None, box=None, item=None):
        child = Element(ns, name, text, box, item)
        self.children.append(child)
        return child


def _qname(ns, name):
    for uri, prefix in PREFIXES:
        if uri == ns:
            return prefix + ":" + name
    return name


def serialize(root):
    """The document's text (one element per line) and, by line number, the elements."""
    lines = ['<?xml version="1.0" encoding="utf-8"?>']
    where = {}

    def emit(e, depth):
        q = _qname(e.ns, e.name)
        attrs = "".join(' %s="%s"' % (k, _escape(v)) for k, v in e.attrs)
        if depth == 0:
            attrs = ' xmlns="%s"' % NS_ESAD + "".join(
                ' xmlns:%s="%s"' % (p, u) for u, p in PREFIXES) + attrs
        pad = "  " * depth
        where[len(lines) + 1] = e
        if e.children:
            lines.append("%s<%s%s>" % (pad, q, attrs))
            for c in e.children:
                emit(c, depth + 1)
            lines.append("%s</%s>" % (pad, q))
        else:
            lines.append("%s<%s%s>%s</%s>" % (pad, q, attrs, _escape(e.text or ""), q))

    emit(root, 0)
    return "\n".join(lines) + "\n", where


def _text(value):
    if value is None:
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float):
        text = ("%.6f" % value).rstrip("0").rstrip(".")
        return text or "0"
    if isinstance(value, (datetime.date, datetime.datetime)):
        return value.strftime("%Y-%m-%d")
    return str(value).strip()


def _number(value):
    """A decimal amount or quantity; None for an empty or zero-less value."""
    if value is None or value == "":
        return None
    try:
        return _text(float(str(value).replace(",", ".")))
    except ValueError:
        return _text(value)


def file_name_for(number):
    """The file of a declaration in the XML folder: its number with "/" as "_"."""
    name = "".join(c if c.isalnum() or c in "-_" else "_" for c in (number or "gtdout"))
    return name + ".xml"


def build_document(head, goods, now=None):
    """The ESADout_CU document of one declaration from its head and goods records."""
    now = now or datetime.datetime.now()
    root = Element(NS_ESAD, "ESADout_CU")
    root.attrs.append(("DocumentModeID", DOCUMENT_MODE))
    root.add(NS_CAT, "DocumentID", str(uuid.uuid4()).upper())
    info = root.add(NS_ESAD, "EECEDocHeaderAddInfo")
    info.add(NS_RUS, "EDocCode", "R.036")
    info.add(NS_RUS, "EDocDateTime", now.strftime("%Y-%m-%dT%H:%M:%S"))
    root.add(NS_ESAD, "CustomsProcedure", _text(head.get("G011")), box="1")
    mode = _text(head.get("G012"))
    if mode:
        root.add(NS_ESAD, "CustomsModeCode", mode, box="1")
    root.add(NS_ESAD, "RecipientCountryCode", "RU")
    number = _text(head.get("ND"))
    if number:
        # the declarant's own number of the document: the program finds the declaration by it on a load
        root.add(NS_ESAD, "RegNumberDoc", number[:50])
    shipment = root.add(NS_ESAD, "ESADout_CUGoodsShipment")
    total = _text(head.get("G05"))
    if total:
        shipment.add(NS_CESAD, "TotalGoodsNumber", total, box="5")
    consignor = _text(head.get("G022"))
    if consignor:
        party = shipment.add(NS_ESAD, "ESADout_CUConsignor")
        party.add(NS_CAT, "OrganizationName", consignor[:150], box="2")
        party.add(NS_CAT, "RFOrganizationFeatures")
    declarant = shipment.add(NS_ESAD, "ESADout_CUDeclarant")
    name = _text(head.get("G142"))
    if name:
        declarant.add(NS_CAT, "OrganizationName", name[:150], box="14")
    declarant.add(NS_CAT, "RFOrganizationFeatures")
    for record in goods:
        item = _text(record.get("G32"))
        g = shipment.add(NS_ESAD, "ESADout_CUGoods")
        g.add(NS_CESAD, "GoodsNumeric", item, box="32", item=item)
        description = _text(record.get("G31_1"))
        for i in range(0, min(len(description), 1000), 250):
            g.add(NS_CESAD, "GoodsDescription", description[i:i + 250], box="31", item=item)
        for field, element, box in (("G35", "GrossWeightQuantity", "35"), ("G38", "NetWeightQuantity", "38"),
                                    ("G42", "InvoicedCost", "42")):
            value = _number(record.get(field))
            if value is not None:
                g.add(NS_CESAD, element, value, box=box, item=item)
        code = _text(record.get("G33"))
        g.add(NS_CESAD, "GoodsTNVEDCode", code, box="33", item=item)
    return root


def validate(text):
    """The schema's errors as (line, path, message); empty when it validates."""
    import _system
    return [tuple(e) for e in _system.validate_xml(text, SCHEMA)]


def error_lines(errors, where):
    """The errors for the user: line, path, text and, where known, box and goods item."""
    lines = []
    for line, path, message in errors:
        text = "строка %s, %s: %s" % (line, path or "документ", message)
        e = where.get(int(line or 0))
        if e is not None and e.box:
            text += " (графа %s%s)" % (e.box, ", товар %s" % e.item if e.item else "")
        lines.append(text)
    return lines


class ESADoutWriter(CollectingMap):
    """An unload map writing each declaration it is told as an ESADout_CU document.

    `file`: the one file to write (the export of a single declaration); without
    it each declaration goes into the XML folder under `file_name_for`.
    """

    def __init__(self, file=None, warn=None):
        CollectingMap.__init__(self)
        self.file = file
        self.warn = warn
        self.folder = ""
        self.count = 0
        self.map_name = "all"
        self.written = []

    def startunload(self, name, param, extra=None):
        self.folder = name
        self.count = int(param) % 10000  # the flags sit above the count
        self._reset()
        return None

    def setinfo(self, text):
        self.map_name = text

    def endunload(self, name, param):
        heads = self.tables.get(HEAD) or []
        if not heads:
            self._reset()
            return True
        head = heads[0]
        text, where = serialize(build_document(head, self.tables.get(GOODS) or []))
        errors = validate(text)
        number = _text(head.get("ND"))
        self._reset()
        if errors:
            message = ("Декларация %s не выгружена в XML: документ не прошёл проверку по схеме %s\n"
                       % (number, SCHEMA)) + "\n".join(error_lines(errors, where))
            self._warn(message)
            return False
        path = self.file or os.path.join(self.folder or ".", file_name_for(number))
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        self.written.append(path)
        return True

    def _warn(self, message):
        if self.warn is not None:
            self.warn(message)
            return
        import _system
        if _system.getappstatus() == 1:  # a silent export: no window, the journal when there is one
            try:
                _system.log(message)
            except Exception:
                pass
            return
        _system.warning(message)


def get_mapping_object(file):
    """The map of the export into one file."""
    return ESADoutWriter(file)


_registered = None


def register():
    """Registers the writer with the host once: it then receives every export."""
    global _registered
    if _registered is None:
        import _system
        _registered = ESADoutWriter()
        _system.register_unloadmap(_registered)
    return _registered
