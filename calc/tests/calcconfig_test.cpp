// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/decl/calcconfig.h"

#include "declaration/tests/modelfixture.h"
#include "declaration/tests/refdata_fixture.h"
#include "services/config/settingsaccessors.h"
#include "tests/support/testworkplace.h"

#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>

#include <gtest/gtest.h>

namespace {

// Tests the calculation settings dialog against a declaration without opening it modally. The
// fixture replaces the dialog's runner with one that hands the window to the test's `act` and then
// returns `answer`. Each test prepares the declaration with `loadConditions` and `declare`, sets
// `act`, calls `ShowCalcSettings` and reads the stored fields back through `reg` and `decl`. So
// `act` must be set before that call, and expectations inside it see the dialog before it closes.
class CalcConfig : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        m_previous = SetCalcConfigRunner([this](TfmCalcConfig &window) {
            shown = true;
            if (act)
                act(window);
            return answer;
        });
        // deal nature 06 lets boxes 22 and 42 be left out
        ref.row(QStringLiteral("Sdelka"), {{QStringLiteral("CODE"), QStringLiteral("06")},
                                           {QStringLiteral("ST"), QStringLiteral("2")}});
        setSetting("УчитыватьХарактерСделаки", "Да");
    }
    void TearDown() override
    {
        // The installed runner captures this fixture, so it must be gone before the fixture is;
        // otherwise a later dialog would call into a destroyed object.
        SetCalcConfigRunner(std::move(m_previous));
        TDeclModelTest::TearDown();
    }
    QVariant reg(const char *field) const
    {
        // NULL comes back as an invalid QVariant, which lets a test tell a field never written
        // from one holding an empty text or 0.
        const TField *f = module.decl_reg->FieldByName(QLatin1String(field));
        return f->IsNull() ? QVariant() : f->AsVariant();
    }
    QVariant decl(const char *field) const
    {
        const TField *f = module.Decl->FieldByName(QLatin1String(field));
        return f->IsNull() ? QVariant() : f->AsVariant();
    }

    TTestWorkplace m_wp;
    TTestRefData ref;
    // May stay empty; the runner then only records the call and answers.
    std::function<void(TfmCalcConfig &)> act;
    int answer = QDialog::Accepted;
    // Never reset, so it proves only that the dialog ran at least once in the test.
    bool shown = false;

private:
    TCalcConfigRunner m_previous;
};

