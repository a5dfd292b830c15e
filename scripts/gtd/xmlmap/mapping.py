"""The declaration as an ESADout_CU document of the customs album 5.23.0.

The export tells an unload map every table, record and field of a declaration
(startunload ... endunload, once per declaration). ESADoutWriter keeps what it
is told and, at the end of the declaration, writes the goods declaration as an
ESADout_CU document: into the file it was made for, or into the XML folder the
export names. Which field goes where is the table of gtd.xmlmap.boxes; the
order and namespace of each element and the elements the album requires come
from gtd.xmlmap.album (the carried schemas). A declaration missing a box the
schema requires is refused with the box named; the document is then checked
against the album's schema, and one that does not validate is not written
either: the user sees each error with its line, the element's path and the box
and goods item it came from, and the export does not count the declaration.
"""

import datetime

from gtd.xmlmap import CollectingMap, album, boxes

SCHEMA = "ESADout_CU.xsd"
DOCUMENT_MODE = "1006107E"
HEAD = "DBRHEAD.DBF"
GOODS = "DBRTOVAR.DBF"

# the prefixes the album's own documents use
_PREFIX = {
    "CommonAggregateTypes": "cat_ru", "CommonLeafTypes": "clt_ru",
    "CUESADCommonAggregateTypesCust": "catESAD_cu", "CUESADCommonLeafTypes": "cltESAD_cu",
    "CUESADDTSCommonAggregateTypes": "cat_EDTS_cu", "RUSCommonAggregateTypes": "RUScat_ru",
    "RUSCommonLeafTypes": "RUSclt_ru", "RUDeclCommonAggregateTypesCust": "RUDECLcat",
    "RUCommonAggregateTypes": "catESAD_ru", "RUESADDTSCommonAggregateTypes": "cat_EDTS_ru",
    "RUCommonLeafTypes": "cltESAD_ru", "Categories": "cat",
}


def _prefix(ns):
    parts = ns.split(":")
    return _PREFIX.get(parts[-2] if len(parts) > 2 else ns, "ns%d" % album.NAMESPACES.index(ns))


class DocumentError(ValueError):
    """A box the document cannot take: its text names the box and the element."""


def _new_document_id():
    """A new document's identifier. uuid is imported here: at import it brings
    platform, enum and re, which the scripts' start would pay for every run."""
    import uuid

    return str(uuid.uuid4()).upper()


