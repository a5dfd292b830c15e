// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/documents_global.h"

// Registers the vehicle entry declaration's window and the motor insurance
// policies' list and form for their window kinds.
DOCUMENTS_EXPORT void InstallVehicleEntryAndPolicies();
