// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

class QObject;
class TcdsTable;

// A string list with a read position, for walking split code lists. Each
// item may carry an object (borrowed). Reading at or past the end answers
// empty values; callers test Eof first. Main thread.
class DATA_EXPORT TEnumList
{
public:
    int Count() const { return int(m_items.size()); }
    const QString &Strings(int index) const { return m_items.at(index); }
    int Add(const QString &text, QObject *object = nullptr);
    void Clear();

    int Position() const { return m_position; }
    void Reset() { m_position = 0; }
    void Next() { ++m_position; }
    bool Eof() const { return m_position >= Count(); }
    QString GetCurrent() const;
    // The current item as an integer; 0 when it is not a number.
    int GetCurrentInt() const;
    QObject *GetCurrentObject() const;

private:
    QStringList m_items;
    QList<QObject *> m_objects;
    int m_position = 0;
};

// The text split at the separator, every part trimmed; a text ending in the
// separator gets one empty item more. The caller owns the list.
DATA_EXPORT std::unique_ptr<TEnumList> CreateEnumList(QChar separator, const QString &text);

// The economic-area codes used with the country classifier: "11", "14", "97", "98".
DATA_EXPORT const QStringList &AreaCodeList();
// The codes ContainsListedCode looks for: "90".
DATA_EXPORT const QStringList &ListedAreaCodes();

// True when one of the codes in the text (codes separated by anything but
// letters and digits) is a listed code; "1905" does not contain code "90".
DATA_EXPORT bool ContainsListedCode(const QString &text);

// The economic-area classifier (table EK_AR, keyed by KOD with the name NAIM)
// of the reference-data module, which registers it here (borrowed; null
// unregisters).
DATA_EXPORT void SetEconomicAreaTable(TcdsTable *table);
DATA_EXPORT TcdsTable *EconomicAreaTable();
// The NAIM of the area; empty when the code is not found. Raises EZRNError
// when no classifier is registered.
DATA_EXPORT QString GetEconomicAreaName(const QString &code);
// The distinct names of the ","-separated codes, one per line (CR LF), in
// order; codes without a name add nothing.
DATA_EXPORT QString GetEconomicAreaNames(const QString &codeList);
