"""The search of declarations and goods items."""
import decldesk


def select(text, flag):
    """A list of dicts {"ND": ..., "G32": ...}, or None when cancelled.

    The program's search over the text boxes of the declarations and of their
    goods items, in a window titled `text` ("Поиск информации" or "Фильтр");
    G32 0 is a hit in the declaration's own boxes. `flag` is handed on as the
    caller gave it."""
    return decldesk.search_declarations(text, bool(flag))
