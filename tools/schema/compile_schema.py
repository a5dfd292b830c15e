#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Compiles the declaration database schema from the system's design texts.

Usage: compile_schema.py DESIGN_DIR OUT_DIR

DESIGN_DIR holds index.tsv (file, section, title, first and last line per
section) and the texts it names; OUT_DIR receives one
JSON file per database (resources/schema/). The output is deterministic, so
running the script again on the same texts gives the same files.

Sources, in order of authority:
  - the structure module's table list (tables, indexes, sort orders, master
    links, field counts, table options) and its text-handler bindings, which
    state the kind of the fields they are bound to;
  - the declaration module's key conventions and the columns its rules use;
  - the full layouts of the secondary documents' tables;
  - every other mention of a column: "Table.FIELD", component names
    ("DoblistG312") and field-change handler names ("Tdm.DoblistG32Change").
A column whose type no source states gets the type its name has in the
secondary documents' layouts, else text 250, and is marked "inferred".
"""

import collections
import json
import os
import re
import sys

TYPE_WORDS = [
    ("auto-increment integer", "autoinc"),
    ("small integer", "smallint"),
    ("GUID text", "guid"),
    ("date-time", "datetime"),
    ("integer", "integer"),
    ("float", "float"),
    ("memo", "memo"),
    ("blob", "blob"),
    ("boolean", "boolean"),
    ("date", "date"),
    ("text", "string"),
]

# What a mention in each subsystem's texts tells about a column.
SUBSYSTEM_USE = {
    0: "service", 1: "data", 2: "data", 3: "data", 4: "rule", 5: "window", 6: "window",
    7: "window", 8: "calc", 9: "reference", 10: "reference", 11: "window", 12: "print",
    13: "export", 14: "document", 15: "document", 16: "document", 17: "journal",
}

DATABASE_FILES = {
    "Данные": "data.json",
    "Справочники": "nsi.json",
    "Настройки": "config.json",
    "Прочее": "other.json",
    "Выгрузка": "unload.json",
}

# Identifiers after "Table." that are dataset operations, not columns.
NOT_COLUMNS = {
    "Open", "Close", "Post", "Edit", "Append", "Insert", "Delete", "First", "Last", "Next",
    "Prior", "Eof", "Bof", "Locate", "Lookup", "FieldByName", "FindField", "Fields", "Active",
    "RecordCount", "IsEmpty", "Refresh", "Cancel", "State", "Filter", "Filtered", "DisableControls",
    "EnableControls", "IndexFieldNames", "MasterSource", "MasterFields", "FindKey", "SetRange",
    "CancelRange", "ApplyUpdates", "Modified", "BeforePost", "AfterPost", "OnNewRecord",
    "BeforeDelete", "AfterDelete", "AfterOpen", "BeforeOpen", "AfterScroll", "BeforeInsert",
    "AfterInsert", "BeforeEdit", "AfterClose", "BeforeClose", "OnCalcFields", "ReadOnly",
    "TableName", "Databasename", "RecNo", "Bookmark", "GotoBookmark", "DataSet", "Indexes",
    "KeyFields", "LookupValue", "GetKeyValues", "LocateKey", "CheckBrowseMode", "UpdateRecord",
    "FieldCount", "FieldDefs", "EmptyDataSet", "RefreshTable", "PacketRecords", "UpdateType",
    "AutoCreate", "Fullname", "FraseList", "UserFields", "ControlsDisabled", "BeginBatchPost",
    "EndBatchPost", "DetailFields", "DataSource", "Create", "Free", "Assign", "Clear",
    "SaveToFile", "LoadFromFile", "Name", "Tag", "Count", "Items", "Value", "AsString",
    "AsInteger", "AsFloat", "AsDateTime", "IsNull", "Text", "DisplayText", "OnChange",
    "OnGetText", "OnSetText", "OnValidate", "AfterCopying", "BeforeCopying", "Self",
    "RefreshIfPending", "Db", "DB", "Dbf", "DBF", "dbf", "ini", "xml", "XML", "SavePosition", "RestorePosition", "AppliedCount", "CachedUpdates",
}


def strip_q(s):
    return s.strip().strip("`").strip()


def split_fields(text):
    return [f.strip() for f in re.split(r"[;,]", text) if f.strip()]


class Design:
    def __init__(self, folder):
        self.folder = folder
        self.texts = {}
        self.parts = []  # (file, section, first line, last line), 1-based
        with open(os.path.join(folder, "index.tsv"), encoding="utf-8") as f:
            for row in f.read().split("\n")[1:]:
                cols = row.split("\t")
                if len(cols) < 5:
                    continue
                if cols[0] not in self.texts:
                    with open(os.path.join(folder, cols[0]), encoding="utf-8") as t:
                        self.texts[cols[0]] = t.read().split("\n")
                self.parts.append((cols[0], cols[1], int(cols[3]), int(cols[4])))
        self.texts = dict(sorted(self.texts.items()))

    def part(self, number):
        for file, num, a, b in self.parts:
            if num == number:
                return self.texts[file][a - 1:b]
        raise SystemExit("missing section " + number)

    def subsystem_of(self, file, line):
        for f, num, a, b in self.parts:
            if f == file and a <= line <= b:
                return int(num.split(".")[0])
        return 0


def parse_type(text):
    text = text.strip()
    for word, kind in TYPE_WORDS:
        if text.startswith(word):
            rest = text[len(word):].strip()
            size = 0
            m = re.match(r"(\d+)", rest)
            if kind in ("string", "guid"):
                size = int(m.group(1)) if m else (36 if kind == "guid" else 250)
            return kind, size, rest[m.end():] if m else rest
    return None


def split_outside_quotes(text, sep):
    parts, cur, quoted = [], [], False
    for ch in text:
        if ch == '"':
            quoted = not quoted
        if ch == sep and not quoted:
            parts.append("".join(cur))
            cur = []
        else:
            cur.append(ch)
    parts.append("".join(cur))
    return parts


class Table:
    def __init__(self, dataset, name, database):
        self.dataset = dataset
        self.name = name
        self.database = database
        self.title = ""
        self.indexes = []
        self.sort = ""
        self.master_source = ""
        self.master_fields = ""
        self.master_dataset = ""  # the table the master fields belong to
        self.field_count = None
        self.options = collections.OrderedDict()
        self.columns = collections.OrderedDict()  # upper name -> dict
        self.complete = False  # a full layout was given

    def column(self, name, kind=None, size=0, inferred=True, use=None, calculated=False):
        key = name.upper()
        col = self.columns.get(key)
        if col is None:
            col = {"name": name, "type": None, "size": 0, "inferred": True, "uses": set()}
            self.columns[key] = col
        if kind and (col["type"] is None or (col["inferred"] and not inferred)):
            col["type"], col["size"], col["inferred"] = kind, size, inferred
        if use:
            col["uses"].add(use)
        if calculated:
            col["calculated"] = True
        return col


def parse_structure_tables(design):
    lines = design.part("3.140")
    aliases = {"data_conn": "Данные", "nsi_conn": "Справочники", "config_conn": "Настройки"}
    tables = collections.OrderedDict()
    in_table = False
    for line in lines:
        if line.startswith("| Dataset | Table | Indexes"):
            in_table = True
            continue
        if in_table and not line.startswith("|"):
            break
        if not in_table or line.startswith("|---"):
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        dataset, name = strip_q(cells[0]), strip_q(cells[1])
        database = "Данные"
        if name == "PTypes":
            database = "Справочники"
        elif name in ("FIELDS", "PFIELDS"):
            database = "Настройки"
        t = Table(dataset, name, database)
        t.options["alias"] = [a for a, d in aliases.items() if d == database][0]
        idx = []
        for entry in re.split(r",\s*", cells[2]):
            entry = entry.strip()
            idx.append("" if entry == "an empty entry" else strip_q(entry))
        t.indexes = idx
        sort = cells[3]
        t.sort = idx[0] if sort == "same" else ("" if sort == "—" else strip_q(sort))
        master = cells[4]
        if master.startswith("fields only:"):
            t.master_fields = strip_q(master.split(":", 1)[1])
        elif master != "—":
            src, fields = master.split(":", 1)
            t.master_source, t.master_fields = strip_q(src), strip_q(fields)
        t.field_count = int(cells[5])
        t.options["updateType"] = "umReplace"
        t.options["autoCreate"] = True
        tables[dataset] = t
    text = "\n".join(lines)
    m = re.search(r"Deviating settings: (.*)", text)
    dev = m.group(1)

    def names(s):
        return re.findall(r"`([A-Za-z_0-9]+)`", s)

    for clause in dev.split("; "):
        if "UpdateType umAppend;" in clause + ";" and clause.startswith("`OUTSIDE`"):
            tables["OUTSIDE"].options["updateType"] = "umAppend"
        elif "umAppendAndReplace" in clause:
            for n in names(clause):
                tables[n].options["updateType"] = "umAppendAndReplace"
                tables[n].options["autoCreate"] = False
                tables[n].options["userFields"] = ["DEFAULT"]
        elif "AutoCreate false" in clause:
            for n in names(clause):
                tables[n].options["autoCreate"] = False
        elif "AutoCalcFields false" in clause:
            for n in names(clause):
                tables[n].options["autoCalcFields"] = False
        elif clause.startswith("PacketRecords 0"):
            for n in names(clause):
                tables[n].options["packetRecords"] = 0
        elif clause.startswith("phrase lists"):
            for group in re.finditer(r"on ((?:`\w+`(?: and )?)+) \(([^)]*)\)", clause):
                frases = re.findall(r'"([^"]+)"', group.group(2))
                for n in names(group.group(1)):
                    tables[n].options["fraseList"] = frases
    return tables


def parse_titles(design, tables):
    for line in design.part("4.101"):
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) == 7 and cells[0] in tables and cells[5].startswith('"'):
            tables[cells[0]].title = cells[5][1:-1] if cells[5].endswith('"') else cells[5][1:]
            if " by " in cells[4]:
                tables[cells[0]].master_dataset = cells[4].split(" by ")[0].strip()
    # One title contains its own quotes.
    for t in tables.values():
        if t.dataset == "DtsGInfo":
            t.title = 'ДТС - графа "Дополнительная информация"'


# Columns and types the declaration module states (keys and the columns of its rules).
STATED_KEYS = {
    "ND": ("string", 25), "NPP": ("smallint", 0), "G32": ("smallint", 0), "UNIQ": ("autoinc", 0),
    "G32G": ("smallint", 0), "MainID": ("integer", 0),
}
STATED_DECL = [
    ("Decl", "ND", "string", 25), ("Decl", "DELETED", "boolean", 0), ("Decl", "NDUID", "string", 36),
    ("Decl", "ArchVer", "integer", 0), ("Decl", "TYP_DCL", "integer", 0), ("Decl", "Year", "string", 2),
    ("Decl", "Place", "string", 2), ("Decl", "Valnum", "integer", 0), ("Decl", "G07", "string", 25),
    ("Decl", "G542", "date", 0), ("Decl", "G5421", "date", 0), ("Decl", "G221", "string", 3),
    ("Decl", "G23", "float", 0), ("Decl", "BLOCK", "string", 3), ("Decl", "Status", "integer", 0),
    ("Decl", "Version", "string", 10), ("Decl", "ELS", "boolean", 0), ("Decl", "Deposit", "boolean", 0),
    ("Decl", "Corrected", "boolean", 0), ("Decl", "SkladData", "date", 0),
    ("decl_reg", "ND", "string", 25), ("decl_reg", "DMODIFY", "date", 0), ("decl_reg", "pk121", "boolean", 0),
    ("decl_reg", "aggr", "boolean", 0), ("decl_reg", "ONCE_ADM", "string", 1),
    ("decl_reg", "G2023", "string", 250), ("decl_reg", "G503", "string", 250),
]

# Columns of the structure module's own queries (counting and box-B queries).
QUERY_COLUMNS = [
    ("decl_G47", "LETTER"), ("decl_G47", "G4731"), ("decl_G47", "G4731_2"), ("decl_G47", "G4731_3"),
    ("kdt_g47", "LETTER"), ("kdt_g47", "G4731"), ("kdt_g47", "G4731_2"), ("kdt_g47", "G4731_3"),
    ("Doblist", "EXP"), ("Doblist", "EXPEDI"), ("decl_GB", "GB1"), ("decl_GB", "GB1_1"),
    ("decl_GB", "GB2"), ("decl_GB", "GB3"), ("decl_GB", "GB4"), ("decl_GB", "GB5"), ("decl_GB", "INN"),
    ("Decl_PP", "SUMPDOK"), ("Decl_PP", "SUMDIFF"), ("Decl_PP", "INNPLAT"), ("Decl_PP", "GB1"),
]
# Types the queries' comparisons show ("EXP = 0", "EXPEDI = '1'").
QUERY_TYPES = {("Doblist", "EXP"): ("float", 0), ("Doblist", "EXPEDI"): ("string", 1)}

# The kinds of fields that the structure module's text handlers are bound to.
HANDLER_KINDS = {
    "MemoSetText": "memo", "MemoGetText": "memo", "SimpleMemoGetText": "memo",
    "TOVGKOLVOGetText": "float", "WeightGetText": "float", "RateGetText": "float",
    "G45GetText": "float", "G45PositiveGetText": "float", "DoblistG315AGetText": "float",
    "DoblistIsDtsGetText": "boolean", "DateFieldSetText": "date",
}
# Kinds that a handler only suggests: the box texts shown with the G14 text.
HANDLER_HINTS = {
    "G02GetText": ("memo", 0), "G08GetText": ("memo", 0), "G09GetText": ("memo", 0),
    "decl_regG28230GetText": ("string", 1), "StatusGetText": ("smallint", 0),
}


class Components:
    """Splits component names ("DoblistG312") into dataset and field."""

    def __init__(self, tables):
        self.names = sorted(tables, key=len, reverse=True)

    def split(self, component):
        for n in self.names:
            if component.startswith(n) and len(component) > len(n):
                rest = component[len(n):]
                if re.fullmatch(r"[A-Z0-9][A-Za-z0-9_]*", rest):
                    return n, rest
        return None


def apply_structure_handlers(design, tables, comps):
    for line in design.part("3.140"):
        m = re.match(r"\| `(\w+)` \| (.*?) \| (.*) \|$", line)
        if not m:
            continue
        handler, bound = m.group(1), m.group(2)
        for comp in re.findall(r"`(\w+)`", bound):
            sp = comps.split(comp)
            if not sp:
                continue
            dataset, field = sp
            kind = HANDLER_KINDS.get(handler)
            if kind:
                tables[dataset].column(field, kind, 0, inferred=False, use="data")
            else:
                hint, size = HANDLER_HINTS.get(handler, (None, 0))
                tables[dataset].column(field, hint, size, inferred=True, use="data")
    t = tables["kdt_gb"]
    t.column("SUMDIFF", "float", 0, inferred=False, use="data", calculated=True)
    t.column("GB2", "float", 0, inferred=False, use="data")
    t.column("GB2_OLD", "float", 0, inferred=False, use="data")


def apply_keys(tables):
    for t in tables.values():
        names = []
        for idx in t.indexes:
            names += split_fields(idx)
        names += split_fields(t.sort)
        for n in names:
            known = {k.upper(): v for k, v in STATED_KEYS.items()}.get(n.upper())
            if known:
                t.column(n, known[0], known[1], inferred=False, use="key")
            else:
                t.column(n, use="key")
    for dataset, name in QUERY_COLUMNS:
        kind, size = QUERY_TYPES.get((dataset, name), (None, 0))
        tables[dataset].column(name, kind, size, inferred=True, use="data")
    # Master fields name the master's columns.
    for t in tables.values():
        master = tables.get(t.master_dataset)
        for n in split_fields(t.master_fields):
            known = {k.upper(): v for k, v in STATED_KEYS.items()}.get(n.upper())
            if master is not None:
                master.column(n, *(known or (None, 0)), inferred=known is None, use="key")
    for dataset, name, kind, size in STATED_DECL:
        tables[dataset].column(name, kind, size, inferred=False, use="rule")
    # The goods items' identifiers of the box-44 and goods-group links.
    for ds in ("DECL_G50", "DCL_CIM"):
        tables[ds].column("GUID", "guid", 36, inferred=True, use="key")


def parse_secondary(design):
    """The full layouts and the table list of the secondary documents' module."""
    tables = collections.OrderedDict()
    for number in ("4.125", "4.126"):
        for line in design.part(number):
            m = re.match(r"\*(\w+)\*, (?:table (\w+), )?(\d+) columns: (.*)\.$", line)
            if not m:
                continue
            t = Table(m.group(1), m.group(2) or m.group(1), "Данные")
            t.field_count = int(m.group(3))
            t.complete = True
            for entry in split_outside_quotes(m.group(4), ";"):
                name, _, rest = entry.strip().partition(": ")
                kind, size, marks = parse_type(rest)
                col = t.column(name, kind, size, inferred=False, use="layout")
                label = re.search(r'"([^"]*)"', marks)
                if label:
                    col["label"] = label.group(1)
                if "calculated" in marks:
                    col["calculated"] = True
            tables[t.dataset] = t
    for line in design.part("4.121"):
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) != 8 or cells[0] not in tables:
            continue
        t = tables[cells[0]]
        t.title = re.search(r'"(.*)"', cells[2]).group(1) if '"' in cells[2] else ""
        key = "" if cells[3] == "-" else cells[3]
        others = [] if cells[4] == "-" else [s.strip() for s in cells[4].split(";") if s.strip()]
        if cells[4] != "-" and "," not in cells[4]:
            # "ND;G2810;PASP" is one index; "GUID; Grafa;f1;..." lists two.
            others = [s.strip() for s in re.split(r";\s+", cells[4])]
        t.indexes = ([key] if key else []) + others
        t.sort = key
        if cells[5] != "-":
            src, _, fields = cells[5].partition(", ")
            t.master_source, t.master_fields = src.split(".")[-1], fields
        opts = cells[6]
        t.options["alias"] = "data_conn"
        t.options["updateType"] = "umReplace"
        for u in ("umAppendAndReplace", "umAppend", "umBySecodIndex"):
            if u in opts:
                t.options["updateType"] = u
                break
        t.options["autoCreate"] = "AutoCreate off" not in opts
        if "PacketRecords 0" in opts:
            t.options["packetRecords"] = 0
        if "NoPrimary" in opts:
            t.options["noPrimary"] = True
        if "automatic calculated fields off" in opts:
            t.options["autoCalcFields"] = False
        m = re.search(r'connection (\w+), base "([^"]+)"', opts)
        if m:
            t.options["alias"], t.database = m.group(1), m.group(2)
        t.options["module"] = "dd"
    return tables


