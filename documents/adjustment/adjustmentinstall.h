// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/documents_global.h"

// Installs the adjustment declarations' core where the floors below call it:
// the correction marks of the data module's rules, the copy of the previous
// state for the creation of an adjustment, the registration of box
// corrections by the goods description, supplement, serial number, payment
// document and box 44 editors, the box fills on demand, and the scripts'
// correct_dt and add_kdt_table_g44. Main thread.
DOCUMENTS_EXPORT void InstallAdjustmentDocuments();
