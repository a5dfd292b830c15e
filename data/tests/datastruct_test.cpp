// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/drivers/sqlitedrv.h"
#include "data/tests/cdsops_fakemanager.h"
#include "data/manager/tablelist.h"
#include "data/schema/datastruct.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"
#include "platform/modulekit/zrn_tlb.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/hostservices.h"
#include "tests/support/pgserver.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QDate>

#include <gtest/gtest.h>

namespace {

// Checks the declaration data module on three levels: the components it builds from the schema,
// the texts its fields show and accept, and its work on real databases. The first tests need just
// the module itself. The text tests give each table an in-memory dataset and override the hooks to
// vary decimals and box texts. The last group runs on both SQLite and PostgreSQL: it registers the
// tables, creates them from the schema, publishes them and binds the aliases, and a fake host
// records the SQL that is run.
TEST(TdmStruct, BuildsTheAliasesTablesAndSources)
{
    TdmStruct dm;
    EXPECT_EQ(dm.objectName(), QStringLiteral("dmStruct"));
    EXPECT_EQ(dm.data_conn->Databasename, QStringLiteral("Данные"));
    EXPECT_EQ(dm.nsi_conn->Databasename, QStringLiteral("Справочники"));
    EXPECT_EQ(dm.config_conn->Databasename, QStringLiteral("Настройки"));
    EXPECT_EQ(dm.config_conn->DriverType, QStringLiteral("BDE"));
    for (TZRNAlias *a : dm.Aliases())
        EXPECT_TRUE(a->LoadFromFile);

    ASSERT_EQ(dm.Tables().size(), 61);
    EXPECT_EQ(dm.Tables().first(), dm.Decl);
    EXPECT_EQ(dm.Tables().last(), dm.Fields);
    EXPECT_EQ(dm.Ptypes->RemoteServer(), dm.nsi_conn);
    EXPECT_EQ(dm.DFields->RemoteServer(), dm.config_conn);
    EXPECT_EQ(dm.Doblist->RemoteServer(), dm.data_conn);
    // The search goes by the dataset's name in any letter case, not by the name of the database
    // table, which is decl_arc here.
    EXPECT_EQ(dm.FindTable(QStringLiteral("archive")), dm.Archive);
    EXPECT_EQ(dm.Archive->TableName, QStringLiteral("decl_arc"));

    EXPECT_EQ(dm.dsDecl->DataSet(), dm.Decl);
    EXPECT_EQ(dm.dsDecl_reg->DataSet(), nullptr);
    EXPECT_EQ(dm.dsKdt_tovg->DataSet(), dm.kdt_tovg);
    EXPECT_EQ(dm.FindDataSource(QStringLiteral("dsDCL_CID"))->DataSet(), dm.DCL_CID);

    int columns = 0;
    // Tables that name a module are skipped: their columns get no field components here, so
    // counting them would make the sum too large.
    for (const TSchemaTable &t : TSchema::Declaration().Tables())
        if (t.module.isEmpty())
            columns += int(t.columns.size());
    EXPECT_EQ(dm.FieldComponentCount(), columns);
    // every component by its name in any letter case
    for (const TSchemaTable &t : TSchema::Declaration().Tables())
        if (t.module.isEmpty())
            for (const TSchemaColumn &c : t.columns) {
                // A component's name is the dataset's name followed by the column's, so column ND
                // of Decl is DeclND. The lower and upper case lookups must return the same object,
                // and its FieldName keeps the schema's spelling.
                TField *f = dm.FindFieldComponent((t.dataset + c.name).toLower());
                ASSERT_TRUE(f) << (t.dataset + c.name).toStdString();
                EXPECT_EQ(f, dm.FindFieldComponent((t.dataset + c.name).toUpper()));
                EXPECT_EQ(f->FieldName(), c.name);
            }
    // A name that merely begins with an existing one, DeclND, must not match it.
    EXPECT_FALSE(dm.FindFieldComponent(QStringLiteral("DeclNDX")));
    EXPECT_EQ(dm.FindFieldComponent(QStringLiteral("DeclND"))->DataSet(), dm.Decl);
    EXPECT_EQ(dm.FindFieldComponent(QStringLiteral("kdt_gbSUMDIFF"))->FieldKind(), fkCalculated);
    EXPECT_EQ(dm.FindFieldComponent(QStringLiteral("DoblistG312"))->DataType(), ftMemo);
}

TEST(TdmStruct, CarriesTheTableSettingsAndLinks)
{
    TdmStruct dm;
    // Of several indexes the first supplies both the sort order and the key, here ND; the second
    // one is just listed.
    EXPECT_EQ(dm.Decl->Indexes(), (QStringList{QStringLiteral("ND"), QStringLiteral("Year;Place;Valnum")}));
    EXPECT_EQ(dm.Decl->IndexFieldNames(), QStringLiteral("ND"));
    EXPECT_EQ(dm.Decl->KeyFields(), QStringList{QStringLiteral("ND")});
    EXPECT_EQ(dm.Decl->Fullname, QStringLiteral("База основных листов ГТД"));
    EXPECT_EQ(dm.Decl_PP->IndexFieldNames(), QStringLiteral("ND;GB1;UNIQ"));
    EXPECT_EQ(dm.OUTSIDE->UpdateType, umAppend);
    EXPECT_EQ(dm.Decl->UpdateType, umReplace);
    EXPECT_EQ(dm.Fields->UpdateType, umAppendAndReplace);
    EXPECT_FALSE(dm.Fields->AutoCreate);
    EXPECT_EQ(dm.Fields->UserFields, QStringList{QStringLiteral("DEFAULT")});
    EXPECT_FALSE(dm.DoblistCC->AutoCreate);
    EXPECT_TRUE(dm.Doblist->AutoCreate);
    EXPECT_FALSE(dm.Doblist->FromModule);
    EXPECT_FALSE(dm.D47->AutoCalcFields());
    EXPECT_TRUE(dm.Decl->AutoCalcFields());
    // 0 means that no records are fetched on opening; TOVG gets its rows as its master moves.
    EXPECT_EQ(dm.TOVG->PacketRecords(), 0);
    EXPECT_NE(dm.Decl->PacketRecords(), 0);
    EXPECT_EQ(dm.Decl_G44->FraseList.value(0), QStringLiteral("G441=F5"));
    EXPECT_EQ(dm.kdt_g44->FraseList.size(), 8);

    // A link has two halves, the source of the master and the shared key fields. The key grows
    // with depth: ND for a declaration's row, ND;G32;G32G;UNIQ for a serial number.
    EXPECT_EQ(dm.decl_reg->MasterSource(), dm.dsDecl);
    EXPECT_EQ(dm.decl_reg->MasterFields(), QStringLiteral("ND"));
    EXPECT_EQ(dm.tovg_sn->MasterSource(), dm.dsTOVG);
    EXPECT_EQ(dm.tovg_sn->MasterFields(), QStringLiteral("ND;G32;G32G;UNIQ"));
    EXPECT_EQ(dm.kdt_avt->MasterSource(), dm.dsKdt_dob);
    EXPECT_EQ(dm.Decl_avt->MasterSource(), nullptr) << "master fields only";
    EXPECT_EQ(dm.Decl_avt->MasterFields(), QStringLiteral("ND;G32"));
    EXPECT_EQ(dm.Decl->MasterSource(), nullptr);
}

TEST(TdmStruct, ChangeLockStackRestoresAndClearsWhenEmpty)
{
    TdmStruct dm;
    EXPECT_FALSE(dm.ChangeLock());
    // Each push saves the current flag and then sets the new one. Pushing true, false, true from
    // false saves false, true, false, so the pops return false, true, false. A further pop finds
    // the stack empty and gives false.
    dm.PushChangeLock(true);
    EXPECT_TRUE(dm.ChangeLock());
    dm.PushChangeLock(false);
    dm.PushChangeLock(true);
    EXPECT_FALSE(dm.PopChangeLock()) << "back to the flag before the last push";
    EXPECT_TRUE(dm.PopChangeLock());
    EXPECT_TRUE(dm.ChangeLock());
    EXPECT_FALSE(dm.PopChangeLock());
    EXPECT_FALSE(dm.PopChangeLock()) << "more pops than pushes";
    EXPECT_FALSE(dm.ChangeLock());
    dm.PushChangeLock(true); // discarded with the module
}

TEST(TdmStruct, CopyingSetsTheProgramWideFlag)
{
    // The setter also writes GlobalCopying, which is visible outside this module object.
    TdmStruct dm;
    EXPECT_FALSE(dm.Copying());
    dm.SetCopying(true);
    EXPECT_TRUE(dm.Copying());
    EXPECT_TRUE(GlobalCopying);
    // Resetting it matters beyond this test, because the flag outlives dm and would otherwise stay
    // set for the tests that follow in the same process.
    dm.SetCopying(false);
    EXPECT_FALSE(GlobalCopying);
}

// The hooks as the declaration model overrides them.
class THookedStruct : public TdmStruct
{
public:
    int amountDecimals = 2;
    // A negative value stands for a model without an opinion: the hook then returns false and
    // leaves the caller's decimals untouched.
    int g315aDecimals = -1;
    bool useG02 = false, useG08 = false;
    bool GetG315ADecimals(int &decimals) override
    {
        if (g315aDecimals < 0)
            return false;
        decimals = g315aDecimals;
        return true;
    }
    int GetAmountDecimals() override { return amountDecimals; }
    bool UseG02TextHook() override { return useG02; }
    bool UseG08TextHook() override { return useG08; }
    // The two hooks join with different signs, so a result such as "own+14" or "two/d14" shows
    // which of them ran and with which texts.
    QString G14TextHook(const QString &own, const QString &g14) override { return own + u'+' + g14; }
    QString DtsG2bTextHook(const QString &own, const QString &d14) override { return own + u'/' + d14; }
};

// Gives the field texts a module without any database: the tables live in memory, and the ones the
// tests write to stand on a new row.
class TdmStructText : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (TcdsTable *t : dm.Tables()) {
            t->SetCachedUpdates(true); // no server behind these tables
            // Builds an empty dataset from the table's field definitions, with nothing fetched.
            t->CreateDataSet();
        }
        // The rows stay in insert state because a field can be assigned only while its record is
        // being edited. Decl comes before its detail decl_reg, so the master has a row by then.
        for (TcdsTable *t :
             {dm.Decl, dm.decl_reg, dm.Doblist, dm.kdt, dm.kdt_dob, dm.TOVG, dm.dts, dm.kdt_gb, dm.Decl_dkd})
            t->Append();
    }
    TField *field(const char *component) { return dm.FindFieldComponent(QLatin1String(component)); }
    // Assigns the value and returns what a grid or edit box would show. An invalid QVariant clears
    // the field, which is how the tables of cases below express null.
    QString text(const char *component, const QVariant &value)
    {
        TField *f = field(component);
        // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // here and the null pointer is handled by the early return.
        EXPECT_NE(f, nullptr) << component;
        if (!f)
            return QStringLiteral("<none>");
        if (value.isValid())
            f->SetAsVariant(value);
        else
            f->Clear();
        return f->DisplayText();
    }
    THookedStruct dm;
};

