// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program's own start in the test's process, on the test's workplace:
// the tests of each floor add what that floor installs at start.

#include "declaration/main/listwiring.h"
#include "declaration/main/mainform.h"
#include "declaration/main/mainservices.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_startup.h"
#include "declaration/windows/gtdwindow.h"
#include "declaration/windows/windowservices.h"
#include "framework/core/windowkind.h"
#include "framework/menus/tbitem.h"
#include "services/app/cmdline.h"
#include "services/modules/programfolder.h"
#include "services/startup/startup.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/programargs.h"
#include "tests/support/qtapp.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QElapsedTimer>
#include <QtTest/QTest>
#include <QtWidgets/QDialog>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Runs the program ("-exec --nocef", or "-exec" with `browser`) with the
// declaration's start and list installed, then `install`; `running` gets the
// main window once the first list is shown, and the program ends after it (a
// question then answered Yes).
inline void RunDeclarationProgram(TDialogAnswers &dialogs, const std::function<void()> &install,
                                  const std::function<void(TfmMain *)> &running, bool browser = false)
{
    TStartupContext context;
    if (browser)
        SetExecWithBrowserArgs(context);
    else
        SetExecWithoutBrowserArgs(context);
    TfmMain *main = nullptr;
    context.createMainWindow = [&main] {
        main = CreateAppWindow<TfmMain>();
        return main;
    };
    InstallDeclarationStartup(context);
    InstallDeclarationList();
    if (install)
        install();
    // a new workplace gets its first update without a question
    context.runLoop = [&] {
        QElapsedTimer clock;
        clock.start();
        while ((main->StartMessagesHandled() == 0 || !main->CurrentWindow()) && clock.elapsed() < 30000)
            QTest::qWait(20);
        EXPECT_NE(main->CurrentWindow(), nullptr) << dialogs.texts().join(u'\n').toStdString();
        if (main->CurrentWindow())
            running(main);
        dialogs.answer(idYes);
        main->close();
        return 0;
    };
    RunStartupSteps(context);
}

// A new import declaration's main sheet (the client skipped: the register
// offered first is closed), or null when none opened.
inline TfmGTD *OpenNewImportDeclaration(TfmMain *main)
{
    main->resize(1500, 950);
    WhenModal([](QWidget *w) {
        if (auto *dialog = qobject_cast<QDialog *>(w))
            dialog->reject();
    });
    main->OpenDocumentWindow(wkNewDeclImport);
    ProcessPendingEvents();
    auto *sheet = main->findChild<TfmGTD *>();
    return sheet && dm && dm->Decl->Active() && !dm->Decl->IsEmpty() ? sheet : nullptr;
}

// The main menu's item at the path of captions ("Помощь", "Каталог обновлений"), or null.
inline TTBCustomItem *MainMenuItem(TfmMain *main, const QStringList &path)
{
    TTBCustomItem *item = main->MainMenuRoot();
    for (const QString &caption : path) {
        TTBCustomItem *next = nullptr;
        for (int i = 0; item && i < item->Count() && !next; ++i)
            if (item->Item(i)->Caption() == caption)
                next = item->Item(i);
        item = next;
    }
    return item;
}

// Runs `act`, expecting it to show a modal window: its class name and title
// ("TfmFields Свойства поля"); the window is closed again.
inline QString ModalWindowOf(const std::function<void()> &act)
{
    QString shown;
    WhenModal([&shown](QWidget *w) {
        shown = QString::fromLatin1(w->metaObject()->className()) + u' ' + w->windowTitle();
        if (auto *dialog = qobject_cast<QDialog *>(w))
            dialog->reject();
        else
            w->close();
    });
    act();
    ProcessPendingEvents();
    return shown;
}

// A test of the program run: the shipped program folder, a workplace of its
// own, and what the run installed gone afterwards.
class ProgramRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetModuleProgramFolder(qEnvironmentVariable("DECLDESK_BIN_DIR") + u'/');
        m_services = SetMainServices(std::make_unique<TMainServices>());
    }
    void TearDown() override
    {
        SetDeclPaymentsRoutine({});
        SetCommodityCodeRoutine({});
        SetLicenceLettersRoutine({});
        SetDeclWindowServices(nullptr);
        UnregisterWindowClass(QStringLiteral("TfmListGtd"));
        SetMainServices(std::move(m_services));
        SetProgramParams({});
        SetModuleProgramFolder(QString());
    }

    TTestWorkplace m_wp;
    TDialogAnswers m_dialogs;
    std::unique_ptr<TMainServices> m_services;
};
