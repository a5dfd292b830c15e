"""The XML documents module's entry points."""
