"""The customs-office dialog: the chosen row of KTAM (CODE, DBEGIN, ...) as a dict."""
from gtd.nsi.nsi_select import not_built


def select(init=None, filter_date=None, title="", select_result=True):
    """The chosen office as a dict, or None."""
    return not_built(title or "Справочник таможенных постов")
