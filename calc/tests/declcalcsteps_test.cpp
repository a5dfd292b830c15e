// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/decl/declcalcsteps.h"

#include "declaration/tests/modelfixture.h"
#include "declaration/tests/refdata_fixture.h"
#include "tests/support/dialoganswers.h"

#include <gtest/gtest.h>

namespace {

// The steps under test work on the tables of the shared module, so each test first builds a
// declaration and its goods rows, calls a step, then reads the fields back. Questions to the user
// are answered from a queue in TDialogAnswers, which also records what was shown; a test proves
// that a question came only once by queueing one answer and counting the dialogs.
class DeclCalcSteps : public TDeclModelTest
{
protected:
    // Reads the goods row the table stands on, so the caller positions Doblist first. A null field
    // comes back as an invalid QVariant, which keeps it apart from a stored zero or blank.
    QVariant goodsValue(const char *field) const
    {
        const TField *f = module.Doblist->FieldByName(QLatin1String(field));
        return f->IsNull() ? QVariant() : f->AsVariant();
    }
    // Works on a copy of the map; the inserts replace any ND or G32 the caller put there, so the
    // row's key comes from here alone.
    void item(int g32, const QVariantMap &values)
    {
        QVariantMap v = values;
        v.insert(QStringLiteral("ND"), QStringLiteral("10702020/100125/0000001"));
        v.insert(QStringLiteral("G32"), g32);
        append(module.Doblist, v);
    }

