// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/services/zrn_dbtools.h"
#include "data/tests/cdsops_fakemanager.h"
#include "platform/db/field.h"
#include "tests/support/dialoganswers.h"

#include <gtest/gtest.h>

namespace {

// Checks the currency rate functions against a temporary VALUTA table, the exchange database alias
// against a fake manager, and the joining of field texts. The rate functions take no table
// arguments: they read whatever SetCurrencyTables was last given, so that setting is state shared
// by the whole program. The fixture fills both tables, sets them before a test body runs and
// clears them afterwards. The alias tests instead register a fake manager with the host services
// and then read back what the alias asked of it. Day supplies the dates for the rate cases.
TDateTime Day(int y, int m, int d)
{
    // Midnight keeps the differences whole: from Day(2024, 1, 5) to Day(2024, 1, 20) is exactly
    // 15, which the case at the edge of the window relies on.
    return QDateTimeToDateTime(QDateTime(QDate(y, m, d), QTime(0, 0)));
}

// The working database with a VALUTA table in a temporary SQLite file,
// reached through an alias whose manager hands the query to the driver, and
// a currency classifier in memory.
struct TCurrencyRates : ::testing::Test
{
    TSqliteManagedDb db;
    TcdsTable valname;

    void SetUp() override
    {
        // A failed ASSERT here leaves SetUp, and gtest then skips the test body but still runs
        // TearDown.
        ASSERT_TRUE(db.Open());
        ASSERT_TRUE(db.Exec(
            QStringLiteral("create table VALUTA (KOD varchar(3), DATA date, KOL integer, OKURS float)")));
        // Dates are relative to 20.01.2024, the date most cases ask for.
        addRate("840", Day(2024, 1, 10), 1, 90);
        // A second, later rate for 840 makes the lookup choose: 91 wins on 20 January, but on 12
        // January this row is still in the future and 90 counts.
        addRate("840", Day(2024, 1, 15), 1, 91);
        addRate("978", Day(2024, 1, 5), 1, 100);   // exactly 15 days before
        // The rate is for 10 units, so 12.5 as stored and 12.5 / 10 = 1.25 per unit can be told
        // apart.
        addRate("156", Day(2024, 1, 6), 10, 12.5); // 14 days before
        // The row is found and recent, but its rate is 0. That must raise an error of its own,
        // different from a missing rate.
        addRate("392", Day(2024, 1, 19), 100, 0);
        // Zero units would make a rate per unit impossible to divide; the lookup is expected to
        // report 1 instead. 933 is not in the classifier below, so this row is asked for by its
        // numeric code.
        addRate("933", Day(2024, 1, 19), 0, 30);

        // The order of the two fields matters, because the loop below fills them by position: 0 is
        // KOD, 1 is BUK.
        valname.AddField<TStringField>(QStringLiteral("KOD"), 3);
        valname.AddField<TStringField>(QStringLiteral("BUK"), 3);
        valname.CreateDataSet();
        // The rouble is left out on purpose of this list: 643 and RUB must be recognised without
        // the classifier. XYZ, ABC and 999 are absent too and serve as unknown codes.
        for (auto [kod, buk] : {std::pair{"840", "USD"}, {"978", "EUR"}, {"156", "CNY"}, {"392", "JPY"}}) {
            valname.Append();
            valname.Fields(0)->SetAsString(QString::fromLatin1(kod));
            valname.Fields(1)->SetAsString(QString::fromLatin1(buk));
            valname.Post();
        }
        // Plain pointers to members of this fixture are handed over, after the classifier is
        // filled.
        SetCurrencyTables(&db.alias, &valname);
    }
    // gtest builds a new fixture object for each test, so the pointers must be dropped before db
    // and valname are destroyed, or the rate functions would keep addresses of dead objects.
    void TearDown() override { SetCurrencyTables(nullptr, nullptr); }

