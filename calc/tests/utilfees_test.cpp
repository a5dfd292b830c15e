// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/fees/utilfees.h"

#include "calc/tests/calctestsupport.h"
#include "declaration/model/dd.h"
#include "declaration/tests/modelfixture.h"
#include "tests/support/dialoganswers.h"

#include <gtest/gtest.h>

namespace {

// `next` and `after` are the texts expected one and two rows below a row that holds `from`. The
// literals are UTF-8, so the test converts them with fromUtf8.
struct TNumberDownCase
{
    const char *from;
    const char *next;
    const char *after;
};

// Bears the name of the function under test. Inside the test body the plain name means this class,
// hence the `::` in front of the calls.
class NumberDownText : public ::testing::TestWithParam<TNumberDownCase>
{
};

// The rows after the current one continue its number: a document number
// by its running part, a prefixed number with its width, a plain number.
TEST_P(NumberDownText, ContinuesTheNumber)
{
    // The second argument is the distance from the starting row, not a repeat count over earlier
    // results: both calls start from `from`, so "ПТС 0099" gives 0100 at 1 and 0101 at 2.
    EXPECT_EQ(::NumberDownText(QString::fromUtf8(GetParam().from), 1), QString::fromUtf8(GetParam().next));
    EXPECT_EQ(::NumberDownText(QString::fromUtf8(GetParam().from), 2), QString::fromUtf8(GetParam().after));
}

// 0099 carries into 0100 with its width of four kept, and in a number with slashes just the last
// part grows. A text without digits has nothing to continue, so the rows below it start at 1.
INSTANTIATE_TEST_SUITE_P(Cases, NumberDownText,
                         ::testing::Values(TNumberDownCase{"ПТС 0099", "ПТС 0100", "ПТС 0101"},
                                           TNumberDownCase{"AB-12/0099", "AB-12/0100", "AB-12/0101"},
                                           TNumberDownCase{"7", "8", "9"}, TNumberDownCase{"текст", "1", "2"},
                                           TNumberDownCase{"10702020/100125/0000009",
                                                           "10702020/100125/0000010",
                                                           "10702020/100125/0000011"}));

TEST(UtilFeeValue, ReadsNumbersAndTexts)
{
    // A missing value and an empty text both count as zero, while a text that is no number raises.
    EXPECT_DOUBLE_EQ(UtilFeeValue(QVariant()), 0);
    EXPECT_DOUBLE_EQ(UtilFeeValue(QStringLiteral("")), 0);
    // The comma is taken as the decimal separator and a positive value is rounded to two places,
    // so 12.345 becomes 12.35. The negative value below keeps its three places.
    EXPECT_DOUBLE_EQ(UtilFeeValue(QStringLiteral("12,345")), 12.35);
    EXPECT_DOUBLE_EQ(UtilFeeValue(QStringLiteral("3.5")), 3.5);
    EXPECT_DOUBLE_EQ(UtilFeeValue(-4.567), -4.567) << "not above 0: as it is";
    EXPECT_THROW(UtilFeeValue(QStringLiteral("x")), EZRNError);
}

// The fee result of kind 8 and the rates module.
const char *const s_feesCalc = R"(
seen = []
class Answer:
    result = True
    def k_g47B(self, item): return '1000.004'
    def k_g47D(self, item): return 200
    def k_g47C(self, item): return None
class Calc:
    def __init__(self, kind, nd, data): seen.append(('kind', kind))
    def pre_calc(self): pass
    def calc_g32(self, g32):
        seen.append((g32, self.card_ts['NPP']))
        return Answer()
    def post_calc(self): pass
def get_calc_object(kind, nd, data): return Calc(kind, nd, data)
)";

const char *const s_feesModules = R"(
import sys, types
for name in ('gtd.modules', 'gtd.modules.utilfees', 'zrn'):
    if name not in sys.modules:
        sys.modules[name] = types.ModuleType(name)
u = types.ModuleType('gtd.modules.utilfees.utilfees')
def get_utilfees(card, on):
    return {'FEESCATEG': 'M1', 'BASE': '20000.5', 'CODE': card['G33'][:2], 'K1': '0.17', 'K2': '0.26'}
u.get_utilfees = get_utilfees
sys.modules['gtd.modules.utilfees.utilfees'] = u
d = types.ModuleType('zrn.dateutils')
asked = []
def is_less_years(first, second, years):
    asked.append((first, second, years))
    return first >= '2024-01-01'
