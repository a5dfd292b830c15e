// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/db/fielddefs.h"

#include <QtCore/QStringTokenizer>

// Keeps a dataset's field and index definitions in two lists, searched from the front by name with
// letter case ignored, and splits ";"-separated field lists. Each Find goes through its IndexOf
// and returns a pointer into the list, as each Add returns a reference, so these hold only until
// the list next changes. Adding a field does not look for an earlier one of that name, and a
// lookup then finds the first; adding an index replaces its namesake in place.
TFieldDef &TFieldDefs::Add(const QString &name, TFieldType type, int size, bool required)
{
    TFieldDef d;
    d.name = name;
    d.dataType = type;
    d.size = size;
    d.required = required;
    m_items.append(d);
    return m_items.last();
}

int TFieldDefs::IndexOf(const QString &name) const
{
    // Letter case folds one character into one, so only names of the same
    // length can match: the length is compared first (a rate row has 98 fields).
    const qsizetype length = name.size();
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i].name.size() == length && m_items[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

const TFieldDef *TFieldDefs::Find(const QString &name) const
{
    const int i = IndexOf(name);
    return i < 0 ? nullptr : &m_items[i];
}

bool operator==(const TFieldDef &a, const TFieldDef &b)
{
    // required, readOnly and providerFlags do not count: definitions that differ only in these are
    // equal.
    return a.name.compare(b.name, Qt::CaseInsensitive) == 0 && a.dataType == b.dataType && a.size == b.size;
}

bool operator==(const TFieldDefs &a, const TFieldDefs &b)
{
    return a.m_items == b.m_items;
}

TIndexDef &TIndexDefs::Add(const QString &name, const QString &fields, TIndexOptions options)
{
    TIndexDef d;
    d.name = name;
    d.fields = fields;
    d.options = options;
    const int i = IndexOf(name);
    if (i >= 0) {
        // The whole definition is replaced, so descFields, caseInsFields and groupingLevel fall
        // back to their defaults.
        m_items[i] = d;
        return m_items[i];
    }
    m_items.append(d);
    return m_items.last();
}

int TIndexDefs::IndexOf(const QString &name) const
{
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

const TIndexDef *TIndexDefs::Find(const QString &name) const
{
    const int i = IndexOf(name);
    return i < 0 ? nullptr : &m_items[i];
}

QStringList SplitFieldNames(const QString &fields)
{
    QStringList out;
    if (fields.isEmpty())
        return out;
    for (QStringView part : QStringView(fields).tokenize(u';')) {
        // Trimming comes before the empty test, so "A; ;B" gives A and B.
        part = part.trimmed();
        if (!part.isEmpty())
            out.append(part.toString());
    }
    return out;
}
