"""Where a node of an XML document lies: the chain from the root element down.

get_xpath_info answers the editor windows, which find an element by walking
their rows with it: a list of (local name, index) pairs, the root element
first, each index counting the element among its namesakes under one parent
(0 the first).
"""


def _parent(node):
    parent = getattr(node, "parent", None)
    return parent() if callable(parent) else parent


def _index(parent, node):
    """The node's place among the parent's children of its local name."""
    name = node.getlocalname()
    items = parent.items()
    items = items() if callable(items) else items
    position = 0
    for item in items:
        if item is node:
            return position
        if item.getlocalname() == name:
            position += 1
    nodepos = getattr(parent, "nodepos", None)
    return int(nodepos(node)) if callable(nodepos) else 0


def get_xpath_info(node):
    """[(local name, index), ...] from the root element to node; None for no node."""
    if node is None:
        return None
    chain = []
    current = node
    while current is not None:
        parent = _parent(current)
        # the root element's parent stands for the document: it has a parent no more
        if parent is None:
            if not chain:
                chain.append((current.getlocalname(), 0))
            break
        chain.append((current.getlocalname(), _index(parent, current)))
        current = parent
        if _parent(current) is None:
            break
    chain.reverse()
    return chain
