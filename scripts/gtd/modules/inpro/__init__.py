"""Checks of the intellectual-property registrations of goods items."""
