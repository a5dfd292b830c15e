// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/decl/declcalc.h"

#include "calc/decl/declcalcsteps.h"
#include "calc/tests/calctestsupport.h"
#include "declaration/tests/modelfixture.h"
#include "declaration/tests/tnvedfake.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/expectthrow.h"

#include <gtest/gtest.h>

namespace {

// Tests the calculation of a declaration's payments at three depths: the warning texts built from
// item lines, the checks made before the script is asked for a calculation object, and full runs
// against a recording script. Several check tests let the settings routine return false, so that
// the "interrupted by the user" error proves the run passed the earlier checks and got as far as
// the settings. Both fixtures replace the settings routine and the tariff version source when they
// are built and put the previous ones back in TearDown, so a test may set its own without
// restoring it.
QList<QPair<QString, int>> DeclCalcTestLines(int count, int category)
{
    QList<QPair<QString, int>> lines;
    for (int i = 1; i <= count; ++i)
        lines.append({QStringLiteral("Товар №%1. Код 0101").arg(i), category});
    return lines;
}

// The limit is eight lines: up to there each line is spelled out, from nine on the text carries
// the number of items instead. The int of each pair is the category that selects the wording, and
// the limit is tried with categories 0, 1 and 2.
TEST(TDeclCalcWarnings, EightLinesAreListedNineAreCounted)
{
    EXPECT_EQ(TDeclCalc::WarningsTexts(DeclCalcTestLines(1, 0)).value(0),
              QStringLiteral("Внимание! В ДТ присутствуют товары с недействующими кодами:\r\nТовар №1. Код "
                             "0101\r\nВ списке товаров они выделены красным цветом"));
    // Each listed line contains "Товар №" once, so counting that text counts the lines.
    EXPECT_EQ(TDeclCalc::WarningsTexts(DeclCalcTestLines(8, 2)).value(0).count(QStringLiteral("Товар №")), 8);
    EXPECT_EQ(TDeclCalc::WarningsTexts(DeclCalcTestLines(10, 0)).value(0),
              QStringLiteral("Внимание! В ДТ присутствуют 10 товаров с недействующими кодами\r\nВ списке "
                             "товаров они выделены красным цветом"));
    // Category 1 puts the number in the middle of its sentence and, unlike category 0, has no
    // closing line about the red colour.
    EXPECT_EQ(
        TDeclCalc::WarningsTexts(DeclCalcTestLines(9, 1)).value(0),
        QStringLiteral("Внимание! Не указано количество товара в дополнительных единицах измерения (гр. 41) "
                       "у 9 товаров. Акциз не рассчитан."));
    EXPECT_TRUE(TDeclCalc::WarningsTexts({}).isEmpty());
}

// Regression: only the first line's category was reported, the others dropped.
TEST(TDeclCalcWarnings, EveryCategoryPresentGetsItsMessage)
{
    // The two lines of category 1 stand on either side of the category 0 lines, so the grouping
    // has to gather lines that are not neighbours.
    QList<QPair<QString, int>> lines = DeclCalcTestLines(1, 1);
    lines += DeclCalcTestLines(2, 0);
    lines += DeclCalcTestLines(1, 1);
    const QStringList texts = TDeclCalc::WarningsTexts(lines);
    ASSERT_EQ(texts.size(), 2);
    // Both category 1 lines are listed although their text is identical: grouping does not drop
    // duplicates. This message is expected first, matching the order in which the categories first
    // occur in the input.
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
        // Putting the module straight into sys.modules lets an import of gtd.calc succeed without
        // a file of that name. Its get_calc_object notes the arguments and returns None, the
        // result of list.append, so it gives no object to calculate with.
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
        // Read before the modules are dropped, since the list lives in gtd.calc itself. The check
        // applies to each test of this fixture, so a test that lets the run reach the script does
        // not belong here.
        EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("len(__import__('sys').modules['gtd.calc'].asked)")),
                  0)
            << "the script was asked";
        // Holds for the runs that end in an exception as well as for those that return false.
        EXPECT_EQ(updatable->depth, 0);
        DropScriptPackageModules();
        SetCalcSettingsRoutine(std::move(m_settings));
        SetTariffVersionSource(std::move(m_tariff));
        TDeclModelTest::TearDown();
    }

    TTestWorkplace m_wp;
    THostServices host;
    ComPtr<TCountingUpdatable> updatable;
    // The setter returns the routine it replaces, and the member keeps that one for TearDown. As a
    // member initialiser it takes effect before SetUp runs.
    TCalcSettingsRoutine m_settings = SetCalcSettingsRoutine([] { return true; });
    // Declarations stored with Version "12" match this tariff, which keeps the rates question away
    // in tests that are about something else.
    TTariffVersionSource m_tariff = SetTariffVersionSource([] { return QStringLiteral("12"); });
};

