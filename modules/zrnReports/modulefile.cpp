// SPDX-License-Identifier: GPL-3.0-or-later
// The entry points of zrnReports.so and its one class factory, the report
// manager ("ZRNReportManager").
#include "modules/zrnReports/reportmanager.h"

namespace {

const TComObjectRegistration<zrnreports::TZRNReportManager>
    s_reportManager(zrnreports::CLSID_ZRNReportManager);

} // namespace

ZRN_MODULE_FILE_EXPORTS()
