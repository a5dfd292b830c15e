// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/client/zrnalias.h"

#include <QtCore/QList>

#include <optional>

class TDataSet;

// Whether the table is bound to a database that statements can reach (a
// memory table of the tests is not).
inline bool SupplementTableStored(TcdsTable *table)
{
    auto *alias = table ? qobject_cast<TZRNAlias *>(table->RemoteServer()) : nullptr;
    return alias && (!alias->ServerName().isEmpty() || !alias->ServerGUID().isEmpty());
}

// Posts those of the tables in an edit, in order, in one transaction of the
// first stored one's database when more than one is posted (one disk sync);
// when a post fails the transaction goes back and the stored tables it
// covered are read again.
void SupplementPostTogether(const QList<TDataSet *> &tables);

// The work in one transaction of the table's database (when it is stored
// there): what it applied goes back when it fails, and the table is read again.
template <typename Work> void SupplementTogether(TcdsTable *table, Work work)
{
    std::optional<TcdsTransaction> transaction;
    if (SupplementTableStored(table))
        transaction.emplace(table);
    try {
        work();
    } catch (...) {
        CancelIfEditing(table);
        if (transaction) {
            transaction->Rollback();
            table->Reload();
        }
        throw;
    }
    if (transaction)
        transaction->Commit();
}
