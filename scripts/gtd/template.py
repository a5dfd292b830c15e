"""Filling the template texts made by gtd.templsubst with the values of a row."""


class _Row(dict):
    """The row's values by upper-cased field name; an unknown name stays as it was written."""

    def __missing__(self, key):
        return "[%s]" % key


def parse_string(text, values):
    """The text with "{NAME}" replaced by the row's value of field NAME (its text)."""
    if text is None:
        return ""
    row = _Row()
    for name, value in dict(values or {}).items():
        row[str(name).upper()] = "" if value is None else str(value)
    try:
        return str(text).format_map(row)
    except (ValueError, IndexError, AttributeError):
        # not a text of makepy (a stray brace): it stays as it is
        return str(text)
