# The script package that the host calls. This is the least package that lets
# every host path run: each entry point does the plain default.

# Every export also writes each declaration as an ESADout_CU document (with
# the program's start-up functions; a bare interpreter has no unload maps).
try:
    import _system
except ImportError:  # outside the program
    _system = None
# the host's functions as the extension modules reach them (gtd.system.getapphandle)
system = _system


class _ExportWriter:
    """The ESADout_CU writer as the host knows it from the start. The writer
    itself, with the album's tables it is made of, comes at the first export
    that tells it anything (gtd.xmlmap.mapping.writer), not with every start
    of the scripts; what is asked of or set on this goes to it. A method asked
    once is kept here, so that the export's calls (one for every field) find it
    at once."""

    def __getattr__(self, name):
        from gtd.xmlmap import mapping

        value = getattr(mapping.writer(), name)
        if callable(value):
            self.__dict__[name] = value
        return value

    def __setattr__(self, name, value):
        from gtd.xmlmap import mapping

        self.__dict__.pop(name, None)
        setattr(mapping.writer(), name, value)


_writer_registered = False
if hasattr(_system, "register_unloadmap"):
    _system.register_unloadmap(_ExportWriter())
    _writer_registered = True
