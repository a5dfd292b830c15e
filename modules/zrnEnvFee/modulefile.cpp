// SPDX-License-Identifier: GPL-3.0-or-later
// The entry points of zrnEnvFee.so and its class factories: the autoload
// object first, then the module object.
#include "modules/zrnEnvFee/envfeemanager.h"

namespace {

const TComObjectRegistration<envfee::TEnvFeeAutoload> s_envFeeAutoload(AutoloadCLSID);
const TComObjectRegistration<envfee::TZRNEnvFeeManager> s_envFeeManager(CLSID_ZRNEnvFeeManager);

} // namespace

ZRN_MODULE_FILE_EXPORTS()
