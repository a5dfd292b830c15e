// SPDX-License-Identifier: GPL-3.0-or-later
// Proves that the test run's PostgreSQL server is reachable through libpq.
#include "tests/support/pgserver.h"

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Runs one round trip against a live PostgreSQL server: connect, create a temporary table, insert
// two rows and read them back in order. The connection and the results sit in unique_ptrs whose
// deleters call PQfinish and PQclear, so an ASSERT that returns early still releases them. Each
// step needs the one before it, which is why failures stop the test instead of piling up.
struct PgConnDeleter
{
    void operator()(PGconn *c) const { PQfinish(c); }
};
struct PgResultDeleter
{
    void operator()(PGresult *r) const { PQclear(r); }
};
using PgConn = std::unique_ptr<PGconn, PgConnDeleter>;
using PgResult = std::unique_ptr<PGresult, PgResultDeleter>;

// Null types let the server infer each parameter's type, and the final 0 asks for text results. So
// "8" is stored in an integer column as 8 and reads back as "8".
PgResult exec(PGconn *c, const char *sql, std::initializer_list<const char *> params = {})
{
    std::vector<const char *> values(params);
    return PgResult(
        PQexecParams(c, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
}

TEST(RoundTripPg, CreatesInsertsAndReadsBack)
{
    DECLDESK_REQUIRE_PG();
    PgConn conn(PQconnectdb(""));
    ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());

    auto r = exec(conn.get(), "CREATE TEMP TABLE roundtrip (nd text PRIMARY KEY, g32 integer)");
    ASSERT_EQ(PQresultStatus(r.get()), PGRES_COMMAND_OK) << PQerrorMessage(conn.get());

    // Cyrillic text goes in as a bound parameter and must come back byte for byte.
    r = exec(conn.get(), "INSERT INTO roundtrip VALUES ($1, $2)", {"10000000/161226/0000001", "7"});
    ASSERT_EQ(PQresultStatus(r.get()), PGRES_COMMAND_OK) << PQerrorMessage(conn.get());
    r = exec(conn.get(), "INSERT INTO roundtrip VALUES ($1, $2)", {"Декларация №2", "8"});
    ASSERT_EQ(PQresultStatus(r.get()), PGRES_COMMAND_OK) << PQerrorMessage(conn.get());

    // Both rows pass the comparison with 0, and ordering by g32 (7, then 8) fixes which row each
    // index below reads.
    r = exec(conn.get(), "SELECT nd, g32 FROM roundtrip WHERE g32 > $1 ORDER BY g32", {"0"});
    ASSERT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(conn.get());
    ASSERT_EQ(PQntuples(r.get()), 2);
    EXPECT_EQ(std::string(PQgetvalue(r.get(), 0, 0)), "10000000/161226/0000001");
    EXPECT_EQ(std::string(PQgetvalue(r.get(), 1, 0)), "Декларация №2");
    EXPECT_EQ(std::string(PQgetvalue(r.get(), 1, 1)), "8");
}

} // namespace
