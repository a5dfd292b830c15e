// SPDX-License-Identifier: GPL-3.0-or-later
// Fake document, editor, error, owner and node objects of the XML tree grid's
// tests, in Python, counting the calls made on them.
#pragma once

// Builds in the interpreter a linked tree of nodes, a document around it, and editor, error and
// owner objects, with a counter that rises as their methods are looked up. The fixture runs the
// text before each test; the test then makes its own root, doc and owner in later scripts, which
// see these classes by name. Doc puts the given root under a '#document' node and carries the
// editor and the error object, while the owner stays separate. Settings and errors are kept in
// plain sets and dictionaries keyed by element name, which a test changes between steps.
inline const char *const XmlTreeFakeScript = R"(
import datetime
calls = [0]

class Counted:
    def __getattribute__(self, name):
        attr = object.__getattribute__(self, name)
        if not name.startswith('_') and callable(attr):
            calls[0] += 1
        return attr

class Items(Counted):
    def __init__(self, kids):
        self.kids = kids
    def __len__(self):
        return len(self.kids)
    def getitem(self, i):
        return self.kids[i]

class N(Counted):
    def __init__(self, nm, value='', kids=(), ml=0, mo=1, cx=None, cy=False, req=False, dt=0, memo=False,
                 sc=False, enum=False, facts=None, attrs=None, select=False, custom=False):
        self.nm = nm; self.value = value; self.kids = list(kids); self.par = None
        for k in self.kids:
            k.par = self
        self.ml = ml; self.mo = mo; self.cx = bool(self.kids) if cx is None else cx; self.cy = cy
        self.req = req; self.dt = dt; self.memo = memo; self.sc = sc; self.enum = enum
        self.facts = facts; self.attrs_ = attrs or {}; self.select = select; self.custom = custom
        self.raise_in = set()
    def _check(self, what):
        if what in self.raise_in:
            raise ValueError('сбой ' + what)
    def getlocalname(self): return self.nm
    def getname(self, full): return self.nm
    def parent(self): return self.par
    def items(self):
        self._check('items')
        return Items(self.kids)
    def getbyindex(self, name, pos, *rest):
        self._check('getbyindex')
        if '/' in name:
            head, rest = name.split('/', 1)
            first = self.getbyindex(head, 0)
            return first.getbyindex(rest, pos) if first is not None else None
        same = [k for k in self.kids if k.nm == name]
        if pos == -1:
            return same[0] if same else None
        return same[pos] if 0 <= pos < len(same) else None
    def getitemcountbyname(self, name): return len([k for k in self.kids if k.nm == name])
    def getitemcountbyfullname(self, name): return len([k for k in self.kids if k.nm == name])
    def nodepos(self, node):
        same = [k for k in self.kids if k.nm == node.nm]
        return same.index(node)
    def get_maxoccurs(self): return self.mo
    def get_maxlength(self): return self.ml
    def xsd_element(self): return Xsd(self) if self.facts is not None else None
    def atts(self): return None
    def getviewvalue(self): return self.value
    def deep(self):
        return [self.value] if self.value else sum((k.deep() for k in self.kids), [])
    def getdeepviewvalue(self, sep, name, limit):
        kids = [k for k in self.kids if k.nm == name] if name else [self]
        return sep.join(v for k in kids for v in k.deep())
    def valueastype(self, kind): return self.value
    def is_empty(self): return not self.value
    def is_deep_empty(self, name):
        kids = [k for k in self.kids if k.nm == name] if name else [self]
        return not any(k.deep() for k in kids)
    def delete_node(self, node): self.kids.remove(node)
    def clone_to_parent(self, parent, before, deep, copy, flt=None):
        new = N(self.nm, kids=[N(k.nm, k.value if (copy or (flt and flt(k.nm))) else '') for k in self.kids])
        new.par = parent
        i = parent.kids.index(self)
        parent.kids.insert(i if before else i + 1, new)
        return new
    def get_intotal(self, path): return 'T:' + path

