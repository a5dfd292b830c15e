"""Goods items to copy."""


def select(flag):
    """A dict {"docs": int, "data": [{"ND": ..., "G32": ...}]}, or None."""
    return None
