#!/usr/bin/env python3
"""Writes docs/xml-coverage.md: each box and field of the declaration with the XPath it goes to.

    tools/xmlmap-coverage.py [output]

The table comes from the XML maps themselves (scripts/gtd/xmlmap/boxes.py, which
the export and the load both read), so it always says what the program covers.
Run it again after changing the maps; a test compares the file with the maps.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "scripts"))

from gtd.xmlmap import album, boxes  # noqa: E402

KINDS = {
    "": "текст", "code": "код", "num": "число", "int": "целое", "date": "дата", "time": "дата и время",
    "bool": "признак", "cur": "валюта (цифровой код → буквенный)", "parts": "текст частями по 250 знаков",
    "inn": "ИНН из «ИНН/КПП»", "kpp": "КПП из «ИНН/КПП»",
    "sum": "сумма (пустая и нулевая не пишется)", "total": "итог (пишется, когда есть расчёт)",
}


def box_key(box):
    digits = "".join(c for c in box if c.isdigit())
    return (int(digits) if digits else 1000, box)


def check(path, root="ESADout_CU"):
    """Raises SystemExit when the path is not one of the album's (a map naming a wrong element)."""
    _ns, t = album.ROOTS[root]
    for step in path.split("/"):
        for name, _n, ctype, _lo, _hi, _ch, _ln in album.TYPES[t] if t >= 0 else ():
            if name == step:
                t = ctype
                break
        else:
            raise SystemExit("нет элемента %s в пути /%s/%s" % (step, root, path))


def table():
    lines = ["# Графы декларации в документе ESADout_CU (альбом 5.23.0)", "",
             "Создано tools/xmlmap-coverage.py по таблице scripts/gtd/xmlmap/boxes.py: выгрузка и загрузка XML",
             "читают одну эту таблицу. Пути XPath даны от корня ESADout_CU; поле — поле файла выгрузки.",
             "Графа B складывается из строк графы 47 по виду и способу платежа и при загрузке не читается.", "",
             "| графа | файл | поле | XPath | вид |", "|---|---|---|---|---|"]
    rules = sorted(boxes.all_rules(), key=lambda r: box_key(r[0]))
    for box, table_name, field, path, kind in rules:
        check(path)
        lines.append("| %s | %s | %s | /ESADout_CU/%s | %s |" % (box, table_name, field, path, KINDS[kind]))
    lines += ["", "## Декларация таможенной стоимости в DTSout_CU (формы 1 и 2)", "",
              "Декларация вместе с ДТС выгружается контейнером ED_Container из обоих документов.", "",
              "| графа | файл | поле | XPath | вид |", "|---|---|---|---|---|"]
    dts = [(b, "SBRHEAD/DBRHEAD", f, p, k) for b, f, p, k in boxes.DTS_HEAD]
    dts += [(b, "SBRSSTC", f, "DTSout_CUGoodsCustomsCost/" + p, k) for b, f, p, k in boxes.DTS_GOODS]
    for box, table_name, field, path, kind in dts:
        check(path, "DTSout_CU")
        lines.append("| %s | %s | %s | /DTSout_CU/%s | %s |" % (box, table_name, field, path, KINDS[kind]))
    lines += methods("DTSout_CU")
    lines += ["", "## Декларация таможенной стоимости в DTSout (формы 3 и 4)", "",
              "| графа | файл | поле | XPath | вид |", "|---|---|---|---|---|"]
    dts = [(b, "SBRHEAD/DBRHEAD", f, p, k) for b, f, p, k in boxes.DTS3_HEAD]
    dts += [(b, "SBRSSTC", f, "DTSGoodsCustomsCost/" + p, k) for b, f, p, k in boxes.DTS_GOODS]
    for box, table_name, field, path, kind in dts:
        check(path, "DTSout")
        lines.append("| %s | %s | %s | /DTSout/%s | %s |" % (box, table_name, field, path, KINDS[kind]))
    lines += methods("DTSout")
    lines += ["", "## Графы, которых нет в документе ESADout_CU", "", "| графа | поля | почему |", "|---|---|---|"]
    for box, fields, why in boxes.NO_ELEMENT:
        lines.append("| %s | %s | %s |" % (box, fields, why))
    return "\n".join(lines) + "\n"


def methods(root):
    """The tables of columns 11-24 of the goods sheets, one a form and method."""
    lines = []
    goods = boxes.DTS_GOODS_ELEMENT[root]
    for forms, numbers, rules in boxes.DTS_METHODS.get(root, ()):
        lines += ["", "### Графы 11-24 листа: форма %s, метод %s" % (", ".join(forms), ", ".join(numbers)), "",
                  "| графа | файл | поле | XPath | вид |", "|---|---|---|---|---|"]
        for box, field, path, kind in rules:
            check(goods + "/" + path, root)
            lines.append("| %s | SBRSSTC | %s | /%s/%s/%s | %s |" % (box, field, root, goods, path, KINDS[kind]))
    return lines


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "docs", "xml-coverage.md")
    with open(target, "w", encoding="utf-8") as f:
        f.write(table())


if __name__ == "__main__":
    main()
