"""Reference data seen by the scripts."""
