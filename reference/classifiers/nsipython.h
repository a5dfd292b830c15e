// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reference/reference_global.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

class TPyObject;
struct TFieldLines;

// A classifier chosen in a selection dialog of the script package: the host
// hands the dialog a start value, a date and a title and reads the chosen row
// back as a dictionary. Subclasses name the module and keep what they need of
// the row. Made per call; main thread (the interpreter's).
class REFERENCE_EXPORT TZRNNSIPython
{
public:
    virtual ~TZRNNSIPython() = default;

    // The dotted name of the script module.
    virtual QString GetModuleName() const;
    // The module's selection function.
    virtual TPyObject GetSelectFunction(const TPyObject &module) const;
    // One entry of the chosen row (the name in capitals; a date for the date
    // fields, else the value's text); the answer does not stop the walk.
    virtual bool SetResultValue(const QString &name, const QVariant &value);
    virtual bool IsDateField(const QString &name) const;

    // Runs the dialog: init = the parameters ("Name=Value" lines) as a dict
    // under their names in capitals, or the start value without them;
    // filter_date only for a valid `date`; title; select_result. With
    // `selectResult`, answers whether a row came back; without, true. A
    // module that cannot be imported raises EPythonError; an error inside the
    // dialog is shown and gives no row.
    bool Execute(const QString &startValue, const QString &title, const QStringList *parameters,
                 bool selectResult, const QDateTime &date);
    // The keyword arguments Execute hands the selection function.
    static QVariantMap SelectKeywords(const QString &startValue, const QString &title,
                                      const QStringList *parameters, bool selectResult,
                                      const QDateTime &date);
    // False for None or anything but a dict; else every entry that is not
    // None goes to SetResultValue, and true.
    bool ReadResult(const TPyObject &result);
};

// The customs-office dialog "gtd.nsi.ktam": keeps CODE and DBEGIN.
class REFERENCE_EXPORT TZRNKtamPython : public TZRNNSIPython
{
public:
    QString GetModuleName() const override;
    bool SetResultValue(const QString &name, const QVariant &value) override;

    QString Code;
    QDate Begin;
};

// The container dialog "gtd.nsi.container" (function "select_f"): keeps CODE
// in LastContainerCode.
class REFERENCE_EXPORT TZRNContainer_fPython : public TZRNNSIPython
{
public:
    QString GetModuleName() const override;
    TPyObject GetSelectFunction(const TPyObject &module) const override;
    bool SetResultValue(const QString &name, const QVariant &value) override;
};

// The container code chosen last.
REFERENCE_EXPORT extern QString LastContainerCode;

// The customs-office dialog under `title`: on a choice `code` becomes the
// chosen CODE and `date` the row's DBEGIN.
REFERENCE_EXPORT bool SelectKtamViaScript(const QString &title, QString &code, QDateTime &date,
                                          const QStringList *parameters = nullptr);
// A customs office chosen from `startCode` ("10000000" when blank) on `date`;
// the chosen office goes to the LastKtam values and into `list`. True when a
// row was chosen.
REFERENCE_EXPORT bool SelectKtam(const QString &title, const QString &startCode, TFieldLines *list,
                                 const QDateTime &date);
// The same with the dialog's parameters as "init"; the date is the
// parameter DAT, or now (the time of day too) when DAT is empty. A DAT that
// is not a date raises EZRNError naming it.
REFERENCE_EXPORT bool SelectKtamByParams(const QString &title, const QStringList &parameters,
                                         TFieldLines *list);
// The customs-office dialog for viewing only; true.
REFERENCE_EXPORT bool ShowKtamList(const QString &title, const QDateTime &date);

// The dialog "Часто используемые характеристики контейнеров", the parameter
// CODE given when `code` is not empty.
REFERENCE_EXPORT bool SelectContainerCharacteristics(const QString &code, bool selectResult,
                                                     const QDateTime &date);
// A container code chosen: `code` becomes the chosen CODE.
REFERENCE_EXPORT bool SelectContainerCode(QString &code, const QDateTime &date);
