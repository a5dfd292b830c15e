"""Host events seen by the scripts.

Every answer follows one rule: a tuple (flag, text) answers flag with the text
as its message; any other value is read as a text, and an empty text (or None)
accepts. The defaults accept everything.
"""


# The callables the extension modules subscribed, by event name, in order.
_subscribers = {}


def subscribe_event(name, callback):
    """Registers a module's callable for the script event `name`: fire_event
    calls it with the name and the event's value (through its `run` when it
    has one) and reads its answer as a Boolean."""
    _subscribers.setdefault(name, []).append(callback)
    return True


def fire_event(name, value=None):
    """A life-cycle or named event; True accepts it. The subscribers of the
    name hear it first, in order; the first that answers false refuses it."""
    for callback in list(_subscribers.get(name, ())):
        run = getattr(callback, "run", callback)
        if not run(name, value):
            return False
    return True


def fire_event_id(name, ident, value=None):
    """An event about one object, named by an integer."""
    return True


def fire_event_str(name, text, value=None, data=None):
    """An event with a text and a value; None accepts without a message."""
    return None
