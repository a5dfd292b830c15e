"""The data files of the script package (XML maps, schemas, templates).

A resource is named by three texts: a package of the script package, a folder
inside it and a file name, for example ("gtd", "xmlmap", "dt.xsd"). They are
read through the package's own loader, so they come out of the package's
archive as well as out of its folder; nothing outside the package is read.
"""

initialised = False


def init_zip():
    """Called once when the host's resource manager is made."""
    global initialised
    initialised = True


# The resources are this package's own: the first name is "gtd" or one of its
# sub-packages, never another importable package (the standard library's
# files are no resources of ours).
_PACKAGE = __name__.rpartition(".")[0] or "gtd"


def _package_name(first):
    if not isinstance(first, str):
        raise TypeError("Имя пакета ресурса должно быть строкой, а не %s" % type(first).__name__)
    words = first.split(".")
    if words[0] != _PACKAGE or not all(w.isidentifier() for w in words):
        raise ValueError("Ресурс вне пакета %s: %s" % (_PACKAGE, first))
    return first


def _resource(first, second, name):
    package = _package_name(first)
    parts = [p for p in str(second).replace("\\", "/").split("/") if p] + [str(name)]
    for part in parts:
        if part in ("", ".", "..") or "/" in part or "\\" in part or ":" in part:
            raise ValueError("Недопустимое имя ресурса: %s/%s/%s" % (first, second, name))
    # imported at the first resource, not at start: importlib.resources brings
    # pathlib, zipfile, tempfile and typing with it
    import importlib.resources
    import os

    resource = importlib.resources.files(package).joinpath(*parts)
    # A folder of the package may hold a link that leads out of it.
    if isinstance(resource, os.PathLike):
        root = os.path.realpath(os.fspath(importlib.resources.files(_PACKAGE)))
        if os.path.commonpath([root, os.path.realpath(os.fspath(resource))]) != root:
            raise ValueError("Ресурс вне пакета %s: %s/%s/%s" % (_PACKAGE, first, second, name))
    return resource


def has_zip_data(first, second, name):
    """True when the resource exists."""
    try:
        return _resource(first, second, name).is_file()
    except (ImportError, TypeError, ValueError):
        return False


class ResourceStream:
    """A read-only stream over the bytes of one resource."""

    def __init__(self, data):
        self._data = data
        self._position = 0

    def read(self, count):
        """At most `count` bytes from the position on (bytes)."""
        chunk = self._data[self._position:self._position + max(0, int(count))]
        self._position += len(chunk)
        return chunk

    def get_position(self):
        return self._position

    def set_position(self, position):
        self._position = min(max(0, int(position)), len(self._data))

    def size(self):
        return len(self._data)


def get_stream(first, second, name):
    """The stream of the resource; FileNotFoundError when it does not exist,
    TypeError or ValueError when the names lead outside the package."""
    resource = _resource(first, second, name)
    if not resource.is_file():
        raise FileNotFoundError("Нет ресурса %s/%s/%s" % (first, second, name))
    return ResourceStream(resource.read_bytes())
