// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/client/cdsquery.h"
#include "data/client/zrnalias.h"
#include "data/modules/zrn_datamodule.h"
#include "data/tests/dbmanager_fixture.h"
#include "platform/db/datasource.h"
#include "platform/db/safecall.h"
#include "tests/support/dialoganswers.h"

#include <QtCore/QDir>

namespace {

// Runs a data module against a real SQLite driver and checks how it registers aliases and tables,
// reacts to host events and reads the TNVED version and database paths. The fixture opens one
// database and adds an alias registry to the server, and RegisterTables then receives just that
// server and reaches the registry and the manager through it. Tables are created on the module
// before registration; afterwards they change state when the server fires an event. Dialogs are
// answered by a script, so messages shown to the user can be compared as text.
class TDmTestAliases final : public TInterfacedObject<IAliasRegistry>
{
public:
    HRESULT RegisterAlias(IZRNAlias *alias) override
    {
        names.append(alias->GetDatabaseName());
        return S_OK;
    }
    int GetAliasCount() override { return int(names.size()); }
    HRESULT GetAlias(int, IUnknown **) override { return E_NOTIMPL; }
    QStringList names;
};

class TzrndmTest : public DbmSqliteHost
{
protected:
    void SetUp() override
    {
        // The base class creates server, sqlite and manager, which the next lines use.
        DbmSqliteHost::SetUp();
        server->AddInterfaceProvider(static_cast<IAliasRegistry *>(aliases.get()));
        ASSERT_EQ(sqlite->OpenDatabase(QStringLiteral("Данные"), true), S_OK);
        int rows = 0;
        sqlite->ExecSQL(QStringLiteral("Данные"),
                        QStringLiteral("create table DECL (ID integer primary key, ND text)"), nullptr, false,
                        &rows);
    }
    // Builds a table owned by the module, so no test deletes it. The object name and the database
    // table name are separate, which lets two components stand for the same table.
    TcdsTable *table(const QString &name, const QString &tableName)
    {
        auto *t = new TcdsTable(&dm);
        t->setObjectName(name);
        t->TableName = tableName;
        t->Fullname = name;
        t->Databasename = QStringLiteral("Данные");
        t->SetRemoteServer(alias);
        t->AddField<TZRNAutoincField>(QStringLiteral("ID"));
        t->AddField<TStringField>(QStringLiteral("ND"), 20);
        t->SetIndexes({QStringLiteral("ID")});
        return t;
    }

