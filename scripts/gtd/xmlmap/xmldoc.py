"""Reading exchange documents safely: no document type, no entities.

The files come from outside. A document that declares a document type or an
entity is refused before anything of it is read, so that neither an outside
file nor a chain of entities is ever expanded.
"""

import sys
import types

import pyexpat

_PATHS = "xml.etree.ElementPath"


class _PathsOnDemand(types.ModuleType):
    """xml.etree.ElementPath as the C element tree holds it: the module, and `re` that it imports
    (some 20 M instructions with what `re` brings), come with a tree's first search by a path."""

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        __import__(_PATHS)
        paths = sys.modules[_PATHS]
        self.__dict__.update((key, value) for key, value in vars(paths).items() if not key.startswith("__"))
        return getattr(paths, name)


def _deepcopy(value, memo=None):
    """copy.deepcopy, imported at the first deep copy of an element."""
    import copy
    return copy.deepcopy(value, memo)


def _c_tree():
    """The C element tree (_elementtree: xml.etree.ElementTree's Element, TreeBuilder, XMLParser and
    ParseError), imported without ElementPath and copy while nothing has imported them (a deep copy
    of an element imports copy, some 7 M instructions with weakref); sys.modules is left as it was,
    so a later import of either module or of ElementTree gets the module itself."""
    if "_elementtree" in sys.modules:
        import _elementtree
        return _elementtree
    stand_ins = {}
    if _PATHS not in sys.modules:
        stand_ins[_PATHS] = _PathsOnDemand(_PATHS)
    if "copy" not in sys.modules:
        stand_ins["copy"] = types.ModuleType("copy")
        stand_ins["copy"].deepcopy = _deepcopy
    sys.modules.update(stand_ins)
    try:
        import _elementtree
        return _elementtree
    except Exception:
        # an interpreter whose C tree asks more of them: imported with the modules themselves
        sys.modules.pop("_elementtree", None)
    finally:
        for name, stand_in in stand_ins.items():
            if sys.modules.get(name) is stand_in:
                del sys.modules[name]
    import _elementtree
    return _elementtree


ET = _c_tree()


class XmlDocumentError(ValueError):
    pass


def _refuse(*args):
    raise XmlDocumentError("документ объявляет DOCTYPE или сущности: такие документы не читаются")


class _Builder(ET.TreeBuilder):
    """The tree of the document; a document type refuses it before its declarations are read."""

    def doctype(self, *args):
        _refuse()


_BLANK = b" \t\r\n"


def _element_opens(head):
    """Whether the bytes hold an element's start after nothing but an XML declaration, comments,
    processing instructions and white space: the document then declares no document type."""
    i = 3 if head.startswith(b"\xef\xbb\xbf") else 0
    n = len(head)
    while True:
        while i < n and head[i] in _BLANK:
            i += 1
        if head.startswith(b"<?", i):
            end = head.find(b"?>", i + 2)
            if end < 0:
                return False
            i = end + 2
        elif head.startswith(b"<!--", i):
            end = head.find(b"-->", i + 4)
            if end < 0:
                return False
            i = end + 3
        else:
            if i + 1 >= n or head[i] != 0x3C:  # "<"
                return False
            c = head[i + 1]
            return c >= 0x80 or c in b"_:" or 0x41 <= (c & 0xDF) <= 0x5A


def parse(path):
    """The root element of the file; XmlDocumentError for a document that cannot be read."""
    return parse_noting(path, ())[0]


def parse_noting(path, names):
    """parse(path) and the set of the `names` (ASCII) that may be an element's local name in the file:
    those its bytes hold, or all of them when its opening bytes do not show UTF-8 (a file in UTF-16)."""
    # the C parser builds the tree; the document's own encoding is not asked
    try:
        with open(path, "rb") as f:
            chunk = f.read(1 << 16)
            # a document that cannot declare a document type any more is built by the C
            # builder alone; any other is read by the builder that refuses a document type
            plain = _element_opens(chunk)
            builder = ET.TreeBuilder() if plain else _Builder()
            parser = ET.XMLParser(target=builder, encoding="utf-8")
            # the names are looked for in the bytes of each chunk and the end of the one before
            unseen = dict((name.encode("ascii"), name) for name in names) if plain else {}
            overlap = max(map(len, unseen), default=1) - 1
            before = b""
            while chunk:
                if unseen:
                    window = before + chunk if before else chunk
                    unseen = dict((word, name) for word, name in unseen.items() if word not in window)
                    before = chunk[-overlap:] if overlap else b""
                parser.feed(chunk)
                chunk = f.read(1 << 16)
        return parser.close(), set(names).difference(unseen.values())
    except XmlDocumentError:
        raise
    except (ET.ParseError, pyexpat.ExpatError, AssertionError) as e:
        raise XmlDocumentError("документ не является XML: %s" % e)
    except OSError as e:
        raise XmlDocumentError("файл не читается: %s" % e)


def local(tag):
    """The element's name without its namespace."""
    return tag.rsplit("}", 1)[-1]


def child(element, name):
    for c in element:
        if local(c.tag) == name:
            return c
    return None


def children(element, name):
    return [c for c in element if local(c.tag) == name]


def text(element, *path):
    """The stripped text of the element at the path of local names; empty when missing."""
    e = element
    for name in path:
        e = child(e, name) if e is not None else None
    if e is None or e.text is None:
        return ""
    return e.text.strip()


def find_documents(root, name):
    """The documents of that root name: the root itself, or those inside a container."""
    if local(root.tag) == name:
        return [root]
    return [e for e in root.iter() if local(e.tag) == name]