TEST_F(TdmStructText, AmountsRatesAndWeights)
{
    // Zero, null and negative amounts differ by field. Zero is blank in DeclG12 but "0.00" in
    // kdtG222; -2 stays "-2.00" in kdt_dobG45D, while -7.25 becomes "0.00" in kdtG222. Rates show
    // four decimals. TOVGKOLVO drops binary noise: 0.1 + 0.2 is slightly above 0.3 as a double and
    // still shows as "0.3".
    const struct
    {
        const char *component;
        QVariant value;
        const char *expected;
    } cases[] = {
        {"DeclG12", 0.0, ""},
        {"DeclG12", QVariant(), ""},
        {"DeclG12", 1234.5, "1234.50"},
        {"kdt_dobG45D", -2.0, "-2.00"},
        {"kdtG222", 0.0, "0.00"},
        {"kdtG222", -7.25, "0.00"},
        {"kdt_dobG42", 3.456, "3.46"},
        {"kdtG22COMP", QVariant(), ""},
        {"DeclG23", 0.0, "0.0000"},
        {"DeclG23", QVariant(), ""},
        {"kdtG23", 92.5, "92.5000"},
        {"DoblistG35", QVariant(), ""},
        {"DoblistG38", 12.5, "12.500"},
        {"TOVGKOLVO", QVariant(), ""},
        {"TOVGKOLVO", 1.5, "1.5"},
        {"TOVGKOLVO", 0.1 + 0.2, "0.3"},
        {"DoblistG315A", QVariant(), ""},
        {"DoblistG315A", 1.5, "1.50"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(text(c.component, c.value), QString::fromUtf8(c.expected))
            << c.component << " " << c.value.toString().toStdString();
    // The hook is asked each time a text is made, so a changed number of decimals takes effect on
    // the existing fields: 1 now shows as "1.000".
    dm.amountDecimals = 3;
    EXPECT_EQ(text("DoblistG45", 1.0), QStringLiteral("1.000"));
    EXPECT_EQ(text("kdt_dobG42", 0.0), QStringLiteral("0.000"));
    // From here on GetG315ADecimals answers true, and the field no longer falls back to the
    // decimals for amounts, as it did for "1.50" above.
    dm.g315aDecimals = 3;
    EXPECT_EQ(text("DoblistG315A", 1.5), QStringLiteral("1.500"));
    EXPECT_EQ(text("DoblistG315A", 0.0), QString()) << "zero shown blank with the model's decimals";
}

TEST_F(TdmStructText, FlagsStatusAndMemoTexts)
{
    // In the two decl_reg flags anything but "1" reads as "0", including null and "2". Line breaks
    // turn into one space in DoblistG312, while DeclG181 keeps them.
    const struct
    {
        const char *component;
        QVariant value;
        const char *expected;
    } cases[] = {
        {"decl_regG28230", QVariant(), "0"}, {"decl_regG28230", "0", "0"},
        {"decl_regG28230", "1", "1"},        {"decl_regG28240", "2", "0"},
        {"DoblistIsDts", true, "Есть"},      {"DoblistIsDts", false, "Нет"},
        {"Decl_dkdStatus", 3, ""},           {"DoblistG312", "line 1\r\nline 2", "line 1 line 2"},
        {"DeclG181", "a\r\nb", "a\r\nb"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(text(c.component, c.value), QString::fromUtf8(c.expected)) << c.component;
}

TEST_F(TdmStructText, BoxTextsGoThroughTheG14Hooks)
{
    // The hooks combine a box with G14 of the same record, so G14 must be filled before the other
    // texts are read.
    field("decl_regG14")->SetAsString(QStringLiteral("14"));
    EXPECT_EQ(text("decl_regG02", QStringLiteral("own")), QStringLiteral("own"));
    EXPECT_EQ(text("decl_regG08", QStringLiteral("own")), QStringLiteral("own"));
    EXPECT_EQ(text("decl_regG09", QStringLiteral("own")), QStringLiteral("own+14")) << "always hooked";
    // The two switches are independent: turning on G02 must leave G08 with its own text, as the
    // second check confirms.
    dm.useG02 = true;
    EXPECT_EQ(text("decl_regG02", QStringLiteral("own")), QStringLiteral("own+14"));
    EXPECT_EQ(text("decl_regG08", QStringLiteral("own")), QStringLiteral("own"));
    dm.useG08 = true;
    // Each table uses its own box 14: kdtG08 is joined with "k14", not with the "14" stored in
    // decl_reg.
    field("kdtG14")->SetAsString(QStringLiteral("k14"));
    EXPECT_EQ(text("kdtG08", QStringLiteral("x")), QStringLiteral("x+k14"));
    // The dts fields go through the other hook, without a switch, and take D14 as the second text.
    field("dtsD14")->SetAsString(QStringLiteral("d14"));
    EXPECT_EQ(text("dtsD02", QStringLiteral("two")), QStringLiteral("two/d14"));
    EXPECT_EQ(text("dtsD09", QStringLiteral("nine")), QStringLiteral("nine/d14"));
}

TEST_F(TdmStructText, CalculatesTheBoxBDifference)
{
    // SetUp left an appended row here that was linked to the master. It has to be cancelled before
    // the link is removed and a fresh row started.
    dm.kdt_gb->Cancel();
    dm.kdt_gb->SetMasterSource(nullptr); // the master row has no key yet
    dm.kdt_gb->Append();
    // The calculated field is GB2 minus GB2_OLD, 100.5 - 40.25 = 60.25. Both numbers are exact in
    // binary, so rounding plays no part.
    field("kdt_gbGB2")->SetAsFloat(100.5);
    field("kdt_gbGB2_OLD")->SetAsFloat(40.25);
    EXPECT_DOUBLE_EQ(field("kdt_gbSUMDIFF")->AsFloat(), 60.25) << "while editing";
    dm.kdt_gb->Post();
    // Moving to the record again makes the dataset calculate it as a stored row, a different path
    // from the calculation during editing above.
    dm.kdt_gb->First();
    EXPECT_DOUBLE_EQ(field("kdt_gbSUMDIFF")->AsFloat(), 60.25) << "when read";
}

TEST_F(TdmStructText, MemoEntryChangesOnlyADifferentText)
{
    TField *f = field("DeclG181");
    f->SetText(QStringLiteral("text"));
    // Post and Edit start a fresh edit with Modified cleared. Entering the same text must keep it
    // that way, or a user just leaving the box would cause a needless save.
    dm.Decl->Post();
    dm.Decl->Edit();
    f->SetText(QStringLiteral("text"));
    EXPECT_FALSE(dm.Decl->Modified());
    // Empty input is stored as null, not as an empty string.
    f->SetText(QString());
    EXPECT_TRUE(f->IsNull());
}

TEST_F(TdmStructText, DateEntryStoresClearsAndRefusesBadDates)
{
    TDialogAnswers answers;
    TField *f = field("DeclG542");
    f->SetText(QStringLiteral("01.02.2024"));
    EXPECT_EQ(f->AsVariant().toDate(), QDate(2024, 2, 1));
    // The three are refused for different reasons: February has no 31st, 1800 is a real date but
    // not accepted, and "abc" is no date at all. Each shows a message and then throws EAbort,
    // before the field is changed.
    for (const char *bad : {"31.02.2024", "01.01.1800", "abc"}) {
        EXPECT_THROW(f->SetText(QString::fromUtf8(bad)), EAbort) << bad;
        EXPECT_EQ(f->AsVariant().toDate(), QDate(2024, 2, 1)) << "the field keeps its value";
    }
    ASSERT_EQ(answers.texts().size(), 3);
    EXPECT_EQ(answers.texts().value(1), QStringLiteral("Недопустимая дата: 01.01.1800"));
    // Input made of blanks counts as empty and clears the date without a message; the text count
    // above was taken before it.
    f->SetText(QStringLiteral("  "));
    EXPECT_TRUE(f->IsNull());
}

// A fresh workplace: the three databases of the module in SQLite files or
// on the test run's PostgreSQL server, the schema's tables created, the
// module's tables published as the database manager does, the aliases bound
// to the driver.
template <typename Backend> class TdmStructOnDb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The check is compiled in just for a backend that needs PostgreSQL, so the SQLite run
        // does not depend on a server.
        if constexpr (Backend::needsPg)
            DECLDESK_REQUIRE_PG();
        ASSERT_TRUE(dir.isValid());
        config = MakeCom<TFakeConfig>();
        module = MakeCom<typename Backend::Module>();
        // The module keeps using this configuration object, so Configure can add each database's
        // settings to it later, as long as that happens before OpenDatabase.
        module->SetConfig(config.get());
        host = MakeCom<TFakeManagerHost>();
        // The fake host hands out this one driver module under its class id and its interfaces;
        // the aliases reach it through the host.
        host->driverClsid = module->GetClassId();
        host->driverObject = ComPtr<IUnknown>(static_cast<IAppServer *>(module.get()));
        host->driver = ComPtr<IDBDriver2>(static_cast<IDBDriver2 *>(module.get()));
        tables = MakeCom<TTableList>(nullptr, false);
        // Registration comes first because the loop below takes the databases from this list.
        for (TcdsTable *t : dm.Tables())
            ASSERT_EQ(tables->RegisterTable(t->Databasename, t->DatasetIntf()), S_OK);
        for (const QString &db : tables->Databases()) {
            // Configure reports here the name of a database it made on the server. An empty name
            // means that there is nothing to drop at the end.
            QString made;
            Backend::Configure(config.get(), db, dir, &made);
            if (!made.isEmpty())
                serverDatabases << made;
            // The order is fixed: the schema is created over an open connection, and tables can be
            // published once they exist in the database.
            ASSERT_EQ(module->OpenDatabase(db, true), S_OK) << TakeLastErrorText().toStdString();
            CreateSchemaTables(*module->Connection(db), TSchema::Declaration(), db);
            ASSERT_EQ(module->PublishTables(db, tables.get()), S_OK) << TakeLastErrorText().toStdString();
        }
        // The aliases need both the host and the class id of the driver before a table can open
        // through them.
        for (TZRNAlias *a : dm.Aliases()) {
            a->SetDatabase(host.get());
            a->SetServerGUID(GUIDToString(module->GetClassId()));
        }
    }
    void TearDown() override
    {
        // The datasets let go of the database first, then the module closes its own tables, and
        // the drop comes last.
        for (TcdsTable *t : dm.Tables())
            t->Close();
        if (serverDatabases.isEmpty())
            return;
        module->InternalCloseTables(); // the server drops no database in use
        for (const QString &db : std::as_const(serverDatabases))
            Backend::Drop(db);
    }
    // Adds a row and posts it at once. The dataset is left standing on the new row, which decides
    // what the linked detail tables show next.
    void append(TcdsTable *t, const QVariantMap &values)
    {
        t->Append();
        for (auto it = values.begin(); it != values.end(); ++it)
            t->FieldByName(it.key())->SetAsVariant(it.value());
        t->Post();
    }

    TTestWorkplace workplace;
    // Declared before the module, the directory is destroyed after it, so files are not removed
    // while the driver still holds them.
    QTemporaryDir dir;
    TdmStruct dm; // outlives the table list, which holds its tables' uncounted interfaces
    ComPtr<TFakeConfig> config;
    ComPtr<typename Backend::Module> module;
    ComPtr<TFakeManagerHost> host;
    ComPtr<TTableList> tables;
    QStringList serverDatabases;
};
using TStructBackends = ::testing::Types<TSqliteDbBackend, TPgDbBackend>;
// Each TYPED_TEST below runs once for each of the two backends, with a fresh fixture every time.
TYPED_TEST_SUITE(TdmStructOnDb, TStructBackends, TManagedDbNames);

TYPED_TEST(TdmStructOnDb, OpensAllTablesWithTheirLinks)
{
    // The fixture is a base class that depends on the template parameter, so its members are
    // visible only through this->.
    auto &dm = this->dm;
    for (TcdsTable *t : dm.Tables()) {
        SCOPED_TRACE(t->objectName().toStdString());
        ASSERT_NO_THROW(t->Open());
        EXPECT_TRUE(t->Active());
        EXPECT_FALSE(t->ProviderName().isEmpty());
    }
    // B is added last and stays current in Decl. Each decl_reg row is added while its own
    // declaration is the current one, as the link on ND requires.
    for (const char *nd : {"A", "B"}) {
        this->append(dm.Decl, {{QStringLiteral("ND"), QLatin1String(nd)}});
        this->append(dm.decl_reg, {{QStringLiteral("ND"), QLatin1String(nd)}});
    }
    this->append(dm.Doblist, {{QStringLiteral("ND"), QStringLiteral("B")}, {QStringLiteral("G32"), 1}});
    this->append(dm.Doblist, {{QStringLiteral("ND"), QStringLiteral("B")}, {QStringLiteral("G32"), 2}});
    this->append(dm.TOVG, {{QStringLiteral("ND"), QStringLiteral("B")},
                           {QStringLiteral("G32"), 2},
                           {QStringLiteral("G32G"), 1}});
    // UNIQ was not supplied: the database assigns it and the dataset reads it back after the post.
    // The serial number row below needs it, as it is the last part of its link key.
    EXPECT_GT(dm.TOVG->FieldByName(QStringLiteral("UNIQ"))->AsInteger(), 0) << "numbered by the database";
    this->append(dm.tovg_sn,
                 {{QStringLiteral("ND"), QStringLiteral("B")},
                  {QStringLiteral("G32"), 2},
                  {QStringLiteral("G32G"), 1},
                  {QStringLiteral("UNIQ"), dm.TOVG->FieldByName(QStringLiteral("UNIQ"))->AsInteger()},
                  {QStringLiteral("SN"), QStringLiteral("S-1")}});

    // Moving the master is enough: decl_reg then shows the one row of A, with B's row out of
    // sight.
    ASSERT_TRUE(dm.Decl->Locate(QStringLiteral("ND"), QStringLiteral("A"), {}));
    EXPECT_EQ(dm.decl_reg->RecordCount(), 1);
    EXPECT_EQ(dm.decl_reg->FieldByName(QStringLiteral("ND"))->AsString(), QStringLiteral("A"));
    // Doblist does not follow Decl. Decl stands on A, and still the rows of B are found.
    ASSERT_TRUE(dm.Doblist->Locate(QStringLiteral("G32"), 1, {}));
    EXPECT_EQ(dm.TOVG->RecordCount(), 0) << "goods item 1 has no description rows";
    ASSERT_TRUE(dm.Doblist->Locate(QStringLiteral("G32"), 2, {}));
    EXPECT_EQ(dm.TOVG->RecordCount(), 1);
    EXPECT_EQ(dm.tovg_sn->RecordCount(), 1) << "serial numbers follow the description row";

    // What was posted is in the database.
    EXPECT_EQ(dm.OpenQuery(dm.Decl, {QStringLiteral(R"(SELECT "ND" FROM "Decl")")}, {})->RecordCount(), 2);
}

// Regression: the counts named the tables and columns unquoted, which
// PostgreSQL folds to lower case and so missed "Doblist" and "Letter".
TYPED_TEST(TdmStructOnDb, CountsPercentPaymentsOfGoodsAndDeclarations)
{
    auto &dm = this->dm;
    auto &host = this->host;
    for (TcdsTable *t : {dm.Decl, dm.Doblist, dm.decl_G47, dm.kdt, dm.kdt_dob, dm.kdt_g47})
        t->Open();
    this->append(dm.Decl, {{QStringLiteral("ND"), QStringLiteral("N1")}});
    this->append(dm.Doblist, {{QStringLiteral("ND"), QStringLiteral("N1")}, {QStringLiteral("G32"), 1}});
    // Opening and posting have already run statements, so the record is emptied to leave just
    // those of the next call.
    host->executed.clear();
    // With the second argument 0 the payments of the declaration itself are counted, then the
    // goods rows. Nothing matches yet, so both statements run.
    EXPECT_FALSE(dm.HasGoodsPercentPayments(QStringLiteral("N1"), 0, 1));
    ASSERT_EQ(host->executed.size(), 2);
    EXPECT_EQ(host->executed[0].database, QStringLiteral("Данные"));
    EXPECT_EQ(host->executed[0].sql,
              QStringLiteral(R"(SELECT COUNT(*) FROM "decl_g47" WHERE "ND" = :ND AND "G32" = :G32 AND )"
                             R"("Letter" <> :LETTER AND ("G4731" = :P OR "G4731_2" = :P OR "G4731_3" = :P))"))
        << "the names as the schema spells them";
    QStringList names;
    QVariantList values;
    // Names and values are compared in the order of binding. P stands three times in the SQL but
    // is bound once, by name.
    for (const TRecordedParam &p : std::as_const(host->executed[0].params)) {
        names << p.name;
        values << p.value;
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("ND"), QStringLiteral("G32"), QStringLiteral("LETTER"),
                                  QStringLiteral("P")}));
    EXPECT_EQ(values, (QVariantList{QStringLiteral("N1"), 1, QString(), QStringLiteral("%")}));
    // The type is checked as well as the value: PostgreSQL is stricter than SQLite about comparing
    // a number column with a parameter of another type.
    EXPECT_EQ(host->executed[0].params[1].dataType, int(ftInteger));
    EXPECT_EQ(host->executed[1].sql,
              QStringLiteral(R"(SELECT COUNT(*) FROM "Doblist" WHERE "ND" = :ND AND "G32" = :G32 AND )"
                             R"("EXP" = 0 AND "EXPEDI" = '1')"));
    host->executed.clear();
    EXPECT_FALSE(dm.HasDeclPercentPayments(QStringLiteral("N1"), 2));
    ASSERT_EQ(host->executed.size(), 2);
    EXPECT_EQ(
        host->executed[0].sql,
        QStringLiteral(R"(SELECT COUNT(*) FROM "kdt_g47" WHERE "ND" = :ND AND "NPP" = :NPP AND )"
                       R"("Letter" <> :LETTER AND ("G4731" = :P OR "G4731_2" = :P OR "G4731_3" = :P))"));
    // A number other than 0 selects an adjustment: the count moves to kdt_g47 and this number is
    // bound as NPP. The goods statement stays on Doblist and loses its condition on G32.
    EXPECT_EQ(host->executed[0].params.value(1).value, QVariant(2));
    EXPECT_EQ(host->executed[1].sql,
              QStringLiteral(
                  R"(SELECT COUNT(*) FROM "Doblist" WHERE "ND" = :ND AND "EXP" = 0 AND "EXPEDI" = '1')"));

    // The percent sign sits in the second of the three G4731 columns, so the match depends on the
    // OR in the statement. The row belongs to item 2, and asking for item 1 must not find it.
    this->append(dm.decl_G47, {{QStringLiteral("ND"), QStringLiteral("N1")},
                               {QStringLiteral("G32"), 2},
                               {QStringLiteral("LETTER"), QStringLiteral("A")},
                               {QStringLiteral("G4731_2"), QStringLiteral("%")}});
    EXPECT_FALSE(dm.HasGoodsPercentPayments(QStringLiteral("N1"), 0, 1)) << "another goods item";
    EXPECT_TRUE(dm.HasGoodsPercentPayments(QStringLiteral("N1"), 0, 2));
    EXPECT_TRUE(dm.HasDeclPercentPayments(QStringLiteral("N1"), 0));
    EXPECT_FALSE(dm.HasDeclPercentPayments(QStringLiteral("N1"), 1)) << "adjustments count their own rows";

    // Both conditions of the goods count are now met. EXP has to be set to 0 explicitly, since in
    // SQL a null is not equal to 0.
    dm.Doblist->Edit();
    dm.Doblist->FieldByName(QStringLiteral("EXP"))->SetAsFloat(0);
    dm.Doblist->FieldByName(QStringLiteral("EXPEDI"))->SetAsString(QStringLiteral("1"));
    dm.Doblist->Post();
    // There are no kdt_g47 rows, so a true answer can come only from the goods row.
    EXPECT_TRUE(dm.HasGoodsPercentPayments(QStringLiteral("N1"), 3, 1)) << "goods rows also for adjustments";
    EXPECT_TRUE(dm.HasDeclPercentPayments(QStringLiteral("N1"), 3));
    // EXP holds 0 here, which must not be taken for null.
    EXPECT_FALSE(dm.IsDoblistExpNull());
}

