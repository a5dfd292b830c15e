// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"

#include <QtCore/QString>

class TDataSet;
class TUnloadDbf;

// The deal passport of a declaration as one record of the unload set: the
// passport file "Pasport.Dbf" or the older bank layout "Bart_pc.Dbf" (for a
// number beginning with "3/" or a passport of type 3). Main thread only.

// True when the passport record goes to the bank layout.
EXCHANGE_EXPORT bool IsBankPassportLayout(TDataSet *passport);
// Set the fields of the record being appended to `dbf` from the current
// passport record; a field the file lacks is skipped.
EXCHANGE_EXPORT void FillBartPassportRecord(TUnloadDbf &dbf, TDataSet *passport);
// Also sends the receiver-only fields of table "PASPORT".
EXCHANGE_EXPORT void FillPassportRecord(TUnloadDbf &dbf, TDataSet *passport);
// The passport's record of the declaration unload: earlier records of the
// same number go, the new one is written and told to the receivers. Raises
// when the layout's member is not part of the open set.
EXCHANGE_EXPORT void UnloadPassportRecord(TDataSet *passport);
