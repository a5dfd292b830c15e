"""Loading exchange documents into the program through a host map object.

`loadfile` reads one XML file and tells the map object what it holds in the
tables and fields of the DBF unload layout (DBRHEAD, DBRTOVAR, SBRHEAD, ...):
startunload, then per table starttable, per record startrecord, setfield for
every value and endrecord, endtable, and at last endunload. The map object
decides where the values land. The documents read are the goods declaration
(ESADout_CU) as the program's own writer (gtd.xmlmap.mapping) makes it and
the customs value declaration (DTSout_CU, or DTSout of forms 3 and 4); a file holding two customs value
declarations gives the later one in the "_last" tables. An adjustment declaration (KDTout_CU) gives its
header in KTDHEAD (its number NPP first), its goods items in KTDTOVAR, their box 47 in KDTPLATR, box 44 in
KDTTECHD and box 40 in KDTPREDD, and its box B in KDTPLATV; every record names its adjustment by NPP and
every goods record its goods item by G32 before anything else.
"""

import gc
import operator
from itertools import chain, repeat

from gtd.xmlmap import boxes, xmldoc

DECL_NAMES = ("DBRHEAD", "DBRTOVAR", "DBRTECHD", "DBRTRANS", "DBRUSLT", "DBRPLATR", "DBRAVTMB", "DBRKMP",
              "DBRKMPK", "DBRCRDTS", "DBRPREDD")
DTS_NAMES = ("SBRHEAD", "SBRSSTC", "SBRSSCV", "SBRDDTC", "SBRDINFO")
OTHER_NAMES = ("DCLLISTL", "DCLLISTD", "PASPORT", "BART_PC")
KDT_NAMES = ("KTDHEAD", "KTDTOVAR", "KDTPLATR", "KDTTECHD", "KDTPREDD", "KDTPLATV")


def get_dbf_names():
    """The unload layout's table names the loader may send."""
    return list(DECL_NAMES + DTS_NAMES + OTHER_NAMES + KDT_NAMES)


class _Sender:
    """The protocol calls on the map object, its methods looked up once.

    The program's own map objects (decldesk.HostObject) take a record in one
    call, record(name, fields): startrecord, setfield of each field, endrecord;
    and a table's records in one call, records(name, [fields, ...]).
    """

    def __init__(self, target):
        self.starttable = target.starttable
        self.endtable = target.endtable
        own = type(target).__module__ == "decldesk"
        self.records = getattr(target, "records", None) if own else None
        self.record = target.record if own and self.records is None else None
        if not own:
            self.startrecord = target.startrecord
            self.setfield = target.setfield
            self.endrecord = target.endrecord

    def table(self, name, records):
        self.starttable(name)
        if self.records is not None:
            self.records(name, records)
        elif self.record is not None:
            record = self.record
            for fields in records:
                record(name, fields)
        else:
            startrecord, setfield, endrecord = self.startrecord, self.setfield, self.endrecord
            for fields in records:
                startrecord(name)
                for field, value in fields:
                    setfield(name, field, value)
                endrecord(name)
        self.endtable(name)


def _at(element, path):
    """The elements at the path of local names below the element (every one of a repeated last step)."""
    steps = _STEPS.get(path)
    if steps is None:
        steps = _STEPS[path] = path.split("/")
    found = [element]
    local_names = _LOCAL
    for name in steps:
        found = [c for e in found for c in e if (local_names.get(c.tag) or _local(c.tag)) == name]
        if not found:
            break
    return found


_STEPS = {}  # a path -> its steps


def _back(kind, elements):
    """The field's value of the elements a rule wrote; empty when there are none."""
    texts = [(e.text or "").strip() for e in elements]
    texts = [t for t in texts if t]
    if not texts:
        return ""
    text = texts[0]
    if kind == "parts":
        return "".join((e.text or "") for e in elements).strip()
    if kind == "cur":
        return boxes.LETTERS.get(text.upper(), text)
    if kind == "bool":
        return "1" if text.lower() in ("true", "1") else "0"
    if kind == "time":
        return text[:10]
    return text


_LOCAL = {}  # a tag -> its local name


def _local(tag):
    name = _LOCAL.get(tag)
    if name is None:
        if len(_LOCAL) > 4096:
            _LOCAL.clear()
        name = _LOCAL[tag] = xmldoc.local(tag)
    return name


