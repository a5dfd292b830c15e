"""XML mappings of exported documents: the unload maps the export hands its data to."""


class UnloadMap:
    """An unload map that accepts every event and keeps nothing."""

    def startunload(self, name, param, extra=None):
        return None

    def endunload(self, name, param):
        return True

    def setfield(self, table, field, value):
        pass

    def starttable(self, name):
        pass

    def endtable(self, name):
        pass

    def startrecord(self, name):
        pass

    def endrecord(self, name):
        pass

    def setinfo(self, text):
        pass



class CollectingMap(UnloadMap):
    """An unload map that keeps each table's records: `tables` {table: [{field: value}, ...]}."""

    def __init__(self):
        self.tables = {}
        self.record = None

    def _reset(self):
        self.tables = {}
        self.record = None

    def _value(self, value):
        return value

    def starttable(self, name):
        self.tables.setdefault(name, [])

    def startrecord(self, name):
        self.record = {}

    def setfield(self, table, field, value):
        if self.record is not None:
            self.record[field] = self._value(value)

    def endrecord(self, name):
        if self.record is not None:
            self.tables.setdefault(name, []).append(self.record)
        self.record = None
