// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/pgserver.h"

#include <QtCore/QByteArray>

// Needs the exact flag value 1 and a set PGHOST.
bool PgTestServerAvailable()
{
    return qgetenv("DECLDESK_PG_TEST") == "1" && qEnvironmentVariableIsSet("PGHOST");
}
