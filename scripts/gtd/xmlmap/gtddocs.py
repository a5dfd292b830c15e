# SPDX-License-Identifier: GPL-3.0-or-later
"""The XML of a declaration's own documents (the invoice window's "Выгрузить в
XML" and "Преобразовать").

write_xml(kind) writes the current document of the kind into an XML file of
the folder the user chooses (starting at the output path of section
"Инвойс"). "Invoice" is the invoice of the window (the current ODoc
record and its rows ODoc_d, read back from the database after the window
posted them), written as the customs album's invoice document (root Invoice,
DocumentModeID 1002007E, its namespaces and element order). A document that
lacks an element the album requires is not written: the user sees each
missing element with the invoice's field it comes from. Other kinds are not
written by this package.

multi_transform() rewrites the current document's rows. The default package
keeps no transformation rules, so multi_transform changes nothing; a site
package may replace this module.
"""

import datetime
import os
import re
import uuid
from xml.sax.saxutils import escape

DATABASE = "Данные"

INVOICE_MODE = "1002007E"
NS_INV = "urn:customs.ru:Information:CommercialFinanceDocuments:Invoice:5.22.0"
NS_CAT = "urn:customs.ru:CommonAggregateTypes:5.22.0"
NS_COMFIN = "urn:customs.ru:Information:CommercialFinanceDocuments:CommercialFinanceCommonAgregateTypesCust:5.22.0"
_PREFIX = {NS_INV: "inv", NS_CAT: "cat_ru", NS_COMFIN: "catComFin_ru"}


class InvoiceXmlError(ValueError):
    """An invoice the album's document cannot be made of: the text names what is missing."""


def _connect(dbname):
    from gtd import db
    return db.connect(dbname)


def _mark(con):
    return "%s" if type(con).__module__.startswith("psycopg2") else "?"


def _rows(cur):
    names = [d[0] for d in cur.description]
    return [dict(zip(names, row)) for row in cur.fetchall()]


def read_invoice(doc_id, connect=None):
    """(header, rows in row order, declaration) of the invoice ODoc.ID = doc_id."""
    con = (connect or _connect)(DATABASE)
    try:
        cur = con.cursor()
        mark = _mark(con)
        cur.execute('SELECT * FROM "ODoc" WHERE "ID" = %s' % mark, (int(doc_id),))
        heads = _rows(cur)
        if not heads:
            raise InvoiceXmlError("Инвойс %s не найден" % doc_id)
        cur.execute('SELECT * FROM "ODoc_d" WHERE "MainID" = %s ORDER BY "G32"' % mark, (int(doc_id),))
        rows = _rows(cur)
        cur.execute('SELECT * FROM "Decl" WHERE "ND" = %s' % mark, (heads[0].get("ND"),))
        decl = (_rows(cur) or [{}])[0]
        con.commit()
    finally:
        con.close()
    return heads[0], rows, decl


# ---- values -----------------------------------------------------------------

def _text(value):
    if value is None:
        return ""
    if isinstance(value, float) and value == int(value):
        return str(int(value))
    return re.sub(r"\s+", " ", str(value)).strip()


def _number(value):
    """The value as a number, or None when it is empty or not one."""
    if value is None or value == "":
        return None
    if isinstance(value, (int, float)):
        return float(value)
    try:
        return float(str(value).strip().replace(",", "."))
    except ValueError:
        return None


def _amount(value, places=2):
    text = ("%.*f" % (places, value)).rstrip("0").rstrip(".")
    return text if text not in ("", "-0") else "0"


def _date(value):
    """YYYY-MM-DD of a date field (a date, a text beginning with one, or the day number of the
    host's calendar), or "" when unset; the placeholder day 1901-01-01 counts as unset."""
    day = None
    if isinstance(value, datetime.datetime):
        day = value.date()
    elif isinstance(value, datetime.date):
        day = value
    elif isinstance(value, (int, float)) and value > 0:
        day = (datetime.datetime(1899, 12, 30) + datetime.timedelta(days=float(value))).date()
    elif isinstance(value, str):
        m = re.match(r"(\d{4})-(\d{2})-(\d{2})", value.strip())
        m2 = re.match(r"(\d{2})\.(\d{2})\.(\d{4})", value.strip())
        if m:
            day = datetime.date(int(m.group(1)), int(m.group(2)), int(m.group(3)))
        elif m2:
            day = datetime.date(int(m2.group(3)), int(m2.group(2)), int(m2.group(1)))
    if day is None or day <= datetime.date(1901, 1, 1):
        return ""
    return day.isoformat()


def _first_line(value):
    for line in str(value or "").splitlines():
        if line.strip():
            return _text(line)
    return ""


def _clip(text, size):
    return text[:size].strip()


