// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The dialog "Документ" that asks for a document's number, date and payer,
// and the phrase-dictionary helpers of payment documents. Main thread.

#include "calc/calc_global.h"

#include <QtCore/QDate>
#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include <functional>

class QDateEdit;
class QGroupBox;
class QLineEdit;

// A document's number and date, with the payer organisation (OGRN, INN, KPP).
struct TPayDocument
{
    QString Number;
    QDate Date;
    QString Ogrn;
    QString Inn;
    QString Kpp;
};

class CALC_EXPORT TfmDocNumber : public QDialog
{
    Q_OBJECT
public:
    TfmDocNumber(const QString &caption, const QString &phraseGroup, bool showOrganisation,
                 QWidget *parent = nullptr);

    QLineEdit *edNumber = nullptr;
    QDateEdit *edDate = nullptr; // the minimum date stands for no date (shown blank)
    QGroupBox *gbOrganisation = nullptr;
    QLineEdit *edOgrn = nullptr;
    QLineEdit *edInn = nullptr;
    QLineEdit *edKpp = nullptr;

    void SetValues(const TPayDocument &values);
    TPayDocument Values() const;
    QDate DateValue() const;
    // "Заполнить": closes with OK when number and date are set, else moves the focus to what is missing.
    void FillClick();
    // F4/F3: the organisation register on the organisation's edits, else the phrase dictionary.
    void SelectClick();
    // "Добавить в справочник фраз": the number and date as a phrase of the group.
    void AddToPhrasesClick();

private:
    QString m_group;
    bool m_organisation;
};

// Shows the dialog with the values; on "Заполнить" they take the edits (the
// organisation only when shown) and the answer is true.
CALC_EXPORT bool ShowDocNumberDialog(const QString &caption, const QString &phraseGroup, TPayDocument &values,
                                     bool showOrganisation);

// A payment document chosen from the phrases of the group (F1 number, D1 date,
// F5..F7 OGRN, INN, KPP); true on a choice.
CALC_EXPORT bool SelectDocFromPhrases(const QString &hint, const QString &phraseGroup, TPayDocument &values,
                                      bool showOrganisation);
// Stores the document as a phrase of the group: F1 number, F5 OGRN, F6 INN, F7 KPP, D1 date.
CALC_EXPORT void AddPaymentDocToPhrases(const QString &phraseGroup, const TPayDocument &values);
// The same with the number and the date only.
CALC_EXPORT void AddDocToPhrases(const QString &phraseGroup, const QString &number, const QDate &date);

// An organisation of the register chosen for the INN: OGRN, INN and KPP
// (the KPP of the applicant's address when it has one); true on a choice.
CALC_EXPORT bool SelectPayerOrganisation(const QString &inn, TPayDocument &values);

// How the dialog is run (tests answer for the user); returns the previous runner.
using TDocNumberRunner = std::function<int(TfmDocNumber &dialog)>;
CALC_EXPORT TDocNumberRunner SetDocNumberRunner(TDocNumberRunner runner);
