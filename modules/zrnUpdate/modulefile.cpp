// SPDX-License-Identifier: GPL-3.0-or-later
// The entry points of zrnUpdate.so and its one class factory, the update
// module object ("TZRNUpdateManager").
#include "modules/zrnUpdate/updatemanager.h"

namespace {

const TComObjectRegistration<zrnupdate::TZRNUpdateManager> s_updateManager(zrnupdate::CLSID_ZRNUpdateManager);

} // namespace

ZRN_MODULE_FILE_EXPORTS()
