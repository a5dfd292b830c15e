"""Documents of the declaration handled by the scripts."""
