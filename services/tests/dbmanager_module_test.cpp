// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "data/drivers/drivermodules.h"
#include "data/intf/zrn_fields.h"
#include "data/manager/zrn_dbmanager_config.h"
#include "platform/db/field.h"
#include "services/dbmanager/dbmanager.h"
#include "services/tests/moduletestsupport.h"
#include "tests/support/dialoganswers.h"

namespace {

// Fixture that hosts the database manager module in a server over a temporary workplace. The
// manager, table list and driver registry are asked from the server and not from the module, so
// the tests use them as other modules of the host would.
class TDBManagerModule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Gives the database Данные its file in the workplace. Tables registered under that name
        // depend on this entry when the update creates the database.
        config->WriteString(QStringLiteral("Databases\\Данные"), QStringLiteral("sqlite.file"),
                            wp.path(QStringLiteral("data.db3")));
        server = MakeServer(config.get(), wp.path(QStringLiteral("modules")), false, false);
        ASSERT_EQ(server->CreateModule(CLSID_DBManager, module.put()), S_OK);
        // These queries come after CreateModule, because the test expects the loaded module to
        // make the three interfaces reachable through the server. A failed ASSERT here ends the
        // setup and the test body is not run.
        ASSERT_TRUE(Supports(static_cast<IZRNServer *>(server.get()), manager));
        ASSERT_TRUE(Supports(static_cast<IZRNServer *>(server.get()), tables));
        ASSERT_TRUE(Supports(static_cast<IZRNServer *>(server.get()), drivers));
    }
    void TearDown() override
    {
        // Stops the server while the interface pointers are still held, so whatever shutdown calls
        // still finds its objects.
        server->StopServer();
        // The registered tables' interfaces count no references: the server goes first.
        manager = nullptr;
        tables = nullptr;
        drivers = nullptr;
        module = nullptr;
        server = nullptr;
    }

    // A registered table: an auto-increment key and a code.
    TcdsTable *definition(const QString &name)
    {
        // The table is created with owner as its parent, so callers use the returned pointer and
        // do not delete it.
        auto *t = new TcdsTable(&owner);
        t->TableName = name;
        t->AddField<TZRNAutoincField>(QStringLiteral("ID"));
        t->AddField<TStringField>(QStringLiteral("KOD"), 10);
        t->SetIndexes({QStringLiteral("ID")});
        return t;
    }

    // Declared first because members are destroyed in reverse order: the tables under it go after
    // the server pointer and the interfaces.
    QObject owner;   // the definitions; outlive the server
    TZRNAlias alias; // held by the alias registry, not owned
    TTestWorkplace wp;
    TDialogAnswers answers;
    ComPtr<TFakeConfig> config = MakeCom<TFakeConfig>();
    ComPtr<zrn_server::TAppServer> server;
    ComPtr<IZRNModule> module;
    ComPtr<IDBManager2> manager;
    ComPtr<ITableList> tables;
    ComPtr<IDriverRegistry> drivers;
};

TEST_F(TDBManagerModule, IsTheHostsDatabaseManager)
{
    QString name, version;
    module->GetName(&name);
    module->GetVersion(&version);
    EXPECT_EQ(name, QStringLiteral("Менеджер баз данных"));
    EXPECT_EQ(version, QStringLiteral("2.0"));
    EXPECT_EQ(module->GetUnloadOrder(), 1000);

    // The result counts the drivers newly added, not those present. The first call gives 4, and a
    // repeat gives 0 while the registry still holds 4.
    EXPECT_EQ(RegisterDriverModules(server.get()), 4); // SQLite, encrypted SQLite, PostgreSQL, BDE
    EXPECT_EQ(drivers->GetDriverCount(), 4);
    EXPECT_EQ(RegisterDriverModules(server.get()), 0) << "one driver per type";
    ComPtr<IDBDriver2> pg;
    ASSERT_EQ(drivers->FindDriver(QStringLiteral("POSTGRES"), pg.put()), S_OK);
    EXPECT_EQ(pg->GetDriverDescription(), QStringLiteral("Работа с серверами Postgres SQL"));
    // An unknown type is answered with S_FALSE, which is a success code, so a caller has to
    // compare with S_OK and not just test for failure.
    EXPECT_EQ(drivers->FindDriver(QStringLiteral("sqlite"), pg.put()), S_FALSE) << "types compare exactly";

    ComPtr<IAliasRegistry> aliases;
    ASSERT_TRUE(Supports(static_cast<IZRNServer *>(server.get()), aliases));
    TZRNAlias nameless;
    // The empty name is rejected at registration, by an exception and not by a result code.
    EXPECT_THROW(aliases->RegisterAlias(nameless.AliasIntf()), EEmptyDatabasename);
}

