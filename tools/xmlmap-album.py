#!/usr/bin/env python3
"""Writes scripts/gtd/xmlmap/album.py: the element order of the customs album's documents,
and beside it albumnotes.py: the schema's annotation of each of those elements.

    tools/xmlmap-album.py [schema-folder] [output]

Reads the root schemas the program carries (resources/schemas/customs/5.23.0)
with every schema they import and writes, for each complex type reached from
the roots, its child elements in the schema's order with their namespace,
type, occurrence and, for text elements, the longest text the type allows.
The XML maps build their documents and check the required elements by it.
Run it again when the carried schemas change.
"""

import os
import sys
import xml.etree.ElementTree as ET

XS = "{http://www.w3.org/2001/XMLSchema}"
ROOTS = ("ESADout_CU", "DTSout_CU", "DTSout", "ED_Container")


class Album:
    def __init__(self, folder):
        self.folder = folder
        self.schemas = {}  # namespace -> (root element, prefix map)
        self.types = {}  # key -> [(name, ns, type key, min, max, choice)]
        self.lengths = {}  # simple type key -> longest text
        self.patterns = {}

    def load(self, name):
        path = os.path.join(self.folder, name)
        prefixes = {}
        for event, item in ET.iterparse(path, events=("start-ns",)):
            prefix, uri = item
            prefixes.setdefault(prefix, uri)
        root = ET.parse(path).getroot()
        ns = root.get("targetNamespace")
        if ns in self.schemas:
            return
        self.schemas[ns] = (root, prefixes)
        for imp in root.iter(XS + "import"):
            self.load(imp.get("schemaLocation"))

    def resolve(self, qname, prefixes, kind):
        prefix, _, local = qname.rpartition(":")
        ns = prefixes.get(prefix)
        if ns == "http://www.w3.org/2001/XMLSchema":
            return None, None, None
        entry = self.schemas.get(ns)
        if entry is None:
            return None, None, None
        for c in entry[0].findall(XS + kind):
            if c.get("name") == local:
                return c, entry[1], "{%s}%s" % (ns, local)
        return None, None, None

    def simple_length(self, qname, prefixes, depth=0):
        node, pre, key = self.resolve(qname, prefixes, "simpleType")
        if node is None or depth > 8:
            return None
        r = node.find(XS + "restriction")
        if r is None:
            return None
        for facet in ("maxLength", "length"):
            f = r.find(XS + facet)
            if f is not None:
                return int(f.get("value"))
        if r.get("base"):
            return self.simple_length(r.get("base"), pre, depth + 1)
        return None

    def content(self, node, prefixes, ns, out, choice=0):
        for c in node:
            if c.tag == XS + "sequence" or c.tag == XS + "all":
                self.content(c, prefixes, ns, out, choice)
            elif c.tag == XS + "choice":
                self.choices += 1
                self.content(c, prefixes, ns, out, self.choices)
            elif c.tag == XS + "element":
                self.element(c, prefixes, ns, out, choice)
            elif c.tag in (XS + "complexContent", XS + "simpleContent"):
                for ext in c:
                    if ext.tag == XS + "extension":
                        base, bpre, bkey = self.resolve(ext.get("base"), prefixes, "complexType")
                        if base is not None:
                            bns = bkey[1:].split("}")[0]
                            self.content(base, bpre, bns, out, choice)
                        self.content(ext, prefixes, ns, out, choice)
                    elif ext.tag == XS + "restriction":
                        self.content(ext, prefixes, ns, out, choice)

    def element(self, c, prefixes, ns, out, choice):
        name = c.get("name")
        low = int(c.get("minOccurs", "1"))
        high = c.get("maxOccurs", "1")
        high = -1 if high == "unbounded" else int(high)
        if choice and low:
            low = 0  # one of the choice is enough
        key = None
        length = None
        if c.get("type"):
            node, pre, key = self.resolve(c.get("type"), prefixes, "complexType")
            if node is not None:
                self.complex(key, node, pre)
            else:
                key = None
                length = self.simple_length(c.get("type"), prefixes)
        elif c.find(XS + "complexType") is not None:
            key = "{%s}%s@anon" % (ns, name)
            self.complex(key, c.find(XS + "complexType"), prefixes)
        doc = c.find(XS + "annotation/" + XS + "documentation")
        note = " ".join((doc.text or "").split()) if doc is not None else ""
        out.append((name, ns, key, low, high, choice, length, note))

    def complex(self, key, node, prefixes):
        if key in self.types:
            return
        self.types[key] = None
        ns = key[1:].split("}")[0]
        out = []
        self.content(node, prefixes, ns, out)
        self.types[key] = out

    def root(self, name):
        for ns, (root, prefixes) in self.schemas.items():
            for e in root.findall(XS + "element"):
                if e.get("name") == name:
                    out = []
                    self.element(e, prefixes, ns, out, 0)
                    return out[0]
        raise SystemExit("no root element %s" % name)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "schemas", "customs",
                                                                  "5.23.0")
    target = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "..", "scripts", "gtd", "xmlmap",
                                                                  "album.py")
    album = Album(folder)
    album.choices = 0
    roots = {}
    for name in ROOTS:
        album.load(name + ".xsd")
        roots[name] = album.root(name)
    keys = {}
    for k in sorted(album.types):
        keys[k] = len(keys)
    lines = ['"""The element order of the customs album 5.23.0, written by tools/xmlmap-album.py: do not edit.',
             "",
             "ROOTS: root name -> (namespace, type). TYPES[type]: the type's child elements in order, each",
             "(name, namespace, type or -1 for text, least and most occurrences (-1 no limit), choice",
             'group (0 none), longest text or 0).', '"""', "", "NAMESPACES = ("]
    spaces = sorted({ns for ns in album.schemas} | {e[1] for t in album.types.values() for e in t})
    for ns in spaces:
        lines.append("    %r," % ns)
    lines.append(")")
    nsindex = {ns: i for i, ns in enumerate(spaces)}
    lines.append("ROOTS = {")
    for name, e in roots.items():
        lines.append("    %r: (%d, %d)," % (name, nsindex[e[1]], keys[e[2]]))
    lines.append("}")
    lines.append("TYPES = (")
    for k in sorted(album.types, key=lambda k: keys[k]):
        items = ", ".join("(%r, %d, %d, %d, %d, %d, %d)" % (n, nsindex[ns], keys[t] if t else -1, lo, hi, ch,
                                                            ln or 0)
                          for n, ns, t, lo, hi, ch, ln, _ in album.types[k])
        lines.append("    (%s),  # %s" % (items + ("," if len(album.types[k]) == 1 else ""), k.split("}")[1]))
    lines.append(")")
    with open(target, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    notes = ['"""The annotations of the customs album 5.23.0, written by tools/xmlmap-album.py: do not edit.',
             "",
             "ROOTS: root name -> its annotation. TYPES[type] (the types of album.py): the annotation of",
             'each child element, in the same order ("" where the schema has none).', '"""', "", "ROOTS = {"]
    for name, e in roots.items():
        notes.append("    %r: %r," % (name, e[7]))
    notes.append("}")
    notes.append("TYPES = (")
    for k in sorted(album.types, key=lambda k: keys[k]):
        items = ", ".join(repr(e[7]) for e in album.types[k])
        notes.append("    (%s),  # %s" % (items + ("," if len(album.types[k]) == 1 else ""), k.split("}")[1]))
    notes.append(")")
    with open(os.path.join(os.path.dirname(target), "albumnotes.py"), "w", encoding="utf-8") as f:
        f.write("\n".join(notes) + "\n")


if __name__ == "__main__":
    main()
