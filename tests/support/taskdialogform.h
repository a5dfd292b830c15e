// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/dialogs/taskdialog.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <functional>

// The program's own task dialog for the test: no answer handler installed,
// so messages show in TTaskDialogForm and the test drives it.
class TaskDialogFormTest : public ::testing::Test
{
protected:
    void SetUp() override { m_previous = SetTaskMessageHandler({}); }
    void TearDown() override { SetTaskMessageHandler(std::move(m_previous)); }

    // Once the dialog is up (from the first pass of its own event loop), `drive` gets it.
    static void whenShown(std::function<void(TTaskDialogForm *)> drive)
    {
        QTimer::singleShot(0, [drive] {
            auto *dialog = qobject_cast<TTaskDialogForm *>(QApplication::activeModalWidget());
            if (!dialog) {
                ADD_FAILURE() << "no task dialog shown";
                return;
            }
            drive(dialog);
        });
    }

    TTaskMessageHandler m_previous;
};
