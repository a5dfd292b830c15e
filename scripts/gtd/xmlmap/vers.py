"""The album version and output code page of the XML export, chosen in the settings.

The settings dialog shows the lists below and hands back the texts chosen; the
host passes each text as an argument, never inside the source of a statement.
"""

VERSIONS = ["5.23.0"]  # the album whose schemas the program carries
CODEPAGES = []

_version = VERSIONS[0]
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
    """The album version as a number: major * 100 + minor ("5.23.0" is 523); 0 when it is not known.

    The host's tests "above 52" and "70 or more" hold for the album 5.23.0.
    """
    parts = [("".join(c for c in p if c.isdigit())) for p in _version.split(".")[:2]]
    if not parts or not parts[0]:
        return 0
    return int(parts[0]) * 100 + (int(parts[1]) if len(parts) > 1 and parts[1] else 0)


def getversions():
    """The album versions the settings dialog offers, one per line."""
    return "\n".join(VERSIONS)


def getcodepages():
    """The output code pages the settings dialog offers, one per line."""
    return "\n".join(CODEPAGES)


def get_mapname(kind):
    """The XML map of a document kind ("ktd": the adjustment declaration): the kind's own name."""
    return str(kind)