def harvest_mentions(design, tables, comps):
    by_name = collections.defaultdict(list)
    for t in tables.values():
        by_name[t.dataset.upper()].append(t)
        if t.name.upper() != t.dataset.upper():
            by_name[t.name.upper()].append(t)
    names_re = "|".join(sorted((re.escape(n) for n in by_name), key=len, reverse=True))
    dotted = re.compile(r"(?<![\w.])(" + names_re + r")\.([A-Za-z][A-Za-z0-9_]*)(?![\w(])", re.I)
    backticked = re.compile(r"`(\w+)`")
    handler = re.compile(r"`Tdm\.(\w+?)(?:Change|Validate|GetText|SetText)`")
    skip = set()
    for num in ("3.140", "4.125", "4.126"):
        for f, n, a, b in design.parts:
            if n == num:
                skip.add((f, a, b))
    for file, lines in design.texts.items():
        for i, line in enumerate(lines, 1):
            if any(f == file and a <= i <= b for f, a, b in skip):
                continue
            use = SUBSYSTEM_USE.get(design.subsystem_of(file, i), "module")
            for m in dotted.finditer(line):
                field = m.group(2)
                if field in NOT_COLUMNS or re.match(r"(Before|After|On)[A-Z]", field) or field.islower() or not re.search(r"[A-Z0-9]", field[0] + field[1:]):
                    continue
                if not (field.isupper() or re.search(r"\d", field) or field[0].isupper()):
                    continue
                for t in by_name[m.group(1).upper()]:
                    if t.complete:
                        if field.upper() in t.columns:
                            t.columns[field.upper()]["uses"].add(use)
                        continue
                    t.column(field, use=use)
            for m in list(backticked.finditer(line)) + list(handler.finditer(line)):
                sp = comps.split(m.group(1))
                if not sp or sp[1] in NOT_COLUMNS:
                    continue
                if m.re is not handler and m.group(1).endswith(("GetText", "SetText", "Change", "CalcFields")):
                    continue
                t = tables[sp[0]]
                # A mixed-case tail is as often a handler or method ("DeclTypeHasCond")
                # as a column: it only counts for a column already known.
                if t.complete or not re.fullmatch(r"[A-Z0-9_]+", sp[1]):
                    if sp[1].upper() in t.columns:
                        t.columns[sp[1].upper()]["uses"].add(use)
                    continue
                t.column(sp[1], use=use)


