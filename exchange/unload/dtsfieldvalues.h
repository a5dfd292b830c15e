// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/model/dtsgraphs.h"
#include "exchange/exchange_global.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>
#include <optional>

class TDataSet;
class TField;

// The field-value functions of the customs value declaration's member files
// (SBRHEAD, SBRSSTC, SBRSSCV, SBRDINFO): the DTS head, its goods lines and
// the declaration's goods table of the current declaration or of the stored
// copy that goes with it (StoredUnloadDts). Main thread only.

EXCHANGE_EXPORT bool DtsFieldValueFor(const QString &field, QVariant &value, bool &ok, TDataSet *head,
                                      TDataSet *lines, TDataSet *goods);
EXCHANGE_EXPORT bool DtsGoodsFieldValueFor(const QString &field, QVariant &value, bool &ok, TDataSet *goods,
                                           TDataSet *lines, TDataSet *head, bool stored);
EXCHANGE_EXPORT bool DtsPositionFieldValueFor(const QString &field, QVariant &value, bool &ok,
                                              TDataSet *position);

EXCHANGE_EXPORT bool DtsFieldValue(const QString &field, QVariant &value, bool &ok, TDataSet *source);
EXCHANGE_EXPORT bool StoredDtsFieldValue(const QString &field, QVariant &value, bool &ok, TDataSet *source);
EXCHANGE_EXPORT bool DtsGoodsFieldValue(const QString &field, QVariant &value, bool &ok, TDataSet *source);
EXCHANGE_EXPORT bool StoredDtsGoodsFieldValue(const QString &field, QVariant &value, bool &ok,
                                              TDataSet *source);
EXCHANGE_EXPORT bool DtsPositionFieldValue(const QString &field, QVariant &value, bool &ok, TDataSet *source);
EXCHANGE_EXPORT bool StoredDtsPositionFieldValue(const QString &field, QVariant &value, bool &ok,
                                                 TDataSet *source);

// The goods-line field that holds the currency rate for the head's method
// (D23K, D27K, D18K or D13AK); null when no method applies.
EXCHANGE_EXPORT TField *DtsRateField(TDataSet *head, TDataSet *lines, TDataSet *goods);

// "12B" -> "12Б": a last Latin A..G becomes the Cyrillic capital А..Ж, after
// upper-casing (LatinizeSuffix, of the declaration model, the other way).
EXCHANGE_EXPORT QString CyrillizeSuffix(const QString &text);

// The place of a goods item in the customs value declaration's goods list
// (the payment calculation's sheet layout): its 1-based sheet and line;
// nullopt when the item is not in the layout (the counters then number it).
struct TDtsItemPosition
{
    int sheet = 0;
    int line = 0;
};
using TDtsItemPositionHook = std::function<std::optional<TDtsItemPosition>(
    int form, int flags, const QString &g451, int g32, const QString &g452)>;
EXCHANGE_EXPORT TDtsItemPositionHook &DtsItemPositionHook();
