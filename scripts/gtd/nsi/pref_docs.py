"""Preferential documents: which records of the list stay."""


def check_record(typ_dcl, g33, g34, g34b, g11, g15a, g17a, record):
    """A dict {"VIS": ..., "DEF": ...} decides; None leaves the record as it is."""
    return None
