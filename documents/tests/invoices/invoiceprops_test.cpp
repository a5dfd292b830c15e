// SPDX-License-Identifier: GPL-3.0-or-later
// The transfer settings dialog: its tabs by mode, the user's settings it
// reads and keeps (also after "Отмена"), the grouping lines and the vehicle
// cards' road through the fill of the declaration.
#include "declaration/model/cardfill.h"
#include "declaration/model/dd.h"
#include "declaration/model/usersettings.h"
#include "declaration/tests/program_fixture.h"
#include "documents/documentsinstall.h"
#include "documents/invoices/invoiceprops.h"
#include "documents/invoices/invoicesinstall.h"
#include "tests/support/qtapp.h"
#include "tests/support/screenshot.h"
#include "tests/support/testworkplace.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Both modes keep their keys in this one section, so the checks on stored values below all read
// from it.
const QString s_propsSection = QStringLiteral("Invoice");

// The names come in the order the dialog gives them and are compared as whole lists, so moving a
// grouping line fails these tests as surely as a wrong tick.
QStringList PropsTicked(const TfmInvoiceProps &dialog)
{
    QStringList fields;
    dialog.GetTickedGroupingFields(fields);
    return fields;
}

QStringList PropsVisibleTabs(const TfmInvoiceProps &dialog)
{
    QStringList tabs;
    // count() includes hidden tabs, so each index has to be asked for its visibility.
    for (int i = 0; i < dialog.PageControl->count(); ++i)
        if (dialog.PageControl->isTabVisible(i))
            tabs.append(dialog.PageControl->tabText(i));
    return tabs;
}

// Closes the dialog that `act` shows with the button after `setup`.
void PropsAnswer(const std::function<void(TfmInvoiceProps &)> &setup, bool confirm)
{
    // The answer is only registered here and runs once a dialog opens, after this function has
    // returned. Hence `setup` and `confirm` are captured by value; references would dangle by
    // then.
    WhenModal([setup, confirm](QWidget *window) {
        auto *dialog = qobject_cast<TfmInvoiceProps *>(window);
        // Another window is closed without running `setup`, so its modal loop ends instead of
        // leaving the test waiting.
        if (!dialog) {
            window->close();
            return;
        }
        if (setup)
            setup(*dialog);
        (confirm ? dialog->btnOK : dialog->btnCancel)->click();
    });
}

class InvoiceProps : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so each one starts with its own workplace.
    TTestWorkplace m_wp;
};

TEST_F(InvoiceProps, EachModeShowsItsTabsAndReadsItsDefaults)
{
    {
        // The dialog is never shown in this test: what is checked is the state the constructor
        // alone gives the controls.
        const TfmInvoiceProps invoice(nullptr, true);
        EXPECT_EQ(PropsVisibleTabs(invoice), (QStringList{u"Общие"_s, u"Группировка"_s, u"Графа 44"_s}));
        EXPECT_EQ(invoice.PageControl->currentWidget(), invoice.tabCommon);
        EXPECT_TRUE(invoice.cbDelete->isChecked());
        EXPECT_TRUE(invoice.cbValuta->isChecked());
        EXPECT_TRUE(invoice.cbG41A->isChecked());
        EXPECT_TRUE(invoice.IsCopyTraditionalName());
        EXPECT_FALSE(invoice.IsJoinTraditionalNames());
        EXPECT_TRUE(invoice.cbDescription->isChecked());
        EXPECT_FALSE(invoice.IsLoggingOn());
        EXPECT_EQ(invoice.DelimEdit->text(), u"; ");
        EXPECT_EQ(invoice.kod41->text(), u"");
        EXPECT_FALSE(invoice.lbKod20->isHidden());
        // Five of the fifteen grouping lines are ticked when nothing has been stored yet.
        EXPECT_EQ(PropsTicked(invoice), (QStringList{u"G33"_s, u"G334"_s, u"G34"_s, u"G202"_s, u"G2021"_s}));
        EXPECT_EQ(invoice.GroupingFields().size(), 15);
    }
    const TfmInvoiceProps cards(nullptr, false);
    EXPECT_EQ(PropsVisibleTabs(cards), (QStringList{u"Графа 44"_s, u"Дополнительно"_s}));
    EXPECT_EQ(cards.kod41->text(), u"04021");
    EXPECT_EQ(cards.kod60->text(), u"01191");
    EXPECT_EQ(cards.crdtsDelim->text(), u"; ");
    // Ticked and enabled are separate states here: the box keeps its default tick while it cannot
    // be changed, and that tick counts once the characteristics are switched on.
    EXPECT_TRUE(cards.cbClearG31->isChecked());
    EXPECT_FALSE(cards.cbClearG31->isEnabled()) << "only with the characteristics filled from the card";
    EXPECT_TRUE(cards.cbFillG33->isChecked());
    EXPECT_TRUE(cards.cbSummPower->isChecked());
}

