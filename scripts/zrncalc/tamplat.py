# SPDX-License-Identifier: GPL-3.0-or-later
"""Payment kinds: their payment types and calculation templates.

The host calls gettamplat two ways:
- gettamplat(kind): the payment type (box 44's G440) of a payment kind, for
  the preference documents of box 44;
- gettamplat(kind, import_decl, reimport_decl, flag, code, decl_type): the
  template the payment calculation uses for a payment kind.
The default package has neither payment types nor templates of its own and
answers an empty text both ways. A site package may replace this module.
"""


def gettamplat(kind, import_decl=None, reimport_decl=None, flag=None, code=None, decl_type=None):
    return ""
