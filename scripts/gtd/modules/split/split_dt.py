# SPDX-License-Identifier: GPL-3.0-or-later
"""The spread of a document's additional costs over its goods rows.

split_costs_invoice(nd, doc_id) gets the declaration number and the id of
the document (ODoc.ID) whose goods rows (ODoc_d, MainID = doc_id) take the
costs, writes those rows itself and answers an object whose select_result()
is None when nothing was changed, else anything else: the window then reads
the rows again. split_weight_invoice(nd, doc_id) spreads the weights the
same way. The default package keeps no rules of spreading and changes
nothing. A site package may replace this module.
"""


class SplitResult(object):
    def __init__(self, changed=None):
        self.changed = changed

    def select_result(self):
        return self.changed


def split_costs_invoice(nd, doc_id):
    return SplitResult()


def split_weight_invoice(nd, doc_id):
    return SplitResult()
