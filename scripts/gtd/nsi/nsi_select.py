"""Classifiers chosen in a selection window of the program.

The host calls select(init=..., filter_date=..., title=..., select_result=...)
and reads the chosen row back as a dict (None: nothing chosen). The window
is the program's code/name window over a table of the reference database
(decldesk.choose_nsi_row); it offers only the rows valid on filter_date.
"""
import decldesk


def start_code(init):
    """The code the window opens at: init's CODE, or init itself."""
    if isinstance(init, dict):
        return str(init.get("CODE") or "")
    return "" if init is None else str(init)


def choose(table, init=None, filter_date=None, title="", select_result=True, end_field="DEND"):
    """The chosen row of `table` as a dict, or None."""
    return decldesk.choose_nsi_row(table, init=start_code(init), filter_date=filter_date,
                                   title=title, select_result=select_result, end_field=end_field)


def select(init=None, filter_date=None, title="", select_result=True, table=None):
    """The chosen row of `table` (or of init's TABLE) as a dict, or None."""
    if not table and isinstance(init, dict):
        table = init.get("TABLE")
    if not table:
        raise ValueError("Не указан справочник для выбора%s." % (" «%s»" % title if title else ""))
    return choose(table, init, filter_date, title, select_result)
