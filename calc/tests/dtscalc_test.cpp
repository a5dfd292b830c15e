// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/dts/dtscalc.h"

#include "calc/dts/dtsdetails.h"
#include "framework/util/strutils.h"
#include "framework/grids/dbcontrols.h"
#include "platform/db/datasource.h"

#include "calc/tests/calctestsupport.h"
#include "declaration/tests/modelfixture.h"
#include "declaration/tests/refdata_fixture.h"
#include "tests/support/dialoganswers.h"

#include <QtCore/QLocale>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace {

const QString s_dtsTestNd = QStringLiteral("10702020/100125/0000001");

// A declaration of one or more goods items with its DTS in memory, the rates
// USD 80 and EUR 100 roubles.
class DtsCalcTest : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        host.add(updatable.get());
    }

    // The declaration in `currency`, its DTS of the form and method flags and
    // `items` goods items with a DTS record each (the first one current).
    void make(int form, int method, int items = 1, const QString &currency = QStringLiteral("USD"))
    {
        declare(1, {{QStringLiteral("G542"), QDate(2026, 1, 15)}, {QStringLiteral("G221"), currency}});
        append(module.dts, {{QStringLiteral("ND"), s_dtsTestNd},
                            {QStringLiteral("Form"), form},
                            {QStringLiteral("Method"), method}});
        for (int g = items; g >= 1; --g) {
            append(module.Doblist, {{QStringLiteral("ND"), s_dtsTestNd}, {QStringLiteral("G32"), g}});
            append(module.dts_dob, {{QStringLiteral("ND"), s_dtsTestNd}, {QStringLiteral("D32"), g}});
        }
        module.Doblist->First();
        module.dts_dob->First();
    }
    // Box 42 of the current goods item as typed, its field rules quiet.
    void editGoods(const char *g42)
    {
        module.PushChangeLock(true);
        edit(module.Doblist, {{QStringLiteral("G42"), QString::fromLatin1(g42)}});
        module.PopChangeLock();
    }
    // Fields of the current DTS goods record.
    void set(const QVariantMap &values) { edit(module.dts_dob, values); }
    QString text(const char *field) const
    {
        const TField *f = module.dts_dob->FieldByName(QString::fromLatin1(field));
        return f->IsNull() ? QString() : f->AsString();
    }
    double num(const char *field) const
    {
        return module.dts_dob->FieldByName(QString::fromLatin1(field))->AsFloat();
    }
    QString goodsText(const char *field) const
    {
        return module.Doblist->FieldByName(QString::fromLatin1(field))->AsString();
    }
    void detail(int g, const QString &box, const QString &currency, double amount, bool skip = false)
    {
        append(module.DTSGDets, {{QStringLiteral("ND"), s_dtsTestNd},
                                 {QStringLiteral("G32"), g},
                                 {QStringLiteral("NPOZ"), box},
                                 {QStringLiteral("VALKOD"), currency},
                                 {QStringLiteral("VALSUM"), amount},
                                 {QStringLiteral("SKIPG"), skip}});
    }
    // Section Г as "box currency amount" lines, in the table's order.
    QStringList sectionG() const
    {
        QStringList rows;
        TcdsTable *gg = module.DTS_GG;
        for (gg->First(); !gg->Eof(); gg->Next())
            rows << QStringLiteral("%1 %2 %3")
                        .arg(gg->FieldByName(QStringLiteral("NPOZ"))->AsString(),
                             gg->FieldByName(QStringLiteral("VALKOD"))->AsString(),
                             QString::number(gg->FieldByName(QStringLiteral("VALSUM"))->AsFloat()));
        return rows;
    }

    TTestRefData ref;
    THostServices host;
    ComPtr<TCountingUpdatable> updatable{new TCountingUpdatable};
};

