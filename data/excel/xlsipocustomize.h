// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"
#include "data/excel/xlscustomize.h"

// The Excel import of the intellectual-property register tables: a trademark
// is stored in upper case here; every other field the import module writes itself.
class DATA_EXPORT TZRNXLSIPOCustomize final : public TZRNXLSCustomize
{
public:
    HRESULT SetFieldValue(IZRNDataField *field, const QString &text) override;
};
