// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/client/cdsquery.h"
#include "data/client/zrnalias.h"
#include "platform/db/field.h"
#include "reference/nomenclature/ratetexts.h"
#include "reference/tests/tnved_fixture.h"

#include <QtCore/QDate>

namespace {

using TdmTnvedTest = TTnvedHost;
using TdmTnvedFixture = TTnvedFixtureHost;

// Passed to the lookups as part of the key, since the tables hold the version beside the code.
const int kTnvedVersion = 2022;

TEST_F(TdmTnvedTest, RegistersTheShippedFileAndItsTablesInOrder)
{
    EXPECT_EQ(server->config->ReadString(section(), QStringLiteral("type"), {}), QStringLiteral("DBCIPHER"));
    EXPECT_EQ(server->config->ReadString(section(), QStringLiteral("readonly"), {}), QStringLiteral("Да"));
    QList<QPair<QString, TcdsTable *>> list;
    dm->ListTables(list);
    QStringList names;
    for (const auto &e : list)
        names.append(e.second->objectName());
    // The lists are compared with their order, so moving a registration fails the test as well as
    // leaving one out.
    EXPECT_EQ(names, (QStringList{"tnved_versions", "TnvTree", "TnvedAll", "Tnved4", "Tnved", "Tnvlook",
                                  "TnvedCU", "TnvedCC", "tnved_version", "tp_prim", "tnAddInf"}))
        << "Edizm is not registered";
    EXPECT_EQ(dm->Edizm->Databasename, QStringLiteral("Справочники"));
    // Tnved is a detail of Tnved4 and shows the rows of the goods code that is current there.
    EXPECT_EQ(dm->Tnved->MasterSource(), dm->dsTnved4);
    EXPECT_EQ(dm->TnvedAll->Filter(), QStringLiteral("CODEMIN<'06'"));
    EXPECT_FALSE(dm->TnvedAll->Filtered());
    dm->OpenTables();
    EXPECT_TRUE(dm->tnved_version->Active());
    EXPECT_TRUE(dm->tnved_version->FieldByName(QStringLiteral("version"))
                    ->AsString()
                    .contains(QStringLiteral("учебные")));
}

// A shipped plain file is opened read-only even though it could be written: nothing changes it.
TEST_F(TdmTnvedTest, TheShippedFileCannotBeChanged)
{
    // The statement goes straight to the connection, past the client tables, so the refusal has to
    // come from the way the file was opened.
    int rows = 0;
    EXPECT_NE(cipher->ExecSQL(QStringLiteral("ТН ВЭД"), QStringLiteral("delete from tnvlook"), nullptr, false,
                              &rows),
              S_OK);
    TakeLastErrorText();
    EXPECT_GT(
        dm->OpenTnvedCCRow(kTnvedVersion, QStringLiteral("8703231981"), QStringLiteral("???"))->RecordCount(),
        0);
}

// The rate lists keep their filter texts switched off; switched on, they hold only the first groups.
TEST_F(TdmTnvedTest, TheRateListFiltersApplyOnlyWhenSwitchedOn)
{
    TcdsTable *all = dm->TnvedAll;
    all->Open();
    // The unfiltered count is the measure for both checks: the filter has to keep fewer rows, and
    // switching it off has to bring them all back.
    const int rows = all->RecordCount();
    all->SetFiltered(true);
    int kept = 0;
    // Codes are compared as text: "0511" is below "06", while "06" and "0601" are not.
    for (all->First(); !all->Eof(); all->Next(), ++kept)
        EXPECT_LT(all->FieldByName(QStringLiteral("CODEMIN"))->AsString(), QStringLiteral("06"));
    // Both bounds are needed: a filter that hides everything and one that lets everything through
    // would each satisfy the loop.
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, rows);
    all->SetFiltered(false);
    EXPECT_EQ(all->RecordCount(), rows);

