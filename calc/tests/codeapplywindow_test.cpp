// SPDX-License-Identifier: GPL-3.0-or-later
// A code typed on the main sheet applied by the program's own routine, the
// goods boxes marked after it and the payment grids showing their rows.
#include "calc/goods/codeapply.h"

#include "declaration/model/declhelpers.h"
#include "declaration/tests/modelfixture.h"
#include "declaration/tests/refdata_fixture.h"
#include "declaration/tests/tnvedfake.h"
#include "declaration/windows/gtdwindow.h"
#include "declaration/windows/windowservices.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/dbgrid.h"
#include "tests/support/dialoganswers.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

namespace {

// Types a commodity code into the main window as a user would and follows it through to the goods
// record and back to the controls. Leaving the box runs the installed application routine, which
// reads the fake tariff, writes the goods fields and applies the rates; the window then opens the
// boxes the item needs. The fixture must prepare the tables and the routine before the window
// exists, and it takes the routine out again afterwards.
const QString s_windowNd = QStringLiteral("10702020/100125/0000001");

class CodeApplyWindow : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        loadConditions({{40, 1}});
        setSetting("АвтоподсветкаПолей", "Да");
        setSetting("ЗаписыватьФизОбъем", "Нет"); // the unit stays in box 31.5
        // Sets up callbacks that live outside the fixture, so TearDown has to empty them or later
        // tests would still run this routine.
        InstallCommodityCodeApplication();
        ref.row(QStringLiteral("Edizm"), {{QStringLiteral("KOD"), QStringLiteral("796")},
                                          {QStringLiteral("KRNAIM"), QStringLiteral("ШТ")},
                                          {QStringLiteral("SIGN"), 0}});
        // The goods item starts without a unit. Its ШТ arrives in steps: IMPEDI 796 is copied from
        // this rate row, then named through the unit table.
        tnved->codes.insert(QStringLiteral("9301000000"),
                            {QStringLiteral("Оружие"),
                             // the code's rule copies the duty columns, LICIMP and KVOTAIMP among them
                             {{QStringLiteral("EDI2"), QString()},
                              {QStringLiteral("IMPEDI"), QStringLiteral("796")},
                              {QStringLiteral("KVOTAIMP"), 1},
                              {QStringLiteral("LicImp_PR"), 3}}});
        // Must not be empty, since applying the rates raises when the country record is missing.
        tnved->countryRecord = {{QStringLiteral("CODE"), QStringLiteral("9301000000")}};
    }
    void TearDown() override
    {
        SetCommodityCodeRoutine({});
        DeclCalcServices().ApplyCommodityCode = {};
        TDeclModelTest::TearDown();
    }

    TTestRefData ref;
    TDialogAnswers answers;
    ComPtr<TFakeTnvedManager> tnved = MakeCom<TFakeTnvedManager>();
    // Needs the manager above it already built, as members are initialised in order of
    // declaration.
    TTnvedManagerInstall install{tnved.As<IZRNTnvedManager3>()};
};

TEST_F(CodeApplyWindow, ACodeTypedOnTheMainSheetIsAppliedAndMarksTheBoxes)
{
    declare(40);
    // G33 is left out on purpose: the window has to open with an empty code box and a locked
    // quantity box.
    goods(
        {{QStringLiteral("G312"), QStringLiteral("ПИСТОЛЕТЫ СПОРТИВНЫЕ")}, {QStringLiteral("G45"), 1000.0}});
    module.PushChangeLock(true); // the rows a calculation wrote
    for (const auto &[letter, kind, sum] :
         {std::tuple{"", "1010", 1231.0}, std::tuple{"2", "2010", 100.0}, std::tuple{"8", "5010", 242.0}})
        append(module.decl_G47, {{QStringLiteral("ND"), s_windowNd},
                                 {QStringLiteral("G32"), 1},
                                 {QStringLiteral("LETTER"), QLatin1String(letter)},
                                 {QStringLiteral("G471"), QLatin1String(kind)},
                                 {QStringLiteral("G472"), 1000.0},
                                 {QStringLiteral("G474"), sum},
                                 {QStringLiteral("G475"), QStringLiteral("ИУ")}});
    // The same three sums as in the item's rows, 1231, 100 and 242, since item 1 is the only one
    // in the declaration.
    for (const auto &[kind, sum] :
         {std::pair{"1010", 1231.0}, std::pair{"2010", 100.0}, std::pair{"5010", 242.0}})
        append(module.decl_GB, {{QStringLiteral("ND"), s_windowNd},
                                {QStringLiteral("GB1"), QLatin1String(kind)},
                                {QStringLiteral("GB2"), sum},
                                {QStringLiteral("GB3"), QStringLiteral("RUB")},
                                {QStringLiteral("GB5"), QStringLiteral("ИУ")}});
    // Pairs with the push above and comes before the typing, which is to be handled as an ordinary
    // change.
    module.PopChangeLock();

    TfmGTD window(nullptr, nullptr);
    window.resize(1000, 1000);
    // Without this the isVisible checks on the grids would fail, because a child counts as visible
    // only when its window is shown.
    window.show();
    window.UpdateControlStates(false, false);
    auto *code = window.findChild<TDBEdit *>(QStringLiteral("ctG33"));
    ASSERT_TRUE(code);
    EXPECT_TRUE(window.findChild<TDBEdit *>(QStringLiteral("ctG315C"))->isReadOnly()) << "no code yet";
    code->setFocus();
    // Key strokes, unlike setText, set the edit's modified mark, which is checked again after the
    // code is applied.
    QTest::keyClicks(code, QStringLiteral("9301000000"));
    QFocusEvent leave(QEvent::FocusOut);
    // The event is sent by hand so that the test does not depend on the desktop giving or taking
    // focus. sendEvent returns only after it has been handled, so the results can be read at once.
    QCoreApplication::sendEvent(code, &leave);

    // From here on this local hides the fixture's goods() helper.
    TcdsTable *goods = module.Doblist;
    EXPECT_EQ(goods->FieldByName(QStringLiteral("G33"))->AsString(), QStringLiteral("9301000000"));
    EXPECT_EQ(goods->FieldByName(QStringLiteral("G331"))->AsString(), QStringLiteral("С"));
    // One departure from the box applies the rates exactly once.
    EXPECT_EQ(tnved->ratesApplied.size(), 1);
    EXPECT_FALSE(code->isModified());
    // a unit of its own and an import licence: the boxes the item needs are open
    EXPECT_EQ(goods->FieldByName(QStringLiteral("G315CN"))->AsString(), QStringLiteral("ШТ"));
    // The same box was read-only before the code was typed.
    EXPECT_FALSE(window.findChild<TDBEdit *>(QStringLiteral("ctG315C"))->isReadOnly());
    EXPECT_FALSE(window.findChild<TDBEdit *>(QStringLiteral("ctG331"))->isReadOnly());
    for (const char *name : {"ctG47", "ctGB"}) {
        auto *grid = window.findChild<TDBGridEh *>(QLatin1String(name));
        ASSERT_TRUE(grid) << name;
        EXPECT_TRUE(grid->isVisible()) << name;
    }

    // Optional picture for looking at by eye: with the variable unset or empty nothing is saved
    // and the test ends here.
    const QString path = qEnvironmentVariable("DECLDESK_SHOT");
    if (!path.isEmpty()) {
        if (auto *scroll = window.ScrollTarget())
            scroll->verticalScrollBar()->setValue(360);
        // Runs the event loop for a moment so that the scrolled sheet is repainted before it is
        // grabbed.
        QTest::qWait(200);
        EXPECT_TRUE(window.grab().save(path));
    }
}

} // namespace
