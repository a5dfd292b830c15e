// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/mainwindow/zrn_mainwindow.h"

// The program's main window until the declaration list takes its place: the
// main-window base with the menu items every run needs (leave the program,
// open the help).
class SERVICES_EXPORT TfmMain : public TfmMainWindow
{
    Q_OBJECT

public:
    explicit TfmMain(QWidget *owner = nullptr);

protected:
    void FormCreate() override;
};
