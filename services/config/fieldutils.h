// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/db/dataset.h"
#include "services/services_global.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

class TDataSet;
class TField;

// Dataset-field helpers of windows and print texts. A null field stands for a
// field that was not found. Main thread (the thread of the dataset).

// The default for a null field, empty for a null value, else the edit text.
SERVICES_EXPORT QString GetFieldText(const TField *field, const QString &defaultValue);
SERVICES_EXPORT QString GetFieldTextByName(const TDataSet *dataSet, const QString &name,
                                           const QString &defaultValue);
// Tries the names in order and stops at the first non-empty text; a missing
// field gives the default, which stops the search when it is not empty.
SERVICES_EXPORT QString GetFirstFieldText(const TDataSet *dataSet, const QStringList &names,
                                          const QString &defaultValue);
SERVICES_EXPORT int GetFieldIntDef(const TField *field, int defaultValue);
SERVICES_EXPORT int GetFieldIntByName(const TDataSet *dataSet, const QString &name, int defaultValue);
SERVICES_EXPORT double GetFieldFloat(const TField *field); // 0 for a null field or value
// True when every field given (null ones skipped) has an empty text.
SERVICES_EXPORT bool AllFieldsEmpty(const QList<const TField *> &fields);
SERVICES_EXPORT QString GetFieldNameDef(const TField *field, const QString &defaultValue);
// The first three characters of the name: the box prefix ("G33"); empty for a null field.
SERVICES_EXPORT QString GetFieldNamePrefix(const TField *field);
// A date or time field as its day number (days since 30 December 1899, time
// as the fraction, up to 15 significant digits, the locale's decimal
// separator), empty when null; any other field its edit text.
SERVICES_EXPORT QString GetFieldTransferText(const TField *field);
// SetFieldValueIfChanged lives with the dataset engine (platform/db/dataset.h).
