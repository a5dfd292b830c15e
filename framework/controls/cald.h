// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/forms/udform.h"
#include "framework/framework_global.h"
#include "platform/db/dbtypes.h"

#include <QtCore/QDate>

class QCalendarWidget;
class QPushButton;

// The modal calendar through which windows let the user pick a date. The
// caption always shows the calendar's date as "d mmmm yyyy г.". Controls:
// "Calendar", "btnPrevYear", "btnNextYear", "btnPrevMonth", "btnNextMonth",
// "btnToday", "btnOk", "btnCancel".
class FRAMEWORK_EXPORT TfmCald : public TDForm
{
    Q_OBJECT

public:
    explicit TfmCald(QWidget *parent = nullptr);

    QCalendarWidget *Calendar() const { return m_calendar; }
    QDate Date() const;
    void SetDate(QDate date);
    void MoveYears(int years);
    void MoveMonths(int months);

    bool GetHelpContext(QString &helpFile, int &command, int &data) override;

    static QString FormatCaption(QDate date);

private:
    void updateCaption();

    QCalendarWidget *m_calendar = nullptr;
};

// The date the calendar showed when the dialog last closed (also after
// cancelling; callers use it only on OK).
FRAMEWORK_EXPORT TDateTime SelectedDate();

// Shows the calendar at `date` (today for a date below 2.0) and answers the
// modal result: QDialog::Accepted (OK) or QDialog::Rejected (cancel).
FRAMEWORK_EXPORT int SelectDateDlg(TDateTime date);
