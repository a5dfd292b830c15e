"""The XML archive window the host opens on request."""


class ArchiveCommon:
    """Without the XML archive module there is no window to show."""

    def __init__(self):
        self.shown = 0

    def show(self):
        self.shown += 1


archive_common = ArchiveCommon()
