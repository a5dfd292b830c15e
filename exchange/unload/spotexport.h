// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"

#include <QtCore/QString>

// The export of declarations of type 236: a fixed selection of tables goes
// to the script map gtd.xmlmap.spot_mapping, which writes the output itself;
// no member file is made. Main thread only.

// Exports nd, the current declaration of dm, into a folder the user picks;
// Cancel stops without a message. Script and query errors pass to the caller.
EXCHANGE_EXPORT void ExportSpotDeclaration(const QString &nd);