    EXPECT_EQ(dm->TnvedCU->Filter(), QStringLiteral("CODE<'06'"));
    EXPECT_FALSE(dm->TnvedCU->Filtered());
    dm->Tnved4->Open();
    // TnvedCU follows the current row of Tnved4, so the master has to stand on the code before the
    // detail rows are counted.
    ASSERT_TRUE(dm->Tnved4->FindKeyValues({kTnvedVersion, QStringLiteral("2204101100")}));
    dm->TnvedCU->Open();
    EXPECT_EQ(dm->TnvedCU->RecordCount(), 2) << "the union countries' rows of the code";
    // "2204101100" is not below "06" as text, so the filter hides both rows.
    dm->TnvedCU->SetFiltered(true);
    EXPECT_EQ(dm->TnvedCU->RecordCount(), 0) << "a code of group 22";
    dm->TnvedCU->SetFiltered(false);
    EXPECT_EQ(dm->TnvedCU->RecordCount(), 2);
}

TEST_F(TdmTnvedTest, ChecksCodesAndTellsWhenAsked)
{
    const TDateTime today = NowDateTime();
    // Starts with an old text so that leftovers would show: a code that is found replaces it, and
    // a missing code has to clear it.
    QString name = QStringLiteral("старое");
    EXPECT_EQ(dm->CheckTnvedCodeName(kTnvedVersion, QStringLiteral("0101210000"), today, name, true), 0);
    // The names contain no-break spaces, which are turned into plain ones for the comparison. The
    // replacement changes the variable itself.
    EXPECT_EQ(name.replace(QChar(0xA0), u' '), QStringLiteral("- - чистопородные племенные животные"));
    EXPECT_EQ(dm->CheckTnvedCodeName(kTnvedVersion, QStringLiteral("0101210001"), today, name, false),
              TnvedCodeMissing);
    EXPECT_TRUE(name.isEmpty());
    // The special-shipment words are recognised in either case and with dots or spaces, but not
    // with another sign added. Codes are taken literally: a space inside is not removed, and an
    // eleventh digit is not cut off.
    const struct
    {
        const char *code;
        int status;
        const char *message;
    } cases[] = {
        {"", TnvedCodeEmpty, "Код ТН ВЭД не выбран"},
        {"отгр. по спец", TnvedCodeSpecialShipment, nullptr},
        {"ОТГРСПЕЦ", TnvedCodeSpecialShipment, nullptr},
        {"ОТГР СПЕЦ!", TnvedCodeMissing, "Код \"ОТГР СПЕЦ!\" не существует"},
        {"0101 210000", TnvedCodeMissing, "Код \"0101 210000\" не существует"},
        {"01012100001", TnvedCodeMissing, "Код \"01012100001\" не существует"},
        {"0101", 0, nullptr}, // a heading is a goods code too
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        // A new recorder for each case, so that its list holds the messages of that case alone.
        TDialogAnswers shown;
        EXPECT_EQ(dm->CheckTnvedCode(kTnvedVersion, QString::fromUtf8(c.code), today, true), c.status);
        EXPECT_EQ(shown.texts(), c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList());
    }
    // a code in force from 2022 on, checked before that day and without a date
    EXPECT_EQ(dm->CheckTnvedCode(kTnvedVersion, QStringLiteral("0101210000"), TnvedDay(2021, 12, 31), false),
              1);
    // A date of 0 means that no day is given, and the validity is then not judged.
    EXPECT_EQ(dm->CheckTnvedCode(kTnvedVersion, QStringLiteral("0101210000"), 0, false), 0);
    TDialogAnswers shown;
    // The same check with telling switched on: the status is the same, and the message does not
    // say which kind of invalidity it is.
    EXPECT_EQ(dm->CheckTnvedCode(kTnvedVersion, QStringLiteral("0101210000"), TnvedDay(2021, 12, 31), true),
              1);
    EXPECT_EQ(shown.texts(), QStringList{QStringLiteral("Код \"0101210000\" не действует")});
}

