# -*- coding: utf-8 -*-
"""The list editors of the box 44 documents."""


def g44editor(nd=None):
    """The editor of a declaration's documents (show(modal) answers the goods items changed), or None."""
    return None


def g44kdteditor(nd=None, npp=None):
    """The editor of an adjustment's documents, or None."""
    return None
