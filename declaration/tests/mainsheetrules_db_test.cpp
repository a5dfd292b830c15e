// SPDX-License-Identifier: GPL-3.0-or-later
// The main-sheet rules on a declaration of several goods items stored in the
// workplace's databases: SQLite, and the PostgreSQL server of the test run.
#include "declaration/tests/dm_fixture.h"
#include "declaration/tests/refdata_fixture.h"

#include "data/drivers/pgdb.h"
#include "declaration/model/dd.h"
#include "declaration/model/fieldsettings.h"
#include "platform/db/dberrors.h"
#include "tests/support/pgserver.h"

namespace {

// Runs one scenario of main-sheet edits against a real database and compares what was stored with
// the expected values. Both tests build a workplace, one with its default storage and one pointed
// at a PostgreSQL database, and hand it to the same scenario object. The scenario enters a
// declaration with three goods items under the change lock, then edits one field of the sheet at a
// time and reads the effects back through separate queries. The steps build on each other: the
// converted invoice values, the DTS rows and the dates of one step are the starting point of the
// next, so their order matters.
const QString s_nd = QStringLiteral("10702020/100125/0000042");

// The rules' effects, read back from the database.
class TMainSheetScenario
{
public:
    // Keeps references to the workplace and its data module, so the workplace has to outlive the
    // scenario.
    TMainSheetScenario(TDmWorkplace &w) : m_w(w), m(*w.dm) {}

    void run()
    {
        ref.country(QStringLiteral("840"), QStringLiteral("US"), QStringLiteral("США"));
        ref.country(QStringLiteral("156"), QStringLiteral("CN"), QStringLiteral("КИТАЙ"));
        // The rate that the G11 step picks up much later; it has to be in place before the rules
        // first look for it.
        ref.countryRate = {{QStringLiteral("MIN"), 7.5}, {QStringLiteral("TYPEMIN"), QStringLiteral("1")}};
        m.Decl->Open();
        m.PushChangeLock(true); // the test gives the number
        TDmWorkplace::append(m.Decl, {{QStringLiteral("ND"), s_nd},
                                      {QStringLiteral("G221"), QStringLiteral("EUR")},
                                      {QStringLiteral("G542"), QDate(2025, 1, 10)},
                                      {QStringLiteral("G07"), QStringLiteral("10702020/100125/")}});
        TDmWorkplace::append(m.decl_reg, {{QStringLiteral("ND"), s_nd}});
        for (int g32 = 1; g32 <= 3; ++g32)
            TDmWorkplace::append(m.Doblist, {{QStringLiteral("ND"), s_nd},
                                             {QStringLiteral("G32"), g32},
                                             {QStringLiteral("G33"), QStringLiteral("8703231981")},
                                             {QStringLiteral("G34"), QStringLiteral("US")},
                                             {QStringLiteral("G42"), 100.0 * g32}});
        // From here on the edits below run the rules; up to this point the values went in exactly
        // as given.
        m.PopChangeLock();
        ASSERT_TRUE(m.LocateDecl(s_nd));
        ASSERT_EQ(m.Doblist->RecordCount(), 3);

        // G221 without a DTS: every invoice value from EUR into USD
        m.Decl->Edit();
        // The rates behind this are 100 for EUR and 80 for USD, so item 1 becomes 100 * 100 / 80 =
        // 125, and items 2 and 3 scale to 250 and 375.
        m.Decl->FieldByName(QStringLiteral("G221"))->SetAsString(QStringLiteral("USD"));
        m.Decl->Post();
        EXPECT_EQ(column(m.Doblist, "G42"),
                  (QStringList{QStringLiteral("125"), QStringLiteral("250"), QStringLiteral("375")}));
        EXPECT_EQ(column(m.Decl, "G23"), QStringList{QStringLiteral("80")});

        // G221 with a DTS of method 1: the sheet's currency follows after Yes, the invoice values stay
        TDmWorkplace::append(m.dts, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("Form"), 1}});
        // Item 1 must be current before its DTS row is added, because that row carries D32 = 1.
        m.Doblist->First();
        TDmWorkplace::append(m.dts_dob, {{QStringLiteral("ND"), s_nd},
                                         {QStringLiteral("D32"), 1},
                                         {QStringLiteral("D113KV"), QStringLiteral("USD")}});
        // Queued before the edit, since the rule asks its question while the currency is being
        // changed.
        answers.answer(idYes);
        m.Decl->Edit();
        m.Decl->FieldByName(QStringLiteral("G221"))->SetAsString(QStringLiteral("EUR"));
        m.Decl->Post();
        EXPECT_EQ(column(m.dts_dob, "D113KV"), QStringList{QStringLiteral("EUR")});
        EXPECT_EQ(column(m.Doblist, "G42"),
                  (QStringList{QStringLiteral("125"), QStringLiteral("250"), QStringLiteral("375")}));