// Checks the status without a database, so that dates the file need not contain can be tried too.
TEST(CodeValidityStatus, AnswersByDayForEveryKindOfValidity)
{
    // The beginning lies after the end: the code ended in 2020 and begins again in 2030. A day in
    // 2025 falls in the gap and gives 3, while one in 2019 is before the end and gives 0.
    const TDateTime b = TnvedDay(2030, 1, 1), e = TnvedDay(2020, 12, 31); // a gap in validity
    const TDateTime one = TnvedDay(2023, 5, 1);
    // Dates are day numbers with the time as the fraction, and 0 stands for none. Whole days are
    // compared: 0.9 is 21:36, and the code is in force at that hour on its first day as well as on
    // its last.
    const struct
    {
        TDateTime date, begin, end;
        int status;
    } cases[] = {
        {0, b, e, 0},                    // no date
        {TnvedDay(2025, 1, 1), 0, 0, 0}, // no dates
        {TnvedDay(2021, 1, 1), TnvedDay(2022, 1, 1), 0, 1},
        {TnvedDay(2022, 1, 1) + 0.9, TnvedDay(2022, 1, 1), 0, 0},
        {TnvedDay(2021, 1, 1), 0, TnvedDay(2020, 1, 1), 2},
        {TnvedDay(2020, 1, 1) + 0.9, 0, TnvedDay(2020, 1, 1), 0}, // the whole last day
        {TnvedDay(2025, 6, 1), b, e, 3},
        {TnvedDay(2019, 6, 1), b, e, 0},
        {TnvedDay(2031, 6, 1), b, e, 4},
        {one + 0.5, one, one, 0},
        {TnvedDay(2023, 5, 2), one, one, 4},
        {TnvedDay(2023, 4, 30), one, one, 0},
        {TnvedDay(2019, 1, 1), TnvedDay(2020, 1, 1), TnvedDay(2021, 1, 1), 4},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CodeValidityStatus(c.date, c.begin, c.end), c.status)
            << DateTimeToQDate(c.date).toString().toStdString();
    QString message;
    // False means there is nothing to tell the user, as a special shipment is no mistake.
    EXPECT_FALSE(TnvedCheckMessage(TnvedCodeSpecialShipment, QStringLiteral("x"), message));
    EXPECT_TRUE(TnvedCheckMessage(3, QStringLiteral("x"), message));
    EXPECT_EQ(message, QStringLiteral("Код \"x\" не действует"));
}

// The shipped file keeps its dates as text: a day, a day with a time, or nothing usable.
TEST_F(TdmTnvedTest, ReadsTextDatesOfTheFile)
{
    // The query takes its connection from the table and selects constants only, so the texts do
    // not depend on what the file holds.
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm->Tnved4);
    q->SetSQLText(QStringLiteral("SELECT '2022-01-01' AS A, '2022-01-01T18:30:00' AS B, ' 2021-12-31 ' AS C, "
                                 "'' AS D, 'когда-то' AS E, NULL AS F, '2022-02-30' AS G, '2022-1x-01' AS H, "
                                 "'2024-02-29 и далее' AS I FROM TNVED4 LIMIT 1"));
    q->Open();
    // The constants come once per row of TNVED4, so an empty table would give no row to read.
    ASSERT_FALSE(q->IsEmpty());
    const TDateTime day = TnvedDay(2022, 1, 1);
    // Spaces around the day are dropped, and a tail after it is ignored (I). A day that the
    // calendar lacks, such as 30 February, gives 0 and is not moved into March. In B, 18:30 is
    // 0.75 of a day for 18 hours plus 1/48 for the half hour.
    const struct
    {
        const char *field;
        TDateTime date;
    } cases[] = {{"A", day},
                 {"B", day + 0.75 + 1.0 / 48},
                 {"C", TnvedDay(2021, 12, 31)},
                 {"D", 0},
                 {"E", 0},
                 {"F", 0},
                 {"G", 0},
                 {"H", 0},
                 {"I", TnvedDay(2024, 2, 29)}};
    // The tolerance of 1e-6 of a day is under a tenth of a second: enough for rounding of the time
    // fraction, too small to hide a wrong minute.
    for (const auto &c : cases)
        EXPECT_NEAR(TnvedFieldDate(q->FieldByName(QLatin1String(c.field))), c.date, 1e-6) << c.field;
    // A missing field reads as no date, so callers may pass the result of a failed field search.
    EXPECT_EQ(TnvedFieldDate(nullptr), 0);
}

