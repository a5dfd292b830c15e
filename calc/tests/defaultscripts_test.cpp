// SPDX-License-Identifier: GPL-3.0-or-later
// The package's own answers of kinds 5 and 8, its fee rates and its date helper.
#include "calc/tests/calctestsupport.h"

namespace {

class DefaultScripts : public TCalcScriptTest
{
protected:
    void SetUp() override
    {
        TCalcScriptTest::SetUp();
        const QString root = qEnvironmentVariable("DECLDESK_SOURCE_DIR") + QStringLiteral("/scripts/");
        RunScriptTextOrThrow(QStringLiteral("import importlib.util\n"
                                            "def _load(name, path):\n"
                                            "    spec = importlib.util.spec_from_file_location(name, path)\n"
                                            "    m = importlib.util.module_from_spec(spec)\n"
                                            "    spec.loader.exec_module(m)\n"
                                            "    return m\n"
                                            "defaultcalc = _load('gtd.calc', r'%1gtd/calc.py')\n"
                                            "dateutils = _load('zrn.dateutils', r'%1zrn/dateutils.py')\n"
                                            "utilfees = _load('gtd.modules.utilfees.utilfees', "
                                            "r'%1gtd/modules/utilfees/utilfees.py')\n"
                                            "split = _load('gtd.modules.split.split_dt', "
                                            "r'%1gtd/modules/split/split_dt.py')\n")
                                 .arg(root));
    }
    static QString eval(const char *expression)
    {
        return EvalScriptTextOrThrow(QString::fromUtf8(expression)).toString();
    }
};

// Less than the years before the second date; the same day is not less;
// 29 February counts back to 28 February.
TEST_F(DefaultScripts, IsLessYearsCountsWholeYears)
{
    EXPECT_EQ(eval("str([dateutils.is_less_years(a, b, n) for a, b, n in ["
                   "('2024-03-01', '2027-02-28', 3), ('2024-02-28', '2027-02-28', 3), "
                   "('2020-02-29', '2023-02-28', 3), ('2019-07-01', '2026-02-01', 3), "
                   "(__import__('datetime').date(2025, 1, 1), '2026-01-01', 1)]])"),
              u"[True, False, True, False, False]");
}

// Kind 5 works out the merged record's payments as a declaration's and
// writes no box 47 or box B rows of the declaration.
TEST_F(DefaultScripts, AdditionsArePaidWithoutTouchingTheDeclarationsRows)
{
    RunScriptTextOrThrow(QStringLiteral(
        "import datetime\n"
        "c = defaultcalc.AdditionsCalc(5, 'ND', 0, rate_of=lambda code, on: None)\n"
        "c.decl_rec = {'G542': datetime.date(2026, 1, 15), 'G12': 3000}\n"
        "c.decl_reg_rec = {}\n"
        "c.write_item_rows = c.write_totals = lambda *a: (_ for _ in ()).throw(AssertionError('written'))\n"
        "c.pre_calc()\n"
        "c.doblist_rec = {'G32': 1, 'G32_1': '2', 'G45': 1000}\n"
        "c.tnved = {'IMP': 10}\n"
        "r = c.calc_g32(1)\n"
        "c.post_calc()\n"));
    EXPECT_EQ(
        eval("str((r.result, [(k, str(b), str(a)) for k, b, a in r.rows]))").toStdString(),
        "(True, [('1010', '0', '1231.00'), ('2010', '1000', '100.00'), ('5010', '1100.00', '242.00')])");
    EXPECT_EQ(eval("c.log.getkey(0)"), u"Товар №1, дополнение 2");
}

// Kind 8 answers a result with the three fee methods, empty by default; the
// default rates module answers no rates.
TEST_F(DefaultScripts, FeesAddNothingByDefault)
{
    RunScriptTextOrThrow(QStringLiteral("c = defaultcalc.FeesCalc(8, 'ND', 0)\n"
                                        "c.card_ts = {'NPP': 1}\n"
                                        "r = c.calc_g32(3)\n"));
    EXPECT_EQ(eval("str((r.result, r.k_g47B(3), r.k_g47D(3), r.k_g47C(3)))"), u"(True, '', '', '')");
    EXPECT_EQ(eval("str(utilfees.get_utilfees({'G33': '8703'}, None))"), u"{}");
}

// The default spread of additional costs and of weights changes nothing and says so.
TEST_F(DefaultScripts, TheCostSpreadChangesNothingByDefault)
{
    EXPECT_EQ(eval("str(split.split_costs_invoice('ND', 4).select_result())"), u"None");
    EXPECT_EQ(eval("str(split.split_weight_invoice('ND', 4).select_result())"), u"None");
}

} // namespace
