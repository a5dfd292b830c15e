# -*- coding: utf-8 -*-
"""The adjustment declarations (KDT) of a declaration."""
