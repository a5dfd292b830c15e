"""What the XML viewer (zrnxmlview) asks of the schemas: the document kinds'
configurations and, per element path, the children the album allows with
their annotations, occurrences, types and namespace prefixes."""

from gtd.xmlmap import albumschema, mapping, nodedesc


def get_handle():
    """The window the viewer belongs to: the program's main window (0 without one)."""
    import gtd

    system = getattr(gtd, "system", None)
    if system is None or not hasattr(system, "getapphandle"):
        return 0
    return int(system.getapphandle() or 0)


def get_docidconfig(docid):
    return nodedesc.get_docidconfig(docid)


def escape(text):
    """The value as the XML holds it: the viewer's document escapes markup itself."""
    return text


def unescape(text):
    return text


def _child(path, i):
    items = albumschema.children(path)
    return items[i] if 0 <= i < len(items) else None


def get_listcount(config, path):
    return len(albumschema.children(path))


def get_childsname(config, path, i):
    c = _child(path, i)
    return c[0] if c else ""


def get_maxoccursind(config, path, i):
    c = _child(path, i)
    if c is None:
        return "1"
    return "unbounded" if c[3] < 0 else str(c[3])


def get_nodeannot(config, path, i):
    c = _child(path, i)
    return c[4] if c else ""


def is_complex_type_ind(config, path, docid, i):
    c = _child(path, i)
    return bool(c and c[2])


def get_xsdfile(config, path, docid):
    root = path.split("/", 1)[0]
    return root + ".xsd" if albumschema.root_namespace(root) else ""


def get_prefix(path, docid, xsdfile):
    """The prefix of a new element at the path: none in the document's own namespace."""
    found = albumschema.element(path)
    if found is None or found[0] == albumschema.root_namespace(path):
        return ""
    return mapping._prefix(found[0])
