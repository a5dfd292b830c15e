// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"

#include <QtCore/QByteArray>

// The program's own layouts of the unload formats (the member templates of
// table Struct and the rows of unlocfg that feed them), built from their
// text under resources/unload/ into the library. A workplace whose Struct
// is empty gets them; an installed layout set (rows in Struct) is left
// alone, so it replaces them without a change of the program.

// Loads the layouts into dd's Struct and unlocfg when Struct holds no row,
// in one transaction; unlocfg rows go in only for files that have none.
// Answers the number of members loaded (0 when Struct had rows).
EXCHANGE_EXPORT int LoadShippedUnloadLayouts();
// The layouts' load that the making of the tables left for later (the
// start's first idle moment): done now when still due. Every reader of
// Struct and unlocfg calls it first. A failure is shown as a warning.
EXCHANGE_EXPORT void EnsureShippedUnloadLayouts();
// Whether that load is still due.
EXCHANGE_EXPORT bool ShippedUnloadLayoutsDue();
// The built layouts as the library carries them (JSON).
EXCHANGE_EXPORT QByteArray ShippedUnloadLayouts();

// Installs what the unload offers the rest of the program: the layouts'
// load after the databases of a workplace are made (EnsureShippedUnloadLayouts), and `_system.dbfcreate`'s
// service on the data server.
EXCHANGE_EXPORT void InstallUnloadExport();
