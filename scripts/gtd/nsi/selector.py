"""Selection from a dictionary: what a handler may answer besides a dict.

A handler that a dispatcher (registered with _system.register_nsi) hands the
host answers either a dict of field values for the edited record, or a
multitable_result: for each table name a list of dicts, with the way each
table is written:

  MODE_WRITE (0)    the first dict goes into the current record
  MODE_APPEND (1)   one new record per dict
  MODE_REPLACE (4)  like MODE_APPEND, after deleting the record of the same
                    key (indexfields, ";"-separated; ND, G32, NPP and G32G
                    the host fills itself, others from indexvalues or the dict)
"""

MODE_WRITE = 0
MODE_APPEND = 1
MODE_REPLACE = 4


class table_info(object):
    """How one table of a multitable_result is written."""

    def __init__(self, mode=MODE_WRITE, indexfields="", indexvalues=None):
        self.mode = mode
        self.indexfields = indexfields
        self.indexvalues = dict(indexvalues or {})


class multitable_result(dict):
    """Table name (upper case) -> list of dicts of field values."""

    def __init__(self, *args, **kwargs):
        dict.__init__(self)
        self._info = {}
        for table, records in dict(*args, **kwargs).items():
            self[table.upper()] = list(records)

    def add(self, table, record):
        """Adds one dict of field values for the table."""
        self.setdefault(table.upper(), []).append(record)
        return self

    def set_table_info(self, table, mode=MODE_WRITE, indexfields="", indexvalues=None):
        self._info[table.upper()] = table_info(mode, indexfields, indexvalues)
        self.setdefault(table.upper(), [])
        return self

    def get_table_info(self, table):
        """The table's table_info; None: the first dict into the current record."""
        return self._info.get(table.upper())
