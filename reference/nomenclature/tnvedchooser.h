// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reference/reference_global.h"
#include "services/python/scripthostintf.h"

#include <functional>

// The scripts' reference choices of the nomenclature: "TNVED" (no dialog:
// the code's row in the version valid today, plus its EDI2), "TNADDINF" (the
// additional customs information picker: "ADDCODE" = the chosen signs) and
// "G33" (the short goods reference the declaration installs: the chosen
// row's fields). Any other code answers E_NOTIMPL. Main thread only.
class REFERENCE_EXPORT TTnvedReferenceChooser final : public TInterfacedObject<IZRNReferenceChooser>
{
public:
    HRESULT Choose(const QString &code, const QString &title, IZRNStrings *params,
                   IZRNStrings *record) override;
    HRESULT AppendRecord(const QString &code, IZRNStrings *values) override;
};

// The short goods reference of "G33": true with the chosen row's fields
// written into the record. Installed by the declaration at start.
using TShortGoodsChooser = std::function<bool(IZRNStrings *record)>;
REFERENCE_EXPORT TShortGoodsChooser &ShortGoodsChooser();
