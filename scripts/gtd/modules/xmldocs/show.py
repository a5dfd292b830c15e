"""Showing an XML document that another part of the program named."""

shown = []


def show_document(*args):
    """The host hands the document's reference as arguments; without the XML
    documents module nothing is shown and the call is remembered."""
    shown.append(args)