// Method 1 of form 1: the base and every addition converted at its own
// currency's rate, the foreign amounts listed in section Г (box 11а never),
// the totals and the dollar value written, the goods item's boxes following.
TEST_F(DtsCalcTest, MethodOneConvertsAddsAndFillsTheGoodsItem)
{
    make(1, 1);
    set({{"D111", 100}, {"D113KV", "840"}, {"D13AS", 10}, {"D13AKV", "EUR"}, {"D19S", 5}, {"D19KV", "RUB"}});
    ASSERT_TRUE(RecalcItemDTS(true, false, false));
    EXPECT_EQ(text("D112"), u"8000");
    EXPECT_EQ(text("D113KV"), u"USD");
    EXPECT_EQ(num("D113K"), 80);
    EXPECT_EQ(num("D13A"), 1000);
    EXPECT_EQ(num("D13AK"), 100);
    EXPECT_EQ(num("D18"), 1000);
    EXPECT_EQ(num("D22"), 5);
    EXPECT_EQ(num("D23A"), 8995);
    EXPECT_EQ(text("TAMST_R0"), u"8995");
    EXPECT_DOUBLE_EQ(num("D23B"), 112.44);
    EXPECT_EQ(num("D23K"), 80);
    EXPECT_EQ(sectionG(), QStringList{QStringLiteral("13а EUR 10")});
    EXPECT_EQ(goodsText("G42"), u"100");
    EXPECT_EQ(goodsText("G45"), u"8995");
    EXPECT_EQ(goodsText("G451"), u"1");
}

// Payments of one box in several currencies: the box holds their rouble
// total in roubles; a payment marked to be left out and a rouble payment are
// not in section Г; a box whose payments total zero is cleared.
TEST_F(DtsCalcTest, CurrencyPaymentsMakeARoubleBox)
{
    make(1, 1);
    set({{"D111", 1}, {"D113KV", "USD"}, {"D14AS", 7}, {"D14AKV", "USD"}});
    detail(1, QStringLiteral("13а"), QStringLiteral("USD"), 10);
    detail(1, QStringLiteral("13а"), QStringLiteral("EUR"), 5, true);
    detail(1, QStringLiteral("13а"), QStringLiteral("RUB"), 0.333);
    detail(1, QStringLiteral("14а"), QStringLiteral("USD"), 0);
    ASSERT_TRUE(RecalcItemDTS(false, false, false));
    EXPECT_DOUBLE_EQ(num("D13A"), 1300.33);
    EXPECT_EQ(text("D13AKV"), u"RUB");
    EXPECT_EQ(text("D13AK"), u"1");
    EXPECT_DOUBLE_EQ(num("D13AS"), 1300.33);
    EXPECT_EQ(text("D14AKV"), QString());
    EXPECT_EQ(text("D14A"), QString());
    EXPECT_EQ(sectionG(), QStringList{QStringLiteral("13а USD 10")});
    // the detail rows carry their rates
    ASSERT_TRUE(module.DTSGDets->Locate(QStringLiteral("NPOZ;VALKOD"),
                                        QVariantList{QStringLiteral("13а"), QStringLiteral("EUR")}));
    EXPECT_EQ(module.DTSGDets->FieldByName(QStringLiteral("VALKURS"))->AsFloat(), 100);
}

// Box 11а's payments stay out of section Г, and box 42 stays as typed.
TEST_F(DtsCalcTest, BoxElevenAPaymentsAreNeverListedAndLeaveBoxFortyTwo)
{
    make(1, 1);
    editGoods("55");
    detail(1, QStringLiteral("11а"), QStringLiteral("EUR"), 3);
    ASSERT_TRUE(RecalcItemDTS(false, false, false));
    EXPECT_EQ(num("D112"), 300);
    EXPECT_TRUE(sectionG().isEmpty());
    EXPECT_EQ(goodsText("G42"), u"55");
}

// Form 2 methods 2/3: box 12б as a percentage of the base becomes one rouble
// payment; without both quantities the value per unit is the total itself.
TEST_F(DtsCalcTest, MethodsTwoThreeTakeBoxTwelveBAsAPercentage)
{
    make(2, 2, 1, QStringLiteral("RUB"));
    set({{"D111", 1234.56},
         {"D112", 1234.56},
         {"D113KV", "RUB"},
         {"D12B_PROC", 10},
         {"D14AS", 100},
         {"D14AKV", "RUB"}});
    ASSERT_TRUE(RecalcItemDTS(false, false, false));
    ASSERT_TRUE(module.DTSGDets->Locate(QStringLiteral("NPOZ"), QVariantList{QStringLiteral("12б")}));
    EXPECT_DOUBLE_EQ(module.DTSGDets->FieldByName(QStringLiteral("VALSUM"))->AsFloat(), 123.46);
    EXPECT_EQ(module.DTSGDets->FieldByName(QStringLiteral("VALKOD"))->AsString(), u"RUB");
    EXPECT_DOUBLE_EQ(num("D13C"), 123.46);
    EXPECT_EQ(num("D15"), 100);
    EXPECT_DOUBLE_EQ(num("D16"), 1211.1);
    EXPECT_DOUBLE_EQ(num("D27A"), 1211.1);
    EXPECT_EQ(text("TAMST_R0"), u"1211.1");
    EXPECT_EQ(goodsText("G42"), QString()) << "box 42 is not filled for methods 2 and 3";
}

