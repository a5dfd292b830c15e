// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/services_global.h"

#include <QtCore/QString>

// The scripts' error log (gtd.errors.errorlog), for host code that collects
// errors there. Script errors raise EPythonError. Main thread only.
SERVICES_EXPORT void ErrorLogAppend(const QString &text);
SERVICES_EXPORT void ErrorLogClear();
SERVICES_EXPORT QString ErrorLogText();
