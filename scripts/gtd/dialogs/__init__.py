"""Selection dialogs written in the scripts. Those the program has no dialog for yet choose nothing (None)."""
