"""Host events seen by the scripts.

Every answer follows one rule: a tuple (flag, text) answers flag with the text
as its message; any other value is read as a text, and an empty text (or None)
accepts. The defaults accept everything.
"""


def fire_event(name, value=None):
    """A life-cycle or named event; True accepts it."""
    return True


def fire_event_id(name, ident, value=None):
    """An event about one object, named by an integer."""
    return True


def fire_event_str(name, text, value=None, data=None):
    """An event with a text and a value; None accepts without a message."""
    return None
