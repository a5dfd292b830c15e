// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/client/zrnalias.h"
#include "platform/db/dbtypes.h"

#include <memory>

// Posts the record being edited or inserted.
inline void MagazPostIfEditing(TDataSet *ds)
{
    if (ds && (ds->State() == dsEdit || ds->State() == dsInsert))
        ds->Post();
}

inline bool MagazOnDatabase(TcdsTable *table)
{
    // A table with no remote server, or one whose server is not a TZRNAlias, counts as not on a
    // database, just like one whose alias is disconnected.
    const auto *alias = table ? qobject_cast<TZRNAlias *>(table->RemoteServer()) : nullptr;
    return alias && alias->Connected();
}

// The goods rows of a bulk fill in one transaction and one batch of posts.
class TMagazBulk
{
public:
    explicit TMagazBulk(TcdsTable *goods) : m_goods(goods)
    {
        // the grid follows once, at the end
        goods->DisableControls();
        if (!MagazOnDatabase(goods))
            return;
        m_transaction = std::make_unique<TcdsTransaction>(goods);
        goods->BeginBatchPost();
        m_batch = true;
    }
    ~TMagazBulk()
    {
        m_goods->EnableControls();
        if (m_done)
            return;
        // Without Commit the fill is undone step by step: the batch is dropped, the open row
        // cancelled, then the transaction rolled back and the table reopened, so that it reads
        // again what the database holds.
        if (m_batch)
            m_goods->CancelBatchPost();
        if (m_goods->State() == dsEdit || m_goods->State() == dsInsert)
            m_goods->Cancel();
        if (m_transaction) {
            m_transaction->Rollback();
            m_goods->Close();
            m_goods->Open();
        }
    }
    TMagazBulk(const TMagazBulk &) = delete;
    TMagazBulk &operator=(const TMagazBulk &) = delete;
    void Commit()
    {
        // The open row is posted before the batch ends, so that it goes out with the others.
        // m_done is set last: a throw anywhere earlier still leaves the undo to the destructor.
        MagazPostIfEditing(m_goods);
        if (m_batch)
            m_goods->EndBatchPost();
        m_batch = false;
        if (m_transaction)
            m_transaction->Commit();
        m_done = true;
    }

private:
    TcdsTable *m_goods;
    std::unique_ptr<TcdsTransaction> m_transaction;
    bool m_batch = false;
    bool m_done = false;
};
