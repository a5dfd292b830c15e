// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program started on a new workplace with the documents installed, for
// the tests of the alcohol certificates, the deposit calculation and the
// inspection act: rows written into the declaration's tables, the window a
// command opens waited for, pictures of the main window.
#include "declaration/tests/program_fixture.h"
#include "platform/db/field.h"
#include "tests/support/screenshot.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>

class OtherDocsRun : public ProgramRunTest
{
protected:
    QString said() const { return m_dialogs.texts().join(u'\n'); }
    static void append(TDataSet *t, const QVariantMap &values)
    {
        t->Append();
        for (auto it = values.begin(); it != values.end(); ++it)
            t->FieldByName(it.key())->SetAsVariant(it.value());
        t->Post();
    }
    static QString field(TDataSet *t, const char *name)
    {
        const TField *f = t->FieldByName(QLatin1String(name));
        return f->IsNull() ? QString() : f->AsString();
    }
    template <typename W> static W *current(TfmMain *main)
    {
        return main->CurrentWindow() ? dynamic_cast<W *>(main->CurrentWindow()) : nullptr;
    }
    // The window of class W once a deferred command has opened it (null after five seconds).
    template <typename W> static W *waitFor(TfmMain *main)
    {
        EXPECT_TRUE(QTest::qWaitFor([main] { return current<W>(main) != nullptr; }, 5000));
        return current<W>(main);
    }
    // A picture of the main window, kept in $DECLDESK_SCREENSHOT_DIR when it is set.
    void shoot(QWidget *main, const QString &name)
    {
        EXPECT_TRUE(SaveWidgetScreenshot(main, ScreenshotFolder(m_wp.path(QStringLiteral("shots"))) + u'/' +
                                                   name + QStringLiteral(".png")));
    }
};
