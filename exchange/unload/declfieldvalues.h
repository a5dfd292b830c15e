// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>

class TDataSet;

// The field-value functions of the declaration's own member files (head,
// goods items, box 44 documents, vehicle cards, the adjustment's goods
// groups), read from the current records of dm and dd. Each answers true
// when it serves the output name; names it does not serve go on to
// CommonUnloadFieldValue. Main thread only.

EXCHANGE_EXPORT bool DeclHeadFieldValue(const QString &field, QVariant &value, bool &ok, TDataSet *source);
EXCHANGE_EXPORT bool GoodsFieldValue(const QString &field, QVariant &value, bool &ok, TDataSet *source);
EXCHANGE_EXPORT bool G44DocFieldValue(const QString &field, QVariant &value, bool &ok, TDataSet *source);
EXCHANGE_EXPORT bool KdtGoodsQuantityValue(const QString &field, QVariant &value, bool &ok, TDataSet *source);
EXCHANGE_EXPORT bool VehicleCardFieldValue(const QString &field, QVariant &value, bool &ok, TDataSet *source);
// "1" for the default sign letter, "2" for a later goods item of an
// aggregated declaration, else empty.
EXCHANGE_EXPORT QString GoodsSignValue(const QString &sign);

// What one declaration's export counts while it writes its files and the
// head and goods records then report (RECTRANS, RECTECHD ...).
struct TUnloadDeclCounts
{
    int boxBPayments = 0;         // RECPLATV
    int paymentOrders = 0;        // RECSUMPP
    int transportRows = 0;        // RECTRANS: records written to DBRTRANS.DBF
    QHash<QString, int> g44Docs;  // G32 -> records of DBRTECHD.DBF
    QHash<QString, int> doc10013; // G32 -> records of DBRUSLT.DBF
    QHash<QString, int> kmpRows;  // G32 -> records of DBRKMP.DBF
};
EXCHANGE_EXPORT TUnloadDeclCounts &UnloadDeclCounts();

// The G451 of the customs value declaration kept in the table archive (the
// payment calculation's): box 45.1 of the current goods item in the archived
// DTS No.1, else the default text.
using TArchivedDtsNumberHook = std::function<QString(const QString &defaultText)>;
EXCHANGE_EXPORT TArchivedDtsNumberHook &ArchivedDtsNumberHook();
EXCHANGE_EXPORT QString GetArchivedDtsNumber(const QString &defaultText);
