// SPDX-License-Identifier: GPL-3.0-or-later
// The payment calculation of a declaration of 333 and 999 goods items through
// the program's path (F5: the declaration's checks, the settings, every item
// handed to the package's gtd.calc, which writes box 47 through gtd.db, box
// B at the end, the tables re-read) beside a plain Python loop that reads the
// same rows with sqlite3, computes the same payments and writes the same rows
// in one transaction, as ours does. The time of the 999 items is what a broker waits.
#include "bench/benchfixtures.h"
#include "bench/benchonce.h"
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "calc/bridge/calclog.h"
#include "calc/bridge/pycalcobj.h"
#include "calc/bridge/pyfields.h"
#include "calc/decl/calcconfig.h"
#include "calc/decl/declcalc.h"
#include "calc/decl/declcalcsteps.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/dialogservice.h"
#include "services/python/pybridge.h"
#include "services/python/pydbmanager.h"

#include <QtCore/QDir>
#include <QtWidgets/QCheckBox>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>

namespace {

// The declaration of a number of goods items.
QString CalcBenchNd(int goods)
{
    return QStringLiteral("10702030/150126/%1").arg(goods, 7, 10, QLatin1Char('0'));
}

class TCalcBenchUpdatable : public TInterfacedObject<IZRNUpdatable>
{
public:
    HRESULT BeginUpdate() override
    {
        ++depth;
        return S_OK;
    }
    HRESULT EndUpdate() override
    {
        --depth;
        return S_OK;
    }
    HRESULT IsUpdating() override { return depth > 0 ? S_OK : S_FALSE; }
    int depth = 0;
};

// The package's modules from the source tree and the plain loop beside them.
void CalcBenchStartPython(const QString &folder)
{
    QString root;
    BenchStartScripts(folder, root);
    InstallPyFields();
    RunScriptTextOrThrow(
        QStringLiteral(
            "import sqlite3\n"
            "g.db = _load('gtd.db', r'%1db/__init__.py')\n"
            "g.calc = _load('gtd.calc', r'%1calc.py')\n"
            "g.calc._host_rate = lambda code, on: None\n"
            "class _Keep:\n"
            "    def __init__(self, con): self.con = con\n"
            "    def cursor(self): return self.con.cursor()\n"
            "    def commit(self): self.con.commit()\n"
            "    def rollback(self): self.con.rollback()\n"
            "    def close(self): pass\n"
            "def plain_run(nd):\n"
            "    con = sqlite3.connect(g.db._config('Данные', 'sqlite.file'))\n"
            "    con.row_factory = sqlite3.Row\n"
            "    rec = lambda row: {k.upper(): row[k] for k in row.keys()}\n"
            "    c = g.calc.DeclCalc(1, nd, 0, connect=lambda: _Keep(con))\n"
            "    c.decl_rec = rec(con.execute('SELECT * FROM \"Decl\" WHERE \"ND\" = ?', (nd,)).fetchone())\n"
            "    c.decl_reg_rec = rec(con.execute('SELECT * FROM \"decl_reg\" WHERE \"ND\" = ?', "
            "(nd,)).fetchone())\n"
            "    c.pre_calc()\n"
            "    rows = con.execute('SELECT * FROM \"Doblist\" WHERE \"ND\" = ? ORDER BY \"G32\"', "
            "(nd,)).fetchall()\n"
            "    for row in rows:\n"
            "        c.doblist_rec, c.tnved = rec(row), None\n"
            "        if not c.calc_g32(row['G32']).result:\n"
            "            raise RuntimeError('stopped')\n"
            "    c.post_calc()\n"
            "    con.close()\n")
            .arg(root));
}

class TCalcBench
{
    TBenchMessages m_messages; // first made, last gone
    TBenchDmWorkplace m_wp;

public:
    TCalcBench()
    {
        dm = m_wp.dm.get();
        CalcBenchStartPython(m_wp.path(QStringLiteral("prog")));
        for (int goods : {333, 999})
            m_wp.MakeDeclaration(CalcBenchNd(goods),
                                 {{QStringLiteral("TYP_DCL"), 1},
                                  {QStringLiteral("G542"), QDate(2026, 1, 15)},
                                  {QStringLiteral("Version"), QStringLiteral("12")}},
                                 goods, [](int g32) {
                                     return QVariantMap{{QStringLiteral("G33"), QStringLiteral("8703231981")},
                                                        {QStringLiteral("G45"), 1000.0 + g32},
                                                        {QStringLiteral("IMP"), 10.0},
                                                        {QStringLiteral("AKC"), g32 % 3 == 0 ? 20.0 : 0.0}};
                                 });
        m_updatable = new TCalcBenchUpdatable;
        m_host = SetHostServerQuery([this](REFIID iid, void **object) -> HRESULT {
            if (iid == IIDOf<IZRNUpdatable>)
                return m_updatable->QueryInterface(iid, object);
            *object = nullptr;
            return E_NOINTERFACE;
        });
        m_tariff = SetTariffVersionSource([] { return QStringLiteral("12"); });
        // the box 33 letters (the nomenclature's, which this workplace lacks) are not the payments
        m_settings = SetCalcConfigRunner([](TfmCalcConfig &w) {
            w.cbCheckC->setChecked(false);
            return int(QDialog::Accepted);
        });
        m_log = SetCalcLogRunner([](TfmLog &) { return int(QDialog::Accepted); });
    }
    ~TCalcBench()
    {
        SetCalcLogRunner(std::move(m_log));
        SetCalcConfigRunner(std::move(m_settings));
        SetTariffVersionSource(std::move(m_tariff));
        SetHostServerQuery(std::move(m_host));
    }

