// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One statement straight on a benchmark's SQLite file, for filling its rows
// quickly: the values are bound in order (?1, ?2 ...), integers as integers,
// anything else as text.

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QVariant>

#include <sqlite3.h>

// Binds the values in order; the texts live in `texts` until the statement is done.
inline void BenchSqliteBind(sqlite3_stmt *stmt, const QVariantList &values, QList<QByteArray> &texts)
{
    for (int i = 0; i < int(values.size()); ++i) {
        if (values[i].typeId() == QMetaType::Int) {
            sqlite3_bind_int(stmt, i + 1, values[i].toInt());
            continue;
        }
        texts << values[i].toString().toUtf8();
        sqlite3_bind_text(stmt, i + 1, texts.last().constData(), -1, SQLITE_TRANSIENT);
    }
}

inline bool BenchSqliteExec(sqlite3 *db, const char *sql, const QVariantList &values = {})
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        return false;
    QList<QByteArray> texts;
    BenchSqliteBind(stmt, values, texts);
    const int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}
