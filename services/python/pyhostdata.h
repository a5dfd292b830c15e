// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/python/pybridge.h"
#include "services/services_global.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

class TDataSet;

// Host-side helpers over the scripts' data, for every floor above: the XML
// export's file name, the scripts' data-import procedures and a dict written
// into a record. Main thread only.

// gtd.xmlmap.filenames.getxmlunloadname(a, b); `kind` is not read. Script
// errors propagate (EPythonError).
SERVICES_EXPORT QString GetXmlUnloadName(const QString &kind, int a, int b);

// The scripts' data-import procedures (gtd.db.DATA_IMPORT_PROC_LIST), each
// called with (source, target, tableName, keys as a tuple, mode, operation,
// values as a tuple or None) in list order until one answers true. False
// when none did, the list is empty, missing or not a list, or the scripts
// do not run. Script errors propagate (EPythonError).
SERVICES_EXPORT bool RunDataImportProcs(const QVariant &source, const QVariant &target,
                                        const QString &tableName, int mode, int operation,
                                        const QVariantList &values, const QVariantList &keys);

// Writes the items of a Python dict into the fields of the same names of the
// current record of `dataSet`, in the dict's order: a value that is not None
// is assigned, None clears the field when `clearOnNone`. A name that is no
// field raises the dataset's error; a `dict` that is no dict raises
// EPyTypeError.
SERVICES_EXPORT void DictToFields(const TPyObject &dict, TDataSet *dataSet, bool clearOnNone);