_TRIES = {}  # id(rules) -> (rules, their paths as a tree of steps)


def _trie(rules):
    """{local name: (indexes of the rules whose path ends there, {next step: ...})} of the rules' paths."""
    held = _TRIES.get(id(rules))
    if held is not None and held[0] is rules:
        return held[1]
    root = {}
    for index, (_box, _field, path, _kind) in enumerate(rules):
        node = root
        steps = path.split("/")
        for depth, name in enumerate(steps):
            if name not in node:
                node[name] = ([], {})
            ends, kids = node[name]
            if depth == len(steps) - 1:
                ends.append(index)
            node = kids
    if len(_TRIES) > 256:
        _TRIES.clear()
    _TRIES[id(rules)] = (rules, root)  # the rules are held so that their id stays their own
    return root


def _collect(element, node, found):
    """Appends to found[rule index] each element below `element` at that rule's path, in document order."""
    names = _LOCAL
    for c in element:
        tag = c.tag
        name = names.get(tag)
        if name is None:
            name = _local(tag)
        step = node.get(name)
        if step is not None:
            ends, kids = step
            for index in ends:
                held = found.get(index)
                if held is None:
                    found[index] = [c]
                else:
                    held.append(c)
            if kids:
                _collect(c, kids, found)


_SHAPED_KINDS = frozenset(("cur", "bool", "time"))  # the kinds whose text _back changes


def _record(element, rules, skipped=None, where=""):
    """[(field, value), ...] the rules read from below the element, each field once."""
    found = {}
    _collect(element, _trie(rules), found)
    return _values(rules, found)


def _values(rules, found):
    """[(field, value), ...] of the elements each rule found ({rule index: [element, ...]})."""
    if not found:
        return []
    return _plain_values(_plain(rules), rules, found)


def _plain_values(plain, rules, found):
    """_values with the rules' _plain list; `found` is not empty."""
    if len(found) == 1:
        # one rule found elements: its value alone, when its text is taken as it stands
        for index, elements in found.items():
            field = plain[index]
            if field is not None and len(elements) == 1:
                value = (elements[0].text or "").strip()
                if not value:
                    return []
                if value.endswith("/"):
                    value = value[:-1]  # an INN without its KPP
                return [(field, value)]
        return _shaped_values(rules, found)
    out = []
    fields = set()
    # in the rules' order; a rule that finds no element changes nothing
    for index in sorted(found):
        field = plain[index]
        elements = found[index]
        if field is None or len(elements) != 1:
            return _shaped_values(rules, found)
        value = (elements[0].text or "").strip()
        if value and field not in fields:
            fields.add(field)
            out.append((field, value[:-1] if value.endswith("/") else value))
    return out


_PLAIN = {}  # id(rules) -> (rules, [the field of each rule whose text is taken as it stands, else None])


def _plain(rules):
    held = _PLAIN.get(id(rules))
    if held is not None and held[0] is rules:
        return held[1]
    plain = [None if kind in _SHAPED_KINDS or kind in ("inn", "kpp") else field
             for _box, field, _path, kind in rules]
    if len(_PLAIN) > 256:
        _PLAIN.clear()
    _PLAIN[id(rules)] = (rules, plain)  # the rules are held so that their id stays their own
    return plain


def _shaped_values(rules, found):
    """_values of elements some of whose rules shape their text or join several elements."""
    values = {}
    order = []
    for index in (sorted(found) if len(found) > 1 else found):
        _box, field, _path, kind = rules[index]
        elements = found[index]
        if len(elements) == 1 and kind not in _SHAPED_KINDS:
            value = (elements[0].text or "").strip()
        else:
            value = _back(kind, elements)
        if kind in ("inn", "kpp"):
            inn, kpp = values.get(field, "/").split("/", 1) if field in values else ("", "")
            if kind == "inn":
                inn = value or inn
            else:
                kpp = value or kpp
            if inn or kpp:
                if field not in values:
                    order.append(field)
                values[field] = inn + "/" + kpp
            continue
        if value and field not in values:
            order.append(field)
            values[field] = value
    out = []
    for field in order:
        value = values[field]
        if value.endswith("/"):
            value = value[:-1]  # an INN without its KPP
        out.append((field, value))
    return out


