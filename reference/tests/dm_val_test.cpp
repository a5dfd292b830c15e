// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/tests/currency_fixture.h"

#include "reference/currency/valutamanager.h"

namespace {

// Rates around 20.01.2024, the day most cases ask for.
class TdmValTest : public TCurrencyHost
{
protected:
    // Places seven rows, a number the tests below rely on when they compare count() with 7. Code
    // 840 has two days, so that a newest rate and a direction of change exist; 392, 398 and 933
    // carry a zero rate, a negative rate and a zero number of units.
    void SetUp() override
    {
        TCurrencyHost::SetUp();
        if (HasFatalFailure())
            return;
        val.SetRate(QStringLiteral("840"), 1, CurDay(2024, 1, 10), 90);
        val.SetRate(QStringLiteral("840"), 1, CurDay(2024, 1, 15), 91);
        val.SetRate(QStringLiteral("978"), 1, CurDay(2024, 1, 5), 100);  // exactly 15 days before
        val.SetRate(QStringLiteral("156"), 10, CurDay(2024, 1, 6), 125); // 14 days before
        val.SetRate(QStringLiteral("392"), 100, CurDay(2024, 1, 19), 0);
        val.SetRate(QStringLiteral("398"), 100, CurDay(2024, 1, 19), -5);
        val.SetRate(QStringLiteral("933"), 0, CurDay(2024, 1, 19), 30);
    }
    // Counted back from this day, 06.01 is 14 days away and still inside the window of 15, while
    // 05.01 is 15 days away and already outside.
    const TDateTime date = CurDay(2024, 1, 20);
};

} // namespace

TEST_F(TdmValTest, TheArchiveIsMadeAndARateOfTheSameDayReplacesTheRow)
{
    EXPECT_TRUE(manager->TableExists(QStringLiteral("Данные"), QStringLiteral("VALUTA")));
    const int before = count();
    val.SetRate(QStringLiteral("840"), 1, CurDay(2024, 1, 15) + 0.75, 92);
    EXPECT_EQ(count(), before) << "the same code and day, another time of day";
    TValutaInfo info;
    ASSERT_TRUE(val.FindRate(QStringLiteral("840"), info, date, false, 15));
    EXPECT_DOUBLE_EQ(info.Rate, 92);
}

// Asks for the same code on different days to pin both ends of the window: rates later than the
// asked day are left out, and so are those 15 or more days old. Sign compares the rate found with
// the one before it and is 0 when there is none.
TEST_F(TdmValTest, TheRateOfADateIsTheNewestOfTheLastFifteenDays)
{
    TValutaInfo info;
    ASSERT_TRUE(val.FindRate(QStringLiteral("840"), info, date, true, 15));
    EXPECT_EQ(info.Code, QStringLiteral("840"));
    EXPECT_DOUBLE_EQ(info.Date, CurDay(2024, 1, 15));
    EXPECT_EQ(info.Sign, 1) << "91 after 90";
    ASSERT_TRUE(val.FindRate(QStringLiteral("840"), info, CurDay(2024, 1, 12), true, 15));
    EXPECT_DOUBLE_EQ(info.Rate, 90) << "a later rate does not count";
    EXPECT_EQ(info.Sign, 0) << "no older rate";
    EXPECT_TRUE(val.FindRate(QStringLiteral("156"), info, date, false, 15)) << "14 days before";
    // Filled with recognisable values, so that a search without a result can be seen to leave the
    // caller's Code as it was.
    TValutaInfo untouched{QStringLiteral("x"), 7, 7, 7, 0};
    EXPECT_FALSE(val.FindRate(QStringLiteral("978"), untouched, date, false, 15)) << "15 days before";
    EXPECT_EQ(untouched.Code, QStringLiteral("x"));
    // Date 0 would be refused for a foreign currency; the rouble is answered with rate 1 before
    // any date or row matters.
    ASSERT_TRUE(val.FindRate(QStringLiteral("RUB"), info, 0, true, 15)) << "the rouble needs no row";
    EXPECT_DOUBLE_EQ(info.Rate, 1);
    EXPECT_EQ(info.Code, QStringLiteral("RUB"));
}

TEST_F(TdmValTest, ADayCountsAsLoadedFromElevenRatesAndIsDeletedWhole)
{
    const TDateTime day = CurDay(2024, 2, 1);
    // The codes 100 to 109 must differ, because a repeated code on the same day would replace its
    // row and the count would stay below ten.
    for (int i = 0; i < 10; ++i)
        val.SetRate(QStringLiteral("%1").arg(100 + i), 1, day, 1 + i);
    EXPECT_FALSE(val.HasRatesForDate(day));
    val.SetRate(QStringLiteral("200"), 1, day, 5);
    EXPECT_TRUE(val.HasRatesForDate(day));
    // Of the 18 rows now stored, 11 belong to this day, so 7 have to remain after the deletion.
    // Taking the number from count() keeps the check independent of what SetUp placed.
    const int others = count() - 11;
    val.DeleteRatesOfDay(day + 0.99);
    EXPECT_EQ(count(), others) << "the whole day, whatever the time";
    EXPECT_FALSE(val.HasRatesForDate(day));
}

