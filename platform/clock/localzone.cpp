// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/clock/localzone.h"

#include <QtCore/QFileInfo>
#include <QtCore/QtGlobal>

#include <ctime>

// Points TZ at the system's zone file and applies it; a TZ that is set, even empty, stays.
bool PrepareLocalTimeZone()
{
    if (qEnvironmentVariableIsSet("TZ") || !QFileInfo::exists(QStringLiteral("/etc/localtime")))
        return false;
    qputenv("TZ", ":/etc/localtime");
    tzset();
    return true;
}
