// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own start-up steps, in this process, on a new workplace, with
// the commands a new user tries first.
#include "declaration/main/listwiring.h"
#include "declaration/main/mainform.h"
#include "declaration/main/mainservices.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dm_startup.h"
#include "framework/menus/tbitem.h"
#include "framework/menus/tbview.h"
#include "services/modules/programfolder.h"
#include "services/app/cmdline.h"
#include "services/startup/startup.h"
#include "services/python/pybridge.h"
#include "reference/tests/ratefiles.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/programargs.h"
#include "tests/support/qtapp.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

#include <gtest/gtest.h>

namespace {

class ProgramRun : public ::testing::Test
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

    // Runs the program ("-exec --nocef"); `running` gets the main window once
    // the first list is shown and returns to end the run.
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
        // a new workplace gets its first update without a question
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
        // every window released during the run is gone with the run
        for (QWidget *widget : QApplication::allWidgets())
            EXPECT_FALSE(widget->inherits("TfmListGtd")) << "a list window outlived the run";
    }

    // Closes the next modal window with Esc; counts it.
    void closeNextModalWithEsc()
    {
        WhenModal([this](QWidget *modal) {
            ++m_closed;
            QTest::keyClick(modal, Qt::Key_Escape);
        });
    }

    TTestWorkplace m_wp;
    TDialogAnswers m_dialogs;
    std::unique_ptr<TMainServices> m_services;
    int m_closed = 0;
};

// Regression: closing the settings (Alt+C, then Esc) or the workplace transfer
// ended the program with SIGSEGV: the modal window's rebuild of the menus
// freed the action whose command was still running.
TEST_F(ProgramRun, FiftyRoundsOfTheSettingsAndTheTransferDialogEndWell)
{
    constexpr int rounds = 50;
    run([&](TfmMain *main) {
        for (int round = 0; round < rounds; ++round) {
            QApplication::setActiveWindow(main);
            closeNextModalWithEsc();
            QTest::keyClick(main, Qt::Key_C, Qt::AltModifier); // "Настройки" › "Программы"
            ASSERT_EQ(m_closed, 2 * round + 1) << "the settings did not open in round " << round;

            TTBItemView *view = TTBItemView::ViewOf(main->MainMenuBar());
            TTBCustomItem *help = main->Item(QStringLiteral("N4"));
            ASSERT_TRUE(view && help && help->Count() > 0);
            QMenu *menu = view->MenuFor(help);
            QAction *transfer = view->ActionFor(help->Item(help->Count() - 1));
            ASSERT_TRUE(menu && transfer);
            ASSERT_EQ(transfer->text(), QStringLiteral("Перенос рабочего места"));
            closeNextModalWithEsc();
            menu->popup(QPoint(0, 0));
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(transfer).center());
            ASSERT_EQ(m_closed, 2 * round + 2) << "the transfer did not open in round " << round;
            ProcessPendingEvents();
            ASSERT_NE(main->CurrentWindow(), nullptr) << "the list comes back after round " << round;
        }
    });
    EXPECT_EQ(m_closed, 2 * rounds);
}

// The currency module of a new workplace answers the scripts: the sample
// rates of the day it was made, and rate files loaded and deleted.
TEST_F(ProgramRun, TheScriptsReachTheRatesOfTheCurrencyModule)
{
    run([&](TfmMain *) {
        const auto eval = [](const QString &text) { return EvalScriptTextOrThrow(text); };
        RunScriptTextOrThrow(QStringLiteral("import _system, datetime"));
        EXPECT_DOUBLE_EQ(eval(QStringLiteral("_system.calc_23('840', None)")).toDouble(), 1);
        EXPECT_DOUBLE_EQ(eval(QStringLiteral("_system.calc_23('643', datetime.date.today())")).toDouble(), 1);
        EXPECT_DOUBLE_EQ(eval(QStringLiteral("_system.calc_23('840', datetime.date.today())")).toDouble(), 90)
            << "the sample rate of the day the workplace was made";
        const QString good = m_wp.path(QStringLiteral("vl240115.dbf"));
        const QString bad = m_wp.path(QStringLiteral("vl240116.dbf"));
        for (const auto &[file, bytes] : {std::pair{good, MakeRateDbf({{"978", "20240115", "97.5", "1"}})},
                                          std::pair{bad, QByteArray("junk")}}) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        EXPECT_EQ(eval(QStringLiteral("_system.append_currency_rates('%1')").arg(good)), QVariant(true));
        EXPECT_FALSE(QFile::exists(good));
        EXPECT_DOUBLE_EQ(
            eval(QStringLiteral("_system.calc_23('978', datetime.date(2024, 1, 15))")).toDouble(), 97.5);
        EXPECT_EQ(eval(QStringLiteral("_system.append_currency_rates('%1', 1)").arg(bad)), QVariant(false));
        EXPECT_TRUE(QFile::exists(bad));
    });
}

// Regression: every start printed a note per module that is not built (and
// Qt's own notes) to the terminal.
TEST(ProgramProcess, FirstStartPrintsNothingToTheTerminal)
{
    TTestWorkplace wp;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QString::fromLatin1(QuitWhenIdleVar), QStringLiteral("1")); // ends at the first idle moment
    program.setProcessEnvironment(env);
    program.start(qEnvironmentVariable("DECLDESK_BIN_DIR") + QStringLiteral("/decldesk"),
                  {QStringLiteral("-exec"), QStringLiteral("--nocef")});
    ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not end";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(QString::fromLocal8Bit(program.readAllStandardError()), QString());
    EXPECT_TRUE(QDir(wp.dataDir() + QStringLiteral("/decldesk/log")).entryList(QDir::Files).size() > 0)
        << "the notes went to the log";
}

} // namespace
