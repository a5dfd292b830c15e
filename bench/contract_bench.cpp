// SPDX-License-Identifier: GPL-3.0-or-later
// The contract calculation of 999 goods rows through the program's path (the
// tables posted, the package's kind 4 object reading the contract, computing
// every row's payments and writing kont47, kontdop and kontrakt in one
// transaction, the five tables re-read) beside a plain Python loop that reads
// the same rows with sqlite3, computes the same payments and writes the same
// rows in one transaction. Then the contract report of 333 and 999 rows
// prepared over its default template, which should grow linearly.
#include "bench/benchfixtures.h"
#include "bench/benchonce.h"
#include "bench/ratios.h"
#include "calc/contracts/contractcalc.h"
#include "calc/contracts/contractreport.h"
#include "calc/contracts/dm_con.h"
#include "data/client/cdstable.h"
#include "declaration/model/dm.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/dialogservice.h"
#include "platform/db/field.h"
#include "report/tests/testreportmanager.h"
#include "report/engine/frxprepared.h"
#include "services/python/pybridge.h"
#include "services/python/pydbmanager.h"

#include <QtCore/QDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>

namespace {

// The contract numbers of the sizes.
int ContractBenchNum(int goods)
{
    // The number is the row count itself, so contract 999 holds 999 rows. Filling, both
    // calculations and the report derive the number here and so meet on the same contract. Two
    // sizes with the same value would share one NUM.
    return goods;
}

// The contracts module made with the workplace's declaration module.
struct TContractBenchMaker
{
    // The hooks and the maker have to be in place before the workplace builds its declaration
    // module, which is why this work sits in a member of its own, declared ahead of the workplace.
    TContractBenchMaker()
    {
        // the rates of the script's side; no classifiers in this workplace
        const auto rate = [](const QString &code) { return code == u"643" || code.isEmpty() ? 1.0 : 100.0; };
        // Code 643 or an empty code gives 1 and any other code gives 100. The stored rows use 978,
        // for which the script's RATE gives 100 too, so both sides multiply by the same number.
        ContractRefs().Rate = [rate](const QString &code, const QDate &) { return rate(code); };
        // The cross rate is the quotient of the two fixed rates: from 978 to 643 it is 100 / 1 =
        // 100, and from 978 to 978 it is 1. Neither rate can be zero, so the division holds for
        // any pair of codes.
        ContractRefs().CrossRate = [rate](const QString &from, const QString &to, const QDate &) {
            return rate(from) / rate(to);
        };
        ContractRefs().CountryField = [](const QString &, const QString &) { return QString(); };
        ContractRefs().CurrencyField = [](const QString &, const QString &) { return QString(); };
        // The new module is handed its owner as the parent object, so nothing here keeps or frees
        // it.
        CompanionModuleMakers().append([](QObject *owner) -> QObject * { return new Tdm_con(owner); });
    }
    // The last entry is removed without checking which one it is, so a maker appended later has to
    // be taken out before this one goes.
    ~TContractBenchMaker() { CompanionModuleMakers().removeLast(); }
};

// One fixture serves the three benchmarks: a workplace with the contracts module, a Python
// interpreter working on the same SQLite file, and a report manager offered through the host
// server query. The constructor fills contracts 333 and 999 by script and opens the contract
// tables last. After that runOurs() and runPlain() recompute one contract's payments, and
// prepareReport() turns a contract into pages.
class TContractBench
{
    // Members are built in the order they are declared, so the maker is in the list by the time
    // m_wp makes its module.
    TContractBenchMaker m_maker; // first made, last gone
    TBenchDmWorkplace m_wp;
    TBenchMessages m_messages;

public:
    TContractBench()
    {
        // The global is a plain pointer; the workplace keeps the ownership.
        dm = m_wp.dm.get();
        // Nothing in this constructor sets dm_con. It has to come from the maker having run while
        // m_wp was built, and a null pointer here means that it did not.
        if (!dm_con)
            throw std::runtime_error("no contracts module");
        // The scripts open this file directly with sqlite3, so its path is taken from the
        // workplace's own configuration.
        const QString file = m_wp.config->ReadString(QStringLiteral("Databases\\Прочее"),
                                                     QStringLiteral("sqlite.file"), QString());
        startPython(m_wp.path(QStringLiteral("prog")), file);
        // The rows are committed by the script before OpenContractTables() below, so the opened
        // tables can find both contracts.
        for (int goods : {333, 999})
            RunScriptTextOrThrow(
                QStringLiteral("fill_contract(%1, %2)").arg(ContractBenchNum(goods)).arg(goods));
        m_reports = MakeCom<TTestReportManager>();
        m_reports->Initialize();
        m_reports->SetBlanksFolder(QStringLiteral(DECLDESK_BENCH_SOURCE_DIR "/resources/reports"));
        // The call hands back the query that was installed before, which the destructor puts in
        // place again. The lambda holds this, so it must not outlive the fixture. It answers for
        // the report manager's interface and, as COM expects, clears the pointer for any other.
        m_host = SetHostServerQuery([this](REFIID iid, void **object) -> HRESULT {
            if (iid == IIDOf<IZRNReportManager>)
                return m_reports->QueryInterface(iid, object);
            *object = nullptr;
            return E_NOINTERFACE;
        });
        dm_con->OpenContractTables();
    }
    ~TContractBench() { SetHostServerQuery(std::move(m_host)); }

