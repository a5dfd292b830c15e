// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rows a statement reads for a declaration straight from the database of
// a table, one text each (the columns joined by blanks), in the statement's order.
#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "platform/db/field.h"

#include <QtCore/QStringList>

#include <memory>

inline QStringList StoredRowTexts(TcdsTable *table, const QString &sql, const QString &nd)
{
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
    q->ConvertQuotes = false;
    q->SetSQLText(sql);
    q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
    q->Open();
    QStringList out;
    for (q->First(); !q->Eof(); q->Next()) {
        QStringList row;
        for (int i = 0; i < q->FieldCount(); ++i)
            row << q->Fields(i)->AsString();
        out << row.join(u' ');
    }
    return out;
}
