// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QDate>
#include <QtCore/QList>
#include <QtWidgets/QDialog>

class QDateEdit;
class TDataSet;
class TDataSource;
class TDBGridEh;

// The release information of declarations (decl_reg.G07_DATE) and the
// reference window of the customs hot-line contacts. Main thread.

// "Информация о выпуске ГТД": one date picker, "Продолжить" and "Отмена".
class DECLARATION_EXPORT TfmGtdG07Edit : public QDialog
{
    Q_OBJECT
public:
    explicit TfmGtdG07Edit(QWidget *parent = nullptr);
    QDateEdit *DatePicker() const { return m_date; }

private:
    QDateEdit *m_date;
};

// The dialog starting at the date (today when the date is not valid); true
// with the picked date on "Продолжить".
DECLARATION_EXPORT bool AskReleaseDate(QDate &date);
// Asks the date once (through the list commands' services) and writes it
// into the declaration of every selected row of the list (record numbers),
// or of the current row when none is selected; blocked declarations are
// skipped or end the command as the user answers.
DECLARATION_EXPORT void SetReleaseDate(TDataSet *list, const QList<int> &selected);

// "Контакты «горячих линий» ФТС": a grid over the reference table
// KTAM_CONTACTS, positioned on the first contact of a customs office.
class DECLARATION_EXPORT TfmContacts : public QDialog
{
    Q_OBJECT
public:
    TfmContacts(TDataSet *contacts, QWidget *parent = nullptr);
    TDBGridEh *Grid() const { return m_grid; }

private:
    TDataSource *m_source;
    TDBGridEh *m_grid;
};

// Shows the window over the reference-data module's KTAM_CONTACTS, on the
// first contact of the office when one is given; true when closed with OK.
// Without the table: a message that it is missing, false.
DECLARATION_EXPORT bool ShowHotlineContacts(const QString &customsOffice);
// The window over the contacts given, on the first contact of the office
// (the first contact when the office has none).
DECLARATION_EXPORT bool ShowContactsOn(TDataSet *contacts, const QString &customsOffice);
