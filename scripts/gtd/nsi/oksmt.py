"""The country dialog: the chosen row of OKSMT (KOD, ABC2, KRNAIM, ...) as a dict."""
from gtd.nsi.asked import ask, init_value, rows


def find(code):
    """The country row of a numeric code (3 digits) or a letter code, or None."""
    column = "KOD" if len(code) == 3 and code.isdigit() else "ABC2"
    found = rows("SELECT * FROM OKSMT WHERE %s = ? ORDER BY DATE_MOD DESC" % column, (code.upper(),))
    return found[0] if found else None


def select(init=None, filter_date=None, title="", select_result=True):
    code = ask(title or "Справочник стран", "Код страны (цифровой или буквенный):",
               init_value(init, "KOD"), select_result)
    return find(code) if code else None