TEST_F(TdmTnvedTest, RateRowsCoverTheirRangeOfCodes)
{
    QString sql;
    // No source table is given; the call is made for the text of the query, returned through the
    // last argument.
    BuildTnvedAllQuery(nullptr, 1, 2, QStringLiteral("x"), -1, QStringLiteral("112"),
                       QStringLiteral("AND 1=1"), QStringLiteral("CODEMIN"), &sql);
    // Nines fill a short code up to the end of its range: 010121 becomes 0101219999, which is not
    // below 0101210000, so the row still covers that code.
    EXPECT_TRUE(sql.contains(QStringLiteral("SUBSTR(CODEMIN || '9999999999', 1, 10) >= :CODE")))
        << "single quotes: our connections refuse double-quoted strings";
    EXPECT_TRUE(sql.contains(QStringLiteral("and CU = :CU \nand PRIM is NULL\nAND 1=1\norder by CODEMIN")));
    // rows of 0101 and of 010121 both cover 0101210000: the longer beginning wins
    TRateInfo info;
    EXPECT_EQ(dm->GetRateInfo(kTnvedVersion, 1, QStringLiteral("0101210000"), info),
              QStringLiteral("81-УЧ от 05.10.2021"));
    EXPECT_EQ(info.CodeMin, QStringLiteral("010121"));
    // 0101290000 does not begin with 010121, so the row of 0101 answers, with its own document.
    EXPECT_EQ(dm->GetRateDocText(kTnvedVersion, 1, QStringLiteral("0101290000")),
              QStringLiteral("   Док.№ 80-УЧ от 14.09.2021"));
    // The same info is passed again on purpose: it still holds the row found before, and a miss
    // has to empty it.
    EXPECT_EQ(dm->GetRateInfo(kTnvedVersion, 1, QStringLiteral("0201100000"), info), QString());
    EXPECT_TRUE(info.DocNumber.isEmpty());
    // CODEMIN 2710 with CODEMAX 2710 covers every code of 2710, not 2711
    EXPECT_TRUE(dm->HasRateRows(kTnvedVersion, 0, QStringLiteral("2710199800")));
    EXPECT_FALSE(dm->HasRateRows(kTnvedVersion, 0, QStringLiteral("2711110000")));
    // CODEMIN 01 to CODEMAX 97: the whole nomenclature
    EXPECT_TRUE(dm->HasRateRows(kTnvedVersion, 3, QStringLiteral("9701100000")));
    EXPECT_TRUE(dm->HasRateVariants(kTnvedVersion, 1, QStringLiteral("0101210000"), NowDateTime(), {}));
    EXPECT_FALSE(dm->HasRateVariants(kTnvedVersion, 1, QStringLiteral("0101290000"), NowDateTime(), {}));
    // The two calls differ in the country alone, so the different answers show that the origin
    // takes part in the choice.
    EXPECT_TRUE(dm->HasRateVariants(kTnvedVersion, 30, QStringLiteral("8703231981"), NowDateTime(),
                                    QStringLiteral("156")));
    EXPECT_FALSE(dm->HasRateVariants(kTnvedVersion, 30, QStringLiteral("8703231981"), NowDateTime(),
                                     QStringLiteral("392")));
}

TEST_F(TdmTnvedTest, FeaturesSpecialDutiesAndRows)
{
    EXPECT_TRUE(dm->HasFeatureRow(kTnvedVersion, QStringLiteral("2208201200"), QStringLiteral("01")));
    // The opposite question, with the last two arguments the other way round: feature first, then
    // code. Both are strings, so the compiler does not notice a swap.
    EXPECT_FALSE(dm->NoFeatureRow(kTnvedVersion, QStringLiteral("01"), QStringLiteral("2208201200")));
    EXPECT_FALSE(dm->HasFeatureRow(kTnvedVersion, QStringLiteral("2208201200"), QStringLiteral("02")));
    EXPECT_TRUE(dm->NoFeatureRow(kTnvedVersion, QStringLiteral("02"), QStringLiteral("2208201200")));
    EXPECT_TRUE(dm->HasSpecialDutyRows(kTnvedVersion, QStringLiteral("8418102002"), QStringLiteral("156"),
                                       NowDateTime()));
    EXPECT_FALSE(dm->HasSpecialDutyRows(kTnvedVersion, QStringLiteral("8418102002"), QStringLiteral("840"),
                                        NowDateTime()));
    EXPECT_EQ(
        dm->OpenTnvedCCRow(kTnvedVersion, QStringLiteral("8703231981"), QStringLiteral("???"))->RecordCount(),
        2)
        << "\"???\": every other country";
    EXPECT_EQ(
        dm->OpenTnvedCCRow(kTnvedVersion, QStringLiteral("8703231981"), QStringLiteral("156"))->RecordCount(),
        1);
    EXPECT_EQ(
        dm->OpenTnvedCURow(kTnvedVersion, QStringLiteral("2204101100"), QStringLiteral("398"))->RecordCount(),
        1);
    // A code without a rate row gives an empty query, not a null one, so the result can be used
    // directly.
    EXPECT_TRUE(dm->OpenTnvedRow(kTnvedVersion, QStringLiteral("0301110000"))->IsEmpty());
}

