"""Exporters that take the rows of the host's tables into XML documents.

The host asks this module for an exporter by name (a function without
arguments); the exporter then receives startunload, starttable(name),
startrecord(name), setfield(name, field, value) and endunload.  A function
that answers None offers no exporter, and the host hides its command.
"""


def get_vtt_map():
    """The transit declaration's map to the preliminary information: the XML
    documents module supplies it; without the module there is none."""
    return None
