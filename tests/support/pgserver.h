// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QtGlobal>

#include <gtest/gtest.h>

// The PostgreSQL server of the test run (tools/pg-test-server.sh) publishes
// itself through the libpq environment (PGHOST, PGPORT, PGUSER, PGPASSWORD,
// PGDATABASE) plus DECLDESK_PG_TEST=1, so an empty conninfo reaches it.
bool PgTestServerAvailable();

// Use at the top of every test of a "...Pg" suite: without the server the test
// is skipped when run by hand, and fails under CI, where every suite must run.
#define DECLDESK_REQUIRE_PG()                                                                                \
    do {                                                                                                     \
        if (!PgTestServerAvailable()) {                                                                      \
            if (qEnvironmentVariableIsSet("CI"))                                                             \
                FAIL() << "no PostgreSQL test server (DECLDESK_PG_TEST unset) under CI";                     \
            GTEST_SKIP() << "no PostgreSQL test server; run through `make test`";                            \
        }                                                                                                    \
    } while (0)
