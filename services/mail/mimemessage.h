// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/services_global.h"

#include <QtCore/QDateTime>
#include <QtCore/QStringList>

// A plain-text message in windows-1251 with files attached, as it goes over
// SMTP: 7-bit only (headers as encoded words, the text quoted-printable, the
// files base64), CRLF line ends.
struct TMailMessage
{
    QString fromAddress;
    QString fromName;
    QString to;
    QString subject;
    QString body;
    QStringList attachments; // file paths; each travels under its base name
    QString mailer;          // X-Mailer
    QDateTime date;          // now when not set
};

// Throws EZRNError naming the file when an attachment cannot be read.
SERVICES_EXPORT QByteArray BuildMailMessage(const TMailMessage &message);

// The header encoding of a text: as it stands when it is printable ASCII,
// else windows-1251 encoded words.
SERVICES_EXPORT QByteArray EncodeMailHeaderText(const QString &text);
// Quoted-printable of bytes with CRLF line ends and lines of at most 76 characters.
SERVICES_EXPORT QByteArray EncodeQuotedPrintable(const QByteArray &bytes);
