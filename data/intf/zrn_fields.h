// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"
#include "platform/com/guid.h"
#include "platform/db/field.h"

// The program's own field classes. Their class names are the system's.

// A GUID as text: size 36 (the text without braces) or 38 (with them); any
// other size raises "Invalid field size". Reading drops the braces of a text
// stored with them; a braced text written into a size-36 field is stored
// without them, so it fits.
class DATA_EXPORT TZRNGUIDFIeld : public TStringField
{
public:
    TZRNGUIDFIeld();
    QString ClassName() const override { return QStringLiteral("TZRNGUIDFIeld"); }
    bool ServesType(TFieldType type) const override { return type == ftGuid; }
    QString AsString() const override;
    void SetAsString(const QString &value) override;
    QVariant AsVariant() const override;

protected:
    void CheckSize(int size) const override;
    int DefaultWidth() const override { return 36; }
    bool AsVariantIsStoredCell() const override { return false; } // the braces go
};

// Marks the program's auto-increment fields; no behaviour of its own.
class DATA_EXPORT TZRNAutoincField : public TIntegerField
{
public:
    QString ClassName() const override { return QStringLiteral("TZRNAutoincField"); }
};

// True for a TZRNAutoincField, known by its class's name (no class derives
// from it): a cast across libraries for each field of every table described
// weighs on the start.
inline bool IsZRNAutoincField(const TField *field)
{
    return field && field->ClassName() == u"TZRNAutoincField";
}

// Stores the GUID as 36 upper-case hexadecimal characters with hyphens.
DATA_EXPORT void SetGuidValue(TField *field, const GUID &guid);
