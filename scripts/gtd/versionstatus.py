"""Version status of the program's components, as the host reports it."""


class VersionStatus:
    """The last status reported for one name."""

    def __init__(self, name):
        self.name = name
        self.text = ""
        self.value = 0

    def set_status(self, text, value):
        self.text = text
        self.value = value


statuses = {}


def versionstatus(name):
    """The status object of the name (one per name)."""
    if name not in statuses:
        statuses[name] = VersionStatus(name)
    return statuses[name]
