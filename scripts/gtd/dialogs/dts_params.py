"""Parameters of a customs value declaration."""


def select(text, flag1, flag2, flag3):
    """A dict with "form", "method", "eq", "aggr", "save_costs", "goods", or None."""
    return None
