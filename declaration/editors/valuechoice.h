// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The pickers the value choice of supplement fields (Tdm_out::ChooseCode
// and its neighbours, declared in declaration/model/outtypes.h) opens
// besides the two selection services of the reference data, which it asks
// of the host by interface. Each member starts as the program's own picker;
// tests put recording fakes in their place. Main thread only.

#include "declaration/declaration_global.h"
#include "platform/db/dbtypes.h"

#include <QtCore/QDate>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class QWidget;
class TColumnEh;
class TField;
class TfmFrase;

struct DECLARATION_EXPORT TValueChoicePickers
{
    // The classifier `classifier` under `title` from the field's value: on a
    // choice the code goes into the field and, when named, the name into
    // `nameField` of the same record. True when chosen.
    std::function<bool(int classifier, TField *field, const QString &title, const QString &nameField)>
        SelectByPythonDialog;
    // The country picker; the chosen numeric code and short name.
    std::function<bool(const QString &start, const QString &title, const QDate &date, QString &code,
                       QString &name)>
        SelectCountry;
    // The customs-office picker on a date; the chosen code and name.
    std::function<bool(const QString &title, const QString &start, const QDate &date, QString &code,
                       QString &name)>
        SelectKtam;
    // The box-44 document-kind picker in choosing mode within a group, and
    // in its plain form; the chosen code.
    std::function<bool(const QString &title, const QString &start, const QString &group, QString &code)>
        PickG44DocCode;
    std::function<bool(const QString &title, const QString &start, QString &code)> SelectG44DocCode;
    std::function<void(TField *codeField)> FillG44DocName;
    // Whether the code is in the nomenclature valid on the date (0: the
    // version of that date); `stored` the code as the nomenclature keeps it.
    std::function<bool(const QString &code, TDateTime date, QString &stored)> TnvedCodeExists;
    // The currency window on a date; the digital or the letter code.
    std::function<bool(const QString &start, const QDate &date, QString &code)> SelectValutaCode;
    std::function<bool(const QString &start, const QDate &date, QString &code)> SelectValutaLetterCode;
    std::function<bool(double &value)> ShowCalculator;
    // The calendar at `start`; true on OK with the chosen date.
    std::function<bool(TDateTime start, TDateTime &chosen)> SelectDate;
    // The phrase window of a group with one caption (TfmFrase::ShowForControl):
    // its result, the chosen row then being the last chosen phrase.
    std::function<int(const QString &caption, const QString &group, const QStringList &columns,
                      const QStringList &titles)>
        ShowPhrases;
    // ChoosePhrases (several rows when `multi`).
    std::function<int(const QString &caption, const QString &group, const QStringList &columns, bool multi,
                      QList<QStringList> &chosen, const QStringList &titles)>
        ChoosePhrases;
    // ShowPhrases with its edit callback and owner (the field-properties
    // dialog's list of declaration types).
    std::function<int(const QString &caption, const QString &group, const QStringList &columns,
                      const std::function<void(TfmFrase *, TColumnEh *)> &editCallback, QWidget *owner,
                      const QStringList &titles)>
        ShowPhraseList;
    // The declaration-type picker in list mode over a comma-separated list:
    // its modal result (1 OK) and the chosen types joined by ",".
    std::function<int(const QString &listText, QString &chosen)> SelectDeclTypeList;
};

// The pickers in use; a member set to empty is put back to the program's own.
DECLARATION_EXPORT TValueChoicePickers &ValueChoicePickers();
DECLARATION_EXPORT void ResetValueChoicePickers();

// The phrase group of a node's field key: the goods description's maker,
// trade mark and its box 31.14 have groups of their own; any other key is
// its own group.
DECLARATION_EXPORT QString GetPhraseGroupForKey(const QString &key);
// The graph numbers of a customs value declaration that belong to the whole
// declaration, not to one goods item (a Cyrillic "С" read as the Latin one).
DECLARATION_EXPORT bool IsDtsDeclarationWideGraph(const QString &code);