def _escape(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


_children = {}


def _defs(type_index):
    """The child elements of a type by name: (position, namespace, type, least, most, choice, length)."""
    d = _children.get(type_index)
    if d is None:
        d = {}
        for pos, (name, ns, ctype, low, high, choice, length) in enumerate(album.TYPES[type_index]):
            d.setdefault(name, (pos, ns, ctype, low, high, choice, length))
        _children[type_index] = d
    return d


class Element:
    """One element of the document; `box` and `item` say where its value came from."""

    __slots__ = ("ns", "name", "type", "text", "box", "item", "children", "attrs", "pos", "where")

    def __init__(self, ns, name, type_index=-1, text=None, box=None, item=None, pos=0):
        self.ns = ns
        self.name = name
        self.type = type_index
        self.text = text
        self.box = box
        self.item = item
        self.pos = pos
        self.children = []
        self.attrs = []
        self.where = ""

    def _define(self, name):
        if self.type < 0:
            raise DocumentError("элемент %s не может содержать %s" % (self.name, name))
        d = _defs(self.type).get(name)
        if d is None:
            raise DocumentError("в элементе %s нет элемента %s по схеме альбома" % (self.name, name))
        return d

    def make(self, name, text=None, box=None, item=None):
        """A new child element of that name (another one when there is one already)."""
        pos, ns, ctype, _low, _high, _choice, _length = self._define(name)
        child = Element(album.NAMESPACES[ns], name, ctype, text, box, item, pos)
        child.where = self.where + "/" + name
        self.children.append(child)
        return child

    def find(self, name):
        for c in self.children:
            if c.name == name:
                return c
        return None

    def ensure(self, path, box=None, item=None):
        """The element at the path of names, made where missing."""
        e = self
        for name in path.split("/"):
            c = e.find(name)
            e = c if c is not None else e.make(name, box=box, item=item)
        return e

    def length(self, name):
        return self._define(name)[6]

    def ordered(self):
        return sorted(self.children, key=lambda c: c.pos)  # stable: repeated elements keep their order


def root_element(name):
    ns, type_index = album.ROOTS[name]
    e = Element(album.NAMESPACES[ns], name, type_index)
    e.where = "/" + name
    return e


def serialize(root):
    """The document's text (one element per line) and, by line number, the elements."""
    lines = ['<?xml version="1.0" encoding="utf-8"?>']
    where = {}
    used = set()

    def collect(e):
        used.add(e.ns)
        for c in e.children:
            collect(c)

    collect(root)

    def qname(e):
        return e.name if e.ns == root.ns else _prefix(e.ns) + ":" + e.name

    def emit(e, depth):
        q = qname(e)
        attrs = "".join(' %s="%s"' % (k, _escape(v)) for k, v in e.attrs)
        if depth == 0:
            attrs = ' xmlns="%s"' % root.ns + "".join(
                ' xmlns:%s="%s"' % (_prefix(u), u) for u in album.NAMESPACES if u in used and u != root.ns) + attrs
        pad = "  " * depth
        where[len(lines) + 1] = e
        if e.children:
            lines.append("%s<%s%s>" % (pad, q, attrs))
            for c in e.ordered():
                emit(c, depth + 1)
            lines.append("%s</%s>" % (pad, q))
        else:
            lines.append("%s<%s%s>%s</%s>" % (pad, q, attrs, _escape(e.text or ""), q))

    emit(root, 0)
    return "\n".join(lines) + "\n", where


def node_paths(root):
    """The path of each element of the document with its place among its namesakes
    ("/ESADout_CU/ESADout_CUGoodsShipment[1]/ESADout_CUGoods[2]"), by the element's id: where a
    finding points for the control locator."""
    paths = {}

    def walk(e, path):
        paths[id(e)] = path
        seen = {}
        for c in e.ordered():
            seen[c.name] = seen.get(c.name, 0) + 1
            walk(c, "%s/%s[%d]" % (path, c.name, seen[c.name]))

    walk(root, "/" + root.name)
    return paths


def missing_elements(root, rules_by_path):
    """(path, box, item, node) of each element the schema requires below an element the document
    has, in document order; the node is its path with the places of its parents (`node_paths`)."""
    out = []
    nodes = node_paths(root)

    def walk(e, path):
        if e.type >= 0:
            have = {c.name for c in e.children}
            groups = {}
            for name, _ns, _t, low, _high, choice, _l in album.TYPES[e.type]:
                if choice:
                    groups.setdefault(choice, []).append(name)
                elif low > 0 and name not in have:
                    sub = (path + "/" + name).lstrip("/")
                    out.append((e.where + "/" + name, rules_by_path.get(sub, e.box), e.item,
                                nodes.get(id(e), e.where) + "/" + name))
            for c in e.ordered():
                walk(c, (path + "/" + c.name).lstrip("/") if path or c is not root else "")

    walk(root, "")
    return out


class Finding(str):
    """A refusal line for the user that knows the node it is about (empty: none)."""

    def __new__(cls, text, node=""):
        line = str.__new__(cls, text)
        line.node = node
        return line


# --- values ------------------------------------------------------------------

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
    """A decimal amount or quantity as the album writes it; None for an empty value."""
    if value is None or value == "":
        return None
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return _text(float(value))
    text = str(value).strip().replace(",", ".").replace(" ", "").rstrip("%")
    if not text:
        return None
    try:
        return _text(float(text))
    except ValueError:
        return text  # the schema names the box


def _date(value):
    if isinstance(value, (datetime.date, datetime.datetime)):
        return value.strftime("%Y-%m-%d")
    from gtd.xmlmap.maputils import str_to_date
    d = str_to_date(value)
    return d.strftime("%Y-%m-%d") if d else _text(value)


_YES = ("1", "true", "да", "д", "y", "yes", "t")


def convert(kind, value, field_values=None):
    """The element texts (a list: "parts" gives several) of a field's value; empty when the box is empty."""
    if kind in ("num", "total"):
        n = _number(value)
        return [n] if n is not None else []
    if kind == "sum":
        n = _number(value)
        try:
            return [n] if n is not None and float(n) != 0 else []
        except ValueError:
            return [n]  # the schema names the box
    if kind == "int":
        n = _number(value)
        if n is None:
            return []
        return [n[:-2] if n.endswith(".0") else n]
    text = _text(value)
    if not text:
        return []
    if kind == "date":
        return [_date(value)]
    if kind == "time":
        return [_date(value) + "T00:00:00"]
    if kind == "bool":
        return ["true" if text.lower() in _YES else "false"]
    if kind == "cur":
        digits = text.zfill(3) if text.isdigit() else text
        return [boxes.CURRENCIES.get(digits, text.upper())]
    if kind == "parts":
        return [text[i:i + 250] for i in range(0, len(text), 250)]
    if kind in ("inn", "kpp"):
        inn, _, kpp = text.partition("/")
        part = (inn if kind == "inn" else kpp).strip()
        return [part] if part else []
    return [text]


def _put(parent, path, kind, texts, box, item):
    """Writes the texts at the path below the parent (one element per text for a repeated last step)."""
    steps = path.split("/")
    holder = parent.ensure("/".join(steps[:-1]), box, item) if len(steps) > 1 else parent
    last = steps[-1]
    limit = holder.length(last)
    for text in texts:
        if kind == "" and limit:
            text = text[:limit]
        holder.make(last, text, box, item)


def _apply(parent, rules, record, item=None):
    for box, field, path, kind in rules:
        texts = convert(kind, record.get(field))
        if texts:
            _put(parent, path, kind, texts, box, item)


def _apply_method(parent, rules, record, item):
    """A sheet's columns 11-24: the totals only when the sheet has a calculation."""
    _apply(parent, [r for r in rules if r[3] != "total"], record, item)
    if rules and parent.find(rules[0][2].split("/", 1)[0]) is not None:
        _apply(parent, [r for r in rules if r[3] == "total"], record, item)


def _rows_of(tables, name):
    return tables.get(name) or tables.get(name.replace(".DBF", "")) or []


def _box_b(tables):
    """The rows of box B: the payments of box 47 summed by kind and way of payment."""
    sums = {}
    for r in _rows_of(tables, "DBRPLATR.DBF"):
        kind = _text(r.get("G471"))
        amount = _number(r.get("G474"))
        if not kind or amount is None:
            continue
        key = (kind, _text(r.get("G475")))
        try:
            sums[key] = sums.get(key, 0.0) + float(amount)
        except ValueError:
            pass
    return [{"G471": k, "G475": w, "G474": round(v, 2)} for (k, w), v in sorted(sums.items())]


_RULE_BOXES = {}


def _rule_boxes(kind="ESADout_CU"):
    """The box of each element path the rules write (the names of required elements' boxes)."""
    d = _RULE_BOXES.get(kind)
    if d is None:
        if kind == "ESADout_CU":
            rules = [(b, p) for b, _t, _f, p, _k in boxes.all_rules()]
        else:
            head = boxes.DTS3_HEAD if kind == "DTSout" else boxes.DTS_HEAD
            rules = [(b, p) for b, _f, p, _k in head]
            goods = boxes.DTS_GOODS_ELEMENT.get(kind, "DTSout_CUGoodsCustomsCost") + "/"
            rules += [(b, goods + p) for b, _f, p, _k in boxes.DTS_GOODS]
            for _forms, _methods, method_rules in boxes.DTS_METHODS.get(kind, ()):
                rules += [(b, goods + p) for b, _f, p, _k in method_rules]
        d = {}
        for b, path in rules:
            d.setdefault(path, b)
            parts = path.split("/")
            for i in range(1, len(parts)):
                d.setdefault("/".join(parts[:i]), b)
        _RULE_BOXES[kind] = d
    return d


def file_name_for(number):
    """The file of a declaration in the XML folder: its number with "/" as "_"."""
    name = "".join(c if c.isalnum() or c in "-_" else "_" for c in (number or "gtdout"))
    return name + ".xml"


def build_document(head, goods, now=None, tables=None, document_id=None):
    """The ESADout_CU document of one declaration from its head and goods records and the row tables."""
    tables = tables or {}
    now = now or datetime.datetime.now()
    root = root_element("ESADout_CU")
    root.attrs.append(("DocumentModeID", DOCUMENT_MODE))
    root.make("DocumentID", document_id or _new_document_id())
    info = root.make("EECEDocHeaderAddInfo")
    info.make("EDocCode", "R.036")
    info.make("EDocDateTime", now.strftime("%Y-%m-%dT%H:%M:%S"))
    _apply(root, boxes.HEAD, head)
    shipment = root.ensure("ESADout_CUGoodsShipment")
    for table, _box, element, rules, (selector, value) in boxes.HEAD_ROWS:
        for row in _rows_of(tables, table):
            if _text(row.get(selector)) == value:
                _apply(root.ensure(element.rsplit("/", 1)[0]).make(element.rsplit("/", 1)[1]), rules, row)
    by_item = {}  # table -> goods item -> its rows, in their order
    for table, _box, _element, _rules in boxes.GOODS_ROWS:
        grouped = by_item.setdefault(table, {})
        for row in _rows_of(tables, table):
            grouped.setdefault(_text(row.get("G32")), []).append(row)
    for record in goods:
        item = _text(record.get("G32"))
        g = shipment.make("ESADout_CUGoods", box="32", item=item)
        _apply(g, boxes.GOODS, record, item)
        for table, box, element, rules in boxes.GOODS_ROWS:
            for row in by_item[table].get(item, ()):
                _apply(g.make(element, box=box, item=item), rules, row, item)
    box_b = _box_b(tables)
    if box_b:
        path, rules = boxes.BOX_B[1], boxes.BOX_B[2]
        holder = root.ensure(path.rsplit("/", 1)[0])
        for row in box_b:
            _apply(holder.make(path.rsplit("/", 1)[1], box="B"), rules, row)
    if shipment.find("ESADout_CUDeclarant") is None:
        shipment.make("ESADout_CUDeclarant", box="14")  # required: its boxes are named below
    return root


def missing_lines(root):
    """The required elements the document lacks, for the user: path and box."""
    lines = []
    for path, box, item, node in missing_elements(root, _rule_boxes(root.name)):
        text = "%s: не заполнен обязательный элемент" % path
        if box:
            text += " (графа %s%s)" % (box, ", товар %s" % item if item else "")
        lines.append(Finding(text, node))
    return lines


def validate(text, schema=SCHEMA):
    """The schema's errors as (line, path, message); empty when it validates."""
    import _system
    return [tuple(e) for e in _system.validate_xml(text, schema)]


def error_lines(errors, where, nodes=None):
    """The errors for the user: line, path, text and, where known, box and goods item; each knows
    its element's node when `nodes` (`node_paths`) holds it."""
    lines = []
    for line, path, message in errors:
        text = "строка %s, %s: %s" % (line, path or "документ", message)
        e = where.get(int(line or 0))
        if e is not None and e.box:
            text += " (графа %s%s)" % (e.box, ", товар %s" % e.item if e.item else "")
        lines.append(Finding(text, (nodes or {}).get(id(e), "") if e is not None else ""))
    return lines


def document_text(tables, now=None, document_id=None):
    """(text, refusal lines) of the declaration the tables hold; the lines empty when it validates."""
    heads = tables.get(HEAD) or tables.get("DBRHEAD") or [{}]
    try:
        root = build_document(heads[0], _rows_of(tables, GOODS), now, tables, document_id)
    except DocumentError as e:
        return None, [str(e)]
    missing = missing_lines(root)
    if missing:
        return None, missing
    text, where = serialize(root)
    return text, error_lines(validate(text), where, node_paths(root))


def dts_document(tables, now=None):
    """(root, schema) of the customs value declaration the tables hold; (None, None) when they hold none."""
    heads = tables.get("SBRHEAD.DBF") or tables.get("SBRHEAD") or []
    if not heads:
        return None, None
    form = _text(heads[0].get("FORM")) or "1"
    root_name, mode = boxes.DTS_SCHEMA.get(form, boxes.DTS_SCHEMA["1"])
    now = now or datetime.datetime.now()
    root = root_element(root_name)
    root.attrs.append(("DocumentModeID", mode))
    root.make("DocumentID", _new_document_id())
    decl = dict((tables.get(HEAD) or tables.get("DBRHEAD") or [{}])[0])
    decl.update(heads[0])
    sheets = _rows_of(tables, "SBRSSTC.DBF")
    if root_name == "DTSout":
        # the additional sheets: one a goods item beyond the main sheet's first
        if _number(decl.get("KOLDOPL")) is None:
            decl["KOLDOPL"] = max(len(sheets) - 1, 0)
        # column 24 is in US dollars: the unload names the dollar by its letters, which a workplace
        # without the currency classifier cannot give
        if not _text(decl.get("TAMST_KODV")):
            decl["TAMST_KODV"] = "840"
        _apply(root, boxes.DTS3_HEAD, decl)
    else:
        _apply(root, boxes.DTS_HEAD, decl)
    codes = {_text(g.get("G32")): g.get("G33") for g in _rows_of(tables, GOODS)}
    head_method = _text(decl.get("NMET"))
    for row in sheets:
        line = dict(row)
        line.setdefault("G33", codes.get(_text(row.get("G32"))))
        item = _text(row.get("G32"))
        sheet = root.make(boxes.DTS_GOODS_ELEMENT[root_name], box="ДТС", item=item)
        _apply(sheet, boxes.DTS_GOODS, line, item)
        # a sheet of its own method (method 6 by the goods item's) or the declaration's; method 6
        # writes the calculation of the method it rests on
        method = _text(line.get("NMET")) or head_method
        if method == "6":
            method = _text(line.get("NMET6")) or _text(decl.get("NMET6")) or method
        _apply_method(sheet, boxes.dts_method_rules(root_name, form, method), line, item)
    return root, root_name + ".xsd"


def container_text(documents):
    """The ED_Container that packs the documents' texts (each without its XML declaration)."""
    root = root_element("ED_Container")
    root.attrs.append(("DocumentModeID", "1006058E"))
    root.make("DocumentID", _new_document_id())
    text, _where = serialize(root)
    inner = []
    for doc in documents:
        body = doc.split("?>", 1)[1].strip() if doc.startswith("<?xml") else doc.strip()
        inner.append("  <ContainerDoc>\n    <DocBody>\n" + body + "\n    </DocBody>\n  </ContainerDoc>")
    head, tail = text.rsplit("</ED_Container>", 1)
    return head + "\n".join(inner) + "\n</ED_Container>" + tail


def package_text(tables, now=None, document_id=None):
    """(text, refusal lines) of everything the export writes for a declaration: its ESADout_CU document,
    or, when it has a customs value declaration, an ED_Container with both, each validated by its own root."""
    text, problems = document_text(tables, now, document_id)
    if problems:
        return None, problems
    try:
        dts, schema = dts_document(tables, now)
    except DocumentError as e:
        return None, [str(e)]
    if dts is None:
        return text, []
    missing = missing_lines(dts)
    if missing:
        return None, [Finding("%s: %s" % (schema, m), m.node) for m in missing]
    dts_text, where = serialize(dts)
    problems = error_lines(validate(dts_text, schema), where, node_paths(dts))
    if problems:
        return None, [Finding("%s: %s" % (schema, p), p.node) for p in problems]
    packed = container_text([text, dts_text])
    problems = [tuple(e) for e in validate(packed, "ED_Container.xsd")]
    if problems:
        return None, ["ED_Container.xsd: %s" % (p[2],) for p in problems]
    return packed, []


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
        self.findings = []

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
        tables = self.tables
        number = _text(heads[0].get("ND"))
        self._reset()
        text, problems = package_text(tables)
        # (line, node) of each refusal line: the check's list leads from a line to its box
        self.findings = [(str(p), getattr(p, "node", "")) for p in problems]
        if problems:
            message = ("Декларация %s не выгружена в XML: документ не прошёл проверку по схеме %s\n"
                       % (number, SCHEMA)) + "\n".join(problems)
            self._warn(message)
            return False
        if self.file:
            path = self.file
        else:
            import os  # here, not at the import: the scripts' start does without os

            path = os.path.join(self.folder or ".", file_name_for(number))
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


def get_mapping_object(file, extra=None):
    """The map of the export into one file; "eco" gives the environmental fee report's map."""
    if file == "eco":
        from gtd.xmlmap.ecofee import EcoFeeWriter
        return EcoFeeWriter()
    return ESADoutWriter(file)


_registered = None


def writer():
    """The writer every export tells, made at its first need: by register, or
    by the object the package registers for it at its start (gtd)."""
    global _registered
    if _registered is None:
        _registered = ESADoutWriter()
    return _registered


def register():
    """Registers the writer with the host once: it then receives every export.
    The package's start has registered it already (gtd, through the object
    that makes it at the first export): a call then only makes it."""
    import gtd

    if not getattr(gtd, "_writer_registered", False):
        import _system

        _system.register_unloadmap(writer())
        gtd._writer_registered = True
    return writer()


def written_files():
    """The files the registered writer has written, in order: the export shows the last one on request."""
    return list(_registered.written) if _registered is not None else []


def check_writer(file):
    """A writer of the one file "Проверка XML" shows: its refusal lines kept in `problems`, none shown."""
    w = ESADoutWriter(file)
    w.problems = []
    w.warn = w.problems.append
    return w
