// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/unknwn.h"

#include <QtCore/QString>

// Loads one rate file into the currency-rate archive, for other modules and
// the scripts. S_OK when loaded; with `quiet` a failure answers E_FAIL,
// without it the error passes to the caller.
COM_INTERFACE(ICurrencyRatesLoader, IUnknown, "{6AC78DB6-1706-4277-806B-5D51F82ACDDF}");
struct ICurrencyRatesLoader : IUnknown
{
    virtual HRESULT AppendCurrencyRates(const QString &fileName, BOOL quiet) = 0;
};
