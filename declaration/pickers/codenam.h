// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QString>

#include <functional>

class TcdsTable;
class TDataSet;

// The code picker: a modal code/name list over any table with CODE and NAME
// columns. Main thread.

// Sets the table's filter while the filter is on; empty: no filter button.
using TCodenamFilterProc = std::function<void(TDataSet *table, bool on)>;

// 1 when a row was chosen; 2 when cancelled or when preparing or showing the
// window failed (the error is logged and shown once). The current row's CODE
// and NAME are left in CodenamSelectedCode / CodenamSelectedName in every
// case; the table's open state and range are restored.
DECLARATION_EXPORT int SelectFromCodenam(TDataSet *table, const QString &initialCode, const QString &caption,
                                         const TCodenamFilterProc &filterProc, const QString &typeValue,
                                         const QString &typedIndexFields, bool showAllColumns,
                                         bool browseOnly);

DECLARATION_EXPORT extern QString CodenamSelectedCode;
DECLARATION_EXPORT extern QString CodenamSelectedName;

// The classifier table of the reference data by name; null, after the message
// "Справочник %s пока не входит в программу.", when the workplace lacks it.
DECLARATION_EXPORT TcdsTable *PickerReferenceTable(const QString &name);
