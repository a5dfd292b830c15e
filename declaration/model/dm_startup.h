// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

struct TStartupContext;

// The program's start-up wiring of the declaration data module: the step
// "Tdm" makes `dm` before the main window (it is freed after the main window
// and its server are gone); the main window's database-module hook hands the
// server to dm->RegisterDatabases.
DECLARATION_EXPORT void InstallDeclarationStartup(TStartupContext &context);
