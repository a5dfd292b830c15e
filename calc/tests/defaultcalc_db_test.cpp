// SPDX-License-Identifier: GPL-3.0-or-later
// The declaration's calculation through the package's own gtd.calc, which
// writes box 47 and box B through gtd.db into the workplace's database: on
// SQLite, and on the PostgreSQL server of the test run.
#include "declaration/tests/dm_fixture.h"

#include "calc/bridge/pyfields.h"
#include "calc/decl/calcconfig.h"
#include "calc/decl/declcalc.h"
#include "calc/decl/declcalcsteps.h"
#include "calc/tests/calctestsupport.h"
#include "declaration/tests/refdata_fixture.h"
#include "services/python/pydbmanager.h"
#include "tests/support/pgserver.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>

namespace {

// The key of every row both scenarios write; it is also put into the SQL texts and expected in the
// protocol's caption.
const QString s_defaultCalcNd = QStringLiteral("10702020/150126/0000007");

// The package's modules from the source tree, in place of any earlier ones.
void DefaultCalcLoadPackage()
{
    // The host's modules are registered before any script text runs, so the package files can
    // import them while they are being executed.
    RegisterDbManagerPythonModule();
    InstallPyFields();
    // Ends in a slash because the script joins db/__init__.py and calc.py directly to it. The
    // single arg() call fills both places marked %1.
    const QString root = qEnvironmentVariable("DECLDESK_SOURCE_DIR") + QStringLiteral("/scripts/gtd/");
    // Each module enters sys.modules before its code is executed, and gtd.db is loaded before
    // gtd.calc, so an import of gtd.db inside calc.py finds this copy. Setting db and calc on the
    // gtd module makes them reachable as attributes too. The replaced _host_rate knows EUR alone,
    // at 100, and returns None for other codes; the stopped run at the end of the scenario depends
    // on that.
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

// One declaration is taken through four calculations in a row, and each starts from the rows the
// one before it left in the database. The order of the steps in run() therefore matters: a step
// that is moved or removed changes the amounts the later ones expect. The results are read back by
// SQL through rows(), while the protocol is collected in log.
class TDefaultCalcScenario
{
public:
    // Keeps references only, so the workplace has to outlive the scenario.
    explicit TDefaultCalcScenario(TDmWorkplace &w) : m_w(w), m(*w.dm) {}

    // The first calculation fills box 47 and box B from scratch, the second keeps the fee rows,
    // the third derives the fee without box 12, and the fourth is made to fail on item 3. An
    // ASSERT in here leaves this method only, which is why the cleanup hangs on scope guards.
    void run()
    {
        // the workplace's own folders: a second workplace would move the configuration
        m_w.wp.writeFile(QStringLiteral("prog/plib/gtd/__init__.py"), "");
        ASSERT_TRUE(StartPythonEngine(m_w.wp.path(QStringLiteral("prog"))))
            << PythonStartError().toStdString();
        // The interpreter lives on between tests of one process, so modules of an earlier test are
        // dropped before loading, and the guard drops these again on every way out.
        DropScriptPackageModules();
        const auto forget = qScopeGuard([] { DropScriptPackageModules(); });
        DefaultCalcLoadPackage();
        THostServices host;
        ComPtr<TCountingUpdatable> updatable(new TCountingUpdatable);
        host.add(updatable.get());

        m.Decl->Open();
        // The lock spans all the appends and is popped once the last goods row is in; the push and
        // the pop must stay paired.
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
        // Makes the declaration current again after the appends; the count that follows checks
        // that the goods table shows its three items.
        ASSERT_TRUE(m.LocateDecl(s_defaultCalcNd));
        ASSERT_EQ(m.Doblist->RecordCount(), 3);
        // a row of an earlier calculation goes
        m_w.exec(m.decl_G47,
                 QStringLiteral("INSERT INTO decl_g47 (\"ND\", \"G32\", \"Letter\", \"G471\", \"NPP\") "
                                "VALUES ('%1', 2, '2', '9999', 1)")
                     .arg(s_defaultCalcNd));

        // the settings as they are; a declaration filled on an earlier tariff: continue
        int settingsShown = 0;
        // Captured by reference, so a later step changes the fee choice by assigning here. While
        // it is -1 the window's own choice stands.
        int feesItem = -1;
        // Stands in for the modal window, which would otherwise wait for a user. The setter
        // returns the previous runner, kept for the restore below.
        const TCalcConfigRunner settings = SetCalcConfigRunner([&](TfmCalcConfig &w) {
            ++settingsShown;
            w.cbCheckC->setChecked(false); // the letters need the nomenclature, which this workplace lacks
            if (feesItem >= 0)
                w.rgSboriItems->button(feesItem)->setChecked(true);
            return int(QDialog::Accepted);
        });
        // The declaration was appended without a Version, so it differs from this 12 and the rates
        // question comes up in the first calculation.
        const TTariffVersionSource tariff = SetTariffVersionSource([] { return QStringLiteral("12"); });
        // The runner refers to locals of this method, so it must be gone before they are, also
        // when an ASSERT returns early.
        const auto restore = qScopeGuard([&] {
            SetCalcConfigRunner(settings);
            SetTariffVersionSource(tariff);
        });
        TDialogAnswers answers;
        // One answer serves the whole scenario: the first calculation stores Version 12, and the
        // later ones have nothing to ask.
        answers.answer(7);
        EXPECT_TRUE(CalculateDeclarationPayments(true));
        EXPECT_EQ(settingsShown, 1);
        EXPECT_EQ(answers.pending(), 0) << "the rates question was asked";
        // the next calculation finds the goods on the current tariff
        EXPECT_EQ(m.Decl->FieldByName(QStringLiteral("Version"))->AsString(), QStringLiteral("12"));
        EXPECT_EQ(log.caption, QStringLiteral("Протокол расчетов - %1").arg(s_defaultCalcNd));
        EXPECT_EQ(log.sections, (QStringList{QStringLiteral("Товар №1"), QStringLiteral("Товар №2"),
                                             QStringLiteral("Товар №3")}));
        EXPECT_TRUE(log.memo.contains(QStringLiteral("Пошлина (2010): 100.00"))) << log.memo.toStdString();
        // Back at zero, so each begin of an update the calculation sent to the host was matched by
        // an end.
        EXPECT_EQ(updatable->depth, 0);

        // fees by the scale of the total value on item 1; VAT 22 % in 2026 unless the item gives one
        EXPECT_EQ(
            rows(QStringLiteral("SELECT \"G32\", \"Letter\", \"G471\", \"G474\" FROM decl_g47 WHERE \"ND\" = "
                                "'%1' ORDER BY \"G32\", \"NPP\"")),
            (QStringList{QStringLiteral("1||1010|1231"), QStringLiteral("1|2|2010|100"),
                         QStringLiteral("1|8|5010|242"), QStringLiteral("2|2|2010|50"),
                         QStringLiteral("2|8|5010|105"), QStringLiteral("3|2|2010|0"),
                         QStringLiteral("3|7|3010|200"), QStringLiteral("3|8|5010|264")}));
        // box B: the declaration's sum per code in roubles
        EXPECT_EQ(rows(QStringLiteral(
                      "SELECT \"GB1\", \"LETTER\", \"GB2\", \"GB3\", \"GBrub\" FROM \"Decl_GB\" WHERE "
                      "\"ND\" = '%1' ORDER BY \"GB1\"")),
                  (QStringList{QStringLiteral("1010||1231|643|1231"), QStringLiteral("2010|2|150|643|150"),
                               QStringLiteral("3010|7|200|643|200"), QStringLiteral("5010|8|611|643|611")}));
        // the host's tables show what the script wrote
        EXPECT_EQ(m.decl_GB->RecordCount(), 4);
        // the rates as box 47 shows them
        EXPECT_EQ(
            rows(QStringLiteral("SELECT \"G471\", \"G473\", \"G4731\" FROM decl_g47 WHERE \"ND\" = '%1' "
                                "AND \"G32\" = 3 ORDER BY \"NPP\"")),
            (QStringList{QStringLiteral("2010|0|%"), QStringLiteral("3010|20|%"),
                         QStringLiteral("5010|22|%")}));

        // "не трогать": the fee rows of item 1 stay, and stay in box B
        feesItem = 1;
        // 999 is an amount the scale does not give, so finding it in box B shows that the fee row
        // was kept and still summed.
        m_w.exec(m.decl_G47,
                 QStringLiteral("UPDATE decl_g47 SET \"G474\" = 999 WHERE \"ND\" = '%1' AND \"G471\" = "
                                "'1010'")
                     .arg(s_defaultCalcNd));
        EXPECT_TRUE(CalculateDeclarationPayments(true));
        // The button chosen in the settings window is stored with the declaration, not merely used
        // for this run.
        EXPECT_EQ(m.decl_reg->FieldByName(QStringLiteral("_47rub"))->AsString(), QStringLiteral("1"));
        EXPECT_EQ(rows(QStringLiteral(
                      "SELECT \"GB1\", \"GBrub\" FROM \"Decl_GB\" WHERE \"ND\" = '%1' AND \"GB1\" = "
                      "'1010'")),
                  QStringList{QStringLiteral("1010|999")});

        // without box 12 the fee scale takes the sum of box 45 over the goods items
        feesItem = 2;
        // Three items of 100000 make a total of 300000, which moves the fee from 1231 to 2462.
        m_w.exec(m.Doblist, QStringLiteral("UPDATE \"Doblist\" SET \"G45\" = 100000 WHERE \"ND\" = '%1'")
                                .arg(s_defaultCalcNd));
        m_w.exec(
            m.Decl,
            QStringLiteral("UPDATE \"Decl\" SET \"G12\" = NULL WHERE \"ND\" = '%1'").arg(s_defaultCalcNd));
        // The updates went past the open tables, so these are refreshed before the calculation
        // reads them, and the declaration is located again after its own table's refresh.
        m.Decl->Refresh();
        ASSERT_TRUE(m.LocateDecl(s_defaultCalcNd));
        m.Doblist->Refresh();
        EXPECT_TRUE(CalculateDeclarationPayments(true));
        EXPECT_EQ(rows(QStringLiteral(
                      "SELECT \"GB1\", \"GBrub\" FROM \"Decl_GB\" WHERE \"ND\" = '%1' AND \"GB1\" = "
                      "'1010'")),
                  QStringList{QStringLiteral("1010|2462")});

        // one run is one transaction: a run that stops on item 3 leaves the
        // earlier box 47 of items 1 and 2 as it was. Regression: each item
        // was committed on its own, so a stopped run left half a box 47.
        m_w.exec(m.decl_G47, QStringLiteral("UPDATE decl_g47 SET \"G474\" = 777 WHERE \"ND\" = '%1' AND "
                                            "\"G471\" = '2010'")
                                 .arg(s_defaultCalcNd));
        // Gives item 3 a duty part of 2 XXX per unit. No rate exists for XXX, so the run stops
        // there, after items 1 and 2 have been worked out.
        m_w.exec(m.Doblist, QStringLiteral("UPDATE \"Doblist\" SET \"IMP2\" = 2, \"IMPEDI2\" = 'XXX/166', "
                                           "\"G38\" = 1 WHERE \"ND\" = '%1' AND \"G32\" = 3")
                                .arg(s_defaultCalcNd));
        m.Doblist->Refresh();
        // Sorted by item and row number, so the two snapshots can be compared as lists.
        const QString all = QStringLiteral("SELECT \"G32\", \"G471\", \"G474\" FROM decl_g47 WHERE \"ND\" = "
                                           "'%1' ORDER BY \"G32\", \"NPP\"");
        const QStringList before = rows(all);
        // Makes sure the marker is in place. Had item 1 been written on its own, its duty would
        // now read 10000, 10 % of 100000, and no longer 777.
        ASSERT_TRUE(before.contains(QStringLiteral("1|2010|777")));
        // The error has to reach the caller; the comparison after it shows that nothing of the
        // stopped run stayed behind.
        EXPECT_ANY_THROW(CalculateDeclarationPayments(true));
        EXPECT_EQ(rows(all), before);
    }

private:
    // Runs a query of its own over the database of decl_G47, so it sees what is stored and not
    // what an open table still holds. The text must contain %1 for the declaration number. Each
    // record becomes one string with its cells joined by a bar; an empty cell leaves two bars
    // together, as in 1||1010|1231.
    QStringList rows(const QString &sql) const
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(m.decl_G47);
        // The texts quote mixed-case names such as "Decl_GB" themselves, so the quotes have to
        // reach the database as written.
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
    // A member, so it captures from construction on and covers all the calculations of the run.
    TCalcLogCapture log;
};

TEST(DefaultCalcDb, AThreeItemDeclarationGetsItsBox47AndBoxBRows)
{
    // Built without arguments this is the SQLite variant; the PostgreSQL tests below pass in a
    // configured database.
    TDmWorkplace w;
    TDefaultCalcScenario(w).run();
}

// A declaration with a customs value declaration calculates: the DTS figures
// of each goods item are worked out on the way and boxes 42, 45 and 46 follow
// them. Regression: the DTS goods records lagged behind the goods list, whose
// controls the calculation turns off, so only the first item was calculated.
void DefaultCalcWithDts(TDmWorkplace &w)
{
    Tdm &m = *w.dm;
    w.wp.writeFile(QStringLiteral("prog/plib/gtd/__init__.py"), "");
    ASSERT_TRUE(StartPythonEngine(w.wp.path(QStringLiteral("prog")))) << PythonStartError().toStdString();
    DropScriptPackageModules();
    const auto forget = qScopeGuard([] { DropScriptPackageModules(); });
    DefaultCalcLoadPackage();
    THostServices host;
    ComPtr<TCountingUpdatable> updatable(new TCountingUpdatable);
    host.add(updatable.get());
    // This scenario converts currencies on the host's side as well, so it needs the reference
    // rates: dollars at 80 roubles and euros at 100.
    TTestRefData ref;
    TCalcLogCapture log;

    m.Decl->Open();
    m.PushChangeLock(true);
    TDmWorkplace::append(m.Decl, {{QStringLiteral("ND"), s_defaultCalcNd},
                                  {QStringLiteral("TYP_DCL"), 1},
                                  {QStringLiteral("G542"), QDate(2026, 1, 15)},
                                  {QStringLiteral("G221"), QStringLiteral("USD")}});
    TDmWorkplace::append(m.decl_reg, {{QStringLiteral("ND"), s_defaultCalcNd}});
    // G42, G45 and G46 are left out on purpose: whatever they hold after the calculation came from
    // the DTS rows.
    for (int g32 = 1; g32 <= 2; ++g32)
        TDmWorkplace::append(m.Doblist, {{QStringLiteral("ND"), s_defaultCalcNd},
                                         {QStringLiteral("G32"), g32},
                                         {QStringLiteral("G33"), QStringLiteral("8703231981")},
                                         {QStringLiteral("IMP"), 10.0}});
    m.dts->Open();
    TDmWorkplace::append(m.dts, {{QStringLiteral("ND"), s_defaultCalcNd},
                                 {QStringLiteral("Form"), QStringLiteral("1")},
                                 {QStringLiteral("Method"), QStringLiteral("1")}});
    m.dts_dob->Open();
    // D32 pairs each row with the goods item of the same G32. Item 1: 100 dollars at 80 plus 10
    // euros at 100 is 9000 roubles, and 9000 / 80 gives 112.5 for box 46. Item 2: 16000 + 1000 is
    // 17000, which gives 212.5.
    for (int g32 = 1; g32 <= 2; ++g32)
        TDmWorkplace::append(m.dts_dob, {{QStringLiteral("ND"), s_defaultCalcNd},
                                         {QStringLiteral("D32"), g32},
                                         {QStringLiteral("D111"), 100.0 * g32},
                                         {QStringLiteral("D113KV"), QStringLiteral("USD")},
                                         {QStringLiteral("D17AS"), 10.0},
                                         {QStringLiteral("D17AKV"), QStringLiteral("EUR")}});
    m.PopChangeLock();
    ASSERT_TRUE(m.LocateDecl(s_defaultCalcNd));

    const TCalcConfigRunner settings = SetCalcConfigRunner([](TfmCalcConfig &window) {
        window.cbCheckC->setChecked(false);
        return int(QDialog::Accepted);
    });
    const TTariffVersionSource tariff = SetTariffVersionSource([] { return QStringLiteral("12"); });
    // Both replacements are global, so the previous ones are put back even when an ASSERT ends the
    // function early.
    const auto restore = qScopeGuard([&] {
        SetCalcConfigRunner(settings);
        SetTariffVersionSource(tariff);
    });
    TDialogAnswers answers;
    // Answers are taken in the order queued: the rates question comes first, then the one about
    // box 46.
    answers.answer(7);
    answers.answer(idYes); // box 46 follows the customs value, for every goods item
    EXPECT_TRUE(CalculateDeclarationPayments(true)) << answers.texts().join(u'\n').toStdString();
    EXPECT_FALSE(log.memo.contains(QStringLiteral("ДТС пока"))) << log.memo.toStdString();
    // The comparisons below read these two tables, so they are reloaded to show the stored rows.
    for (TcdsTable *t : {m.Doblist, m.dts_dob})
        t->Refresh();
    // 100 and 200 dollars at 80 roubles, transport 10 euros at 100
    for (const auto &[g32, g42, g45, g46] :
         {std::tuple{1, "100", "9000", "112.5"}, std::tuple{2, "200", "17000", "212.5"}}) {
        // An ASSERT, since without a match the field checks would read some other item's row.
        ASSERT_TRUE(m.Doblist->Locate(QStringLiteral("ND;G32"), QVariantList{s_defaultCalcNd, g32}));
        EXPECT_EQ(m.Doblist->FieldByName(QStringLiteral("G42"))->AsString(), QLatin1String(g42)) << g32;
        EXPECT_EQ(m.Doblist->FieldByName(QStringLiteral("G45"))->AsString(), QLatin1String(g45)) << g32;
        EXPECT_EQ(m.Doblist->FieldByName(QStringLiteral("G46"))->AsString(), QLatin1String(g46)) << g32;
        ASSERT_TRUE(m.dts_dob->Locate(QStringLiteral("ND;D32"), QVariantList{s_defaultCalcNd, g32}));
        // The DTS record must carry the same rouble value as box 45, so the goods item and its DTS
        // row cannot drift apart.
        EXPECT_EQ(m.dts_dob->FieldByName(QStringLiteral("TAMST_R0"))->AsString(), QLatin1String(g45)) << g32;
    }
    EXPECT_EQ(w.count(m.DTS_GG, s_defaultCalcNd), 2) << "the euros of each goods item";
    EXPECT_EQ(updatable->depth, 0);
    // Both answers were used, and the single "Yes" was enough for two goods items.
    EXPECT_EQ(answers.pending(), 0);
}

TEST(DefaultCalcDb, ADeclarationWithADtsCalculatesAndItsBoxesFollow)
{
    TDmWorkplace w;
    DefaultCalcWithDts(w);
}

TEST(DefaultCalcDbPg, ADeclarationWithADtsCalculatesAndItsBoxesFollow)
{
    // Comes first, before anything tries to create a database on the server.
    DECLDESK_REQUIRE_PG();
    // Declared before the workplace, so it is destroyed after it and the database outlasts its
    // user.
    TPgDataDatabase database("calc_dts_");
    TDmWorkplace w(database.Configure());
    DefaultCalcWithDts(w);
}

TEST(DefaultCalcDbPg, AThreeItemDeclarationGetsItsBox47AndBoxBRows)
{
    DECLDESK_REQUIRE_PG();
    // The prefix differs from that of the DTS test, which keeps the databases of the two tests
    // apart.
    TPgDataDatabase database("calc_data_");
    TDmWorkplace w(database.Configure());
    TDefaultCalcScenario(w).run();
}

} // namespace
