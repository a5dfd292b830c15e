"""The customs album's schema facts by element path, from the tables written by
tools/xmlmap-album.py (album.py: the element order; albumnotes.py: the
annotations). A path is the element names from a document's root down,
joined by "/" ("ESADout_CU/ESADout_CUGoodsShipment/ESADout_CUGoods"); the
wrappers of a container ("ContainerDoc", "DocBody") and any element the album
does not describe end the walk (None).
"""

from gtd.xmlmap import album, albumnotes

_BY_NAME = {}


def _children(type_index):
    """name -> position among the type's children."""
    found = _BY_NAME.get(type_index)
    if found is None:
        found = {c[0]: i for i, c in enumerate(album.TYPES[type_index])}
        _BY_NAME[type_index] = found
    return found


def element(path):
    """(namespace, type or -1, note) of the element at the path; None when unknown."""
    names = [n for n in path.split("/") if n]
    if not names or names[0] not in album.ROOTS:
        return None
    ns, kind = album.ROOTS[names[0]]
    note = albumnotes.ROOTS.get(names[0], "")
    for name in names[1:]:
        if kind < 0:
            return None
        at = _children(kind).get(name)
        if at is None:
            return None
        child = album.TYPES[kind][at]
        ns, kind, note = child[1], child[2], albumnotes.TYPES[kind][at]
    return album.NAMESPACES[ns], kind, note


def children(path):
    """The child elements the schema allows under the element at the path, in order:
    (name, namespace, complex, most occurrences (-1 no limit), note); empty when unknown."""
    found = element(path)
    if found is None or found[1] < 0:
        return []
    kind = found[1]
    notes = albumnotes.TYPES[kind]
    return [(c[0], album.NAMESPACES[c[1]], c[2] >= 0, c[4], notes[i]) for i, c in enumerate(album.TYPES[kind])]


def annotation(path):
    found = element(path)
    return found[2] if found else ""


def root_namespace(path):
    names = [n for n in path.split("/") if n]
    if not names or names[0] not in album.ROOTS:
        return None
    return album.NAMESPACES[album.ROOTS[names[0]][0]]
