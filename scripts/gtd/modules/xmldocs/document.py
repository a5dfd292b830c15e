"""The program's own model of an XML document for the XML editors.

XmlDocument answers the editor windows and the XML tree grid: the document's
structure as node objects over ElementTree, the values and set_value, cloning
and deletion of occurrences, the preferences per document type (kept in the
user's data folder), the facets of the album schema named by the root's
namespace, and the schema's errors from _system.validate_xml mapped to nodes
by path. XmlOwner stands for the document's owner (can it be changed).
"""

import datetime
import json
import os
import xml.etree.ElementTree as ET


def _local(tag):
    return tag.rsplit("}", 1)[-1] if isinstance(tag, str) else ""


def _namespace(tag):
    return tag[1:].split("}", 1)[0] if isinstance(tag, str) and tag.startswith("{") else ""


class XmlOwner:
    def __init__(self, can_update=True):
        self.can_update_document = can_update
        self.readonly_modified = None

    def readonly(self):
        return not self.can_update_document and not self.readonly_modified


class _Items(list):
    def getitem(self, i):
        return self[i]


class XmlNode:
    """One element of the document; the same element is always the same node."""

    def __init__(self, doc, element, parent):
        self._doc = doc
        self._el = element
        self._parent = parent
        self._facets = None  # of the album schema, read at the first question

    # ---- structure ----
    def getlocalname(self):
        return _local(self._el.tag)

    def getname(self, full=False):
        return self._el.tag if full else _local(self._el.tag)

    def parent(self):
        return self._parent

    def items(self):
        return _Items(self._doc._node(k, self) for k in self._el)

    def _same(self, name):
        if len(self._el) <= 16:
            return [k for k in self._el if _local(k.tag) == name]
        # a long list of children by local name is kept until the document's structure changes
        cache = self._doc._same_cache
        key = (id(self._el), name)
        found = cache.get(key)
        if found is None or found[0] is not self._el:
            found = cache[key] = (self._el, [k for k in self._el if _local(k.tag) == name])
        return found[1]

    def getbyindex(self, name, pos=0, *rest):
        if "/" in name:
            head, tail = name.split("/", 1)
            first = self.getbyindex(head, 0)
            return first.getbyindex(tail, pos) if first is not None else None
        same = self._same(name)
        if pos == -1:
            pos = 0
        return self._doc._node(same[pos], self) if 0 <= pos < len(same) else None

    def getitemcountbyname(self, name):
        if "/" in name:
            head, tail = name.split("/", 1)
            first = self.getbyindex(head, 0)
            return first.getitemcountbyname(tail) if first is not None else 0
        return len(self._same(name))

    getitemcountbyfullname = getitemcountbyname

    def nodepos(self, node):
        same = self._same(node.getlocalname())
        return next((i for i, k in enumerate(same) if k is node._el), 0)

    def path(self):
        if self._parent is None:
            return ""
        return self._parent.path() + "/" + self.getlocalname()

    # ---- schema ----
    def get_maxoccurs(self):
        return self._doc._facet(self, "maxoccurs", 1)

    def get_maxlength(self):
        return self._doc._facet(self, "maxlength", 0)

    def xsd_element(self):
        return None

    def atts(self):
        return None

    # ---- values ----
    @property
    def value(self):
        return (self._el.text or "").strip() if len(self._el) == 0 else ""

    def getviewvalue(self):
        return self.value

    def _deep(self):
        if len(self._el) == 0:
            return [self.value] if self.value else []
        return [v for k in self.items() for v in k._deep()]

    def getdeepviewvalue(self, sep=" ", name="", limit=0):
        kids = [self._doc._node(k, self) for k in self._same(name)] if name else [self]
        return sep.join(v for k in kids for v in k._deep())

    def valueastype(self, kind=0):
        """The value as the XML type names it ("date", "dateTime", "time"); None when empty or not one."""
        text = self.value
        parse = {"date": datetime.date.fromisoformat, "time": datetime.time.fromisoformat,
                 "dateTime": datetime.datetime.fromisoformat}.get(kind)
        if parse is None:
            return text
        if not text:
            return None
        try:
            return parse(text[:10] if kind == "date" else text)
        except ValueError:
            return None

    def check_state(self, kind):
        return False

    def is_empty(self):
        return not self.value

    def is_deep_empty(self, name=""):
        kids = [self._doc._node(k, self) for k in self._same(name)] if name else [self]
        return not any(k._deep() for k in kids)

    def set_value(self, value, *rest):
        self._doc._check_writable()
        if isinstance(value, datetime.datetime):
            value = value.date().isoformat() if value.time() == datetime.time() and \
                self._doc.editor.get_node_type(self) == 1 else value.replace(microsecond=0).isoformat()
        elif isinstance(value, (datetime.date, datetime.time)):
            value = value.isoformat()
        self._el.text = None if value is None else str(value)
        self._doc.modified = True

    # ---- occurrences ----
    def delete_node(self, node):
        self._doc._check_writable()
        self._el.remove(node._el)
        self._doc._forget(node._el)
        self._doc._same_cache.clear()
        self._doc.modified = True

    def clone_to_parent(self, parent, before, deep=True, copy=False, flt=None):
        self._doc._check_writable()

        def clone(el):
            new = ET.Element(el.tag, dict(el.attrib) if copy else {})
            if copy or (flt and flt(_local(el.tag))):
                new.text = el.text
            for k in el:
                new.append(clone(k))
            return new

        new = clone(self._el)
        kids = list(parent._el)
        i = kids.index(self._el)
        parent._el.insert(i if before else i + 1, new)
        self._doc._same_cache.clear()
        self._doc.modified = True
        return self._doc._node(new, parent)

    def get_intotal(self, path):
        return ""

    def __repr__(self):
        return "<XmlNode %s>" % self.path()


