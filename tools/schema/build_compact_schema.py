#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Makes the compact form of the declaration schema the program starts with.

Reads resources/schema/*.json in the order given (the order the program reads
them in) and writes one C++ source: every text once, as UTF-16 code units,
the lists of texts, and the tables and columns as numbers that refer to them
(data/schema/schemacompact_p.h describes the layout). TSchema::Declaration()
makes its tables from it, so the start reads no JSON.

A value the program's JSON reader would take with another meaning (a number
where a text belongs, say) stops the build rather than being guessed at, as do
the faults that reader refuses: no database name, a table without a name, a
table or column given twice, an unknown type or update method.
"""
import argparse
import json
import os
import sys

TYPES = {
    "string": "ftString", "memo": "ftMemo", "smallint": "ftSmallint", "integer": "ftInteger",
    "autoinc": "ftAutoInc", "float": "ftFloat", "date": "ftDate", "datetime": "ftDateTime",
    "boolean": "ftBoolean", "guid": "ftGuid", "blob": "ftBlob",
}
UPDATE_METHODS = ["umReplace", "umAppend", "umAppendAndReplace", "umDelete", "umNone", "umBySecodIndex"]
NONE = 0xFFFFFFFF

TABLE_TEXTS = ["dataset", "name", "title", "alias", "module", "sortOrder"]
TABLE_LISTS = ["indexes", "fraseList", "userFields", "params"]
TABLE_INTS = {"fieldCount": 0, "gap": 0, "packetRecords": -1}
TABLE_BOOLS = {"autoCreate": True, "autoCalcFields": True, "noPrimary": False}
COLUMN_TEXTS = ["name", "label", "displayFormat"]
COLUMN_INTS = ["size", "precision"]
COLUMN_FLAGS = ["inferred", "calculated", "internalCalc", "hidden", "noUpdate"]


class SchemaError(Exception):
    pass


class Compact:
    def __init__(self):
        self.units = []  # the UTF-16 code units of every text, each closed by a zero
        self.texts = []  # (offset, length)
        self.text_index = {}
        self.lists = []  # each list: its count, then its texts
        self.list_index = {}
        self.columns = []
        self.tables = []
        self.datasets = set()

    def text(self, value, where):
        if value is None:
            return NONE
        if not isinstance(value, str):
            raise SchemaError(f"{where}: a text is expected, not {json.dumps(value)}")
        found = self.text_index.get(value)
        if found is None:
            data = value.encode("utf-16-le", "surrogatepass")
            units = [int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2)]
            found = len(self.texts)
            self.texts.append((len(self.units), len(units)))
            self.units.extend(units)
            self.units.append(0)
            self.text_index[value] = found
        return found

    def list(self, value, where):
        if value is None:
            value = []
        if not isinstance(value, list):
            raise SchemaError(f"{where}: a list of texts is expected, not {json.dumps(value)}")
        key = tuple(value)
        found = self.list_index.get(key)
        if found is None:
            items = [self.text(v, where) for v in value]
            found = len(self.lists)
            self.lists.append(len(items))
            self.lists.extend(items)
            self.list_index[key] = found
        return found


def expect_int(value, default, where):
    if value is None:
        return default
    if isinstance(value, bool) or not isinstance(value, int) or not -2**31 <= value < 2**31:
        raise SchemaError(f"{where}: a whole number is expected, not {json.dumps(value)}")
    return value


def expect_bool(value, default, where):
    if value is None:
        return default
    if not isinstance(value, bool):
        raise SchemaError(f"{where}: true or false is expected, not {json.dumps(value)}")
    return value


def add_file(compact, path):
    name = os.path.basename(path)
    with open(path, "rb") as f:
        root = json.loads(f.read().decode("utf-8"))
    if not isinstance(root, dict):
        raise SchemaError(f"{name}: no database name")
    database = root.get("database")
    if not isinstance(database, str) or not database:
        raise SchemaError(f"{name}: no database name")
    tables = root.get("tables", [])
    if not isinstance(tables, list):
        raise SchemaError(f"{name}: the tables are not a list")
    for table in tables:
        if not isinstance(table, dict):
            raise SchemaError(f"{name}: a table is not an object")
        where = f"{name}: table {table.get('dataset')}"
        if not table.get("dataset") or not table.get("name"):
            raise SchemaError(f"{name}: a table without a name")
        key = (str(table.get("module") or "").casefold(), str(table["dataset"]).casefold())
        if key in compact.datasets:
            raise SchemaError(f"{name}: table {table['dataset']} is given twice")
        compact.datasets.add(key)
        row = {k: compact.text(table.get(k), where) for k in TABLE_TEXTS}
        row["database"] = compact.text(database, where)
        master = table.get("master")
        if master is not None and not isinstance(master, dict):
            raise SchemaError(f"{where}: the master is not an object")
        master = master or {}
        row["masterSource"] = compact.text(master.get("source"), where)
        row["masterFields"] = compact.text(master.get("fields"), where)
        for k in TABLE_LISTS:
            row[k] = compact.list(table.get(k), where)
        for k, default in TABLE_INTS.items():
            row[k] = expect_int(table.get(k), default, f"{where}, {k}")
        method = table.get("updateType", "umReplace")
        if method not in UPDATE_METHODS:
            raise SchemaError(f"{name}: unknown update type \"{method}\"")
        row["updateType"] = method
        row["flags"] = sum(1 << i for i, (k, default) in enumerate(TABLE_BOOLS.items())
                           if expect_bool(table.get(k), default, f"{where}, {k}"))
        columns = table.get("columns", [])
        if not isinstance(columns, list):
            raise SchemaError(f"{where}: the columns are not a list")
        row["firstColumn"] = len(compact.columns)
        row["columnCount"] = len(columns)
        seen = set()
        for column in columns:
            if not isinstance(column, dict):
                raise SchemaError(f"{where}: a column is not an object")
            cname = column.get("name")
            ctype = TYPES.get(column.get("type"))
            if not ctype or not isinstance(cname, str) or not cname:
                raise SchemaError(f"{name}: bad column \"{cname}\" in table {table['name']}")
            if cname.casefold() in seen:
                raise SchemaError(f"{name}: column {cname} of table {table['name']} is given twice")
            seen.add(cname.casefold())
            cwhere = f"{where}, column {cname}"
            c = {k: compact.text(column.get(k), cwhere) for k in COLUMN_TEXTS}
            for k in COLUMN_INTS:
                c[k] = expect_int(column.get(k), 0, f"{cwhere}, {k}")
            c["type"] = ctype
            c["uses"] = compact.list(column.get("uses"), cwhere)
            c["flags"] = sum(1 << i for i, k in enumerate(COLUMN_FLAGS)
                             if expect_bool(column.get(k), False, f"{cwhere}, {k}"))
            compact.columns.append(c)
        compact.tables.append(row)


def rows(values, per_line=16):
    for i in range(0, len(values), per_line):
        yield "    " + ", ".join(str(v) for v in values[i:i + per_line]) + ","


def write(compact, out):
    lines = [
        "// SPDX-License-Identifier: GPL-3.0-or-later",
        "// Made by tools/schema/build_compact_schema.py from resources/schema/*.json: do not edit.",
        '#include "data/schema/schemacompact_p.h"',
        "",
        "namespace {",
        "",
        "const char16_t s_schemaUnits[] = {",
        *rows(compact.units or [0], 24),
        "};",
        "",
        "const TSchemaCompactText s_schemaTexts[] = {",
        *("    {%d, %d}," % t for t in compact.texts or [(0, 0)]),
        "};",
        "",
        "const quint32 s_schemaLists[] = {",
        *rows([f"{v}u" for v in compact.lists] or ["0u"]),
        "};",
        "",
        "const TSchemaCompactColumn s_schemaColumns[] = {",
    ]
    for c in compact.columns or [None]:
        if c is None:
            lines.append("    {},")
            continue
        lines.append("    {%du, %du, %du, %du, %d, %d, %s, %d}," % (
            c["name"], c["label"], c["displayFormat"], c["uses"], c["size"], c["precision"], c["type"],
            c["flags"]))
    lines += ["};", "", "const TSchemaCompactTable s_schemaTables[] = {"]
    for t in compact.tables or [None]:
        if t is None:
            lines.append("    {},")
            continue
        lines.append("    {%s, %s, %d, %d, %d, %s, %d, %du, %du}," % (
            ", ".join(f"{t[k]}u" for k in ["dataset", "name", "title", "database", "alias", "module",
                                          "sortOrder", "masterSource", "masterFields"]),
            ", ".join(f"{t[k]}u" for k in TABLE_LISTS),
            t["fieldCount"], t["gap"], t["packetRecords"], t["updateType"], t["flags"],
            t["firstColumn"], t["columnCount"]))
    lines += [
        "};",
        "",
        "} // namespace",
        "",
        "const TSchemaCompact &SchemaCompactData()",
        "{",
        "    static const TSchemaCompact data = {s_schemaUnits, s_schemaTexts, %d, s_schemaLists, %d," % (
            len(compact.texts), len(compact.lists)),
        "                                        s_schemaColumns, s_schemaTables, %d};" % len(compact.tables),
        "    return data;",
        "}",
        "",
    ]
    text = "\n".join(lines)
    # written only when it changes: the library is not compiled again for nothing
    if os.path.exists(out):
        with open(out, encoding="utf-8") as f:
            if f.read() == text:
                return
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    compact = Compact()
    try:
        for path in args.files:
            add_file(compact, path)
    except (SchemaError, ValueError) as e:
        print(f"build_compact_schema: {e}", file=sys.stderr)
        return 1
    write(compact, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
