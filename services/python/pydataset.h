// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/python/pybridge.h"
#include "services/services_global.h"

class TDataSet;

// Datasets as the scripts see them. Main thread only.

// The current record as a new dict: one item per field, in field order, the
// key the upper-cased field name; a Boolean field gives a bool, any other
// field its display text.
SERVICES_EXPORT TPyObject DataSetRecordToPyDict(TDataSet *dataset);

// Lets gtd.nsi.pref_docs.check_record decide, for every record from the last
// to the first, whether a preferential document stays: its answer dict keeps
// the record with field DEF set from "DEF" when "VIS" is true, and deletes it
// when false; any other answer leaves the record. The six texts and the number
// are handed on before the record dict. Stops silently at the first error
// (the records done so far stay changed); nothing happens without Python.
SERVICES_EXPORT void CheckPrefDocsRecords(int number, const QString &t1, const QString &t2, const QString &t3,
                                          const QString &t4, const QString &t5, const QString &t6,
                                          TDataSet *dataset);