        // G542: the prefix of G07 (its default "*" asks for it), the rate and the version
        if (!m.Fields->Active())
            m.Fields->Open();
        TDmWorkplace::append(m.Fields, {{QStringLiteral("Type"), 0},
                                        {QStringLiteral("Field"), QStringLiteral("CTG07")},
                                        {QStringLiteral("DEFAULT"), QStringLiteral("*")}});
        // Settings are cached, so without this the rule could still work from those read before
        // the "*" row was added.
        ClearFieldSettingsCache();
        m.Decl->Edit();
        m.Decl->FieldByName(QStringLiteral("G542"))->SetAsDateTime(QDateToDateTime(QDate(2025, 2, 3)));
        m.Decl->Post();
        // The post code 10702020 is kept and the date part becomes 030225, day, month and
        // two-digit year of 3 February 2025.
        EXPECT_EQ(column(m.Decl, "G07"), QStringList{QStringLiteral("10702020/030225/")});
        EXPECT_EQ(column(m.Decl, "Version"), QStringList{QStringLiteral("DATECHANGE")});

        // G11: the country rates of the current goods item, box 36 of every one
        m.Doblist->First();
        m.Decl->Edit();
        m.Decl->FieldByName(QStringLiteral("G11"))->SetAsString(QStringLiteral("156"));
        m.Decl->Post();
        EXPECT_EQ(column(m.Decl, "G11"), QStringList{QStringLiteral("CN")});
        // A single value in the list shows that one goods item got a rate row, while the next
        // check finds box 36 filled on all three.
        EXPECT_EQ(column(m.DoblistCC, "PRZ"), QStringList{QStringLiteral("30")});
        EXPECT_EQ(column(m.Doblist, "G361"), (QStringList(3, QStringLiteral("ОО"))));
        // Read from the open table and not through a query, because it is the cursor that is being
        // checked here.
        EXPECT_EQ(m.Doblist->FieldByName(QStringLiteral("G32"))->AsInteger(), 1)
            << "the goods position is kept";

        // vehicles of goods item 2 are numbered by its bound key
        m.Doblist->Locate(QStringLiteral("G32"), 2, {});
        for (int i = 0; i < 2; ++i) {
            m.Decl_avt->Append();
            m.Decl_avt->FieldByName(QStringLiteral("ND"))->SetAsString(s_nd);
            m.Decl_avt->FieldByName(QStringLiteral("G32"))->SetAsInteger(2);
            // Posting inside the loop stores the first vehicle before the second is appended, so
            // the second can be numbered after it.
            m.Decl_avt->Post();
        }
        EXPECT_EQ(column(m.Decl_avt, "RECN"), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    }

private:
    // A column of the declaration's rows as the database holds them, in key order.
    QStringList column(TcdsTable *table, const char *name)
    {
        // A separate query sees what was posted, not what the open table holds in memory.
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
        // The statement quotes its identifiers itself, so they must reach the database as written.
        q->ConvertQuotes = false;
        // The spelling is taken from the field itself, as PostgreSQL compares quoted identifiers
        // by exact case.
        const QString field = table->FieldByName(QLatin1String(name))->FieldName();
        // Goods rows sort by G32 and DTS rows by D32, so the values line up with items 1, 2, 3; a
        // table with neither falls back to ND.
        const QString key = table->FindField(QStringLiteral("G32"))   ? QStringLiteral("G32")
                            : table->FindField(QStringLiteral("D32")) ? QStringLiteral("D32")
                                                                      : QStringLiteral("ND");
        q->SetSQLText(QStringLiteral("SELECT \"%1\" FROM \"%2\" WHERE \"ND\" = :ND ORDER BY \"%3\"")
                          .arg(field, table->TableName, table->FieldByName(key)->FieldName()));
        q->ParamByName(QStringLiteral("ND"))->SetValue(s_nd);
        q->Open();
        QStringList values;
        for (q->First(); !q->Eof(); q->Next())
            values << q->Fields(0)->AsString();
        return values;
    }

    TDmWorkplace &m_w;
    Tdm &m;
    TTestRefData ref;
    TDialogAnswers answers;
};

TEST(MainSheetRulesDb, ADeclarationOfSeveralGoodsItemsFollowsItsMainSheet)
{
    TDmWorkplace w;
    TMainSheetScenario(w).run();
}

TEST(MainSheetRulesDbPg, ADeclarationOfSeveralGoodsItemsFollowsItsMainSheet)
{
    DECLDESK_REQUIRE_PG();
    // Declared before the workplace, so it is destroyed after it and outlasts the workplace's use
    // of the database.
    TDmPgDatabase database(QStringLiteral("msr_data_"));
    // Redirects the data section to PostgreSQL. The lambda reads the database name by reference.
    TDmWorkplace w([&](IZRNConfig *config) {
        const QString section = QStringLiteral("Databases\\Данные");
        config->WriteString(section, QStringLiteral("type"), QStringLiteral("POSTGRES"));
        config->WriteString(section, QStringLiteral("pg.dbname"), database.data);
        config->WriteString(section, QStringLiteral("pg.sslmode"), QStringLiteral("Нет"));
    });
    TMainSheetScenario(w).run();
}

} // namespace
