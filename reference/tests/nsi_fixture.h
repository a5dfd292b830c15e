// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The reference-data module registered with a database manager over the
// SQLite driver, as the program registers it: the database settings come
// from the module, the tables read the shipped db3/nsi.db3.

#include "data/client/zrnalias.h"
#include "data/tests/dbmanager_fixture.h"
#include "platform/db/safecall.h"
#include "reference/classifiers/dm_nsi.h"
#include "tests/support/dialoganswers.h"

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