    // An ASSERT in this helper returns from the helper alone. SetUp would go on after a failed
    // insert, with the failure recorded against the test.
    void addRate(const char *kod, TDateTime date, int units, double rate)
    {
        ASSERT_TRUE(db.Exec(QStringLiteral("insert into VALUTA values (:K, :D, :U, :R)"),
                            {{QStringLiteral("K"), QString::fromLatin1(kod)},
                             {QStringLiteral("D"), DateTimeToQDateTime(date).date()},
                             {QStringLiteral("U"), units},
                             {QStringLiteral("R"), rate}}));
    }
    // Runs the call and returns the text of the EZRNError it throws. An exception of another type
    // is not caught and fails the test, and a call that throws nothing gives a text no expected
    // message equals.
    static QString messageOf(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const EZRNError &e) {
            return e.message();
        }
        return QStringLiteral("(no error)");
    }
};

TEST_F(TCurrencyRates, TheLatestRateInsideTheFifteenDayWindowCounts)
{
    // The window is open at its old end: a rate 14 days old counts, one 15 days old does not. The
    // same info is reused by the calls below, so its values are those of the last successful
    // lookup.
    const TDateTime date = Day(2024, 1, 20);
    TValutaInfo info;
    ASSERT_TRUE(FindCurrencyRate(QStringLiteral("840"), info, 15, date));
    EXPECT_DOUBLE_EQ(info.Rate, 91) << "the later of two rates";
    EXPECT_DOUBLE_EQ(info.Date, Day(2024, 1, 15));
    ASSERT_TRUE(FindCurrencyRate(QStringLiteral("840"), info, 15, Day(2024, 1, 12)));
    EXPECT_DOUBLE_EQ(info.Rate, 90) << "a rate dated after the date does not count";
    EXPECT_TRUE(FindCurrencyRate(QStringLiteral("156"), info, 15, date)) << "14 days before";
    EXPECT_EQ(info.Units, 10);
    // 20 January minus 5 January is 15, which is not less than the 15 allowed.
    EXPECT_FALSE(FindCurrencyRate(QStringLiteral("978"), info, 15, date)) << "exactly 15 days before";
    ASSERT_TRUE(FindCurrencyRate(QStringLiteral("933"), info, 15, date));
    EXPECT_EQ(info.Units, 1) << "KOL 0 is one unit";

    // CurrencyRate returns OKURS as stored, for 10 units; RatePerUnit is the one that divides.
    // Code that multiplies amounts has to use the second.
    EXPECT_DOUBLE_EQ(CurrencyRate(QStringLiteral("CNY"), date), 12.5) << "not divided by the units";
    EXPECT_DOUBLE_EQ(RatePerUnit(QStringLiteral("156"), date), 1.25);
    EXPECT_EQ(GetCurrencyUnits(QStringLiteral("CNY"), date), 10);
    // The number of units falls back to 1 where the rate itself would raise: EUR has no rate
    // inside the window on this date, yet no exception comes.
    EXPECT_EQ(GetCurrencyUnits(QStringLiteral("EUR"), date), 1) << "not found";
    EXPECT_EQ(GetCurrencyUnits(QStringLiteral("CNY"), 0), 1) << "no date";
    // The separator is taken from the format settings, so the expected text follows the regional
    // settings of the machine.
    EXPECT_EQ(FormatCurrencyRate(QStringLiteral("CNY"), date),
              QStringLiteral("12") + FormatSettings().decimalSeparator + QStringLiteral("5"));
}

TEST_F(TCurrencyRates, TheNationalCurrencyNeedsNeitherDateNorTable)
{
    // With both tables detached, a correct answer shows that these calls finish before any table
    // is needed.
    SetCurrencyTables(nullptr, nullptr);
    for (const char *code : {"", "643", "RUB"})
        EXPECT_DOUBLE_EQ(CurrencyRate(QString::fromLatin1(code), 0), 1) << code;
    EXPECT_DOUBLE_EQ(CrossRate(QStringLiteral("USD"), QStringLiteral("USD"), 0), 1)
        << "equal codes, no date check";
    // 0.5 is a time of day without a day, so it is refused just like a date of 0.
    EXPECT_EQ(messageOf([] { CurrencyRate(QStringLiteral("USD"), 0.5); }),
              QStringLiteral("Дата курса валюты <USD> не указана"));
}