TEST_F(DtsCalcTest, MethodsTwoThreeScaleByTheQuantities)
{
    make(2, 2, 1, QStringLiteral("RUB"));
    set({{"D111", 1000}, {"D113KV", "RUB"}, {"D24A", 4}, {"D24B", 2}});
    ASSERT_TRUE(RecalcItemDTS(false, false, false));
    EXPECT_EQ(num("D16"), 1000);
    EXPECT_EQ(num("D27A"), 500);
}

// Form 4 methods 2/3: additions cancelling the base leave box 16 blank and
// the value from the base.
TEST_F(DtsCalcTest, ShortMethodsTwoThreeFallBackOnTheBase)
{
    make(4, 2, 1, QStringLiteral("RUB"));
    set({{"D111", 500}, {"D113KV", "RUB"}, {"D17AS", -500}, {"D17AKV", "RUB"}});
    ASSERT_TRUE(RecalcItemDTS(false, false, false));
    EXPECT_EQ(text("D16"), QString());
    EXPECT_EQ(num("D27A"), 500);
}

// Form 4 valued by method 1 takes the short method-1 sum: the base plus the
// additions, no deductions (boxes 19 to 21 are not on that form).
TEST_F(DtsCalcTest, ShortMethodOneAddsWithoutDeductions)
{
    make(4, 1, 1, QStringLiteral("RUB"));
    set({{"D111", 500}, {"D113KV", "RUB"}, {"D13AS", 20}, {"D13AKV", "RUB"}, {"D19S", 7}, {"D19KV", "RUB"}});
    ASSERT_TRUE(RecalcItemDTS(false, false, false));
    EXPECT_EQ(num("D18"), 20);
    EXPECT_EQ(text("D22"), QString());
    EXPECT_EQ(num("D23A"), 520);
}

// Method 4: the value per unit times the quantity.
TEST_F(DtsCalcTest, MethodFourMultipliesByTheQuantity)
{
    make(2, 8, 1, QStringLiteral("RUB"));
    set({{"D111", 1000}, {"D113KV", "RUB"}, {"D12S", 100}, {"D12KV", "RUB"}, {"D24A", 3}});
    ASSERT_TRUE(RecalcItemDTS(false, false, false));
    EXPECT_EQ(num("D17A"), 100);
    EXPECT_EQ(num("D18"), 2700);
    EXPECT_EQ(text("TAMST_R0"), u"2700");
    EXPECT_DOUBLE_EQ(num("D18S"), 33.75);
}

// Method 5: box 11 is the sum of its parts, turned into the box's currency.
TEST_F(DtsCalcTest, MethodFiveSumsBoxElevenFromItsParts)
{
    make(2, 0x10);
    set({{"D113KV", "USD"},
         {"D12S", 80},
         {"D12KV", "RUB"},
         {"D13AS", 1},
         {"D13AKV", "USD"},
         {"D16S", 10},
         {"D16KV", "RUB"}});
    ASSERT_TRUE(RecalcItemDTS(false, false, false));
    EXPECT_EQ(num("D111"), 2);
    EXPECT_EQ(num("D112"), 160);
    EXPECT_EQ(num("D18"), 170);
}

