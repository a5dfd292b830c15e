// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "declaration/windows/windowservices.h"

#include <optional>

// The pickers behind the sheets' dictionary choice (F4): countries, the
// classifiers by number through the selection service, currencies, customs
// offices, preferences and the engine power unit. The box-code selector is
// not in the program: its kind answers nothing, so the windows say so.
DECLARATION_EXPORT std::optional<bool> PickSheetValue(const TDeclWindowServices::TPick &pick, QString &code,
                                                      QString &name);
// Installs PickSheetValue as the windows' field picker. Main thread.
DECLARATION_EXPORT void InstallSheetPickers();
