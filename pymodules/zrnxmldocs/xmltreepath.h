// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/pymodules_global.h"
#include "services/python/pybridge.h"

#include <QtCore/QList>
#include <QtCore/QString>

// Calls of the XML tree grid's document protocol: members of the scripts'
// objects invoked by name (every member is called, never read). A TPyObject
// that is empty or None is "no object". Python errors propagate.
namespace XTree {
XMLDOCS_EXPORT bool IsNone(const TPyObject &object);
XMLDOCS_EXPORT QVariant Arg(const TPyObject &object); // None for no object
// The arguments listed in place ({a, b}) or as a list.
XMLDOCS_EXPORT TPyObject Call(const TPyObject &object, const QString &name,
                              std::initializer_list<TPyCallArg> args = {});
XMLDOCS_EXPORT TPyObject Call(const TPyObject &object, const QString &name, const QVariantList &args);
XMLDOCS_EXPORT bool CallBool(const TPyObject &object, const QString &name,
                             std::initializer_list<TPyCallArg> args = {});
XMLDOCS_EXPORT bool CallBool(const TPyObject &object, const QString &name, const QVariantList &args);
XMLDOCS_EXPORT QString CallText(const TPyObject &object, const QString &name,
                                std::initializer_list<TPyCallArg> args = {});
XMLDOCS_EXPORT QString CallText(const TPyObject &object, const QString &name, const QVariantList &args);
XMLDOCS_EXPORT qlonglong CallInt(const TPyObject &object, const QString &name,
                                 std::initializer_list<TPyCallArg> args = {});
XMLDOCS_EXPORT qlonglong CallInt(const TPyObject &object, const QString &name, const QVariantList &args);
// The same by a kept name (the calls of every row).
XMLDOCS_EXPORT TPyObject Call(const TPyObject &object, const TPyName &name,
                              std::initializer_list<TPyCallArg> args = {});
XMLDOCS_EXPORT bool CallBool(const TPyObject &object, const TPyName &name,
                             std::initializer_list<TPyCallArg> args = {});
XMLDOCS_EXPORT QString CallText(const TPyObject &object, const TPyName &name,
                                std::initializer_list<TPyCallArg> args = {});
XMLDOCS_EXPORT qlonglong CallInt(const TPyObject &object, const TPyName &name,
                                 std::initializer_list<TPyCallArg> args = {});
// The same object (identity; two None are the same).
XMLDOCS_EXPORT bool SameNode(const TPyObject &a, const TPyObject &b);
// The child items of a node: `items` with its length and getitem (i).
XMLDOCS_EXPORT QList<TPyObject> Items(const TPyObject &node);
// The editor object of the document (`editor`), or no object.
XMLDOCS_EXPORT TPyObject Editor(const TPyObject &document);
} // namespace XTree

// An element of a document named by the chain of local names from the root
// element down, each with its position among its namesakes (-1: any). Holds
// no script object, so it stays valid while the scripts rebuild theirs.
class XMLDOCS_EXPORT TXTreeXPath2
{
public:
    TXTreeXPath2() = default;
    // The path of node (empty for no node). fromFirstRow: a repeating complex
    // node with child items is named by its first child; lastAsAny: the
    // deepest level takes position -1. A `nodepos` that raises counts as 0.
    static TXTreeXPath2 Create(const TPyObject &document, bool fromFirstRow, bool lastAsAny,
                               const TPyObject &node);

    void Add(const QString &localName, int position);
    void Assign(const TXTreeXPath2 *source); // no source: clears
    void Clear() { m_levels.clear(); }
    int Count() const { return int(m_levels.size()); }
    bool IsEmpty() const { return m_levels.isEmpty(); }
    QString Names(int i) const { return m_levels.value(i).name; }
    int Positions(int i) const { return m_levels.value(i).position; }
    void SetPosition(int i, int position) { m_levels[i].position = position; }

    // path.Count() when path is a prefix of this path (names equal, positions
    // equal or -1 in path), else -1.
    int PrefixLength(const TXTreeXPath2 &path) const;
    bool SameAs(const TXTreeXPath2 &path, bool comparePositions) const;
    // path names an element about to be deleted: true when this path lies
    // inside it; an earlier sibling's removal moves this path's position back.
    bool AdjustForRemoval(const TXTreeXPath2 &path);
    // The node named, from root (no object when a level is missing; a
    // `getbyindex` that raises counts as missing). keepLast leaves the last
    // level for the caller. An empty path or no root gives root.
    TPyObject Resolve(const TPyObject &document, const TPyObject &root, bool keepLast = false) const;
    QString Caption(const TPyObject &document) const;
    QString InfoValue(const TPyObject &document) const;
    bool HasAncestorCycle(const TPyObject &document) const;

    bool operator==(const TXTreeXPath2 &other) const { return SameAs(other, true); }

private:
    struct TLevel
    {
        QString name;
        int position = -1;
    };
    QList<TLevel> m_levels;
};
