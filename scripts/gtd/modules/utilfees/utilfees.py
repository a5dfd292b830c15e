# SPDX-License-Identifier: GPL-3.0-or-later
"""The recycling-fee rates of a vehicle card.

get_utilfees(card, on) gets the card's fields (upper-case names, texts, and
"G33" the goods item's commodity code) and the fee date, and answers a dict
with any of "FEESCATEG", "BASE", "CODE", "K1" (the coefficient of a vehicle
younger than three years) and "K2" (an older one). The default package keeps
no rate tables of its own and answers an empty dict: the rates are entered
or chosen by hand. A site package may replace this module.
"""


def get_utilfees(card, on):
    return {}