TEST_F(TDBManagerModule, CreateTablesPublishesAndInternalCloseReleases)
{
    ASSERT_EQ(RegisterDriverModules(server.get()), 4);
    // The alias is spelled in lower case while the table is registered under Данные. The server
    // GUID checked below still reaches the alias, so opening a database matches names without
    // regard to case, unlike UnregisterAlias.
    alias.Databasename = QStringLiteral("данные");
    ComPtr<IAliasRegistry> aliases;
    ASSERT_TRUE(Supports(static_cast<IZRNServer *>(server.get()), aliases));
    aliases->RegisterAlias(alias.AliasIntf());

    TcdsTable *edizm = definition(QStringLiteral("EDIZM"));
    ASSERT_EQ(tables->RegisterTable(QStringLiteral("Данные"), edizm->DatasetIntf()), S_OK);
    // The update makes the file and the table, then CREATETABLES publishes it.
    ASSERT_EQ(manager->Update(QString(), ufUpdate, nullptr), S_OK);
    ASSERT_EQ(server->FireEvent(QStringLiteral("CREATETABLES")), S_OK);
    EXPECT_EQ(edizm->ProviderName(), QStringLiteral("prv_EDIZM"));
    EXPECT_EQ(alias.ServerGUID(), QStringLiteral("{9CFF41B4-74E1-4AFF-8C3E-4AFCDD74298A}"))
        << "the driver that opened the database tells its aliases";

    ComPtr<IZRNTableinfo> info;
    ASSERT_EQ(manager->GetTableInfo(QStringLiteral("EDIZM"), info.put()), S_OK);
    EXPECT_EQ(info->GetDriverType(), QStringLiteral("SQLITE"));
    // Drops the test's own reference before the tables are closed, and leaves the pointer empty
    // for the next put().
    info = nullptr;
    EXPECT_EQ(manager->CloseTables(), S_OK);
    EXPECT_EQ(manager->GetTableInfo(QStringLiteral("EDIZM"), info.put()), E_FAIL)
        << "INTERNALCLOSETABLES released the providers";
    // Registers the alias again so that the name is present for the two unregister checks,
    // whatever closing the tables did to the registry.
    aliases->RegisterAlias(alias.AliasIntf());
    ComPtr<IAliasUnregister> unregister;
    ASSERT_TRUE(Supports(aliases, unregister));
    EXPECT_EQ(unregister->UnregisterAlias(QStringLiteral("Данные")), S_FALSE) << "names compare exactly";
    EXPECT_EQ(unregister->UnregisterAlias(QStringLiteral("данные")), S_OK);
}

TEST_F(TDBManagerModule, MissingDriverAtCreateTablesIsNamed)
{
    auto messages = MakeCom<TRecordingMessages>();
    server->AddInterfaceProvider(static_cast<IHostMessages *>(messages.get()));
    TcdsTable *edizm = definition(QStringLiteral("EDIZM"));
    // The type is set but this test registers no drivers, so the lookup for POSTGRES has to fail
    // when the tables are created.
    config->WriteString(QStringLiteral("Databases\\Сервер"), QStringLiteral("type"),
                        QStringLiteral("POSTGRES"));
    ASSERT_EQ(tables->RegisterTable(QStringLiteral("Сервер"), edizm->DatasetIntf()), S_OK);
    // The event's result is left unchecked: the test is about the message that names the missing
    // driver type.
    server->FireEvent(QStringLiteral("CREATETABLES"));
    EXPECT_TRUE(messages->m_texts.contains(QStringLiteral("Не загружен драйвер для POSTGRES")))
        << messages->m_texts.join(u'\n').toStdString();
}

} // namespace
