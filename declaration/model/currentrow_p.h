// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/intf/dbtools.h"
#include "platform/db/dataset.h"

// Reading the current record of a table of the data module without raising:
// a field of the current record, or null when the table is missing, closed
// or empty, or has no such field.
inline TField *CurrentField(TDataSet *table, const char *name)
{
    if (!table || !table->Active() || table->IsEmpty())
        return nullptr;
    return table->FindField(QLatin1String(name));
}

// The field's text as an integer; the default for no field, null or not a number.
inline int CurrentInt(const TField *field, int defaultValue)
{
    if (int whole = 0; field && WholeFieldInt(field, defaultValue, &whole))
        return whole;
    bool ok = false;
    const int n = field ? field->AsString().trimmed().toInt(&ok) : 0;
    return ok ? n : defaultValue;
}

inline QString CurrentText(const TField *field)
{
    return field ? field->AsString() : QString();
}