def _note_skipped(element, prefix, known, skipped, shown, goods=None):
    """Notes in `skipped` each element below `element` that no rule reads (by its path `shown` + ...)."""
    for c in element:
        path = (prefix + "/" + xmldoc.local(c.tag)).lstrip("/")
        if goods is not None and path == boxes.GOODS_PATH:
            item = xmldoc.text(c, "GoodsNumeric")
            _note_skipped(c, "", goods, skipped, "%s[%s]/" % (path, item))
        elif path not in known:
            skipped.append(shown + path)
        elif len(c):
            _note_skipped(c, path, known, skipped, shown, goods)


def _rule_paths(rules, base=""):
    out = set()
    for _b, _f, path, _k in rules:
        parts = (base + path).split("/")
        for i in range(1, len(parts) + 1):
            out.add("/".join(parts[:i]))
    return out


_KNOWN = {}


def _known(kind):
    """The element paths the rules read: below the root ("head") or below one goods item ("goods")."""
    known = _KNOWN.get(kind)
    if known is None:
        if kind == "head":
            known = _rule_paths(boxes.HEAD) | {boxes.GOODS_PATH}
            for _t, _b, element, rules, _s in boxes.HEAD_ROWS:
                known |= _rule_paths(rules, element + "/")
            known |= _rule_paths(boxes.BOX_B[2], boxes.BOX_B[1] + "/")
            known |= {"DocumentID", "RefDocumentID", "EECEDocHeaderAddInfo", "EECEDocHeaderAddInfo/EDocCode",
                      "EECEDocHeaderAddInfo/EDocDateTime", "EECEDocHeaderAddInfo/InfEnvelopeCode"}
        else:
            known = _rule_paths(boxes.GOODS)
            for _t, _b, element, rules in boxes.GOODS_ROWS:
                known |= _rule_paths(rules, element + "/")
        _KNOWN[kind] = known
    return known


def declaration_tables(doc, skipped=None):
    """[(table, [[(field, value), ...], ...]), ...] of an ESADout_CU document.

    The fields are the unload layout's, read back by the rules the export
    writes by (gtd.xmlmap.boxes). `skipped`: a list that gets the path of
    every element of the document no rule reads (nothing of it is loaded).
    """
    head = _record(doc, boxes.HEAD)
    tables = [("DBRHEAD", [head])]
    for table, _box, element, rules, (selector, value) in boxes.HEAD_ROWS:
        rows = [[(selector, value)] + _record(e, rules) for e in _at(doc, element)]
        if rows:
            name = table.replace(".DBF", "")
            for t, r in tables:
                if t == name:
                    r.extend(rows)
                    break
            else:
                tables.append((name, rows))
    goods = []
    rows_by_table = {}
    for g in _at(doc, boxes.GOODS_PATH):
        record = _record(g, boxes.GOODS)
        goods.append(record)
        item = dict(record).get("G32", str(len(goods)))
        for table, _box, element, rules in boxes.GOODS_ROWS:
            for e in xmldoc.children(g, element):
                rows_by_table.setdefault(table.replace(".DBF", ""), []).append([("G32", item)] + _record(e, rules))
    tables.append(("DBRTOVAR", goods))
    for table, _box, _element, _rules in boxes.GOODS_ROWS:
        name = table.replace(".DBF", "")
        if name in rows_by_table:
            tables.append((name, rows_by_table[name]))
    if skipped is not None:
        _note_skipped(doc, "", _known("head"), skipped, "", _known("goods"))
    return tables


