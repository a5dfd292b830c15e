"""The XML archive window the host opens on request."""


class ArchiveCommon:
    """The archives' window is the scripts' own; its tables come with zrnxmlarch."""

    def __init__(self):
        self.shown = 0

    def show(self):
        # the import registers the archive tables in the host's table list
        try:
            import zrnxmlarch  # noqa: F401
        except ImportError:  # a bare interpreter without the module files
            pass
        self.shown += 1


archive_common = ArchiveCommon()
