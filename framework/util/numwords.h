// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"

#include <QtCore/QString>

// Amounts in Russian words, by groups of three digits up to the trillions,
// with the feminine thousands and the oblique (case) forms. Every word ends
// with one blank. Pure functions; any thread.

// The case flag 1 selects the oblique forms, any other value the nominative.
// Zero gives empty text; a negative number is spelt after "минус ".
FRAMEWORK_EXPORT void NumberToWords(qint32 number, int caseFlag, QString &words);
// The same for up to fifteen digits; a larger number raises EZRNError.
FRAMEWORK_EXPORT QString NumberToWords64(qint64 number, int caseFlag);

// The amount text ("12,5", "12.05", "12") in words with the unit names
// "major/minor" (without "/" the whole text is the minor name): the words of
// the integer part directly followed by the major name, ", ", then the minor
// part cut or padded to two digits directly followed by the minor name;
// empty parts are left out. An unreadable integer part counts as 0, an
// unreadable case text as 0.
FRAMEWORK_EXPORT void AmountInWords(const QString &amount, const QString &caseText, const QString &unitNames,
                                    QString &words);