// The rule of GetValutaRate and CalcCrossRate, codes through the shipped classifier.
struct TRateCase
{
    // Passed on as written, in letters, in digits or empty; the functions under test do the
    // conversion.
    const char *code1;
    const char *code2; // null: GetValutaRate of code1
    // True asks for 20.01.2024, false passes 0, which stands for no date given.
    bool dated;
    double expected;   // when no error
    const char *error; // "found" (EValutaNotFound), "date" (EValutaException), or null
};

class TValutaRule : public TCurrencyHost, public ::testing::WithParamInterface<TRateCase>
{
protected:
    // There is no row for the euro here, so the cases with EUR fail for want of a rate and not
    // because of the window's edge. The yuan is quoted for 10 units, which is what tells a quoted
    // rate from a rate per unit.
    void SetUp() override
    {
        TCurrencyHost::SetUp();
        if (HasFatalFailure())
            return;
        val.SetRate(QStringLiteral("840"), 1, CurDay(2024, 1, 15), 91);
        val.SetRate(QStringLiteral("156"), 10, CurDay(2024, 1, 6), 125);
        val.SetRate(QStringLiteral("392"), 100, CurDay(2024, 1, 19), 0);
        val.SetRate(QStringLiteral("398"), 100, CurDay(2024, 1, 19), -5);
        val.SetRate(QStringLiteral("933"), 0, CurDay(2024, 1, 19), 30);
    }
};

// Runs once for each row of the table below, with a new fixture and archive each time. A null
// code2 selects GetValutaRate, otherwise the pair goes to CalcCrossRate.
TEST_P(TValutaRule, AnswersOrRaises)
{
    const TRateCase &c = GetParam();
    const TDateTime date = c.dated ? CurDay(2024, 1, 20) : 0;
    const QString a = QString::fromLatin1(c.code1);
    // A lambda, so that the call is made inside the assertion or the try block that has to see its
    // exception.
    const auto call = [&] {
        return c.code2 ? CalcCrossRate(a, QString::fromLatin1(c.code2), date) : GetValutaRate(a, date);
    };
    if (!c.error) {
        EXPECT_DOUBLE_EQ(call(), c.expected);
    } else if (qstrcmp(c.error, "found") == 0) {
        EXPECT_THROW(call(), EValutaNotFound);
    } else {
        // EXPECT_THROW would also accept an exception derived from the one named. The handlers
        // therefore tell the two apart by order: not found is caught first and reported as a
        // failure, and just the general EValutaException passes silently.
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const EValutaNotFound &) {
            ADD_FAILURE() << "not found instead of no date";
        } catch (const EValutaException &) {
        }
    }
}

// A single rate comes back as quoted, a cross rate per unit. For CNY the archive holds 125 for 10
// units: GetValutaRate answers 125, while against the rouble the cross rate is 125 / 10 = 12.5.
// From 840 to 156 it is 91 / 12.5 = 7.28. Equal texts give 1 before the date is looked at, but
// "840" and "USD" are compared as texts and so still need one.
INSTANTIATE_TEST_SUITE_P(
    Cases, TValutaRule,
    ::testing::Values(TRateCase{"", nullptr, false, 1, nullptr},     // the empty code is the rouble
                      TRateCase{"643", nullptr, false, 1, nullptr},  // the rouble needs no date
                      TRateCase{"RUB", nullptr, false, 1, nullptr},  // nor by its letters
                      TRateCase{"USD", nullptr, true, 91, nullptr},  // letters through the classifier
                      TRateCase{"CNY", nullptr, true, 125, nullptr}, // as quoted, for 10 units
                      TRateCase{"USD", nullptr, false, 0, "date"},   // no date
                      TRateCase{"EUR", nullptr, true, 0, "found"},   // no rate within 15 days
                      TRateCase{"XYZ", nullptr, true, 0, "found"},   // an unknown letter code is no rouble
                      TRateCase{"392", nullptr, true, 0, "found"},   // a stored 0 is no rate
                      TRateCase{"398", nullptr, true, 0, "found"},   // nor a negative one
                      TRateCase{"999", nullptr, true, 0, "found"},   // a digital code looked up unchanged
                      TRateCase{"840", "840", false, 1, nullptr},    // the same text: 1 without a date
                      TRateCase{"840", "USD", false, 0, "date"},     // texts differ before the conversion
                      TRateCase{"", "643", false, 1, nullptr},       // both the rouble: no date needed
                      TRateCase{"CNY", "", true, 12.5, nullptr},     // per unit against the rouble
                      TRateCase{"840", "156", true, 91 / 12.5, nullptr}, // cross of two rates
                      TRateCase{"933", "643", true, 30, nullptr},        // KOL 0 counts as one unit
                      TRateCase{"392", "840", true, 0, "found"},         // a zero rate has no cross rate
                      TRateCase{"XYZ", "840", true, 0, "found"},         // nor an unknown letter code
                      TRateCase{"840", "EUR", true, 0, "found"}));       // nor a missing rate

