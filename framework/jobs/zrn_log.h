// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"

#include <QtCore/QString>

// The host's own diagnostic log: one file per day,
// <application data>/<application>/log/<application>_yyyymmdd.log, each line
// "LEVEL<TAB>yyyy-mm-dd hh:nn:ss.z<TAB>text". No lock between writers: each
// line goes out in one append. Any thread.

// Fixes the program's log level at start-up: 2 with the switch "/v", otherwise
// the integer value of ZRN_VERBOSE (0 when it is missing or not a number).
// Until it is called the level is read from ZRN_VERBOSE alone.
FRAMEWORK_EXPORT void InitLogLevel(bool verboseSwitch);
FRAMEWORK_EXPORT int LogLevel();
// True when the log level is 2.
FRAMEWORK_EXPORT bool IsVerboseLogging();

// The application name: ZRNAPPINFO_NAME in lower case, "decldesk" when empty.
FRAMEWORK_EXPORT QString LogApplicationName();
// Today's host log file.
FRAMEWORK_EXPORT QString GetLogFileName();

// Writes one line when `level` is not above the log level. False when the
// level does not allow it or the line could not be written (the log folder is
// created when missing).
FRAMEWORK_EXPORT bool WriteLog(const QString &text, const QString &levelWord, int level);
FRAMEWORK_EXPORT bool LogInfo(const QString &text, int level);
FRAMEWORK_EXPORT bool LogError(const QString &text, int level);
