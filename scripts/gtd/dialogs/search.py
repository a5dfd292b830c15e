"""The search of declarations and goods items."""


def select(text, flag):
    """A list of dicts {"ND": ..., "G32": ...}, or None when cancelled.

    The package ships no search dialog yet: it says so (with the dialog's
    title, "Поиск информации" or "Фильтр") and answers as cancelled, so that
    the list's search and filter do not silently do nothing."""
    try:
        import _system
    except ImportError:  # outside the host there is nobody to tell
        return None
    _system.warning('Диалог "%s" пока не входит в программу.' % text)
    return None
