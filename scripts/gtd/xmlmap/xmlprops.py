"""What an XML file holds, for the file choice: its declaration number and its documents."""

from gtd.xmlmap import xmldoc

# root element -> the node path the descriptions of gtd.xmlmap.nodedesc know it by
_KINDS = (("ESADout_CU", "ESADout_CU"), ("DTSout_CU", "DTSout_CU"), ("KDTout_CU", "KDTout_CU"))


def checkfileprops(path):
    """{"ND": number, kind: node path, ...}; raises for a file that cannot be read."""
    root = xmldoc.parse(path)
    props = {"ND": ""}
    for name, node in _KINDS:
        for doc in xmldoc.find_documents(root, name):
            kind = doc.get("DocumentModeID") or ""
            if kind and kind not in props:
                props[kind] = node
            if not props["ND"]:
                props["ND"] = xmldoc.text(doc, "RegNumberDoc") or xmldoc.text(doc, "GTDNumber")
    return props