    // One process holds one workplace: the interpreter keeps its database
    // manager for the run, so a second workplace would find the first one's
    // gone. Made at the first use and never freed (it would outlive the
    // application object).
    static TCalcBench &Instance()
    {
        static TCalcBench *s_bench = new TCalcBench;
        // the fixture stays to the end, its temporary folder does not
        BenchEndAtExit([] { QDir(s_bench->m_wp.path(QString())).removeRecursively(); });
        return *s_bench;
    }

    void runOurs(int goods)
    {
        if (!dm->LocateDecl(CalcBenchNd(goods)) || !CalculateDeclarationPayments(true))
            throw std::runtime_error("the calculation did not run to its end");
    }
    void runPlain(int goods)
    {
        RunScriptTextOrThrow(QStringLiteral("plain_run(%1)").arg(pyText(CalcBenchNd(goods))));
    }

private:
    static QString pyText(const QString &text) { return QStringLiteral("'") + text + QStringLiteral("'"); }

    ComPtr<TCalcBenchUpdatable> m_updatable;
    THostServerQuery m_host;
    TTariffVersionSource m_tariff;
    TCalcConfigRunner m_settings;
    TCalcLogRunner m_log;
};

void BM_DeclarationCalc(benchmark::State &state)
{
    BenchRunItems(state, &TCalcBench::runOurs);
}

void BM_DeclarationCalcPlainPython(benchmark::State &state)
{
    BenchRunItems(state, &TCalcBench::runPlain);
}

// side by side: each size's two runs follow each other
BENCHMARK(BM_DeclarationCalc)->Arg(333)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_DeclarationCalcPlainPython)
    ->Arg(333)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(BM_DeclarationCalc)->Arg(999)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_DeclarationCalcPlainPython)
    ->Arg(999)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

const TRatioPair s_calcRatio333("payment calculation, 333 goods items (goal 3x)",
                                "BM_DeclarationCalc/333/iterations:2/real_time",
                                "BM_DeclarationCalcPlainPython/333/iterations:2/real_time");
const TRatioPair s_calcRatio999("payment calculation, 999 goods items (goal 3x)",
                                "BM_DeclarationCalc/999/iterations:2/real_time",
                                "BM_DeclarationCalcPlainPython/999/iterations:2/real_time");

} // namespace
