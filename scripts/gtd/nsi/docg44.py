"""The box 44 document-kind dialog: the chosen row of DOCG44 (KOD, NAIM, ...) as a dict."""
from gtd.nsi.asked import ask, init_value, rows


def select(init=None, filter_date=None, title="", select_result=True):
    group = init.get("GR_DOC", "") if isinstance(init, dict) else ""
    prompt = "Код вида документа%s:" % (" (группа %s)" % group if group else "")
    code = ask(title or "Виды документов гр. 44", prompt, init_value(init, "KOD"), select_result)
    if not code:
        return None
    found = rows("SELECT * FROM docg44 WHERE KOD = ?", (code,))
    if not found or (group and not code.startswith(group)):
        return None
    return found[0]