class XmlEditor:
    """The editor object: node types, descriptions, clearing."""

    def __init__(self, doc):
        self._doc = doc

    def __call__(self):
        return self

    def get_node_type(self, n):
        return 0

    def get_node_cycle(self, n):
        return self._doc.get_node_cycle(n)

    def get_node_complex(self, n):
        return self._doc.get_node_complex(n)

    def get_node_memo(self, n):
        return n is not None and n.get_maxlength() > 250

    def get_node_simplecontent(self, n):
        return False

    def get_node_required(self, n):
        return n is not None and self._doc._facet(n, "minoccurs", 0) > 0

    def get_node_desc(self, n=None, short=None):
        return "" if n is None else self._doc._descs.get(n.getlocalname(), n.getlocalname())

    def save_node_desc(self):
        pass

    def set_node_desc(self, desc, short="", super_short=""):
        pass

    def clear_node(self, n):
        self._doc._same_cache.clear()
        for k in list(n._el):
            n._el.remove(k)
        n._el.text = None
        self._doc.modified = True

    def clear_table(self, n, name):
        for k in list(n._same(name)):
            n._el.remove(k)
        self._doc._same_cache.clear()
        self._doc.modified = True


class XmlErrors:
    """The schema's errors: (line, path, message) of _system.validate_xml, by path."""

    def __init__(self, doc, errors=()):
        self._doc = doc
        self._errors = list(errors)
        self._paths = {}
        for i, (_line, path, _message) in enumerate(self._errors):
            self._paths.setdefault(self._clean(path), []).append(i)

    @staticmethod
    def _clean(path):
        return "/".join(p.split("[")[0].rsplit(":", 1)[-1] for p in (path or "").split("/"))

    def _path(self, n):
        return n.path() if n is not None else ""

    def get_count(self):
        return len(self._errors)

    def get_node_description(self, i):
        node = self.get_error_node(i)
        return self._doc.editor.get_node_desc(node) if node is not None else self._errors[i][1]

    def get_error_description(self, i):
        return self._errors[i][2]

    def get_error_type(self, i):
        return 1

    def get_error_node(self, i):
        return self._doc.node_by_path(self._errors[i][1])

    def is_node_anyerror(self, n):
        return self._path(n) in self._paths

    def is_node_customerror(self, n):
        return False

    def is_node_error(self, n):
        return self.is_node_anyerror(n)

    def is_node_required_ok(self, n):
        return n is not None and self._doc.editor.get_node_required(n) and not self.is_node_anyerror(n) \
            and bool(n.value)

    def is_node_required_to_show(self, n):
        """Rows the required-fields filter keeps: required ones and those on an error's way."""
        if n is None:
            return True
        return self.is_node_deep_error(n) or self._doc.editor.get_node_required(n)

    def is_node_parent_error(self, n):
        p = self._path(n) + "/"
        return any(k.startswith(p) for k in self._paths)

    def is_node_deep_error(self, n, name=""):
        p = self._path(n) + ("/" + name if name else "")
        return any(k == p or k.startswith(p + "/") for k in self._paths)

    def is_node_deep_required(self, n, name=""):
        return False

    def is_node_deep_required_to_show(self, n, name=""):
        return False


