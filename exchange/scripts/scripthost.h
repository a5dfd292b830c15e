// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"
#include "platform/com/unknwn.h"
#include "services/python/pybridge.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

class TDataSet;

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

// The XML export's file name: gtd.xmlmap.filenames.getxmlunloadname(a, b);
// `kind` is not read. Script errors propagate (EPythonError).
EXCHANGE_EXPORT QString GetXmlUnloadName(const QString &kind, int a, int b);

// The scripts' data-import procedures (gtd.db.DATA_IMPORT_PROC_LIST), each
// called with (source, target, tableName, keys as a tuple, mode, operation,
// values as a tuple or None) in list order until one answers true. False
// when none did, the list is empty, missing or not a list, or the scripts
// do not run. Script errors propagate (EPythonError).
EXCHANGE_EXPORT bool RunDataImportProcs(const QVariant &source, const QVariant &target,
                                        const QString &tableName, int mode, int operation,
                                        const QVariantList &values, const QVariantList &keys);

// Writes the items of a Python dict into the fields of the same names of the
// current record of `dataSet`, in the dict's order: a value that is not None
// is assigned, None clears the field when `clearOnNone`. A name that is no
// field raises the dataset's error; a `dict` that is no dict raises
// EPyTypeError.
EXCHANGE_EXPORT void DictToFields(const TPyObject &dict, TDataSet *dataSet, bool clearOnNone);

// Adds the functions above and the rest of the scripts' host functions to
// `_system`, and hands the declaration's deletion the data-import
// procedures. Called at start; the functions are added on the first call only.
EXCHANGE_EXPORT void RegisterScriptHostFunctions();
