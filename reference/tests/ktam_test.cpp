// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/intf/dbtools.h"
#include "reference/classifiers/ktam.h"
#include "reference/tests/nsi_fixture.h"

namespace {

using KtamLookup = TNsiHost;

// One lookup: a code, a moment, and what both functions must answer for it. The moment carries a
// time of day so that cases can sit at either edge of a day.
struct TKtamCase
{
    const char *code;
    QDateTime date;
    bool valid;
    const char *name; // what GetCustomsOfficeName answers with the default "-"
};

} // namespace

// The teaching set's post 10001010 was renamed on 2020-01-01 (the old row ends
// on 2019-12-31); post 10001020 opened on 2010-01-01 and has no end.
TEST_F(KtamLookup, ValidityByDayWhateverTheTime)
{
    // The pairs straddle a change of day. At 23:59 on 2019-12-31 the old row still answers, and
    // one minute later the renamed row does.
    const TKtamCase cases[] = {
        {"10001010", QDateTime(QDate(2019, 12, 31), QTime(23, 59)), true, "Учебный пост №1"},
        {"10001010", QDateTime(QDate(2020, 1, 1), QTime(0, 0)), true, "Учебный пост №1 (переименован)"},
        {"10001020", QDateTime(QDate(2009, 12, 31), QTime(23, 59)), false, "-"},
        {"10001020", QDateTime(QDate(2010, 1, 1), QTime(0, 0)), true, "Учебный пост №2"},
        {"10001020", QDateTime(QDate(2099, 6, 1), QTime(12, 0)), true, "Учебный пост №2"},
        {"", QDateTime(QDate(2024, 1, 1), QTime(0, 0)), false, "-"},
        {"99999999", QDateTime(QDate(2024, 1, 1), QTime(0, 0)), false, "-"},
    };
    for (const TKtamCase &c : cases) {
        // The cases share the same checks, so the code and moment are added to a failure message
        // to tell which one failed.
        SCOPED_TRACE(std::string(c.code) + ' ' + c.date.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(KtamCodeValid(QString::fromUtf8(c.code), c.date), c.valid);
        EXPECT_EQ(GetCustomsOfficeName(QString::fromUtf8(c.code), QStringLiteral("-"), c.date),
                  QString::fromUtf8(c.name));
    }
}

TEST_F(KtamLookup, LoadsTheChosenOfficeIntoTheLastValuesAndTheList)
{
    TFieldLines list;
    // A line with the same name must be replaced, while the unrelated OTHER line must survive.
    list.lines = {QStringLiteral("NAMT=старое"), QStringLiteral("OTHER=1")};
    // Holds as many entries as `lines`, with no field attached to either line.
    list.fields = {nullptr, nullptr};
    ASSERT_TRUE(LoadKtamRecord(QStringLiteral("10001010"), &list, QDate(2020, 1, 1)));
    EXPECT_EQ(LastKtamCode, QStringLiteral("10001010"));
    EXPECT_EQ(LastKtamKodt, QStringLiteral("10001"));
    EXPECT_EQ(LastKtamName, QStringLiteral("Учебный пост №1 (переименован)"));
    EXPECT_TRUE(list.lines.contains(QStringLiteral("NAMT=Учебный пост №1 (переименован)")));
    EXPECT_TRUE(list.lines.contains(QStringLiteral("OTHER=1")));
    EXPECT_TRUE(list.lines.contains(QStringLiteral("GOROD=Москва")));
}

TEST_F(KtamLookup, AnOfficeThatIsNotThereChangesNothing)
{
    // Regression: answered true and kept the current row's values as the last choice
    ASSERT_TRUE(LoadKtamRecord(QStringLiteral("10001020"), nullptr, QDate(2010, 1, 1)));
    TFieldLines list;
    // The date has to be the day a row begins, not just a day on which the row is in force. The
    // test above finds the renamed row by 2020-01-01, but no row begins on 2021-05-05.
    EXPECT_FALSE(LoadKtamRecord(QStringLiteral("10001010"), &list, QDate(2021, 5, 5)));
    // The successful load at the start put these values here, so they show that the failed load
    // wrote nothing.
    EXPECT_EQ(LastKtamCode, QStringLiteral("10001020"));
    EXPECT_EQ(LastKtamName, QStringLiteral("Учебный пост №2"));
    EXPECT_TRUE(list.lines.isEmpty());
}
