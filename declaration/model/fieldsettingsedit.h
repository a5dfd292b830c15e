// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Editing one row of the field settings (dm.Fields) from the
// field-properties dialog: the row found or made for a type and key, the
// row made from the built-in defaults, the print length, and leaving
// without saving. Main thread only.

#include "declaration/declaration_global.h"

#include <QtCore/QString>

class TDataSet;

// Appends and posts a row of the type and key: taken from the first
// built-in row of the type whose FIELD equals the key ignoring case (its
// title through ResolveFieldTitle), else the settings' defaults of the type
// with an empty default and the given field name.
DECLARATION_EXPORT void AppendDefaultFieldSettings(TDataSet *table, int type, const QString &fieldKey,
                                                   const QString &fieldName);
// Opens dm.Fields when closed and puts it on the row (upper-cased key, type)
// on its "field;type" index; without one, a row is appended (in settings
// mode a bare one of TYPE, FIELD and FieldName) and posted. True when the
// row was made here.
DECLARATION_EXPORT bool EnsureFieldSettingsRecord(int type, const QString &fieldKey,
                                                  const QString &fieldName);
// The print length kept for the field under the type (whole characters).
DECLARATION_EXPORT void StoreFieldPrintLen(int type, const QString &fieldName, int length);
// Cancels the edit of dm.Fields; a row made for the dialog is deleted.
DECLARATION_EXPORT void CancelFieldSettingsEdit(bool created);
