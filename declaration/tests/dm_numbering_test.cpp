// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/tests/dm_fixture.h"

namespace {

// The numbering cases look this text up among the recorded dialog texts as a whole entry, so it
// has to match the shown question character for character, including the \r\n and the inner
// quotes.
const QString s_newYearQuestion = QStringLiteral("Начать нумерацию ДТ в новом году с единицы?\r\nПри ответе "
                                                 "\"Нет\" продолжится сквозная нумерация ДТ прошлого года.");

// Each test gets a fresh workplace with Decl open and a clock it sets itself. Rows of earlier
// declarations or of other workplaces are put in by SQL through stored, while the declaration
// under test goes through Append and Post, where the numbering happens.
class TdmNumbering : public ::testing::Test
{
protected:
    void SetUp() override { m.Decl->Open(); }
    void today(int y, int mo, int d)
    {
        // The lambda outlives this call, so the date parts are captured by value. The time of day
        // is fixed because only the date enters the expected numbers.
        m.Now = [=] { return QDateTime(QDate(y, mo, d), QTime(9, 30)); };
    }
    // A stored declaration of the numbering triple.
    void stored(const QString &nd, const QString &year, const QString &place, int valnum)
    {
        // The values are spliced into the statement text, so a quote in one would break it; the
        // tests pass plain literals. The INSERT bypasses Append, so the row keeps exactly the
        // triple given here and is not numbered by the module.
        w.exec(m.Decl, QStringLiteral("INSERT INTO \"Decl\" (\"ND\", \"Year\", \"Place\", \"Valnum\") VALUES "
                                      "('%1', '%2', '%3', %4)")
                           .arg(nd, year, place)
                           .arg(valnum));
    }
    QString field(const char *name) const { return m.Decl->FieldByName(QLatin1String(name))->AsString(); }

