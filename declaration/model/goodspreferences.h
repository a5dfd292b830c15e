// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QDate>
#include <QtCore/QString>

class TDataSet;
class TField;

// The preferences of box 36 of a goods item (G361 fees, G362 duty, G363
// excise, G364 VAT) from its payments, the field settings and the country
// preference regimes, asking before every change of the duty preference.
// Main thread only.

// A documented country preference of the nomenclature's coefficient table.
struct TPrefRec
{
    float Min = 0;
    QString Pref;
    QString DocN;
    QDate DocDate;
    bool Found = false;
};

// `goods`: dm.Doblist (null) or dm.kdt_dob; the payment fields always come
// from dm.Doblist's current row.
DECLARATION_EXPORT void FillGoodsPreferences(bool ask, TDataSet *goods = nullptr);
// While one lives, FillGoodsPreferences reads the country rates (dm.DoblistCC)
// once, at the first goods item with its number, rather than for every goods
// item: for a bulk writer of one declaration, made after its own deletions,
// whose later changes of those rows all go through the table.
class DECLARATION_EXPORT TCountryRatesReadOnce
{
public:
    TCountryRatesReadOnce();
    ~TCountryRatesReadOnce();
    TCountryRatesReadOnce(const TCountryRatesReadOnce &) = delete;
    TCountryRatesReadOnce &operator=(const TCountryRatesReadOnce &) = delete;

private:
    bool m_saved;
};
DECLARATION_EXPORT void ApplyCountryPreferenceRules(TDataSet *header, TDataSet *goods, TDataSet *payments,
                                                    int declType);
// The rule of a goods item's country of origin (G34 of dm.Doblist or dm.kdt_dob).
DECLARATION_EXPORT void ApplyCountryOfOrigin(TField *g34);
// The coefficient row of the code whose TYPEMIN is the country's numeric
// code, valid on the calculation date. Nothing while loading.
DECLARATION_EXPORT bool GetPrefRecByCalcDate(const QString &goodsCode, const QString &country, TPrefRec &rec);
// The commodity code begins with one of the codes of the Vietnam trigger measure.
DECLARATION_EXPORT bool IsVietnamTriggerCode(const QString &goodsCode);
