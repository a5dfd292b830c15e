// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/documents_global.h"

// Installs the customs value declaration's windows: the main sheets of the
// forms 1 to 4 for the dispatcher, their participant editors and the
// supplement point editor behind the box panels, and the field settings of
// the DTS where the supplement texts apply them. Main thread.
DOCUMENTS_EXPORT void InstallCustomsValueDocuments();
