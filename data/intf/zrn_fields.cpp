// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/intf/zrn_fields.h"

#include "platform/db/dberrors.h"

namespace {

// Every dataset makes its GUID fields of the program's class.
const bool s_guidFieldRegistered = (RegisterFieldClass(ftGuid, &NewField<TZRNGUIDFIeld>), true);

} // namespace

TZRNGUIDFIeld::TZRNGUIDFIeld()
{
    (void)s_guidFieldRegistered;
    SetDataType(ftGuid);
    SetSize(36);
}

void TZRNGUIDFIeld::CheckSize(int size) const
{
    // 36 is 32 hexadecimal digits plus 4 hyphens; two braces make it 38.
    if (size != 36 && size != 38)
        DatabaseError(QStringLiteral("Invalid field size"));
}

QString TZRNGUIDFIeld::AsString() const
{
    const QString stored = TStringField::AsString();
    // Position 0 is the brace, so the 36 characters after it are the bare GUID, whichever size the
    // field has.
    if (stored.startsWith(u'{'))
        return stored.mid(1, 36);
    return stored;
}

void TZRNGUIDFIeld::SetAsString(const QString &value)
{
    if (Size() == 36 && value.size() == 38 && value.startsWith(u'{') && value.endsWith(u'}'))
        TStringField::SetAsString(value.mid(1, 36));
    else
        TStringField::SetAsString(value);
}

QVariant TZRNGUIDFIeld::AsVariant() const
{
    // Null must stay an invalid variant; AsString alone would turn it into a text.
    if (IsNull())
        return QVariant();
    return AsString();
}

void SetGuidValue(TField *field, const GUID &guid)
{
    // The GUID text comes with braces, and the cut takes the 36 characters between them.
    field->SetAsString(GUIDToString(guid).mid(1, 36));
}