def dts_tables(doc, suffix=""):
    """The unload tables of a DTSout_CU or DTSout document (names with the suffix)."""
    head = []
    form = xmldoc.text(doc, "FormDTS")
    if form:
        head.append(("FORM", form))
    method = xmldoc.text(doc, "CustomsCostMethodCode")
    if method:
        head.append(("NMET", method))
    base = xmldoc.text(doc, "BaseMethodCode")
    if base:
        head.append(("NMET6", base))
    for _box, field, path, _kind in boxes.DTS_COLUMNS:
        answer = xmldoc.text(doc, *path.split("/"))
        if answer:
            head.append((field, answer))
    sheets = []
    root = xmldoc.local(doc.tag)
    goods = boxes.DTS_GOODS_ELEMENT.get(root, "DTSout_CUGoodsCustomsCost")
    methods = [rules for _forms, _methods, rules in boxes.DTS_METHODS.get(root, ())]
    for g in xmldoc.children(doc, goods):
        record = []
        number = xmldoc.text(g, "GTDGoodsNumber")
        if number:
            record.append(("G32", number))
        # the sheet's own method (method 6 of a goods item) or the declaration's
        own = xmldoc.text(g, "MethodNumberCode") or method
        if own:
            record.append(("NMET", own))
        base = xmldoc.text(g, "BaseMethodNumberCode")
        if base:
            record.append(("NMET6", base))
        for element, field in (("NationalDeclaredCustomsCost", "TAMST_R"),
                               ("DollarDeclaredCustomsCost", "TAMST_V")):
            value = xmldoc.text(g, element)
            if value:
                record.append((field, value))
        # columns 11-24: the sheet holds the calculation of one method
        for rules in methods:
            record += _record(g, rules)
        sheets.append(record)
    return [("SBRHEAD" + suffix, [head]), ("SBRSSTC" + suffix, sheets)]


# The goods item's rows of an adjustment: table -> (element below KDToutGoods, the rules of the
# declaration's rows of that box).
KDT_GOODS_ROWS = (("KDTPLATR", "KDToutCustomsPaymentCalculation", "DBRPLATR.DBF"),
                  ("KDTTECHD", "KDToutPresentedDocument", "DBRTECHD.DBF"),
                  ("KDTPREDD", "KDToutPrecedingDocument", "DBRPREDD"))
# Box B of an adjustment: the payment, its amount before and the change.
KDT_BOX_B = [("B", "GB1", "PaymentModeCode", "code"), ("B", "GB2", "PaymentAmount", "num"),
             ("B", "GB2_OLD", "PaymentPrevious", "num"), ("B", "SUMDIFF", "ChangeAmount", "num"),
             ("B", "GB5", "PaymentWayCode", "code")]


_KDT_GOODS_RULES = []  # the goods rules of an adjustment: the declaration's but box 32, made once


