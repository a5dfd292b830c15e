"""The warehouse dialog: the chosen row of Sklads (KODT, NLIC, ...) as a dict."""
import datetime

from gtd.nsi.asked import ask, init_value, rows


def valid_on(row, day):
    """Whether the warehouse's licence holds on the day (no day: always)."""
    if day is None:
        return True
    begin, end = str(row.get("DBEGIN") or ""), str(row.get("DEND") or "")
    text = day.strftime("%Y-%m-%d")
    return (not begin or begin[:10] <= text) and (not end or end[:10] >= text)


def select(init=None, filter_date=None, title="", select_result=True):
    office = init.get("KODT", "") if isinstance(init, dict) else ""
    nlic = ask(title or "Справочник складов (мест доставки)", "Номер лицензии (свидетельства) склада:",
               init_value(init, "NLIC"), select_result)
    if not nlic:
        return None
    if office:
        found = rows("SELECT * FROM Sklads WHERE NLIC = ? AND KODT = ? ORDER BY DBEGIN DESC", (nlic, office))
    else:
        found = rows("SELECT * FROM Sklads WHERE NLIC = ? ORDER BY DBEGIN DESC", (nlic,))
    day = filter_date.date() if isinstance(filter_date, datetime.datetime) else filter_date
    found = [r for r in found if valid_on(r, day)]
    return found[0] if found else None
