# SPDX-License-Identifier: GPL-3.0-or-later
"""The spread of an adjustment declaration's costs and weights over its goods items.

split_costs_dts_1(nd, npp) gets the declaration number and the number of the
adjustment; it spreads the costs of the customs value declaration over its
goods sheets (DTS_DOB, D23A), which the window then copies into the
adjustment's box 45. split_weight_kdt(nd, npp) writes the goods items' weights
(Kdt_dob G35, G38) itself. Each answers an object whose select_result() is
None when nothing was changed. The default package keeps no rules of
spreading and changes nothing. A site package may replace this module.
"""

from gtd.modules.split.split_dt import SplitResult


def split_costs_dts_1(nd, npp):
    return SplitResult()


def split_weight_kdt(nd, npp):
    return SplitResult()
