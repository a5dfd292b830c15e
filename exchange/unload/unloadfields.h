// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"
#include "exchange/unload/unloadfiles.h"
#include "platform/db/field.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtCore/QVariant>

#include <cstring>
#include <functional>
#include <optional>
#include <utility>

class TDataSet;
class TField;

// The field level of the DBF export: for one source record, the rows of the
// unload configuration (table unlocfg) of its file decide which output fields
// are written, where each value comes from (a field-value function, the
// source record or the declaration's register record), and every value goes
// into the DBF record and to the unload receivers. Main thread only.

// Copies the configured fields of `fileName` into the record being appended
// to `dbf` and sends each to the receivers under `receiver` (the file name
// when empty). A value the DBF field cannot take is collected as an unload
// value problem and still sent. Answers true.
EXCHANGE_EXPORT bool CopyFieldsByUnloadConfig(TUnloadDbf &dbf, TDataSet *source, int arm,
                                              const QString &receiver, const TSettingsTypeFunc &settingsType,
                                              const TUnloadFieldValueFunc &fieldValue,
                                              const QString &fileName, int version = 0);

// While one exists the configuration rows of a file are read once and
// reused (a table write); without one they are read for every record.
class EXCHANGE_EXPORT TUnloadConfigScope
{
public:
    TUnloadConfigScope();
    ~TUnloadConfigScope();
    TUnloadConfigScope(const TUnloadConfigScope &) = delete;
    TUnloadConfigScope &operator=(const TUnloadConfigScope &) = delete;
};

// While one exists the configuration rows of `fileNames` (of the unload
// family `arm`) are read together, in one walk of the configuration, at the
// first question for one of them, and kept: an export of several files,
// during which the configuration does not change. Other files are read as
// before; a scope inside another keeps the outer one's files.
class EXCHANGE_EXPORT TUnloadConfigRowsScope
{
public:
    TUnloadConfigRowsScope(int arm, const QStringList &fileNames);
    ~TUnloadConfigRowsScope();
    TUnloadConfigRowsScope(const TUnloadConfigRowsScope &) = delete;
    TUnloadConfigRowsScope &operator=(const TUnloadConfigRowsScope &) = delete;

private:
    bool m_outer;
};

// The number of the outermost scope in force (-1 when none): caches of one
// table write keep their rows while it stays the same.
EXCHANGE_EXPORT extern int UnloadConfigGenerationNow; // kept by the scopes and SetUnloadCachesEnabled
inline int UnloadConfigGeneration()
{
    return UnloadConfigGenerationNow;
}

// Off: every value of a table write is worked out afresh for every record,
// as without a scope (the check that the caches change no written byte).
EXCHANGE_EXPORT void SetUnloadCachesEnabled(bool enabled);

// What a property of a field name alone decides (which rule serves it),
// worked out once per name. The table writer asks with its configuration
// rows' names, in the rows' order, record after record: while one table
// write lasts those are met again by their text's address at the place
// after the name asked before, without hashing the text.
template <typename T> class TUnloadNameKinds
{
public:
    using TClassify = T (*)(const QString &name);

    // The rows' next name is met inline; anything else takes the slow path.
    T Of(const QString &name, TClassify classify)
    {
        const int generation = UnloadConfigGeneration();
        if (generation >= 0 && generation == m_generation && m_next < m_seen.size()) {
            const TSeen &next = m_seen.constData()[m_next];
            if (Same(next, name)) {
                ++m_next;
                return next.kind;
            }
        }
        return Looked(name, classify, generation);
    }

private:
    struct TSeen
    {
        const QChar *data; // the asked text's address
        qsizetype size;
        bool owned; // the text is a string's own (not a literal's or another's)
        T kind;
        QString held; // shares the asker's text: keeps its address taken
        QString text; // a copy of its characters, for text not owned by a string
    };

    static bool Same(const TSeen &seen, const QString &name)
    {
        if (seen.data != name.constData() || seen.size != name.size())
            return false;
        // a text that a string owns cannot change while the copy kept shares it
        return seen.owned ||
               std::memcmp(seen.text.constData(), name.constData(), sizeof(QChar) * size_t(name.size())) == 0;
    }

    Q_NEVER_INLINE T Looked(const QString &name, TClassify classify, int generation)
    {
        if (generation != m_generation) {
            m_seen.clear();
            m_at.clear();
            m_next = 0;
            m_generation = generation;
        }
        if (generation < 0)
            return Classified(name, classify);
        if (const auto it = m_at.constFind(name.constData());
            it != m_at.constEnd() && Same(m_seen.at(*it), name)) {
            m_next = *it + 1;
            return m_seen.at(*it).kind;
        }
        const T kind = Classified(name, classify);
        if (m_seen.size() < 1024) {
            m_at.insert(name.constData(), m_seen.size());
            QString held = name;
            const bool owned = held.data_ptr().d_ptr() != nullptr;
            QString text(name.constData(), name.size());
            m_seen.append({name.constData(), name.size(), owned, kind, std::move(held), std::move(text)});
            m_next = m_seen.size();
        }
        return kind;
    }

    T Classified(const QString &name, TClassify classify)
    {
        auto it = m_byName.constFind(name);
        if (it == m_byName.constEnd())
            it = m_byName.insert(name, classify(name));
        return *it;
    }

    int m_generation = -1;
    QList<TSeen> m_seen;                 // in the order first asked
    QHash<const void *, qsizetype> m_at; // text address -> place in m_seen
    qsizetype m_next = 0;                // the place after the name asked before
    QHash<QString, T> m_byName;
};

