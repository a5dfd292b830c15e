// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/startup/mainform.h"

#include "framework/menus/tbitem.h"

namespace {

// One hook for the whole process, not one per window: whichever TfmMain creates its core modules
// next reads what is set here.
TfmMain::TDatabaseModulesHook &mainDatabaseModulesHook()
{
    static TfmMain::TDatabaseModulesHook hook;
    return hook;
}

} // namespace

TfmMain::TfmMain(QWidget *owner) : TfmMainWindow(owner)
{
    setObjectName(QStringLiteral("fmMain"));
}

TfmMain::TDatabaseModulesHook TfmMain::SetDatabaseModulesHook(TDatabaseModulesHook hook)
{
    // The hook is read only in CreateCoreModules, so a change after that call does not reach a
    // window already made; an empty hook turns the step off.
    return std::exchange(mainDatabaseModulesHook(), std::move(hook));
}

void TfmMain::CreateCoreModules(IZRNServer *server)
{
    // The base goes first, because the hook expects the server with the base's modules already
    // made.
    TfmMainWindow::CreateCoreModules(server);
    if (const TDatabaseModulesHook &hook = mainDatabaseModulesHook())
        hook(server);
}

void TfmMain::FormCreate()
{
    TfmMainWindow::FormCreate();
    SetBaseCaption(QStringLiteral("Ворсилан ЗРН") + GetTestModeSuffix());
    setWindowTitle(BaseCaption());

    auto *file = new TTBSubmenuItem(this, QStringLiteral("Файл"));
    auto *quit = new TTBItem(this, QStringLiteral("Выход"));
    // The handler holds the bare window pointer, so it must not be called once the window is gone.
    quit->OnClick = [this](QObject *) { close(); };
    file->Add(quit);
    auto *help = new TTBSubmenuItem(this, QStringLiteral("Справка"));
    auto *contents = new TTBItem(this, QStringLiteral("Содержание"));
    contents->OnClick = [this](QObject *) { ShowHelp(1, 0, 0); };
    help->Add(contents);
    // before the window button, which stays last
    MainMenuRoot()->Insert(0, file);
    // Index 1 counts the file menu just inserted at 0: an item that stood at 0 before both calls
    // ends at 2.
    MainMenuRoot()->Insert(1, help);

    auto *helpButton = new TTBItem(this, QStringLiteral("Справка"));
    helpButton->OnClick = [this](QObject *) { ShowHelp(1, 0, 0); };
    auto *quitButton = new TTBItem(this, QStringLiteral("Выход"));
    quitButton->OnClick = [this](QObject *) { close(); };
    ToolbarRoot()->Add(helpButton);
    ToolbarRoot()->Add(quitButton);
    SetBarsVisibility(2, 2);
}