    ComPtr<TDmTestAliases> aliases = MakeCom<TDmTestAliases>();
    Tzrndm dm;
    // This initializer uses dm, so alias has to stay declared after it: members are initialized in
    // the order of their declaration. The module owns the alias and deletes it.
    TZRNAlias *alias = [this] {
        auto *a = new TZRNAlias(&dm);
        a->setObjectName(QStringLiteral("data_conn"));
        a->Databasename = QStringLiteral("Данные");
        a->SetServerGUID(GUIDToString(CLSID_SqliteDataModule));
        return a;
    }();
    TDialogAnswers answers;
};

TEST_F(TzrndmTest, RegistersAliasesAndTablesButNotQueriesOrPrivateOnes)
{
    TcdsTable *decl = table(QStringLiteral("cdsDecl"), QStringLiteral("DECL"));
    TcdsTable *own = table(QStringLiteral("cdsOwn"), QStringLiteral("OWN"));
    // The tag keeps a component out of registration. A table sets it through SetTag, the alias
    // below through the Tag property.
    own->SetTag(PrivateComponentTag);
    auto *q = new TcdsQuery(&dm);
    q->TableName = QStringLiteral("Q");
    auto *privateAlias = new TZRNAlias(&dm);
    privateAlias->Databasename = QStringLiteral("Скрытая");
    privateAlias->setProperty("Tag", PrivateComponentTag);
    TcdsTable *detail = table(QStringLiteral("cdsDetail"), QStringLiteral("DETAIL"));
    TDataSource source;
    source.SetDataSet(decl);
    detail->SetMasterSource(&source);
    // -1 asks for all records at once. Registration has to replace it with 0 for a table that has
    // a master.
    detail->SetPacketRecords(-1);

    dm.RegisterTables(static_cast<IZRNServer *>(server.get()));
    EXPECT_EQ(aliases->names, QStringList{QStringLiteral("Данные")});
    EXPECT_EQ(alias->DBManager().get(), static_cast<IDBManager2 *>(manager.get()));
    TTableList *list = manager->OwnTableList();
    // DECL and DETAIL remain: the tagged table and the query are not counted.
    EXPECT_EQ(list->GetTableCount(QString()), 2);
    EXPECT_GE(list->FindTable(QString(), QStringLiteral("DECL")), 0);
    EXPECT_EQ(list->FindTable(QString(), QStringLiteral("OWN")), -1);
    EXPECT_EQ(list->FindTable(QString(), QStringLiteral("Q")), -1);
    EXPECT_EQ(detail->PacketRecords(), 0) << "a detail's records come on demand";
    // Being private concerns registration alone; the component can still be found in the module by
    // its name.
    EXPECT_EQ(dm.FindComponent(QStringLiteral("cdsOwn")), own);
    EXPECT_EQ(dm.FindComponent(QStringLiteral("nothing")), nullptr);
}

TEST_F(TzrndmTest, FollowsTheHostEvents)
{
    TcdsTable *decl = table(QStringLiteral("cdsDecl"), QStringLiteral("DECL"));
    // Two components name the same table. The list takes the first, and the second waits among the
    // pending tables.
    TcdsTable *again = table(QStringLiteral("cdsDecl2"), QStringLiteral("DECL"));
    dm.RegisterTables(static_cast<IZRNServer *>(server.get()));
    // The second DECL of the same database waits for the driver's table.
    ASSERT_EQ(dm.PendingTables().size(), 1);
    EXPECT_EQ(dm.PendingTables().first(), again);

    // Publishing gives the registered table its provider name. The pending one is checked after
    // the CREATETABLES event, when the driver's table exists to take the name from.
    ASSERT_EQ(sqlite->PublishTables(QStringLiteral("Данные"), manager->OwnTableList()), S_OK)
        << TakeLastErrorText().toStdString();
    EXPECT_EQ(decl->ProviderName(), QStringLiteral("prv_DECL"));
    server->FireEvent(QStringLiteral("CREATETABLES"));
    EXPECT_EQ(again->ProviderName(), QStringLiteral("prv_DECL"));
    EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join(u'\n').toStdString();

    // The table is left open with a posted row, so the CLOSETABLES event has a dataset to close
    // and a connection to drop.
    decl->Open();
    decl->Append();
    decl->FieldByName(QStringLiteral("ND"))->SetAsString(QStringLiteral("10130010/010124/0000001"));
    decl->Post();
    server->FireEvent(QStringLiteral("CLOSETABLES"));
    EXPECT_FALSE(decl->Active());
    EXPECT_FALSE(alias->Connected());
}

TEST_F(TzrndmTest, AnUnknownPendingTableIsReported)
{
    // The name is used twice because a single table would just be registered. The second one
    // becomes pending, and its lookup on CREATETABLES fails with one message.
    table(QStringLiteral("cdsA"), QStringLiteral("NOTABLE"));
    table(QStringLiteral("cdsB"), QStringLiteral("NOTABLE"));
    dm.RegisterTables(static_cast<IZRNServer *>(server.get()));
    // NOTABLE has no driver table: GetTableInfo fails.
    server->FireEvent(QStringLiteral("CREATETABLES"));
    EXPECT_EQ(answers.texts(),
              QStringList{QStringLiteral("Не могу зарегистрировать таблицу NOTABLE в списке таблиц!")});
}

TEST_F(TzrndmTest, TnvedVersionAndDatabaseFiles)
{
    // The registry offers no database manager, so no query can be made and a fixed version is
    // returned.
    EXPECT_EQ(GetTnvedVersion(QStringLiteral("Данные"), aliases.get()), QStringLiteral("1.0.0.0"))
        << "no database manager";
    int rows = 0;
    sqlite->ExecSQL(QStringLiteral("Данные"), QStringLiteral("create table tnved_version (version text)"),
                    nullptr, false, &rows);
    // A row with an empty version differs from having no manager: the user is told that the
    // version is not set.
    sqlite->ExecSQL(QStringLiteral("Данные"), QStringLiteral("insert into tnved_version values ('')"),
                    nullptr, false, &rows);
    EXPECT_EQ(GetTnvedVersion(QStringLiteral("Данные"), static_cast<IZRNServer *>(server.get())),
              QStringLiteral("Версия не установлена"));
    sqlite->ExecSQL(QStringLiteral("Данные"), QStringLiteral("update tnved_version set version = '2.1.0.4'"),
                    nullptr, false, &rows);
    EXPECT_EQ(GetTnvedVersion(QStringLiteral("Данные"), static_cast<IZRNServer *>(server.get())),
              QStringLiteral("2.1.0.4"));

    TTableList *list = manager->OwnTableList();
    // The new database has a type but no file yet, which is the case EnsureSqliteFile fills in.
    list->SetConfig(QStringLiteral("Новая"), QStringLiteral("type"), QStringLiteral("SQLITE"));
    EnsureSqliteFile(list, QStringLiteral("Новая"), QStringLiteral("/tmp/new.db3"));
    EXPECT_EQ(list->GetConfigByName(QStringLiteral("Новая"), QStringLiteral("sqlite.file"), QString()),
              QStringLiteral("/tmp/new.db3"));
    // A path already configured wins: the second call must leave new.db3 in place.
    EnsureSqliteFile(list, QStringLiteral("Новая"), QStringLiteral("/tmp/other.db3"));
    EXPECT_EQ(list->GetConfigByName(QStringLiteral("Новая"), QStringLiteral("sqlite.file"), QString()),
              QStringLiteral("/tmp/new.db3"));

    const QString db3 = GetDb3Folder(false);
    EXPECT_TRUE(db3.endsWith(QStringLiteral("/db3/")));
    // The folder may already exist on the machine running the test, so the check that nothing is
    // created applies when it was absent before.
    if (!QDir(db3).exists()) {
        EXPECT_FALSE(QDir(GetDb3Folder(false)).exists()) << "without create nothing is made";
    }
}

} // namespace