d.is_less_years = is_less_years
d.asked = asked
sys.modules['zrn.dateutils'] = d
)";

// Gives each test empty in-memory card and header tables, a running Python engine with the
// scripted modules above, and one declaration dated 2026-02-01.
class UtilFees : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        // Without a master link the cards of different goods items can be read in one pass. Cached
        // updates keep the posted rows in the table, as ApplyStep then sends nothing to a server.
        for (TcdsTable *t : {docs()->CardTs, docs()->utilhead}) {
            t->SetMasterSource(nullptr);
            t->SetCachedUpdates(true);
            t->CreateDataSet();
        }
        // The empty __init__.py makes gtd a package and has to exist before the engine starts on
        // that directory and the scripts are installed.
        m_wp.writeFile(QStringLiteral("prog/plib/gtd/__init__.py"), "");
        ASSERT_TRUE(StartPythonEngine(m_wp.path(QStringLiteral("prog")))) << PythonStartError().toStdString();
        InstallCalcModule(QString::fromUtf8(s_feesCalc));
        RunScriptTextOrThrow(QString::fromUtf8(s_feesModules));
        updatable = new TCountingUpdatable;
        host.add(updatable.get());
        declare(1, {{QStringLiteral("G542"), QDate(2026, 2, 1)}});
        append(docs()->utilhead,
               {{QStringLiteral("ND"), s_nd}, {QStringLiteral("FEESDATE"), QDate(2026, 2, 1)}});
    }
    void TearDown() override
    {
        // The stub is taken out of sys.modules so that later tests in the same interpreter do not
        // import it. The None default lets the removal pass when the module is not there.
        RunScriptTextOrThrow(
            QStringLiteral("import sys\nfor n in ('zrn.dateutils',):\n    sys.modules.pop(n, None)\n"));
        DropScriptPackageModules();
        TDeclModelTest::TearDown();
    }
    Tdd *docs() { return module.SecondaryDocs(); }
    void card(int g32, int npp, const QVariantMap &more)
    {
        QVariantMap v{
            {QStringLiteral("ND"), s_nd}, {QStringLiteral("G32"), g32}, {QStringLiteral("NPP"), npp}};
        // Values in `more` replace the defaults of the same name.
        v.insert(more);
        module.PushChangeLock(true);
        append(docs()->CardTs, v);
        module.PopChangeLock();
    }
    // Tells three outcomes apart: "missing" for no such card, an empty text for a card whose fee
    // is null, and otherwise the fee as text. Locate moves the card table's current row.
    QString fee(int g32, int npp)
    {
        TcdsTable *cards = docs()->CardTs;
        if (!cards->Locate(QStringLiteral("G32;NPP"), QVariantList{g32, npp}))
            return QStringLiteral("missing");
        const TField *f = cards->FieldByName(QStringLiteral("FEESSUM"));
        return f->IsNull() ? QString() : f->AsString();
    }

    const QString s_nd = QStringLiteral("10702020/100125/0000001");
    TTestWorkplace m_wp;
    THostServices host;
    ComPtr<TCountingUpdatable> updatable;
};

// Regression: the first goods item without a card for the script stopped
// the calculation, so the later items kept no fee.
TEST_F(UtilFees, AnItemWithoutAScriptedCardIsPassedOver)
{
    for (int g32 : {1, 2})
        append(module.Doblist, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("G32"), g32}});
    // Base × coefficient is 20000 × 0.5 = 10000, the fee expected wherever the script has no part.
    const QVariantMap rated{{QStringLiteral("FEESBASE"), 20000.0}, {QStringLiteral("FEESCOEF"), 0.5}};
    card(1, 1, rated);                                 // no minimum value: stored at once
    card(1, 2, {{QStringLiteral("FEESBASE"), 100.0}}); // no coefficient: left alone
    QVariantMap minimum = rated;
    minimum.insert(QStringLiteral("G45MIN"), 1500000.0);
    // The script's answers are 1000.004, 200 and None. With the 10000 of base × coefficient they
    // make 11200: the fraction is rounded away and None adds nothing.
    card(2, 1, minimum); // the first with a minimum: to the script
    card(2, 2, minimum); // the second: base × coefficient
    TDialogAnswers answers;
    ASSERT_TRUE(RunUtilFeesCalc(false));
    // One calculation object of kind 8 is made, and it is asked once. Neither the cards of item 1
    // nor the second card of item 2 reach the script.
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("str(__import__('sys').modules['gtd.calc'].seen)"))
                  .toString()
                  .toStdString(),
              "[('kind', 8), (2, 1)]");
    EXPECT_EQ(fee(1, 1), u"10000");
    EXPECT_EQ(fee(1, 2), QString());
    EXPECT_EQ(fee(2, 1), u"11200") << "the script's 1000 + 200 and base × coefficient";
    EXPECT_EQ(fee(2, 2), u"10000");
    // The closing message is the first dialog shown, so no other message came before it.
    EXPECT_EQ(answers.texts().value(0), u"Расчет окончен");
}

