# SPDX-License-Identifier: GPL-3.0-or-later
"""Calculation templates of a goods item's payments.

gettamplat(kind, import_decl, reimport_decl, flag, code, decl_type) names the
template the payment calculation uses for a payment kind; the default package
has no templates of its own and answers an empty text. A site package may
replace this module.
"""


def gettamplat(kind, import_decl, reimport_decl, flag, code, decl_type):
    return ""
