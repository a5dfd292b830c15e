# -*- coding: utf-8 -*-
"""The XML parts of a new adjustment declaration.

The host creates kdt_xml_parts(nd, npp) once the adjustment's own rows are
written and calls append_kdt(). A declaration whose XML parts are kept by
an installed exchange module gets them there; the default package keeps
none, so the adjustment starts without XML parts and the answer says so.
"""


class kdt_xml_parts(object):
    def __init__(self, nd, npp):
        self.nd = nd
        self.npp = int(npp)
        self.appended = []

    def parts(self):
        """The XML parts to carry into the adjustment: none by default."""
        return []

    def append_kdt(self):
        """Adds the parts to adjustment npp; answers whether any was added."""
        for part in self.parts():
            self.appended.append(part)
        return bool(self.appended)

    def restore_kdt(self, a):
        """Puts the adjustment's parts back as they were: none kept here."""
        return False

    def kdt2dt(self):
        """Carries the adjustment's parts over to the declaration: none kept here."""
        return False
