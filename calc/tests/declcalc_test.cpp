// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/decl/declcalc.h"

#include "calc/decl/declcalcsteps.h"
#include "calc/tests/calctestsupport.h"
#include "declaration/tests/modelfixture.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/expectthrow.h"

#include <gtest/gtest.h>

namespace {

QList<QPair<QString, int>> DeclCalcTestLines(int count, int category)
{
    QList<QPair<QString, int>> lines;
    for (int i = 1; i <= count; ++i)
        lines.append({QStringLiteral("Товар №%1. Код 0101").arg(i), category});
    return lines;
}

TEST(TDeclCalcWarnings, EightLinesAreListedNineAreCounted)
{
    EXPECT_EQ(TDeclCalc::WarningsTexts(DeclCalcTestLines(1, 0)).value(0),
              QStringLiteral("Внимание! В ДТ присутствуют товары с недействующими кодами:\r\nТовар №1. Код "
                             "0101\r\nВ списке товаров они выделены красным цветом"));
    EXPECT_EQ(TDeclCalc::WarningsTexts(DeclCalcTestLines(8, 2)).value(0).count(QStringLiteral("Товар №")), 8);
    EXPECT_EQ(TDeclCalc::WarningsTexts(DeclCalcTestLines(10, 0)).value(0),
              QStringLiteral("Внимание! В ДТ присутствуют 10 товаров с недействующими кодами\r\nВ списке "
                             "товаров они выделены красным цветом"));
    EXPECT_EQ(
        TDeclCalc::WarningsTexts(DeclCalcTestLines(9, 1)).value(0),
        QStringLiteral("Внимание! Не указано количество товара в дополнительных единицах измерения (гр. 41) "
                       "у 9 товаров. Акциз не рассчитан."));
    EXPECT_TRUE(TDeclCalc::WarningsTexts({}).isEmpty());
}

// Regression: only the first line's category was reported, the others dropped.
TEST(TDeclCalcWarnings, EveryCategoryPresentGetsItsMessage)
{
    QList<QPair<QString, int>> lines = DeclCalcTestLines(1, 1);
    lines += DeclCalcTestLines(2, 0);
    lines += DeclCalcTestLines(1, 1);
    const QStringList texts = TDeclCalc::WarningsTexts(lines);
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts.at(0),
              QStringLiteral("Внимание! Не указано количество товара в дополнительных единицах измерения "
                             "(гр. 41). Акциз не рассчитан.\r\nТовар №1. Код 0101\r\nТовар №1. Код 0101"));
    EXPECT_TRUE(
        texts.at(1).startsWith(QStringLiteral("Внимание! В ДТ присутствуют товары с недействующими кодами")));
}

} // namespace

namespace {

// The declaration's checks before the script is asked for anything.
class DeclCalcChecks : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        m_wp.writeFile(QStringLiteral("prog/plib/gtd/__init__.py"), "");
        ASSERT_TRUE(StartPythonEngine(m_wp.path(QStringLiteral("prog")))) << PythonStartError().toStdString();
        RunScriptTextOrThrow(QStringLiteral("import sys, types\n"
                                            "m = types.ModuleType('gtd.calc')\n"
                                            "m.asked = []\n"
                                            "m.get_calc_object = lambda *a: m.asked.append(a)\n"
                                            "sys.modules['gtd.calc'] = m\n"));
        updatable = new TCountingUpdatable;
        host.add(updatable.get());
    }
    void TearDown() override
    {
        EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("len(__import__('sys').modules['gtd.calc'].asked)")),
                  0)
            << "the script was asked";
        EXPECT_EQ(updatable->depth, 0);
        DropScriptPackageModules();
        SetCalcSettingsRoutine(std::move(m_settings));
        SetTariffVersionSource(std::move(m_tariff));
        TDeclModelTest::TearDown();
    }

    TTestWorkplace m_wp;
    THostServices host;
    ComPtr<TCountingUpdatable> updatable;
    TCalcSettingsRoutine m_settings = SetCalcSettingsRoutine([] { return true; });
    TTariffVersionSource m_tariff = SetTariffVersionSource([] { return QStringLiteral("12"); });
};

