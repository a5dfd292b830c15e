"""Register numbers proposed for the trademarks of a declaration's goods items.

The host calls check_ipo_dt(ND) and keeps the answer while its register
window is open: get_count() is the number of trademarks for which numbers
were found, check_trademark(G32, TRADEMARK) is true while several numbers are
offered for that trademark of that item and none is chosen, select(G32,
TRADEMARK) lets the user choose and is true when a choice was written.

This package holds no register of intellectual-property objects, so the
default check finds nothing; a workplace that has one replaces this module.
"""


class CheckResult:
    """The proposals of one check: {(G32, TRADEMARK): [register numbers]}."""

    def __init__(self, nd, proposals=None):
        self.nd = nd
        self.proposals = dict(proposals or {})
        self.chosen = set()

    def get_count(self):
        return len(self.proposals)

    def check_trademark(self, g32, trademark):
        key = (int(g32), str(trademark))
        return len(self.proposals.get(key, ())) > 1 and key not in self.chosen

    def select(self, g32, trademark):
        # without a register there is nothing to choose from
        return False


def check_ipo_dt(nd):
    return CheckResult(nd)


def check_ipo_invoice(doc_id):
    """The number of trademarks of the invoice's rows (ODoc_d, MainID =
    doc_id) given register numbers: none without a register."""
    return 0
