// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/controls/cald.h"

#include "tests/support/qtapp.h"
#include "tests/support/screenshot.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCalendarWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace {

// Runs SelectDateDlg(date) and, once the dialog is up, `act` on it.
int runCalendar(TDateTime date, const std::function<void(TfmCald *)> &act)
{
    // QDialog returns 1 for Accepted and 0 for Rejected, so -1 shows that SelectDateDlg gave no
    // result.
    int result = -1;
    RunInEventLoop([&] {
        // The timer is queued before SelectDateDlg blocks and fires inside the dialog's own modal
        // loop, when the dialog is the active modal widget. `act` has to end with a click that
        // closes the dialog, or SelectDateDlg does not return.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<TfmCald *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            act(dialog);
        });
        result = SelectDateDlg(date);
    });
    return result;
}

// Finds the button by object name, so renaming a button in the dialog breaks the tests here. The
// function must stay void: ASSERT_NE leaves it with a plain return, and the caller then goes on.
template <typename T> void clickNamed(TfmCald *dialog, const char *name)
{
    T *button = dialog->findChild<T *>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    button->click();
}

} // namespace

TEST(TfmCald, CaptionShowsTheDateInWords)
{
    EXPECT_EQ(TfmCald::FormatCaption(QDate(2024, 3, 1)), QStringLiteral("1 марта 2024 г."));
    EXPECT_EQ(TfmCald::FormatCaption(QDate(2025, 12, 31)), QStringLiteral("31 декабря 2025 г."));
}

struct TMoveCase
{
    QDate from;
    const char *button;
    QDate to;
};

class TfmCaldMove : public ::testing::TestWithParam<TMoveCase>
{
};

TEST_P(TfmCaldMove, ButtonsMoveByMonthOrYearKeepingAValidDay)
{
    TTestWorkplace wp;
    TfmCald dialog;
    dialog.SetDate(GetParam().from);
    clickNamed<QToolButton>(&dialog, GetParam().button);
    EXPECT_EQ(dialog.Date(), GetParam().to);
    EXPECT_EQ(dialog.windowTitle(), TfmCald::FormatCaption(GetParam().to));
}

// The day is cut to the length of the target month: 31 March goes to 30 April or to 29 February in
// the leap year 2024, and 29 February goes to the 28th in 2025 and 2023. December 15 plus a month
// also moves the year on.
INSTANTIATE_TEST_SUITE_P(Steps, TfmCaldMove,
                         ::testing::Values(TMoveCase{QDate(2024, 3, 31), "btnNextMonth", QDate(2024, 4, 30)},
                                           TMoveCase{QDate(2024, 3, 31), "btnPrevMonth", QDate(2024, 2, 29)},
                                           TMoveCase{QDate(2024, 12, 15), "btnNextMonth", QDate(2025, 1, 15)},
                                           TMoveCase{QDate(2024, 2, 29), "btnNextYear", QDate(2025, 2, 28)},
                                           TMoveCase{QDate(2024, 2, 29), "btnPrevYear", QDate(2023, 2, 28)}));

TEST(TfmCald, NoDateOpensAtTodayAndOkReturnsTheShownDate)
{
    TTestWorkplace wp;
    QString caption;
    // A date of 0 stands for "no date", and the dialog then starts at today. The caption is copied
    // inside the callback, while the dialog is still open.
    const int result = runCalendar(0, [&](TfmCald *dialog) {
        caption = dialog->windowTitle();
        clickNamed<QPushButton>(dialog, "btnOk");
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(DateTimeToQDate(SelectedDate()), QDate::currentDate());
    EXPECT_EQ(caption, TfmCald::FormatCaption(QDate::currentDate()));
}

TEST(TfmCald, CancelStillStoresTheShownDate)
{
    TTestWorkplace wp;
    // The month step turns 31 March into 30 April before Cancel. The result is Rejected, yet
    // SelectedDate() gives the moved date, so callers must look at the result and not at the date
    // to learn whether the user agreed.
    const int result = runCalendar(QDateToDateTime(QDate(2024, 3, 31)), [](TfmCald *dialog) {
        clickNamed<QToolButton>(dialog, "btnNextMonth");
        clickNamed<QPushButton>(dialog, "btnCancel");
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(DateTimeToQDate(SelectedDate()), QDate(2024, 4, 30));
}

TEST(TfmCald, TodayAndHints)
{
    TTestWorkplace wp;
    TfmCald dialog;
    // A date far from today, so that the check after the click cannot pass without btnToday doing
    // its work.
    dialog.SetDate(QDate(2001, 5, 5));
    clickNamed<QPushButton>(&dialog, "btnToday");
    EXPECT_EQ(dialog.Date(), QDate::currentDate());
    EXPECT_EQ(dialog.Calendar()->firstDayOfWeek(), Qt::Monday);
    EXPECT_EQ(dialog.findChild<QPushButton *>(QStringLiteral("btnOk"))->text(), QStringLiteral("Выбор"));
    EXPECT_EQ(dialog.findChild<QToolButton *>(QStringLiteral("btnPrevYear"))->toolTip(),
              QStringLiteral("Предыдущий год"));
    QString file;
    int command = 0, data = 0;
    EXPECT_TRUE(dialog.GetHelpContext(file, command, data));
    EXPECT_EQ(data, 18500);
}

TEST(TfmCald, Screenshot)
{
    TTestWorkplace wp;
    TfmCald dialog;
    dialog.SetDate(QDate(2024, 4, 30));
    dialog.show();
    EXPECT_TRUE(
        SaveWidgetScreenshot(&dialog, ScreenshotFolder(QStringLiteral("screenshots")) + "/calendar.png"));
}