    // One per process, never freed (see the payment calculation's benchmark).
    static TContractBench &Instance()
    {
        // The first call builds the fixture and later calls return the same one. As the object is
        // not deleted, its destructor does not run, and the folder needs the exit hook below.
        static TContractBench *s_bench = new TContractBench;
        // the fixture stays to the end, its temporary folder does not
        BenchEndAtExit([] { QDir(s_bench->m_wp.path(QString())).removeRecursively(); });
        return *s_bench;
    }

    void runOurs(int goods) { RunContractCalculation(ContractBenchNum(goods), false); }
    void runPlain(int goods)
    {
        // Row 3 shows the sums: G45 is 1003, so the value is 100300 at rate 100. Duty at 10
        // percent is 10030, excise at 5 percent of 110330 is 5516.5, and the tax at 20 percent of
        // 115846.5 is 23169.3. A row number not divisible by 3 has no excise and gets two kont47
        // rows instead of three. Contract 999 therefore takes 2331 inserts and 999 row updates,
        // plus one delete and one contract update.
        RunScriptTextOrThrow(QStringLiteral("plain_run(%1)").arg(ContractBenchNum(goods)));
    }
    int prepareReport(int goods)
    {
        // The report is given the module and no contract number, so the contract is picked by the
        // record Kon stands on. A failed Locate() must stop here, or another contract's pages
        // would be counted.
        if (!dm_con->Kon->Locate(QStringLiteral("NUM"), ContractBenchNum(goods)))
            throw std::runtime_error("no contract");
        const ComPtr<TContractReport> report = MakeCom<TContractReport>(nullptr, *dm_con);
        return m_reports->PrepareDocument(report->AsDocument(), nullptr)->Count();
    }

private:
    static void startPython(const QString &folder, const QString &file)
    {
        // BenchStartScripts() fills this in. The script text joins it straight to names such as
        // calc.py, so it has to end with a separator.
        QString root;
        BenchStartScripts(folder, root);
        // The text loads the parent packages before their submodules, points the package's
        // calculation at FILE and RATE, and leaves fill_contract and plain_run defined for later
        // calls. plain_run deletes the contract's kont47 rows first, so repeated iterations do not
        // pile up. Both place markers are filled by one arg() call, so a percent sign inside the
        // folder name is not expanded again. In i % 5 the space keeps the sign from being read as
        // a marker.
        RunScriptTextOrThrow(
            QStringLiteral(
                "import sqlite3, datetime\n"
                "from decimal import Decimal\n"
                "if 'gtd.calc' not in sys.modules:\n"
                "    g.calc = _load('gtd.calc', r'%1calc.py')\n"
                "_load('gtd.modules', r'%1modules/__init__.py')\n"
                "_load('gtd.modules.contract', r'%1modules/contract/__init__.py')\n"
                "_load('gtd.modules.contract.contracts', r'%1modules/contract/contracts.py')\n"
                "cc = _load('gtd.modules.contract.calc', r'%1modules/contract/calc.py')\n"
                "FILE = r'%2'\n"
                "RATE = lambda code, on: 100.0\n"
                "cc.get_contract_calc = lambda kind, nd, data: cc.ContractCalc(kind, nd, data, "
                "connect=lambda db: sqlite3.connect(FILE), rate_of=RATE)\n"
                "def fill_contract(num, goods):\n"
                "    con = sqlite3.connect(FILE)\n"
                "    con.execute('INSERT INTO \"kontrakt\" (\"NUM\", \"Type\", \"G221\", \"G542\") VALUES "
                "(?, 0, ?, ?)',"
                " (num, '978', '2026-03-02'))\n"
                "    con.executemany('INSERT INTO \"kontdop\" (\"Num\", \"G32\", \"G33\", \"G38\", \"G45\", "
                "\"G45v\", "
                "\"Imp\", \"Akc\", \"Nds\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)', [(num, i, '8471300000', 1 + "
                "i % 5, "
                "1000.0 + i, '978', 10.0, 5.0 if i % 3 == 0 else 0.0, 20.0) for i in range(1, goods + 1)])\n"
                "    con.commit()\n"
                "    con.close()\n"
                "def plain_run(num):\n"
                "    base = g.calc\n"
                "    con = sqlite3.connect(FILE)\n"
                "    kind, g221, g542 = con.execute('SELECT \"Type\", \"G221\", \"G542\" FROM \"kontrakt\" "
                "WHERE \"NUM\" = ?', (num,)).fetchone()\n"
                "    on = datetime.date.fromisoformat(g542[:10])\n"
                "    rate = Decimal(RATE(g221, on))\n"
                "    rows = con.execute('SELECT \"G32\", \"G38\", \"G45\", \"G45v\", \"Imp\", \"Akc\", "
                "\"Nds\" FROM "
                "\"kontdop\" WHERE \"Num\" = ? ORDER BY \"G32\"', (num,)).fetchall()\n"
                "    out = [('DELETE FROM \"kont47\" WHERE \"NUM\" = ?', (num,))]\n"
                "    total = Decimal(0)\n"
                "    for g32, g38, g45, g45v, imp, akc, nds in rows:\n"
                "        value = base.money(Decimal(str(g45)) * Decimal(RATE(g45v, on)))\n"
                "        total += value\n"
                "        duty = base.money(value * Decimal(str(imp)) / 100)\n"
                "        excise = base.money((value + duty) * Decimal(str(akc)) / 100)\n"
                "        vat = base.money((value + duty + excise) * Decimal(str(nds)) / 100)\n"
                "        for npp, (letter, code, basis, amount) in enumerate([('2', '2010', value, duty), "
                "('7', '3010', value + duty, excise), ('8', '5010', value + duty + excise, vat)], 1):\n"
                "            if letter == '7' and not akc:\n"
                "                continue\n"
                "            out.append(('INSERT INTO \"kont47\" (\"NUM\", \"G32\", \"CU\", \"Letter\", "
                "\"G471\", \"NPP\", "
                "\"G472\", \"G473\", \"G474\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)', (num, g32, '643', "
                "letter, code, "
                "npp, float(basis), '', float(amount))))\n"
                "        out.append(('UPDATE \"kontdop\" SET \"G474B\" = ?, \"G474C\" = ?, \"G474D\" = ? "
                "WHERE \"Num\" = ? "
                "AND \"G32\" = ?', (float(base.money(duty / rate)), float(base.money(excise / rate)), "
                "float(base.money(vat / rate)), num, g32)))\n"
                "    fee = base.fee_by_scale(total, on)\n"
                "    out.append(('UPDATE \"kontrakt\" SET \"G474\" = ? WHERE \"NUM\" = ?', (float(fee), "
                "num)))\n"
                "    cur = con.cursor()\n"
                "    for sql, values in out:\n"
                "        cur.execute(sql, values)\n"
                "    con.commit()\n"
                "    con.close()\n")
                .arg(root, file));
    }

