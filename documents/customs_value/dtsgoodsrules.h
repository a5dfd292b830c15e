// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/documents_global.h"

#include <QtCore/QString>

#include <functional>

// The customs value declaration's (DTS) rules over its goods items that the
// main sheets run when the valuation method changes, and the field settings
// of the sheet. They work on the declaration data module `dm`. Main thread.

// Deletes the currency breakdowns (DTS_GG, DTSGDets) of the declaration `nd`,
// or of its goods item `g` when g > 0, then empties the amount fields of every
// goods-sheet box of the DTS form in the goods items' Dts_dob records. The
// writes go in one transaction. On a database the goods sheets are read
// again unless `reloadSheets` is false (a caller that reads them itself).
DOCUMENTS_EXPORT void ClearDtsAmounts(const QString &nd, int g, bool reloadSheets = true);

// The goods item (current record of dm.Doblist) of the DTS gets its contract
// currency D113KV from the declaration's invoice currency (else the default of
// "ctD113KV") and its price in that currency D111 from its price in roubles
// D112 at the rate of the declaration's date. A goods item outside the DTS
// is left alone. Posts dts_dob.
DOCUMENTS_EXPORT void ResetGoodsDtsCurrency();

// The same for every goods item of the DTS, in one transaction; the goods
// position is kept.
DOCUMENTS_EXPORT void ResetAllGoodsDtsCurrency();

// Every goods item's base method (G452) from the DTS's former method bits
// (see SetG452FromMethodFlags), in one transaction; the goods position is kept.
DOCUMENTS_EXPORT void SetAllGoodsBaseMethod(int oldBits);

// Stores the valuation-method bits into dm.dts (nothing when they are the
// same) and posts dts and dts_dob; what the method's rules write into the
// goods items goes in the same transaction.
DOCUMENTS_EXPORT void StoreDtsMethod(int bits);

// Runs the work (the rules above) in one transaction on the DTS tables'
// database; on failure the declaration's DTS and goods tables are read again
// and the error goes on.
DOCUMENTS_EXPORT void InDtsTransaction(const std::function<void()> &work);

// Applies the field settings of the DTS form to dm.dts (only its empty
// fields take their defaults) when the declaration is not locked and a DTS
// exists; posts the record. Installed where the supplement texts call it.
DOCUMENTS_EXPORT void UpdateDtsFieldSettings();
