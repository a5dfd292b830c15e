"""Showing an XML document that another part of the program named: the
document of the XML document base (table xmlbase2 of the database "Велокс")
opens in the editor its DOCTYPE names (an editor type number, "1" the plain
tree editor), a free-form document (root FreeDoc) in the free-form editor,
else in the tabbed editor; its XML and DMODIFY are written back together."""

import datetime

DATABASE = "Велокс"


def _connect():
    from gtd import db
    return db.connect(DATABASE)


def _mark(con):
    return "%s" if type(con).__module__.startswith("psycopg2") else "?"


TABBED_EDITOR = 4


def editor_type_of(doctype):
    """The editor a document's DOCTYPE names: its number, else the tabbed editor."""
    text = str(doctype or "").strip()
    return int(text) if text.isdigit() and 0 < int(text) < 100 else TABBED_EDITOR


def load_document(docid, connect=None, with_type=False):
    """(XML, DOCNAME) of the document, (XML, DOCNAME, DOCTYPE) with with_type;
    None when the base has no such DOCID."""
    con = (connect or _connect)()
    try:
        cur = con.cursor()
        cur.execute('SELECT "XML", "DOCNAME", "DOCTYPE" FROM "xmlbase2" WHERE "DOCID" = %s' % _mark(con),
                    (docid,))
        row = cur.fetchone()
    finally:
        con.close()
    if row is None:
        return None
    found = (row[0] or "", row[1] or "")
    return found + (row[2] or "",) if with_type else found


def save_document(docid, text, connect=None, now=None):
    """The XML and DMODIFY of the document in one transaction."""
    con = (connect or _connect)()
    try:
        mark = _mark(con)
        cur = con.cursor()
        cur.execute('UPDATE "xmlbase2" SET "XML" = %s, "DMODIFY" = %s WHERE "DOCID" = %s' % (mark, mark, mark),
                    (text, now or datetime.datetime.now().replace(microsecond=0), docid))
        con.commit()
    except BaseException:
        con.rollback()
        raise
    finally:
        con.close()


def show_document(docid, *rest):
    """Opens the document of the XML document base in the editor."""
    import _system
    import zrnxmldocs  # its import makes the tables of the XML document base when missing
    docid = str(docid or "").strip()
    found = load_document(docid, with_type=True) if docid else None
    if found is None:
        _system.showmessage("Документ %s не найден в базе документов XML." % docid)
        return False
    text, name, doctype = found
    from gtd.modules.xmldocs.document import XmlDocument, XmlOwner
    from gtd.modules.xmldocs.freedoc import FreeDocument, is_freedoc
    save = lambda xml: save_document(docid, xml)
    document = (FreeDocument(save=save) if is_freedoc(text)
                else XmlDocument(editor_type=editor_type_of(doctype), save=save))
    if name:
        document.doctype = name
    zrnxmldocs.showxml(document, XmlOwner(can_update=True), text, 0)
    return True