def kdt_tables(docs):
    """The unload tables of KDTout_CU documents, the numbers of their headers before their records."""
    rules = dict((t, r) for t, _b, _e, r in boxes.GOODS_ROWS)
    if not _KDT_GOODS_RULES:
        _KDT_GOODS_RULES.extend(r for r in boxes.GOODS if r[1] != "G32")
    goods_rules = _KDT_GOODS_RULES
    goods_trie = _trie(goods_rules)
    goods_plain = _plain(goods_rules)
    row_rules = []
    for table, _element, source in KDT_GOODS_ROWS:
        table_rules = rules[source]
        table_trie = _trie(table_rules)
        table_plain = _plain(table_rules)
        # rules of one step each that take their text as it stands are read by the element's
        # tags alone (tag -> the rules ending there); None: by _collect
        flat = ({} if all(not kids for _ends, kids in table_trie.values()) and None not in table_plain
                else None)
        row_rules.append((table, table_rules, table_trie, table_plain, flat))
    # a goods item's child by its local name: the goods rules' step there, the row tables it
    # makes a record of (indexes of row_rules) and whether it is the item's number
    kinds = dict((name, (step, (), False)) for name, step in goods_trie.items())
    for index, (_table, element, _source) in enumerate(KDT_GOODS_ROWS):
        step, tables, numeric = kinds.get(element, (None, (), False))
        kinds[element] = (step, tables + (index,), numeric)
    step, tables, _numeric = kinds.get("GoodsNumeric", (None, (), False))
    kinds["GoodsNumeric"] = (step, tables, True)
    heads, goods, payments = [], [], []
    rows = [[] for _r in row_rules]
    local_names = _LOCAL
    tag_kinds = {}  # an element's tag -> the kind of its local name (None: nothing reads it)
    plans = {}  # a goods item's shape -> False (seen once), its plan, or None (its texts decide)
    for number, doc in enumerate(docs, 1):
        npp = xmldoc.text(doc, "KDTNumber") or str(number)
        heads.append([("NPP", npp)])
        shipment = xmldoc.child(doc, "KDToutGoodsShipment")
        if shipment is None:
            continue
        # the shipment's elements in document order with their tags and child counts, read without a
        # step of the script an element: its child at elements[at] spans elements[at:the next child's]
        elements = list(shipment.iter())
        tags = list(map(_TAG, elements))
        counts = list(map(len, elements))
        paid_in = []  # the shipment's KDToutPayments
        children = list(shipment)
        total = len(children)
        position = 0
        at = 1
        i = 0
        while i < total:
            end = elements.index(children[i + 1], at + 1) if i + 1 < total else len(elements)
            tag = tags[at]
            name = local_names.get(tag) or _local(tag)
            if name != "KDToutGoods":
                if name == "KDToutPayments":
                    paid_in.append(children[i])
                i += 1
                at = end
                continue
            # the goods items that follow shaped as this one (their elements' tags and child counts
            # alike in document order: each spans as many elements) are read as one run; a shape
            # is planned when it comes the second time (a file of items all shaped apart walks
            # each item once, as below)
            size = end - at
            shape_tags = tags[at:end]
            shape_counts = counts[at:end]
            run = 1
            stop = end
            more = 1  # the items compared at once: twice as many after a match, half after a miss
            while i + run < total:
                more = min(more, total - i - run)
                span = size * more
                if (tags[stop:stop + span] == shape_tags * more
                        and counts[stop:stop + span] == shape_counts * more):
                    run += more
                    stop += span
                    more *= 2
                elif more == 1:
                    break
                else:
                    more //= 2
            shape = (*shape_tags, *shape_counts)
            plan = plans.get(shape, plans)
            if plan is plans and run == 1:
                plan = plans[shape] = False
            elif plan is plans or plan is False:
                plan = plans[shape] = _kdt_goods_plan(children[i], elements[at:end], kinds, goods_plain,
                                                      row_rules)
            if plan:
                _kdt_run(plan, elements, at, size, run, position, npp, goods, rows)
                position += run
                i += run
                at = stop
                continue
            run_items = children[i:i + run]
            i += run
            at = stop
            for g in run_items:
                position += 1
                # what the item's goods rules find below it (_record's walk), its number and
                # the children its row tables read, in one pass in document order
                found = {}
                item = None
                below = None
                for c in g:
                    tag = c.tag
                    kind = tag_kinds.get(tag, tag_kinds)
                    if kind is tag_kinds:
                        kind = tag_kinds[tag] = kinds.get(local_names.get(tag) or _local(tag))
                    if kind is None:
                        continue
                    step, tables, numeric = kind
                    if step is not None:
                        ends, kids = step
                        for index in ends:
                            held = found.get(index)
                            if held is None:
                                found[index] = [c]
                            else:
                                held.append(c)
                        if kids:
                            _collect(c, kids, found)
                    if tables:
                        if below is None:
                            below = []
                        for index in tables:
                            below.append((index, c))
                    if numeric and item is None:
                        item = (c.text or "").strip()
                key = [("NPP", npp), ("G32", item or str(position))]
                goods.append(key + _plain_values(goods_plain, goods_rules, found) if found else key)
                if below is not None:
                    for index, e in below:
                        _table, table_rules, table_trie, table_plain, flat = row_rules[index]
                        if flat is not None:
                            got = {}
                            for c in e:
                                tag = c.tag
                                ends = flat.get(tag)
                                if ends is None:
                                    step = table_trie.get(local_names.get(tag) or _local(tag))
                                    ends = flat[tag] = tuple(step[0]) if step is not None else ()
                                for rule in ends:
                                    if rule in got:
                                        got = None  # a rule finds two elements: _collect's way
                                        break
                                    got[rule] = c
                                if got is None:
                                    break
                            if got is not None:
                                record = key[:]
                                fields = set()
                                for rule in (sorted(got) if len(got) > 1 else got):
                                    value = (got[rule].text or "").strip()
                                    field = table_plain[rule]
                                    if value and field not in fields:
                                        fields.add(field)
                                        record.append((field, value[:-1] if value.endswith("/") else value))
                                rows[index].append(record)
                                continue
                        values = {}
                        _collect(e, table_trie, values)
                        rows[index].append(key + _plain_values(table_plain, table_rules, values)
                                           if values else key)
        # _at(shipment, "KDToutPayments/KDToutCustomsPayment")
        for paid in [c for e in paid_in for c in e
                     if (local_names.get(c.tag) or _local(c.tag)) == "KDToutCustomsPayment"]:
            payments.append([("NPP", npp)] + _record(paid, KDT_BOX_B))
    tables = [("KTDHEAD", heads), ("KTDTOVAR", goods)]
    tables += [(row_rules[index][0], rows[index]) for index in range(len(row_rules)) if rows[index]]
    if payments:
        tables.append(("KDTPLATV", payments))
    return tables