    TTestRefData ref;
};

TEST_F(DeclCalcSteps, TheRatesQuestionSaysWhyByTheDeclarationsMark)
{
    // No answer is queued at this point: equal versions must give 7, the id of "Продолжить",
    // without a dialog.
    EXPECT_EQ(AskDeclRatesQuestion(QStringLiteral("12"), QStringLiteral("12")), 7);
    const std::pair<const char *, const char *> cases[] = {
        {"XMLLOAD", "Внимание! Данная декларация была загружена из XML."},
        {"-1", "Внимание! Товары в данную декларацию были занесены списком."},
        {"DATECHANGE", "Внимание! Изменилась дата заполнения декларации!"},
        {"11", "Внимание! Данная декларация скопирована или создана в предыдущей версии ТН ВЭД!"},
        {"", "Внимание! Данная декларация скопирована или создана в предыдущей версии ТН ВЭД!"},
    };
    for (const auto &[mark, start] : cases) {
        // Created anew for each mark, so shown() counts from zero and at(0) is this mark's
        // message.
        TDialogAnswers answers;
        answers.answer(8);
        EXPECT_EQ(AskDeclRatesQuestion(QString::fromUtf8(mark), QStringLiteral("12")), 8) << mark;
        // An ASSERT, because at(0) below needs an element.
        ASSERT_EQ(answers.shown().size(), 1);
        const TTaskMessage &m = answers.shown().at(0);
        EXPECT_TRUE(m.text.startsWith(QString::fromUtf8(start))) << m.text.toStdString();
        EXPECT_EQ(m.windowTitle, QStringLiteral("Расчет декларации"));
        EXPECT_EQ(m.defaultButton, 6);
        QStringList buttons;
        for (const TTaskButton &b : m.customButtons)
            buttons << QStringLiteral("%1=%2").arg(b.id).arg(b.text);
        // Joined as id=text in display order, so a changed id, caption or position fails here.
        EXPECT_EQ(buttons, (QStringList{QStringLiteral("8=Изменить все ставки на базовые"),
                                        QStringLiteral("6=Просмотр ставок"), QStringLiteral("7=Продолжить"),
                                        QStringLiteral("2=Выход")}));
    }
    TDialogAnswers answers;
    answers.answer(idCancel);
    EXPECT_EQ(AskDeclRatesQuestion(QStringLiteral("11"), QStringLiteral("12")), 2) << "Esc is Выход";
}

// Regression: a declaration of 2019 was told its VAT is 22 %.
TEST_F(DeclCalcSteps, TheVatOfTwentyTwoIsNamedOnlyFromItsDate)
{
    // The second date is the first day of the new rate, so the boundary day itself must already
    // name 22%.
    for (const auto &[on, named] :
         {std::pair{QDate(2019, 2, 14), false}, std::pair{QDate(2026, 1, 1), true}}) {
        TDialogAnswers answers;
        answers.answer(7);
        AskDeclRatesQuestion(QStringLiteral("DATECHANGE"), QStringLiteral("12"), on);
        ASSERT_EQ(answers.shown().size(), 1);
        EXPECT_EQ(answers.shown().at(0).text.contains(QStringLiteral("22%")), named) << on.year();
    }
}

TEST_F(DeclCalcSteps, BoxTwentyThreeTakesTheInvoiceCurrencysRate)
{
    declare(1,
            {{QStringLiteral("G542"), QDate(2026, 1, 15)}, {QStringLiteral("G221"), QStringLiteral("978")}});
    // Five decimals, so that rounding to four shows: 91.23456 becomes 91.2346. The rate is keyed
    // by letters while G221 holds the numeric code 978.
    ref.rates[QStringLiteral("EUR")] = 91.23456;
    FillDeclG23();
    EXPECT_DOUBLE_EQ(module.Decl->FieldByName(QStringLiteral("G23"))->AsFloat(), 91.2346);
    // without an invoice currency box 23 stays as typed
    edit(module.Decl, {{QStringLiteral("G221"), QString()}, {QStringLiteral("G23"), 5.0}});
    FillDeclG23();
    EXPECT_DOUBLE_EQ(module.Decl->FieldByName(QStringLiteral("G23"))->AsFloat(), 5.0);
}

TEST_F(DeclCalcSteps, CustomsValueFromTheInvoicePriceWithOneAnswerForAllItems)
{
    declare(1,
            {{QStringLiteral("G542"), QDate(2026, 1, 15)}, {QStringLiteral("G221"), QStringLiteral("840")}});
    // The item's own currency in G420 goes before the declaration's 840: 100 at 100 roubles is
    // 10000, against the 1.0 stored, which raises the question.
    item(1, {{QStringLiteral("G42"), 100.0},
             {QStringLiteral("G420"), QStringLiteral("978")},
             {QStringLiteral("G45"), 1.0}});
    // Without G420 the invoice currency applies: 10 at 80 roubles is 800.
    item(2, {{QStringLiteral("G42"), 10.0}});
    // There is no G42 to calculate from, so the 7 must survive a "Yes".
    item(3, {{QStringLiteral("G45"), 7.0}});
    {
        TDialogAnswers answers;
        answers.answer(idYes);
        EXPECT_TRUE(CheckCustomsValueAllItems());
        EXPECT_EQ(answers.texts(),
                  QStringList{QStringLiteral("Внимание! Таможенная стоимость стоимость не соответствует "
                                             "фактурной.\r\nРассчитать таможенную стоимость заново?")});
    }
    const double expected[] = {10000.0, 800.0, 7.0}; // EUR at 100, USD (the invoice's) at 80, no price
    module.Doblist->First();
    for (double value : expected) {
        EXPECT_DOUBLE_EQ(goodsValue("G45").toDouble(), value);
        module.Doblist->Next();
    }
    // "No" keeps every value and answers false
    edit(module.Doblist, {{QStringLiteral("G45"), 1.0}});
    // The loop above left the table at its end, so the edit before this line does not reach item
    // 1. Item 1 needs its own 1.0 to disagree with 10000 again.
    module.Doblist->First();
    edit(module.Doblist, {{QStringLiteral("G45"), 1.0}});
    TDialogAnswers answers;
    answers.answer(idNo);
    EXPECT_FALSE(CheckCustomsValueAllItems());
    EXPECT_EQ(answers.shown().size(), 1);
    EXPECT_DOUBLE_EQ(goodsValue("G45").toDouble(), 1.0);
    // the change of the invoice currency recalculates without asking
    int answer = 0;
    // The queued "No" is already used up. With true the step recalculates unasked and turns the
    // caller's answer from 0 into 1.
    EXPECT_TRUE(CheckItemCustomsValue(answer, true));
    EXPECT_EQ(answer, 1);
    // Only item 1 can give 10000, so the run over all items has put the table back on it.
    EXPECT_DOUBLE_EQ(goodsValue("G45").toDouble(), 10000.0);
}

TEST_F(DeclCalcSteps, StatisticalValueAsksOnceForTheWholeRun)
{
    declare(1, {{QStringLiteral("G542"), QDate(2026, 1, 15)}});
    item(1, {{QStringLiteral("G46"), 1.0}});
    TField *g46 = module.Doblist->FieldByName(QStringLiteral("G46"));
    // The accessor hands out a reference to an answer that outlives single calls, so it is zeroed
    // here and again at the end to keep tests independent.
    StatisticalValueAnswer() = 0;
    {
        TDialogAnswers answers;
        answers.answer(idNo);
        // 8000 roubles at 80 are 100 dollars, not the stored 1.0, so the first call asks. The
        // second finds the same mismatch and must reuse the remembered "No".
        CheckStatisticalValue(g46, false, QStringLiteral("643"), QStringLiteral("таможенной"), true, 8000);
        CheckStatisticalValue(g46, false, QStringLiteral("643"), QStringLiteral("таможенной"), true, 8000);
        EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Внимание! Статистическая стоимость не "
                                                              "соответствует таможенной. Пересчитать "
                                                              "статистическую стоимость?")});
    }
    EXPECT_DOUBLE_EQ(g46->AsFloat(), 1.0);
    // roubles to dollars at 80
    CheckStatisticalValue(g46, true, QStringLiteral("643"), QStringLiteral("таможенной"), true, 8000);
    EXPECT_DOUBLE_EQ(g46->AsFloat(), 100.0);
    EXPECT_EQ(StatisticalValueAnswer(), 1);
    StatisticalValueAnswer() = 0;
}

TEST_F(DeclCalcSteps, BoxThirtySixVatCodeOfASimpleReimportFollowsBoxB)
{
    loadConditions({{40, 24}});
    ref.row(QStringLiteral("Kod_pref"), {{QStringLiteral("TYPE"), QStringLiteral("4")},
                                         {QStringLiteral("CODE"), QStringLiteral("ЛР")},
                                         {QStringLiteral("SIGN"), 2}});
    declare(40, {{QStringLiteral("G542"), QDate(2026, 1, 15)}, {QStringLiteral("_EkuInB"), true}});
    item(1, {{QStringLiteral("G364"), QStringLiteral("ЛР")}});
    CheckDeclG364();
    EXPECT_EQ(goodsValue("G364"), QStringLiteral("ОО"));
    // while VAT is not paid in box B a mode preference stays
    edit(module.Doblist, {{QStringLiteral("G364"), QStringLiteral("ЛР")}});
    // G364 was put back to "ЛР" just above, so the two calls differ only in _EkuInB.
    edit(module.Decl, {{QStringLiteral("_EkuInB"), false}});
    CheckDeclG364();
    EXPECT_EQ(goodsValue("G364"), QStringLiteral("ЛР"));
}

} // namespace
