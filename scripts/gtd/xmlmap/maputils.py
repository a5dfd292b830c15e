"""Small helpers of the XML maps: dates as the documents and the host write them."""

import datetime

_FORMATS = ("%Y-%m-%d", "%Y-%m-%dT%H:%M:%S", "%d.%m.%Y", "%d.%m.%y", "%Y%m%d")


def _date_text(value):
    text = str(value).strip()
    # the album's dates may carry a time and a zone: 2025-02-05T10:00:00+03:00
    if len(text) > 19 and text[10:11] == "T":
        text = text[:19]
    return text


def str_to_date(value):
    """The date a value holds (a date object, or its text in one of the known forms); None when none."""
    if value is None:
        return None
    if isinstance(value, datetime.datetime):
        return value.date()
    if isinstance(value, datetime.date):
        return value
    text = _date_text(value)
    if not text:
        return None
    for form in _FORMATS:
        try:
            return datetime.datetime.strptime(text, form).date()
        except ValueError:
            pass
    return None


def is_date(value):
    """True when `str_to_date` reads a date from the value."""
    return str_to_date(value) is not None
