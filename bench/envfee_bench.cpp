// SPDX-License-Identifier: GPL-3.0-or-later
// The environmental fee of a declaration of 333 and 999 goods items, each with
// one packaging row: the fee module's load (the rate of every item and package
// looked up in the nomenclature, the fee rows appended and posted in one
// transaction) followed by its calculation of every row, beside the same
// lookups through bound statements of the SQLite API and the same rows
// inserted in one transaction.
#include "bench/benchfixtures.h"
#include "bench/ratios.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "declaration/model/dm.h"
#include "framework/core/hostserver.h"
#include "modules/zrnEnvFee/envfeedm.h"
#include "platform/modulekit/zrn_tlb.h"
#include "reference/modules/tnvedmanager.h"
#include "services/startup/startup.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cmath>
#include <stdexcept>

namespace {

// Assigned by item number modulo 3: item 1 gets the second code, item 2 the third and item 3 the
// first.
const char *const s_envFeeCodes[] = {"8418102001", "4011100003", "0101210000"};

// A progress object that accepts each call and shows nothing, so the load can report its steps
// without a window.
class TEnvFeeProgress final : public TInterfacedObject<IZRNProgress>
{
public:
    HRESULT InitProgress(const QString &, int) override { return S_OK; }
    HRESULT DeinitProgress() override { return S_OK; }
    HRESULT StepProgress() override { return S_OK; }
};

// One workplace holds the declarations of both sizes and serves all benchmarks here. Run() goes
// through the fee module, RunRaw() opens the same two database files itself and writes rows of the
// same tables. m_wp is the first member and so the last destroyed, after the module and the
// progress object.
class TEnvFeeBench
{
    TBenchDmWorkplace m_wp;
    TBenchMessages m_messages;

public:
    TEnvFeeBench()
    {
        dm = m_wp.dm.get();
        // The reference modules have to be registered before the server can create one of them by
        // its class id.
        RegisterReferenceModules();
        ComPtr<IZRNModule> tnved;
        m_wp.server->CreateModule(CLSID_TNVEDManager, tnved.put());
        // Both paths are kept for RunRaw(), which opens its own connections.
        tnvedFile = m_wp.config->ReadString(QStringLiteral("Databases\\ТН ВЭД"),
                                            QStringLiteral("sqlite.file"), QString());
        dataFile = m_wp.config->ReadString(QStringLiteral("Databases\\Данные"), QStringLiteral("sqlite.file"),
                                           QString());
        m_wp.server->FireEvent(QStringLiteral("OPENTABLES"));
        fee = std::make_unique<envfee::Tdm>();
        // The module's tables are registered before the update and the CREATETABLES event, the
        // steps that follow for the tables known by then.
        fee->RegisterTables(static_cast<IZRNServer *>(m_wp.server.get()));
        m_wp.manager->Update(QString(), ufUpdate, nullptr);
        m_wp.server->FireEvent(QStringLiteral("CREATETABLES"));
        // Fixed answers replace the classifier: code 80 and group 36 for kind 2013, heading 4819
        // for other kinds. RunRaw() has the same three values written into its SQL and its package
        // lookup, so they must be changed together.
        envfee::EnvFeeHost().ClassifierRecord = [](int kind, const QString &) {
            return kind == 2013
                       ? QVariantMap{{QStringLiteral("CODE_769"), 80}, {QStringLiteral("GROUP_ECO"), 36}}
                       : QVariantMap{{QStringLiteral("TNVED"), QStringLiteral("4819")}};
        };
        // Requests for the progress interface go to m_progress, all others to the workplace's
        // server. The lambda holds `this`, which is why the destructor has to put the earlier
        // query back.
        m_host = SetHostServerQuery([this](REFIID iid, void **object) -> HRESULT {
            if (iid == IIDOf<IZRNProgress>)
                return m_progress->QueryInterface(iid, object);
            return m_wp.server->QueryInterface(iid, object);
        });
        // Both declarations are made up front, so a run only has to choose its number.
        for (int goods : {333, 999}) {
            const QString nd = number(goods);
            m_wp.MakeDeclaration(nd,
                                 {{QStringLiteral("G011"), QStringLiteral("ИМ")},
                                  {QStringLiteral("G542"), QDate(2025, 3, 10)}},
                                 goods, [](int g32) {
                                     // The weight in G38 has a fraction on purpose of the rounding
                                     // step: item 1 weighs 11.2, which the calculation takes as
                                     // 12.
                                     return QVariantMap{
                                         {QStringLiteral("G33"), QString::fromLatin1(s_envFeeCodes[g32 % 3])},
                                         {QStringLiteral("G38"), 10.2 + g32},
                                         {QStringLiteral("G35"), 12.5 + g32}};
                                 });
            TBenchDataFile file(m_wp, nd);
            // One packaging row per item is what lets Run() expect exactly as many ENVFEE2 rows as
            // there are goods.
            for (int g = 1; g <= goods; ++g)
                file.Exec("INSERT INTO PK (ND, G32, PKSIGN, PKVID, PKWEIGHT) VALUES (?1, ?2, '1', 'BX', 1.5)",
                          [g](sqlite3_stmt *s) { sqlite3_bind_int(s, 2, g); });
            file.Finish({});
        }
        BenchSettleSettings();
    }
    // Removes the two hooks first, the host query because it points into this object, and closes
    // the tables while the module and the workplace still exist.
    ~TEnvFeeBench()
    {
        SetHostServerQuery(m_host);
        envfee::EnvFeeHost().ClassifierRecord = {};
        fee->CloseTables();
    }