// What F5 charges besides the duty: the special and anti-dumping rows of a
// Chinese origin, with their box 47 codes; none for another origin.
TEST_F(TdmTnvedTest, TheOriginsOtherDutiesAreItsBaseRowsInForce)
{
    // Each row is put together as PRIZNAK:MIN:TAMPLAT, so "16:5:2070" is a rate of 5 with code
    // 2070. The list is compared in order.
    QStringList found;
    for (const QVariantMap &row :
         dm->OtherDutyRows(kTnvedVersion, QStringLiteral("8418102002"), QStringLiteral("156"), NowDateTime()))
        found << QStringLiteral("%1:%2:%3")
                     .arg(row.value(QStringLiteral("PRIZNAK")).toString(),
                          row.value(QStringLiteral("MIN")).toString(),
                          row.value(QStringLiteral("TAMPLAT")).toString());
    EXPECT_EQ(found, (QStringList{QStringLiteral("16:5:2070"), QStringLiteral("19:15.1:2060")}));
    EXPECT_TRUE(
        dm->OtherDutyRows(kTnvedVersion, QStringLiteral("8418102002"), QStringLiteral("840"), NowDateTime())
            .isEmpty());
}

TEST_F(TdmTnvedTest, TheRateTextIsCalculatedOnlyWhileProcessing)
{
    // Closes and opens the table each time, so that the calculated field is worked out under the
    // present value of CalcSuppressed and no earlier text is read.
    const auto firstText = [&] {
        dm->TnvedAll->Close();
        dm->TnvedAll->Open();
        dm->TnvedAll->First();
        return dm->TnvedAll->FieldByName(QStringLiteral("txtCalc"))->AsString();
    };
    EXPECT_TRUE(firstText().isEmpty()) << "before the first STARTPROCESSING";
    dm->CalcSuppressed = false;
    EXPECT_FALSE(firstText().isEmpty());
    dm->CalcSuppressed = true;
    EXPECT_TRUE(firstText().isEmpty());
}

TEST_F(TdmTnvedTest, ClosingTheTreeClosesTheGoodsAndTheirDetails)
{
    // All five are opened, but only the tree is closed below. The closing has to pass from the
    // tree to Tnved4 and on to its details.
    for (TcdsTable *t : {dm->TnvTree, dm->Tnved4, dm->Tnved, dm->TnvedCU, dm->TnvedCC})
        t->Open();
    dm->TnvTree->Close();
    for (TcdsTable *t : {dm->Tnved4, dm->Tnved, dm->TnvedCU, dm->TnvedCC})
        EXPECT_FALSE(t->Active()) << t->objectName().toStdString();
}

