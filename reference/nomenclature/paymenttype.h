// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reference/reference_global.h"

#include <QtCore/QString>

// The payment type of the export duty (kind 0, only for the mineral fuels of
// headings 2707 to 2715 and 2902) or of the excise (kind 3) of a goods code,
// from the nomenclature of `dm_tnved`: with one candidate (or none) it is
// answered without asking; several are offered in the payment-type dialog,
// which the program does not have yet: it says so and answers false. False
// for any other kind or code, and tamPlat is then left as it was.
REFERENCE_EXPORT bool SelectTamPlat(int version, int kind, const QString &code, QString &tamPlat);