    // Pads the item count to seven digits, so 333 gives 10000000/100325/0000333. The constructor
    // and both runs use it to find the same declaration.
    static QString number(int goods)
    {
        return QStringLiteral("10000000/100325/%1").arg(goods, 7, 10, QChar(u'0'));
    }

    // Loads the fee rows and then calculates them. Opening the declaration query and the fee
    // tables is part of the measured time, as opening the connections is in RunRaw().
    void Run(int goods)
    {
        const QString nd = number(goods);
        std::unique_ptr<TcdsQuery> decl = fee->DeclarationQuery(nd);
        decl->Open();
        fee->OpenTables(nd);
        if (!fee->LoadDeclaration(nd, decl.get()))
            throw std::runtime_error("nothing loaded");
        fee->OpenTables(nd);
        fee->Calculate();
        // ENVFEE2 must have one row per item. ENVFEE1 is only required not to be empty, because an
        // item gets a row there only if a rate is found for its code.
        if (fee->ENVFEE1->IsEmpty() || fee->ENVFEE2->RecordCount() != goods)
            throw std::runtime_error("the fee rows are missing");
    }

    // The same lookups and rows through the SQLite API in one transaction.
    void RunRaw(int goods)
    {
        // This buffer must live until the statements are finalized, as it is bound with
        // SQLITE_STATIC and SQLite does not copy it.
        const QByteArray nd = number(goods).toUtf8();
        sqlite3 *tnved = nullptr, *data = nullptr;
        sqlite3_open_v2(tnvedFile.toUtf8().constData(), &tnved, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_open(dataFile.toUtf8().constData(), &data);
        sqlite3_stmt *rate = nullptr, *name = nullptr, *items = nullptr, *insert1 = nullptr,
                     *insert2 = nullptr;
        // CODEMIN acts as a prefix: "4011" is padded to "4011999999", so it covers 4011100003. The
        // descending order puts the longer of two matching prefixes first, "401110" before "4011",
        // and since only one row is stepped the most specific rate wins.
        sqlite3_prepare_v2(
            tnved,
            "SELECT CODEMIN, PUNKT, NOTE, MIN, MAX, MIN2 FROM TNVEDALL WHERE VERSION = 2022 AND "
            "PRIZNAK = 29 AND DOC_N = '2414' AND (?2 = '' AND CAST(PUNKT AS INTEGER) < 33 OR PUNKT = "
            "?2) AND CODEMIN <= ?1 AND SUBSTR(CODEMIN || '9999999999', 1, 10) >= ?1 ORDER BY "
            "CODEMIN DESC",
            -1, &rate, nullptr);
        // Looked up later by the CODEMIN of the rate that was found, not by the full code of the
        // goods item.
        sqlite3_prepare_v2(tnved, "SELECT KR_NAIM FROM TNVED4 WHERE VERSION = 2022 AND CODE = ?1", -1, &name,
                           nullptr);
        sqlite3_prepare_v2(data, "SELECT G32, G33, G312C, G38 FROM DOBLIST WHERE ND = ?1", -1, &items,
                           nullptr);
        sqlite3_prepare_v2(
            data,
            "INSERT INTO ENVFEE1 (NPP, ND, G32, G33, G312C, NGR, NOTE, CODE, NAME, MASS, RECSTD, "
            "RATE, RECMASS, SUMMA) VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
            -1, &insert1, nullptr);
        sqlite3_prepare_v2(
            data,
            "INSERT INTO ENVFEE2 (NPP, ND, G32, PKVID, PKGROUP, PKCODE, TNVCODE, PKWEIGHT, RECSTD, "
            "RATE, KOEF, RECWEIGHT, SUMMA) VALUES (1, ?1, ?2, 'BX', 36, 80, '4819', 1.5, ?3, ?4, ?5, "
            "?6, ?7)",
            -1, &insert2, nullptr);
        // Removes the rows of the previous run, whichever declaration they belong to, so repeated
        // runs do not add up. The deletes share the transaction of the inserts.
        sqlite3_exec(data, "BEGIN; DELETE FROM ENVFEE1 WHERE NPP = 1; DELETE FROM ENVFEE2 WHERE NPP = 1",
                     nullptr, nullptr, nullptr);
        sqlite3_bind_text(items, 1, nd.constData(), -1, SQLITE_STATIC);
        while (sqlite3_step(items) == SQLITE_ROW) {
            const int g32 = sqlite3_column_int(items, 0);
            // SQLITE_TRANSIENT makes SQLite copy the text, which belongs to the `items` row and is
            // valid only until that statement moves on.
            sqlite3_bind_text(rate, 1, reinterpret_cast<const char *>(sqlite3_column_text(items, 1)), -1,
                              SQLITE_TRANSIENT);
            sqlite3_bind_text(rate, 2, "", -1, SQLITE_STATIC);
            if (sqlite3_step(rate) == SQLITE_ROW) {
                // MAX is used as the percentage (RECSTD) and MIN as the rate (RATE) in both
                // inserts.
                const double max = sqlite3_column_double(rate, 4), min = sqlite3_column_double(rate, 3);
                sqlite3_bind_text(name, 1, reinterpret_cast<const char *>(sqlite3_column_text(rate, 0)), -1,
                                  SQLITE_TRANSIENT);
                sqlite3_step(name);
                // The mass is rounded up to a whole number before the percentage is taken: 11.2
                // becomes 12, and with a MAX of 20 the recycled mass is 12 * 20 / 100 = 2.4.
                const double mass = std::ceil(sqlite3_column_double(items, 3));
                const double recmass = max * mass / 100;
                sqlite3_bind_text(insert1, 1, nd.constData(), -1, SQLITE_STATIC);
                sqlite3_bind_int(insert1, 2, g32);
                sqlite3_bind_value(insert1, 3, sqlite3_column_value(items, 1));
                sqlite3_bind_value(insert1, 4, sqlite3_column_value(items, 2));
                sqlite3_bind_value(insert1, 5, sqlite3_column_value(rate, 1));
                sqlite3_bind_value(insert1, 6, sqlite3_column_value(rate, 2));
                sqlite3_bind_value(insert1, 7, sqlite3_column_value(rate, 0));
                sqlite3_bind_value(insert1, 8, sqlite3_column_value(name, 0));
                sqlite3_bind_double(insert1, 9, mass);
                sqlite3_bind_double(insert1, 10, max);
                sqlite3_bind_double(insert1, 11, min);
                sqlite3_bind_double(insert1, 12, recmass);
                // Divides by 1000 in two steps to round to two decimals: a rate of 1234 and a mass
                // of 2.4 give 296.16, rounded to 296, then 2.96.
                sqlite3_bind_double(insert1, 13, std::round(min * recmass / 10) / 100);
                sqlite3_step(insert1);
                // The statements are reset for the next item. `name` is reset only after the
                // insert has taken its column value.
                sqlite3_reset(insert1);
                sqlite3_reset(name);
            }
            // Needed even when no row was found: SQLite rejects new bindings on a statement that
            // has been stepped and not reset.
            sqlite3_reset(rate);
            // The second lookup is for the package, with the heading and group that the replaced
            // classifier gives.
            sqlite3_bind_text(rate, 1, "4819", -1, SQLITE_STATIC);
            sqlite3_bind_text(rate, 2, "36", -1, SQLITE_STATIC);
            if (sqlite3_step(rate) == SQLITE_ROW) {
                const double max = sqlite3_column_double(rate, 4), min = sqlite3_column_double(rate, 3),
                             koef = sqlite3_column_double(rate, 5);
                sqlite3_bind_text(insert2, 1, nd.constData(), -1, SQLITE_STATIC);
                sqlite3_bind_int(insert2, 2, g32);
                sqlite3_bind_double(insert2, 3, max);
                sqlite3_bind_double(insert2, 4, min);
                sqlite3_bind_double(insert2, 5, koef);
                // The 1.5 is the weight of the packaging row, also written as a literal in the
                // insert. With a MAX of 20 the result is 0.3.
                sqlite3_bind_double(insert2, 6, max * 1.5 / 100);
                // The same mass times rate and coefficient, per thousand and not rounded: 3000 *
                // 20 * 1.5 / 100 * 0.5 / 1000 = 0.45.
                sqlite3_bind_double(insert2, 7, min * max * 1.5 / 100 * koef / 1000);
                sqlite3_step(insert2);
                sqlite3_reset(insert2);
            }
            sqlite3_reset(rate);
        }
        sqlite3_exec(data, "COMMIT", nullptr, nullptr, nullptr);
        // All statements have to be finalized before the connections are closed, because
        // sqlite3_close() fails while any is open.
        for (sqlite3_stmt *s : {rate, name, items, insert1, insert2})
            sqlite3_finalize(s);
        sqlite3_close(tnved);
        sqlite3_close(data);
    }

    QString tnvedFile;
    QString dataFile;
    std::unique_ptr<envfee::Tdm> fee;

private:
    // Holds a reference for as long as the host query can hand the object out.
    ComPtr<TEnvFeeProgress> m_progress = MakeCom<TEnvFeeProgress>();
    // The host query that was set before this fixture, restored by the destructor.
    THostServerQuery m_host;
};

// Built on the first call and kept until the program ends. Both benchmarks fetch it before their
// loops, so the setup is not timed.
TEnvFeeBench &EnvFeeBench()
{
    static TEnvFeeBench s_bench;
    return s_bench;
}

void BM_EnvFeeLoadAndCalculate(benchmark::State &state)
{
    TEnvFeeBench &b = EnvFeeBench();
    for (auto _ : state)
        b.Run(int(state.range(0)));
}
// Both sizes are needed: 999 is compared with the plain SQLite run, and 333 is the base of the
// growth ratio below.
BENCHMARK(BM_EnvFeeLoadAndCalculate)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);

void BM_EnvFeeLoadRawSqlite(benchmark::State &state)
{
    TEnvFeeBench &b = EnvFeeBench();
    for (auto _ : state)
        b.RunRaw(int(state.range(0)));
}
BENCHMARK(BM_EnvFeeLoadRawSqlite)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);

const TRatioPair s_envFeeRatio("envfee load and calculation 999 / SQLite API",
                               "BM_EnvFeeLoadAndCalculate/999", "BM_EnvFeeLoadRawSqlite/999");
// The item count grows by 999 / 333 = 3, so a load whose time is proportional to the rows gives
// about 3; a clearly higher value means the cost per item rises with the size.
const TRatioPair s_envFeeLinear("envfee load and calculation 999 / 333", "BM_EnvFeeLoadAndCalculate/999",
                                "BM_EnvFeeLoadAndCalculate/333");

} // namespace
