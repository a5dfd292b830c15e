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
if hasattr(_system, "register_unloadmap"):
    from gtd.xmlmap import mapping as _mapping

    _mapping.register()