// The currencies of the DTS and the declaration differ: the question is
// asked once per DTS; "no" keeps box 42 in this and later recalculations.
TEST_F(DtsCalcTest, TheBoxFortyTwoQuestionIsAskedOnceAndRemembered)
{
    make(1, 1, 1, QStringLiteral("EUR"));
    editGoods("1");
    set({{"D111", 100}, {"D113KV", "USD"}});
    {
        TDialogAnswers answers;
        answers.answer(idNo);
        ASSERT_TRUE(RecalcItemDTS(false, false, false));
        ASSERT_EQ(answers.shown().size(), 1);
        EXPECT_EQ(answers.texts().first(),
                  QStringLiteral("Валюты ДТ и ДТС не совпадают. Перенести сумму в 42 графу ДТ?"));
    }
    EXPECT_EQ(module.dts->FieldByName(QStringLiteral("G42Flag"))->AsString(), u"0");
    EXPECT_EQ(goodsText("G42"), u"1");
    {
        TDialogAnswers answers;
        ASSERT_TRUE(RecalcItemDTS(false, false, false));
        EXPECT_TRUE(answers.shown().isEmpty());
    }
    EXPECT_EQ(goodsText("G42"), u"1");
    edit(module.dts, {{QStringLiteral("G42Flag"), QStringLiteral("1")}});
    ASSERT_TRUE(RecalcItemDTS(false, false, false));
    EXPECT_EQ(goodsText("G42"), u"80") << "100 USD in euros";
}

// A missing rate is reported and taken as 1: the calculation goes on.
TEST_F(DtsCalcTest, AMissingRateCountsAsOne)
{
    make(1, 1, 1, QStringLiteral("RUB"));
    ref.letters.insert(QStringLiteral("156"), QStringLiteral("CNY"));
    set({{"D111", 100}, {"D113KV", "CNY"}});
    TDialogAnswers answers;
    ASSERT_TRUE(RecalcItemDTS(false, false, true));
    EXPECT_EQ(num("D112"), 100);
    EXPECT_EQ(num("D113K"), 1);
}

TEST_F(DtsCalcTest, ABlockedDeclarationIsLeftAlone)
{
    make(1, 1);
    edit(module.Decl, {{QStringLiteral("BLOCK"), 1}});
    set({{"D111", 100}, {"D113KV", "USD"}});
    EXPECT_FALSE(RecalcItemDTS(false, false, false));
    EXPECT_FALSE(RecalcDeclarationDTS(s_dtsTestNd));
    EXPECT_EQ(text("D112"), QString());
}

// Methods without formulas change no DTS box but still fill box 45; a DTS
// without a kind stops the declaration's run at its first goods item.
TEST_F(DtsCalcTest, KindsWithoutFormulas)
{
    make(2, 0x20, 2);
    set({{"D111", 100}, {"D113KV", "USD"}, {"TAMST_R0", 42}});
    EXPECT_TRUE(RecalcDeclarationDTS(s_dtsTestNd));
    EXPECT_EQ(text("D112"), QString());
    EXPECT_EQ(goodsText("G45"), u"42");
    EXPECT_EQ(updatable->begun, 1);
    EXPECT_EQ(updatable->depth, 0);

    edit(module.dts, {{QStringLiteral("Form"), 5}});
    EXPECT_FALSE(RecalcDeclarationDTS(s_dtsTestNd));
    EXPECT_EQ(updatable->depth, 0);
}

// The declaration's run: every goods item, section Г rebuilt, the current
// goods item current again; an open bracket refuses the run.
TEST_F(DtsCalcTest, TheDeclarationRunVisitsEveryItem)
{
    make(1, 1, 3);
    for (module.dts_dob->First(); !module.dts_dob->Eof(); module.dts_dob->Next())
        set({{"D111", 1}, {"D113KV", "USD"}, {"D15S", 1}, {"D15KV", "EUR"}});
    module.Doblist->Locate(QStringLiteral("G32"), QVariantList{2});
    EXPECT_TRUE(RecalcDeclarationDTS(s_dtsTestNd));
    EXPECT_EQ(sectionG().size(), 3);
    EXPECT_EQ(module.Doblist->FieldByName(QStringLiteral("G32"))->AsInteger(), 2);
    for (module.dts_dob->First(); !module.dts_dob->Eof(); module.dts_dob->Next())
        EXPECT_EQ(num("D23A"), 180);
    EXPECT_TRUE(RecalcDeclarationDTS(s_dtsTestNd));
    EXPECT_EQ(sectionG().size(), 3) << "section Г is rebuilt, not added to";

    updatable->BeginUpdate();
    EXPECT_FALSE(RecalcDeclarationDTS(s_dtsTestNd));
    updatable->EndUpdate();
}