class Xsd(Counted):
    def __init__(self, node): self.node = node
    def choice_name(self): return ''
    def getbasetype(self): return self.node.facts
    def attrs(self): return self.node.attrs_

class Ed(Counted):
    def get_node_type(self, n): return n.dt
    def get_node_memo(self, n): return n.memo
    def get_node_simplecontent(self, n): return n.sc
    def get_node_required(self, n): return n.req
    def get_node_desc(self, n, short=None):
        return '' if short else 'Кратко ' + n.nm
    def save_node_desc(self): pass

class Err(Counted):
    def __init__(self):
        self.any = set(); self.deep = set(); self.custom = set(); self.parent = set(); self.show = set()
        self.deepreq = set()
    def is_node_anyerror(self, n): return n is not None and n.nm in self.any
    def is_node_customerror(self, n): return n.nm in self.custom
    def is_node_parent_error(self, n): return n.nm in self.parent
    def is_node_deep_error(self, n, name): return (name or n.nm) in self.deep
    def is_node_deep_required(self, n, name): return (name or n.nm) in self.deepreq
    def is_node_deep_required_to_show(self, n, name): return (name or n.nm) in self.show

class Doc(Counted):
    def __init__(self, root):
        self.top = N('#document', kids=[root], cx=True)
        self.root = root; self.ed = Ed(); self.err = Err()
        self.prefs = {}; self.required = set(); self.hidden = set(); self.readonly = set(); self.clone = set()
        self.inits = {}; self.written = []; self.saves = 0; self.intotal = set(); self.nsi = {}
        self.initvalues_calls = 0
    def root_node(self): return self.root
    def editor(self): return self.ed
    def get_error_list(self): return self.err
    def get_node_complex(self, n): return n is not None and n.cx
    def get_node_cycle(self, n): return n.cy
    def get_node_enum(self, n): return n.enum
    def is_custom_node(self, n): return n.custom
    def has_nsi_select(self, n): return n.select
    def get_node_memo(self, n): return False
    def nodepos(self, n): return n.par.nodepos(n)
    def get_node_desc(self, n): return 'Описание ' + n.nm
    def get_node_nsi(self, name): return self.nsi.get(name, ('', ''))[0]
    def get_node_nsispec(self, name): return self.nsi.get(name, ('', ''))[1]
    def get_node_required(self, name): return name in self.required
    def get_node_visible(self, name): return name not in self.hidden
    def get_node_readonly(self, name): return name in self.readonly
    def get_node_clone(self, name): return name in self.clone
    def get_node_print(self, name): return True
    def get_node_info(self, name): return False
    def get_node_intotal(self, name): return name in self.intotal
    def get_node_unoptzero(self, name): return False
    def get_node_init(self, name): return self.inits.get(name, '')
    def get_node_pref(self, name, key, default): return self.prefs.get((name, key), default)
    def get_node_position(self, name, nat): return self.prefs.get((name, 'position'), nat)
    def set_node_one_pref(self, name, key, value):
        self.prefs[(name, key)] = value
        self.written.append((name, key, value))
    def set_node_init(self, name, text): self.inits[name] = text
    def save_preferences(self): self.saves += 1
    def get_summary_node_path(self, n): return ''
    def get_node_deep_intotal(self, n): return ''
    def get_node_info_value(self, n): return ''
    def has_node_ancestor_cycle(self, n): return n is not None and n.par is not None and n.par.cy
    def get_node_deep_required(self, n, name): return False
    def get_enumeration_value(self, n, text): return 'перечень ' + text
    def visible_print(self, text): return False
    def initvalues(self, node, flag):
        self.initvalues_calls += 1

class Owner(Counted):
    def __init__(self): self.ro = False
    def readonly(self): return self.ro

def rows(name, count, **kw):
    return [N(name, kids=[N('f%d' % c, 'v%d' % i) for c in range(kw.get('cols', 2))], cy=True, cx=True)
            for i in range(count)]
)";
