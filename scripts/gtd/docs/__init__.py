# -*- coding: utf-8 -*-
"""Documents of a declaration kept by the scripts."""
