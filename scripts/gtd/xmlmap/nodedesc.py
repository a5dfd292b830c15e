"""Descriptions of the nodes of exchange documents, per document kind."""

_DESCRIPTIONS = {
    "1006107E": {"ESADout_CU": "Декларация на товары"},
    "1006043E": {"ESADout_CU": "Декларация на товары"},
    "1006112E": {"DTSout_CU": "Декларация таможенной стоимости"},
    "1006044E": {"DTSout_CU": "Декларация таможенной стоимости"},
    "1006111E": {"KDTout_CU": "Корректировка декларации на товары"},
    "1006003E": {"DCLLIST": "Опись документов"},
}

class DocConfig:
    def __init__(self, kind):
        self.kind = kind
        self.descriptions = _DESCRIPTIONS.get(kind, {})


def get_docidconfig(kind):
    return DocConfig(kind)


def get_nodedesc(config, path):
    """The description of the node: the kind's own table first, then the album
    schema's annotation, else the node's own name."""
    known = config.descriptions.get(path)
    if known:
        return known
    from gtd.xmlmap import albumschema

    return albumschema.annotation(path) or path.rsplit("/", 1)[-1]


def nodetablename(config, path, index):
    return _node(config, path)[0]


def nodefieldname(config, path, index):
    return _node(config, path)[1]


def nodevalues(config, path):
    """The node's description lines: the row group's selector ("NGR=18") of a row table."""
    return "\n".join("%s=%s" % pair for pair in _node(config, path)[2])


def noderecordnumber(config, path):
    """The element numbers of the node at a full path ("ESADout_CUGoods[2]/..."): for each row
    element on the way the unload table it goes to and its place among its kind (1 when the path
    gives none), one name=value line each."""
    rows = _map(getattr(config, "kind", ""))[1]
    lines = []
    walked = []
    for step in _steps(path):
        name, number = _numbered(step)
        walked.append(name)
        table = rows.get("/".join(_from_root(walked)))
        if table:
            lines.append("%s=%d" % (table, number))
    return "\n".join(lines)


# --- the node map ------------------------------------------------------------

# Document kind -> its document's root element.
_KIND_ROOTS = {"1006107E": "ESADout_CU", "1006043E": "ESADout_CU", "1006111E": "KDTout_CU",
               "1006112E": "DTSout_CU", "1006044E": "DTSout"}


def _steps(path):
    return [s for s in (path or "").strip().replace("\\", "/").split("/") if s.strip()]


def _numbered(step):
    """(name without prefix, number of the [n] it carries or 1) of a path step."""
    step = step.strip()
    number = 1
    if step.endswith("]") and "[" in step:
        at = step.index("[")
        try:
            number = int(step[at + 1:-1])
        except ValueError:
            pass
        step = step[:at]
    return step.split(":")[-1].lstrip("@"), number


def _from_root(names):
    """The names from the last document root on: a container's wrappers go."""
    from gtd.xmlmap import album
    for i in range(len(names) - 1, -1, -1):
        if names[i] in album.ROOTS:
            return names[i:]
    return names


def stripednodepath(path):
    """The node path as the node map knows it: no namespace prefixes, no [n] places, no
    attribute, the steps from the document's root ("ESADout_CU/.../GoodsTNVEDCode")."""
    names = [_numbered(s)[0] for s in _steps(path) if not s.strip().startswith("@")]
    return "/".join(_from_root(names))


_MAPS = {}


def _declaration_map():
    from gtd.xmlmap import boxes
    root = "ESADout_CU/"
    nodes = {root[:-1]: ("DBRHEAD", "", ())}
    rows = {root + boxes.GOODS_PATH: "DBRTOVAR"}
    for _b, field, path, _k in boxes.HEAD:
        nodes.setdefault(root + path, ("DBRHEAD", field, ()))
    goods = root + boxes.GOODS_PATH
    nodes[goods] = ("DBRTOVAR", "", ())
    for _b, field, path, _k in boxes.GOODS:
        nodes.setdefault(goods + "/" + path, ("DBRTOVAR", field, ()))
    for table, _box, element, rules in boxes.GOODS_ROWS:
        name = table.replace(".DBF", "")
        rows[goods + "/" + element] = name
        nodes[goods + "/" + element] = (name, "", ())
        for _b, field, path, _k in rules:
            nodes.setdefault(goods + "/" + element + "/" + path, (name, field, ()))
    for table, _box, element, rules, selector in boxes.HEAD_ROWS:
        name = table.replace(".DBF", "")
        rows[root + element] = name
        nodes[root + element] = (name, "", (selector,))
        for _b, field, path, _k in rules:
            nodes.setdefault(root + element + "/" + path, (name, field, (selector,)))
    return nodes, rows


