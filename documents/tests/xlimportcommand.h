// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A document window's load from Excel in the running program: its command
// opens the Excel import module's window (the module file from the
// program's modules folder), and Escape there leaves the rows as they were.

#include "framework/menus/tbitem.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/qtapp.h"
#include "tests/support/windowwatch.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>

inline void ExpectImportWindowThroughCommand(TTBCustomItem *command, const TDialogAnswers &dialogs,
                                             const std::function<int()> &rows)
{
    ASSERT_NE(command, nullptr) << dialogs.texts().join(u'\n').toStdString();
    const int before = rows();
    const qsizetype said = dialogs.texts().size();
    QString caption;
    const auto shown = WhenWindowShown(QStringLiteral("fmXLImport"), [&caption](QWidget *import) {
        caption = import->windowTitle();
        QTest::keyClick(import, Qt::Key_Escape);
    });
    command->Click();
    ProcessPendingEvents();
    const QString texts = dialogs.texts().mid(said).join(u'\n');
    EXPECT_TRUE(*shown) << texts.toStdString();
    EXPECT_EQ(caption, QStringLiteral("Данные для загрузки в Ворсилан ЗРН"));
    EXPECT_FALSE(texts.contains(QStringLiteral("Не загружен модуль импорта данных из Excel")))
        << texts.toStdString();
    EXPECT_EQ(rows(), before);
}
