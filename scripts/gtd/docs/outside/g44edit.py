# -*- coding: utf-8 -*-
"""The list editors of the box 44 documents.

The editor of a declaration (or of one of its adjustments) lists the
certificates and declarations of conformity of box 44 with the status last
stored for each, and on the broker's word checks them again in the registries
(module fsa). show(modal) answers the goods items it changed: none, the
records stay as they are.
"""

import datetime

# What the registries hold: declarations ("Д-") and certificates ("С-").
_REGISTRY_MARKS = ("Д-", "С-")


class _Document:
    """One document as fsa.check_doc_status reads it."""

    def __init__(self, doctype, number, regdate):
        self.doctype = doctype or ""
        self.number = number
        self.regdate = regdate


def _value_mark(con):
    return "%s" if type(con).__module__.startswith("psycopg2") else "?"


def _connect():
    from gtd import db
    return db.connect("Данные")


def _text(value):
    return "" if value is None else str(value).strip()


def _date_text(value):
    if isinstance(value, (datetime.date, datetime.datetime)):
        return value.strftime("%d.%m.%Y")
    text = _text(value)
    if len(text) >= 10 and text[4] == "-" and text[7] == "-":
        return "%s.%s.%s" % (text[8:10], text[5:7], text[0:4])
    return text[:10]


def registry_documents(con, nd, npp=None):
    """The box 44 documents of a declaration (or an adjustment) the registries
    hold, once per number, in the order of the goods items."""
    mark = _value_mark(con)
    cur = con.cursor()
    if npp is None:
        cur.execute('SELECT "G441", "G442", "G443" FROM "Decl_g44" WHERE "ND" = %s ORDER BY "G32", "UNIQ"' % mark,
                    (nd,))
    else:
        cur.execute('SELECT "G441", "G442", "G443" FROM "kdt_g44" WHERE "ND" = %s AND "NPP" = %s '
                    'ORDER BY "G32", "UNIQ"' % (mark, mark), (nd, npp))
    documents, seen = [], set()
    for doctype, number, regdate in cur.fetchall():
        number = _text(number)
        if number in seen or not any(m in number for m in _REGISTRY_MARKS):
            continue
        seen.add(number)
        documents.append(_Document(_text(doctype), number, regdate))
    return documents


def stored_statuses(con, numbers):
    """number -> (status name, checked at) of the last check stored."""
    if not numbers:
        return {}
    mark = _value_mark(con)
    cur = con.cursor()
    cur.execute('SELECT "CERTIFICAT", "STATUS_NAME", "UPLOAD_DATE" FROM "CERTS" WHERE "CERTIFICAT" IN (%s) '
                'ORDER BY "UPLOAD_DATE"' % ", ".join(mark for _ in numbers), tuple(numbers))
    return {_text(number): (_text(name), checked) for number, name, checked in cur.fetchall()}


def describe(documents, statuses):
    lines = []
    for d in documents:
        name, checked = statuses.get(d.number, ("", None))
        state = name or "не проверялся"
        when = _date_text(checked)
        lines.append("%s от %s — %s%s" % (d.number, _date_text(d.regdate) or "?", state,
                                         " (проверен %s)" % when if when else ""))
    return "\n".join(lines)


class _Editor:
    def __init__(self, nd, npp=None, connect=None):
        self.nd = nd
        self.npp = npp
        self._connect = connect or _connect

    def show(self, modal=True):
        import _system
        con = self._connect()
        try:
            documents = registry_documents(con, self.nd, self.npp)
            statuses = stored_statuses(con, [d.number for d in documents])
            con.commit()
        finally:
            con.close()
        if not documents:
            _system.showmessage("В графе 44 нет сертификатов и деклараций о соответствии "
                                "(номер с «С-» или «Д-»).")
            return []
        question = ("Сертификаты и декларации о соответствии графы 44:\n%s\n\n"
                    "Проверить их статусы в реестрах СГР и ДС?" % describe(documents, statuses))
        if not _system.confirm(question):
            return []
        import fsa
        if fsa.check_doc_status(documents):
            _system.showmessage("Проверка статусов в реестрах начата (документов: %d). "
                                "Статусы будут сохранены по ответу реестров." % len(documents))
        else:
            _system.warning("Проверка статусов в реестрах не выполнена: адрес реестров не задан "
                            "или реестры недоступны.")
        return []


def g44editor(nd=None):
    """The editor of a declaration's documents (show(modal) answers the goods items changed), or None."""
    return _Editor(nd) if nd else None


def g44kdteditor(nd=None, npp=None):
    """The editor of an adjustment's documents, or None."""
    return _Editor(nd, int(npp)) if nd and npp is not None else None