// The same variable is reused on purpose: an unknown letter code has to clear it, not leave the
// 840 of the call before. ValutaDigitalCode behaves differently and hands an unknown digital code
// back unchanged, which lets a code missing from the classifier still be looked up in the archive.
TEST_F(TdmValTest, CodesConvertThroughTheReferenceClassifier)
{
    QString out = QStringLiteral("x");
    ValutaCodeByLetter(QStringLiteral("USD"), out);
    EXPECT_EQ(out, QStringLiteral("840"));
    ValutaCodeByLetter(QStringLiteral("QQQ"), out);
    EXPECT_EQ(out, QString());
    ValutaLetterByCode(QStringLiteral("978"), out);
    EXPECT_EQ(out, QStringLiteral("EUR"));
    ValutaDigitalCode(QStringLiteral("CNY"), out);
    EXPECT_EQ(out, QStringLiteral("156"));
    ValutaDigitalCode(QStringLiteral("123"), out);
    EXPECT_EQ(out, QStringLiteral("123"));
    ValutaLetterCode(QStringLiteral("392"), out);
    EXPECT_EQ(out, QStringLiteral("JPY"));
    ValutaLetterCode(QString(), out);
    EXPECT_EQ(out, QString());
    EXPECT_TRUE(SameValutaCode(QStringLiteral("USD"), QStringLiteral("840")));
    EXPECT_FALSE(SameValutaCode(QStringLiteral("USD"), QStringLiteral("978")));
}

// The Safe functions turn the exceptions into a warning and the rate 1. After the ticked answer
// the missing euro rate stays quiet, also when the cross rate names the euro by its digits instead
// of its letters.
TEST_F(TdmValTest, SafeFormsWarnOnceSilencedAndAnswerOne)
{
    answers.answerAndTick(idOk);
    EXPECT_DOUBLE_EQ(GetValutaRateSafe(QStringLiteral("EUR"), date), 1);
    EXPECT_DOUBLE_EQ(GetValutaRateSafe(QStringLiteral("EUR"), date), 1) << "silenced for the run";
    EXPECT_DOUBLE_EQ(CalcCrossRateSafe(QStringLiteral("840"), QStringLiteral("978"), date), 1);
    ASSERT_EQ(answers.texts().size(), 1);
    EXPECT_EQ(answers.texts()[0],
              QStringLiteral("Внимание! Не найден курс валюты с кодом <EUR> на 20.01.2024"));
    // a cross rate without a date warns every time
    EXPECT_DOUBLE_EQ(CalcCrossRateSafe(QStringLiteral("840"), QStringLiteral("978"), 0), 1);
    EXPECT_DOUBLE_EQ(CalcCrossRateSafe(QStringLiteral("840"), QStringLiteral("978"), 0), 1);
    // One message for the missing rate and one for each of the two calls without a date, since the
    // tick given earlier does not cover those.
    EXPECT_EQ(answers.texts().size(), 3);
    EXPECT_EQ(answers.texts()[2], QStringLiteral("Внимание! Не указана дата курса валюты <840>"));
    // The tick and the warnings leave existing rates alone: a rate that is found is still
    // answered, not replaced by 1.
    EXPECT_DOUBLE_EQ(GetValutaRateSafe(QStringLiteral("USD"), date), 91);
}

