"""Goods items of a declaration."""


def select(text, number):
    """A sequence of goods item numbers, or None."""
    return None
