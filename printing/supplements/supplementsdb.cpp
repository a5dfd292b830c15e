// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/supplements/supplementsdb_p.h"

#include "data/client/cdstransaction.h"
#include "platform/db/dataset.h"

#include <optional>

// Collects the distinct tables that are still in an edit, then posts them in the order given. When
// more than one was collected and one of them is stored, a transaction on the first stored one
// surrounds the posts: success commits it, a failure rolls it back, reloads the stored tables and
// passes the exception on.
void SupplementPostTogether(const QList<TDataSet *> &tables)
{
    QList<TDataSet *> posted;
    TcdsTable *first = nullptr;
    for (TDataSet *t : tables)
        if (t && !posted.contains(t) && IsEditState(t->State())) {
            posted.append(t);
            auto *stored = qobject_cast<TcdsTable *>(t);
            if (!first && SupplementTableStored(stored))
                first = stored;
        }
    std::optional<TcdsTransaction> transaction;
    // A single post gets no transaction here, so its failure reaches the caller without a rollback
    // or a reload.
    if (first && posted.size() > 1)
        transaction.emplace(first);
    try {
        for (TDataSet *t : posted)
            if (IsEditState(t->State())) // a post may have posted the next one (the model's rules)
                t->Post();
    } catch (...) {
        if (transaction) {
            transaction->Rollback();
            for (TDataSet *t : posted)
                if (auto *stored = qobject_cast<TcdsTable *>(t); SupplementTableStored(stored))
                    stored->Reload();
        }
        throw;
    }
    if (transaction)
        transaction->Commit();
}
