// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "declaration/windows/windowservices.h"

#include <optional>

// The pickers behind the sheets' dictionary choice (F4): countries, the
// classifiers by number through the selection service, currencies, customs
// offices, preferences, the engine power unit, warehouses and the box codes
// (G322, G330, ...) of the classifier service's box-code selector.
DECLARATION_EXPORT std::optional<bool> PickSheetValue(const TDeclWindowServices::TPick &pick, QString &code,
                                                      QString &name);
// Installs PickSheetValue as the windows' field picker. Main thread.
DECLARATION_EXPORT void InstallSheetPickers();
