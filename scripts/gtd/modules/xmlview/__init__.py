"""The scripts of the XML viewer (zrnxmlview)."""