// A reference answer (a classifier look-up, a declaration-level rule) kept
// for its key while one table write lasts; without a scope it is computed
// each time.
EXCHANGE_EXPORT QVariant UnloadMemo(const QString &key, const std::function<QVariant()> &compute);

// The declaration's type (kept per table write).
EXCHANGE_EXPORT int UnloadDeclType();

// The Output setting of a control under a settings type (kept per table write).
EXCHANGE_EXPORT bool UnloadIsFieldExported(int settingsType, const QString &control);

// The unit-of-measure code of a short name (kept per table write).
EXCHANGE_EXPORT QString UnloadEdIzmCode(const QString &shortName);

// The rows of the declaration ND in the table's database table, column names
// in capitals (one bound statement).
class TcdsTable;
EXCHANGE_EXPORT QList<QVariantMap> UnloadDeclRows(TcdsTable *table, const QString &nd);

// 0 no verdict (the row's control decides), 1 not output, 3 output: a transport row by the
// Output setting of its box item, a box 44 document by that of the box 44 point serving it.
EXCHANGE_EXPORT int GetFieldOutputVerdict(const QString &fileName, const QString &field, TDataSet *source);
// The customs value declaration marked equal to an earlier one keeps only its key fields.
EXCHANGE_EXPORT bool IsSbrssFieldAllowed(const QString &fileName, const QString &field,
                                         const QString &receiver);
// A float field as its shown digits when they have a decimal separator and no
// exponent, else the field's value; an absent field gives the empty text.
EXCHANGE_EXPORT QVariant FieldToUnloadValue(TField *field);
// The output fields common to every member file (TYP_DTC, DMODIFY, G36, G071 ...).
EXCHANGE_EXPORT bool CommonUnloadFieldValue(const QString &field, QVariant &value, bool &ok,
                                            TDataSet *source);
EXCHANGE_EXPORT void SetFieldTextIfPresent(TDataSet *dataSet, const QString &fieldName, const QString &text);

// --- what later parts of the program answer (installed when they exist) ---

// The tables of a stored customs value declaration written beside the
// current one (head, goods lines, goods table); null while none goes along.
struct TUnloadDtsTables
{
    TDataSet *head = nullptr;
    TDataSet *lines = nullptr;
    TDataSet *goods = nullptr;
};
EXCHANGE_EXPORT TUnloadDtsTables &StoredUnloadDts();

// Small field helpers of the export (absent fields read as empty).
EXCHANGE_EXPORT TField *UnloadField(TDataSet *dataSet, const QString &name);
EXCHANGE_EXPORT QString UnloadText(TDataSet *dataSet, const QString &name);
EXCHANGE_EXPORT bool UnloadFlag(TDataSet *dataSet, const QString &name);

// A field that a value rule reads by one name, found once per table write
// (its dataset's fields stay while the write walks the records) and every
// time without a scope.
class TUnloadFieldRef
{
public:
    explicit TUnloadFieldRef(const char *name) : m_name(QLatin1String(name)) {}
    TField *Of(TDataSet *dataSet)
    {
        const int generation = UnloadConfigGeneration();
        if (generation < 0)
            return UnloadField(dataSet, m_name);
        if (generation != m_generation || dataSet != m_dataSet) {
            m_generation = generation;
            m_dataSet = dataSet;
            m_field = UnloadField(dataSet, m_name);
        }
        return m_field;
    }
    // As UnloadText.
    QString Text(TDataSet *dataSet)
    {
        TField *f = Of(dataSet);
        return f && !f->IsNull() ? f->AsString() : QString();
    }

private:
    QString m_name;
    int m_generation = -1;
    TDataSet *m_dataSet = nullptr;
    TField *m_field = nullptr;
};
