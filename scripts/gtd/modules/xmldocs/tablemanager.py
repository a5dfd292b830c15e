"""Table managers of the XML editors' inline tables.

An inline table shows the occurrences of a repeating element (the records,
children named `name` of the element `node`) as rows. The program makes the
grid and calls the manager by name; the manager fills the grid through the
program's TTreeManager it is given (set_treemanager) and answers what each
cell shows and which element it edits.

Columns, as the grid counts them: the row-header column (the record's
number) first, then one data column per child element of the records, in
the order they first appear. get_display_text gets the column counted from
the row header (0 the row header); get_node_text, get_node_edit and
can_node_edit get the data column (0 the first).
"""


def _call(value):
    return value() if callable(value) else value


def _items(node):
    return list(_call(node.items)) if node is not None else []


class DummyManager:
    """The parent of a table's manager: the document and editor it serves."""

    def __init__(self, document, editor):
        self.document = document
        self.editor = editor


class TableManager:
    HEADER_WIDTH = 40
    COLUMN_WIDTH = 140

    def __init__(self, root, name, parent=None, show_required=False):
        self.node = root
        self.name = name
        self.parent = parent
        self.showrequired = bool(show_required)
        self.treemanager = None
        self.columns = []

    # ---- the program's calls ----
    def set_treemanager(self, manager):
        self.treemanager = manager

    def set_showrequired(self, flag):
        self.showrequired = bool(flag)

    def records(self):
        name = self.name.rsplit("/", 1)[-1]
        return [n for n in _items(self.node) if n.getlocalname() == name]

    def _find_columns(self):
        names = []
        for record in self.records():
            for child in _items(record):
                local = child.getlocalname()
                if local not in names:
                    names.append(local)
        self.columns = names

    def _caption(self, local, sample):
        editor = getattr(self.parent, "editor", None)
        if editor is not None and sample is not None and hasattr(editor, "get_node_desc"):
            text = editor.get_node_desc(sample)
            if text:
                return str(text)
        return local

    def filltree(self):
        tm = self.treemanager
        self._find_columns()
        tm.BeginUpdate()
        try:
            tm.ClearTree(True)
            tm.AddColumn("№", self.HEADER_WIDTH, True)
            records = self.records()
            for local in self.columns:
                sample = next((r.getbyindex(local, 0) for r in records if r.getbyindex(local, 0) is not None), None)
                tm.AddColumn(self._caption(local, sample), self.COLUMN_WIDTH, True)
            for record in records:
                tm.AddElement(record)
        finally:
            tm.EndUpdate()

    def fillrecords(self):
        tm = self.treemanager
        tm.BeginUpdate()
        try:
            tm.ClearTree(False)
            for record in self.records():
                tm.AddElement(record)
        finally:
            tm.EndUpdate()

    def _record(self, recno):
        records = self.records()
        return records[recno] if 0 <= recno < len(records) else None

    def get_node_edit(self, recno, column):
        record = self._record(recno)
        if record is None or not 0 <= column < len(self.columns):
            return None
        return record.getbyindex(self.columns[column], 0)

    def get_node_text(self, recno, column):
        node = self.get_node_edit(recno, column)
        return "" if node is None else str(node.getviewvalue() or "")

    def can_node_edit(self, recno, column):
        node = self.get_node_edit(recno, column)
        return node is not None and len(_items(node)) == 0

    def get_node_index(self, recno, node):
        for column in range(len(self.columns)):
            found = self.get_node_edit(recno, column)
            if found is not None and found is node:
                return column
        return -1

    def get_display_text(self, recno, column, node):
        if column == 0:
            return str(recno + 1)
        if node is None:
            return ""
        if len(_items(node)) > 0:
            deep = getattr(node, "getdeepviewvalue", None)
            return str(deep(" ", "", 0)) if callable(deep) else ""
        return str(node.getviewvalue() or "")

    def same_data(self, e):
        return e is self.node

    def buttonclick(self, column, recno):
        pass


def create_dummy_manager(document, editor):
    return DummyManager(document, editor)


def create_table_manager(root, name, parent=None, show_required=False):
    return TableManager(root, name, parent, show_required)