TEST(TTnvStruct, TypingZeroWhileEditingEmptiesTheField)
{
    TDataSet ds;
    ds.FieldDefs().Add(QStringLiteral("typemin"), ftString, 4);
    ds.CreateDataSet();
    TField *f = ds.Fields(0);
    // Attached before the row is appended, so each assignment while editing runs the handler.
    f->OnChange = &TTnvStruct::Zero2EmptyChange;
    ds.Append();
    f->SetAsString(QStringLiteral("0"));
    EXPECT_TRUE(f->IsNull() || f->AsString().isEmpty());
    // Only the value "0" itself is emptied; a number that ends in a zero is kept.
    f->SetAsString(QStringLiteral("10"));
    EXPECT_EQ(f->AsString(), QStringLiteral("10"));
    // The handler is taken off so that a "0" can be stored at all; it is then called by hand on
    // the posted row.
    f->OnChange = nullptr;
    f->SetAsString(QStringLiteral("0"));
    ds.Post();
    TTnvStruct::Zero2EmptyChange(f); // while browsing the value stays
    EXPECT_EQ(f->AsString(), QStringLiteral("0"));
}

TEST_F(TdmTnvedFixture, LoadsTheVersionsBegunByTodayOnce)
{
    // The variable may be set in the environment of the run, and it would load the third version
    // too.
    qunsetenv("ZRN_ALL_TNVED_VERSIONS");
    dm->OpenTables();
    EXPECT_EQ(versions->GetCount(), 2) << "tomorrow's version is not loaded";
    ComPtr<IZRNTnvedVersion> v;
    ASSERT_EQ(versions->GetCurrent(v.put()), S_OK);
    EXPECT_EQ(v->GetVersion(), 2022);
    // A second opening must not add the versions again, which would make the count 4.
    dm->OpenTables();
    EXPECT_EQ(versions->GetCount(), 2) << "once per run";
    EXPECT_TRUE(answers.texts().isEmpty());
}

TEST_F(TdmTnvedFixture, AllVersionsWhenAskedAndAWarningWithoutOneForToday)
{
    qputenv("ZRN_ALL_TNVED_VERSIONS", "1");
    // The variable is read during this call. It belongs to the whole process, so it is cleared
    // again right after.
    dm->LoadVersions();
    qunsetenv("ZRN_ALL_TNVED_VERSIONS");
    EXPECT_EQ(versions->GetCount(), 3);
    ComPtr<IZRNTnvedVersion> v;
    // Tomorrow's version is found by its own first day. Its number, 2030, says nothing about when
    // it begins.
    ASSERT_TRUE(versions->FindForDate(QDateToDateTime(QDate::currentDate().addDays(1)), v.put()));
    EXPECT_EQ(v->GetVersion(), 2030);
}

class TdmTnvedNoVersion : public TTnvedHost
{
protected:
    // Gives the host another file to work on, made in the test's own directory.
    QString DatabaseFile() override
    {
        return TnvedNoVersionFile(dir.filePath(QStringLiteral("tnved-old.db3")));
    }
};

TEST_F(TdmTnvedNoVersion, WarnsWhenNoVersionIsValidToday)
{
    // Queued first, because the warning is shown while the tables are opened.
    answers.answer(idOk);
    dm->OpenTables();
    EXPECT_EQ(answers.texts(),
              QStringList{QStringLiteral("Внимание!\r\nВ программе отсутствует версия ТН ВЭД на текущую "
                                         "дату\r\nНеобходимо обновить программу.")});
    ComPtr<IZRNTnvedVersion> v;
    // With no version for today there is no current one either: the call fails and does not offer
    // an older version instead.
    EXPECT_EQ(versions->GetCurrent(v.put()), E_FAIL);
}

TEST_F(TdmTnvedFixture, ChecksTheFixtureCodesValidity)
{
    const TDateTime today = NowDateTime();
    // The four codes give the four statuses other than 0 when checked against the present day.
    EXPECT_EQ(dm->CheckTnvedCode(kTnvedVersion, QStringLiteral("9999000001"), today, false), 3);
    EXPECT_EQ(dm->CheckTnvedCode(kTnvedVersion, QStringLiteral("9999000002"), today, false), 2);
    EXPECT_EQ(dm->CheckTnvedCode(kTnvedVersion, QStringLiteral("9999000003"), today, false), 4);
    EXPECT_EQ(dm->CheckTnvedCode(kTnvedVersion, QStringLiteral("9999000004"), today, false), 1);
}

