// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/excel/freexlapi.h"

namespace {

// Opens libfreexl through a static object built at the first call, so later calls share one table
// of functions.
ZRN_DELAYLOAD_RESOLVER(FreeXlResolve, TFreeXlApi, ZRN_FREEXL_FUNCS)

} // namespace

const TFreeXlApi &FreeXlApi()
{
    static const TDelayLoadLibrary<TFreeXlApi> library("libfreexl.so.1", 0, FreeXlResolve);
    return library.Require();
}
