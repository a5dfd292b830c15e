"""Contracts of the database "Прочее": a declaration's goods copied into a
contract, and the deletion of a contract with all its rows.

Every statement binds its values; the tables and columns are spelled as the
host's table structure names them.
"""

import datetime

DATABASE = "Прочее"

# The contract's detail tables, the payments first: their key field is "NUM"
# or "Num" (column names are case-blind in the databases).
DETAIL_TABLES = (("kont47", "NUM"), ("kontcu", "Num"), ("KontDopCC", "Num"), ("kontdop", "Num"))

# The declaration's goods fields copied into the contract's goods row.
# The value is the invoice value (box 42) in the declaration's currency.
GOODS_FIELDS = (("G32", "G32"), ("G33", "G33"), ("G312", "G312"), ("G34", "G34"), ("G38", "G38"),
                ("G315A", "Gedi1"), ("G42", "G45"))


def _connect(dbname):
    from gtd import db
    return db.connect(dbname)


def value_mark(con):
    return "%s" if type(con).__module__.startswith("psycopg2") else "?"


def run_statements(con, statements):
    """(sql, values) pairs in one transaction; "{}" in the sql marks a value."""
    mark = value_mark(con)
    try:
        cur = con.cursor()
        for sql, values in statements:
            cur.execute(sql.replace("{}", mark), values)
        con.commit()
    except BaseException:
        con.rollback()
        raise


def delete_statements(num):
    statements = [('DELETE FROM "%s" WHERE "%s" = {}' % (table, key), (num,)) for table, key in DETAIL_TABLES]
    statements.append(('DELETE FROM "kontrakt" WHERE "NUM" = {}', (num,)))
    return statements


def delete_contract(num, connect=None):
    """The contract and every row of it, in one transaction."""
    con = (connect or _connect)(DATABASE)
    try:
        run_statements(con, delete_statements(int(num)))
    finally:
        con.close()
    return True


def export_contract(nd, connect=None, today=None):
    """Contract 1 in place of the earlier one, with the declaration's goods
    items: the header's currency and date, one goods row per goods item. The
    rates of the codes are loaded by the host when it opens the contract
    (the contract is marked IMPORT 1)."""
    connect = connect or _connect
    data = connect("Данные")
    try:
        cur = data.cursor()
        mark = value_mark(data)
        cur.execute('SELECT "G221", "G542", "G12", "G121" FROM "Decl" WHERE "ND" = %s' % mark, (nd,))
        head = cur.fetchone()
        if head is None:
            raise ValueError("Декларация %s не найдена" % nd)
        cur.execute('SELECT %s FROM "Doblist" WHERE "ND" = %s ORDER BY "G32"'
                    % (", ".join('"%s"' % src for src, _ in GOODS_FIELDS), mark), (nd,))
        goods = cur.fetchall()
        data.commit()
    finally:
        data.close()
    g221, g542, g12, g121 = head
    from gtd.modules.contract.calc import as_date
    on = as_date(g542) or today or datetime.date.today()
    statements = delete_statements(1)
    statements.append(('INSERT INTO "kontrakt" ("NUM", "Type", "G221", "G542", "G12", "G121", "IMPORT") '
                       "VALUES ({}, {}, {}, {}, {}, {}, {})",
                       (1, 0, g221 or "643", on, g12, g121 or "", 1)))
    names = ", ".join('"%s"' % dst for _, dst in GOODS_FIELDS)
    marks = ", ".join("{}" for _ in GOODS_FIELDS)
    for row in goods:
        statements.append(('INSERT INTO "kontdop" ("Num", %s, "G45v") VALUES ({}, %s, {})' % (names, marks),
                           (1,) + tuple(row) + (g221 or "643",)))
    other = connect(DATABASE)
    try:
        run_statements(other, statements)
    finally:
        other.close()
    return len(goods)