// RefreshCurrentRates goes through the classifier and writes the rate found for each currency into
// its row. The dataset holds these values as cached updates, and the archive must keep its seven
// rows.
TEST_F(TdmValTest, RefreshFillsTheClassifierForADateAndKeepsTheCurrentRow)
{
    val.OpenValname();
    ASSERT_TRUE(val.Valname->Active());
    EXPECT_TRUE(val.Valname->CachedUpdates());
    // Moves away from a default position first, so that the check after the refresh can tell a
    // restored row from one that happened to be current.
    ASSERT_TRUE(val.Valname->Locate(QStringLiteral("KOD"), QStringLiteral("156")));
    val.RefreshCurrentRates(date);
    EXPECT_EQ(val.Valname->FieldByName(QStringLiteral("KOD"))->AsString(), QStringLiteral("156"));
    EXPECT_EQ(val.Valname->FieldByName(QStringLiteral("KOL"))->AsInteger(), 10);
    ASSERT_TRUE(val.Valname->Locate(QStringLiteral("KOD"), QStringLiteral("840")));
    EXPECT_DOUBLE_EQ(val.Valname->FieldByName(QStringLiteral("OKURS"))->AsFloat(), 91);
    EXPECT_EQ(val.Valname->FieldByName(QStringLiteral("SIGN"))->AsInteger(), 1);
    // The row shows the day the rate was set, 15.01, and not the 20.01 that was asked for.
    EXPECT_DOUBLE_EQ(val.Valname->FieldByName(QStringLiteral("Date"))->AsDateTime(), CurDay(2024, 1, 15));
    ASSERT_TRUE(val.Valname->Locate(QStringLiteral("KOD"), QStringLiteral("978")));
    // A currency without a rate gets NULL in these fields, not zeros, so that a missing rate
    // cannot be taken for a rate of 0.
    for (const char *f : {"Date", "KOL", "OKURS", "SIGN"})
        EXPECT_TRUE(val.Valname->FieldByName(QLatin1String(f))->IsNull()) << f << ": no rate within 15 days";
    EXPECT_EQ(count(), 7) << "nothing written to the archive";
}

// FillSampleRates returns the number of rows placed and 0 when the archive already has some. The
// number has an upper bound too: eleven rows would make the day count as loaded.
TEST_F(TdmValTest, SampleRatesGoOnlyIntoAnEmptyArchive)
{
    EXPECT_EQ(FillSampleRates(&val, date), 0) << "an archive with rows is never touched";
    EXPECT_EQ(count(), 7);
    // The 19th takes three rows with it and the four days of the loop one each, which empties the
    // archive of its seven rows.
    val.DeleteRatesOfDay(CurDay(2024, 1, 19));
    for (int d : {5, 6, 10, 15})
        val.DeleteRatesOfDay(CurDay(2024, 1, d));
    ASSERT_EQ(count(), 0);
    const TDateTime today = CurDay(2026, 3, 2);
    const int placed = FillSampleRates(&val, today);
    EXPECT_GT(placed, 2);
    EXPECT_LE(placed, 10) << "too few for the day to count as loaded";
    EXPECT_FALSE(val.HasRatesForDate(today));
    EXPECT_GT(GetValutaRate(QStringLiteral("USD"), today), 0);
    EXPECT_EQ(FillSampleRates(&val, today), 0);
}

// Regression: a sample row that failed left the rows before it, and the
// archive, no longer empty, never got the others.
TEST_F(TdmValTest, SampleRatesGoInAllOrNone)
{
    // Runs one statement through a query made from the archive table, so that the rows and the
    // trigger land in the database FillSampleRates writes to.
    const auto exec = [this](const QString &sql) {
        std::unique_ptr<TcdsQuery> q = ValutaQuery(val.Valuta);
        q->SetSQLText(sql);
        q->ExecSQL();
    };
    exec(QStringLiteral("DELETE FROM \"VALUTA\""));
    // Lets two inserts through and aborts the third, which makes the filling fail halfway, with
    // rows already written that have to be taken back.
    exec(QStringLiteral(
        "CREATE TRIGGER \"REFUSE_THIRD\" BEFORE INSERT ON \"VALUTA\" "
        "WHEN (SELECT COUNT(*) FROM \"VALUTA\") >= 2 BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    const TDateTime today = CurDay(2026, 3, 2);
    EXPECT_THROW(FillSampleRates(&val, today), EZRNError);
    // The two rows accepted before the refusal must be gone, because a single row left would make
    // the next call answer 0 and place nothing.
    EXPECT_EQ(count(), 0);
    exec(QStringLiteral("DROP TRIGGER \"REFUSE_THIRD\""));
    EXPECT_EQ(FillSampleRates(&val, today), 5) << "the next start places them all";
    EXPECT_EQ(count(), 5);
}

// Regression: the classifier copy with its column SIGN joined the table list,
// and the program's structure update added SIGN to the shipped nsi.db3.
TEST_F(TdmValTest, OnlyTheArchiveJoinsTheTableList)
{
    QList<QPair<QString, TcdsTable *>> tables;
    val.ListTables(tables);
    ASSERT_EQ(tables.size(), 1);
    // The pointer is compared as well as the title, so that another table under the same title
    // would not pass.
    EXPECT_EQ(tables[0].second, val.Valuta);
    EXPECT_EQ(tables[0].first, QStringLiteral("Архив валют"));
}
