// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The reference-data module registered with a database manager over the
// SQLite driver, as the program registers it: the database settings come
// from the module, the tables read the shipped db3/nsi.db3.

#include "data/client/zrnalias.h"
#include "data/drivers/pgdb.h"
#include "data/drivers/pgdrv.h"
#include "data/tests/dbmanager_fixture.h"
#include "platform/db/safecall.h"
#include "reference/classifiers/dm_nsi.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/pgserver.h"

#include <QtCore/QUuid>

class TNsiTestAliases final : public TInterfacedObject<IAliasRegistry>
{
public:
    HRESULT RegisterAlias(IZRNAlias *) override { return S_OK; }
    int GetAliasCount() override { return 0; }
    HRESULT GetAlias(int, IUnknown **) override { return E_NOTIMPL; }
};

class TNsiHost : public DbmSqliteHost
{
protected:
    void SetUp() override
    {
        DbmSqliteHost::SetUp();
        dm_nsi = &dm;
        // a stale setting of an earlier version: the registration replaces it
        server->config->set(QStringLiteral("Databases\\Справочники"), QStringLiteral("sqlite.file"),
                            dir.filePath(QStringLiteral("nsi.db3")));
        server->AddInterfaceProvider(static_cast<IAliasRegistry *>(aliases.get()));
        dm.nsi_conn->SetServerGUID(GUIDToString(CLSID_SqliteDataModule));
        dm.RegisterTables(static_cast<IZRNServer *>(server.get()));
        file = setting("sqlite.file");
        ASSERT_EQ(sqlite->OpenDatabase(QStringLiteral("Справочники"), false), S_OK)
            << TakeLastErrorText().toStdString();
        ASSERT_EQ(sqlite->PublishTables(QStringLiteral("Справочники"), manager->OwnTableList()), S_OK)
            << TakeLastErrorText().toStdString();
        server->FireEvent(QStringLiteral("CREATETABLES"));
    }
    void TearDown() override
    {
        dm.CloseTables();
        dm.nsi_conn->SetDatabase(nullptr);
        DbmSqliteHost::TearDown();
    }
    QString setting(const char *key)
    {
        return server->config->ReadString(QStringLiteral("Databases\\Справочники"), QLatin1String(key),
                                          QString());
    }

    ComPtr<TNsiTestAliases> aliases = MakeCom<TNsiTestAliases>();
    Tdm_nsi dm;
    QString file;
    TDialogAnswers answers;
};

// The same host with "Данные" on the PostgreSQL server of the test run: a
// fresh database of its own, dropped at the end. Subclasses close their
// tables before calling TearDown.
class TNsiHostPgData : public TNsiHost
{
protected:
    void SetUp() override
    {
        DECLDESK_REQUIRE_PG();
        TNsiHost::SetUp();
        if (HasFatalFailure())
            return;
        const QString s = QStringLiteral("Databases\\Данные");
        server->config->set(s, QStringLiteral("type"), QStringLiteral("POSTGRES"));
        server->config->set(s, QStringLiteral("pg.dbname"), pgName);
        server->config->set(s, QStringLiteral("pg.sslmode"), QStringLiteral("Нет"));
        pg->SetConfig(server->config.get());
        server->RegisterDriver(static_cast<IDBDriver2 *>(pg.get()));
    }
    void TearDown() override
    {
        if (!PgTestServerAvailable())
            return;
        pg->InternalCloseTables();
        TNsiHost::TearDown();
        try {
            TPgConnection admin({{QStringLiteral("dbname"), QStringLiteral("postgres")}});
            admin.Execute(
                QStringLiteral("drop database if exists %1").arg(admin.Dialect().QuoteIdentifier(pgName)));
        } catch (const EZRNError &) {
            // a server gone at the end of the run takes its databases along
        }
    }

    QString pgName = QStringLiteral("t_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    ComPtr<TPGDataModule> pg = MakeCom<TPGDataModule>();
};