def _currency_letters(digital):
    text = _text(digital)
    if re.match(r"^[A-Z]{3}$", text):
        return text
    if not text:
        return ""
    try:
        import _system
        letters = _text(_system.lookup("Valname", "BUK", "KOD", text))
    except Exception:
        letters = ""
    return letters if re.match(r"^[A-Z]{3}$", letters) else ""


def _country_a2(value):
    text = _text(value).upper()
    return text if re.match(r"^[A-Z]{2}$", text) else ""


# ---- the document -------------------------------------------------------------

class _E:
    """An element: namespace, name, text or children."""

    def __init__(self, ns, name, text=None):
        self.ns, self.name, self.text, self.children, self.attrs = ns, name, text, [], []

    def add(self, ns, name, text=None):
        e = _E(ns, name, text)
        self.children.append(e)
        return e

    def put(self, ns, name, text):
        """The element when the text is not empty."""
        if text:
            self.add(ns, name, text)


def _serialize(root):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>']

    def emit(e, depth, top):
        tag = "%s:%s" % (_PREFIX[e.ns], e.name)
        attrs = ""
        if top:
            attrs += "".join(' xmlns:%s="%s"' % (p, ns) for ns, p in _PREFIX.items())
        attrs += "".join(' %s="%s"' % (k, escape(v, {'"': "&quot;"})) for k, v in e.attrs)
        pad = "  " * depth
        if e.children:
            lines.append("%s<%s%s>" % (pad, tag, attrs))
            for c in e.children:
                emit(c, depth + 1, False)
            lines.append("%s</%s>" % (pad, tag))
        else:
            lines.append("%s<%s%s>%s</%s>" % (pad, tag, attrs, escape(e.text or ""), tag))

    emit(root, 0, True)
    return "\n".join(lines) + "\n"


def _participant(parent, name, company_id, kpp, title):
    p = parent.add(NS_INV, name)
    inn = _text(company_id)
    if re.match(r"^(\d{10}|\d{12})$", inn):
        p.add(NS_COMFIN, "CompanyID", inn)
    kpp = _text(kpp)
    if re.match(r"^\d{9}$", kpp):
        p.add(NS_COMFIN, "KPPCode", kpp)
    p.add(NS_COMFIN, "Name", _clip(title, 150))
    return p


