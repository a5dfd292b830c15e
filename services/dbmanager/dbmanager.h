// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/manager/zrn_dbmanagerreg.h"
#include "platform/modulekit/zrn_tlb.h"
#include "services/services_global.h"

// The host's module object "Менеджер баз данных" (class DBManager): creates
// the database manager and offers it through the server, keeps the alias and
// driver registries, answers the update process's script side, publishes the
// tables at CREATETABLES and makes the script module zrndbmanager. The host
// creates it by CLSID_DBManager like any module; main thread.

// Creates the driver modules of the data library (SQLite, encrypted SQLite,
// PostgreSQL) through the server and registers each with the database
// manager's driver registry; answers how many were registered. What the
// main window does at its start.
SERVICES_EXPORT int RegisterDriverModules(IZRNServer *server);

// The script side of the update process over gtd.events and gtd.errors.
// Without a running interpreter every event is accepted and the log is kept here.
class SERVICES_EXPORT TDbmUpdateScripts final : public TInterfacedObject<IZRNUpdateScripts>
{
public:
    bool FireDatabaseEvent(const QString &name, const QString &database, IZRNStrings *params,
                           QString *answer) override;
    bool FireDatabaseTablesEvent(const QString &name, const QString &database, int flags, IZRNStrings *source,
                                 QString *answer) override;
    bool FireTableEvent(const QString &name, const QString &table, int index, IUnknown *dataset,
                        QString *answer) override;
    bool FireTableDataEvent(const QString &name, const QString &table, int updateType, IZRNStrings *source,
                            QString *answer) override;
    HRESULT ErrorLogClear() override;
    HRESULT ErrorLogAppend(const QString &text) override;
    QString ErrorLogText() override;

private:
    QStringList m_log; // while there are no scripts
};