// A payment reduced to zero goes with the box's section Г rows of the item.
TEST_F(DtsCalcTest, APaymentReducedToZeroDisappears)
{
    make(1, 1);
    FillDTSGoodsDetails(QStringLiteral("13а"), QStringLiteral("978"), 10);
    FillDTSGoodsDetails(QStringLiteral("13а"), QStringLiteral("EUR"), 2.5);
    ASSERT_EQ(module.DTSGDets->RecordCount(), 1);
    EXPECT_EQ(module.DTSGDets->FieldByName(QStringLiteral("VALSUM"))->AsFloat(), 12.5);
    ASSERT_TRUE(RecalcItemDTS(false, false, false));
    EXPECT_EQ(sectionG(), QStringList{QStringLiteral("13а EUR 12.5")});
    FillDTSGoodsDetails(QStringLiteral("13а"), QStringLiteral("EUR"), -12.5);
    EXPECT_EQ(module.DTSGDets->RecordCount(), 0);
    EXPECT_TRUE(sectionG().isEmpty());
}

TEST_F(DtsCalcTest, DeletingPaymentsByScope)
{
    make(1, 1, 2);
    detail(1, QStringLiteral("13а"), QStringLiteral("USD"), 1);
    detail(1, QStringLiteral("15"), QStringLiteral("USD"), 1);
    detail(2, QStringLiteral("13а"), QStringLiteral("USD"), 1);
    detail(2, QStringLiteral("15"), QStringLiteral("USD"), 1);
    DeleteDTSGoodsDetails(QStringLiteral("13а"), 0);
    EXPECT_EQ(module.DTSGDets->RecordCount(), 3);
    DeleteDTSGoodsDetails(QStringLiteral("15"), 1);
    EXPECT_EQ(module.DTSGDets->RecordCount(), 1);
    DeleteItemDTSGoodsDetails();
    EXPECT_EQ(module.DTSGDets->RecordCount(), 1) << "the other goods item's payment stays";
}

} // namespace

