// SPDX-License-Identifier: GPL-3.0-or-later
// 10 000 lookups in the shipped reference database through the reference-data
// module (FindRecord, KtamCodeValid, GetCustomsOfficeName), beside the same
// bound statements on the raw SQLite file.
#include "bench/benchapp.h"
#include "bench/nsibench.h"
#include "bench/ratios.h"
#include "data/drivers/drivermodules.h"
#include "data/intf/zrn_recordintf.h"
#include "data/manager/zrn_dbmanager_config.h"
#include "reference/classifiers/dm_nsi.h"
#include "reference/classifiers/ktam.h"
#include "services/config/zrn_configmanager.h"
#include "services/dbmanager/dbmanager.h"
#include "services/modules/appserver.h"
#include "services/startup/startup.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

// Times the same mix of reference lookups twice, once through the registered module's functions
// and once through prepared SQLite statements stepped directly. Both loops take their codes from
// the same two arrays by the same index, so the ratio of the two times compares like work. One
// iteration makes 10 000 rounds of three lookups, 30 000 in all.
constexpr int s_nsiLookups = 10000;
const char *const s_nsiCurrencies[] = {"840", "978", "156", "398", "000"};
const char *const s_nsiOffices[] = {"10001010", "10001020", "99999999"};

void BM_NsiModuleLookups(benchmark::State &state)
{
    TNsiBench b;
    const QDateTime date(QDate(2024, 3, 1), QTime(12, 0));
    for (auto _ : state) {
        int found = 0;
        for (int i = 0; i < s_nsiLookups; ++i) {
            ComPtr<IZRNDataRecord> record;
            found += b.dm->FindRecord(b.dm->Valname, QString::fromLatin1(s_nsiCurrencies[i % 5]),
                                      record.put()) == 0;
            // The code lists have 5 and 3 entries, so the pairs repeat after 15 rounds: i = 7
            // gives currency "156" and office "10001020".
            const QString office = QString::fromLatin1(s_nsiOffices[i % 3]);
            found += KtamCodeValid(office, date);
            found += GetCustomsOfficeName(office, QString(), date).isEmpty() ? 0 : 1;
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_NsiModuleLookups)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NsiRawLookups(benchmark::State &state)
{
    TNsiBench b; // the same file, registered as the program registers it
    sqlite3 *db = nullptr;
    sqlite3_open_v2(b.file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    // ?2 stands in the text twice but is one parameter, so a single bind fills both date
    // comparisons.
    const char *where =
        " FROM KTAM WHERE (CODE = ?1) AND ((DBEGIN <= ?2) AND ((DATAS IS NULL) or (DATAS >= ?2)))";
    sqlite3_stmt *currency = nullptr, *count = nullptr, *name = nullptr;
    sqlite3_prepare_v2(db, "select * from Valname where KOD = ?1", -1, &currency, nullptr);
    sqlite3_prepare_v2(db, (std::string("SELECT COUNT(*)") + where).c_str(), -1, &count, nullptr);
    sqlite3_prepare_v2(db, (std::string("SELECT NAMT") + where).c_str(), -1, &name, nullptr);
    for (auto _ : state) {
        int found = 0;
        for (int i = 0; i < s_nsiLookups; ++i) {
            // SQLITE_STATIC makes SQLite keep the pointer without copying, which holds here
            // because the codes are string literals.
            sqlite3_bind_text(currency, 1, s_nsiCurrencies[i % 5], -1, SQLITE_STATIC);
            found += sqlite3_step(currency) == SQLITE_ROW;
            // A stepped statement has to be reset before it can be bound again in the next round.
            sqlite3_reset(currency);
            for (sqlite3_stmt *s : {count, name}) {
                sqlite3_bind_text(s, 1, s_nsiOffices[i % 3], -1, SQLITE_STATIC);
                sqlite3_bind_text(s, 2, "2024-03-01", -1, SQLITE_STATIC);
                found += sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) > 0 : 0;
                sqlite3_reset(s);
            }
        }
        benchmark::DoNotOptimize(found);
    }
    // Statements go before the connection: sqlite3_close refuses to close while one is still
    // unfinalized.
    for (sqlite3_stmt *s : {currency, count, name})
        sqlite3_finalize(s);
    sqlite3_close(db);
}
BENCHMARK(BM_NsiRawLookups)->Unit(benchmark::kMillisecond)->Iterations(3);

// The strings repeat the function names given to BENCHMARK, so renaming a function means changing
// them here too.
const TRatioPair s_nsiRatio("reference lookups / raw SQLite (goal 3)", "BM_NsiModuleLookups",
                            "BM_NsiRawLookups");

} // namespace
