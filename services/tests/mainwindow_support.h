// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window started as the program starts it, over a temporary program
// folder with the recording module file, a fake database manager and a
// recording gtd.events.

#include "data/intf/dbstartcheckintf.h"
#include "data/intf/zrn_dbmanagerintf.h"
#include "services/config/zrn_configmanager.h"
#include "services/mainwindow/zrn_mainwindow.h"
#include "services/modules/programfolder.h"
#include "services/python/pyhost.h"
#include "services/app/cmdline.h"
#include "services/startup/startup.h"
#include "services/tests/moduletestsupport.h"
#include "tests/support/dbstubs.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/programargs.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

// A database manager with an update that is due or not; its calls go to the fixture log.
class TFakeDBManager final : public TStubDBManager<IDBStartCheck>
{
public:
    HRESULT Update(const QString &, int flags, ITableList *) override
    {
        // a structure check that finds a table behind its definition makes the update due
        if (flags == 0x0E00 && m_failingChecks > 0) {
            --m_failingChecks;
            FixtureLog(QStringLiteral("db check failed"));
            m_pending = true;
            return E_FAIL;
        }
        return S_OK;
    }
    HRESULT CheckUpdate(bool run) override
    {
        if (!m_pending)
            return E_FAIL; // not due, as the manager answers it
        if (run && m_cancelUpdate)
            return S_FALSE; // the user cancelled the update
        if (run) {
            FixtureLog(QStringLiteral("db update"));
            m_pending = false;
        }
        return S_OK;
    }
    HRESULT CheckDatabaseFiles(bool run) override
    {
        if (!m_refuse)
            return run ? S_OK : S_FALSE;
        if (run)
            FixtureLog(QStringLiteral("db refused"));
        return run ? E_ABORT : S_OK;
    }
    HRESULT CheckDatabaseFilesBeforeTables(const std::function<bool()> &goOn) override
    {
        if (CheckDatabaseFiles(false) == S_OK || (goOn && !goOn()))
            return S_OK;
        const HRESULT hr = CheckDatabaseFiles(true);
        return hr == S_OK ? S_FALSE : hr;
    }

    bool m_pending = false;
    bool m_refuse = false;       // the database files end the start (E_ABORT)
    bool m_cancelUpdate = false; // the user cancels the update that is due
    int m_failingChecks = 0;
};

// The main window with the fake database manager in place of the real one.
class TTestMainWindow : public TfmMainWindow
{
public:
    explicit TTestMainWindow(TFakeDBManager *db) : m_db(db) {}

    void CreateCoreModules(IZRNServer *server) override
    {
        if (m_db)
            server->AddInterfaceProvider(static_cast<IDBManager2 *>(m_db.get()));
        else
            TfmMainWindow::CreateCoreModules(server);
    }
    bool MarkTablesOpen() override
    {
        if (m_failMark)
            throw EZRNError(QStringLiteral("диск недоступен"));
        return TfmMainWindow::MarkTablesOpen();
    }

    bool m_failMark = false;

protected:
    void showEvent(QShowEvent *event) override
    {
        FixtureLog(QStringLiteral("window shown"));
        TfmMainWindow::showEvent(event);
    }

private:
    ComPtr<TFakeDBManager> m_db;
};

// Every event gtd.events sees, and the events it refuses.
inline void InstallRecordingScriptEvents()
{
    RunScriptTextOrThrow(QStringLiteral("import gtd.events as _ev\n"
                                        "if not hasattr(_ev, '_orig'):\n"
                                        "    _ev._orig = _ev.fire_event\n"
                                        "_ev._log = []\n"
                                        "_ev._refuse = set()\n"
                                        "def _record(name, value=None):\n"
                                        "    _ev._log.append(name)\n"
                                        "    return name not in _ev._refuse\n"
                                        "_ev.fire_event = _record\n"));
}

inline QStringList RecordedScriptEvents()
{
    return EvalScriptTextOrThrow(QStringLiteral("__import__('gtd.events').events._log")).toStringList();
}

inline void RefuseScriptEvent(const QString &name)
{
    RunScriptTextOrThrow(QStringLiteral("__import__('gtd.events').events._refuse.add('%1')").arg(name));
}

class MainWindowStartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString bin = qEnvironmentVariable("DECLDESK_BIN_DIR");
        ASSERT_TRUE(StartPythonHost(bin)) << PythonStartError().toStdString();
        SetModuleProgramFolder(m_wp.path(QStringLiteral("program/")));
        m_modules.add(QStringLiteral("recorder"), QStringLiteral("recorder.so"));
        MakeCom<TZRNConfigManager>(DefaultConfigKey())
            ->WriteString(QStringLiteral("Модули"), QStringLiteral("recorder.so"),
                          GUIDToString(CLSID_Recorder1));
        m_wp.setEnv(kFixtureMaskVar, "FFF");
        m_wp.setEnv(kFixtureExtraEventsVar,
                    "BEFOREAPPSTART,TABLESTRUCTURES,CLOSEAPPLICATION,BEFORCLEARMANAGERS,"
                    "WINDOWCHANGED");
        m_wp.setEnv("ZRN_STATUSBAR", "0");
        InstallRecordingScriptEvents();
    }
    void TearDown() override
    {
        RunScriptTextOrThrow(QStringLiteral("import gtd.events as _ev\n_ev.fire_event = _ev._orig\n"));
        SetModuleProgramFolder(QString());
        SetProgramParams({});
    }

    // Runs the program's start-up steps ("-exec --nocef"); `running` is called
    // once the deferred start has run, inside the message loop, and ends it
    // by returning.
    void runProgram(const std::function<void(TTestMainWindow *)> &running)
    {
        TStartupContext context;
        SetExecWithoutBrowserArgs(context);
        context.scriptsAfterList = m_scriptsAfterList;
        context.createMainWindow = [this] {
            m_main = CreateAppWindow<TTestMainWindow>(m_db.get());
            m_main->m_failMark = m_failMark;
            return m_main;
        };
        context.runLoop = [&] {
            QEventLoop loop;
            QElapsedTimer clock;
            clock.start();
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (m_main->StartMessagesHandled() > 0 || clock.elapsed() > 10000) {
                    poll.stop();
                    EXPECT_GT(m_main->StartMessagesHandled(), 0) << "the deferred start never came";
                    running(m_main);
                    loop.quit();
                }
            });
            poll.start(20);
            loop.exec();
            return 0;
        };
        RunStartupSteps(context);
    }

    // The fixture log lines of the recording module and the other recorders, without the module name.
    QStringList moduleEvents() const
    {
        QStringList events;
        for (const QString &line : m_modules.log()) {
            if (line.startsWith(QLatin1String("R1 ")))
                events.append(line.mid(3));
            else if (line.startsWith(QLatin1String("db ")) || line == QLatin1String("window shown"))
                events.append(line);
        }
        return events;
    }

    // the scripts hear the start's events as they are fired unless a test says otherwise
    bool m_scriptsAfterList = false;
    TTestWorkplace m_wp;
    TDialogAnswers m_dialogs;
    TModulesFolder m_modules{m_wp};
    ComPtr<TFakeDBManager> m_db = MakeCom<TFakeDBManager>();
    TTestMainWindow *m_main = nullptr;
    bool m_failMark = false;
};
