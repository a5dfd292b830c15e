"""Selection dialogs that ask for a code and answer the reference row.

The host calls select(init=..., filter_date=..., title=..., select_result=...)
of a classifier module; these defaults ask the user for the code
(_system.inputstring) and read the row of the reference database
"Справочники" with gtd.db.sqlite. The answer is a dict of the row's columns
in capitals, or None when nothing was chosen or no row has the code.
"""
import _system

from gtd.db.sqlite import sqlite_manager


def init_value(init, key):
    """The start code: init's key, or init itself."""
    if isinstance(init, dict):
        return str(init.get(key) or "")
    return "" if init is None else str(init)


def rows(command, params=()):
    with sqlite_manager("Справочники") as db:
        return db.query(command, params)


def ask(title, prompt, start, select_result):
    """The code the user typed (stripped), or None: cancelled, or only looking."""
    code = _system.inputstring(title, prompt, start)
    if not select_result:
        return None
    code = (code or "").strip()
    return code or None