TEST_F(DeclCalcChecks, ADeclarationWithoutATypeIsRefused)
{
    declare(0, {{QStringLiteral("G542"), QDate(2026, 1, 15)}});
    goods({});
    EXPECT_THROW_TEXT(CalculateDeclarationPayments(true), EZRNError,
                      QStringLiteral("Внимание! Не задан тип декларации!"));
}

TEST_F(DeclCalcChecks, CancelledSettingsStopTheCalculation)
{
    SetCalcSettingsRoutine([] { return false; });
    declare(
        1, {{QStringLiteral("G542"), QDate(2026, 1, 15)}, {QStringLiteral("Version"), QStringLiteral("12")}});
    goods({});
    EXPECT_THROW_TEXT(CalculateDeclarationPayments(true), EZRNError,
                      QStringLiteral("Операция прервана пользователем!"));
}

// The customs value declaration's calculation is not built: its declaration is not calculated half-way.
TEST_F(DeclCalcChecks, ADeclarationWithADtsSaysItsCalculationIsNotBuilt)
{
    declare(1, {{QStringLiteral("G542"), QDate(2026, 1, 15)}});
    goods({});
    append(module.dts, {{QStringLiteral("ND"), QStringLiteral("10702020/100125/0000001")}});
    EXPECT_THROW_TEXT(CalculateDeclarationPayments(true), EZRNError,
                      QStringLiteral("Расчет ДТС пока не входит в программу."));
}

// The tariff names its version in words longer than the declaration keeps:
// the kept beginning is the same version, so no rates question.
TEST_F(DeclCalcChecks, ALongTariffVersionMatchesItsKeptBeginning)
{
    SetTariffVersionSource([] { return QStringLiteral("2023.08.09 названия официальные"); });
    SetCalcSettingsRoutine([] { return false; });
    declare(1, {{QStringLiteral("G542"), QDate(2026, 1, 15)},
                {QStringLiteral("Version"), QStringLiteral("2023.08.09")}});
    goods({});
    TDialogAnswers answers;
    EXPECT_THROW_TEXT(CalculateDeclarationPayments(true), EZRNError,
                      QStringLiteral("Операция прервана пользователем!"));
    EXPECT_TRUE(answers.shown().isEmpty());
}

// "Выход" of the rates question ends the command before the settings, silently.
TEST_F(DeclCalcChecks, ExitOfTheRatesQuestionStopsBeforeTheSettings)
{
    bool settings = false;
    SetCalcSettingsRoutine([&settings] { return settings = true; });
    declare(1, {{QStringLiteral("G542"), QDate(2026, 1, 15)},
                {QStringLiteral("Version"), QStringLiteral("DATECHANGE")}});
    goods({});
    TDialogAnswers answers;
    answers.answer(2);
    EXPECT_FALSE(CalculateDeclarationPayments(true));
    EXPECT_EQ(answers.shown().size(), 1);
    EXPECT_FALSE(settings);
    EXPECT_EQ(module.Decl->FieldByName(QStringLiteral("Version"))->AsString(), QStringLiteral("DATECHANGE"));
}

TEST_F(DeclCalcChecks, WithoutADateCancelKeepsTheDeclarationAsItIs)
{
    declare(1);
    goods({});
    TDialogAnswers answers;
    answers.answer(idCancel);
    EXPECT_FALSE(CalculateDeclarationPayments(true));
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral(
                                   "Не указана дата в гр. 54\r\nРасчет будет выполнен на текущую дату")});
    EXPECT_TRUE(module.Decl->FieldByName(QStringLiteral("G542"))->IsNull());
}

} // namespace