TEST_F(TCurrencyRates, MissingAndBadRatesRaiseInsteadOfConvertingAtOne)
{
    const TDateTime date = Day(2024, 1, 20);
    // The only EUR rate is exactly 15 days old on this date, so it counts as not found although
    // the row exists.
    EXPECT_THROW(CurrencyRate(QStringLiteral("EUR"), date), EValutaNotFound);
    EXPECT_EQ(messageOf([&] { CurrencyRate(QStringLiteral("EUR"), date); }),
              QStringLiteral("Внимание! Не найден курс валюты с кодом <EUR> на 20.01.2024"));
    EXPECT_EQ(messageOf([&] { CurrencyRate(QStringLiteral("XYZ"), date); }),
              QStringLiteral("Внимание! Не найден курс валюты с кодом <XYZ> на 20.01.2024"))
        << "a code the classifier does not know";
    // Regression: a rate of 0 used to give 1.
    EXPECT_EQ(messageOf([&] { CurrencyRate(QStringLiteral("JPY"), date); }),
              QStringLiteral("Внимание! Неверный курс валюты с кодом <JPY> (0/100)"));
    // The message repeats the code as the caller gave it, here 392, where the call by letters
    // above reports JPY. The brackets hold rate and units, 0/100.
    EXPECT_EQ(messageOf([&] { RatePerUnit(QStringLiteral("392"), date); }),
              QStringLiteral("Внимание! Неверный курс валюты с кодом <392> (0/100)"));
    // CrossRate turns the codes into numeric ones first, so USD is reported as 840. A code the
    // classifier lacks, such as ABC in the next check, stays as it was given.
    EXPECT_EQ(messageOf([&] { CrossRate(QStringLiteral("USD"), QStringLiteral("EUR"), 0); }),
              QStringLiteral("Внимание! Не указана дата курса валюты <840>"));
    EXPECT_EQ(messageOf([&] { CrossRate(QStringLiteral("ABC"), QStringLiteral("USD"), date); }),
              QStringLiteral("Внимание! Не найден курс валюты с кодом <ABC> на 20.01.2024"));

    // An empty code means the national currency, whose rate is 1, so the cross rate is 1 / 91.
    EXPECT_DOUBLE_EQ(CrossRate(QString(), QStringLiteral("USD"), date), 1.0 / 91)
        << "from the national currency";
    // Both sides are taken per unit: 91 / 1 for the dollar over 12.5 / 10 = 1.25 for the yuan,
    // which gives 72.8. Using 12.5 would make the result ten times too small.
    EXPECT_DOUBLE_EQ(CrossRate(QStringLiteral("840"), QStringLiteral("CNY"), date), 91 / 1.25);
    EXPECT_DOUBLE_EQ(ConvertAmount(QStringLiteral("USD"), QStringLiteral("RUB"), date, 2), 182);
    EXPECT_EQ(FormatConvertedAmount(QStringLiteral("CNY"), QStringLiteral("RUB"), 2, true, date, 0),
              QString());
}

// Regression: the warning could be switched off for the run, and the
// calculation then went on at 1:1 without a word.
TEST_F(TCurrencyRates, WarningFormsWarnEveryTimeAndStopTheCalculation)
{
    TDialogAnswers answers;
    const TDateTime date = Day(2024, 1, 20);
    // The scripted answer also ticks a check box, as a user would to silence a warning. The checks
    // below show that the next warning appears all the same.
    answers.answerAndTick(idOk);
    EXPECT_THROW(GetCrossRate(QStringLiteral("EUR"), QStringLiteral("RUB"), date), EValutaNotFound);
    EXPECT_THROW(ConvertAmount(QStringLiteral("EUR"), QStringLiteral("RUB"), date, 100), EValutaNotFound);
    EXPECT_THROW(GetCurrencyRate(QStringLiteral("JPY"), date), EValutaException);
    EXPECT_THROW(GetCurrencyRate(QStringLiteral("USD"), 0), EValutaException);
    const QStringList texts = answers.texts();
    // Four failing calls must leave four texts. This has to be an ASSERT, since the lines below
    // index into the list.
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts[0], QStringLiteral("Внимание! Не найден курс валюты с кодом <978> на 20.01.2024"));
    EXPECT_EQ(texts[1], texts[0]) << "shown again after the first was ticked";
    EXPECT_TRUE(answers.shown()[1].verificationText.isEmpty()) << "nothing offers to switch it off";
    // A rate that is found shows no dialog, so the number of texts must still be four afterwards.
    EXPECT_DOUBLE_EQ(GetCurrencyRate(QStringLiteral("USD"), date), 91);
    EXPECT_EQ(answers.texts().size(), 4);
}

