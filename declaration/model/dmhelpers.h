// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/intf/zrn_variants.h"
#include "declaration/declaration_global.h"
#include "platform/db/dbtypes.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <functional>

class TcdsTable;
class TDataSet;
class TField;

// Small services on the current declaration of dm (and its current goods
// item) that windows, print texts, export and the calculation call. Look-ups
// that find nothing give the empty text (payment values 0); database and
// script failures pass on. Key fields are ";"-separated; values are typed
// values (an object counts as its class name). Main thread only.

// --- rows by key and joined values ---
using TRecordCallback = std::function<void(TDataSet *row)>;
// Writes the values into the row of the key (a new one when absent or when
// always appending); a row limit above 0 first deletes every row of a key
// that has that many. Nothing is written when no value is filled.
DECLARATION_EXPORT void SetTableRecord(TcdsTable *table, const QString &keyFields,
                                       const TVarRecArray &keyValues, const TRecordCallback &callback,
                                       int rowLimit, bool alwaysAppend, const TVarRecArray &values,
                                       const QStringList &fieldNames);
// SetTableRecord on Decl_G44, the document name filled from G441.
DECLARATION_EXPORT void SetDeclG44Record(const QString &keyFields, const TVarRecArray &keyValues,
                                         int rowLimit, bool alwaysAppend, const TVarRecArray &values,
                                         const QStringList &fieldNames);
// The field of the first (or, joined, every) box-44 row of the key; goods
// number -1 is the current goods item. A null date-time reads "0".
DECLARATION_EXPORT QString GetDeclG44FieldValues(const QString &keyFields, const TVarRecArray &keyValues,
                                                 int goodsNumber, bool joinAll, const QString &separator,
                                                 const QString &fieldName);
// Mode 0 keys on GR_DOC, mode 1 on GR_DOC;G441, for the current goods item.
DECLARATION_EXPORT QString GetDeclG44Value(const TVarRecArray &keyValues, int mode, const QString &fieldName);
DECLARATION_EXPORT QString JoinTableValues(TcdsTable *table, const QString &keyFields,
                                           const TVarRecArray &keyValues, const QString &nd, bool distinct,
                                           int goodsNumber, int *count, bool joinAll,
                                           const QString &separator, const QStringList &prefixes,
                                           const QStringList &fieldNames);
DECLARATION_EXPORT QString JoinTableValuesForDecl(TcdsTable *table, const QString &keyFields,
                                                  const TVarRecArray &keyValues, bool distinct,
                                                  int goodsNumber, int *count, bool joinAll,
                                                  const QString &separator, const QStringList &prefixes,
                                                  const QStringList &fieldNames);
DECLARATION_EXPORT QString JoinTableValuesAll(TcdsTable *table, const QString &keyFields,
                                              const TVarRecArray &keyValues, const QString &separator,
                                              const QStringList &prefixes, const QStringList &fieldNames);
DECLARATION_EXPORT QString JoinDeclG44Values(const QString &keyFields, const TVarRecArray &keyValues,
                                             bool distinct, int goodsNumber, int *count, bool joinAll,
                                             const QString &separator, const QStringList &prefixes,
                                             const QStringList &fieldNames);
// GR_DOC := the group of G441 ("01".."14"), of the table's current row.
DECLARATION_EXPORT void SetG44DocGroup(TDataSet *table);

// --- payments ---
DECLARATION_EXPORT QVariant GetGBPaymentValue(int kind, const QString &gb1_1, const QString &fieldName);
DECLARATION_EXPORT QVariant GetGBPaymentValueDefault(int kind, const QString &fieldName);
DECLARATION_EXPORT QString GetDeclG47Value(int goodsNumber, const QString &letter, const QString &fieldName);
DECLARATION_EXPORT bool IsGoodsSelected(int npp, int g32);
DECLARATION_EXPORT bool IsCurrentGoodsSelected(int npp);
DECLARATION_EXPORT bool IsGoodsSelectedForPrint(int npp);

// --- goods items ---
struct TOtherGoodsLine
{
    QString text;
    TBookmark bookmark;
};
// "%3d - %-11.11s - %s" of every goods item but n, with its bookmark.
DECLARATION_EXPORT QList<TOtherGoodsLine> BuildOtherGoodsList(int goodsNumber);
DECLARATION_EXPORT void FillTraceQuantity();
DECLARATION_EXPORT void MarkAllGoodsDts();
// field := value in every row of its table, when "ctG361" may be filled.
DECLARATION_EXPORT void SetG361ForAllGoods(TField *field, const QString &value);
// G42 of the current goods item in the declaration currency G221.
DECLARATION_EXPORT QString GetGoodsPriceInDeclCurrency();
// The goods currency, "643" when there is none.
DECLARATION_EXPORT QString GetGoodsCurrencyOrRub();
// Raises "В декларации всего один товар!" for a declaration of one goods item.
DECLARATION_EXPORT void CheckMoreThanOneGoods();
DECLARATION_EXPORT bool IsCountryInListedGroup(const QString &country);
DECLARATION_EXPORT bool AreDeclCountriesInListedGroup();

// --- identification means ---
DECLARATION_EXPORT int CountIdentificationMeans(const QString &guid);
DECLARATION_EXPORT void CopyIdentificationMeans(const QString &sourceNd, const QString &targetNd);

// --- values and texts ---
DECLARATION_EXPORT QString FormatAmount42(bool showZero, double value);
// The entered text of a number or date field normalised into it: a date must
// be one ("Неверная дата: %1"), a number one ("Неверное число: %1"); boxes 42
// and 45 are rounded to the decimals of "ТочностьОкругления42", box 46 to 2.
// An empty text clears the field; a text field takes the text as it stands.
// Nothing is written when the value stays.
DECLARATION_EXPORT void ApplyFieldValueRule(TField *field, const QString &text);
DECLARATION_EXPORT QString FormatAmountField(TField *amount, TField *unit);
DECLARATION_EXPORT void SetFieldQuiet(TField *field, const QString &text);
DECLARATION_EXPORT void NormalizeCurrencyField(TField *field);
// "К" or "О" (Latin K and O count as their Cyrillic twins), else empty.
DECLARATION_EXPORT QString NormalizeSignLetter(const QString &text);
DECLARATION_EXPORT QString GetDefaultSignLetter();
DECLARATION_EXPORT QString GetDefaultCountryCode();
DECLARATION_EXPORT bool IsVariantFilled(const QVariant &value);
// The registration number (or ND) as a file name: "/" becomes "_", and so
// does every character but letters, digits, "_", "." and "-"; no leading dot.
DECLARATION_EXPORT QString GetDeclFileName();
DECLARATION_EXPORT void SaveCurrentId(TDataSet *table);
DECLARATION_EXPORT void LocateSavedId(TDataSet *table);
// zrncalc.tamplat.gettamplat for the kind.
DECLARATION_EXPORT QString GetCalcTemplate(const QString &kind);
// The transport documents text of box 44 over all goods items. The box 44
// texts install the routine that makes it; without one the text is empty
// and the log says once that it is not built yet.
using TG44TransportDocsTextAll = std::function<QString()>;
DECLARATION_EXPORT TG44TransportDocsTextAll SetG44TransportDocsTextAll(TG44TransportDocsTextAll routine);
DECLARATION_EXPORT void GetG44TransportDocsTextAll(QString &text);