def _kdt_run(plan, elements, first, size, run, position, npp, goods, rows):
    """Appends the records of `run` goods items of one planned shape, as kdt_tables's walk of each
    would: the first item's elements start at elements[first] (the shipment's elements in document
    order), each item spans `size` of them and is the goods item after `position`.

    Each field is read for all the items at once, the texts of a slice of the elements a step of `size`.
    """
    number, fields, tables = plan
    stop = first + size * run
    numbers = (list(map(_TEXT, elements[first + number:stop:size])) if number is not None
               else (None,) * run)
    items = list(map(str.strip, numbers)) if None not in numbers else None
    if items is None or "" in items:
        items = [(text or "").strip() or str(item) for item, text in enumerate(numbers, position + 1)]
    npp = ("NPP", npp)
    keys = list(zip(repeat("G32"), items))
    goods.extend(_kdt_run_records(npp, keys, fields, elements, first, stop, size))
    if len(tables) == 1:
        index, fields = tables[0]
        rows[index].extend(_kdt_run_records(npp, keys, fields, elements, first, stop, size))
    elif tables:
        # an item's records of one table in the item's order: the tables' records item by item
        made = {}
        for index, fields in tables:
            records = _kdt_run_records(npp, keys, fields, elements, first, stop, size)
            made.setdefault(index, []).append(records)
        for index, records in made.items():
            rows[index].extend(records[0] if len(records) == 1 else chain.from_iterable(zip(*records)))


def _kdt_run_records(npp, keys, fields, elements, first, stop, size):
    """The records of a run's items: each its NPP, its G32 and the planned fields it has a value of."""
    columns = []
    whole = True  # every item has a value of every field
    for at, field in fields:
        column = list(map(_TEXT, elements[first + at:stop:size]))
        if None not in column:
            values = list(map(str.strip, column))
            # no text is empty or ends in a slash (XML holds no NUL)
            if "" not in values and "/\0" not in "\0".join(values) + "\0":
                columns.append(list(zip(repeat(field), values)))
                continue
        column = [(field, value[:-1] if value.endswith("/") else value) if value else None
                  for value in [(text or "").strip() for text in column]]
        whole = whole and None not in column
        columns.append(column)
    if whole:
        return list(map(list, zip(repeat(npp), keys, *columns)))
    return [[pair for pair in record if pair is not None] for record in zip(repeat(npp), keys, *columns)]


def _kdt_goods_plan(g, elements, kinds, goods_plain, row_rules):
    """Where kdt_tables finds the records of a goods item of that shape: (the position of its number,
    ((position, field), ...) of its goods record, ((row table index, ((position, field), ...)), ...)),
    positions in `elements` (the item's g.iter()); None when a record needs more than each plain rule's
    one element (_shaped_values, or two rules of one field).

    The shape is the elements' tags and child counts in document order, which is all that decides
    which element each rule finds; the texts are read by the plan's user.
    """
    at = dict((id(e), i) for i, e in enumerate(elements))
    found = {}
    number = None
    below = []
    for c in g:
        kind = kinds.get(_local(c.tag))
        if kind is None:
            continue
        step, tables, numeric = kind
        if step is not None:
            ends, kids = step
            for index in ends:
                found.setdefault(index, []).append(c)
            if kids:
                _collect(c, kids, found)
        for index in tables:
            below.append((index, c))
        if numeric and number is None:
            number = at[id(c)]
    fields = _kdt_plain_plan(goods_plain, found, at)
    if fields is None:
        return None
    tables = []
    for index, e in below:
        _table, _rules, table_trie, table_plain, _flat = row_rules[index]
        values = {}
        _collect(e, table_trie, values)
        row = _kdt_plain_plan(table_plain, values, at)
        if row is None:
            return None
        tables.append((index, row))
    return number, fields, tuple(tables)


