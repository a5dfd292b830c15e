// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"

#include <QtCore/QDate>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <functional>
#include <optional>

class TField;
struct TPrefRec;

// The preference codes of box 36 (G361 fees, G362 duty, G363 excise, G364
// VAT): the flag bits of a code in the classifier Kod_pref, the subfields'
// defaults and the documented preference coefficient of a commodity code.
// The fixed codes (G36OrdinaryCode, G36NoneCode), the e-prefixes
// (IsEPrefix, SelectEPrefixByDate) and the box's defaults GetG36Default and
// FillG36Defaults are the declaration model's names (g36codes.h); the forms
// of the defaults are installed from here by InstallGoodsMaintenance().
// Nothing is cached between calls. Main thread only.

// SIGN of the classifier row (TYPE = subfield, CODE = the code upper-cased);
// 0 when there is none or the sign is not a number.
EXCHANGE_EXPORT int GetPrefCodeSign(int subfield, const QString &code);
// The bits of that sign: 0x01 free, 0x02 bound to the customs mode, 0x04,
// 0x08 undefined.
EXCHANGE_EXPORT bool IsFreePrefCode(int subfield, const QString &code);
EXCHANGE_EXPORT bool IsModePrefCode(int subfield, const QString &code);
EXCHANGE_EXPORT bool HasPrefSignBit2(int subfield, const QString &code);
EXCHANGE_EXPORT bool IsUndefPrefCode(int subfield, const QString &code);
// Bit 0x10 of the sign, asked only when the rate field (may be null) holds 0.
EXCHANGE_EXPORT bool IsZeroRatePrefCode(int subfield, const QString &code, TField *rate);
// The text is as long as a full code of the subfield (1 for subfield 3, else 2).
EXCHANGE_EXPORT bool IsG36CodeComplete(int subfield, const QString &text);
// The classifier TYPE of a box 36 field by its subfield suffix: "" 1, "2" 2,
// "7" 3, "8" 4, anything else the default.
EXCHANGE_EXPORT int G36FieldKindToPrefType(const QString &suffix, int defaultType);

// The documented coefficient (MIN rounded to two decimals, 0 when empty),
// preference, document number and date of the commodity code for the
// country of origin (numeric or two-letter code) on the date, from the
// nomenclature's rows of sign 18. False, the record untouched, while the data
// module's change lock is set or for an empty code or country; otherwise the
// record's Found tells whether a row was found. Errors of the query raise.
EXCHANGE_EXPORT bool GetKoeffByDate(const QString &goodsCode, const QString &country, TPrefRec &rec,
                                    const QDate &date);

// The nomenclature's first row of the range query (the SQL text and its
// parameters VERSION, PRZ, CODE, TYPEMIN, D); an empty map for no row,
// nullopt when there is no nomenclature to ask. The program's form opens it
// on the nomenclature database; tests put their own here.
using TKoeffRowSource =
    std::function<std::optional<QVariantMap>(const QString &sql, const QVariantMap &params)>;
EXCHANGE_EXPORT TKoeffRowSource &KoeffRowSource();

// The forms of the declaration model's box 36 defaults (for the installer).
EXCHANGE_EXPORT QString PrefCodesG36Default(int settingsType, int subfield, int kind, TField *rate,
                                            const QString &infix);
EXCHANGE_EXPORT void PrefCodesFillG36Defaults();