def invoice_document(head, rows, decl, document_id=None):
    """The album's Invoice document of the invoice's header, rows and declaration: (text, missing).

    `missing` lists, for the user, each required element the invoice cannot fill; the text is
    None then."""
    missing = []

    def need(text, what):
        if not text:
            missing.append(what)
        return text

    root = _E(NS_INV, "Invoice")
    root.attrs.append(("DocumentModeID", INVOICE_MODE))
    root.add(NS_CAT, "DocumentID", document_id or str(uuid.uuid4()).upper())
    currency = _currency_letters(head.get("KodVal"))
    root.add(NS_INV, "CurrencyCode", need(currency, "CurrencyCode: буквенный код валюты инвойса (Валюта расчета)"))
    places = sum(int(_number(r.get("G311")) or 0) for r in rows)
    if places > 0:
        root.add(NS_INV, "PlacesQuantity", str(places))
    gross = sum(_number(r.get("G35")) or 0 for r in rows)
    net = sum(_number(r.get("G38")) or 0 for r in rows)
    if gross > 0:
        root.add(NS_INV, "GrossWeightQuantity", _amount(gross, 6))
    if net > 0:
        root.add(NS_INV, "NetWeightQuantity", _amount(net, 6))
    cost = sum(_number(r.get("G42")) or 0 for r in rows)
    root.add(NS_INV, "GCost", _amount(cost))
    root.add(NS_INV, "TotalCost", _amount(cost))
    root.put(NS_INV, "PaymentPeriod", _clip(_text(head.get("G21N")), 50))

    # the export invoice keeps name and address in one text: the name is its first line
    buyer = _first_line(head.get("G08"))
    seller = _first_line(head.get("G02"))
    _participant(root, "Buyer", head.get("G084C"), head.get("G084B"),
                 need(buyer, "Buyer/Name: покупатель (G08)"))
    _participant(root, "Seler", None, None, need(seller, "Seler/Name: продавец (G02)"))

    for number, r in enumerate(rows, 1):
        g = root.add(NS_INV, "InvoiceGoods")
        where = "товар %s" % (_text(r.get("G32")) or number)
        g.put(NS_COMFIN, "GoodMarking", _clip(_text(r.get("G31_15")), 30))
        code = _text(r.get("G33"))
        if re.match(r"^\d{10}$", code):
            g.add(NS_COMFIN, "GoodsCode", code)
        description = _text(r.get("G312")) or _text(r.get("G312A"))
        need(description, "InvoiceGoods/GoodsDescription: наименование (G312), %s" % where)
        for i in range(0, min(len(description), 1000), 250):
            g.put(NS_COMFIN, "GoodsDescription", description[i:i + 250].strip())
        quantity = _number(r.get("G315A"))
        if quantity:
            g.add(NS_COMFIN, "GoodsQuantity", _amount(quantity, 6))
            g.put(NS_COMFIN, "MeasureUnitQualifierName", _clip(_text(r.get("G315")), 13))
        if _number(r.get("G35")):
            g.add(NS_COMFIN, "GrossWeightQuantity", _amount(_number(r.get("G35")), 6))
        if _number(r.get("G38")):
            g.add(NS_COMFIN, "NetWeightQuantity", _amount(_number(r.get("G38")), 6))
        total = _number(r.get("G42"))
        price = _number(r.get("price"))
        if price is None and total is not None and quantity:
            price = total / quantity
        if price is None:
            price = total
        need(total is not None, "InvoiceGoods/TotalCost: фактурная стоимость (G42), %s" % where)
        g.add(NS_COMFIN, "Price", _amount(price or 0, 6))
        g.add(NS_COMFIN, "TotalCost", _amount(total or 0))
        origin = _text(r.get("G34"))
        if re.match(r"^\d{3}$", origin):
            g.add(NS_COMFIN, "OriginCountryCode", origin)
        extra = [(name, _clip(_text(r.get(field)), size)) for name, field, size in (
            ("Manufacturer", "G317IZG", 150), ("TradeMark", "G317TVZ", 150), ("GoodsMark", "G31_14", 50),
            ("GoodsModel", "G31_15_MOD", 50), ("GoodsStandart", "G31_16", 50))]
        if any(text for _, text in extra):
            a = g.add(NS_COMFIN, "AdditionalGoodsDescription")
            for name, text in extra:
                a.put(NS_COMFIN, name, text)
    if not rows:
        missing.append("InvoiceGoods: строки инвойса")

    def first_of(field):
        """The field of the first row that has it, else the declaration's."""
        for r in rows:
            if _text(r.get(field)):
                return _text(r.get(field))
        return _text(decl.get(field))

    terms = root.add(NS_INV, "DeliveryTerms")
    terms.put(NS_COMFIN, "DeliveryPlace", _clip(first_of("G2021"), 40))
    code = first_of("G202").upper()
    terms.add(NS_COMFIN, "DeliveryTermsStringCode",
              need(code if re.match(r"^[A-Z]{3}$", code) else "",
                   "DeliveryTerms/DeliveryTermsStringCode: код условий поставки (G202)"))
    for name, field, what in (("DispatchCountryCode", "G15A", "страна отправления (графа 15)"),
                              ("TradingCountryCode", "G11", "торгующая страна (графа 11)"),
                              ("DestinationCountryCode", "G17A", "страна назначения (графа 17)")):
        terms.add(NS_INV, name, need(_country_a2(decl.get(field)), "DeliveryTerms/%s: %s" % (name, what)))

    reg = root.add(NS_INV, "Registration")
    reg.add(NS_CAT, "PrDocumentName", "Инвойс")
    reg.put(NS_CAT, "PrDocumentNumber", _clip(_text(head.get("Num")), 50))
    reg.put(NS_CAT, "PrDocumentDate", _date(head.get("Dat")))
    contract = _clip(_text(head.get("G444")), 50)
    contract_date = _date(head.get("G444D"))
    if contract or contract_date:
        c = root.add(NS_INV, "Contract")
        c.put(NS_CAT, "PrDocumentNumber", contract)
        c.put(NS_CAT, "PrDocumentDate", contract_date)
    if missing:
        return None, missing
    return _serialize(root), []


def invoice_file_name(head):
    number = _text(head.get("Num")) or _text(head.get("ID"))
    return "Invoice_%s.xml" % "".join(c if c.isalnum() or c in "-_" else "_" for c in number)


def write_invoice(doc_id, folder, connect=None, document_id=None):
    """Writes the invoice doc_id into the folder; answers the file's path."""
    head, rows, decl = read_invoice(doc_id, connect)
    text, missing = invoice_document(head, rows, decl, document_id)
    if missing:
        raise InvoiceXmlError("Инвойс не выгружен в XML: не заполнены обязательные элементы документа\n"
                              + "\n".join(missing))
    import xml.dom.minidom
    xml.dom.minidom.parseString(text.encode("utf-8"))  # well formed, or no file
    path = os.path.join(folder, invoice_file_name(head))
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


def write_xml(kind):
    if kind != "Invoice":
        raise RuntimeError("Выгрузка документа \"%s\" в XML пока не входит в программу." % kind)
    import _system
    doc_id = _text(_system.getfieldvalue("ODoc", "ID"))
    if not doc_id:
        raise InvoiceXmlError("Отсутствуют данные для выгрузки")
    folder = _system.select_output_path("Выберите путь для выгрузки инвойса", "Инвойс", True)
    if not folder:
        return None
    path = write_invoice(doc_id, folder)
    _system.showmessage("Инвойс выгружен в файл %s" % path)
    return path


def multi_transform():
    return None
