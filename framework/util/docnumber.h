// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"

#include <QtCore/QDate>
#include <QtCore/QString>

// Registration numbers of customs documents: customs office code (8
// characters, "0"-padded on the left), date part and number, separated by "/".
// The date part is "ddmm" + the last year digit (5 characters, documents dated
// before 1 January 2023), "ddmm" + the year modulo 100 (6 characters, from
// then on) or "yyyymmdd" (8 characters, the long form). A null QDate is the
// empty date. Any thread.

// The year modulo 100 (mode 0) or modulo 10 (mode 1).
FRAMEWORK_EXPORT int DocYearDigits(int mode, const QDate &date);
// "code/ddmmY/prefixnumber" with the year digits of the mode as a plain number.
FRAMEWORK_EXPORT QString FormatDocNumber(const QString &code, const QString &prefix, const QString &number,
                                         int mode, const QDate &date);
FRAMEWORK_EXPORT QString FormatDocNumberNoPrefix(const QString &code, const QString &number, int mode,
                                                 const QDate &date);
// The year form by date: one digit before 1 January 2023, two from then on.
FRAMEWORK_EXPORT QString MakeDeclNumber(const QString &code, const QString &prefix, const QString &number,
                                        const QDate &date);
FRAMEWORK_EXPORT QString MakeDocNumber(const QString &code, const QString &number, const QDate &date);
// "code/yyyymmdd/number", the code as given.
FRAMEWORK_EXPORT QString MakeDocNumberLong(const QString &code, const QString &number, const QDate &date);

// The part before the first "/" (the whole text without one).
FRAMEWORK_EXPORT QString DocNumberCustomsCode(const QString &number);
// The date of the part between the first and the second "/"; the empty date
// for any other length or a part that is no date.
FRAMEWORK_EXPORT QDate DocNumberDate(const QString &number);
// The part after the last "/"; with `withSlash` that "/" included.
FRAMEWORK_EXPORT QString DocNumberTail(const QString &number, bool withSlash);
// The trimmed text has 23 or 25 characters.
FRAMEWORK_EXPORT bool IsDocNumberLength(const QString &text);
// The number rebuilt with the year of its date written with 2 or 4 digits
// (any other width: the last digit). A number whose date cannot be read is
// returned unchanged.
FRAMEWORK_EXPORT QString ReformatDocNumberYear(const QString &number, int yearWidth);
