// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own start on a new workplace: a broker makes a declaration,
// its customs value declaration of form 1 or 2, and opens the main sheet
// through "Документы" > "ДТС" > "Основной лист" (window kind 3).
#include "calc/decl/declcalc.h"
#include "declaration/main/doccreation.h"
#include "declaration/main/listwiring.h"
#include "declaration/main/mainform.h"
#include "declaration/main/mainservices.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_startup.h"
#include "services/app/cmdline.h"
#include "declaration/windows/gtdwindow.h"
#include "documents/customs_value/dts1.h"
#include "documents/customs_value/dts2.h"
#include "documents/documentsinstall.h"
#include "framework/core/windowkind.h"
#include "framework/grids/dbcontrols.h"
#include "framework/menus/tbitem.h"
#include "platform/db/field.h"
#include "printing/texts/printsinstall.h"
#include "services/dialogs/scriptdialogs.h"
#include "services/modules/programfolder.h"
#include "services/startup/startup.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/programargs.h"
#include "tests/support/qtapp.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QElapsedTimer>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>

#include <gtest/gtest.h>

namespace {

class DtsProgramRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetModuleProgramFolder(qEnvironmentVariable("DECLDESK_BIN_DIR") + u'/');
        m_services = SetMainServices(std::make_unique<TMainServices>());
    }
    void TearDown() override
    {
        UnregisterWindowClass(QStringLiteral("TfmListGtd"));
        SetMainServices(std::move(m_services));
        SetProgramParams({});
        SetModuleProgramFolder(QString());
    }

    // Runs the program ("-exec --nocef") with what the main sheets need
    // installed; `running` gets the main window once the first list is shown.
    void run(const std::function<void(TfmMain *)> &running)
    {
        TStartupContext context;
        SetExecWithoutBrowserArgs(context);
        TfmMain *main = nullptr;
        context.createMainWindow = [&main] {
            main = CreateAppWindow<TfmMain>();
            return main;
        };
        InstallDeclarationStartup(context);
        InstallDeclarationList();
        InstallDeclarationCalc();
        InstallDeclarationPrints();
        InstallDocuments();
        context.runLoop = [&] {
            QElapsedTimer clock;
            clock.start();
            while ((main->StartMessagesHandled() == 0 || !main->CurrentWindow()) && clock.elapsed() < 30000)
                QTest::qWait(20);
            EXPECT_NE(main->CurrentWindow(), nullptr) << m_dialogs.texts().join(u'\n').toStdString();
            if (main->CurrentWindow())
                running(main);
            m_dialogs.answer(idYes);
            main->close();
            return 0;
        };
        RunStartupSteps(context);
    }

    // A new import declaration with a DTS of the form and method; false when none was made.
    static bool newDeclarationWithDts(TfmMain *main, int form, int method)
    {
        main->resize(1500, 950);
        WhenModal([](QWidget *w) {
            if (auto *dialog = qobject_cast<QDialog *>(w))
                dialog->reject(); // the client is optional
        });
        main->OpenDocumentWindow(wkNewDeclImport);
        ProcessPendingEvents();
        if (!dm || !dm->Decl->Active() || dm->Decl->IsEmpty())
            return false;
        TDTSParams params;
        params.Form = form;
        params.Method = method;
        return CreateDTS(&params);
    }

    // The sheet the menu item opened.
    template <typename T> static T *openSheet(TfmMain *main)
    {
        main->Item(QStringLiteral("N33"))->Click();
        ProcessPendingEvents();
        return main->CurrentWindow() ? dynamic_cast<T *>(main->CurrentWindow()) : nullptr;
    }
    QStringList notBuilt() const
    {
        return m_dialogs.texts().filter(QStringLiteral("пока не входит в программу"));
    }

    TTestWorkplace m_wp;
    TDialogAnswers m_dialogs;
    std::unique_ptr<TMainServices> m_services;
};

// Also: the program's end freed the sheet's yes/no boxes before the data source that told them (a crash).
TEST_F(DtsProgramRun, TheFormOneSheetTakesATypedBox)
{
    run([&](TfmMain *main) {
        ASSERT_TRUE(newDeclarationWithDts(main, 1, 1)) << m_dialogs.texts().join(u'\n').toStdString();
        TfmDts1 *sheet = openSheet<TfmDts1>(main);
        ASSERT_NE(sheet, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(sheet->DocumentName(), QStringLiteral("ДТС-1 - основной лист"));
        EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();
        auto *terms = sheet->findChild<TDBEdit *>(QStringLiteral("ctD0302"));
        ASSERT_NE(terms, nullptr);
        terms->setFocus();
        QTest::keyClicks(terms, QStringLiteral("EXW"));
        sheet->PostChanges();
        dm->dts->Refresh();
        EXPECT_EQ(dm->dts->FieldByName(QStringLiteral("D0302"))->AsString(), QStringLiteral("EXW"));
        // "НЕТ" toggles: a question answered "no" becomes "yes", any other "no"
        const bool wasNo = dm->dts->FieldByName(QStringLiteral("D07A"))->AsString() == u"0";
        sheet->Pair(QStringLiteral("D07A"))->No()->click();
        dm->dts->Refresh();
        EXPECT_EQ(dm->dts->FieldByName(QStringLiteral("D07A"))->AsString(),
                  wasNo ? QStringLiteral("1") : QStringLiteral("0"));
    });
}

TEST_F(DtsProgramRun, TheFormTwoSheetStoresTheChosenMethod)
{
    run([&](TfmMain *main) {
        ASSERT_TRUE(newDeclarationWithDts(main, 2, 2)) << m_dialogs.texts().join(u'\n').toStdString();
        TfmDts2 *sheet = openSheet<TfmDts2>(main);
        ASSERT_NE(sheet, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(sheet->DocumentName(), QStringLiteral("ДТС-2 - основной лист"));
        sheet->MethodBox(QStringLiteral("M3"))->click();
        dm->dts->Refresh();
        EXPECT_EQ(dm->dts->FieldByName(QStringLiteral("Method"))->AsString(), QStringLiteral("4"))
            << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();
    });
}

} // namespace
