"""The XML archive's entry points."""
