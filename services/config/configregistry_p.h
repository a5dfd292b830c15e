// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

// Registry sections as Name=Value lines, shared by the configuration manager
// and the program settings. `key` lies under HKEY_CURRENT_USER.

// Texts and numbers as they are, protected values decrypted; other binary
// values have no text and are left out. A missing key gives no lines.
QStringList ReadSettingsSection(const QString &key);
// In one atomic write: the key is erased (values and subkeys), then every
// line is written as a text value, the protected setting names protected.
// Lines with an empty value are left out when `skipEmpty`.
void WriteSettingsSection(const QString &key, const QStringList &lines, bool skipEmpty);
