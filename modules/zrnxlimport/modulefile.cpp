// SPDX-License-Identifier: GPL-3.0-or-later
// The entry points of zrnxlimport.so and its class factory: the module
// object, which the host creates by its class when it starts.
#include "modules/zrnxlimport/xlimport.h"

namespace {

const TComObjectRegistration<TZRNXlImport> s_xlImport(CLSID_ZRNXlImport);

} // namespace

ZRN_MODULE_FILE_EXPORTS()