    TDialogAnswers answers;
    TDmWorkplace w;
    // Initialisers run in declaration order and this one dereferences w.dm, so w must stay
    // declared above m.
    Tdm &m = *w.dm;
};

// One case is a date, the rows already stored, the answer to the new-year question and the full
// number expected. The date and the number also yield the expected Year and Valnum, so these are
// not listed separately.
struct TNumberCase
{
    const char *name;
    QDate today;
    QList<std::tuple<const char *, const char *, int>> stored; // Year, Place, Valnum
    int answer;                                                // 0: no question
    const char *nd;
};

class TdmNumberingCases : public TdmNumbering, public ::testing::WithParamInterface<TNumberCase>
{
};

TEST_P(TdmNumberingCases, NewDeclarationGetsTheNumberOfItsYearAndWorkplace)
{
    // The order matters: the clock, the old rows and the dialog answer must all be in place before
    // Append, since that is where the number is worked out and the question asked.
    const TNumberCase &c = GetParam();
    today(c.today.year(), c.today.month(), c.today.day());
    int i = 0;
    for (const auto &[year, place, valnum] : c.stored)
        stored(QStringLiteral("OLD%1").arg(++i), QLatin1String(year), QLatin1String(place), valnum);
    if (c.answer)
        answers.answer(c.answer);
    m.Decl->Append();
    EXPECT_EQ(field("ND"), QLatin1String(c.nd));
    // Checks both directions: the question must appear when the case has an answer, and must not
    // appear when answer is 0.
    EXPECT_EQ(answers.texts().contains(s_newYearQuestion), c.answer != 0);
    EXPECT_EQ(field("Place"), QStringLiteral("01"));
    // The last five digits of the number are the Valnum: "10702030/010325/0100042" gives "00042",
    // so 42. The "01" before them is the Place.
    EXPECT_EQ(field("Valnum").toInt(), QLatin1String(c.nd).right(5).toInt());
    // Years before 2023 are stored as one digit and later ones as two: 2022 gives "2", 2025 gives
    // "25".
    EXPECT_EQ(field("Year"), c.today.year() < 2023 ? QString::number(c.today.year() % 10)
                                                   : QString::number(c.today.year() % 100));
    m.Decl->Post();
    EXPECT_EQ(w.count(m.Decl, QLatin1String(c.nd)), 1);
}

// The highest Valnum of the same year and workplace is continued: 41 in place 01 gives 42, and the
// 99 of place 02 does not count. With rows from just the previous year the answer decides: after
// 57, idYes gives 1 and idNo gives 58. A row from two years back raises no question and gives 1.
// In 2022 the date part has a single year digit, hence 31122.
INSTANTIATE_TEST_SUITE_P(
    Years, TdmNumberingCases,
    ::testing::Values(
        TNumberCase{"first_ever", QDate(2025, 1, 10), {}, 0, "10702030/100125/0100001"},
        TNumberCase{"same_year",
                    QDate(2025, 3, 1),
                    {{"25", "01", 41}, {"25", "02", 99}},
                    0,
                    "10702030/010325/0100042"},
        TNumberCase{
            "other_workplace_only", QDate(2025, 3, 1), {{"25", "02", 99}}, 0, "10702030/010325/0100001"},
        TNumberCase{
            "new_year_2023_restart", QDate(2023, 1, 10), {{"2", "01", 57}}, idYes, "10702030/100123/0100001"},
        TNumberCase{
            "new_year_2023_continue", QDate(2023, 1, 10), {{"2", "01", 57}}, idNo, "10702030/100123/0100058"},
        TNumberCase{
            "new_year_2025_restart", QDate(2025, 1, 10), {{"24", "01", 7}}, idYes, "10702030/100125/0100001"},
        TNumberCase{
            "new_year_2025_continue", QDate(2025, 1, 10), {{"24", "01", 7}}, idNo, "10702030/100125/0100008"},
        TNumberCase{"one_digit_year", QDate(2022, 12, 31), {{"2", "01", 3}}, 0, "10702030/31122/0100004"},
        TNumberCase{"two_years_ago_does_not_count",
                    QDate(2025, 1, 10),
                    {{"23", "01", 5}},
                    0,
                    "10702030/100125/0100001"}),
    [](const ::testing::TestParamInfo<TNumberCase> &info) { return std::string(info.param.name); });

TEST_F(TdmNumbering, NewRecordFillsTheDeclarationsOwnFields)
{
    today(2025, 4, 1);
    // The spaces must be trimmed and the six digits padded on the left to eight, which gives
    // 00702030.
    TDmSettings::set("ДекларантТаможенныйПост", " 702030 ");
    // Asking for the next number does not use it up: the Append below still gets 0100001.
    EXPECT_EQ(GenerateNextND(), QStringLiteral("00702030/010425/0100001")) << "the post code padded";
    m.Decl->Append();
    EXPECT_EQ(field("ND"), QStringLiteral("00702030/010425/0100001"));
    EXPECT_EQ(m.Decl->FieldByName(QStringLiteral("G542"))->AsVariant().toDate(), QDate(2025, 4, 1));
    EXPECT_EQ(m.Decl->FieldByName(QStringLiteral("G5421"))->AsVariant().toDate(), QDate(2025, 4, 1));
    EXPECT_TRUE(m.Decl->FieldByName(QStringLiteral("ELS"))->AsBoolean());
    EXPECT_FALSE(m.Decl->FieldByName(QStringLiteral("Corrected"))->AsBoolean());
    EXPECT_FALSE(m.Decl->FieldByName(QStringLiteral("Deposit"))->AsBoolean());
    // 36 characters is the length of a GUID written with dashes and without braces.
    EXPECT_EQ(field("NDUID").size(), 36);
    m.Decl->Cancel();

    // while loading the copied row keeps its own values
    m.SetCopying(true);
    // With copying on, Append must leave ND null; otherwise the new number would stand in the way
    // of the values copied into the row.
    m.Decl->Append();
    EXPECT_TRUE(m.Decl->FieldByName(QStringLiteral("ND"))->IsNull());
    m.Decl->Cancel();
    m.SetCopying(false);
}

// The number given by Append is provisional, since nothing is stored until Post. Post therefore
// has to look again: 1 was free at Append, is taken by the time of Post, and the row goes out with
// 2.
TEST_F(TdmNumbering, ANumberTakenMeanwhileIsReplacedBeforeTheRowIsSent)
{
    today(2025, 4, 1);
    m.Decl->Append();
    ASSERT_EQ(field("ND"), QStringLiteral("10702030/010425/0100001"));
    // another workplace with the same number stores its declaration first
    stored(QStringLiteral("10702030/010425/0100001"), QStringLiteral("25"), QStringLiteral("01"), 1);
    m.Decl->Post();
    EXPECT_EQ(field("ND"), QStringLiteral("10702030/010425/0100002"));
    // Valnum must move together with ND, or later numbers would be counted from a wrong value.
    EXPECT_EQ(field("Valnum"), QStringLiteral("2"));
    EXPECT_EQ(w.count(m.Decl, QStringLiteral("10702030/010425/0100002")), 1);
}

// Here the check before Post finds the number free and the clash shows up only at the insert, so
// the refusal by the database has to lead to a new number and a second attempt.
TEST_F(TdmNumbering, TheDatabaseRefusesASecondUseOfANumberAndTheRowIsRenumbered)
{
    today(2025, 4, 1);
    // The other workplace stores its row between this one's check and its insert.
    const TDataSet::TNotifyEvent check = m.Decl->BeforePost;
    // The rival row is inserted once. Should the handler run again for the renumbered row, a
    // second insert of the same triple would itself be refused.
    bool raced = false;
    // Assigning BeforePost replaces the module's own handler, so the saved copy is called first
    // and the rival row follows it.
    m.Decl->BeforePost = [&](TDataSet *ds) {
        check(ds);
        if (!raced) {
            raced = true;
            // ND differs from the declaration's number on purpose: the clash is in Year, Place and
            // Valnum alone.
            stored(QStringLiteral("OTHER"), QStringLiteral("25"), QStringLiteral("01"), 1);
        }
    };
    m.Decl->Append();
    m.Decl->Post();
    EXPECT_EQ(field("ND"), QStringLiteral("10702030/010425/0100002"));
    EXPECT_EQ(w.count(m.Decl, QStringLiteral("10702030/010425/0100002")), 1);
    EXPECT_EQ(m.Decl->ChangeCount(), 0) << "nothing left to send";

    // the numbering index stands in the database
    int rows = 0;
    // 25, 01, 2 is the triple the declaration has just taken, while the ND is new, so the refusal
    // comes from the triple. ExecSQL reports it as a result code.
    EXPECT_NE(
        w.manager->ExecSQL(QStringLiteral("Данные"),
                           QStringLiteral("INSERT INTO \"Decl\" (\"ND\", \"Year\", \"Place\", \"Valnum\") "
                                          "VALUES ('DUP', '25', '01', 2)"),
                           nullptr, false, &rows),
        S_OK);
}

// Covers the plain counter of ODoc and the numbering within a group, where the next number is the
// group's highest plus one, or 1 for a group without rows.
TEST_F(TdmNumbering, NextNumbersOfOtherTables)
{
    EXPECT_EQ(m.GetNextODocId(), 1);
    TDmWorkplace::append(m.ODoc, {{QStringLiteral("ND"), QStringLiteral("A")}, {QStringLiteral("Type"), 2}});
    EXPECT_EQ(m.GetNextODocId(), 2) << "after the engine's first row number";

    // Without its master, Opis can take rows of freely chosen ND values with no declaration
    // present.
    m.Opis->SetMasterSource(nullptr);
    m.Opis->Open();
    // The gap between 4 and 9 tells highest plus one (10) from a count of rows (3). Spliced into a
    // condition as text, this group value would hold for each row, and the 50 of group B would
    // then give 51.
    for (int n : {4, 9})
        TDmWorkplace::append(m.Opis, {{QStringLiteral("ND"), QStringLiteral("A\" OR \"1\"=\"1")},
                                      {QStringLiteral("TLIST"), 1},
                                      {QStringLiteral("Npp"), n}});
    TDmWorkplace::append(m.Opis, {{QStringLiteral("ND"), QStringLiteral("B")},
                                  {QStringLiteral("TLIST"), 1},
                                  {QStringLiteral("Npp"), 50}});
    m.Opis->Append();
    m.SetNextNumberInGroup(QStringLiteral("A\" OR \"1\"=\"1"), QStringLiteral("ND"),
                           m.Opis->FieldByName(QStringLiteral("Npp")));
    EXPECT_EQ(m.Opis->FieldByName(QStringLiteral("Npp"))->AsInteger(), 10) << "the group value is a value";
    m.Opis->Cancel();
    m.Opis->Append();
    m.SetNextNumberInGroup(QStringLiteral("C"), QStringLiteral("ND"),
                           m.Opis->FieldByName(QStringLiteral("Npp")));
    EXPECT_EQ(m.Opis->FieldByName(QStringLiteral("Npp"))->AsInteger(), 1);
    m.Opis->Cancel();
}

} // namespace
