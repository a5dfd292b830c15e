// SPDX-License-Identifier: GPL-3.0-or-later
// The rate archive on the PostgreSQL server of the test run: made by the
// structure update of a fresh workplace, read and written by the same
// statements as on SQLite.
#include "reference/tests/currency_fixture.h"

namespace {

// Drives Tdm_val with its archive connection on the PostgreSQL data module and its classifier
// connection on the SQLite one. SetUp connects it, has the manager create the tables and announces
// the started server. The test then writes rates through val and reads them back both through val
// and through the free rate functions.
class TdmValPg : public TNsiHostPgData
{
protected:
    void SetUp() override
    {
        TNsiHostPgData::SetUp();
        // GoogleTest goes on here even when the base SetUp skipped or failed, since a fatal
        // assertion leaves just the function it stands in.
        if (IsSkipped() || HasFatalFailure())
            return;
        // GetValutaRate and CalcCrossRate take no module argument, so dm_val has to lead to this
        // val before the test calls them.
        dm_val = &val;
        val.data_conn->SetServerGUID(GUIDToString(CLSID_PGDataModule));
        val.nsi_conn->SetServerGUID(GUIDToString(CLSID_SqliteDataModule));
        val.Connect(static_cast<IZRNServer *>(server.get()));
        ASSERT_TRUE(SUCCEEDED(pg->OpenDatabase(QStringLiteral("Данные"), true)))
            << TakeLastErrorText().toStdString();
        // The order matters: the tables are closed for the structure update, and the database is
        // opened again and its tables published after it. SERVERSTARTED comes last, when VALUTA is
        // already there.
        pg->InternalCloseTables();
        ASSERT_EQ(manager->Update(QStringLiteral("Данные"), ufUpdate, nullptr), S_OK)
            << TakeLastErrorText().toStdString();
        ASSERT_TRUE(SUCCEEDED(pg->OpenDatabase(QStringLiteral("Данные"), false)))
            << TakeLastErrorText().toStdString();
        ASSERT_EQ(pg->PublishTables(QStringLiteral("Данные"), manager->OwnTableList()), S_OK)
            << TakeLastErrorText().toStdString();
        server->FireEvent(QStringLiteral("SERVERSTARTED"));
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, when val was not connected.
        if (!PgTestServerAvailable())
            return;
        // val is a member and outlives this call, so it lets go of its tables and of both
        // connections before the base takes the server down.
        val.CloseTables();
        val.data_conn->SetDatabase(nullptr);
        val.nsi_conn->SetDatabase(nullptr);
        TNsiHostPgData::TearDown();
    }

    Tdm_val val;
};

} // namespace

TEST_F(TdmValPg, TheArchiveIsMadeAndTheRuleHoldsAsOnSqlite)
{
    EXPECT_TRUE(manager->TableExists(QStringLiteral("Данные"), QStringLiteral("VALUTA")));
    const TDateTime date = CurDay(2024, 1, 20);
    val.SetRate(QStringLiteral("840"), 1, CurDay(2024, 1, 10), 90);
    val.SetRate(QStringLiteral("840"), 1, CurDay(2024, 1, 15), 91);
    val.SetRate(QStringLiteral("840"), 1, CurDay(2024, 1, 15), 91.5); // replaces
    val.SetRate(QStringLiteral("978"), 1, CurDay(2024, 1, 5), 100);   // 15 days before
    val.SetRate(QStringLiteral("156"), 10, CurDay(2024, 1, 6), 125);  // 14 days before
    val.SetRate(QStringLiteral("392"), 100, CurDay(2024, 1, 19), 0);
    TValutaInfo info;
    ASSERT_TRUE(val.FindRate(QStringLiteral("840"), info, date, true, 15));
    EXPECT_DOUBLE_EQ(info.Rate, 91.5);
    EXPECT_EQ(info.Sign, 1);
    EXPECT_DOUBLE_EQ(info.Date, CurDay(2024, 1, 15));
    EXPECT_DOUBLE_EQ(GetValutaRate(QStringLiteral("USD"), date), 91.5);
    EXPECT_DOUBLE_EQ(CalcCrossRate(QStringLiteral("CNY"), QStringLiteral("RUB"), date), 12.5);
    EXPECT_THROW(GetValutaRate(QStringLiteral("EUR"), date), EValutaNotFound);
    EXPECT_THROW(GetValutaRate(QStringLiteral("JPY"), date), EValutaNotFound);
    EXPECT_THROW(GetValutaRate(QStringLiteral("USD"), 0), EValutaException);
    // Ten different codes on one day are one short of the eleven that make a day count as loaded;
    // code 200 below is the eleventh.
    for (int i = 0; i < 10; ++i)
        val.SetRate(QStringLiteral("%1").arg(100 + i), 1, CurDay(2024, 2, 1), 1);
    EXPECT_FALSE(val.HasRatesForDate(CurDay(2024, 2, 1)));
    val.SetRate(QStringLiteral("200"), 1, CurDay(2024, 2, 1), 1);
    EXPECT_TRUE(val.HasRatesForDate(CurDay(2024, 2, 1)));
    // The half day added is noon: the rows stored at midnight must go as well.
    val.DeleteRatesOfDay(CurDay(2024, 2, 1) + 0.5);
    EXPECT_FALSE(val.HasRatesForDate(CurDay(2024, 2, 1)));
    EXPECT_DOUBLE_EQ(GetValutaRate(QStringLiteral("USD"), date), 91.5) << "other days stay";
}
