// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/hresult.h"
#include "services/services_global.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

class TDataSet;

// Answers, many times in a row, whether a key exists in a dataset through
// the dataset's own index. One lookup at a time in the process; while it
// lives the dataset's controls are disabled and its index is the lookup's.
// The dataset is borrowed (a dataset that goes away ends the lookup's use).
// Main thread.

// Starts a lookup over the ";"-separated index fields; a lookup for another
// dataset or other names is ended first. True when a new one was started,
// false when the existing one was kept.
SERVICES_EXPORT bool BeginValueLookup(TDataSet *dataset, const QString &indexFieldNames);
// 0 when a record has the key (one value for the first index field, or a
// QVariantList for the index fields in order), 1 when not, E_UNEXPECTED
// without a lookup.
SERVICES_EXPORT HRESULT LookupValue(const QVariant &value);
// Puts back the open state and the index field names, enables the controls.
SERVICES_EXPORT void EndValueLookup();
