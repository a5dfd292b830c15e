// SPDX-License-Identifier: GPL-3.0-or-later
// The declaration's calculation through the package's own gtd.calc, which
// writes box 47 and box B through gtd.db into the workplace's database: on
// SQLite, and on the PostgreSQL server of the test run.
#include "declaration/tests/dm_fixture.h"

#include "calc/decl/declcalc.h"
#include "calc/tests/calctestsupport.h"
#include "services/python/pydbmanager.h"
#include "tests/support/pgserver.h"

namespace {

const QString s_defaultCalcNd = QStringLiteral("10702020/150126/0000007");

// The package's modules from the source tree, in place of any earlier ones.
void DefaultCalcLoadPackage()
{
    RegisterDbManagerPythonModule();
    const QString root = qEnvironmentVariable("DECLDESK_SOURCE_DIR") + QStringLiteral("/scripts/gtd/");
    RunScriptTextOrThrow(QStringLiteral("import sys, types, importlib.util\n"
                                        "def _load(name, path):\n"
                                        "    spec = importlib.util.spec_from_file_location(name, path)\n"
                                        "    m = importlib.util.module_from_spec(spec)\n"
                                        "    sys.modules[name] = m\n"
                                        "    spec.loader.exec_module(m)\n"
                                        "    return m\n"
                                        "g = sys.modules.setdefault('gtd', types.ModuleType('gtd'))\n"
                                        "g.db = _load('gtd.db', r'%1db/__init__.py')\n"
                                        "g.calc = _load('gtd.calc', r'%1calc.py')\n"
                                        "g.calc._host_rate = lambda code, on: {'EUR': 100.0}.get(code)\n")
                             .arg(root));
}

class TDefaultCalcScenario
{
public:
    explicit TDefaultCalcScenario(TDmWorkplace &w) : m_w(w), m(*w.dm) {}

    void run()
    {
        // the workplace's own folders: a second workplace would move the configuration
        m_w.wp.writeFile(QStringLiteral("prog/plib/gtd/__init__.py"), "");
        ASSERT_TRUE(StartPythonEngine(m_w.wp.path(QStringLiteral("prog"))))
            << PythonStartError().toStdString();
        DefaultCalcLoadPackage();
        THostServices host;
        ComPtr<TCountingUpdatable> updatable(new TCountingUpdatable);
        host.add(updatable.get());

        m.Decl->Open();
        m.PushChangeLock(true);
        TDmWorkplace::append(m.Decl, {{QStringLiteral("ND"), s_defaultCalcNd},
                                      {QStringLiteral("TYP_DCL"), 1},
                                      {QStringLiteral("G542"), QDate(2026, 1, 15)},
                                      {QStringLiteral("G12"), 3000.0}});
        TDmWorkplace::append(m.decl_reg, {{QStringLiteral("ND"), s_defaultCalcNd}});
        // ad valorem 10 %; a given VAT of 10 %; excise of 20 % on value and duty
        const QList<QVariantMap> items{{{QStringLiteral("IMP"), 10.0}},
                                       {{QStringLiteral("IMP"), 5.0}, {QStringLiteral("NDS"), 10.0}},
                                       {{QStringLiteral("IMP"), 0.0}, {QStringLiteral("AKC"), 20.0}}};
        for (int g32 = 1; g32 <= 3; ++g32) {
            QVariantMap row = items.at(g32 - 1);
            row.insert(QStringLiteral("ND"), s_defaultCalcNd);
            row.insert(QStringLiteral("G32"), g32);
            row.insert(QStringLiteral("G33"), QStringLiteral("8703231981"));
            row.insert(QStringLiteral("G45"), 1000.0);
            TDmWorkplace::append(m.Doblist, row);
        }
        m.PopChangeLock();
        ASSERT_TRUE(m.LocateDecl(s_defaultCalcNd));
        ASSERT_EQ(m.Doblist->RecordCount(), 3);
        // a row of an earlier calculation goes
        m_w.exec(m.decl_G47,
                 QStringLiteral("INSERT INTO decl_g47 (\"ND\", \"G32\", \"Letter\", \"G471\", \"NPP\") "
                                "VALUES ('%1', 2, '2', '9999', 1)")
                     .arg(s_defaultCalcNd));

        TDialogAnswers answers;
        EXPECT_TRUE(CalculateDeclarationPayments(true));
        EXPECT_EQ(log.caption, QStringLiteral("Протокол расчетов - %1").arg(s_defaultCalcNd));
        EXPECT_EQ(log.sections, (QStringList{QStringLiteral("Товар №1"), QStringLiteral("Товар №2"),
                                             QStringLiteral("Товар №3")}));
        EXPECT_TRUE(log.memo.contains(QStringLiteral("Пошлина (2010): 100.00"))) << log.memo.toStdString();
        EXPECT_EQ(updatable->depth, 0);

        // fees by the scale of the total value on item 1; VAT 22 % in 2026 unless the item gives one
        EXPECT_EQ(
            rows(QStringLiteral("SELECT \"G32\", \"Letter\", \"G471\", \"G474\" FROM decl_g47 WHERE \"ND\" = "
                                "'%1' ORDER BY \"G32\", \"NPP\"")),
            (QStringList{QStringLiteral("1||1010|1231.00"), QStringLiteral("1|2|2010|100.00"),
                         QStringLiteral("1|8|5010|242.00"), QStringLiteral("2|2|2010|50.00"),
                         QStringLiteral("2|8|5010|105.00"), QStringLiteral("3|2|2010|0.00"),
                         QStringLiteral("3|7|3010|200.00"), QStringLiteral("3|8|5010|264.00")}));
        EXPECT_EQ(rows(QStringLiteral("SELECT \"GB1\", \"GB2\" FROM \"Decl_GB\" WHERE \"ND\" = '%1' ORDER BY "
                                      "\"GB1\"")),
                  (QStringList{QStringLiteral("1010|1231.00"), QStringLiteral("2010|150.00"),
                               QStringLiteral("3010|200.00"), QStringLiteral("5010|611.00")}));
        // the host's tables show what the script wrote
        EXPECT_EQ(m.decl_GB->RecordCount(), 4);
    }

private:
    QStringList rows(const QString &sql) const
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(m.decl_G47);
        q->ConvertQuotes = false;
        q->SetSQLText(sql.arg(s_defaultCalcNd));
        q->Open();
        QStringList r;
        for (q->First(); !q->Eof(); q->Next()) {
            QStringList cells;
            for (int i = 0; i < q->FieldCount(); ++i)
                cells.append(q->Fields(i)->AsString());
            r.append(cells.join(u'|'));
        }
        return r;
    }

    TDmWorkplace &m_w;
    Tdm &m;
    TCalcLogCapture log;
};

TEST(DefaultCalcDb, AThreeItemDeclarationGetsItsBox47AndBoxBRows)
{
    TDmWorkplace w;
    TDefaultCalcScenario(w).run();
}

TEST(DefaultCalcDbPg, AThreeItemDeclarationGetsItsBox47AndBoxBRows)
{
    DECLDESK_REQUIRE_PG();
    TPgDataDatabase database("calc_data_");
    TDmWorkplace w(database.Configure());
    TDefaultCalcScenario(w).run();
}

} // namespace
