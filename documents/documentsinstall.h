// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/documents_global.h"

// Installs the document windows of this library (customs value and adjustment
// declarations, invoices, inventories, other accompanying documents, delivery
// journals): registers their window classes with the dispatcher and installs
// their hooks where the lower floors call them. Called once at start, before
// the main window is made; a second call does nothing. Main thread.
DOCUMENTS_EXPORT void InstallDocuments();