// The first argument of declare is the type, and 0 means none is set. The date is given, so the
// question about a missing date cannot come first.
TEST_F(DeclCalcChecks, ADeclarationWithoutATypeIsRefused)
{
    declare(0, {{QStringLiteral("G542"), QDate(2026, 1, 15)}});
    goods({});
    EXPECT_THROW_TEXT(CalculateDeclarationPayments(true), EZRNError,
                      QStringLiteral("Внимание! Не задан тип декларации!"));
}

TEST_F(DeclCalcChecks, CancelledSettingsStopTheCalculation)
{
    // The previous routine returned here can be ignored: m_settings already holds the one TearDown
    // restores.
    SetCalcSettingsRoutine([] { return false; });
    declare(
        1, {{QStringLiteral("G542"), QDate(2026, 1, 15)}, {QStringLiteral("Version"), QStringLiteral("12")}});
    goods({});
    EXPECT_THROW_TEXT(CalculateDeclarationPayments(true), EZRNError,
                      QStringLiteral("Операция прервана пользователем!"));
}

// The tariff names its version in words longer than the declaration keeps:
// the kept beginning is the same version, so no rates question.
TEST_F(DeclCalcChecks, ALongTariffVersionMatchesItsKeptBeginning)
{
    SetTariffVersionSource([] { return QStringLiteral("2023.08.09 названия официальные"); });
    // Ends the run at the settings, the step after the version check, so the error below shows
    // that the check was passed.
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
    // The assignment is also the return value, so a call would both set the flag and let the run
    // go on; the flag still being false proves the settings were not reached.
    SetCalcSettingsRoutine([&settings] { return settings = true; });
    // "DATECHANGE" differs from the fixture's "12", and that difference brings up the rates
    // question.
    declare(1, {{QStringLiteral("G542"), QDate(2026, 1, 15)},
                {QStringLiteral("Version"), QStringLiteral("DATECHANGE")}});
    goods({});
    TDialogAnswers answers;
    answers.answer(2);
    EXPECT_FALSE(CalculateDeclarationPayments(true));
    EXPECT_EQ(answers.shown().size(), 1);
    EXPECT_FALSE(settings);
    // Leaving through the question must not write the tariff's version into the declaration.
    EXPECT_EQ(module.Decl->FieldByName(QStringLiteral("Version"))->AsString(), QStringLiteral("DATECHANGE"));
}

TEST_F(DeclCalcChecks, WithoutADateCancelKeepsTheDeclarationAsItIs)
{
    declare(1);
    goods({});
    TDialogAnswers answers;
    answers.answer(idCancel);
    EXPECT_FALSE(CalculateDeclarationPayments(true));
    // Comparing the whole list also proves that nothing else was asked after Cancel.
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral(
                                   "Не указана дата в гр. 54\r\nРасчет будет выполнен на текущую дату")});
    EXPECT_TRUE(module.Decl->FieldByName(QStringLiteral("G542"))->IsNull());
}

TEST_F(DeclCalcChecks, WithoutADateOkCalculatesOnToday)
{
    // Once the date is settled, the version matches and the run goes on to the settings, where it
    // stops. G542 is checked after that, so today's date has to be written to the declaration
    // before the settings are asked for.
    SetCalcSettingsRoutine([] { return false; });
    declare(1, {{QStringLiteral("Version"), QStringLiteral("12")}});
    goods({});
    TDialogAnswers answers;
    answers.answer(idOk);
    EXPECT_THROW_TEXT(CalculateDeclarationPayments(true), EZRNError,
                      QStringLiteral("Операция прервана пользователем!"));
    EXPECT_EQ(DateTimeToQDate(module.Decl->FieldByName(QStringLiteral("G542"))->AsDateTime()),
              QDate::currentDate());
}

