// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/mainwindow/zrn_mainwindow.h"

#include <functional>

// The program's main window until the declaration list takes its place: the
// main-window base with the menu items every run needs (leave the program,
// open the help).
class SERVICES_EXPORT TfmMain : public TfmMainWindow
{
    Q_OBJECT

public:
    explicit TfmMain(QWidget *owner = nullptr);

    // The program's part of the database-module hook (RegisterDatabaseModules):
    // called with the server once the database manager and the drivers exist;
    // the program hands it to the declaration data module. Returns the previous one.
    using TDatabaseModulesHook = std::function<void(IZRNServer *server)>;
    static TDatabaseModulesHook SetDatabaseModulesHook(TDatabaseModulesHook hook);

protected:
    void FormCreate() override;
    void CreateCoreModules(IZRNServer *server) override;
};
