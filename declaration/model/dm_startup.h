// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QStringList>

struct TStartupContext;

// The program's start-up wiring of the declaration data module: the step
// "Tdm" makes `dm` before the main window (it is freed after the main window
// and its server are gone); the main window's database-module hook hands the
// server to dm->RegisterDatabases.
DECLARATION_EXPORT void InstallDeclarationStartup(TStartupContext &context);
// The schema modules whose tables the data module and the companions it
// makes build, in the order they build them ("" the structure module): the
// start makes them ahead on a worker thread (TSchemaTablePreload), from
// `InstallDeclarationStartup` to the step "Tdm".
DECLARATION_EXPORT QStringList DeclarationSchemaModules();