namespace {

// The details window: only the box's rows show; closing after a deletion
// counts as a change and recalculates the goods item; nothing done, nothing changed.
TEST_F(DtsCalcTest, TheDetailsWindowShowsTheBoxAndRecalculatesAfterAChange)
{
    make(1, 1);
    set({{"D111", 1}, {"D113KV", "USD"}});
    detail(1, QStringLiteral("13а"), QStringLiteral("USD"), 1);
    detail(1, QStringLiteral("13а"), QStringLiteral("EUR"), 2);
    detail(1, QStringLiteral("15"), QStringLiteral("USD"), 3);
    int shown = 0;
    QString caption;
    TDtsDetailsRunner runner = SetDtsDetailsRunner([&](TfmDtsGdets &window) {
        shown = module.DTSGDets->RecordCount();
        caption = window.windowTitle();
        return int(QDialog::Accepted);
    });
    EXPECT_FALSE(ShowDtsDetailsDialog(QStringLiteral("13а")));
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(caption, QStringLiteral("ДТС. Суммы оплат в валюте - подробности. Гр. 13а"));
    EXPECT_EQ(module.DTSGDets->RecordCount(), 3) << "the filter goes with the window";
    EXPECT_EQ(text("D13A"), QString()) << "nothing recalculated";

    SetDtsDetailsRunner([this](TfmDtsGdets &) {
        module.DTSGDets->First(); // the user deletes a row
        module.DTSGDets->Delete();
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(ShowDtsDetailsDialog(QStringLiteral("13а")));
    EXPECT_EQ(module.DTSGDets->RecordCount(), 2);
    EXPECT_GT(num("D13A"), 0) << "the goods item was recalculated";
    SetDtsDetailsRunner(std::move(runner));
}

TEST(DtsCompanionField, AmountAndCurrencyGoTogether)
{
    EXPECT_EQ(DtsCompanionField(QStringLiteral("D13AS")), u"D13AKV");
    EXPECT_EQ(DtsCompanionField(QStringLiteral("D13AKV")), u"D13AS");
    EXPECT_EQ(DtsCompanionField(QStringLiteral("D111")), u"D11KV");
}

// A copy to another goods item replaces its payments of the box by the
// source item's and recalculates it.
TEST_F(DtsCalcTest, ACopyCarriesTheBoxPaymentsToTheTarget)
{
    make(1, 1, 2);
    detail(1, QStringLiteral("13а"), QStringLiteral("USD"), 2);
    detail(2, QStringLiteral("13а"), QStringLiteral("EUR"), 9);
    TDTSCopy copy(s_dtsTestNd, 1, QStringLiteral("13а"));
    ASSERT_TRUE(copy.Details);
    EXPECT_EQ(copy.Details->RecordCount(), 1);
    ASSERT_TRUE(module.dts_dob->Locate(QStringLiteral("D32"), QVariantList{2}));
    copy.BeforeWrite(module.dts_dob);
    EXPECT_EQ(copy.TargetItem, 2);
    copy.AfterWrite();
    ASSERT_TRUE(module.dts_dob->Locate(QStringLiteral("D32"), QVariantList{2}));
    EXPECT_EQ(num("D13A"), 160);
    EXPECT_FALSE(
        module.DTSGDets->Locate(QStringLiteral("G32;VALKOD"), QVariantList{2, QStringLiteral("EUR")}));
    EXPECT_EQ(module.Doblist->FieldByName(QStringLiteral("G32"))->AsInteger(), 1) << "the current item stays";
}

// The sheet's edits: a details button before each box amount; a currency
// picked for a box clears its payments.
TEST_F(DtsCalcTest, TheSheetEditorWiresTheBoxEdits)
{
    make(1, 1);
    detail(1, QStringLiteral("13а"), QStringLiteral("USD"), 2);
    TDataSource source;
    source.SetDataSet(module.dts_dob);
    QWidget window;
    auto *amount = new TDBEdit(&window);
    amount->SetDataSource(&source);
    amount->SetDataField(QStringLiteral("D13AS"));
    amount->setGeometry(100, 10, 80, 20);
    auto *rate = new TDBEdit(&window);
    rate->SetDataSource(&source);
    rate->SetDataField(QStringLiteral("D13AK"));
    auto *editor = new TDTSGDetsEditor(&window);
    auto *button = window.findChild<QToolButton *>(QStringLiteral("btnDetails_D13AS"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Гр. 13а. Суммы в разных валютах"));
    EXPECT_EQ(button->x(), 100);
    EXPECT_EQ(amount->x(), 121);
    EXPECT_EQ(module.dts_dob->FieldByName(QStringLiteral("D13AK"))->DisplayFormat(), u"0.0000;-0.0000;");
    editor->ApplyCurrency(amount, QStringLiteral("D13AKV"), QStringLiteral("EUR"));
    EXPECT_EQ(module.DTSGDets->RecordCount(), 0);
    EXPECT_EQ(text("D13AKV"), u"EUR");
    EXPECT_TRUE(amount->isModified());
}

} // namespace

namespace {

const double s_dtsFormatValues[] = {0.0,
                                    -0.0,
                                    1.0,
                                    1.005,
                                    2.675,
                                    -0.004,
                                    -0.005,
                                    0.5,
                                    1e-7,
                                    123456789.125,
                                    99.995,
                                    0.1 + 0.2,
                                    -1234.5678,
                                    1e15,
                                    1.5e17,
                                    8995.0,
                                    112.4375,
                                    9.9999999,
                                    99999999999999999.0,
                                    -9.5e19,
                                    1e25,
                                    1e300,
                                    5e-16,
                                    0.99999999999999989};

// The calculation's own amount texts are those of the program's formatter.
TEST(DtsFormatUpTo, GivesTheFormattersTexts)
{
    for (double x : s_dtsFormatValues)
        for (int decimals : {0, 2, 4})
            for (bool blank : {false, true})
                EXPECT_EQ(DtsFormatUpTo(x, decimals, blank), FormatFloatUpTo(x, decimals, blank))
                    << x << " " << decimals << " " << blank;
}

// The amounts rounded to kopecks are the values their texts read as.
TEST(DtsFormatUpTo, RoundsToTwoDecimalsAsTheTextReads)
{
    const QString point = QLocale().decimalPoint();
    for (double x : s_dtsFormatValues) {
        const QString text = DtsFormatUpTo(x, 2, false);
        if (!std::isfinite(x) || std::fabs(x) >= 1e20)
            continue;
        EXPECT_EQ(DtsRoundTo2(x), QString(text).replace(point, QStringLiteral(".")).toDouble()) << x;
    }
    EXPECT_EQ(DtsRoundTo2(-1234.5678), -1234.57);
    EXPECT_EQ(DtsRoundTo2(0.004), 0.0);
}

} // namespace
