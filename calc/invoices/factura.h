// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The broker's invoices (dd.Factura): a new invoice with its number, the
// list of all invoices or of the current declaration's, and the
// declaration's flag that an invoice exists (bit 2 of Decl.Status). Main thread.

#include "calc/calc_global.h"

#include <QtCore/QDate>
#include <QtCore/QString>

// The number of a new invoice dated `date`: the setting "НомерСчетаФактуры"
// when set (it moves on past the number taken), else the largest leading
// number of the year's invoices plus one; never one the year already has.
// With "КодПодразделения" the number carries "/" and the code.
CALC_EXPORT QString NextFacturaNumber(const QDate &date = QDate());
// Appends and posts a new invoice numbered in the same write; with
// `fromDeclaration` it belongs to the current declaration and bills its client.
CALC_EXPORT void NewFactura(bool fromDeclaration);
// The invoice list, of the current declaration only when asked; the current invoice stays current.
CALC_EXPORT void OpenFacturaList(bool currentDeclarationOnly);
CALC_EXPORT void SetDeclFacturaFlag(bool on);
CALC_EXPORT bool DeclHasFactura();
