// SPDX-License-Identifier: GPL-3.0-or-later
// The work folder of Data3.ini comes from the host's paths service once a
// server runs; the framework below cannot ask the server itself, so the
// services library installs the question when it is loaded.
#include "framework/core/data3ini.h"
#include "services/modules/appserver.h"

namespace {

QString cfgHostWorkDirectory()
{
    ComPtr<IHostPaths> paths;
    if (Server_QueryInterface(IID_IHostPaths, paths.putVoid()) != S_OK || !paths)
        return QString();
    QString folder;
    return SUCCEEDED(paths->GetWorkDirectory(&folder)) ? folder : QString();
}

[[maybe_unused]] const bool s_cfgHostWorkDirInstalled = (SetHostWorkDirProvider(cfgHostWorkDirectory), true);

} // namespace
