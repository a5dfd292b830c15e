// SPDX-License-Identifier: GPL-3.0-or-later
// Restoring the delivered field settings through the database driver, on a
// workplace of SQLite databases built from the schema.
#include "data/drivers/sqlitedrv.h"
#include "data/manager/tablelist.h"
#include "data/schema/schema.h"
#include "data/tests/cdsops_fakemanager.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/testworkplace.h"

#include <gtest/gtest.h>

namespace {

// Drives the restore against a real SQLite file. SetUp joins config, driver, fake manager host and
// table list, then points the data module's connection at the host, so the module's datasets reach
// the file through the driver.
class FieldSettingsRestore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The settings cache lives outside the fixture, so it is emptied on both sides of the
        // test; rows loaded by another test would otherwise answer here.
        ClearFieldSettingsCache();
        config = MakeCom<TFakeConfig>();
        driver = MakeCom<TSqliteDataModule>();
        driver->SetConfig(config.get());
        host = MakeCom<TFakeManagerHost>();
        host->driverClsid = CLSID_SqliteDataModule;
        host->driverObject = ComPtr<IUnknown>(static_cast<IAppServer *>(driver.get()));
        host->driver = ComPtr<IDBDriver2>(static_cast<IDBDriver2 *>(driver.get()));
        tables = MakeCom<TTableList>(nullptr, false);
        for (TcdsTable *t : {module.Fields, module.DFields})
            ASSERT_EQ(tables->RegisterTable(t->Databasename, t->DatasetIntf()), S_OK);
        const QString db = module.Fields->Databasename;
        config->set(QStringLiteral("Databases\\") + db, QStringLiteral("sqlite.file"),
                    workplace.path(QStringLiteral("config.db3")));
        ASSERT_EQ(driver->OpenDatabase(db, true), S_OK) << TakeLastErrorText().toStdString();
        // The schema needs the open connection, and PublishTables follows once the tables exist.
        CreateSchemaTables(*driver->Connection(db), TSchema::Declaration(), db);
        ASSERT_EQ(driver->PublishTables(db, tables.get()), S_OK) << TakeLastErrorText().toStdString();
        module.config_conn->SetDatabase(host.get());
        module.config_conn->SetServerGUID(GUIDToString(CLSID_SqliteDataModule));
    }
    void TearDown() override
    {
        // The datasets are closed while driver and host still exist: members die in reverse order,
        // so the module goes after both.
        module.Fields->Close();
        module.DFields->Close();
        ClearFieldSettingsCache();
    }

    TTestWorkplace workplace;
    Tdm module; // outlives the table list, which holds its tables' uncounted interfaces
    ComPtr<TFakeConfig> config;
    ComPtr<TSqliteDataModule> driver;
    ComPtr<TFakeManagerHost> host;
    ComPtr<TTableList> tables;
};

TEST_F(FieldSettingsRestore, YesEmptiesTheUsersTableAndRereadsIt)
{
    TDialogAnswers answers;
    module.Fields->Open();
    module.Fields->Append();
    module.Fields->FieldByName(QStringLiteral("Type"))->SetAsInteger(1);
    module.Fields->FieldByName(QStringLiteral("Field"))->SetAsString(QStringLiteral("CTCOMMENT"));
    // FILL 0 means filled automatically. The built-in row says the opposite, so the answer flips
    // from true to false once the user's row is gone.
    module.Fields->FieldByName(QStringLiteral("FILL"))->SetAsInteger(0);
    module.Fields->Post();
    EXPECT_TRUE(IsFieldAutoFill(1, QStringLiteral("ctComment"))) << "the user's row";

    answers.answer(idYes);
    EXPECT_TRUE(RestoreDefaultFieldSettings());
    EXPECT_EQ(module.Fields->RecordCount(), 0) << "refreshed after the restore";
    EXPECT_FALSE(IsFieldAutoFill(1, QStringLiteral("ctComment"))) << "the built-in row again";
    // Counts the rows by a query of its own, so the check does not rest on what the refreshed
    // dataset holds in memory.
    std::unique_ptr<TcdsQuery> left =
        module.OpenQuery(module.Fields, {QStringLiteral("SELECT COUNT(*) FROM PFIELDS")}, {});
    EXPECT_EQ(left->Fields(0)->AsInteger(), 0);
}

} // namespace