// The rates of the card: category, base, code, and the coefficient by age;
// a card without a release date and year keeps its coefficient.
TEST_F(UtilFees, RatesTakeTheCoefficientByAge)
{
    append(module.Doblist, {{QStringLiteral("ND"), s_nd},
                            {QStringLiteral("G32"), 1},
                            {QStringLiteral("G33"), QStringLiteral("8703210000")}});
    // 2025-03-01 passes the stub's age test, so the card takes K1, 0.17.
    card(1, 1, {{QStringLiteral("RELEASEDATE"), QDate(2025, 3, 1)}});
    // With a year alone, the first of July of that year is asked about: 2019-07-01 fails the age
    // test and gives K2, 0.26.
    card(1, 2, {{QStringLiteral("GOD"), 2019}});
    // With neither date nor year the age question is not put, which is why `asked` ends with two
    // entries and not three.
    card(1, 3, {{QStringLiteral("FEESCOEF"), 9.0}});
    TcdsTable *cards = docs()->CardTs;
    QStringList got;
    // FillCardFeeRates works on the current card and may leave it in edit state, so the row is
    // posted before its fields are read and the cursor moves on.
    for (cards->First(); !cards->Eof(); cards->Next()) {
        ASSERT_TRUE(FillCardFeeRates());
        PostIfEditing(cards);
        got << QStringLiteral("%1 %2 %3 %4")
                   .arg(cards->FieldByName(QStringLiteral("FEESCATEG"))->AsString(),
                        cards->FieldByName(QStringLiteral("FEESBASE"))->AsString(),
                        cards->FieldByName(QStringLiteral("FEESCODE"))->AsString(),
                        cards->FieldByName(QStringLiteral("FEESCOEF"))->AsString());
    }
    EXPECT_EQ(got, (QStringList{QStringLiteral("M1 20000.5 87 0.17"), QStringLiteral("M1 20000.5 87 0.26"),
                                QStringLiteral("M1 20000.5 87 9")}));
    // The second date matches both G542 and FEESDATE from SetUp, so this check does not tell which
    // of the two was used.
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("str(__import__('sys').modules['zrn.dateutils'].asked)"))
                  .toString()
                  .toStdString(),
              "[('2025-03-01', '2026-02-01', 3), ('2019-07-01', '2026-02-01', 3)]");
}

// Numbering down the card grid from the current row on.
TEST_F(UtilFees, NumberDownNumbersTheFollowingRows)
{
    for (int npp = 1; npp <= 4; ++npp)
        card(1, npp, {{QStringLiteral("VIN"), QStringLiteral("x")}});
    TcdsTable *cards = docs()->CardTs;
    // Starting from the second row shows that the row above keeps its "x".
    ASSERT_TRUE(cards->Locate(QStringLiteral("NPP"), 2));
    edit(cards, {{QStringLiteral("VIN"), QStringLiteral("ПТС 0099")}});
    NumberDown(cards->FieldByName(QStringLiteral("VIN")));
    QStringList vins;
    for (cards->First(); !cards->Eof(); cards->Next())
        vins << cards->FieldByName(QStringLiteral("VIN"))->AsString();
    EXPECT_EQ(vins, (QStringList{QStringLiteral("x"), QStringLiteral("ПТС 0099"), QStringLiteral("ПТС 0100"),
                                 QStringLiteral("ПТС 0101")}));
    // After the loop the cursor rests on the last row, so this confirms that the texts were read
    // in NPP order up to card 4.
    EXPECT_EQ(cards->FieldByName(QStringLiteral("NPP"))->AsInteger(), 4);
}

} // namespace
