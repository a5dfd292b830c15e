// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/xmltreepath.h"

#include "pymodules/common/pyevents.h"

namespace XTree {

// Wraps calls into the script objects and builds, compares and resolves element paths on top of
// them. The Call family differs only in how the name and arguments are given and in the type of
// the result. A path is made by climbing from a node to the root and is later walked down again
// with getbyindex, so it can outlive the script objects it came from. Empty handles and None are
// treated alike throughout.
bool IsNone(const TPyObject &object)
{
    return object.isNull() || object.isNone();
}

QVariant Arg(const TPyObject &object)
{
    return IsNone(object) ? QVariant() : QVariant::fromValue(object);
}

TPyObject Call(const TPyObject &object, const QString &name, std::initializer_list<TPyCallArg> args)
{
    return object.callMethod(name, args);
}

TPyObject Call(const TPyObject &object, const QString &name, const QVariantList &args)
{
    return PyCallMember(object, name, args);
}

bool CallBool(const TPyObject &object, const QString &name, std::initializer_list<TPyCallArg> args)
{
    return object.callMethodTruth(name, args);
}

bool CallBool(const TPyObject &object, const QString &name, const QVariantList &args)
{
    return Call(object, name, args).isTrue();
}

QString CallText(const TPyObject &object, const QString &name, std::initializer_list<TPyCallArg> args)
{
    return object.callMethodText(name, args);
}

QString CallText(const TPyObject &object, const QString &name, const QVariantList &args)
{
    return Call(object, name, args).str();
}

namespace {

qlonglong IntOf(const QVariant &value)
{
    // Whatever toLongLong cannot convert comes back as 0, so callers cannot tell such a result
    // from a real 0.
    return value.typeId() == QMetaType::Bool ? qlonglong(value.toBool()) : value.toLongLong();
}

} // namespace

qlonglong CallInt(const TPyObject &object, const QString &name, std::initializer_list<TPyCallArg> args)
{
    return IntOf(object.callMethodValue(name, args));
}

qlonglong CallInt(const TPyObject &object, const QString &name, const QVariantList &args)
{
    return IntOf(Call(object, name, args).toVariant());
}

TPyObject Call(const TPyObject &object, const TPyName &name, std::initializer_list<TPyCallArg> args)
{
    return object.callMethod(name, args);
}

bool CallBool(const TPyObject &object, const TPyName &name, std::initializer_list<TPyCallArg> args)
{
    return object.callMethodTruth(name, args);
}

QString CallText(const TPyObject &object, const TPyName &name, std::initializer_list<TPyCallArg> args)
{
    return object.callMethodText(name, args);
}

qlonglong CallInt(const TPyObject &object, const TPyName &name, std::initializer_list<TPyCallArg> args)
{
    return IntOf(object.callMethodValue(name, args));
}

bool SameNode(const TPyObject &a, const TPyObject &b)
{
    if (IsNone(a) || IsNone(b))
        return IsNone(a) && IsNone(b);
    // Compares the Python handles, so two wrappers of one object match while equal but separate
    // objects do not.
    return a.handle() == b.handle();
}

QList<TPyObject> Items(const TPyObject &node)
{
    // Kept between calls, so the names are built only once.
    static const TPyName itemsName(QStringLiteral("items")), getItemName(QStringLiteral("getitem"));
    QList<TPyObject> result;
    const TPyObject items = Call(node, itemsName);
    const qsizetype count = items.size();
    if (count <= 0)
        return result;
    // Asked once before the loop: a container with getitem is read through it, any other one by
    // plain index.
    const bool byGetItem = items.hasAttr(getItemName.text());
    result.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        result.append(byGetItem ? Call(items, getItemName, {i}) : items.item(i));
    return result;
}

TPyObject Editor(const TPyObject &document)
{
    static const TPyName editorName(QStringLiteral("editor"));
    return IsNone(document) ? TPyObject() : Call(document, editorName);
}

} // namespace XTree

using namespace XTree;

// Climbs by parent and prepends each level, so the list runs from the top down. The topmost
// object, the one without a parent, adds no level: for a container holding a, which holds b, the
// path of b is a, b.
TXTreeXPath2 TXTreeXPath2::Create(const TPyObject &document, bool fromFirstRow, bool lastAsAny,
                                  const TPyObject &node)
{
    TXTreeXPath2 path;
    if (IsNone(node))
        return path;
    TPyObject current = node;
    // Both conditions must hold; a node without child items keeps its own path.
    if (fromFirstRow && CallBool(document, QStringLiteral("get_node_complex"), {Arg(node)}) &&
        CallBool(document, QStringLiteral("get_node_cycle"), {Arg(node)})) {
        const QList<TPyObject> items = Items(node);
        if (!items.isEmpty())
            current = items.first();
    }
    bool deepest = true;
    for (;;) {
        const TPyObject parent = Call(current, QStringLiteral("parent"));
        if (IsNone(parent))
            break;
        int position = 0;
        // Only the first level visited, the deepest one, can get -1; its ancestors keep real
        // positions, as in a[0], b[2], c[-1].
        if (deepest && lastAsAny) {
            position = -1;
        } else {
            try {
                position = int(CallInt(document, QStringLiteral("nodepos"), {Arg(current)}));
            } catch (const EPythonError &) {
                position = 0;
            }
        }
        path.m_levels.prepend({CallText(current, QStringLiteral("getlocalname")), position});
        deepest = false;
        current = parent;
    }
    return path;
}