// Regression: the join named "Decl_GB" and "Decl_PP" unquoted, missing them on PostgreSQL.
TYPED_TEST(TdmStructOnDb, BoxBQueryJoinsThePaymentDocuments)
{
    auto &dm = this->dm;
    auto &host = this->host;
    for (TcdsTable *t : {dm.Decl, dm.decl_GB, dm.Decl_PP})
        t->Open();
    this->append(dm.Decl, {{QStringLiteral("ND"), QStringLiteral("N1")}});
    this->append(dm.decl_GB, {{QStringLiteral("ND"), QStringLiteral("N1")},
                              {QStringLiteral("GB0"), QStringLiteral("0")},
                              {QStringLiteral("GB1"), QStringLiteral("1010")},
                              {QStringLiteral("GB1_1"), QStringLiteral("1")},
                              {QStringLiteral("GB2"), 500.0}});
    // The key shared with the box row is ND and GB1, the two columns the join uses.
    this->append(dm.Decl_PP, {{QStringLiteral("ND"), QStringLiteral("N1")},
                              {QStringLiteral("GB1"), QStringLiteral("1010")},
                              {QStringLiteral("SUMPDOK"), QStringLiteral("300")}});
    host->executed.clear();
    // With true the payment columns are joined in. The LEFT JOIN keeps a box row that has no
    // payment document, its payment columns then being null.
    std::unique_ptr<TcdsQuery> withSums = dm.CreateGBQuery(QStringLiteral("N1"), true);
    ASSERT_EQ(host->executed.size(), 1);
    EXPECT_EQ(host->executed[0].sql,
              QStringLiteral(R"(SELECT "Decl_GB"."GB1", "Decl_GB"."GB2", "Decl_GB"."GB3", "Decl_GB"."GB4", )"
                             R"("Decl_GB"."GB5", "Decl_GB"."INN", "Decl_PP"."SUMPDOK", "Decl_PP"."SUMDIFF", )"
                             R"("Decl_PP"."INNPLAT" FROM "Decl_GB")"
                             "\n"
                             R"(LEFT JOIN "Decl_PP" USING ("ND", "GB1"))"
                             "\n"
                             R"(WHERE "Decl_GB"."ND" = :ND)"
                             "\n"
                             R"(ORDER BY "Decl_GB"."GB1", "Decl_GB"."GB1_1")"));
    ASSERT_EQ(withSums->RecordCount(), 1);
    EXPECT_EQ(withSums->FieldByName(QStringLiteral("SUMPDOK"))->AsString(), QStringLiteral("300"));
    // Without the sums the query still offers GB1_1, a column that the joined form uses for
    // sorting but does not select.
    std::unique_ptr<TcdsQuery> plain = dm.CreateGBQuery(QStringLiteral("N1"), false);
    EXPECT_EQ(plain->FieldByName(QStringLiteral("GB1_1"))->AsString(), QStringLiteral("1"));
    // An unknown declaration gives an open query with no rows, so callers get an object they can
    // read, not a null pointer.
    EXPECT_EQ(dm.CreateGBQuery(QStringLiteral("N2"), false)->RecordCount(), 0);
}

TYPED_TEST(TdmStructOnDb, QueryFailuresReachTheCaller)
{
    auto &dm = this->dm;
    dm.Decl->Open();
    EXPECT_THROW(dm.OpenQuery(dm.Decl, {QStringLiteral("SELECT * FROM NO_SUCH_TABLE")}, {}), EZRNError);
    // The supplied name NX does not occur in the statement, and :ND gets no value. This has to
    // raise an error, not quietly return an empty result.
    EXPECT_THROW(dm.OpenQuery(dm.Decl, {QStringLiteral(R"(SELECT * FROM "Decl" WHERE "ND" = :ND)")},
                              {{QStringLiteral("NX"), 1}}),
                 EZRNError)
        << "an unknown parameter name";
}

} // namespace
