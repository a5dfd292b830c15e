// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/documents_global.h"

// The invoices' part of the program: the transfer settings dialog becomes
// the one the fill of the declaration from the vehicle cards asks.
DOCUMENTS_EXPORT void InstallInvoiceDocuments();
