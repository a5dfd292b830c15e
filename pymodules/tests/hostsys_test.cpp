// SPDX-License-Identifier: GPL-3.0-or-later
// hostsys as the scripts reach it in the running program: the program's own
// windows by their handles, the registry of the program's user and a
// directory watched through the interpreter of the host.
#include "declaration/tests/program_fixture.h"
#include "framework/core/windowhandles.h"
#include "platform/registry/registry.h"
#include "services/python/pybridge.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QDialog>

#include <gtest/gtest.h>

namespace {

// The expression is evaluated in the same interpreter globals that RunScriptTextOrThrow fills, so
// it can name variables and imports left by earlier scripts. A Python error surfaces as an
// exception and fails the test.
QVariant eval(const QString &text)
{
    return EvalScriptTextOrThrow(text);
}

class HostsysProgram : public ProgramRunTest
{
};

TEST_F(HostsysProgram, AnswersOnTheProgramsWindowsAndNoOther)
{
    RunDeclarationProgram(m_dialogs, {}, [&](TfmMain *main) {
        QWidget *top = main;
        // The handle goes into the script text as a number and stays in h, which every later
        // expression in this body relies on.
        RunScriptTextOrThrow(QStringLiteral("import hostsys\nh = %1").arg(HandleOf(top)));
        EXPECT_EQ(eval(QStringLiteral("hostsys.is_minimized(h)")), QVariant(false));
        QDialog child(top);
        RunScriptTextOrThrow(QStringLiteral("c = %1").arg(HandleOf(&child)));
        // The handles are compared inside Python, so the test depends on no integer type for the
        // converted result.
        EXPECT_EQ(eval(QStringLiteral("hostsys.GetParent(c) == h")), QVariant(true));
        // The result tells whether the window was visible before the call, not whether the call
        // worked: false here, then true for the two calls that find it shown.
        EXPECT_EQ(eval(QStringLiteral("hostsys.ShowWindow(c, 5)")), QVariant(false)); // was hidden
        EXPECT_TRUE(child.isVisible());
        EXPECT_EQ(eval(QStringLiteral("hostsys.ShowWindow(c, 3)")), QVariant(true));
        EXPECT_EQ(eval(QStringLiteral("[hostsys.is_maximized(c), hostsys.is_minimized(c)]")),
                  QVariant(QVariantList{true, false}));
        EXPECT_EQ(eval(QStringLiteral("hostsys.ShowWindow(c, 0)")), QVariant(true));
        EXPECT_FALSE(child.isVisible());
        // a handle of no window of the program
        EXPECT_EQ(eval(QStringLiteral("[hostsys.ShowWindow(c + 1000, 5), hostsys.GetParent(h + 1000), "
                                      "hostsys.is_maximized(-1)]")),
                  QVariant(QVariantList{false, 0, false}));
    });
}

TEST_F(HostsysProgram, ReadsAndWritesTheUsersRegistryAndWatchesAFolder)
{
    RunDeclarationProgram(m_dialogs, {}, [&](TfmMain *) {
        TRegistryIniFile(QStringLiteral("Software\\DeclDeskTest"))
            .WriteString(QStringLiteral("Раздел"), QStringLiteral("Имя"), QStringLiteral("значение"));
        RunScriptTextOrThrow(
            QStringLiteral("import hostsys\nr = hostsys.CreateRegistry(r'Software\\DeclDeskTest')\n"
                           "r.writestring('Раздел', 'Второе', 'из скрипта')"));
        // The whole section is compared, so a leftover value under it would fail the test as
        // surely as a missing one. The map ignores the order of writing.
        EXPECT_EQ(eval(QStringLiteral("hostsys.queryregsection(r'Software\\DeclDeskTest', 'Раздел')")),
                  QVariant(QVariantMap{{QStringLiteral("Имя"), QStringLiteral("значение")},
                                       {QStringLiteral("Второе"), QStringLiteral("из скрипта")}}));
        // Reading back through a new object with an empty default shows that the script's value
        // reached the registry itself.
        EXPECT_EQ(TRegistryIniFile(QStringLiteral("Software\\DeclDeskTest"))
                      .ReadString(QStringLiteral("Раздел"), QStringLiteral("Второе"), QString()),
                  QStringLiteral("из скрипта"));

        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // The watch has to exist before the file is created, otherwise the creation would precede
        // it and go unreported.
        RunScriptTextOrThrow(QStringLiteral("d = hostsys.get_directory_handle(%1)")
                                 .arg(QString::fromUtf8(QByteArray("'") + dir.path().toUtf8() + "'")));
        QFile file(dir.filePath(QStringLiteral("лист.xml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        // A change comes back as a pair: the action, 1 for an added file, and the name relative to
        // the watched directory.
        EXPECT_EQ(eval(QStringLiteral("hostsys.directory_changes(d, hostsys.FILE_NOTIFY_CHANGE_FILE_NAME, "
                                      "False, 5)")),
                  QVariant(QVariantList{1, QStringLiteral("лист.xml")}));
        RunScriptTextOrThrow(QStringLiteral("hostsys.close_handle(d)"));
        // The variable d still holds the closed handle. The answer is then a pair of None, which
        // reaches C++ as two invalid variants, and no exception.
        EXPECT_EQ(eval(QStringLiteral("hostsys.directory_changes(d, 16, False, 0.1)")),
                  QVariant(QVariantList{QVariant(), QVariant()}));
    });
}

} // namespace
