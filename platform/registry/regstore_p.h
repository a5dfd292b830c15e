// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/registry/registry.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QStringView>

#include <functional>
#include <memory>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcRegistry)

// The in-memory tree of one root, read whole for every call and written back
// whole (see regstore.cpp for the file format). Names are found without regard
// to letter case; a new name keeps the spelling it was first given.
struct TRegNode
{
    QString name;
    QList<TRegValue> values;
    std::vector<std::unique_ptr<TRegNode>> keys;

    TRegNode *findKey(QStringView keyName) const;
    TRegNode *ensureKey(const QString &keyName);
    bool removeKey(QStringView keyName);
    // The node at `path` (components separated by "\"), or nullptr.
    TRegNode *find(QStringView path) const;
    TRegNode *ensure(QStringView path);
    bool remove(QStringView path);

    int valueIndex(QStringView valueName) const;
    const TRegValue *findValue(QStringView valueName) const;
    void setValue(const TRegValue &value);
    bool removeValue(QStringView valueName);
    void clear();
};

// The key path's components; empty components (doubled, leading or trailing
// "\") are dropped.
QStringList RegSplitPath(QStringView path);
// The components joined by one "\" (RegSplitPath(path).join(u'\\') without the list).
QString RegNormalPath(QStringView path);

// Loading and saving a root's file under its lock file. Read takes a shared
// lock, Update an exclusive one for the whole read-change-write, so concurrent
// writers never lose each other's changes.
class TRegStore
{
public:
    // Calls `reader` with the root's current tree (empty when there is no file).
    static void Read(HKEY root, const std::function<void(const TRegNode &tree)> &reader);
    // Calls `change` with the current tree; when it answers true and the tree
    // is no longer the stored one, it is written back atomically (temporary
    // file, fsync, rename).
    static void Update(HKEY root, const std::function<bool(TRegNode &tree)> &change);

    // The file format (see regstore.cpp).
    static QByteArray Serialize(const TRegNode &tree);
    static void Parse(const QByteArray &bytes, const QString &fileName, TRegNode *tree);
};
