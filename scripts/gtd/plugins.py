"""Script plug-ins: modules found in the plug-in folder and imported at start."""

loaded = []


def load_plugins(path):
    """Imports every *.py file of the folder `path` (nothing when it is empty or missing)."""
    if not path:
        return
    # imported here: a start without a plug-in folder needs neither module,
    # and importlib.util alone brings a dozen more
    import os

    if not os.path.isdir(path):
        return
    import importlib.util

    for name in sorted(os.listdir(path)):
        if not name.endswith(".py") or name.startswith("_"):
            continue
        spec = importlib.util.spec_from_file_location("gtd_plugin_" + name[:-3], os.path.join(path, name))
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        loaded.append(module)
