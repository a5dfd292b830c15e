// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QDate>
#include <QtCore/QString>

class TDataSet;

// The helpers of the payment rules of dm (Tdm::BindPaymentRules). Main thread only.

// A duty rate text names a euro amount ("Э" or "ЕВР") before any percentage.
DECLARATION_EXPORT bool IsEuroRateText(const QString &text);
// Decl.GBTotal from the box-B rows: "Итого по графе B: " and one line per
// currency in the order first met.
DECLARATION_EXPORT void RecalcGBTotal();
// The date of a box-47 payment row of the letter.
DECLARATION_EXPORT QDate G47RowDate(const QString &letter);
// G4730 of the table's current row := G47RowDate of its LETTER.
DECLARATION_EXPORT void SetG47Dates(TDataSet *payments);