def _kdt_plain_plan(plain, found, at):
    """((position, field), ...) of _plain_values's fields in its order; None where it would not take them."""
    out = []
    for index in sorted(found):
        field = plain[index]
        elements = found[index]
        if field is None or len(elements) != 1:
            return None
        out.append((at[id(elements[0])], field))
    if len(set(field for _at, field in out)) != len(out):
        return None
    return tuple(out)


def _documents(root, names, present=None):
    """{name: xmldoc.find_documents(root, name)} of each name, the tree walked once; `present`: the
    names that may be found below the root (xmldoc.parse_noting), None: any."""
    found = dict((name, []) for name in names)
    own = _local(root.tag)
    if own in found:
        found[own] = [root]  # the root is the document, whatever it holds
    wanted = [name for name in names if name != own and (present is None or name in present)]
    if not wanted:
        return found
    # the document's distinct tags are gathered without a step of the script a element; an element
    # of a name is then found by its tag, or by a walk where several tags have that local name
    tags = {}
    for tag in set(map(_TAG, root.iter())):
        name = _local(tag) if isinstance(tag, str) else None
        if name in wanted:
            tags.setdefault(name, []).append(tag)
    local_names = _LOCAL
    for name, named in tags.items():
        if len(named) == 1:
            found[name] = list(root.iter(named[0]))
        else:
            found[name] = [e for e in root.iter()
                           if isinstance(e.tag, str) and (local_names.get(e.tag) or _local(e.tag)) == name]
    return found


_TAG = operator.attrgetter("tag")
_TEXT = operator.attrgetter("text")


def read_tables(path, skipped=None):
    """Every table the file gives, in the order they are sent; ValueError for a foreign file.

    `skipped`: a list that gets the path of each element of the goods declaration no box reads.
    """
    # the tree and the records hold no cycles: the collector looks at them once they are made,
    # not at every few hundred of their objects
    collecting = gc.isenabled()
    gc.disable()
    try:
        return _read_tables(path, skipped)
    finally:
        if collecting:
            gc.enable()


def _read_tables(path, skipped):
    names = ("ESADout_CU", "DTSout_CU", "DTSout", "KDTout_CU")
    root, present = xmldoc.parse_noting(path, names)
    tables = []
    documents = _documents(root, names, present)
    declarations = documents["ESADout_CU"]
    if declarations:
        tables += declaration_tables(declarations[0], skipped)
    values = documents["DTSout_CU"] or documents["DTSout"]
    if values:
        tables += dts_tables(values[0])
        if len(values) > 1:
            tables += dts_tables(values[-1], "_last")
    adjustments = documents["KDTout_CU"]
    if adjustments:
        tables += kdt_tables(adjustments)
    if not tables:
        raise ValueError("Документ %s не содержит декларации (ESADout_CU) или ДТС (DTSout_CU): %s"
                         % (path, xmldoc.local(root.tag)))
    return tables


def loadfile(path, target, names, outdir, flags, nd, flag, number, single):
    """Reads the file into the map object `target` (the nine arguments the host passes).

    `names`: the layout tables the host takes; others are not sent. The file is
    read whole before the first call, so a file that cannot be read changes nothing.
    """
    skipped = []
    # the collector stays off while the records are sent too, and they are gone before it comes
    # back: it never looks at them (they hold no cycles)
    collecting = gc.isenabled()
    gc.disable()
    try:
        tables = read_tables(path, skipped)
        wanted = set(names or ())
        sender = _Sender(target)
        target.startunload(outdir or "", int(flags))
        for name, records in tables:
            base = name[:-5] if name.endswith("_last") else name
            if wanted and base not in wanted:
                continue
            sender.table(name, records)
        tables = records = None
    finally:
        if collecting:
            gc.enable()
    target.endunload(outdir or "", int(flags))
    if skipped:
        _tell_skipped(path, skipped)
    return True


SKIPPED_SHOWN = 40


def _tell_skipped(path, skipped):
    """Tells the user which elements of the document no box of the program took."""
    import os
    import _system
    lines = skipped[:SKIPPED_SHOWN]
    if len(skipped) > SKIPPED_SHOWN:
        lines.append("... и ещё %d" % (len(skipped) - SKIPPED_SHOWN))
    message = ("Из документа %s не загружены элементы, для которых в декларации программы нет граф:\n"
               % os.path.basename(path)) + "\n".join(lines)
    if _system.getappstatus() == 1:
        _system.log(message)
    else:
        _system.warning(message)
