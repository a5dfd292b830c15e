// SPDX-License-Identifier: GPL-3.0-or-later
// The adjustment declaration's calculation with a recording gtd.calc on a
// declaration stored in the workplace's database: what the script is handed,
// which goods items it is asked for, and the corrections its changes become.
#include "calc/bridge/pyfields.h"
#include "calc/decl/declcalc.h"
#include "services/python/pydbmanager.h"
#include "declaration/model/corrections.h"
#include "documents/adjustment/kdtcalc.h"
#include "documents/tests/adjustment/kdtscenario.h"
#include "tests/support/dialoganswers.h"

#include <QtCore/QScopeGuard>

namespace {

// Kind 2 objects record their calls and what they were handed; post_calc
// changes the header's box 24 and box B straight in the database when asked.
const char s_kdtRecordingCalc[] = R"(
import sqlite3
calls = []
refuse = set()
change = {}
class Answer:
    def __init__(self, ok):
        self.result = ok
class Log:
    def keyscount(self): return 0
class Calc:
    def __init__(self, kind, nd, data):
        calls.append(('get_calc_object', kind, nd, data))
        self.nd, self.npp = nd, data
    def pre_calc(self):
        calls.append(('pre_calc', self.kdt_rec['NPP'], self.kdt_decl_rec['ND'] == self.nd, self.dts_rec))
    def calc_g32(self, g32):
        calls.append(('calc_g32', g32, self.kdt_dob_rec['G32'], self.kdt_decl_dob_rec['G32'],
                      len(self.g44_recs or [])))
        return Answer(g32 not in refuse)
    def post_calc(self):
        calls.append(('post_calc',))
        if change:
            con = sqlite3.connect(change['file'])
            con.execute('UPDATE "kdt" SET "G24" = ? WHERE "ND" = ? AND "NPP" = ?', ('55', self.nd, self.npp))
            con.execute('UPDATE "kdt_GB" SET "GB2" = 999 WHERE "ND" = ? AND "NPP" = ? AND "GB1" = ?',
                        (self.nd, self.npp, '1010'))
            con.commit()
            con.close()
    def get_updated_fields(self, table):
        return ['G24'] if change and table == 'KDT' else []
    def get_log_object(self): return Log()
def get_calc_object(kind, nd, data):
    return Calc(kind, nd, data)
)";

// Builds a stored declaration with one adjustment and puts the recording module in place before
// each test. The calculation then runs against the real tables while the Python side only notes
// its calls. The module's refuse set and change dictionary are how a test steers it.
class KdtCalcDb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s.fill();
        s.create(1);
        // The recorder is executed into a fresh module object that takes the name gtd.calc in
        // sys.modules, so calls, refuse and change start empty for each test. Its text is pasted
        // between triple single quotes of an ordinary Python string, so it must contain neither
        // that quote sequence nor backslashes.
        RunScriptTextOrThrow(
            QStringLiteral("import sys, types\nm = types.ModuleType('gtd.calc')\nexec(%1, "
                           "m.__dict__)\nsys.modules['gtd.calc'] = m\n")
                .arg(QStringLiteral("'''") + QString::fromUtf8(s_kdtRecordingCalc) + QStringLiteral("'''")));
    }
    void TearDown() override
    {
        // Gives back the routine that the member initializer replaced, so the stub that answers
        // true does not outlive the test.
        SetCalcSettingsRoutine(std::move(m_settings));
        // Checked after every test of the fixture, so the refused run and the run that throws must
        // also bring the depth back to zero and clear the Loading flag.
        EXPECT_EQ(s.updatable.depth, 0);
        EXPECT_FALSE(KdtFlags().Loading);
    }
    static QString calls()
    {
        // The list comes back as its Python repr, so the tests look for a call by the exact text
        // of its tuple, such as ('pre_calc', 1, True, None).
        return EvalScriptTextOrThrow(QStringLiteral("repr(__import__('sys').modules['gtd.calc'].calls)"))
            .toString();
    }
    // The goods items calc_g32 was asked for, in order.
    static QList<int> calculated()
    {
        QList<int> items;
        for (const QVariant &v :
             EvalScriptTextOrThrow(
                 QStringLiteral("[c[1] for c in __import__('sys').modules['gtd.calc'].calls "
                                "if c[0] == 'calc_g32']"))
                 .toList())
            items << v.toInt();
        // The recorder notes an item before it answers, so a refused item is in this list too:
        // with 2 refused the result is 1, 2.
        return items;
    }
    void setRegFlag(const char *field)
    {
        // The UPDATE has no WHERE and goes past the dataset, so Refresh has to follow before the
        // flag can be read from decl_reg.
        w.exec(s.m.decl_reg, QStringLiteral("UPDATE \"%1\" SET \"%2\" = 1")
                                 .arg(s.m.decl_reg->TableName, QLatin1String(field)));
        s.m.decl_reg->Refresh();
    }

    // The order of these members matters: the scenario is built on the workplace and must be
    // destroyed before it.
    TDmWorkplace w;
    TKdtScenario s{w};
    TDialogAnswers answers;
    // This initializer runs before SetUp. It installs a settings routine that just answers true
    // and keeps the one it replaced for TearDown.
    TCalcSettingsRoutine m_settings = SetCalcSettingsRoutine([] { return true; });
};

