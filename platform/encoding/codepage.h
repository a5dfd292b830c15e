// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/platform_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

// The one converter between the program's texts (QString) and the 8-bit code
// pages that files and peers need: 1251 (the program's ANSI page: INI files,
// DBF sets, hashes) and 866 (the DOS page of older DBF sets).
//
// Policy: every byte decodes to exactly one character, so decode -> encode
// gives the bytes back. Byte 0x98 of code page 1251 has no assigned character
// and decodes to U+0098. A character that the page lacks (including each half
// of a surrogate pair) is written as '?'. Thread-safe: the tables are constant.
enum class TCodePage { Cp1251 = 1251, Cp866 = 866 };

PLATFORM_EXPORT QString DecodeCodePage(const char *data, qsizetype size, TCodePage page);
PLATFORM_EXPORT QString DecodeCodePage(const QByteArray &bytes, TCodePage page);
PLATFORM_EXPORT QByteArray EncodeCodePage(QStringView text, TCodePage page);

// True when every character of the text exists in the page.
PLATFORM_EXPORT bool CanEncodeCodePage(QStringView text, TCodePage page);

// The program's ANSI code page (1251) both ways.
inline QByteArray WideTextToAnsi(QStringView text)
{
    return EncodeCodePage(text, TCodePage::Cp1251);
}
inline QString AnsiToWideText(const QByteArray &bytes)
{
    return DecodeCodePage(bytes, TCodePage::Cp1251);
}
