# -*- coding: utf-8 -*-
"""The scripts' objects of the supplement points (templates and document links)."""


def get_outside_object(nd, point, npp):
    """The object of the point (showtemplate, linkdocuments, checkothers), or None."""
    return None
