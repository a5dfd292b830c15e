"""Goods items of a declaration."""
import decldesk


def select(text, number):
    """A sequence of goods item numbers, or None.

    The program's choice over the goods items of declaration `text`; the item
    `number` (the one the command acts from) cannot be chosen."""
    return decldesk.choose_goods_items(text, number)
