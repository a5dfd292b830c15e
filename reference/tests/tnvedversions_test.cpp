// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/core/hostserver.h"
#include "reference/nomenclature/tnvedversions.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/expectthrow.h"

#include <QtCore/QDate>

#include <gtest/gtest.h>

namespace {

// TDateTime counts days, so hours go in as a fraction: 23.5 adds 23.5 / 24, about 0.979, and stays
// within the same calendar day.
TDateTime VersionsDay(int year, int month, int day, double hours = 0)
{
    return QDateToDateTime(QDate(year, month, day)) + hours / 24;
}

class TZRNTnvedVersionManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The query captures this, so TearDown has to put the previous one back before the fixture
        // and its manager are destroyed.
        m_previous = SetHostServerQuery([this](REFIID iid, void **object) {
            return offered ? manager->QueryInterface(iid, object) : E_NOINTERFACE;
        });
    }
    void TearDown() override { SetHostServerQuery(m_previous); }
    void add(int number, TDateTime begin, TDateTime end)
    {
        // The temporary ComPtr drops its reference when the statement ends. The tests read the
        // versions later, so they rely on Add keeping a reference of its own.
        manager->Add(
            MakeCom<TZRNTnvedVersion>(number, QStringLiteral("v%1").arg(number), QString(), begin, end)
                .get());
    }
    int found(TDateTime date)
    {
        ComPtr<IZRNTnvedVersion> v;
        // -1 stands for "no version", so a failed search compares as a plain number and v is not
        // touched while it is null.
        return manager->FindForDate(date, v.put()) ? v->GetVersion() : -1;
    }

    ComPtr<TZRNTnvedVersionManager> manager = MakeCom<TZRNTnvedVersionManager>();
    // Set to false, it makes the host answer E_NOINTERFACE for every interface, as if no manager
    // were registered.
    bool offered = true;

private:
    THostServerQuery m_previous;
};

TEST_F(TZRNTnvedVersionManagerTest, AnEmptyListFindsNothingAndFallsBackToTheYearTwoYearsBack)
{
    EXPECT_EQ(manager->GetMaxVersion(), 3);
    EXPECT_EQ(found(0), -1);
    ComPtr<IZRNTnvedVersionList> list;
    ASSERT_EQ(manager->GetList(list.put()), S_OK);
    ComPtr<IZRNTnvedVersion> v;
    EXPECT_EQ(list->Next(v.put()), E_FAIL);
    // The expected year is computed from today's date, because the fallback moves with the
    // calendar.
    EXPECT_EQ(GetTnvedVersionForDate(true, 0), QDate::currentDate().year() - 2);
    ComPtr<IZRNTnvedVersion> current;
    EXPECT_EQ(manager->GetCurrent(current.put()), E_FAIL);
}

