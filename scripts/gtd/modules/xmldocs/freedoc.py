"""The default controller of a free-form document (editor type 3).

FreeDocument is the program's own document model (XmlDocument) for the
free-form window: its node tree (fd_base_tree) is the base document the window
sends with set_base_xml (head, empty body, signatures), completed with every
head and signature field so that each field of the window has its node;
remake_xml answers the tree as the controller's version of the document; the
window's script access object arrives through set_formevent.
"""

import xml.etree.ElementTree as ET

from gtd.modules.xmldocs.document import XmlDocument, XmlEditor, XmlNode

HEAD_FIELDS = ("DocumentName", "DocumentNumber", "DocumentDate", "OrganizationName")
SIGN_FIELDS = ("PersonPost", "PersonSurname", "PersonName", "PersonMiddleName", "IssueDate")


def is_freedoc(text):
    """Whether the text is a free-form document (its root FreeDoc)."""
    try:
        return ET.fromstring(text).tag == "FreeDoc"
    except (ET.ParseError, TypeError, ValueError):
        return False


class FreeDocEditor(XmlEditor):
    """The editor object: keeps the last text the window handed over."""

    def __init__(self, doc):
        super().__init__(doc)
        self.xml = ""

    def set_xml(self, text):
        self.xml = text


def _complete(parent, names):
    """The fields of `names` present in that order (missing ones added empty)."""
    at = 0
    for name in names:
        found = parent.find(name)
        if found is None:
            found = ET.Element(name)
            parent.insert(at, found)
        at = list(parent).index(found) + 1


class FreeDocument(XmlDocument):
    def __init__(self, save=None, nd=None, version=9, doctype="Документ свободной формы"):
        super().__init__(editor_type=3, doctype=doctype, save=save, nd=nd)
        self.editor = FreeDocEditor(self)
        self._version = version
        self._formevent = None
        self.base_xml = ""
        self.show_root_element = False

    # ---- the window's protocol ----
    def init_xml(self, text, new=False):
        if text and text.strip():
            try:
                ET.fromstring(text)
            except ET.ParseError as e:
                raise ValueError("Документ XML не разобран: %s" % e) from None
        return text or ""

    def version(self):
        return self._version

    def docformevent(self):
        return self._formevent

    def set_formevent(self, event):
        self._formevent = event

    def del_formevent(self):
        self._formevent = None

    @property
    def fd_base_tree(self):
        return self._root

    def set_base_xml(self, text):
        self.base_xml = text
        self._nodes.clear()
        if not text:
            self._tree = self._root = None
            return
        root = ET.fromstring(text)
        head = root.find("DocumentHead")
        if head is None:
            head = ET.SubElement(root, "DocumentHead")
        _complete(head, HEAD_FIELDS)
        signs = root.findall("DocumentSign")
        if not signs:
            signs = [ET.SubElement(root, "DocumentSign")]
        for sign in signs:
            _complete(sign, SIGN_FIELDS)
        self._tree = ET.ElementTree(root)
        top = ET.Element("#document")
        top.append(root)
        self._top = XmlNode(self, top, None)
        self._root = self._node(root, self._top)

    def remake_xml(self, text="", info_stru=False):
        return self.text()

    def get_node_xsd_required(self, node):
        return False

    def edit_node_change(self, node):
        return False

    def cnv_msofiles_to_xml(self, filenames="", err_ret=True, use_label=False, imp_param=None, show_progress=True,
                            cnv_type=0, trailing_line=False, block_num=0):
        """Office files as one FreeDoc text: (text, files imported, messages)."""
        from gtd.modules.xmldocs.officefd import cnv_msofiles_to_xml

        return cnv_msofiles_to_xml(filenames, err_ret, use_label, imp_param, show_progress, cnv_type, trailing_line,
                                   block_num, version=self._version)


class _ConvNode(object):
    """A node the converter hands out: its element and the node above it."""

    __slots__ = ("element", "up")

    def __init__(self, element, up):
        self.element = element
        self.up = up

    def parent(self):
        return self.up


class FreeDocConverter(object):
    """Builds FreeDoc XML from the calls of zrnxmldocs.excel_to_fd.

    The calls name elements and their parents in the order of the document;
    a text section that the caller places beside the body (a sheet's name too
    long for a table's name) goes into the body, where the format keeps it.
    """

    max_len = 250

    def __init__(self):
        self.root = None
        self.done = False

    def BegProc(self, flag=False):
        self.root = None
        self.done = False

    def addRoot(self, name):
        self.root = ET.Element(name)
        return _ConvNode(self.root, None)

    def addNode(self, name, parent):
        element = parent.element if parent is not None else self.root
        if name == "TextSection" and element.tag != "DocumentBody":
            body = self.root.find("DocumentBody")
            if body is not None:
                element = body
        return _ConvNode(ET.SubElement(element, name), parent)

    def addDataNode(self, name, text, parent):
        ET.SubElement(parent.element, name).text = text

    def set_Attr(self, node, name, value):
        node.element.set(name, str(value))

    def hasAttr(self, node, name):
        return name in node.element.attrib

    def getMaxLen(self, name):
        return self.max_len

    def EndProc(self):
        self.done = True

    def get_out_ok(self):
        return 1 if self.root is not None and self.done else 0

    def xml(self):
        if self.root is None:
            return ""
        return ET.tostring(self.root, encoding="unicode")


class ConvertStatus(object):
    """The result object of excel_to_fd: its code and error text."""

    def __init__(self):
        self.result_code = 0
        self.err_msg = ""

    def set_err_msg(self, text):
        self.err_msg = text
