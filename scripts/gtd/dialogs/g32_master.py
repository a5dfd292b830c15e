"""Goods items of several declarations."""


def select(flag):
    """A list of dicts {"ND": ..., "G32": ...}, or None."""
    return None
