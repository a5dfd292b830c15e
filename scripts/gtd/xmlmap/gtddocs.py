# SPDX-License-Identifier: GPL-3.0-or-later
"""The XML of a declaration's own documents (the invoice window's "Выгрузить в
XML" and "Преобразовать").

write_xml(kind) writes the current document of the kind ("Invoice") into an
XML file; multi_transform() rewrites the current document's rows. The default
package keeps no transformation rules, so multi_transform changes nothing; a
site package may replace this module.
"""


def write_xml(kind):
    raise RuntimeError("Выгрузка документа \"%s\" в XML пока не входит в программу." % kind)


def multi_transform():
    return None
