// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/platform_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

// Secrets "protected for the current user" (mail, proxy and database
// passwords): AES-256-GCM with a random key of the user kept in a file of mode
// 0600 in the user's config folder ($XDG_CONFIG_HOME/decldesk/secret.key),
// created on the first protection. A protected value is binary:
// "ZRNSEC", a format byte, the 12-byte nonce, the cipher text and the 16-byte tag.
// A secret's text is never logged or put into an error message here.

// Encrypts the text; raises EZRNError when the key cannot be read or made.
PLATFORM_EXPORT QByteArray ProtectSecret(const QString &plainText);
// True when the bytes have the form of a protected value (not that they decrypt).
PLATFORM_EXPORT bool IsProtectedSecret(const QByteArray &data);
// Decrypts a protected value; false when it is not one, was damaged, or was
// made with another key (another user or computer, a removed key file).
PLATFORM_EXPORT bool UnprotectSecret(const QByteArray &data, QString *plainText);
PLATFORM_EXPORT QString SecretKeyFilePath();
