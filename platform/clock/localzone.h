// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/platform_global.h"

// The local time zone of a process. Without TZ, the C library looks at
// /etc/localtime again at every conversion of a local time (a stat of the
// file each time a date is read from a database or a moment formatted),
// and that costs more than the conversion. PrepareLocalTimeZone, called at a
// program's start, names that same file in TZ (":/etc/localtime"), which the
// library reads once; the zone is the system's as before, and a TZ the user
// set stays as it is. Answers whether it set TZ.
PLATFORM_EXPORT bool PrepareLocalTimeZone();
