// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/jobs/zrn_log.h"

#include "framework/jobs/logpaths_p.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <atomic>
#include <climits>

namespace {

// Appends messages to a daily log file, filtered by an integer level. WriteLog compares the
// message's level with the program's, builds today's path, makes the folder and hands one finished
// line to AppendLogBytes. The program's level is one atomic shared by the threads: InitLogLevel
// sets it, or the first LogLevel call takes it from the environment. INT_MIN marks it as not set
// yet.
constexpr int kLogLevelUnset = INT_MIN;
std::atomic<int> s_hostLogLevel{kLogLevelUnset};

// The whole trimmed value must be a decimal number: " 2 " gives 2, while "2x" gives 0.
int logLevelFromEnvironment()
{
    bool ok = false;
    const int level = qEnvironmentVariable("ZRN_VERBOSE").trimmed().toInt(&ok, 10);
    return ok ? level : 0;
}

} // namespace

bool AppendLogBytes(const QString &fileName, const QByteArray &bytes, QString *error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // QFile buffers writes, so without the flush a full disk could go unnoticed here and the line
    // be reported as written.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

void InitLogLevel(bool verboseSwitch)
{
    s_hostLogLevel.store(verboseSwitch ? 2 : logLevelFromEnvironment());
}

int LogLevel()
{
    int level = s_hostLogLevel.load();
    if (level == kLogLevelUnset) {
        const int fromEnv = logLevelFromEnvironment();
        // Replaces only the unset mark, so a level stored by InitLogLevel since the load above is
        // kept; the second load returns whichever value won.
        s_hostLogLevel.compare_exchange_strong(level, fromEnv);
        level = s_hostLogLevel.load();
    }
    return level;
}

bool IsVerboseLogging()
{
    return LogLevel() == 2;
}

QString LogApplicationName()
{
    const QString name = qEnvironmentVariable("ZRNAPPINFO_NAME").toLower();
    return name.isEmpty() ? QStringLiteral("decldesk") : name;
}

QString GetLogFileName()
{
    const QString app = LogApplicationName();
    // The path is built anew on each call from the local date, so a program running past midnight
    // moves on to the next day's file.
    return LogUserDataFolder() + QLatin1Char('/') + app + QStringLiteral("/log/") + app + QLatin1Char('_') +
           QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
}

bool WriteLog(const QString &text, const QString &levelWord, int level)
{
    // Tested first, so a suppressed message creates no folder. At level 0 a message of level 0 is
    // written and one of level 1 is not.
    if (LogLevel() < level)
        return false;
    const QString fileName = GetLogFileName();
    if (!QDir().mkpath(QFileInfo(fileName).absolutePath()))
        return false;
    // One reading of the clock serves both the seconds and the milliseconds; 7 ms after 10:05:03
    // is written as 10:05:03.7.
    const QDateTime now = QDateTime::currentDateTime();
    // milliseconds without leading zeros, as the log readers expect
    const QString line =
        levelWord + QLatin1Char('\t') + now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.")) +
        QString::number(now.time().msec()) + QLatin1Char('\t') + text + QStringLiteral("\r\n");
    // UTF-8: the log is read on Linux, where code page 1251 shows as noise
    return AppendLogBytes(fileName, line.toUtf8(), nullptr);
}

bool LogInfo(const QString &text, int level)
{
    return WriteLog(text, QStringLiteral("INFO"), level);
}

bool LogError(const QString &text, int level)
{
    return WriteLog(text, QStringLiteral("ERROR"), level);
}