    // The host query's lambda reads this member at the time of the call, so it must stay set while
    // the query is installed.
    ComPtr<TTestReportManager> m_reports;
    // Holds the query that was in force before the fixture, for the destructor to restore.
    THostServerQuery m_host;
};

void BM_ContractCalcKind4(benchmark::State &state)
{
    BenchRunItems(state, &TContractBench::runOurs);
}

void BM_ContractCalcPlainPython(benchmark::State &state)
{
    BenchRunItems(state, &TContractBench::runPlain);
}

void BM_ContractReport(benchmark::State &state)
{
    // The fixture and the calculation come before the timed loop, so what is measured is the
    // preparation of the report alone.
    TContractBench &bench = TContractBench::Instance();
    // the payments the report prints
    bench.runOurs(int(state.range(0)));
    int pages = 0;
    for (auto _ : state)
        pages = bench.prepareReport(int(state.range(0)));
    // The page count is that of the last iteration.
    state.counters["pages"] = pages;
    // Two iterations over 999 rows count as 1998 items, which makes the rates of both sizes
    // comparable per goods row.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The argument, the iteration count and the real-time setting all become part of the name the
// library gives the run. The ratio pairs below spell these names out, so a change here has to be
// made there too.
BENCHMARK(BM_ContractCalcKind4)->Arg(999)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ContractCalcPlainPython)->Arg(999)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ContractReport)->Arg(333)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ContractReport)->Arg(999)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

const TRatioPair s_contractCalcRatio("contract calculation, 999 goods rows, kind 4 / plain loop (goal 5x)",
                                     "BM_ContractCalcKind4/999/iterations:3/real_time",
                                     "BM_ContractCalcPlainPython/999/iterations:3/real_time");
// 999 is three times 333, so a cost that grows with the row count gives 3, while a quadratic one
// would come near 9.
const TRatioPair s_contractReportRatio("contract report, 999 / 333 goods rows (linear: about 3x)",
                                       "BM_ContractReport/999/iterations:2/real_time",
                                       "BM_ContractReport/333/iterations:2/real_time");

} // namespace
