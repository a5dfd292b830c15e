"""Selection dialogs written in the scripts. The defaults choose nothing (None)."""
