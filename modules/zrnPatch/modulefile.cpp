// SPDX-License-Identifier: GPL-3.0-or-later
// The entry points of zrnPatch.so and its class factories: the autoload
// object first, then the patch module object.
#include "modules/zrnPatch/patchmanager.h"

namespace {

const TComObjectRegistration<zrnpatch::TPatchAutoload> s_patchAutoload(AutoloadCLSID);
const TComObjectRegistration<zrnpatch::TZRNPatchManager> s_patchManager(zrnpatch::CLSID_ZRNPatchManager);

} // namespace

ZRN_MODULE_FILE_EXPORTS()
