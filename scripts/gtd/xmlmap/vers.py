"""The album version and output code page of the XML export, chosen in the settings.

The settings dialog shows the lists below and hands back the texts chosen; the
host passes each text as an argument, never inside the source of a statement.
"""

VERSIONS = []
CODEPAGES = []

_version = ""
_codepage = ""


def getversion_ii():
    """The index of the chosen version in VERSIONS (0 when none is chosen)."""
    return VERSIONS.index(_version) if _version in VERSIONS else 0


def getcodepage_ii():
    """The index of the chosen code page in CODEPAGES (0 when none is chosen)."""
    return CODEPAGES.index(_codepage) if _codepage in CODEPAGES else 0


def setversion_text(text):
    global _version
    _version = str(text)


def setcodepage_text(text):
    global _codepage
    _codepage = str(text)


def getversion():
    """The album version number; 0 when it is not known."""
    digits = "".join(c for c in _version.split(".")[0] if c.isdigit())
    return int(digits) if digits else 0


def getversions():
    """The album versions the settings dialog offers, one per line."""
    return "\n".join(VERSIONS)


def getcodepages():
    """The output code pages the settings dialog offers, one per line."""
    return "\n".join(CODEPAGES)
