// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/db/dbtypes.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

// The structure of a dataset as data: field definitions (what a packet or a
// CreateDataSet builds the fields from) and index definitions. Plain values,
// copied freely.

struct TFieldDef
{
    QString name;
    TFieldType dataType = ftUnknown;
    int size = 0;
    bool required = false;
    bool readOnly = false;
    TProviderFlags providerFlags = pfInUpdate | pfInWhere;
};

class PLATFORM_EXPORT TFieldDefs
{
public:
    int Count() const { return static_cast<int>(m_items.size()); }
    const TFieldDef &operator[](int i) const { return m_items[i]; }
    TFieldDef &operator[](int i) { return m_items[i]; }
    TFieldDef &Add(const QString &name, TFieldType type, int size = 0, bool required = false);
    // The definition of that name (letter case ignored), or -1.
    int IndexOf(const QString &name) const;
    const TFieldDef *Find(const QString &name) const;
    void Clear() { m_items.clear(); }
    void Delete(int i) { m_items.removeAt(i); }
    const QList<TFieldDef> &Items() const { return m_items; }
    friend bool operator==(const TFieldDefs &a, const TFieldDefs &b);

private:
    QList<TFieldDef> m_items;
};

PLATFORM_EXPORT bool operator==(const TFieldDef &a, const TFieldDef &b);

struct TIndexDef
{
    QString name;
    QString fields; // ";"-separated
    TIndexOptions options = 0;
    QString descFields;    // fields sorted descending (all of them with ixDescending)
    QString caseInsFields; // fields compared ignoring case (all of them with ixCaseInsensitive)
    int groupingLevel = 0;
};

class PLATFORM_EXPORT TIndexDefs
{
public:
    int Count() const { return static_cast<int>(m_items.size()); }
    const TIndexDef &operator[](int i) const { return m_items[i]; }
    TIndexDef &Add(const QString &name, const QString &fields, TIndexOptions options);
    int IndexOf(const QString &name) const;
    const TIndexDef *Find(const QString &name) const;
    void Delete(int i) { m_items.removeAt(i); }
    void Clear() { m_items.clear(); }
    const QList<TIndexDef> &Items() const { return m_items; }

private:
    QList<TIndexDef> m_items;
};

// Splits a field list at ";", each name trimmed; empty names are skipped.
PLATFORM_EXPORT QStringList SplitFieldNames(const QString &fields);
