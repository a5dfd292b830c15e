// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/documents_global.h"

// Registers the transport documents' windows for their window kinds (CMR,
// rail notes, load act, goods-accompanying note, road waybills, release
// orders) and their creations in the main window's services.
DOCUMENTS_EXPORT void InstallTransportDocuments();
