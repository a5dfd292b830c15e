// SPDX-License-Identifier: GPL-3.0-or-later
// The declaration windows in the program itself (a new workplace, the
// declaration list, the calculation and the prints installed as at start):
// the box panels, the field commands, the menus of the sheets and the goods
// list reach their windows, not a note that they are missing.
#include "calc/decl/declcalc.h"
#include "declaration/editors/fields.h"
#include "declaration/main/listwiring.h"
#include "declaration/main/mainform.h"
#include "declaration/main/mainservices.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_startup.h"
#include "declaration/windows/gtddob.h"
#include "declaration/windows/gtdwindow.h"
#include "declaration/windows/lstgoods.h"
#include "declaration/windows/windowservices.h"
#include "framework/controls/gpanel.h"
#include "framework/core/windowkind.h"
#include "framework/menus/tbitem.h"
#include "platform/db/field.h"
#include "printing/supplements/outsideedit.h"
#include "printing/tests/xmlscripts_fixture.h"
#include "printing/texts/printsinstall.h"
#include "reference/classifiers/calculator.h"
#include "services/app/cmdline.h"
#include "services/modules/programfolder.h"
#include "services/startup/startup.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/programargs.h"
#include "tests/support/qtapp.h"
#include "tests/support/testworkplace.h"
#include "declaration/tests/program_fixture.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs a scenario inside the started program. The tests open windows through run(), reach boxes
// and commands with clickPanel() and findItem(), and finish with missingNotes(), which must be
// empty. The dialogs the program shows are answered and recorded by the m_dialogs that is handed
// to the program run.
class SheetsProgramRun : public ProgramRunTest
{
protected:
    // Runs the program ("-exec --nocef") with what it installs at start up
    // to its prints; `running` gets the main window.
    void run(const std::function<void(TfmMain *)> &running)
    {
        // The first callback does the installing and the second is the test's body, which gets the
        // main window.
        RunDeclarationProgram(
            m_dialogs,
            [] {
                InstallDeclarationCalc();
                InstallDeclarationPrints();
            },
            running);
    }

    static void clickPanel(TGPanel *panel)
    {
        // A failed ASSERT leaves this helper and not the test that called it: a missing panel is
        // reported here, no click is sent, and the caller goes on.
        ASSERT_NE(panel, nullptr);
        QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(3, 3));
    }

    static TTBCustomItem *findItem(TTBCustomItem *root, const QString &name)
    {
        // Searches depth first and includes the root itself, so the first match in menu order
        // wins. The null check covers a missing root as well as empty children, and a name that is
        // nowhere in the tree gives nullptr.
        if (!root)
            return nullptr;
        if (root->objectName() == name)
            return root;
        for (int i = 0; i < root->Count(); ++i)
            if (TTBCustomItem *found = findItem(root->Item(i), name))
                return found;
        return nullptr;
    }

    QStringList missingNotes() const
    {
        // Picks out the notes that something is not included yet. The singular and the plural
        // differ in a letter ("входит", "входят"), so neither search finds the other. Other
        // messages, such as the one about a finished export, are left out.
        QStringList notes;
        for (const QString &text : m_dialogs.texts())
            if (text.contains(QStringLiteral("пока не входит")) ||
                text.contains(QStringLiteral("пока не входят")))
                notes << text;
        return notes;
    }
};

TEST_F(SheetsProgramRun, TheMainSheetsPanelsFieldCommandsAndMenusOpenTheirWindows)
{
    // The ASSERTs inside return from this lambda alone, so after a failure the program run still
    // comes back through run().
    run([&](TfmMain *main) {
        TXmlScripts scripts;
        // Put in place before the sheet is opened, so that the click on box 48 further down
        // reaches the recorder, whose calls are then read with TXmlScripts::calls().
        scripts.fake(QStringLiteral("gtd.xmlmap.editgtd"), kXmlRecorder);
        XmlAnswer("edit_xml_part", "False");
        TfmGTD *sheet = OpenNewImportDeclaration(main);
        ASSERT_NE(sheet, nullptr) << m_dialogs.texts().join(u'\n').toStdString();

        // box 18 is a point of the supplement, box 48 an XML part of the scripts
        EXPECT_EQ(ModalWindowOf([&] { clickPanel(sheet->Panel(QStringLiteral("G18"))); }).section(u' ', 0, 0),
                  QStringLiteral("TfmOutsideEdit"));
        TGPanel *g48 = sheet->Panel(QStringLiteral("G48"));
        ASSERT_NE(g48, nullptr);
        clickPanel(g48);
        QStringList calls;
        // The call to the script need not have happened when the click returns, so it is waited
        // for in steps of 20 ms, at most 100 of them, which is about two seconds. The loop ends at
        // the first recorded call.
        for (int wait = 0; wait < 100 && calls.isEmpty(); ++wait) {
            QTest::qWait(20);
            calls = TXmlScripts::calls();
        }
        ASSERT_EQ(calls.size(), 1) << "the XML part's window was asked";
        // The arguments must contain the DocID of this very panel, which shows that the window was
        // asked for box 48 and not for another part.
        EXPECT_TRUE(calls.first().contains(QStringLiteral(", %1, True").arg(g48->DocID())))
            << calls.first().toStdString();

        // F11 on a field: its properties; F4 on a number: the calculator
        QWidget *amount = sheet->findChild<QWidget *>(QStringLiteral("ctG222"));
        ASSERT_NE(amount, nullptr);
        // The field gets the focus before the keys are sent, so that a command that works on the
        // focused control finds this one.
        amount->setFocus();
        // ModalWindowOf answers the class name followed by further text after a space; section()
        // keeps the part before the first space, so the comparison does not depend on the rest.
        EXPECT_EQ(ModalWindowOf([&] { QTest::keyClick(amount, Qt::Key_F11); }).section(u' ', 0, 0),
                  QStringLiteral("TfmFields"));
        EXPECT_EQ(ModalWindowOf([&] { QTest::keyClick(amount, Qt::Key_F4); }).section(u' ', 0, 0),
                  QStringLiteral("TZRNCalculator"));

        // "Дополнительные сведения": the supplement's description and the vehicles
        for (const char *item : {"TBItem6", "TBItem5"}) {
            // Both commands lead to the same window class, so the item's name is added to the
            // messages to tell which of the two failed.
            TTBCustomItem *command = sheet->Item(QLatin1String(item));
            ASSERT_NE(command, nullptr) << item;
            EXPECT_EQ(ModalWindowOf([&] { command->Click(); }).section(u' ', 0, 0),
                      QStringLiteral("TfmOutsideEdit"))
                << item;
        }

        // "Выгрузка ДТ в PDF" through the report manager into the file chosen
        const QString pdf = m_wp.path(QStringLiteral("dt.pdf"));
        // The file name is queued before the click, because the question for the file comes up
        // while Click() is still running.
        m_dialogs.answerFile(pdf);
        sheet->Item(QStringLiteral("miExportDTToPDF"))->Click();
        ProcessPendingEvents();
        EXPECT_TRUE(QFile::exists(pdf)) << m_dialogs.texts().join(u'\n').toStdString();
        // contains() on a string list compares whole entries, so the message must be exactly this
        // text.
        EXPECT_TRUE(m_dialogs.texts().contains(QStringLiteral("Выгрузка в PDF завершена.")));
        // Stands last, so that it covers the notes of the clicks, keys and commands above.
        EXPECT_EQ(missingNotes(), QStringList());
    });
}

