"""Versions of the XML formats and their schemas."""

VERSIONS = {"xml": []}


def get_versions(kind):
    """The versions of a format, oldest first."""
    return list(VERSIONS.get(kind, []))


def get_current_version(kind=None):
    """Without an argument the format in use; with one, its current version."""
    if kind is None:
        return "xml"
    versions = get_versions(kind)
    return versions[-1] if versions else ""


def get_xsd_filename(kind, version):
    """The schema file of a document kind in a version; empty when there is none."""
    return ""
