"""The adjustment declaration's copies of the XML parts."""


class KdtXmlParts(object):
    """The XML parts of adjustment NPP of declaration ND."""

    def __init__(self, nd, npp):
        self.nd = nd
        self.npp = npp

    def append_kdt(self):
        """Copies the declaration's parts to the new adjustment."""
        return False

    def restore_kdt(self, a):
        """Puts the adjustment's parts back as they were."""
        return False

    def kdt2dt(self):
        """Carries the adjustment's parts over to the declaration."""
        return False


def kdt_xml_parts(nd, npp):
    return KdtXmlParts(nd, npp)