// A corrected declaration without its adjustment asks first; No ends the command.
TEST_F(DeclCalcChecks, ACorrectedDeclarationWithoutItsAdjustmentAsksAndNoStops)
{
    // Corrected is set and no kdt row is appended; the two together bring up the question.
    declare(1, {{QStringLiteral("G542"), QDate(2026, 1, 15)}, {QStringLiteral("Corrected"), true}});
    goods({});
    TDialogAnswers answers;
    answers.answer(idNo);
    EXPECT_FALSE(CalculateDeclarationPayments(true));
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Внимание! Ваша декларация откорректирована. В "
                                                          "декларации КДТ и ДТС №2 отсутствует. Продолжаем "
                                                          "расчет?")});
}

// The fees of an adjusted declaration: kept when its latest adjustment changes the customs value.
TEST_F(DeclCalcChecks, AnAdjustmentOfTheCustomsValueKeepsTheFees)
{
    SetCalcSettingsRoutine([] { return false; });
    declare(1, {{QStringLiteral("G542"), QDate(2026, 1, 15)},
                {QStringLiteral("Version"), QStringLiteral("12")},
                {QStringLiteral("Corrected"), true}});
    goods({});
    const QString nd = QStringLiteral("10702020/100125/0000001");
    // Two adjustments differ in G45A_1: empty in number 1, set in number 2. Taking the first row
    // for the latest would miss the changed customs value.
    for (const auto &[npp, g45a1] : {std::pair{1, ""}, std::pair{2, "1"}})
        append(module.kdt, {{QStringLiteral("ND"), nd},
                            {QStringLiteral("NPP"), npp},
                            {QStringLiteral("G45A_1"), QLatin1String(g45a1)}});
    TDialogAnswers answers;
    EXPECT_THROW_TEXT(CalculateDeclarationPayments(true), EZRNError,
                      QStringLiteral("Операция прервана пользователем!"));
    EXPECT_TRUE(answers.shown().isEmpty()) << "the adjustment stands: no question";
    // The mark is in the registration record although the run was stopped at the settings, so it
    // is written before them.
    EXPECT_EQ(module.decl_reg->FieldByName(QStringLiteral("_47rub"))->AsString(), QStringLiteral("1"));
}

// A code the tariff of the calculation date lacks is reported, and the broker
// is offered the code of today's tariff; No keeps the item as it is.
TEST_F(DeclCalcChecks, ACodeMissingFromTheTariffIsReportedAndOffered)
{
    declare(1, {{QStringLiteral("G542"), QDate(2026, 1, 15)}});
    goods({{QStringLiteral("G33"), QStringLiteral("9999999999")},
           {QStringLiteral("G312"), QStringLiteral("ТОВАР")}});
    // The fake tariff knows no codes until a test inserts some, so 9999999999 is missing from it.
    // It is declared before the installer, and C++ destroys locals in reverse order, so the
    // installation ends while this pointer still holds the fake.
    ComPtr<TFakeTnvedManager> tnved = MakeCom<TFakeTnvedManager>();
    TTnvedManagerInstall install(tnved.As<IZRNTnvedManager3>());
    // CanCalcItem is called directly on a calculation object, without the checks of the whole
    // command; the date is the same as the declaration's G542.
    TDeclCalc calc(1, QStringLiteral("10702020/100125/0000001"), QDateTime(QDate(2026, 1, 15), QTime()), true,
                   true, 0);
    TDialogAnswers answers;
    answers.answer(idNo);
    // True even though the code is missing and the broker said No: the item is reported in
    // Warnings and does not block the calculation.
    EXPECT_TRUE(calc.CanCalcItem(1));
    const QString entry = QStringLiteral("Товар №1. Код 9999999999");
    EXPECT_EQ(answers.texts(), QStringList{entry + QStringLiteral("\r\nЗанести новый код из ТН ВЭД?")})
        << answers.texts().join(u'|').toStdString();
    // Category 0 is the one WarningsTexts words as codes that are not in force.
    EXPECT_EQ(calc.Warnings, (QList<QPair<QString, int>>{{entry, 0}}));
    EXPECT_EQ(module.Doblist->FieldByName(QStringLiteral("G312"))->AsString(), QStringLiteral("ТОВАР"));
    // With No, no rates may be applied to the item either.
    EXPECT_TRUE(tnved->ratesApplied.isEmpty());
}