// "Отмена" still stores every control; a keep box the dialog hides is
// stored as not ticked; the joined traditional names survive reopening.
TEST_F(InvoiceProps, CancelStoresTheControlsAndTheyComeBack)
{
    {
        // The inner block destroys this dialog before the second one is built, so the second can
        // get its state only from the stored settings.
        TfmInvoiceProps dialog(nullptr, true);
        PropsAnswer(
            [](TfmInvoiceProps &d) {
                // The order matters: the keep box is ticked while visible, then one click turns
                // the initially ticked deletion off and hides it. The false read back later
                // therefore comes from the hiding, not from a box nobody ticked.
                d.cbDoNotDeleteFromG44->setChecked(true);
                d.cbDelete->click(); // off: the keep box goes
                d.cbG312Join->setChecked(true);
                d.cbLogging->setChecked(true);
                d.DelimEdit->setText(u" / "_s);
                d.kod20->setText(u"02011"_s);
                d.TickAllGroupingLines(false);
            },
            false);
        EXPECT_EQ(dialog.exec(), int(QDialog::Rejected));
        EXPECT_TRUE(dialog.cbDoNotDeleteFromG44->isHidden());
    }
    // Each boolean is read with a fallback opposite to the expected value, so a key that was never
    // written fails the check instead of passing by default.
    EXPECT_FALSE(ReadUserSettingBool(s_propsSection, u"УдалятьТовары"_s, true));
    EXPECT_FALSE(ReadUserSettingBool(s_propsSection, u"НеУдалять44"_s, true));
    EXPECT_TRUE(ReadUserSettingBool(s_propsSection, u"РазноеТрадиционное"_s, false));
    EXPECT_EQ(ReadUserSettingString(s_propsSection, u"G4420_2011"_s, {}), u"02011");
    EXPECT_FALSE(ReadUserSettingBool(s_propsSection, u"G33"_s, true));

    const TfmInvoiceProps again(nullptr, true);
    EXPECT_FALSE(again.cbDelete->isChecked());
    EXPECT_TRUE(again.cbDoNotDeleteFromG44->isHidden());
    EXPECT_TRUE(again.IsJoinTraditionalNames()) << "one key for reading and writing";
    EXPECT_TRUE(again.IsLoggingOn());
    EXPECT_EQ(again.DelimEdit->text(), u" / ");
    // An empty list shows that stored "not ticked" values win over the five default ticks.
    EXPECT_EQ(PropsTicked(again), QStringList{});
}

// The pop-up of the grouping lines: all, none, and the defaults back.
TEST_F(InvoiceProps, TheGroupingPopupTicksAllNoneOrTheDefaults)
{
    TfmInvoiceProps dialog(nullptr, true);
    const QList<QAction *> actions = dialog.pmFields->actions();
    // The actions are addressed by position: 0 ticks all, 1 none, 2 restores the defaults. A new
    // menu entry placed before them would shift these indexes.
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions.at(2)->text(), u"По умолчанию");
    actions.at(0)->trigger();
    EXPECT_EQ(PropsTicked(dialog), dialog.GroupingFields());
    actions.at(1)->trigger();
    EXPECT_EQ(PropsTicked(dialog), QStringList{});
    // One line is ticked by hand first, so the reset starts from a mixed state and must still end
    // with exactly the five defaults.
    dialog.clbFields->item(3)->setCheckState(Qt::Checked);
    actions.at(2)->trigger();
    EXPECT_EQ(PropsTicked(dialog), (QStringList{u"G33"_s, u"G334"_s, u"G34"_s, u"G202"_s, u"G2021"_s}));
}