TEST_F(TZRNTnvedVersionManagerTest, FindsTheVersionOfADateByTheRules)
{
    // added newest DBEGIN first, as the data module does
    add(2022, VersionsDay(2022, 1, 1), VersionsDay(2024, 12, 31));
    add(2017, VersionsDay(2017, 1, 1), VersionsDay(2022, 6, 30)); // overlaps the newer one
    add(2010, VersionsDay(2010, 1, 1), 0);                        // never found by its range
    EXPECT_EQ(found(VersionsDay(2024, 12, 31, 23.5)), 2022) << "the whole last day";
    // The latest end in the list is 2024-12-31, of version 2022, so a date one day past it still
    // gets 2022 instead of nothing.
    EXPECT_EQ(found(VersionsDay(2025, 1, 1)), 2022) << "after the latest end: the latest-ending version";
    EXPECT_EQ(found(VersionsDay(2022, 3, 1)), 2022) << "two cover the date: the one added first";
    EXPECT_EQ(found(VersionsDay(2021, 12, 31, 12)), 2017);
    // 2012-05-05 lies before version 2017 begins and before the latest end, so neither a range nor
    // the latest-ending rule can answer it.
    EXPECT_EQ(found(VersionsDay(2012, 5, 5)), -1) << "DEND 0 is never in range";
    ComPtr<IZRNTnvedVersion> v;
    ASSERT_TRUE(manager->FindByNumber(2100, v.put()));
    EXPECT_EQ(v->GetVersion(), 2022) << "a number above all answers the highest";
    ASSERT_TRUE(manager->FindByNumber(2017, v.put()));
    EXPECT_EQ(v->GetVersion(), 2017);
    EXPECT_FALSE(manager->FindByNumber(2011, v.put()));
    EXPECT_EQ(manager->GetMaxVersion(), 2022);
    EXPECT_EQ(manager->GetCount(), 3);
    // 2018-01-01 falls to version 2017 alone and makes it current. The failing call for 2000 must
    // then leave that choice as it was.
    ASSERT_EQ(manager->SetCurrentForDate(VersionsDay(2018, 1, 1), v.put()), S_OK);
    EXPECT_EQ(manager->SetCurrentForDate(VersionsDay(2000, 1, 1), v.put()), E_FAIL);
    ASSERT_EQ(manager->GetCurrent(v.put()), S_OK);
    EXPECT_EQ(v->GetVersion(), 2017) << "a failed search leaves the current version";
}

TEST_F(TZRNTnvedVersionManagerTest, TheListSeesVersionsAddedAfterItAndStaysAtItsEnd)
{
    ComPtr<IZRNTnvedVersionList> list;
    manager->GetList(list.put());
    add(2022, VersionsDay(2022, 1, 1), VersionsDay(2099, 12, 31));
    ComPtr<IZRNTnvedVersion> v;
    // The list was taken while the manager was still empty, so this hit shows that it reads the
    // manager's versions as it goes, not a copy made by GetList.
    ASSERT_EQ(list->Next(v.put()), S_OK);
    EXPECT_EQ(v->GetVersion(), 2022);
    EXPECT_EQ(list->Next(v.put()), E_FAIL);
    add(2023, VersionsDay(2023, 1, 1), VersionsDay(2099, 12, 31));
    EXPECT_EQ(list->Next(v.put()), E_FAIL) << "past the end for good";
}

TEST_F(TZRNTnvedVersionManagerTest, AFutureDateWithoutAVersionTellsOnceAndAnswersThisYear)
{
    // The end in 2091 also keeps the latest-ending rule from answering a date one year ahead.
    add(2090, VersionsDay(2090, 1, 1), VersionsDay(2091, 1, 1)); // nothing for the dates asked
    TDialogAnswers answers;
    answers.answerAndTick(idOk);
    const TDateTime future = QDateToDateTime(QDate::currentDate().addYears(1));
    EXPECT_EQ(GetTnvedVersionForDate(false, future), QDate::currentDate().year());
    EXPECT_EQ(GetTnvedVersionForDate(false, VersionsDay(2000, 1, 1)), QDate::currentDate().year() - 2);
    ASSERT_EQ(answers.texts(), QStringList{QStringLiteral("Не найдена версия ТН ВЭД для указанной даты")})
        << "not shown again in this run once the user said so";
    // The Find function throws where GetTnvedVersionForDate falls back to a year.
    EXPECT_THROW(FindTnvedVersionForDate(future), ETnvedVersionNotFound);
    offered = false;
    EXPECT_THROW_TEXT(FindTnvedVersionForDate(0), EZRNError,
                      QStringLiteral("Интерфейс IZRNTnvedVersions не поддерживается"));
    QString code = QStringLiteral("0101210000");
    // Both variables can be changed by the call, so the code is compared again after the refusal.
    int version = 2022;
    EXPECT_FALSE(SelectTnvedCodeInVersion(version, code)) << "no selection service: no";
    EXPECT_EQ(code, QStringLiteral("0101210000"));
}

} // namespace
