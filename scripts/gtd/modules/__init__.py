"""Script modules that the host calls for windows of its companions."""
