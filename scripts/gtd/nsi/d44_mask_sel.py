"""The book of box 44 number masks: the masks of a document kind, chosen by code.

Answers the first row of D44_MASK (CODE, NPP, K_MASKA, NAME, COMMENT) of the
typed code, or None when nothing was chosen or the book has no mask for it.
"""
from gtd.nsi.asked import ask, init_value, rows


def select(init=None, filter_date=None, title="", select_result=True):
    code = ask(title or "Маски номеров документов гр. 44", "Код вида документа:", init_value(init, "CODE"),
               select_result)
    if not code:
        return None
    found = rows('SELECT * FROM "D44_MASK" WHERE "CODE" = ? ORDER BY "NPP"', (code,))
    return found[0] if found else None