// The fill of the declaration from the vehicle cards asks this dialog:
// empty codes come back as their defaults, the options stay the user's.
TEST_F(InvoiceProps, TheVehicleCardsAskThisDialogAndKeepTheirOptions)
{
    // `auto` makes a copy of the hook, which is global. The guard puts it back even when an ASSERT
    // leaves the test early, so later tests do not inherit this dialog.
    const auto saved = DeclLoadSettingsHook();
    InstallInvoiceDocuments();
    const auto restore = qScopeGuard([saved] { DeclLoadSettingsHook() = saved; });
    TDeclLoadSettings s;
    PropsAnswer(
        [](TfmInvoiceProps &d) {
            EXPECT_EQ(d.windowTitle(), u"Настройки загрузки данных в ДТ");
            d.kod41->clear();
            d.kod60->clear();
            d.kod20->setText(u"02015"_s);
            d.cbFillG33->setChecked(false);
            // One click switches the filling of characteristics on; clearG31 then comes back true
            // from its default tick, without being touched here.
            d.cbCardTSG31->click();
            d.crdtsDelim->setText(u", "_s);
        },
        true);
    ASSERT_TRUE(ShowDeclLoadSettings(s));
    EXPECT_EQ(s.commercialCode, u"04021");
    EXPECT_EQ(s.certificateCode, u"01191");
    EXPECT_EQ(s.transportCode, u"02015");
    EXPECT_FALSE(s.matchCode);
    EXPECT_TRUE(s.fillCharacteristics);
    EXPECT_TRUE(s.clearG31);
    EXPECT_EQ(s.separator, u", ");

    QString shownCode;
    // Starts as true, the opposite of what is expected, so the check fails if the dialog never
    // opened.
    bool shownFill = true;
    PropsAnswer(
        [&](TfmInvoiceProps &d) {
            shownCode = d.kod20->text();
            shownFill = d.cbFillG33->isChecked();
        },
        false);
    // A cancelled dialog returns false, yet it opened with the values confirmed in the first
    // round.
    EXPECT_FALSE(ShowDeclLoadSettings(s));
    EXPECT_EQ(shownCode, u"02015");
    EXPECT_FALSE(shownFill);
    // The fallback "x" would show a missing key. The empty result means the cleared code was
    // stored as empty, and the default is put only into the returned settings.
    EXPECT_EQ(ReadUserSettingString(s_propsSection, u"G4441_CRDTS_2011"_s, u"x"_s), u"")
        << "the vehicle cards' own keys";
    EXPECT_TRUE(ReadUserSettingBool(s_propsSection, u"УдалятьТовары"_s, true)) << "the invoice's untouched";
}

// Pictures of each mode's tabs, kept in $DECLDESK_SCREENSHOT_DIR when it is set.
TEST_F(InvoiceProps, EachModeDrawsItsTabs)
{
    const QString folder = ScreenshotFolder(m_wp.path(u"shots"_s));
    for (const bool invoiceMode : {true, false}) {
        TfmInvoiceProps dialog(nullptr, invoiceMode);
        // Shown without exec(), so the loop below can switch tabs without a modal loop; reject()
        // closes it afterwards.
        dialog.show();
        for (int i = 0; i < dialog.PageControl->count(); ++i) {
            if (!dialog.PageControl->isTabVisible(i))
                continue;
            // The file name carries the index among all tabs, so hidden tabs leave gaps in the
            // numbering.
            dialog.PageControl->setCurrentIndex(i);
            EXPECT_TRUE(SaveWidgetScreenshot(
                &dialog,
                folder + u"/invoiceprops-%1-%2.png"_s.arg(invoiceMode ? u"invoice"_s : u"cards"_s).arg(i)));
        }
        dialog.reject();
    }
}

// The program as a broker starts it: the fill of a declaration from its
// vehicle cards opens this dialog.
class InvoicePropsProgramRun : public ProgramRunTest
{
};

TEST_F(InvoicePropsProgramRun, TheFillFromVehicleCardsOpensTheTransferSettings)
{
    QString shown;
    // The hook is not set directly here: the general installation has to connect the dialog by
    // itself.
    RunDeclarationProgram(
        m_dialogs, [] { InstallDocuments(); },
        [&](TfmMain *main) {
            // A failed ASSERT leaves only this lambda; `shown` then stays empty and the comparison
            // after the run fails too.
            ASSERT_NE(OpenNewImportDeclaration(main), nullptr);
            shown = ModalWindowOf([] { dd->FillDeclFromCards(u"-1"_s); });
        });
    // The text joins the window's class name and its title, so both the dialog and its vehicle
    // card mode are checked.
    EXPECT_EQ(shown, u"TfmInvoiceProps Настройки загрузки данных в ДТ");
}

} // namespace
