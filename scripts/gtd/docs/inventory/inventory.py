"""One inventory of documents of a declaration, as the inventory window asks.

inventory(nd, tlist).delete(mode) removes what a regeneration replaces, in one
transaction of the database "Данные":
  1  every row of the inventory (a template was chosen in the template list);
  2  and 3  the rows made from a template (STATUS 2); the rows entered by hand
     or loaded from a spreadsheet stay (the other answer of the template list,
     "Заполнить заново");
  4  the inventory itself: its rows and its header.
linkdocuments() answers how many rows it linked to documents of the
electronic archive: 0 while the declaration has no archive; the object then
offers the link column no alternatives (get_link_result_count, linkdocument).

Every statement binds its values; the tables and columns are spelled as the
host's table structure names them.
"""

DATABASE = "Данные"


def _connect(dbname):
    from gtd import db
    return db.connect(dbname)


def delete_statements(nd, tlist, mode):
    mode = int(mode)
    rows = 'DELETE FROM "Opis" WHERE "ND" = {} AND "TLIST" = {}'
    if mode == 1:
        return [(rows, (nd, tlist))]
    if mode in (2, 3):
        return [(rows + ' AND "STATUS" = 2', (nd, tlist))]
    if mode == 4:
        return [(rows, (nd, tlist)), ('DELETE FROM "opis_h" WHERE "ND" = {} AND "TLIST" = {}', (nd, tlist))]
    raise ValueError("Неизвестный режим удаления описи: %d" % mode)


class Inventory:
    def __init__(self, nd, tlist, connect=None):
        self.nd = str(nd)
        self.tlist = str(tlist or "1")
        self._connect = connect or _connect

    def delete(self, mode):
        # the statements in one transaction, as the contracts' deletion runs them
        from gtd.modules.contract.contracts import run_statements

        statements = delete_statements(self.nd, self.tlist, mode)
        con = self._connect(DATABASE)
        try:
            run_statements(con, statements)
        finally:
            con.close()
        return True

    def linkdocuments(self):
        return 0

    # the results the rows' link column asks for, by the row's InvLineId
    def get_link_result_count(self, key):
        return 0

    def linkdocument(self, key):
        return False


def inventory(nd, tlist):
    return Inventory(nd, tlist)
