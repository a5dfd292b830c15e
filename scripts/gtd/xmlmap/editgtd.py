"""The declaration's parts kept as XML documents, as the host asks for them.

The host calls these functions with the declaration number ND (text), the
goods item G32, the part kind and the adjustment number NPP (integers). This
package keeps no parts of its own: each function answers the plain default
(no part stored, an empty text, False), which the host prints and handles as
"nothing there".
"""


def check_eec(nd):
    """Whether the declaration's XML parts are in the union's format."""
    return False


def ESADout_CU2EEC(nd):
    """Converts the declaration's XML parts to the union's format."""
    return None


def edit_xml_part(nd, g32, kind, flag, a, npp):
    """Opens the part's editor; True when the part was changed.

    A script that changes the goods item answers (True, g32)."""
    return False


def outside_xml_part(nd, g32, kind, npp):
    """The part's text for the supplement sheet."""
    return ""


def text_xml_part(nd, g32, kind, npp):
    """The part's text for the documents that carry it."""
    return ""


def generate_xml_text(nd, g32, kind, npp):
    """Builds the part's text; True when one was built."""
    return False


def fill_goods_stz(nd, folder):
    """Fills the goods of box 31.11 from the files of the folder."""
    return False
