// SPDX-License-Identifier: GPL-3.0-or-later
// The rates window's refresh over the whole currency classifier with a year
// of rates in the archive (about 45 000 rows) and 999 rate lookups, through
// the currency-rate module, beside the same bound statements on the raw file.
#include "bench/benchapp.h"
#include "bench/ratios.h"
#include "data/client/cdsquery.h"
#include "data/client/zrnalias.h"
#include "data/drivers/drivermodules.h"
#include "data/manager/zrn_dbmanager_config.h"
#include "reference/classifiers/dm_nsi.h"
#include "reference/currency/dm_val.h"
#include "services/config/zrn_configmanager.h"
#include "services/dbmanager/dbmanager.h"
#include "services/modules/appserver.h"
#include "services/startup/startup.h"

#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

// The archive gets one row per currency and day, so its size is this number times the length of
// the classifier.
constexpr int s_valDays = 280;
constexpr int s_valLookups = 999;
// The archive runs back from this day to 23 September 2023. The deepest look-up starts 3 + 29 days
// back and searches 15 more, so it stays well inside.
const QDate s_valLast(2024, 6, 28);

// Builds a server with its database manager, drivers, classifier and rate modules on files in a
// temporary folder, then fills the rate archive by raw SQL. Each benchmark makes its own instance
// with the same contents. One goes through the modules, while the other opens dataFile and uses
// dayText() to write dates the way the driver stored them.
class TValBench
{
public:
    TValBench()
    {
        EnsureBenchApplication();
        // The old values are saved and the variables redirected before the configuration is made,
        // so that settings looked up through them land in the temporary folder.
        for (const char *var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            m_env.append({var, qgetenv(var)});
            qputenv(var, QFile::encodeName(m_dir.filePath(QLatin1String(var))));
        }
        config = MakeCom<TZRNConfigManager>(DefaultConfigKey()).As<IZRNConfig>();
        config->WriteString(QStringLiteral("Databases\\Данные"), QStringLiteral("type"),
                            QStringLiteral("SQLITE"));
        dataFile = m_dir.filePath(QStringLiteral("data.db3"));
        config->WriteString(QStringLiteral("Databases\\Данные"), QStringLiteral("sqlite.file"), dataFile);
        server = MakeCom<zrn_server::TAppServer>(config.get(), m_dir.filePath(QStringLiteral("modules")),
                                                 false, false);
        ComPtr<IZRNModule> module;
        server->CreateModule(CLSID_DBManager, module.put());
        RegisterDriverModules(server.get());
        // Both modules are joined to the server before the update and the events below. fill()
        // comes last because it needs the VALUTA table to exist.
        nsi = std::make_unique<Tdm_nsi>();
        dm_nsi = nsi.get();
        nsi->RegisterTables(static_cast<IZRNServer *>(server.get()));
        val = std::make_unique<Tdm_val>();
        dm_val = val.get();
        val->Connect(static_cast<IZRNServer *>(server.get()));
        Supports(static_cast<IZRNServer *>(server.get()), manager);
        manager->Update(QStringLiteral("Данные"), ufUpdate, nullptr);
        server->FireEvent(QStringLiteral("CREATETABLES"));
        server->FireEvent(QStringLiteral("SERVERSTARTED"));
        nsiFile = config->ReadString(QStringLiteral("Databases\\Справочники"), QStringLiteral("sqlite.file"),
                                     QString());
        fill();
    }
    ~TValBench()
    {
        // The order matters here: the tables are closed while the server still runs, the server is
        // stopped before its pointers are let go, and the modules are freed after their aliases
        // have dropped the manager.
        val->CloseTables();
        nsi->CloseTables();
        server->StopServer();
        manager = nullptr;
        server = nullptr;
        // the manager goes with the last alias: before any table it lists
        for (TZRNAlias *a : {val->data_conn, val->nsi_conn, nsi->nsi_conn})
            a->SetDatabase(nullptr);
        val.reset();
        nsi.reset();
        config = nullptr;
        for (const auto &[var, value] : m_env)
            qputenv(var, value);
    }

