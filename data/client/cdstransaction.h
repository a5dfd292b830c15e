// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"
#include "data/intf/zrn_dbmanagerintf.h"
#include "platform/com/comptr.h"

#include <QtCore/QString>

class TcdsTable;

// One write transaction on the database of a table, held around work that
// applies the changes of several of its tables: each apply joins it, so the
// work costs one disk sync and goes back as a whole when it fails. Commit
// explicitly; the destructor rolls back what was not committed (the caller
// then reloads the tables whose applies it undid). A table of the old table
// files, which have no transactions, runs its work as before. Main thread.
class DATA_EXPORT TcdsTransaction
{
public:
    // Raises when the database cannot start the transaction.
    explicit TcdsTransaction(TcdsTable *table);
    ~TcdsTransaction();
    TcdsTransaction(const TcdsTransaction &) = delete;
    TcdsTransaction &operator=(const TcdsTransaction &) = delete;

    // Raises when the database refuses; the destructor then rolls back.
    void Commit();
    // Undoes the work now (nothing when committed or without a transaction).
    void Rollback() noexcept;

private:
    ComPtr<IDBSqlDriver> m_driver; // null: the database has no transactions
    QString m_database;
    bool m_open = false;
};
