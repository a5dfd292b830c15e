"""Classifiers chosen in a selection dialog of the scripts.

The host calls select(init=..., filter_date=..., title=..., select_result=...)
and reads the chosen row back as a dict (None: nothing chosen). This version
of the package has no selection dialogs yet: each says so and chooses nothing.
"""


def not_built(title):
    """Tells the user the dialog is not in this version; chooses nothing."""
    try:
        import _system
        _system.showmessage("Диалог выбора «%s» в этой версии ещё не построен." % (title or "справочник"))
    except (ImportError, AttributeError):
        pass  # a host without messages: nothing to tell
    return None


def select(init=None, filter_date=None, title="", select_result=True):
    """The chosen row as a dict, or None."""
    return not_built(title)
