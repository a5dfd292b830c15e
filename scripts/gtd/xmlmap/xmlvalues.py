"""Field values the exported XML mapping knows."""


def getfieldvalues(mapping, number, names, element, goods, path):
    """None: the mapping has no values for these fields."""
    return None
