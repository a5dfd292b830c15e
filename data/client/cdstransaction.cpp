// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/client/cdstransaction.h"

#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "platform/db/safecall.h"

TcdsTransaction::TcdsTransaction(TcdsTable *table)
{
    // Without a table, a suitable alias or an SQL driver no transaction starts, and Commit and
    // Rollback then do nothing.
    auto *alias = table ? qobject_cast<TZRNAlias *>(table->RemoteServer()) : nullptr;
    if (!alias)
        return;
    if (!alias->Connected())
        alias->Open();
    if (const ComPtr<IDBDriver2> driver = alias->GetAliasDriver())
        driver->QueryInterface(IID_IDBSqlDriver, m_driver.putVoid());
    if (!m_driver)
        return;
    m_database = alias->Databasename;
    SafeCallCheck(m_driver->BeginWrite(m_database));
    // Set only after BeginWrite succeeded, so a failed start is never rolled back.
    m_open = true;
}

TcdsTransaction::~TcdsTransaction()
{
    // Leaving the scope without a successful Commit undoes the work.
    Rollback();
}

void TcdsTransaction::Commit()
{
    if (!m_open)
        return;
    // If this raises, `m_open` stays true and the destructor still rolls back.
    SafeCallCheck(m_driver->CommitWrite(m_database));
    m_open = false;
}

void TcdsTransaction::Rollback() noexcept
{
    if (!m_open)
        return;
    m_open = false;
    // A failure here means the failure that ended the work ended the
    // transaction too: nothing is left to undo.
    if (FAILED(m_driver->RollbackWrite(m_database)))
        TakeLastErrorText();
}