_ALBUM_FACETS = {}
_ALBUM_NAMES = {}


def _album_facets(namespace, path):
    """The facets of the element at path (local names from the root) in the album
    tables the program carries (gtd.xmlmap.album), {} for an element or album
    version they do not describe."""
    key = (namespace,) + tuple(path)
    found = _ALBUM_FACETS.get(key)
    if found is not None:
        return found
    from gtd.xmlmap import album
    found = {}
    root = album.ROOTS.get(key[1]) if len(key) > 1 else None
    if root is not None and album.NAMESPACES[root[0]] == namespace:
        kind, found = root[1], {"minoccurs": 1, "maxoccurs": 1, "maxlength": 0}
        for name in key[2:]:
            names = _ALBUM_NAMES.get(kind) if kind >= 0 else None
            if names is None and kind >= 0:
                names = _ALBUM_NAMES[kind] = {c[0]: c for c in album.TYPES[kind]}
            child = names.get(name) if names else None
            if child is None:
                found = {}
                break
            kind = child[2]
            found = {"minoccurs": child[3], "maxoccurs": child[4], "maxlength": child[6]}
    _ALBUM_FACETS[key] = found
    return found


def _prefs_folder():
    base = os.environ.get("XDG_DATA_HOME") or os.path.join(os.path.expanduser("~"), ".local", "share")
    return os.path.join(base, "decldesk", "xmldocs")


