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


def parse(path):
    """The root element of the file; XmlDocumentError for a document that cannot be read."""
    # the C parser builds the tree; the document's own encoding is not asked
    parser = ET.XMLParser(target=_Builder(), encoding="utf-8")
    try:
        with open(path, "rb") as f:
            while True:
                chunk = f.read(1 << 16)
                if not chunk:
                    break
                parser.feed(chunk)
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
