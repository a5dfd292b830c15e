// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/d47/d47calc.h"
#include "calc/d47/fmlistd47.h"

#include "calc/tests/calctestsupport.h"
#include "declaration/tests/modelfixture.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/expectthrow.h"

#include <gtest/gtest.h>

namespace {

// A kind 5 calculation object that records the code of every record handed to it.
const char *const s_d47Calc = R"(
seen = []
class Answer:
    result = True
class Calc:
    def __init__(self, kind, nd, data):
        seen.append(('kind', kind))
    def pre_calc(self): pass
    def calc_g32(self, g32):
        seen.append((g32, self.doblist_rec['G33'], self.doblist_rec['G31_FACT_NAME']))
        return Answer()
    def post_calc(self): seen.append(('post', self.doblist_rec['G33']))
def get_calc_object(kind, nd, data): return Calc(kind, nd, data)
)";

// Runs RunD47Calc against the Python module held in s_d47Calc, whose `seen` list is read back
// afterwards to learn which records the script got and in what order. SetUp needs the model first,
// then the engine, then the module; a test then fills the declaration, the goods item and its
// additions before it starts the run.
class D47Calc : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        m_wp.writeFile(QStringLiteral("prog/plib/gtd/__init__.py"), "");
        // A fatal assertion here leaves SetUp at once, and gtest then skips the test body but
        // still runs TearDown.
        ASSERT_TRUE(StartPythonEngine(m_wp.path(QStringLiteral("prog")))) << PythonStartError().toStdString();
        InstallCalcModule(QString::fromUtf8(s_d47Calc));
        // The fixture keeps its own pointer beside the one given to the host, so a test can read
        // depth once the run is over.
        updatable = new TCountingUpdatable;
        host.add(updatable.get());
    }
    void TearDown() override
    {
        // sys.modules lasts as long as the interpreter, so the module must go, or a later import
        // of gtd.calc would find this one with its filled list.
        DropScriptPackageModules();
        TDeclModelTest::TearDown();
    }
    // Stores one addition of goods item 1: ND and G32 tie it to that item, while the line number
    // goes into G32_1 as text.
    void addition(int line, const char *code, const QVariantMap &more = {})
    {
        QVariantMap v{{QStringLiteral("ND"), QStringLiteral("10702020/100125/0000001")},
                      {QStringLiteral("G32"), 1},
                      {QStringLiteral("G32_1"), QString::number(line)},
                      {QStringLiteral("G33"), QString::fromLatin1(code)}};
        // Inserted last, so a key in `more` replaces the default given above.
        v.insert(more);
        module.PushChangeLock(true);
        append(module.D47, v);
        module.PopChangeLock();
    }

    TTestWorkplace m_wp;
    THostServices host;
    ComPtr<TCountingUpdatable> updatable;
};

// Each addition goes to the script as the goods record with the addition's
// fields over it (its empty ones too); the closing call sees the goods
// record alone; the run ends with "Расчет окончен", the excise warning before it.
TEST_F(D47Calc, AdditionsGoAsMergedRecordsAndTheRunEndsWithTheMessage)
{
    loadConditions({{1, 1}}); // an import: the excise is checked
    declare(1, {{QStringLiteral("G542"), QDate(2026, 1, 15)}});
    goods({{QStringLiteral("G33"), QStringLiteral("8703210000")},
           {QStringLiteral("G31_FACT_NAME"), QStringLiteral("АВТО")}});
    // The unit is the same in AKCEDI and G41A, but no quantity comes with it, which is what the
    // excise warning is about. The second addition has no excise fields, so one warning is
    // expected.
    addition(1, "8708100000",
             {{QStringLiteral("AKC"), QStringLiteral("5")},
              {QStringLiteral("AKCEDI"), QStringLiteral("796")},
              {QStringLiteral("G41A"), QStringLiteral("796")}});
    addition(2, "8708210000");
    TDialogAnswers answers;
    ASSERT_TRUE(RunD47Calc());
    const QString seen =
        EvalScriptTextOrThrow(QStringLiteral("str(__import__('sys').modules['gtd.calc'].seen)")).toString();
    // Both additions arrive with g32 equal to 1, the number of the goods item and not of the
    // addition. G33 comes from the addition, while G31_FACT_NAME, which the additions lack, shows
    // through from the goods record. The 'post' entry has 8703210000 again, so the overlay has to
    // be gone by then.
    EXPECT_EQ(seen.toStdString(), "[('kind', 5), (1, '8708100000', 'АВТО'), (1, '8708210000', 'АВТО'), "
                                  "('post', '8703210000')]");
    // Fatal, because the at() calls below need both texts to exist.
    ASSERT_EQ(answers.texts().size(), 2) << answers.texts().join(u'|').toStdString();
    EXPECT_TRUE(answers.texts().at(0).startsWith(
        QStringLiteral("Внимание! Не указано количество товара в дополнительных единицах измерения")));
    EXPECT_EQ(answers.texts().at(1), u"Расчет окончен");
    EXPECT_EQ(updatable->depth, 0);
}

