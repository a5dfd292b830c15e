# SPDX-License-Identifier: GPL-3.0-or-later
"""Date helpers the host calls."""

import datetime


def _as_date(value):
    if isinstance(value, datetime.datetime):
        return value.date()
    if isinstance(value, datetime.date):
        return value
    return datetime.datetime.strptime(str(value).strip()[:10], "%Y-%m-%d").date()


def _years_before(day, years):
    """The same day `years` earlier; 29 February falls on 28 February."""
    try:
        return day.replace(year=day.year - years)
    except ValueError:
        return day.replace(year=day.year - years, day=28)


def is_less_years(first, second, years):
    """True when `first` lies less than `years` years before `second`
    (dates as datetime.date or "yyyy-mm-dd" text)."""
    return _as_date(first) > _years_before(_as_date(second), int(years))