class XmlDocument:
    """A document for the editors; editor_type 4 is the tabbed editor."""

    # the album's namespaces: urn:customs.ru:Information:CustomsDocuments:<document>:<album>
    ALBUM_PREFIX = "urn:customs.ru:Information:CustomsDocuments:"

    def __init__(self, editor_type=4, doctype="", save=None, validate=None, nd=None):
        self._editor_type = editor_type
        self.doctype = doctype
        self._save = save
        self._validate = validate
        self.nd = nd
        self.editor = XmlEditor(self)
        self.show_filled_elements = False
        self.show_errorlist = True
        self.show_root_element = True
        self.modified = False
        self.saved_text = None
        self.readonly = False
        self._nodes = {}
        self._same_cache = {}
        self._descs = {}
        self._prefs = {}
        self._tree = None
        self._top = None
        self._root = None
        self._errors = XmlErrors(self)
        self.schema = None

    # ---- nodes ----
    def _node(self, el, parent):
        n = self._nodes.get(id(el))
        if n is None or n._el is not el:
            n = self._nodes[id(el)] = XmlNode(self, el, parent)
        return n

    def _forget(self, el):
        for k in el.iter():
            self._nodes.pop(id(k), None)

    def root_node(self):
        return self._root

    @property
    def edit_root(self):
        return self._root

    def node_by_path(self, path):
        """The element of a validator's path ("/a/b[2]/c", positions from 1), or None."""
        parts = [p for p in (path or "").split("/") if p]
        node = self._root
        if node is None or not parts or parts[0].split("[")[0].rsplit(":", 1)[-1] != node.getlocalname():
            return None
        for part in parts[1:]:
            name, _, rest = part.partition("[")
            position = int(rest.rstrip("]")) - 1 if rest.rstrip("]").isdigit() else 0
            node = node.getbyindex(name.rsplit(":", 1)[-1], position)
            if node is None:
                return None
        return node

    @classmethod
    def schema_of(cls, namespace):
        """The album schema's file for a namespace, None for one of no album."""
        if not namespace.startswith(cls.ALBUM_PREFIX):
            return None
        parts = namespace[len(cls.ALBUM_PREFIX):].split(":")
        return parts[0] + ".xsd" if len(parts) == 2 and parts[0] else None

    def _facet(self, node, name, default):
        if self.schema is None or node is None:
            return default
        if node._facets is None:
            names = []
            up = node
            while up is not None and up is not self._top:
                names.append(up.getlocalname())
                up = up.parent()
            node._facets = _album_facets(_namespace(self._tree.getroot().tag), reversed(names))
        return node._facets.get(name, default)

    def _check_writable(self):
        if self.readonly:
            raise PermissionError("Документ открыт только для чтения")

    # ---- the editor windows' protocol ----
    def get_select_mode(self):
        return False

    def get_editor_type(self):
        return self._editor_type

    def init_xml(self, text, new=False):
        try:
            self._tree = ET.ElementTree(ET.fromstring(text))
        except ET.ParseError as e:
            raise ValueError("Документ XML не разобран: %s" % e) from None
        self._nodes.clear()
        self._same_cache.clear()
        # the root element's parent stands for the document, as in DOM
        top = ET.Element("#document")
        top.append(self._tree.getroot())
        self._top = XmlNode(self, top, None)
        self._root = self._node(self._tree.getroot(), self._top)
        self.schema = self.schema_of(_namespace(self._tree.getroot().tag))
        if not self.doctype:
            self.doctype = self._root.getlocalname()
        self._load_prefs()
        return text

    def get_node_desc(self, n=None):
        if n is None:
            return self.doctype
        return self._descs.get(n.getlocalname(), n.getlocalname())

    def DoSetDocIsReadOnly(self, owner):
        self.readonly = owner is not None and owner.readonly()

    def get_error_list(self, *args):
        return self._errors

    def validate(self):
        """The schema's errors, again (none without an album schema)."""
        errors = []
        if self.schema:
            check = self._validate
            if check is None:
                import _system
                check = _system.validate_xml
            errors = [tuple(e) for e in check(self.text(), self.schema)]
        self._errors = XmlErrors(self, errors)
        return self._errors

    def init_gui(self, zero, event):
        self._event = event
        self.validate()

    def deinit_gui(self):
        self._event = None

    def get_mainmenu(self, owner):
        return None

    def get_maintoolbar(self, owner):
        return None

    def get_popupmenu(self, node, hasselectfromdict=False):
        return None

    def text(self):
        return ET.tostring(self._tree.getroot(), encoding="unicode") if self._tree is not None else ""

    def savedocument(self, text, owner, new):
        if not self.modified:
            return
        self.saved_text = text or self.text()
        if self._save:
            self._save(self.saved_text)
        self.modified = False

    def deletedocument(self, owner):
        raise PermissionError("Удаление документа из редактора не предусмотрено")

    def datachange(self, node):
        self.modified = True

    # ---- the grid's protocol ----
    def get_node_complex(self, n):
        return n is not None and len(n._el) > 0

    def get_node_cycle(self, n):
        if n is None:
            return False
        if self._facet(n, "maxoccurs", 1) != 1:
            return True
        parent = n.parent()
        return parent is not None and parent.getitemcountbyname(n.getlocalname()) > 1

    def get_node_enum(self, n):
        return False

    # ---- the plain tree editor's protocol ----
    nodata = True  # no Excel load for these documents: its button is left out
    root_updating = False

    def addelement(self, node):
        return True

    def get_stdbutton(self, command):
        return True

    def add_nodebutton(self, node, flag):
        return None

    def get_node_tableview(self, name):
        return bool(self.get_node_pref(name, "tableview", False))

    def is_custom_node(self, n):
        return False

    def has_nsi_select(self, n):
        return False

    def get_node_memo(self, n):
        return False

    def nodepos(self, n):
        p = n.parent()
        return p.nodepos(n) if p is not None else 0

    def get_node_nsi(self, name):
        return ""

    def get_node_nsispec(self, name):
        return ""

    def has_node_ancestor_cycle(self, n):
        up = n.parent() if n is not None else None
        while up is not None:
            if self.get_node_cycle(up):
                return True
            up = up.parent()
        return False

    def get_node_info_value(self, n):
        return n.getdeepviewvalue(" ", "", 0)[:60] if n is not None else ""

    def get_node_deep_required(self, n, name):
        return False

    def get_summary_node_path(self, n):
        return ""

    def get_node_deep_intotal(self, n):
        return ""

    def get_enumeration_value(self, n, text):
        return text

    def visible_print(self, text):
        return False

    def initvalues(self, node, flag):
        pass

    def before_delete_node(self, node):
        pass

    # ---- preferences, per document type ----
    def _prefs_file(self):
        safe = "".join(c if c.isalnum() or c in "-_." else "_" for c in self.doctype or "document")
        return os.path.join(_prefs_folder(), safe + ".json")

    def _load_prefs(self):
        try:
            with open(self._prefs_file(), encoding="utf-8") as f:
                self._prefs = json.load(f)
        except (OSError, ValueError):
            self._prefs = {}

    def save_preferences(self):
        os.makedirs(_prefs_folder(), exist_ok=True)
        with open(self._prefs_file(), "w", encoding="utf-8") as f:
            json.dump(self._prefs, f, ensure_ascii=False)

    def clear_preferences(self):
        self._prefs = {}
        try:
            os.remove(self._prefs_file())
        except OSError:
            pass

    def get_node_pref(self, name, key, default=None):
        return self._prefs.get(name, {}).get(key, default)

    def set_node_one_pref(self, name, key, value):
        self._prefs.setdefault(name, {})[key] = value
        self.save_preferences()

    set_node_prop = set_node_one_pref

    def get_node_position(self, name, nat):
        return self.get_node_pref(name, "position", nat)

    def get_node_required(self, name):
        return bool(self.get_node_pref(name, "required", False))

    def get_node_visible(self, name):
        return bool(self.get_node_pref(name, "visible", True))

    def get_node_readonly(self, name):
        return bool(self.get_node_pref(name, "readonly", False))

    def get_node_clone(self, name):
        return bool(self.get_node_pref(name, "clone", False))

    def get_node_print(self, name):
        return bool(self.get_node_pref(name, "print", True))

    def get_node_info(self, name):
        return bool(self.get_node_pref(name, "info", False))

    def get_node_intotal(self, name):
        return bool(self.get_node_pref(name, "intotal", False))

    def get_node_unoptzero(self, name):
        return bool(self.get_node_pref(name, "unoptzero", False))

    def get_node_init(self, name):
        return self.get_node_pref(name, "init", "")

    def set_node_init(self, name, text):
        self.set_node_one_pref(name, "init", text)

    # the settings as the grid writes and reads them in design mode
    def get_node_prop(self, name, key, default=None):
        return self.get_node_pref(name, key, default)

    def get_node_bool_attr(self, name, key, node=None, default="false"):
        return bool(self.get_node_pref(name, key, str(default).lower() == "true"))

    def get_node_prop_init(self, name):
        return self.get_node_init(name)

    def set_node_prop_init(self, name, text):
        self.set_node_init(name, text)

    def save_fieldprop(self):
        self.save_preferences()

    def _setter(key):
        def setter(self, name, value):
            self.set_node_one_pref(name, key, bool(value))
        return setter

    set_node_visible = _setter("visible")
    set_node_readonly = _setter("readonly")
    set_node_intotal = _setter("intotal")
    set_node_info = _setter("info")
    set_node_clone = _setter("clone")
    set_node_print = _setter("print")
    set_node_required = _setter("required")
    set_node_tableview = _setter("tableview")
    del _setter

    def edit_node_change(self, node):
        """False: the grid reports every change itself."""
        return False

    # ---- reference data and phrases: the document type offers none ----
    def select_nsi(self, node):
        return False

    def append_nsi(self, node):
        return False

    def select_frase(self, node):
        return False

    def append_frase(self, node):
        return False

    def get_enumeration_text(self, node):
        return ""

    def get_enumeration_key(self, node, text):
        return text

    def load_xls(self, node):
        raise NotImplementedError("Загрузка таблицы из Excel для этого документа не предусмотрена")