// Regression: a code valid on the date without a rate row stopped F5 with
// "Ошибка при обращении  к таблице TNVED"; the item is said, and the run goes on.
TEST_F(DeclCalcChecks, ACodeWithoutARateRowIsSaidAndTheRunGoesOn)
{
    declare(1, {{QStringLiteral("G542"), QDate(2026, 1, 15)}});
    goods({{QStringLiteral("G33"), QStringLiteral("8471300000")}});
    ComPtr<TFakeTnvedManager> tnved = MakeCom<TFakeTnvedManager>();
    // The code exists and has a name, but its list of rates is empty; this is a different case
    // from a code the tariff lacks.
    tnved->codes.insert(QStringLiteral("8471300000"), {QStringLiteral("Машины"), {}});
    TTnvedManagerInstall install(tnved.As<IZRNTnvedManager3>());
    TDeclCalc calc(1, QStringLiteral("10702020/100125/0000001"), QDateTime(QDate(2026, 1, 15), QTime()), true,
                   true, 0);
    calc.RatesAnswer = 7;
    TDialogAnswers answers;
    EXPECT_TRUE(calc.CanCalcItem(1));
    // The year comes from the object's own CalcVersion, so the expected text follows the version
    // it works with.
    const QString entry =
        QStringLiteral("Товар №1, код 8471300000: в ТН ВЭД за %1 год нет строки ставок этого кода")
            .arg(calc.CalcVersion);
    // Category 3 keeps this case apart from the missing codes of category 0. Its text ends with
    // the item line, without the closing remark that category 0 adds.
    EXPECT_EQ(calc.Warnings, (QList<QPair<QString, int>>{{entry, 3}}));
    EXPECT_TRUE(TDeclCalc::WarningsTexts(calc.Warnings).value(0).endsWith(entry));
}

// The items handed to a recording script, in the order of the run.
class DeclCalcItemOrder : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        m_wp.writeFile(QStringLiteral("prog/plib/gtd/__init__.py"), "");
        ASSERT_TRUE(StartPythonEngine(m_wp.path(QStringLiteral("prog")))) << PythonStartError().toStdString();
        InstallCalcModule(QString::fromUtf8(s_recordingCalc));
        host.add(updatable.get());
    }
    void TearDown() override
    {
        DropScriptPackageModules();
        SetCalcSettingsRoutine(std::move(m_settings));
        SetTariffVersionSource(std::move(m_tariff));
        TDeclModelTest::TearDown();
    }

    // Stores a declaration with items 1 to 3, runs the whole calculation and returns the item
    // numbers in the order the script got them. `reg` goes to declare as a separate set of fields
    // and carries the flag under test. Call it once per test, because it appends its rows anew
    // each time.
    QList<int> itemsCalculated(const QVariantMap &reg)
    {
        declare(
            1,
            {{QStringLiteral("G542"), QDate(2026, 1, 15)}, {QStringLiteral("Version"), QStringLiteral("12")}},
            reg);
        for (int g32 = 1; g32 <= 3; ++g32)
            append(module.Doblist, {{QStringLiteral("ND"), QStringLiteral("10702020/100125/0000001")},
                                    {QStringLiteral("G32"), g32}});
        TCalcLogCapture log;
        // EXPECT and not ASSERT: gtest's fatal assertions return without a value, so they do not
        // compile in a function that returns a list.
        EXPECT_TRUE(CalculateDeclarationPayments(true));
        QList<int> items;
        // Each recorded call starts with the method name, followed by its first argument; the
        // filter keeps the calc_g32 calls and takes the item number from them.
        for (const QVariant &item :
             EvalScriptTextOrThrow(
                 QStringLiteral("[c[1] for c in __import__('sys').modules['gtd.calc'].calls "
                                "if c[0] == 'calc_g32']"))
                 .toList())
            items.append(item.toInt());
        return items;
    }

    TTestWorkplace m_wp;
    THostServices host;
    ComPtr<TCountingUpdatable> updatable{new TCountingUpdatable};
    // Accepting the settings lets these runs go through to the script, unlike the cancelled ones
    // above.
    TCalcSettingsRoutine m_settings = SetCalcSettingsRoutine([] { return true; });
    TTariffVersionSource m_tariff = SetTariffVersionSource([] { return QStringLiteral("12"); });
};