// A copy of the shipped file whose import duty of three codes comes as a
// number, as a text the column cannot take as a number, and as null.
class TdmTnvedMixedRates : public TTnvedHost
{
protected:
    // The shipped file is copied first, and the three rows go into the copy. The connection ends
    // with the function, before the caller receives the path.
    QString DatabaseFile() override
    {
        const QString path = dir.filePath(QStringLiteral("tnved-mixed.db3"));
        TnvedCopyShipped(path);
        TSqliteConnection c(path, {});
        // SQLite stores a type with each value and not with the column, so a word can stand in the
        // same column as 7.5 and null.
        for (const char *values :
             {"'9999000011', 7.5, '1'", "'9999000012', 'пять', '1'", "'9999000013', NULL, NULL"})
            c.Execute(QStringLiteral("insert into tnved (VERSION, CODE, IMP, IMPEDI) values (2022, %1)")
                          .arg(QString::fromUtf8(values)));
        return path;
    }
};

// The rate row the module keeps for one code after another reads as the
// query opened afresh for each code: the same fields, values and texts, also
// when a column's value changes its type or a code has no row.
TEST_F(TdmTnvedMixedRates, TheKeptRateRowReadsAsAQueryOpenedAfresh)
{
    // The order matters, since the kept row is filled again for each code: number, text, null and
    // no row follow one another, and some codes return later, so a type or value left from the
    // code before would show.
    const char *const codes[] = {"2204101100", "9999000011", "9999000012", "9999000013", "0301110000",
                                 "9999000011", "0101291000", "9999000012", "2204101100"};
    // The query opened afresh is the measure. A failed ASSERT leaves only this lambda, so the
    // remaining codes are still compared.
    const auto compare = [this](const QString &code) {
        SCOPED_TRACE(code.toStdString());
        const std::unique_ptr<TcdsQuery> fresh = dm->OpenTnvedRow(kTnvedVersion, code);
        TDataSet *kept = dm->TnvedRateRow(kTnvedVersion, code);
        ASSERT_EQ(kept->IsEmpty(), fresh->IsEmpty());
        ASSERT_EQ(kept->FieldCount(), fresh->FieldCount());
        for (int i = 0; i < fresh->FieldCount(); ++i) {
            TField *a = fresh->Fields(i), *b = kept->Fields(i);
            EXPECT_EQ(b->FieldName(), a->FieldName());
            EXPECT_EQ(b->IsNull(), a->IsNull()) << a->FieldName().toStdString();
            EXPECT_EQ(b->AsString(), a->AsString()) << a->FieldName().toStdString();
            // A null has no value whose type could be compared.
            if (!a->IsNull()) {
                EXPECT_EQ(b->DataType(), a->DataType()) << a->FieldName().toStdString();
            }
        }
        TTnvRateTexts texts, keptTexts;
        FillRateTexts(fresh.get(), nullptr, texts, QString());
        // Asks for the row of the same code a second time, so a repeated request is covered as
        // well.
        FillRateTexts(dm->TnvedRateRow(kTnvedVersion, code), nullptr, keptTexts, QString());
        EXPECT_EQ(keptTexts, texts);
    };
    for (const char *code : codes)
        compare(QString::fromLatin1(code));
    TTnvRateTexts texts;
    FillRateTexts(dm->TnvedRateRow(kTnvedVersion, QStringLiteral("9999000012")), nullptr, texts, QString());
    // A rate that is not a number is shown as it is stored, with the percent sign after it, and is
    // not turned into 0.
    EXPECT_EQ(texts[1], QStringLiteral("пять%"));

    // the tables closed and opened again: the rows are read anew
    dm->CloseTables();
    dm->OpenTables();
    // This code was read before the tables were closed, so a row kept from that time must still
    // agree with a new query.
    compare(QStringLiteral("9999000011"));
    EXPECT_EQ(dm->CheckTnvedCode(kTnvedVersion, QStringLiteral("9999000011"), NowDateTime(), false),
              TnvedCodeMissing)
        << "a rate row without its goods row";
    // The counterpart: a code with its goods row is still found after the tables were opened
    // again.
    EXPECT_EQ(dm->CheckTnvedCode(kTnvedVersion, QStringLiteral("2204101100"), NowDateTime(), false), 0);
}

} // namespace
