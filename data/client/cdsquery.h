// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/client/cdstable.h"
#include "platform/db/params.h"

#include <QtCore/QStringList>

// A client table whose rows come from an SQL text: on open it asks the
// database manager of its alias to open the text as a new provider of the
// driver, then behaves as a client table of that provider. Owned through its
// QObject parent. Main thread.
class DATA_EXPORT TcdsQuery : public TcdsTable
{
    Q_OBJECT
public:
    explicit TcdsQuery(QObject *owner = nullptr);
    // A query on the alias of `table`, with its title. The caller owns it.
    static std::unique_ptr<TcdsQuery> CreateFromTable(TcdsTable *table);
    ~TcdsQuery() override;

    // Rebuild the parameters from the text whenever it changes.
    bool ParamCheck = true;
    bool UniDirectional = false;
    // The result of the last ExecSQL; 0 before.
    int RowsAffected = 0;

    const QStringList &SQL() const { return m_sql; }
    // Closes the query and replaces the text when it differs.
    void SetSQL(const QStringList &lines);
    void SetSQLText(const QString &text) { SetSQL(text.split(u'\n')); }
    // The lines joined; the same shared text until the lines change, so a
    // statement run again is found again by the driver without hashing.
    QString SQLText() const { return m_sqlText; }

    // The query's parameters (":NAME" in the text).
    TParams &Params() { return m_params; }
    // Copies the values of same-named parameters; the set does not change.
    void SetParams(const TParams &params);
    // Raises "Parameter 'X' not found".
    TParam *ParamByName(const QString &name) const { return m_params.ParamByName(name); }
    void SetParamFromField(TField *field);
    void SetParamInteger(const QString &name, int value);
    // While true the text is being read from a form: only the parameters are rebuilt.
    void SetLoading(bool loading) { m_loading = loading; }

    // Runs a statement without rows; answers (and keeps) the rows affected.
    int ExecSQL();
    // Opens the rows for reading only. A driver in this process hands them
    // straight to the query, which then holds them as its own, with no
    // provider behind it: nothing posted can be applied. The fields are typed
    // as Open types them; a query with persistent fields, one whose quotes
    // the driver would convert, or one without such a driver opens as Open does.
    void OpenRows();
    // A field of the class GetFieldClass gives for the type, owned by the query.
    TField *AddField(const QString &name, TFieldType type, int size, TFieldKind kind);
    using TcdsTable::AddField;

    // max(field) + 1 over the table's rows matching the condition (an
    // internal caller's text, never user or script text); 1 when none.
    static int GetNextValue(TcdsTable *table, const QString &fieldName, const QString &condition);
    // The same over the rows whose key fields equal the values (bound).
    static int GetNextValue(TcdsTable *table, const QString &fieldName, const QStringList &keyFields,
                            const QVariantList &keyValues);

protected:
    void DoBeforeOpen() override;

private:
    void SQLChanged();

    QStringList m_sql;
    QString m_sqlText;
    TParams m_params;
    bool m_loading = false;
    bool m_localRows = false; // opening the rows OpenRows read
};
