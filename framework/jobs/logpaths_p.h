// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QStandardPaths>
#include <QtCore/QString>

// The user's application-data folder ($XDG_DATA_HOME, else ~/.local/share),
// without a trailing slash.
inline QString LogUserDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// Writes `bytes` at the end of the file in one call, creating the file when
// missing. False on any failure; `error` gets the reason.
bool AppendLogBytes(const QString &fileName, const QByteArray &bytes, QString *error);
