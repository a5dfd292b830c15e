"""Declarations to work on."""


def select(text):
    """A sequence of declaration numbers, or None when nothing was chosen."""
    return None


def select_deleted():
    """Deleted declarations to bring back, or None."""
    return None
