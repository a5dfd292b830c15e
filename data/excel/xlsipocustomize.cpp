// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/excel/xlsipocustomize.h"

#include "data/intf/zrn_recordintf.h"

// Takes over the write for one field name, TRADEMARK in any letter case; a null or other field
// gets E_NOTIMPL.
HRESULT TZRNXLSIPOCustomize::SetFieldValue(IZRNDataField *field, const QString &text)
{
    if (!field || field->GetFieldName().compare(QLatin1String("TRADEMARK"), Qt::CaseInsensitive) != 0)
        return E_NOTIMPL;
    return field->SetAsString(text.toUpper());
}
