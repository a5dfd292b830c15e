"""The inventory of documents of a declaration."""