TEST_F(KdtCalcDb, TheScriptsChangesAreCorrectionsWithTheValuesBeforeTheRun)
{
    // post_calc opens a connection of its own to this SQLite file, so its changes reach the tables
    // without passing through the program's datasets.
    const QString file = w.databaseConfig(QStringLiteral("Данные"), "sqlite.file");
    ASSERT_FALSE(file.isEmpty());
    // Setting the key makes the change dictionary non-empty, which switches on both the UPDATEs of
    // post_calc and the report of G24 by get_updated_fields.
    RunScriptTextOrThrow(QStringLiteral("import sys\nsys.modules['gtd.calc'].change['file'] = %1\n")
                             .arg(QStringLiteral("'''") + file + QStringLiteral("'''")));
    // The old G24 and the digest of box B have to be read before the run, because they are the
    // first values the register must hold afterwards.
    const QString g24 = s.stored(s.m.kdt, "G24", QString(), "NPP");
    TGoodsDigestList before;
    FillGoodsNumberList(s.m.kdt_gb, before);
    ASSERT_EQ(before.size(), 1);
    EXPECT_TRUE(RunKdtCalculation(false));
    EXPECT_EQ(calculated(), (QList<int>{1, 2, 3}));
    EXPECT_TRUE(calls().contains(QStringLiteral("('pre_calc', 1, True, None)"))) << calls().toStdString();
    // Item 2 is asked for with the adjustment's goods record 2, the declaration's goods record 2
    // and one row of box 44.
    EXPECT_TRUE(calls().contains(QStringLiteral("('calc_g32', 2, 2, 2, 1)")))
        << "the item's own records and the declaration's box 44 " << calls().toStdString();
    // Both entries stand under goods item 0, the header level. The script names only G24 as
    // updated, so the box B entry has to appear without the script reporting that table; its first
    // value is the digest of the old rows, not an amount.
    EXPECT_EQ(s.entries(1), (QStringList{QStringLiteral("0:CTGB=") + before.first().digest,
                                         QStringLiteral("0:G24=") + g24}));
    EXPECT_EQ(s.stored(s.m.kdt, "G24", QString(), "NPP"), u"55");
    EXPECT_TRUE(answers.texts().contains(QStringLiteral("Расчет окончен")))
        << answers.texts().join(u'\n').toStdString();
}

// With the change dictionary empty, post_calc writes nothing and no field is reported, so a
// complete run must leave the register empty.
TEST_F(KdtCalcDb, AScriptThatChangesNothingAddsNoEntry)
{
    EXPECT_TRUE(RunKdtCalculation(false));
    EXPECT_TRUE(s.entries(1).isEmpty());
}

// With pk121 set, the three goods items shrink to 2 and 3; item 1 is not asked for at all.
TEST_F(KdtCalcDb, Pk121LeavesOutTheFirstItemAndAggregationCalculatesItLast)
{
    setRegFlag("pk121");
    EXPECT_TRUE(RunKdtCalculation(false));
    EXPECT_EQ(calculated(), (QList<int>{2, 3}));
}

// With aggr set, item 1 is still calculated but moves behind the others, giving 2, 3, 1 where a
// plain declaration gives 1, 2, 3.
TEST_F(KdtCalcDb, AnAggregatedDeclarationCalculatesItsFirstItemLast)
{
    setRegFlag("aggr");
    EXPECT_TRUE(RunKdtCalculation(false));
    EXPECT_EQ(calculated(), (QList<int>{2, 3, 1}));
}

TEST_F(KdtCalcDb, AFalseResultStopsTheRunWithoutItsHeaderAndBoxCorrections)
{
    // Item 2 is refused, so its Answer carries a false result while item 1 before it passes.
    RunScriptTextOrThrow(QStringLiteral("import sys\nsys.modules['gtd.calc'].refuse.add(2)\n"));
    ASSERT_TRUE(s.m.kdt_dob->Locate(QStringLiteral("G32"), 3));
    // The result is ignored; the checks at the end expect Doblist on item 3 as well as kdt_dob,
    // although the run itself only gets as far as item 2.
    IsGoodsItemPresent(3);
    EXPECT_FALSE(RunKdtCalculation(false));
    // The run stops at the refused item: 3 is not asked for, post_calc is not called and no
    // correction is registered.
    EXPECT_EQ(calculated(), (QList<int>{1, 2}));
    EXPECT_FALSE(calls().contains(QStringLiteral("post_calc")));
    EXPECT_TRUE(s.entries(1).isEmpty());
    EXPECT_EQ(s.m.kdt_dob->FieldByName(QStringLiteral("G32"))->AsInteger(), 3)
        << "the goods item shown stays";
    EXPECT_EQ(s.m.Doblist->FieldByName(QStringLiteral("G32"))->AsInteger(), 3);
}

