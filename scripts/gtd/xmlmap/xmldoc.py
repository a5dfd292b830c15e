"""Reading exchange documents safely: no document type, no entities.

The files come from outside. A document that declares a document type or an
entity is refused before anything of it is read, so that neither an outside
file nor a chain of entities is ever expanded.
"""

import xml.etree.ElementTree as ET
import xml.parsers.expat as expat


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
    # the C parser builds the tree; the document's own encoding is not asked
    try:
        with open(path, "rb") as f:
            chunk = f.read(1 << 16)
            # a document that cannot declare a document type any more is built by the C
            # builder alone; any other is read by the builder that refuses a document type
            builder = ET.TreeBuilder() if _element_opens(chunk) else _Builder()
            parser = ET.XMLParser(target=builder, encoding="utf-8")
            while chunk:
                parser.feed(chunk)
                chunk = f.read(1 << 16)
        return parser.close()
    except XmlDocumentError:
        raise
    except (ET.ParseError, expat.ExpatError, AssertionError) as e:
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