// The goods and the addition are there and G542 is left out, so the refusal is about the date and
// not about an empty declaration.
TEST_F(D47Calc, NoCalculationDateIsRefused)
{
    declare(1);
    goods({});
    addition(1, "8708100000");
    EXPECT_THROW_TEXT(RunD47Calc(), EZRNError, QStringLiteral("Отсутствует дата расчета."));
}

class D47Load : public TDeclModelTest
{
protected:
    void row40(const QVariantMap &values)
    {
        QVariantMap v{{QStringLiteral("ND"), QStringLiteral("10702020/100125/0000001")},
                      {QStringLiteral("G32"), 1},
                      {QStringLiteral("UNIQ"), ++m_uniq}};
        v.insert(values);
        module.PushChangeLock(true);
        append(module.Decl_g40, v);
        module.PopChangeLock();
    }
    // gtest builds a new fixture for each test, so the numbering starts over; the increment comes
    // first, which makes the first row 1.
    int m_uniq = 0;
};

// Box 40's rows become the additions, numbered; a row with a weight and a
// whole weight takes its share of the value, the others keep their own.
TEST_F(D47Load, Box40RowsBecomeAdditionsWithTheirWeightShare)
{
    declare(1);
    goods({});
    // 1000 × 25 / 100 = 250 is the value expected for this row.
    row40({{QStringLiteral("TNVED"), QStringLiteral("0101")},
           {QStringLiteral("G38D"), 25.0},
           {QStringLiteral("G38P"), 100.0},
           {QStringLiteral("G45"), 1000.0}});
    // A zero G38D counts as no weight: the row keeps its 300 and does not drop to 0.
    row40({{QStringLiteral("TNVED"), QStringLiteral("0202")},
           {QStringLiteral("G38D"), 0.0},
           {QStringLiteral("G38P"), 100.0},
           {QStringLiteral("G45"), 300.0}});
    row40({{QStringLiteral("TNVED"), QStringLiteral("0303")}, {QStringLiteral("G45"), 70.0}});
    // The 9999 row is there to be replaced. The lock taken here stays on through the load and is
    // released after it.
    module.PushChangeLock(true);
    append(module.D47, {{QStringLiteral("ND"), QStringLiteral("10702020/100125/0000001")},
                        {QStringLiteral("G32"), 1},
                        {QStringLiteral("G32_1"), QStringLiteral("1")},
                        {QStringLiteral("G33"), QStringLiteral("9999")}});
    TDialogAnswers answers;
    // Queued before the call, since the question is asked inside it.
    answers.answer(idYes);
    ASSERT_TRUE(LoadD47FromBoxG40());
    module.PopChangeLock();
    TcdsTable *d47 = module.D47;
    QStringList rows;
    for (d47->First(); !d47->Eof(); d47->Next())
        rows << QStringLiteral("%1:%2:%3")
                    .arg(d47->FieldByName(QStringLiteral("LineNumber"))->AsString(),
                         d47->FieldByName(QStringLiteral("G33"))->AsString(),
                         d47->FieldByName(QStringLiteral("G45"))->AsString());
    // Makes the comparison independent of table order; the line number leads each string, so the
    // sorted rows follow the numbering.
    rows.sort();
    EXPECT_EQ(rows, (QStringList{QStringLiteral("1:0101:250"), QStringLiteral("2:0202:300"),
                                 QStringLiteral("3:0303:70")}));
    // value(0) yields an empty string when no dialog was shown, so the check fails cleanly and
    // does not index past the end.
    EXPECT_TRUE(answers.texts().value(0).startsWith(
        QStringLiteral("Внимание!\n\rТекущие данные будут удалены.\n\rЗагрузить данные из графы 40")));
}

// An empty box 40 stops with its message and the additions stay.
TEST_F(D47Load, AnEmptyBox40KeepsTheAdditions)
{
    declare(1);
    goods({});
    module.PushChangeLock(true);
    append(module.D47, {{QStringLiteral("ND"), QStringLiteral("10702020/100125/0000001")},
                        {QStringLiteral("G32"), 1},
                        {QStringLiteral("G32_1"), QStringLiteral("1")}});
    module.PopChangeLock();
    EXPECT_THROW_TEXT(LoadD47FromBoxG40(), EZRNError, QStringLiteral("Графа 40 не содержит данных."));
    // The row appended above survives, so the refusal has to come before the old additions are
    // deleted.
    EXPECT_EQ(module.D47->RecordCount(), 1);
}

// A zero part would turn the value into 0 and a zero whole would divide by zero; in both cases the
// value comes back unchanged. Otherwise the share is rounded to two decimals: 100 × 1 / 3 gives
// 33.33.
TEST(D47WeightShare, KeepsTheValueWithoutWeights)
{
    EXPECT_DOUBLE_EQ(D47WeightShareValue(900, 0, 100), 900);
    EXPECT_DOUBLE_EQ(D47WeightShareValue(900, 30, 0), 900);
    EXPECT_DOUBLE_EQ(D47WeightShareValue(100, 1, 3), 33.33);
}

} // namespace
