"""Host events seen by the scripts.

Every answer follows one rule: a tuple (flag, text) answers flag with the text
as its message; any other value is read as a text, and an empty text (or None)
accepts. The defaults accept everything.

A module of the scripts takes part in a named event through subscribe_event:
its callable gets the event name and one parameter and answers a Boolean.
"""

# The callables the extension modules and scripts subscribed, by event name, in order.
_subscribers = {}


def subscribe_event(name, callback):
    """Registers a callable for the event `name`: the event calls it with the
    name and the event's value (through its `run` when it has one); an answer
    of False refuses the event, None accepts."""
    _subscribers.setdefault(name, []).append(callback)
    return True


def _deliver(name, value):
    """The subscribers of the name, in order; the first that answers false
    (other than None) refuses the event."""
    for callback in list(_subscribers.get(name, ())):
        run = getattr(callback, "run", callback)
        answer = run(name, value)
        if answer is not None and not answer:
            return False
    return True


def fire_event(name, value=None):
    """A life-cycle or named event; True accepts it. The subscribers of the
    name hear it first, in order; the first that answers false refuses it."""
    return _deliver(name, value)


def fire_event_id(name, ident, value=None):
    """An event about one object, named by an integer."""
    return True


def fire_event_str(name, text, value=None, data=None):
    """An event with a text and a value; None accepts without a message."""
    return None


def fire_update_service_event(name, module, version, comment, flag):
    """An event of the update service ("MODULEDOWNLOAD", "NOUPDATES", ...).

    The subscribers get a dict with "MODULE", "VERSION", "COMMENT" and "FLAG".
    """
    return _deliver(name, {"MODULE": module, "VERSION": version, "COMMENT": comment, "FLAG": flag})


def fire_update_service_error_event(name, module, version, comment, detail1, detail2, flag):
    """An error of the update service ("MODULEERROR", "MODULEEXCEPTION").

    The subscribers get the dict of fire_update_service_event with "DETAIL1" and "DETAIL2".
    """
    return _deliver(name, {"MODULE": module, "VERSION": version, "COMMENT": comment,
                           "DETAIL1": detail1, "DETAIL2": detail2, "FLAG": flag})