def infer_types(tables, secondary):
    votes = collections.defaultdict(collections.Counter)
    for t in secondary.values():
        for c in t.columns.values():
            votes[c["name"].upper()][(c["type"], c["size"])] += 1
    for t in tables.values():
        for c in t.columns.values():
            if c["type"] is None:
                v = votes.get(c["name"].upper())
                if v:
                    kind, size = v.most_common(1)[0][0]
                elif re.match(r"(?i)(DAT|.*DATE$)", c["name"]):
                    kind, size = "date", 0
                else:
                    kind, size = "string", 250
                c["type"], c["size"], c["inferred"] = kind, size, True


def emit(tables, folder):
    by_db = collections.OrderedDict((db, []) for db in DATABASE_FILES)
    for t in tables:
        by_db[t.database].append(t)
    os.makedirs(folder, exist_ok=True)
    for db, items in by_db.items():
        out = ['{', '  "database": %s,' % json.dumps(db, ensure_ascii=False), '  "tables": [']
        for ti, t in enumerate(items):
            known = len(t.columns)
            head = collections.OrderedDict()
            head["dataset"] = t.dataset
            head["name"] = t.name
            head["title"] = t.title
            head["indexes"] = t.indexes
            head["sortOrder"] = t.sort
            if t.master_source or t.master_fields:
                head["master"] = {"source": t.master_source, "fields": t.master_fields}
            head["fieldCount"] = t.field_count
            head["gap"] = (t.field_count - known) if t.field_count is not None else 0
            head.update(t.options)
            out.append("    {")
            for k, v in head.items():
                out.append("      %s: %s," % (json.dumps(k), json.dumps(v, ensure_ascii=False)))
            out.append('      "columns": [')
            cols = list(t.columns.values())
            for ci, c in enumerate(cols):
                o = collections.OrderedDict()
                o["name"] = c["name"]
                o["type"] = c["type"]
                if c["size"]:
                    o["size"] = c["size"]
                if c["inferred"]:
                    o["inferred"] = True
                if c.get("calculated"):
                    o["calculated"] = True
                if c.get("label"):
                    o["label"] = c["label"]
                o["uses"] = sorted(c["uses"])
                out.append("        " + json.dumps(o, ensure_ascii=False) + ("," if ci + 1 < len(cols) else ""))
            out.append("      ]")
            out.append("    }" + ("," if ti + 1 < len(items) else ""))
        out += ["  ]", "}", ""]
        with open(os.path.join(folder, DATABASE_FILES[db]), "w", encoding="utf-8") as f:
            f.write("\n".join(out))


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    design = Design(sys.argv[1])
    tables = parse_structure_tables(design)
    parse_titles(design, tables)
    comps = Components(tables)
    apply_structure_handlers(design, tables, comps)
    apply_keys(tables)
    secondary = parse_secondary(design)
    harvest_mentions(design, tables, comps)
    # Secondary tables: mentions only add uses to their complete layouts.
    harvest_mentions(design, secondary, Components(secondary))
    infer_types(tables, secondary)
    emit(list(tables.values()) + list(secondary.values()), sys.argv[2])
    for t in tables.values():
        print("%-14s %4d of %4d  gap %4d" % (t.dataset, len(t.columns), t.field_count,
                                           t.field_count - len(t.columns)))


if __name__ == "__main__":
    main()