TEST_F(SheetsProgramRun, TheAdditionalSheetAndTheGoodsListReachTheirWindows)
{
    run([&](TfmMain *main) {
        TXmlScripts scripts;
        // A small Python module in place of the splitting script: split_weight() records the
        // declaration it was asked for in the module's list CALLS and returns an object whose
        // select_result() answers True, so the command can run to its end without a window.
        scripts.fake(QStringLiteral("gtd.modules.split.split_dt"), "CALLS = []\n"
                                                                   "class _Answer:\n"
                                                                   "    def select_result(self):\n"
                                                                   "        return True\n"
                                                                   "def split_weight(nd):\n"
                                                                   "    CALLS.append(nd)\n"
                                                                   "    return _Answer()\n");
        ASSERT_NE(OpenNewImportDeclaration(main), nullptr);
        // Read while the new declaration is the current one; it is compared at the end with what
        // the splitting script was given.
        const QString nd = dm->Decl->FieldByName(QStringLiteral("ND"))->AsString();

        m_dialogs.answer(idYes); // a second goods item for the additional sheet
        // The answer above has to be queued before this call, since the question about the second
        // goods item is asked while the window opens.
        main->OpenDocumentWindow(wkDeclAdditional);
        ProcessPendingEvents();
        auto *dob = main->findChild<TfmGtd_Dob *>();
        ASSERT_NE(dob, nullptr);
        // the description and the containers of box 31 in the supplement, the IP registrations
        for (const char *item : {"TBItem6", "TBItem5"}) {
            TTBCustomItem *command = findItem(dob->MainMenuRootItem(), QLatin1String(item));
            // The commands are looked up through the whole menu tree from its root, so it does not
            // matter in which submenu they sit.
            ASSERT_NE(command, nullptr) << item;
            EXPECT_EQ(ModalWindowOf([&] { command->Click(); }).section(u' ', 0, 0),
                      QStringLiteral("TfmOutsideEdit"))
                << item;
        }
        auto *cars = dob->findChild<QAbstractButton *>(QStringLiteral("BitBtn2"));
        ASSERT_NE(cars, nullptr);
        // Checks the window's text and not its class, because the supplement's window serves
        // several boxes and the class would not tell the containers of box 31 from the others.
        EXPECT_TRUE(ModalWindowOf([&] { cars->click(); }).contains(QStringLiteral("контейнеры (графа 31)")));
        TTBCustomItem *ipo = findItem(dob->MainMenuRootItem(), QStringLiteral("miIPORegNums"));
        ASSERT_NE(ipo, nullptr);
        EXPECT_EQ(ModalWindowOf([&] { ipo->Click(); }).section(u' ', 0, 0), QStringLiteral("TfmIPORegNums"));

        main->OpenDocumentWindow(wkGoodsList);
        ProcessPendingEvents();
        auto *goods = main->findChild<TfmListGoods *>();
        ASSERT_NE(goods, nullptr);
        goods->Item(QStringLiteral("miSplitG35"))->Click();
        // __import__ with a dotted name returns the top package "gtd", hence the walk down through
        // modules.split.split_dt to CALLS. The list must hold this declaration once: a command
        // that called the script twice, or for another declaration, fails.
        EXPECT_EQ(EvalScriptTextOrThrow(
                      QStringLiteral("__import__('gtd.modules.split.split_dt').modules.split.split_dt.CALLS"))
                      .toStringList(),
                  QStringList{nd})
            << "Раскидать вес брутто";
        const QString pdf = m_wp.path(QStringLiteral("goods.pdf"));
        m_dialogs.answerFile(pdf);
        goods->Item(QStringLiteral("miExportDTToPDF"))->Click();
        ProcessPendingEvents();
        EXPECT_TRUE(QFile::exists(pdf)) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(missingNotes(), QStringList());
    });
}

} // namespace
