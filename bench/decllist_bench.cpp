// SPDX-License-Identifier: GPL-3.0-or-later
// The declaration list of a workplace with 20 000 and 100 000 declarations on
// SQLite: the whole build (the list query, the in-memory table, its index and
// filter), the query alone, and a new filter over the built list. The counter
// per_row is the build time divided by the rows; the ratio of the two sizes
// shows whether the build grows linearly (5 is linear). Goal: 100 000 rows
// in under a second.
#include "bench/ratios.h"
#include "data/client/cdsquery.h"
#include "data/intf/dbtools.h"
#include "data/intf/zrn_dbparams.h"
#include "data/manager/zrn_dbmanager_config.h"
#include "declaration/model/listdata.h"
#include "declaration/model/dm.h"
#include "platform/db/dataset.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/config/zrn_configmanager.h"
#include "services/dbmanager/dbmanager.h"
#include "services/modules/appserver.h"
#include "services/startup/startup.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

#include <map>
#include <memory>

namespace {

// A workplace of its own (folders, registry, databases) with `rows`
// declarations and their decl_reg rows; the data module runs on it.
class TDeclListBenchWorkplace
{
public:
    explicit TDeclListBenchWorkplace(int rows)
    {
        for (const char *var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "ZRN_WORDDIR"})
            qputenv(var, (m_dir.path() + u'/' + QString::fromLatin1(var).toLower()).toUtf8());
        SetListValue(ProgramSettings(), QStringLiteral("ДекларантРабочееМесто"), QStringLiteral("01"));
        m_config = MakeCom<TZRNConfigManager>(DefaultConfigKey()).As<IZRNConfig>();
        m_server = MakeCom<zrn_server::TAppServer>(m_config.get(), m_dir.path() + QStringLiteral("/modules"),
                                                   false, false);
        ComPtr<IZRNModule> module;
        m_server->CreateModule(CLSID_DBManager, module.put());
        RegisterDriverModules(m_server.get());
        m_dm = std::make_unique<Tdm>();
        m_dm->RegisterDatabases(static_cast<IZRNServer *>(m_server.get()));
        ComPtr<IDBManager2> manager;
        if (Supports(static_cast<IZRNServer *>(m_server.get()), manager))
            manager->Update(QString(), ufUpdate, nullptr);
        m_server->FireEvent(QStringLiteral("CREATETABLES"));
        fill(m_dm->Decl,
             QStringLiteral(
                 "INSERT INTO \"Decl\" (\"ND\", \"TYP_DCL\", \"Abbr\", \"G542\", \"G022\", \"G082\", "
                 "\"G142\", \"G024C\", \"G084C\", \"G027\", \"Status\", \"G07\", \"Place\", \"G05\") "
                 "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < :N) "
                 "SELECT '10702030/010425/01' || substr('0000000' || x, -7, 7), 2 + x % 3, 'ИМ 40', "
                 "date('2024-01-01', '+' || (x % 700) || ' days'), 'Отправитель ' || (x % 977), "
                 "'ООО Получатель ' || (x % 311), 'ООО Декларант ' || (x % 53), "
                 "'77' || (x % 1000), '50' || (x % 400), '770101001', x % 128, "
                 "CASE WHEN x % 3 = 0 THEN '10702030/010425/' || substr('0000000' || x, -7, 7) END, "
                 "CASE WHEN x % 4 = 0 THEN '02' ELSE '01' END, x % 40 + 1 FROM c"),
             rows);
        fill(m_dm->decl_reg,
             QStringLiteral(
                 "INSERT INTO \"decl_reg\" (\"ND\", \"G07_DATE\", \"G070\", \"G300\") "
                 "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < :N) "
                 "SELECT '10702030/010425/01' || substr('0000000' || x, -7, 7), "
                 "date('2024-02-01', '+' || (x % 600) || ' days'), 'ИМ', 'СВХ ' || (x % 20) FROM c"),
             rows);
        m_dm->Decl->Open();
    }
    ~TDeclListBenchWorkplace()
    {
        FreeListData();
        m_dm->OnCloseTables();
        m_server->StopServer();
        m_server = nullptr;
        m_dm.reset();
        m_config = nullptr;
    }

private:
    static void fill(TcdsTable *table, const QString &sql, int rows)
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
        q->ConvertQuotes = false;
        q->SetSQLText(sql);
        SetParamFromVariant(q->ParamByName(QStringLiteral("N")), rows);
        q->ExecSQL();
    }

    QTemporaryDir m_dir;
    ComPtr<IZRNConfig> m_config;
    ComPtr<zrn_server::TAppServer> m_server;
    std::unique_ptr<Tdm> m_dm;
};

// One workplace per size for the whole run (filling 100 000 rows takes a while).
TDeclListBenchWorkplace &declListWorkplace(int rows)
{
    static std::map<int, std::unique_ptr<TDeclListBenchWorkplace>> s_workplaces;
    static std::unique_ptr<QCoreApplication> s_app = [] {
        static int argc = 1;
        static char name[] = "benchmarks";
        static char *argv[] = {name, nullptr};
        return QCoreApplication::instance() ? nullptr : std::make_unique<QCoreApplication>(argc, argv);
    }();
    (void)s_app;
    std::unique_ptr<TDeclListBenchWorkplace> &w = s_workplaces[rows];
    if (!w) {
        for (auto &[size, other] : s_workplaces)
            other.reset(); // one data module at a time: dm is process-wide
        w = std::make_unique<TDeclListBenchWorkplace>(rows);
    }
    return *w;
}

void BM_DeclListBuild(benchmark::State &state)
{
    const int rows = int(state.range(0));
    declListWorkplace(rows);
    TdmList *list = GetListData();
    if (!list || list->LoadedCount() != rows) {
        state.SkipWithError("the list does not hold the declarations");
        return;
    }
    for (auto _ : state)
        list->ReloadList();
    state.counters["rows"] = rows;
    state.counters["per_row"] =
        benchmark::Counter(rows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DeclListBuild)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The list's query opened as a dataset, the way a driver that cannot hand its
// rows out serves the list (through the server dataset and a data packet).
void BM_DeclListQueryOnly(benchmark::State &state)
{
    const int rows = int(state.range(0));
    declListWorkplace(rows);
    for (auto _ : state) {
        std::unique_ptr<TcdsQuery> query = CreateDeclListQuery();
        benchmark::DoNotOptimize(query->RecordCount());
    }
    state.counters["per_row"] =
        benchmark::Counter(rows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DeclListQueryOnly)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A changed kind filter over the built list (the window's filter switches).
void BM_DeclListRefilter(benchmark::State &state)
{
    const int rows = int(state.range(0));
    declListWorkplace(rows);
    TdmList *list = GetListData();
    bool on = false;
    for (auto _ : state) {
        list->SetShowAll(on = !on);
        benchmark::DoNotOptimize(list->GetRecordCount());
    }
    list->SetShowAll(false);
}
BENCHMARK(BM_DeclListRefilter)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

const TRatioPair s_declListGrowth("declaration list build 100k / 20k (5 = linear)",
                                  "BM_DeclListBuild/100000/iterations:3",
                                  "BM_DeclListBuild/20000/iterations:3");

} // namespace
