// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/controls/cald.h"

#include <QtCore/QLocale>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCalendarWidget>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <memory>

namespace {

// Builds a fixed-size date dialog around a QCalendarWidget and offers it to callers as one modal
// call. The calendar's selected date is the dialog's only record of the date: the arrows, the
// today button and paging all go through SetDate, which selects the day, turns to its page and
// refreshes the caption. SelectDateDlg runs a new dialog and leaves its last date in this
// variable, from which SelectedDate answers. Callers therefore run SelectDateDlg first, check its
// result and then fetch the date; the next run overwrites it.
TDateTime s_selectedDate = 0;

QToolButton *caldArrow(QWidget *parent, const QString &name, Qt::ArrowType arrow, const QString &hint)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setArrowType(arrow);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}

QPushButton *caldButton(QWidget *parent, const QString &name, const QString &text, const QString &hint)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    return b;
}

} // namespace

TfmCald::TfmCald(QWidget *parent) : TDForm(parent)
{
    setObjectName(QStringLiteral("fmCald"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Выбор даты"));

    m_calendar = new QCalendarWidget(this);
    m_calendar->setObjectName(QStringLiteral("Calendar"));
    m_calendar->setToolTip(QStringLiteral("Числа месяца"));
    m_calendar->setFirstDayOfWeek(Qt::Monday);
    m_calendar->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    // The arrow buttons built below replace the calendar's own navigation bar.
    m_calendar->setNavigationBarVisible(false);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setGridVisible(true);

    auto *nav = new QHBoxLayout;
    // Each pair shares one step function, called with -1 or 1. The connections hold their own copy
    // of it, because they outlive this constructor, while the captured `nav` is used only during
    // the calls below.
    auto addPair = [&](const QString &label, const QString &prevName, const QString &prevHint,
                       const QString &nextName, const QString &nextHint, auto step) {
        QToolButton *prev = caldArrow(this, prevName, Qt::LeftArrow, prevHint);
        QToolButton *next = caldArrow(this, nextName, Qt::RightArrow, nextHint);
        connect(prev, &QToolButton::clicked, this, [this, step] { step(this, -1); });
        connect(next, &QToolButton::clicked, this, [this, step] { step(this, 1); });
        nav->addWidget(prev);
        nav->addWidget(new QLabel(label, this));
        nav->addWidget(next);
    };
    addPair(QStringLiteral("Год"), QStringLiteral("btnPrevYear"), QStringLiteral("Предыдущий год"),
            QStringLiteral("btnNextYear"), QStringLiteral("Следующий год"),
            [](TfmCald *f, int n) { f->MoveYears(n); });
    nav->addStretch();
    addPair(QStringLiteral("Месяц"), QStringLiteral("btnPrevMonth"), QStringLiteral("Предыдущий месяц"),
            QStringLiteral("btnNextMonth"), QStringLiteral("Следующий месяц"),
            [](TfmCald *f, int n) { f->MoveMonths(n); });

    QPushButton *today = caldButton(this, QStringLiteral("btnToday"), QStringLiteral("Сегодня"),
                                    QStringLiteral("Установиться на текущую дату"));
    QPushButton *ok =
        caldButton(this, QStringLiteral("btnOk"), QStringLiteral("Выбор"), QStringLiteral("Выбор даты"));
    QPushButton *cancel = caldButton(this, QStringLiteral("btnCancel"), QStringLiteral("Выход"),
                                     QStringLiteral("Выход без выбора"));
    ok->setDefault(true);
    connect(today, &QPushButton::clicked, this, [this] { SetDate(QDate::currentDate()); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Double-clicking a day or pressing Enter on it closes the dialog like the OK button.
    connect(m_calendar, &QCalendarWidget::activated, this, &QDialog::accept);
    connect(m_calendar, &QCalendarWidget::selectionChanged, this, &TfmCald::updateCaption);
    connect(m_calendar, &QCalendarWidget::currentPageChanged, this, [this](int year, int month) {
        // Paging the calendar keeps the day where the month has it.
        const QDate d = Date();
        // Nothing is done when the selected date already lies on the shown page, which also ends
        // the chain of signals that SetDate starts. Paging from 31 January to February 2023 takes
        // min(31, 28) - 1 = 27 days after the 1st, which is 28 February.
        if (d.year() != year || d.month() != month)
            SetDate(
                QDate(year, month, 1).addDays(std::min(d.day(), QDate(year, month, 1).daysInMonth()) - 1));
    });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(today);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto *root = new QVBoxLayout(this);
    root->addLayout(nav);
    root->addWidget(m_calendar);
    root->addLayout(buttons);
    // The size hint comes from the layouts, so the size can be fixed only after they are filled.
    setFixedSize(sizeHint());
    // No selection signal has reached updateCaption yet, so the first caption is set by hand.
    updateCaption();
}

QString TfmCald::FormatCaption(QDate date)
{
    // The locale is fixed, so the month name is Russian whatever the system language: 5 March 2024
    // gives "5 марта 2024 г.".
    return QLocale(QLocale::Russian, QLocale::Russia).toString(date, QStringLiteral("d MMMM yyyy")) +
           QStringLiteral(" г.");
}

QDate TfmCald::Date() const
{
    return m_calendar->selectedDate();
}

void TfmCald::SetDate(QDate date)
{
    // The date is selected before the page is turned, so the currentPageChanged handler finds the
    // month already matching and leaves the day alone.
    m_calendar->setSelectedDate(date);
    m_calendar->setCurrentPage(date.year(), date.month());
    updateCaption();
}

void TfmCald::MoveYears(int years)
{
    SetDate(Date().addYears(years)); // 29 February becomes 28 February
}

void TfmCald::MoveMonths(int months)
{
    SetDate(Date().addMonths(months)); // 31 March becomes 30 April
}

// The help file name is left as the caller passed it; only the command and the context number are
// filled in.
bool TfmCald::GetHelpContext(QString &, int &command, int &data)
{
    command = 1; // by context number
    data = 18500;
    return true;
}

void TfmCald::updateCaption()
{
    setWindowTitle(FormatCaption(Date()));
}

TDateTime SelectedDate()
{
    return s_selectedDate;
}

int SelectDateDlg(TDateTime date)
{
    auto dialog = std::make_unique<TfmCald>();
    // A zero date, such as one not yet filled in, opens the calendar on today.
    dialog->SetDate(date < 2.0 ? QDate::currentDate() : DateTimeToQDate(date));
    const int result = dialog->exec();
    // The date is read while the dialog still exists and whatever the result was. A QDate has no
    // time of day, so the time part of `date` is not carried over.
    s_selectedDate = QDateToDateTime(dialog->Date());
    return result;
}