TEST_F(TCurrencyRates, CodesConvertBothWaysThroughTheClassifier)
{
    // The second argument is returned for an empty code and not for an unknown one: 999 gives an
    // empty string, while a code already in letters comes back unchanged.
    EXPECT_EQ(GetCurrencyLetterCode(QStringLiteral("840"), QStringLiteral("x")), QStringLiteral("USD"));
    EXPECT_EQ(GetCurrencyLetterCode(QStringLiteral("999"), QStringLiteral("x")), QString());
    EXPECT_EQ(GetCurrencyLetterCode(QStringLiteral("EUR"), QStringLiteral("x")), QStringLiteral("EUR"));
    EXPECT_EQ(GetCurrencyLetterCode(QString(), QStringLiteral("x")), QStringLiteral("x"));
    EXPECT_EQ(GetCurrencyNumericCode(QStringLiteral("CNY"), QString()), QStringLiteral("156"));
    // 123 is not in the classifier either, yet it is returned as it is, because it already has the
    // numeric form.
    EXPECT_EQ(GetCurrencyNumericCode(QStringLiteral("123"), QString()), QStringLiteral("123"));
    EXPECT_TRUE(SameCurrency(QStringLiteral("USD"), QStringLiteral("840")));
    EXPECT_FALSE(SameCurrency(QStringLiteral("USD"), QStringLiteral("EUR")));
}

// --- exchange alias and lookups ----------------------------------------------------

TEST(TExchangeAlias, OpensOnTheFileAndClosesWhatItOpened)
{
    // CreateExchangeAlias gets no manager as an argument. It finds the fake through the services
    // registered here, so the registration must come first.
    auto host = MakeCom<TFakeManagerHost>();
    THostServices services;
    services.add(static_cast<IZRNServer2 *>(host.get()));
    host->exchangeGuid = QStringLiteral("{9CFF41B4-74E1-4AFF-8C3E-4AFCDD74298A}");
    {
        // The inner block ends the alias's life before the test does, which lets the closing of
        // the database be checked right after it.
        auto alias = CreateExchangeAlias(QStringLiteral("/tmp/exchange.db3"), false);
        ASSERT_TRUE(alias);
        EXPECT_EQ(alias->Databasename, QStringLiteral("exchange_1"));
        EXPECT_EQ(alias->ServerGUID(), host->exchangeGuid);
        // The alias hands its settings to the manager as a configuration object; reading that
        // object back shows which file and database type were asked for.
        ComPtr<IZRNConfig> config;
        ASSERT_TRUE(Supports(host->lastExchangeConfig.get(), config));
        EXPECT_EQ(config->ReadString(QString(), QStringLiteral("sqlite.file"), QString()),
                  QStringLiteral("/tmp/exchange.db3"));
        EXPECT_EQ(config->ReadString(QString(), QStringLiteral("type"), QString()), QStringLiteral("SQLITE"));
        EXPECT_TRUE(host->closedExchanges.isEmpty());
    }
    EXPECT_EQ(host->closedExchanges, QStringList{QStringLiteral("exchange_1")});

    // Without a GUID the alias cannot be completed. The database had been opened by then, so the
    // failing call must close it itself, which brings the count of closed ones from 1 to 2.
    host->exchangeGuid.clear();
    EXPECT_FALSE(CreateExchangeAlias(QStringLiteral("/tmp/x.db3"), true));
    EXPECT_EQ(host->closedExchanges.size(), 2) << "nothing left open behind a failed alias";

    QVariant result;
    // The result comes back through the reference argument, and the default is stored there when
    // no row is found.
    ServerLookup(QStringLiteral("EDIZM"), QStringLiteral("KRNAIM"), QStringLiteral("KOD"), result,
                 QStringLiteral("def"), {QStringLiteral("796")});
    EXPECT_EQ(result, QVariant(QStringLiteral("def"))) << "the manager found nothing";
    EXPECT_FALSE(OpenKeySubset(nullptr, QStringLiteral("KDT_G47"), QStringLiteral("ND;NPP"), {1}));
}

