// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "platform/db/dbtypes.h"
#include "reference/classifiers/nsipython.h"

#include <QtCore/QString>

class TField;

// The country classifier OKSMT: the numeric code KOD ("643"), the letter code
// ABC2 ("RU"), the short name KRNAIM and the area tokens KOD_AR. Every look-up
// asks the database manager and never opens the classifier's dataset; only
// SelectCountry moves it. Main thread.

// The country dialog of the script package ("gtd.nsi.oksmt"): keeps KOD,
// ABC2 and KRNAIM of the chosen row.
class DECLARATION_EXPORT TZRNOksmtPython : public TZRNNSIPython
{
public:
    QString GetModuleName() const override;
    bool SetResultValue(const QString &name, const QVariant &value) override;
};

// The last country chosen.
DECLARATION_EXPORT extern QString OksmtSelectedKod;
DECLARATION_EXPORT extern QString OksmtSelectedAbc2;
DECLARATION_EXPORT extern QString OksmtSelectedName;

// Chooses a country (filter date 0: none); on a choice OKSMT is opened and
// put on the chosen KOD. True when chosen and found.
DECLARATION_EXPORT bool SelectCountry(const QString &initialCode, const QString &title, TDateTime filterDate);
// The dialog for looking only.
DECLARATION_EXPORT bool ShowCountryClassifier(const QString &title, TDateTime filterDate);

// 3 digits: the ABC2 of that KOD (the text unchanged when none); else unchanged.
DECLARATION_EXPORT QString CountryCodeToAbc2(const QString &code);
// 2 characters, not all digits: the KOD of that ABC2 (unchanged when none); else unchanged.
DECLARATION_EXPORT QString CountryAbc2ToCode(const QString &code);
// The ABC2 of the short name; empty when none.
DECLARATION_EXPORT QString CountryNameToAbc2(const QString &name);
// The field's code as ABC2, upper-cased, written only when it differs.
DECLARATION_EXPORT void CountryFieldToAbc2(TField *field);
// Empty code: empty. 3 characters by KOD, any other length by ABC2; the
// row's field as text, or the default when there is no row.
DECLARATION_EXPORT QString GetCountryField(const QString &code, const QString &fieldName,
                                           const QString &defaultValue);
DECLARATION_EXPORT bool SameCountry(const QString &a, const QString &b);
DECLARATION_EXPORT bool CountryInArea(const QString &area, const QString &country);
// The letter code (the numeric one when OKSMT lacks it) of the country whose
// customs service owns the office.
DECLARATION_EXPORT QString CustomsOfficeCountry(const QString &office);
// "S_IMPORT" from 12.10.2021 on, "S_IMPORT21" before.
DECLARATION_EXPORT QString ImportTableName(TDateTime date);
