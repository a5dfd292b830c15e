"""Script plug-ins: modules found in the plug-in folder and imported at start."""

loaded = []


def load_plugins(path):
    """Imports every *.py file of the folder `path` (nothing when it is empty or missing)."""
    if not path:
        return
    # A start without a plug-in folder imports nothing more: os.path.isdir
    # would bring os, and importlib.util a dozen modules more. This is the
    # same test on the built-in posix module.
    import posix

    try:
        mode = posix.stat(path).st_mode
    except (OSError, ValueError):
        return
    if mode & 0o170000 != 0o040000:
        return
    import importlib.util
    import os

    for name in sorted(os.listdir(path)):
        if not name.endswith(".py") or name.startswith("_"):
            continue
        spec = importlib.util.spec_from_file_location("gtd_plugin_" + name[:-3], os.path.join(path, name))
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        loaded.append(module)