// Every control edited, then the dialog cancelled or continued.
TEST_F(CalcConfig, CancelKeepsTheDeclarationAndStillStoresTheFeeMarkAndTheSwitches)
{
    loadConditions({{40, 3}, {40, 24}});
    declare(40,
            {{QStringLiteral("G542"), QDate(2026, 1, 15)},
             {QStringLiteral("G24"), QStringLiteral("06")},
             {QStringLiteral("_EkuInB"), false}},
            {{QStringLiteral("_47rub"), QStringLiteral("2")}, {QStringLiteral("config"), 6}});
    // Starts as the opposite of what `act` ticks, so the later true can only come from the dialog.
    SetCfgExtraChecksBeforeCalc(false);
    act = [](TfmCalcConfig &w) {
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Настройки расчетов"));
        // The stored value is not always the button's id: "2" checks button 2, but button 3 is
        // stored as "4".
        EXPECT_TRUE(w.rgSboriItems->button(2)->isChecked());
        EXPECT_EQ(w.rgSboriShips->text(), QStringLiteral("28229 рублей (суда)"));
        EXPECT_EQ(w.DepositField(), QStringLiteral("_EkuInB"));
        EXPECT_EQ(w.DBBitCheckBox1->text(), QStringLiteral("НДС будет оплачен (графа В)"));
        EXPECT_TRUE(w.G42Panel->isVisibleTo(&w));
        EXPECT_TRUE(w.cbG42->isChecked()) << "bit 0 of config is clear";
        EXPECT_TRUE(w.GroupBox2->isVisibleTo(&w));
        EXPECT_FALSE(w.Panel8->isVisibleTo(&w));
        EXPECT_TRUE(w.DBEdit1->text().isEmpty());
        w.rgSboriItems->button(3)->setChecked(true);
        w.DBBitCheckBox1->setChecked(true);
        w.DBBitCheckBox2->setChecked(true);
        w.DBEdit1->setText(QStringLiteral("12"));
        // The box is inverted: clearing it sets bit 0 of config, so 6 (binary 110) becomes 7 (111)
        // on accept.
        w.cbG42->setChecked(false);
        w.cbCallcAddFields->setChecked(true);
        w.cbCheckC->setChecked(false);
    };
    answer = QDialog::Rejected;
    EXPECT_FALSE(ShowCalcSettings());
    EXPECT_TRUE(shown);
    EXPECT_EQ(reg("_47rub"), QStringLiteral("2"));
    EXPECT_EQ(reg("config"), 6);
    EXPECT_FALSE(reg("fullVV").toBool());
    EXPECT_FALSE(decl("_EkuInB").toBool());
    EXPECT_FALSE(decl("_srokvv").isValid());
    // From here on, the values are kept despite the cancel, unlike the fields checked above.
    EXPECT_EQ(reg("_47rubnew"), QStringLiteral("1"));
    EXPECT_TRUE(CfgExtraChecksBeforeCalc());
    EXPECT_FALSE(CfgCheckCSign());

    // `act` runs a second time, so its opening expectations also confirm that the cancelled edits
    // did not reach the dialog's next showing.
    answer = QDialog::Accepted;
    EXPECT_TRUE(ShowCalcSettings());
    EXPECT_EQ(reg("_47rub"), QStringLiteral("4"));
    // regression: the whole of config was replaced; only its bit 0 is the dialog's
    EXPECT_EQ(reg("config"), 7);
    EXPECT_TRUE(reg("fullVV").toBool());
    EXPECT_TRUE(decl("_EkuInB").toBool());
    EXPECT_EQ(decl("_srokvv"), QStringLiteral("12"));
}

TEST_F(CalcConfig, TransitLayoutFollowsTheRailTransport)
{
    loadConditions({{80, 7}});
    declare(80, {{QStringLiteral("G542"), QDate(2024, 6, 1)},
                 {QStringLiteral("G251"), QStringLiteral("30")},
                 {QStringLiteral("Deposit"), true}});
    act = [](TfmCalcConfig &w) {
        EXPECT_EQ(w.rgSboriShips->text(), QStringLiteral("20500 рублей (суда)"));
        EXPECT_EQ(w.DepositField(), QStringLiteral("Deposit"));
        EXPECT_TRUE(w.DBBitCheckBox1->isChecked());
        EXPECT_TRUE(w.DepozitPanel->isVisibleTo(&w));
        EXPECT_FALSE(w.DBBitCheckBox3->isEnabled()) << "transport code other than 20";
        EXPECT_EQ(w.GroupBox2->title(), QStringLiteral("Основа начисления"));
        EXPECT_EQ(w.Label3->text(), QStringLiteral("Количество накладных"));
        EXPECT_FALSE(w.GroupBox2->isEnabled()) << "without _EkuInB";
        // A disabled box can still be changed from code, which is how the test reaches the link
        // between this box and GroupBox2.
        w.DBBitCheckBox3->setChecked(true);
        EXPECT_TRUE(w.GroupBox2->isEnabled());
        EXPECT_FALSE(w.G42Panel->isVisibleTo(&w));
        w.DBBitCheckBox1->setChecked(false);
    };
    EXPECT_TRUE(ShowCalcSettings());
    // Deposit started as true, so false shows that the unticked DBBitCheckBox1 was written to the
    // field named by `DepositField`, while DBBitCheckBox3 went to _EkuInB.
    EXPECT_FALSE(decl("Deposit").toBool());
    EXPECT_TRUE(decl("_EkuInB").toBool());
    EXPECT_EQ(reg("_47rubnew"), QStringLiteral("1"));
}

} // namespace
