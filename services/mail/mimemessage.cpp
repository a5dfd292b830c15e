// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/mail/mimemessage.h"

#include "platform/encoding/codepage.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QUuid>

namespace {

// Control characters, tabs and line breaks included, count as not plain, so EncodeMailHeaderText
// encodes them instead of passing them through raw. An empty text is plain.
bool mimeIsPlainAscii(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    return true;
}

// The C locale keeps day and month names English whatever the user's language. The zone is worked
// out from whole minutes with the sign taken apart: 330 gives "+0530" and -210 gives "-0330".
QByteArray mimeDate(const QDateTime &when)
{
    const QDateTime t = when.isValid() ? when : QDateTime::currentDateTime();
    const int offset = t.offsetFromUtc() / 60;
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offset < 0 ? u'-' : u'+')
                             .arg(qAbs(offset) / 60, 2, 10, QLatin1Char('0'))
                             .arg(qAbs(offset) % 60, 2, 10, QLatin1Char('0'));
    return (QLocale::c().toString(t, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")) + zone).toLatin1();
}

// Cuts the base64 text into lines of 76 characters. For example, 100 bytes make 136 characters,
// sent as lines of 76 and 60; with two CRLFs that is the 140 bytes reserved. Empty input gives no
// lines at all.
QByteArray mimeBase64Lines(const QByteArray &bytes)
{
    const QByteArray b64 = bytes.toBase64();
    QByteArray out;
    out.reserve(b64.size() + b64.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out.append(b64.mid(i, 76)).append("\r\n");
    return out;
}

// A header's value with no line break in it: a text from outside never adds a header.
QString mimeOneLine(const QString &text)
{
    QString s = text;
    s.replace(u'\r', u' ').replace(u'\n', u' ');
    return s;
}

// A display name equal to the address is left out. StartSendMail passes the sender as both, so its
// From header holds the bare address.
QByteArray mimeAddress(const QString &name, const QString &address)
{
    const QByteArray addr = mimeOneLine(address).trimmed().toUtf8();
    if (name.isEmpty() || name == address)
        return addr;
    return EncodeMailHeaderText(mimeOneLine(name)) + " <" + addr + ">";
}

} // namespace

QByteArray EncodeMailHeaderText(const QString &text)
{
    if (mimeIsPlainAscii(text))
        return text.toLatin1();
    // Encoded words of at most 75 characters: 45 bytes give 60 base64 characters.
    const QByteArray bytes = EncodeCodePage(text, TCodePage::Cp1251);
    QByteArray out;
    // 45 is a multiple of 3, so only the last word can carry base64 padding. windows-1251 has one
    // byte per character, so no cut splits a letter: 100 Cyrillic letters go out as words of 45,
    // 45 and 10.
    for (qsizetype i = 0; i < bytes.size(); i += 45) {
        // A line break followed by a space continues the same header, and readers drop that white
        // space between neighbouring encoded words.
        if (i > 0)
            out.append("\r\n ");
        out.append("=?windows-1251?B?").append(bytes.mid(i, 45).toBase64()).append("?=");
    }
    return out;
}

QByteArray EncodeQuotedPrintable(const QByteArray &bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    int column = 0;
    // Adds a piece whole, so an escape is never split across lines. The limit of 75 leaves room
    // for the "=" of a soft break: at column 73 a three-character escape would reach 76, so the
    // line is broken first.
    auto put = [&](const QByteArray &piece) {
        if (column + piece.size() > 75) {
            out.append("=\r\n");
            column = 0;
        }
        out.append(piece);
        column += int(piece.size());
    };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar c = uchar(bytes.at(i));
        // CRLF and a lone LF both end up as one CRLF, while a CR without LF falls through and is
        // written as "=0D".
        if (c == '\r' && i + 1 < bytes.size() && bytes.at(i + 1) == '\n')
            continue; // the LF that follows ends the line
        if (c == '\n') {
            // Trailing white space before a line end is encoded so it survives.
            if (out.endsWith(' ') || out.endsWith('\t')) {
                const uchar last = uchar(out.back());
                out.chop(1);
                --column;
                put(QByteArray("=") + hex[last >> 4] + hex[last & 15]);
            }
            out.append("\r\n");
            column = 0;
            continue;
        }
        // "=" itself is not literal because it introduces every escape.
        const bool literal = (c >= 33 && c <= 126 && c != '=') || c == ' ' || c == '\t';
        // A dot at the start of a line is encoded, so no relay ever reads it as the end.
        if (literal && !(c == '.' && column == 0))
            put(QByteArray(1, char(c)));
        else
            put(QByteArray("=") + hex[c >> 4] + hex[c & 15]);
    }
    // The last line may have no LF to trigger the same step in the loop, so its trailing blank is
    // encoded here: "ok " ends as "ok=20".
    if (out.endsWith(' ') || out.endsWith('\t')) {
        const uchar last = uchar(out.back());
        out.chop(1);
        out.append('=').append(hex[last >> 4]).append(hex[last & 15]);
    }
    return out;
}

QByteArray BuildMailMessage(const TMailMessage &message)
{
    struct TPart
    {
        QByteArray name;
        QByteArray bytes;
    };
    // All attachments are read into memory before anything is composed, so an unreadable one
    // throws with no partial message made.
    QList<TPart> files;
    for (const QString &path : message.attachments) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw EZRNError(QStringLiteral("Не удалось прочитать файл %1: %2").arg(path, file.errorString()));
        files.append({EncodeMailHeaderText(QFileInfo(path).fileName()), file.readAll()});
    }

    QByteArray head;
    head += "From: " + mimeAddress(message.fromName, message.fromAddress) + "\r\n";
    head += "To: " + mimeAddress(QString(), message.to) + "\r\n";
    head += "Subject: " + EncodeMailHeaderText(mimeOneLine(message.subject)) + "\r\n";
    head += "Date: " + mimeDate(message.date) + "\r\n";
    head += "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "@decldesk>\r\n";
    if (!message.mailer.isEmpty())
        head += "X-Mailer: " + EncodeMailHeaderText(mimeOneLine(message.mailer)) + "\r\n";
    head += "MIME-Version: 1.0\r\n";

    // Carries its own content headers and the blank line after them. It can therefore either
    // finish the main header of a message without files or stand as the first part of a multipart
    // one.
    const QByteArray textPart = "Content-Type: text/plain; charset=windows-1251\r\n"
                                "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
                                EncodeQuotedPrintable(EncodeCodePage(message.body, TCodePage::Cp1251)) +
                                "\r\n";
    if (files.isEmpty())
        return head + textPart;

    // The "=_" at the start cannot occur in the encoded parts: quoted-printable writes "=" only
    // before two hex digits or a line break, and base64 has no "_".
    const QByteArray boundary = "=_decldesk_" + QUuid::createUuid().toByteArray(QUuid::Id128);
    QByteArray out = head + "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    out += "--" + boundary + "\r\n" + textPart;
    for (const TPart &f : files) {
        out += "--" + boundary + "\r\n";
        out += "Content-Type: application/octet-stream; name=\"" + f.name + "\"\r\n";
        out += "Content-Transfer-Encoding: base64\r\n";
        out += "Content-Disposition: attachment; filename=\"" + f.name + "\"\r\n\r\n";
        out += mimeBase64Lines(f.bytes);
    }
    // The two extra dashes after the boundary mark the end of the last part.
    out += "--" + boundary + "--\r\n";
    return out;
}
