// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/services_global.h"

#include <QtCore/QString>

// Progress around a long document operation, through the server's
// IZRNUpdatable, IZRNProgress and IZRNAppStatus. A failure code of the
// progress raises EOleError. Main thread only.

// False (and nothing done) without IZRNUpdatable or while an update runs
// already; otherwise begins the update and the progress, with the hourglass
// cursor when asked.
SERVICES_EXPORT bool BeginLongOperation(const QString &text, int maximum, bool hourglass);
SERVICES_EXPORT void EndLongOperation(bool hourglass);
// One step, and the text in the status bar.
SERVICES_EXPORT void StepLongOperation(const QString &text);
