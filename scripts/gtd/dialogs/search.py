"""The search of declarations and goods items."""


def select(text, flag):
    """A list of dicts {"ND": ..., "G32": ...}, or None when cancelled."""
    return None
