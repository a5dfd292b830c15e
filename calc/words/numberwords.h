// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calc/calc_global.h"

#include <QtCore/QString>

// A whole number spelled in Russian words by groups of three digits (units,
// thousands, millions, billions, trillions), the thousands feminine. Mode 1
// gives the oblique forms ("ста", "тысячах"), any other the nominative. Every
// word ends with one blank; zero and negative numbers give an empty text.
CALC_EXPORT QString NumberToWords(qint64 value, int mode = 0);