    // A rate of every classifier currency for every day, stored as the driver stores dates.
    void fill()
    {
        val->OpenValname();
        // The codes are taken from the classifier itself and kept, so the filling and both sets of
        // look-ups use one list.
        for (val->Valname->First(); !val->Valname->Eof(); val->Valname->Next())
            codes.push_back(val->Valname->FieldByName(QStringLiteral("KOD"))->AsString().toStdString());
        // One rate is written through the module just to see how the driver spells a date in the
        // file. The delete below removes it again.
        val->SetRate(QStringLiteral("840"), 1, QDateTimeToDateTime(s_valLast.startOfDay()), 90);
        sqlite3 *db = nullptr;
        sqlite3_open_v2(dataFile.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt *probe = nullptr;
        sqlite3_prepare_v2(db, "select DATA from VALUTA", -1, &probe, nullptr);
        sqlite3_step(probe);
        // The text is copied into a QString here because SQLite's pointer is no longer valid after
        // sqlite3_finalize().
        const QString stored =
            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(probe, 0)));
        sqlite3_finalize(probe);
        // An ISO day takes ten characters. If the stored text were 2024-06-28 00:00:00, the suffix
        // kept would be the blank and the time; a bare day leaves it empty.
        dateFormat = stored.size() > 10 ? stored.mid(10) : QString(); // what follows the ISO day
        // Clears the probe row and opens a transaction, so that the tens of thousands of inserts
        // share one commit.
        sqlite3_exec(db, "delete from VALUTA; begin", nullptr, nullptr, nullptr);
        sqlite3_stmt *ins = nullptr;
        sqlite3_prepare_v2(db, "insert into VALUTA (KOD, DATA, OKURS, KOL) values (?1, ?2, ?3, 1)", -1, &ins,
                           nullptr);
        for (int d = 0; d < s_valDays; ++d) {
            const std::string day = dayText(s_valLast.addDays(-d));
            for (size_t c = 0; c < codes.size(); ++c) {
                sqlite3_bind_text(ins, 1, codes[c].c_str(), -1, SQLITE_STATIC);
                // SQLite copies the day, which is a local of the outer loop; the codes above live
                // as long as the fixture and need no copy.
                sqlite3_bind_text(ins, 2, day.c_str(), -1, SQLITE_TRANSIENT);
                // The rate tells currency and day apart: currency 2 five days before the last gets
                // 10 + 2 + 0.05 = 12.05.
                sqlite3_bind_double(ins, 3, 10 + double(c) + d * 0.01);
                sqlite3_step(ins);
                sqlite3_reset(ins);
                ++rows;
            }
        }
        sqlite3_finalize(ins);
        sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    std::string dayText(const QDate &day) const
    {
        // The raw query compares dates as text, so the suffix must match the stored one. A bare
        // day would sort before the same day with a time after it, and DATA <= ?2 would miss that
        // day's rate.
        return (day.toString(Qt::ISODate) + dateFormat).toStdString();
    }

    // Declared first and so destroyed last, which keeps the folder in place until the other
    // members are gone.
    QTemporaryDir m_dir;
    QList<QPair<const char *, QByteArray>> m_env;
    ComPtr<IZRNConfig> config;
    ComPtr<zrn_server::TAppServer> server;
    ComPtr<IDBManager2> manager;
    std::unique_ptr<Tdm_nsi> nsi;
    std::unique_ptr<Tdm_val> val;
    QString dataFile, nsiFile, dateFormat;
    std::vector<std::string> codes;
    int rows = 0;
};

void BM_ValModuleRefreshAndLookups(benchmark::State &state)
{
    TValBench b;
    const TDateTime date = QDateTimeToDateTime(s_valLast.addDays(-3).startOfDay());
    for (auto _ : state) {
        b.val->RefreshCurrentRates(date);
        double sum = 0;
        for (int i = 0; i < s_valLookups; ++i)
            sum += GetValutaRate(QString::fromStdString(b.codes[size_t(i) % b.codes.size()]), date - i % 30);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["archive_rows"] = b.rows;
}
BENCHMARK(BM_ValModuleRefreshAndLookups)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ValRawRefreshAndLookups(benchmark::State &state)
{
    TValBench b; // the same files
    sqlite3 *db = nullptr;
    sqlite3_open_v2(b.dataFile.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *rate = nullptr;
    // The bounds take the day itself and leave out the day 15 before it. For 25 June that is 11 to
    // 25 June, newest first, so the first row is the rate in force.
    sqlite3_prepare_v2(db,
                       "SELECT DATA, KOL, OKURS FROM VALUTA WHERE KOD = ?1 AND DATA <= ?2 AND DATA > ?3 "
                       "ORDER BY DATA DESC",
                       -1, &rate, nullptr);
    const QDate date = s_valLast.addDays(-3);
    const auto find = [&](const std::string &code, const QDate &day, int wanted) {
        const std::string upTo = b.dayText(day), from = b.dayText(day.addDays(-15));
        sqlite3_bind_text(rate, 1, code.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(rate, 2, upTo.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(rate, 3, from.c_str(), -1, SQLITE_TRANSIENT);
        double value = 0;
        // Stops after the wanted number of rows, so the rest of the range is not read. With 2
        // wanted, the sum holds the day's rate and the one before it.
        for (int r = 0; r < wanted && sqlite3_step(rate) == SQLITE_ROW; ++r)
            value += sqlite3_column_double(rate, 2);
        sqlite3_reset(rate);
        return value;
    };
    for (auto _ : state) {
        double sum = 0;
        // This loop stands for the refresh of the window, and the next one repeats the module's
        // 999 look-ups with the same codes and days.
        for (const std::string &code : b.codes)
            sum += find(code, date, 2); // the rate and the one before it
        for (int i = 0; i < s_valLookups; ++i)
            sum += find(b.codes[size_t(i) % b.codes.size()], date.addDays(-(i % 30)), 1);
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(rate);
    sqlite3_close(db);
}
BENCHMARK(BM_ValRawRefreshAndLookups)->Unit(benchmark::kMillisecond)->Iterations(3);

const TRatioPair s_valRatio("currency refresh and lookups / raw SQLite (goal 3)",
                            "BM_ValModuleRefreshAndLookups", "BM_ValRawRefreshAndLookups");

} // namespace