void TXTreeXPath2::Add(const QString &localName, int position)
{
    m_levels.append({localName, position});
}

void TXTreeXPath2::Assign(const TXTreeXPath2 *source)
{
    if (source)
        m_levels = source->m_levels;
    else
        m_levels.clear();
}

// The -1 wildcard works only on the argument's side: the path a[0], b[-1] matches this a[0], b[3],
// c[0] and gives 2, but b[3] does not match a b[-1] held here. An empty path gives 0, so test for
// -1 rather than for zero.
int TXTreeXPath2::PrefixLength(const TXTreeXPath2 &path) const
{
    if (path.Count() > Count())
        return -1;
    for (int i = 0; i < path.Count(); ++i) {
        if (path.m_levels[i].name != m_levels[i].name)
            return -1;
        if (path.m_levels[i].position != -1 && path.m_levels[i].position != m_levels[i].position)
            return -1;
    }
    return path.Count();
}

// Here -1 is an ordinary value, equal only to another -1. With comparePositions off only the names
// and the depth count.
bool TXTreeXPath2::SameAs(const TXTreeXPath2 &path, bool comparePositions) const
{
    if (path.Count() != Count())
        return false;
    for (int i = 0; i < Count(); ++i) {
        if (path.m_levels[i].name != m_levels[i].name)
            return false;
        if (comparePositions && path.m_levels[i].position != m_levels[i].position)
            return false;
    }
    return true;
}

// With a[0], b[3], c[0] held here, removing a[0], b[1] turns b[3] into b[2] and gives false;
// removing a[0], b[3] gives true and changes nothing; removing a[0], b[5] has no effect.
bool TXTreeXPath2::AdjustForRemoval(const TXTreeXPath2 &path)
{
    if (path.IsEmpty() || path.Count() > Count())
        return false;
    const int last = path.Count() - 1;
    for (int i = 0; i <= last; ++i) {
        if (path.m_levels[i].name != m_levels[i].name)
            return false;
        const int removed = path.m_levels[i].position;
        int &mine = m_levels[i].position;
        // Above the last level a different position means another branch, which the removal does
        // not touch. Nothing has been changed by then.
        if (i < last) {
            if (removed != mine)
                return false;
            continue;
        }
        if (removed == mine)
            return true;
        // The lower bound keeps a position of 0 from turning into -1, which would mean any.
        if (removed < mine)
            mine = qMax(0, mine - 1);
    }
    return false;
}

TPyObject TXTreeXPath2::Resolve(const TPyObject &, const TPyObject &root, bool keepLast) const
{
    if (IsEmpty() || IsNone(root))
        return root;
    // The root itself stands for level 0: its name is checked, its position is not, and the walk
    // starts at level 1.
    if (CallText(root, QStringLiteral("getname"), {false}) != m_levels.first().name)
        return TPyObject();
    TPyObject node = root;
    // For a, b, c with keepLast the walk stops at b; for a single level it returns the root.
    const int end = keepLast ? Count() - 1 : Count();
    for (int i = 1; i < end && !IsNone(node); ++i) {
        try {
            // A position of -1 is handed to getbyindex unchanged.
            node = Call(node, QStringLiteral("getbyindex"), {m_levels[i].name, m_levels[i].position});
        } catch (const EPythonError &) {
            node = TPyObject();
        }
    }
    return IsNone(node) ? TPyObject() : node;
}

QString TXTreeXPath2::Caption(const TPyObject &document) const
{
    if (IsNone(document))
        return QString();
    const TPyObject node = Resolve(document, Call(document, QStringLiteral("root_node")));
    if (IsNone(node))
        return QString();
    // The first text that is not empty wins: the editor's description, then the document's, then
    // the node's name.
    QString caption = CallText(Editor(document), QStringLiteral("get_node_desc"), {Arg(node)});
    if (caption.isEmpty())
        caption = CallText(document, QStringLiteral("get_node_desc"), {Arg(node)});
    if (caption.isEmpty())
        caption = CallText(node, QStringLiteral("getname"), {false});
    return caption;
}

QString TXTreeXPath2::InfoValue(const TPyObject &document) const
{
    if (IsNone(document))
        return QString();
    // Resolves only as far as the parent of the named element, so the document is asked about that
    // parent. A path that does not resolve is passed as None.
    const TPyObject node = Resolve(document, Call(document, QStringLiteral("root_node")), true);
    return CallText(document, QStringLiteral("get_node_info_value"), {Arg(node)});
}

bool TXTreeXPath2::HasAncestorCycle(const TPyObject &document) const
{
    if (IsNone(document))
        return false;
    // Unlike Caption, this asks the document even when the path does not resolve; the node is then
    // None.
    const TPyObject node = Resolve(document, Call(document, QStringLiteral("root_node")));
    return CallBool(document, QStringLiteral("has_node_ancestor_cycle"), {Arg(node)});
}