TEST_F(KdtCalcDb, AScriptRaisingLeavesTheFlagsAndTheGoodsItemAsTheyWere)
{
    // The method is replaced on the class, so the object that get_calc_object creates during the
    // run already raises.
    RunScriptTextOrThrow(QStringLiteral("import sys\nm = sys.modules['gtd.calc']\n"
                                        "def boom(self, g32):\n    raise ValueError('сбой расчета')\n"
                                        "m.Calc.calc_g32 = boom\n"));
    // Item 2 is chosen because the run fails at item 1: a position left where the error struck
    // would show up in the checks below.
    ASSERT_TRUE(s.m.kdt_dob->Locate(QStringLiteral("G32"), 2));
    IsGoodsItemPresent(2);
    // The Python error must reach the caller as a C++ exception; TearDown then checks that the
    // depth and the Loading flag were unwound on that path.
    EXPECT_ANY_THROW(RunKdtCalculation(false));
    EXPECT_EQ(s.m.kdt_dob->FieldByName(QStringLiteral("G32"))->AsInteger(), 2);
    EXPECT_EQ(s.m.Doblist->FieldByName(QStringLiteral("G32"))->AsInteger(), 2);
}

} // namespace

namespace {

// The package's own calculation (kind 2) on the adjustment: box 47 and box B
// of the adjustment written by its rules, the amounts before the adjustment
// kept, the host registering both boxes as corrections.
TEST(KdtDefaultCalcDb, ThePackagesRulesWriteTheAdjustmentsPaymentsAndKeepTheAmountsBefore)
{
    TDmWorkplace w;
    TKdtScenario s(w);
    s.fill();
    Tdm &m = s.m;
    s.create(1);
    // The host's Python side has to be ready before the scripts load, since the loader below takes
    // sys.modules['gtd'] as already present.
    RegisterDbManagerPythonModule();
    InstallPyFields();
    // The root ends in a slash because the script appends db/__init__.py and calc.py directly to
    // it.
    const QString root = qEnvironmentVariable("DECLDESK_SOURCE_DIR") + QStringLiteral("/scripts/gtd/");
    // Each module enters sys.modules before its code runs, as an import of it during its own
    // loading needs, and gtd.db is loaded ahead of gtd.calc. The paths are raw Python strings so
    // that backslashes survive. _host_rate is replaced by a function returning None, so no rate
    // comes from the host.
    RunScriptTextOrThrow(QStringLiteral("import sys, importlib.util\n"
                                        "def _load(name, path):\n"
                                        "    spec = importlib.util.spec_from_file_location(name, path)\n"
                                        "    mod = importlib.util.module_from_spec(spec)\n"
                                        "    sys.modules[name] = mod\n"
                                        "    spec.loader.exec_module(mod)\n"
                                        "    return mod\n"
                                        "g = sys.modules['gtd']\n"
                                        "g.db = _load('gtd.db', r'%1db/__init__.py')\n"
                                        "g.calc = _load('gtd.calc', r'%1calc.py')\n"
                                        "g.calc._host_rate = lambda code, on: None\n")
                             .arg(root));
    const TCalcSettingsRoutine settings = SetCalcSettingsRoutine([] { return true; });
    // The guard puts the earlier routine back on leaving the test, also by an exception. It refers
    // to settings by reference, so it must be declared after it.
    const auto restore = qScopeGuard([&] { SetCalcSettingsRoutine(settings); });
    TDialogAnswers answers;
    TGoodsDigestList before;
    FillGoodsNumberList(m.kdt_gb, before);
    EXPECT_TRUE(RunKdtCalculation(false)) << answers.texts().join(u'\n').toStdString();
    // the fees by the scale of the adjustment's customs value, on goods item 1
    EXPECT_EQ(s.stored(m.kdt_g47, "G471"), u"1010");
    EXPECT_EQ(s.stored(m.kdt_g47, "G474"), u"1231");
    // box B: the declaration's 500 under 1010 is the amount before the adjustment
    EXPECT_EQ(s.stored(m.kdt_gb, "GB1", QString(), "GB1"), u"1010");
    // The new amount 1231 stands in GB2 while GB2_OLD keeps the 500 from before the adjustment.
    EXPECT_EQ(s.stored(m.kdt_gb, "GB2", QString(), "GB1"), u"1231");
    EXPECT_EQ(s.stored(m.kdt_gb, "GB2_OLD", QString(), "GB1"), u"500");
    // Box B had rows before the run, so its entry holds their digest. Box 47 of goods item 1 had
    // none, so its entry holds the empty digest.
    EXPECT_EQ(s.entries(1), (QStringList{QStringLiteral("0:CTGB=") + before.first().digest,
                                         QStringLiteral("1:CTG47=") + KdtEmptyDigest()}));
    EXPECT_EQ(s.stored(m.decl_GB, "GB2", QString(), "GB1"), u"500,0") << "the declaration's own box B stays";
}

} // namespace