TEST_F(DeclCalcItemOrder, ItemsAreCalculatedInTheirOrder)
{
    EXPECT_EQ(itemsCalculated({}), (QList<int>{1, 2, 3}));
}

// Same three items as in the plain run; the flag moves item 1 behind the others and does not drop
// it.
TEST_F(DeclCalcItemOrder, AnAggregateDeclarationCalculatesItsFirstItemLast)
{
    EXPECT_EQ(itemsCalculated({{QStringLiteral("aggr"), true}}), (QList<int>{2, 3, 1}));
}

// Item 1 is left out altogether here, where the aggregate flag merely postpones it.
TEST_F(DeclCalcItemOrder, WithTheListOfGoodsTheFirstItemIsNeverCalculated)
{
    EXPECT_EQ(itemsCalculated({{QStringLiteral("pk121"), true}}), (QList<int>{2, 3}));
}

// The cars of each item calculated take that item's customs value as their
// price in roubles, a price given before included.
TEST_F(DeclCalcItemOrder, TheItemsCarsTakeItsCustomsValueAsTheirPrice)
{
    declare(
        1, {{QStringLiteral("G542"), QDate(2026, 1, 15)}, {QStringLiteral("Version"), QStringLiteral("12")}});
    const QString nd = QStringLiteral("10702020/100125/0000001");
    // The customs values are 1000.5 for item 1 and 2001 for item 2, different enough to show which
    // item a car took its price from.
    for (int g32 = 1; g32 <= 2; ++g32)
        append(module.Doblist, {{QStringLiteral("ND"), nd},
                                {QStringLiteral("G32"), g32},
                                {QStringLiteral("G45"), 1000.5 * g32}});
    // The goods table stands on item 1 while cars A and B are added, and is moved to item 2 before
    // car C.
    module.Doblist->First();
    module.PushChangeLock(true); // the cars are stored as given
    append(module.Decl_avt, {{QStringLiteral("ND"), nd},
                             {QStringLiteral("G32"), 1},
                             {QStringLiteral("KODMRK"), QStringLiteral("A")}});
    append(module.Decl_avt, {{QStringLiteral("ND"), nd},
                             {QStringLiteral("G32"), 1},
                             {QStringLiteral("KODMRK"), QStringLiteral("B")}});
    module.Doblist->Last();
    // The price of 7 is there to be overwritten.
    append(module.Decl_avt, {{QStringLiteral("ND"), nd},
                             {QStringLiteral("G32"), 2},
                             {QStringLiteral("KODMRK"), QStringLiteral("C")},
                             {QStringLiteral("PRICE"), QStringLiteral("7")}});
    module.PopChangeLock();
    TCalcLogCapture log;
    ASSERT_TRUE(CalculateDeclarationPayments(true));
    QStringList prices; // the table in memory holds every item's cars
    TDataSet *cars = module.Decl_avt;
    for (cars->First(); !cars->Eof(); cars->Next())
        prices.append(cars->FieldByName(QStringLiteral("KODMRK"))->AsString() + u'=' +
                      cars->FieldByName(QStringLiteral("PRICE"))->AsString() + u' ' +
                      cars->FieldByName(QStringLiteral("PRICEVAL"))->AsString());
    prices.sort();
    // A and B each get the full 1000.5 of item 1, not a half of it. C shows 2001 in place of its
    // 7, and the currency is filled in for cars that were stored without one.
    EXPECT_EQ(prices, (QStringList{"A=1000.5 RUB", "B=1000.5 RUB", "C=2001 RUB"}));
}

} // namespace
