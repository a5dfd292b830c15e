"""Documents of box 44."""


def select(flag):
    """A list of dicts {"ND": ..., "G32": ..., "UNIQ": ...} or texts, or None."""
    return None