# The adjustment's elements: its goods items below the shipment, their rows by the declaration's
# rules of the same box, box B below the payments.
_KDT_GOODS = "KDTout_CU/KDToutGoodsShipment/KDToutGoods"
_KDT_GOODS_ROWS = (("KDTPLATR", "KDToutCustomsPaymentCalculation", "DBRPLATR.DBF"),
                   ("KDTTECHD", "KDToutPresentedDocument", "DBRTECHD.DBF"),
                   ("KDTPREDD", "KDToutPrecedingDocument", "DBRPREDD"))
_KDT_BOX_B = ("KDTout_CU/KDToutGoodsShipment/KDToutPayments/KDToutCustomsPayment",
              (("GB1", "PaymentModeCode"), ("GB2", "PaymentAmount"), ("GB2_OLD", "PaymentPrevious"),
               ("SUMDIFF", "ChangeAmount"), ("GB5", "PaymentWayCode")))
# Header elements the adjustment shares with the declaration (its own boxes of the same names).
_KDT_HEAD_ELEMENTS = ("CustomsProcedure", "CustomsModeCode", "DeclarationKind", "FilledPerson/")


def _adjustment_map():
    from gtd.xmlmap import boxes
    nodes = {"KDTout_CU": ("KTDHEAD", "", ()), "KDTout_CU/KDTNumber": ("KTDHEAD", "NPP", ())}
    rows = {_KDT_GOODS: "KTDTOVAR"}
    for _b, field, path, _k in boxes.HEAD:
        if path.startswith(_KDT_HEAD_ELEMENTS):
            nodes.setdefault("KDTout_CU/" + path, ("KTDHEAD", field, ()))
    nodes[_KDT_GOODS] = ("KTDTOVAR", "", ())
    for _b, field, path, _k in boxes.GOODS:
        nodes.setdefault(_KDT_GOODS + "/" + path, ("KTDTOVAR", field, ()))
    rules = dict((t, r) for t, _b, _e, r in boxes.GOODS_ROWS)
    for table, element, source in _KDT_GOODS_ROWS:
        at = _KDT_GOODS + "/" + element
        rows[at] = table
        nodes[at] = (table, "", ())
        for _b, field, path, _k in rules[source]:
            nodes.setdefault(at + "/" + path, (table, field, ()))
    at, fields = _KDT_BOX_B
    rows[at] = "KDTPLATV"
    nodes[at] = ("KDTPLATV", "", ())
    for field, element in fields:
        nodes[at + "/" + element] = ("KDTPLATV", field, ())
    return nodes, rows


def _dts_map(root):
    """The customs value declaration: its head in SBRHEAD, a goods sheet in SBRSSTC."""
    from gtd.xmlmap import boxes
    nodes = {root: ("SBRHEAD", "", ())}
    for _b, field, path, _k in boxes.DTS3_HEAD if root == "DTSout" else boxes.DTS_HEAD:
        nodes.setdefault(root + "/" + path, ("SBRHEAD", field, ()))
    goods = root + "/" + boxes.DTS_GOODS_ELEMENT[root]
    nodes[goods] = ("SBRSSTC", "", ())
    rules = list(boxes.DTS_GOODS)
    for _forms, _methods, method in boxes.DTS_METHODS.get(root, ()):
        rules += method
    for _b, field, path, _k in rules:
        nodes.setdefault(goods + "/" + path, ("SBRSSTC", field, ()))
    return nodes, {goods: "SBRSSTC"}


def _map(kind):
    """(nodes, rows) of the kind's document: path -> (table, field, description pairs), row
    element path -> table."""
    root = _KIND_ROOTS.get((kind or "").upper())
    if root is None:
        return {}, {}
    if root not in _MAPS:
        if root == "ESADout_CU":
            _MAPS[root] = _declaration_map()
        elif root == "KDTout_CU":
            _MAPS[root] = _adjustment_map()
        else:
            _MAPS[root] = _dts_map(root)
    return _MAPS[root]


def _node(config, path):
    """(unload table, field, description pairs) of the node at a path (stripped or not)."""
    return _map(getattr(config, "kind", ""))[0].get(stripednodepath(path), ("", "", ()))
