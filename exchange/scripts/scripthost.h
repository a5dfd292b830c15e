// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"
#include "platform/com/unknwn.h"
#include "services/python/pybridge.h"
#include "services/python/pyhostdata.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

// The small services of the host that the map, load and exchange scripts
// call as functions of the module `_system`: field values of the open
// declaration, declaration numbers split and joined, file and folder
// choices, the progress indicators, currency rates, the declaration list,
// number checks and deletion. Main thread only.

// A component that tells the scripts that the program runs without its
// windows. Nothing in this program offers it; `_system.nowindow` asks.
COM_INTERFACE(IZRNNoWindow, IUnknown, "{9980EBBC-4093-43A8-A166-77DC406A9EEB}");
struct IZRNNoWindow : IUnknown
{
    virtual HRESULT NoWindow() = 0;
};

// The text of a field in the current record of a table for the scripts:
// "memdecl" is the declaration list's table (positioned on the current
// declaration first), any other name a table of the declaration data
// module, then of the secondary documents' module, a leading "_" dropped.
// Dates and times as the locale writes them; the whole text however long.
// Empty for a missing table or field and for a table without records.
EXCHANGE_EXPORT QString ScriptFieldValue(const QString &tableName, const QString &fieldName);

// Adds the scripts' host functions to `_system` and hands the declaration's
// deletion the data-import procedures (the host-side helpers are in
// services/python/pyhostdata.h). Called at start; the functions are added
// on the first call only.
EXCHANGE_EXPORT void RegisterScriptHostFunctions();
