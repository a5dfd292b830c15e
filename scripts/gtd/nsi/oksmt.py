"""The country dialog: the chosen row of OKSMT (KOD, ABC2, KRNAIM, ...) as a dict.

The window is the program's list of the countries (decldesk.choose_nsi_row),
by their letter codes, with the countries valid on filter_date.
"""
from gtd.nsi.asked import init_value, rows
from gtd.nsi.nsi_select import choose


def find(code):
    """The country row of a numeric code (3 digits) or a letter code, or None."""
    column = "KOD" if len(code) == 3 and code.isdigit() else "ABC2"
    found = rows("SELECT * FROM OKSMT WHERE %s = ? ORDER BY DATE_MOD DESC" % column, (code.upper(),))
    return found[0] if found else None


def start_letters(init):
    """The letter code the list opens at: a numeric start code is looked up."""
    code = init_value(init, "ABC2") or init_value(init, "KOD")
    code = code.strip().upper()
    if len(code) == 3 and code.isdigit():
        row = find(code)
        return (row or {}).get("ABC2") or ""
    return code


def select(init=None, filter_date=None, title="", select_result=True):
    # a country ends on its DATE_NIL
    return choose("Oksmt", start_letters(init), filter_date, title or "Справочник стран", select_result,
                  end_field="DATE_NIL")
