"""Loading exchange documents into the program through a host map object.

`loadfile` reads one XML file and tells the map object what it holds in the
tables and fields of the DBF unload layout (DBRHEAD, DBRTOVAR, SBRHEAD, ...):
startunload, then per table starttable, per record startrecord, setfield for
every value and endrecord, endtable, and at last endunload. The map object
decides where the values land. The documents read are the goods declaration
(ESADout_CU) as the program's own writer (gtd.xmlmap.mapping) makes it and
the customs value declaration (DTSout_CU); a file holding two customs value
declarations gives the later one in the "_last" tables.
"""

from gtd.xmlmap import xmldoc

DECL_NAMES = ("DBRHEAD", "DBRTOVAR", "DBRTECHD", "DBRTRANS", "DBRUSLT", "DBRPLATR", "DBRAVTMB", "DBRKMP",
              "DBRKMPK", "DBRCRDTS")
DTS_NAMES = ("SBRHEAD", "SBRSSTC", "SBRSSCV", "SBRDDTC", "SBRDINFO")
OTHER_NAMES = ("DCLLISTL", "DCLLISTD", "PASPORT", "BART_PC")


def get_dbf_names():
    """The unload layout's table names the loader may send."""
    return list(DECL_NAMES + DTS_NAMES + OTHER_NAMES)


# element of the goods declaration -> field of the unload layout
_HEAD_FIELDS = (("CustomsProcedure", "G011"), ("CustomsModeCode", "G012"))
_GOODS_FIELDS = (("GoodsNumeric", "G32"), ("GrossWeightQuantity", "G35"), ("NetWeightQuantity", "G38"),
                 ("InvoicedCost", "G42"), ("GoodsTNVEDCode", "G33"))


class _Sender:
    """The protocol calls on the map object."""

    def __init__(self, target):
        self.target = target

    def table(self, name, records):
        self.target.starttable(name)
        for record in records:
            self.target.startrecord(name)
            for field, value in record:
                self.target.setfield(name, field, value)
            self.target.endrecord(name)
        self.target.endtable(name)


def declaration_tables(doc):
    """[(table, [[(field, value), ...], ...]), ...] of an ESADout_CU document."""
    head = []
    for element, field in _HEAD_FIELDS:
        value = xmldoc.text(doc, element)
        if value:
            head.append((field, value))
    shipment = xmldoc.child(doc, "ESADout_CUGoodsShipment")
    goods = []
    if shipment is not None:
        total = xmldoc.text(shipment, "TotalGoodsNumber")
        if total:
            head.append(("G05", total))
        consignor = xmldoc.text(shipment, "ESADout_CUConsignor", "OrganizationName")
        if consignor:
            head.append(("G022", consignor))
        declarant = xmldoc.text(shipment, "ESADout_CUDeclarant", "OrganizationName")
        if declarant:
            head.append(("G142", declarant))
        for g in xmldoc.children(shipment, "ESADout_CUGoods"):
            record = []
            for element, field in _GOODS_FIELDS:
                value = xmldoc.text(g, element)
                if value:
                    record.append((field, value))
            description = "".join((d.text or "").strip() for d in xmldoc.children(g, "GoodsDescription"))
            if description:
                record.append(("G31_1", description))
            goods.append(record)
    return [("DBRHEAD", [head]), ("DBRTOVAR", goods)]


def dts_tables(doc, suffix=""):
    """The unload tables of a DTSout_CU document (names with the suffix)."""
    head = []
    form = xmldoc.text(doc, "FormDTS")
    if form:
        head.append(("FORM", form))
    method = xmldoc.text(doc, "CustomsCostMethodCode")
    if method:
        head.append(("NMET", method))
    sheets = []
    for g in xmldoc.children(doc, "DTSout_CUGoodsCustomsCost"):
        record = []
        number = xmldoc.text(g, "GTDGoodsNumber")
        if number:
            record.append(("G32", number))
        if method:
            record.append(("NMET", method))
        for element, field in (("NationalDeclaredCustomsCost", "TAMST_R"),
                               ("DollarDeclaredCustomsCost", "TAMST_V")):
            value = xmldoc.text(g, element)
            if value:
                record.append((field, value))
        sheets.append(record)
    return [("SBRHEAD" + suffix, [head]), ("SBRSSTC" + suffix, sheets)]


def read_tables(path):
    """Every table the file gives, in the order they are sent; ValueError for a foreign file."""
    root = xmldoc.parse(path)
    tables = []
    declarations = xmldoc.find_documents(root, "ESADout_CU")
    if declarations:
        tables += declaration_tables(declarations[0])
    values = xmldoc.find_documents(root, "DTSout_CU")
    if values:
        tables += dts_tables(values[0])
        if len(values) > 1:
            tables += dts_tables(values[-1], "_last")
    if not tables:
        raise ValueError("Документ %s не содержит декларации (ESADout_CU) или ДТС (DTSout_CU): %s"
                         % (path, xmldoc.local(root.tag)))
    return tables


def loadfile(path, target, names, outdir, flags, nd, flag, number, single):
    """Reads the file into the map object `target` (the nine arguments the host passes).

    `names`: the layout tables the host takes; others are not sent. The file is
    read whole before the first call, so a file that cannot be read changes nothing.
    """
    tables = read_tables(path)
    wanted = set(names or ())
    sender = _Sender(target)
    target.startunload(outdir or "", int(flags))
    for name, records in tables:
        base = name[:-5] if name.endswith("_last") else name
        if wanted and base not in wanted:
            continue
        sender.table(name, records)
    target.endunload(outdir or "", int(flags))
    return True
