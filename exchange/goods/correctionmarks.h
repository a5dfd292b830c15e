// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

class TDataSet;

// Keeping the correction marks of an adjustment declaration in step with
// its edits: a mark (table CORRECT: ND, NPP, G32, FIELDNAME, FIRSTVALUE, SIGN
// "1") holds the value before the first change and goes when the value comes
// back to it; the adjustment's goods item (KDT_DOB.ISKTS) is flagged while
// it has marks. Bound statements on the declaration database; a database
// failure raises. The model's UpdateCorrection reaches UpdateCorrection here
// once InstallGoodsMaintenance() has run. The mark's first value and the
// test for remaining marks are the model's GetCorrectionFirstValue and
// HasGoodsCorrections (corrections.h). Main thread only.

// Any mark of the goods item (0: the main sheet).
EXCHANGE_EXPORT bool HasCorrections(const QString &nd, int npp, int g32);
// KDT_DOB.ISKTS of the goods item := value.
EXCHANGE_EXPORT void SetItemCorrectedFlag(const QString &nd, int npp, int g32, bool value);
// With set the flag goes on; without, it goes off only when no mark remains.
EXCHANGE_EXPORT void RefreshItemCorrectedFlag(const QString &nd, int npp, int g32, bool set);
// Removes the mark, then the flag follows; true when a row was deleted.
EXCHANGE_EXPORT bool DeleteCorrection(const QString &nd, int npp, int g32, const QString &fieldName);
// Adds the mark with SIGN "1", then the flag goes on; true when a row was inserted.
EXCHANGE_EXPORT bool InsertCorrection(const QString &nd, int npp, int g32, const QString &fieldName,
                                      const QString &firstValue);
// A first change adds the mark (old value as first value); a value back at
// the first value removes it; anything else changes nothing.
EXCHANGE_EXPORT void UpdateCorrection(const QString &nd, int npp, int g32, const QString &fieldName,
                                      const QString &oldValue, const QString &newValue);
// The same through the data module's CORRECT table (the adjustment's
// address list, through the model's UpdateCorrectionInTableHook()): equal
// values change nothing, also with a mark whose first value equals them.
EXCHANGE_EXPORT void UpdateCorrectionInTable(const QString &nd, int npp, int g32, const QString &fieldName,
                                             const QString &oldValue, const QString &newValue);
// The digest of the fields' texts from the table's current record to its
// last, each text followed by "|", the last bar dropped; false (digest
// untouched) when that text is empty.
EXCHANGE_EXPORT bool ComputeRowsHash(TDataSet *table, const QStringList &fields, QString &digest);