TEST(TExchangeAlias, TablesOpenOnTheExchangeDatabaseWithTheModelsFields)
{
    auto host = MakeCom<TFakeManagerHost>();
    THostServices services;
    services.add(static_cast<IZRNServer2 *>(host.get()));
    host->exchangeGuid = QStringLiteral("{9CFF41B4-74E1-4AFF-8C3E-4AFCDD74298A}");
    auto alias = CreateExchangeAlias(QStringLiteral("/tmp/exchange.db3"), false);
    ASSERT_TRUE(alias);
    // The model lends its name, field definitions and index to the new table; none of its rows are
    // involved.
    TcdsTable model;
    model.TableName = QStringLiteral("Edizm");
    model.AddField<TStringField>(QStringLiteral("KOD"), 3);
    model.AddField<TStringField>(QStringLiteral("KRNAIM"), 100);
    model.SetIndexes({QStringLiteral("KOD")});
    // An empty provider name from the manager means no table, and the caller gets a null pointer,
    // not an exception.
    EXPECT_FALSE(alias->OpenTable(model.DatasetIntf(), true)) << "the manager gave no dataset";
    host->exchangeProvider = QStringLiteral("prv_EXCH_Edizm");
    // The table refers to the alias as its remote server. Declared after the alias, it is
    // destroyed before it.
    const std::unique_ptr<TcdsTable> table = alias->OpenTable(model.DatasetIntf(), true);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->RemoteServer(), alias.get());
    EXPECT_EQ(table->ProviderName(), QStringLiteral("prv_EXCH_Edizm"));
    EXPECT_EQ(table->TableName, QStringLiteral("Edizm"));
    ASSERT_EQ(table->FieldCount(), 2);
    EXPECT_EQ(table->Fields(1)->Size(), 100);
    EXPECT_EQ(table->KeyFields(), QStringList{QStringLiteral("KOD")});
}

TEST(TExchangeAlias, WithoutAManagerThereIsNoAlias)
{
    THostServices none;
    EXPECT_FALSE(CreateExchangeAlias(QStringLiteral("/tmp/x.db3"), false));
}

TEST(JoinFieldTexts, SkipsEmptyTextsAndKeepsTheOrder)
{
    // Field B is left unset below, to stand for an empty text between two filled ones.
    TDataSet ds;
    ds.AddField<TStringField>(QStringLiteral("A"), 5);
    ds.AddField<TStringField>(QStringLiteral("B"), 5);
    ds.AddField<TStringField>(QStringLiteral("C"), 5);
    ds.CreateDataSet();
    ds.Append();
    ds.Fields(0)->SetAsString(QStringLiteral("a"));
    ds.Fields(2)->SetAsString(QStringLiteral("c"));
    ds.Post();
    // The order is that of the list, not of the dataset. C gives "c", B is empty and NONE is no
    // field, so both are skipped without a stray separator, and A gives "a".
    EXPECT_EQ(JoinFieldTexts(&ds, QStringLiteral(", "), {"C", "B", "NONE", "A"}), QStringLiteral("c, a"));
    EXPECT_EQ(JoinFieldTexts(nullptr, QStringLiteral(", "), {"A"}), QString());
    EXPECT_EQ(GetFieldTextDef(ds.Fields(1), QStringLiteral("-")), QStringLiteral("-"));
}

} // namespace
