// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/documents_global.h"

// Installs the other accompanying documents' windows: the invoices window
// for the dispatcher and the price list behind "Прайс-лист". Main thread.
DOCUMENTS_EXPORT void InstallOtherDocuments();
