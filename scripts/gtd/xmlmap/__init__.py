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


def mapping():
    """The map of the DBF export."""
    return UnloadMap()


def spot_mapping():
    """The map of the "dopp" export."""
    return UnloadMap()
