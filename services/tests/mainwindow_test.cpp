// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/core/data3ini.h"
#include "framework/dialogs/about.h"
#include "platform/db/dberrors.h"
#include "services/mainwindow/zrn_apperrors.h"
#include "services/app/help.h"
#include "services/tests/mainwindow_support.h"
#include "framework/windows/dockpanel.h"
#include "tests/support/qtapp.h"

#include <QtCore/QLocale>
#include <QtCore/QScopeGuard>
#include <QtCore/QUrl>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QVBoxLayout>

#include <memory>

namespace {

// The names both logs end with once runProgram returns and the window is gone. moduleEvents()
// drops the raw "unload R1" line because it lacks the "R1 " prefix, so these three stay the tail
// of its list.
const QStringList kStopEvents = {QStringLiteral("BEFORCLEARMANAGERS"), QStringLiteral("BEFORESTOPSERVER"),
                                 QStringLiteral("STOPSERVER")};

// The window is closed from inside the message loop, while the stop events are checked after
// runProgram returns, because they follow only with the window's destruction.
TEST_F(MainWindowStartTest, NormalStartCloseAndDestructionFireTheLifeCycleInOrder)
{
    // Copied right after close() returns, so a message shown later, during destruction, could not
    // slip into the comparison.
    QStringList atClose;
    runProgram([&](TTestMainWindow *window) {
        // The answer has to be queued before close(), which asks its question before it returns.
        m_dialogs.answer(idYes);
        EXPECT_TRUE(window->close());
        atClose = m_dialogs.texts();
    });
    EXPECT_EQ(atClose, QStringList{QStringLiteral("Закончить работу с программой?")});
    // The part of the sequence that the module and the scripts share. PYTHONINIT and the fixture's
    // own "window shown" line reach the module log alone, so they are added below.
    const QStringList started = {QStringLiteral("TABLESTRUCTURES"), QStringLiteral("CREATETABLES"),
                                 QStringLiteral("OPENTABLES"),      QStringLiteral("BEFOREAPPSTART"),
                                 QStringLiteral("ACTIVETABLES"),    QStringLiteral("STARTPROCESSING"),
                                 QStringLiteral("SERVERSTART"),     QStringLiteral("NOWINDOW"),
                                 QStringLiteral("SERVERSTARTED"),   QStringLiteral("STOPPROCESSING"),
                                 QStringLiteral("WINDOWCHANGED"),   QStringLiteral("CLOSEAPPLICATION")};
    QStringList module = QStringList{QStringLiteral("PYTHONINIT")} + started + kStopEvents;
    // BEFOREAPPSTART stands at index 4, after PYTHONINIT and the three table events, so the line
    // goes in between OPENTABLES and BEFOREAPPSTART: the tables are open before the window
    // appears.
    module.insert(module.indexOf(QStringLiteral("BEFOREAPPSTART")), QStringLiteral("window shown"));
    EXPECT_EQ(moduleEvents(), module) << "the module file";
    // The whole list is compared, so an extra, repeated or missing event fails as much as a wrong
    // order does.
    EXPECT_EQ(RecordedScriptEvents(), started + kStopEvents) << "gtd.events, routed from after PYTHONINIT";
    // Read from the raw log, since moduleEvents() filters this line out. Being last, it shows that
    // the module is unloaded after it has heard the stop events.
    EXPECT_EQ(m_modules.log().last(), QStringLiteral("unload R1"));
}

// The program's own start: its scripts start once the list stands, and hear
// then, after PYTHONINIT, the events the start fired, in the order fired.
TEST_F(MainWindowStartTest, ScriptsStartingAfterTheListHearTheStartsEventsInOrder)
{
    // Has to be set before runProgram, which copies it into the start-up context.
    m_scriptsAfterList = true;
    runProgram([&](TTestMainWindow *window) {
        m_dialogs.answer(idYes);
        EXPECT_TRUE(window->close());
    });
    // Compared with the ordinary test order, PYTHONINIT moves from the first place to the last:
    // the module hears the start as it happens, and the scripts come up after it.
    const QStringList started = {
        QStringLiteral("TABLESTRUCTURES"), QStringLiteral("CREATETABLES"),   QStringLiteral("OPENTABLES"),
        QStringLiteral("window shown"),    QStringLiteral("BEFOREAPPSTART"), QStringLiteral("ACTIVETABLES"),
        QStringLiteral("STARTPROCESSING"), QStringLiteral("SERVERSTART"),    QStringLiteral("NOWINDOW"),
        QStringLiteral("SERVERSTARTED"),   QStringLiteral("PYTHONINIT")};
    // Compares just the first 11 entries, leaving the closing events to the script check below.
    EXPECT_EQ(moduleEvents().mid(0, started.size()), started) << "the module file";
    QStringList heard = started;
    // The scripts' list is derived from the module's: 11 entries less the two they never hear
    // gives 9, and the 3 closing and 3 stop events bring it to 15. The late start must lose none
    // and repeat none.
    heard.removeAll(QStringLiteral("window shown"));
    heard.removeAll(QStringLiteral("PYTHONINIT"));
    heard += {QStringLiteral("STOPPROCESSING"), QStringLiteral("WINDOWCHANGED"),
              QStringLiteral("CLOSEAPPLICATION")};
    EXPECT_EQ(RecordedScriptEvents(), heard + kStopEvents) << "gtd.events";
}

// The start used to overwrite ZRN_WORDDIR with the settings' work folder.
TEST_F(MainWindowStartTest, StartKeepsTheWorkFolderTheEnvironmentNames)
{
    QString named;
    runProgram([&](TTestMainWindow *window) {
        // Read while the window is up, after the deferred start has run, so a start step that
        // replaced the value would be seen here.
        named = qEnvironmentVariable("ZRN_WORDDIR");
        m_dialogs.answer(idYes);
        window->close();
    });
    EXPECT_EQ(named, m_wp.workDir());
}

TEST_F(MainWindowStartTest, WithoutAWorkFolderTheStartNamesTheSettingsOne)
{
    m_wp.setEnv("ZRN_WORDDIR", QByteArray());
    QString named, settings;
    runProgram([&](TTestMainWindow *window) {
        named = qEnvironmentVariable("ZRN_WORDDIR");
        // Taken in the same callback as the variable, so both values belong to the same state of
        // the running program.
        settings = GetWorkDir(false);
        m_dialogs.answer(idYes);
        window->close();
    });
    // Without this check two empty strings would pass the comparison below.
    EXPECT_FALSE(named.isEmpty());
    EXPECT_EQ(named, settings);
}

// Regression: the about box's module list was an empty heading.
TEST_F(MainWindowStartTest, AboutBoxListsTheLoadedModules)
{
    QString list;
    runProgram([&](TTestMainWindow *window) {
        // The box is built while the main window lives, because the module list is available for
        // that time only. The text is copied out, as the label dies with the box at the end of the
        // callback.
        TAboutBox1 about(window);
        list = about.findChild<QLabel *>(QStringLiteral("lblModuleList"))->text();
        m_dialogs.answer(idYes);
        window->close();
    });
    EXPECT_TRUE(list.contains(QStringLiteral("recorder.so: работает"))) << list.toStdString();
    // Built after runProgram has returned and the window is destroyed, so the label has to fall
    // back to its "no information" text instead of keeping the old list.
    TAboutBox1 after;
    EXPECT_EQ(after.findChild<QLabel *>(QStringLiteral("lblModuleList"))->text(),
              QStringLiteral("нет сведений о модулях"))
        << "the list goes with the main window";
}

// A due update splits the start: TABLESTRUCTURES still comes before the window is shown, but
// CREATETABLES and OPENTABLES wait until the update has run behind the visible window.
TEST_F(MainWindowStartTest, PendingDatabaseUpdateRunsInTheDeferredStart)
{
    // The fake clears this flag when the update runs, so a later query finds nothing due and "db
    // update" is logged once.
    m_db->m_pending = true;
    runProgram([&](TTestMainWindow *window) {
        m_dialogs.answer(idYes);
        window->close();
    });
    const QStringList expected = {
        QStringLiteral("PYTHONINIT"),     QStringLiteral("TABLESTRUCTURES"), QStringLiteral("window shown"),
        QStringLiteral("BEFOREAPPSTART"), QStringLiteral("db update"),       QStringLiteral("CREATETABLES"),
        QStringLiteral("OPENTABLES"),     QStringLiteral("STARTPROCESSING"), QStringLiteral("SERVERSTART"),
        QStringLiteral("NOWINDOW"),       QStringLiteral("SERVERSTARTED")};
    EXPECT_EQ(moduleEvents().mid(0, expected.size()), expected);
}

TEST_F(MainWindowStartTest, AStructureCheckThatMakesTheUpdateDueOffersItAtOnce)
{
    // the check runs where the deferred start opens the tables: after an update
    m_db->m_pending = true;
    // One failure gives two updates. The first update clears the pending flag; the structure check
    // then lowers this count from 1 to 0, logs "db check failed" and sets the flag again. The
    // second update clears it, the next check passes and OPENTABLES follows.
    m_db->m_failingChecks = 1;
    runProgram([&](TTestMainWindow *window) {
        m_dialogs.answer(idYes);
        window->close();
    });
    const QStringList expected = {QStringLiteral("db update"),       QStringLiteral("CREATETABLES"),
                                  QStringLiteral("db check failed"), QStringLiteral("db update"),
                                  QStringLiteral("CREATETABLES"),    QStringLiteral("OPENTABLES"),
                                  QStringLiteral("STARTPROCESSING")};
    const QStringList events = moduleEvents();
    // The comparison starts at the first update, since the events before it are the subject of the
    // previous test.
    const qsizetype at = events.indexOf(QStringLiteral("db update"));
    // indexOf gives -1 if no update ran; stopping here prints the whole log instead of comparing a
    // meaningless slice.
    ASSERT_GE(at, 0) << events.join(u' ').toStdString();
    EXPECT_EQ(events.mid(at, expected.size()), expected) << events.join(u' ').toStdString();
}

TEST_F(MainWindowStartTest, DatabaseFilesThatEndTheStartEndTheProgramBeforeTheTables)
{
    // Makes the fake log "db refused" and answer E_ABORT when the file check is really run, which
    // has to end the start.
    m_db->m_refuse = true;
    bool closed = false;
    runProgram([&](TTestMainWindow *window) {
        // Lets events still queued by the deferred start be handled before visibility is read. No
        // answer is queued and close() is not called here, as the window has to close by itself.
        QCoreApplication::processEvents();
        closed = !window->isVisible();
    });
    EXPECT_TRUE(closed) << "the window closes by itself";
    const QStringList events = moduleEvents();
    const qsizetype at = events.indexOf(QStringLiteral("db refused"));
    ASSERT_GE(at, 0) << events.join(u' ').toStdString();
    // Only the part after the refusal matters for OPENTABLES, while SERVERSTART must be missing
    // from the whole log.
    EXPECT_FALSE(events.mid(at).contains(QStringLiteral("OPENTABLES"))) << events.join(u' ').toStdString();
    EXPECT_FALSE(events.contains(QStringLiteral("SERVERSTART")));
    // An empty list also means that the usual question about ending the program was not asked.
    EXPECT_TRUE(m_dialogs.texts().isEmpty()) << "the manager has told why";
}

// Regression: a cancelled first update left a warning per database and table, and an empty window.
TEST_F(MainWindowStartTest, CancelledUpdateAsksOnceAndTheWindowStaysUsable)
{
    m_db->m_pending = true;
    // With this set the fake answers S_FALSE to the update and leaves it pending, so the tables
    // are then opened without it.
    m_db->m_cancelUpdate = true;
    m_failMark = true; // the tables cannot open without the update
    // Queued before runProgram because the question comes up during the start, before the callback
    // has a chance to answer it.
    m_dialogs.answer(idNo);
    runProgram([&](TTestMainWindow *window) {
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->isEnabled());
        // Any busy state entered during the start has to be left again on this failure path too,
        // or the window would stay visible but unusable.
        EXPECT_EQ(window->BusyCount(), 0);
        m_dialogs.answer(idYes);
        window->close();
    });
    // An assertion and not an expectation, because first() on an empty list is invalid.
    ASSERT_GE(m_dialogs.shown().size(), 1);
    const TTaskMessage &question = m_dialogs.shown().first();
    EXPECT_TRUE(question.text.startsWith(QStringLiteral("Обновление баз данных отменено")))
        << question.text.toStdString();
    // The text thrown by MarkTablesOpen is carried in the details of the one question instead of
    // appearing as a message of its own.
    EXPECT_TRUE(question.expandedInformation.contains(QStringLiteral("диск недоступен")));
    // mid(1) drops the cancelled-update question, so exactly the closing question may remain.
    EXPECT_EQ(m_dialogs.texts().mid(1), QStringList{QStringLiteral("Закончить работу с программой?")})
        << "nothing else between the question and the close";
    EXPECT_FALSE(moduleEvents().contains(QStringLiteral("SERVERSTART")));
}

// Same cancellation as above, but m_failMark stays false: the tables open without the update, so
// there is no question and the server starts.
TEST_F(MainWindowStartTest, CancelledUpdateOfExistingTablesStartsAsUsual)
{
    m_db->m_pending = true;
    m_db->m_cancelUpdate = true;
    runProgram([&](TTestMainWindow *window) {
        m_dialogs.answer(idYes);
        window->close();
    });
    EXPECT_EQ(m_dialogs.texts(), QStringList{QStringLiteral("Закончить работу с программой?")});
    EXPECT_TRUE(moduleEvents().contains(QStringLiteral("SERVERSTART")));
}

// Who refuses CLOSEAPPLICATION: the module file or the scripts.
class MainWindowCloseRefusal : public MainWindowStartTest, public ::testing::WithParamInterface<bool>
{
};

// Either listener can veto the close. The veto keeps the window open, but it does not stop the
// program from ending once the callback returns and the loop quits.
TEST_P(MainWindowCloseRefusal, RefusedCloseApplicationKeepsTheWindowOpen)
{
    // True lets the module file refuse, false the scripts. The script branch relies on SetUp
    // having installed the recording fire_event, which logs the name first and then answers False
    // for a refused one.
    if (GetParam())
        m_wp.setEnv(kFixtureRefuseVar, "CLOSEAPPLICATION");
    else
        RefuseScriptEvent(QStringLiteral("CLOSEAPPLICATION"));
    runProgram([&](TTestMainWindow *window) {
        m_dialogs.answer(idYes);
        EXPECT_FALSE(window->close());
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->Closing()) << "the refused close leaves the closing flag set";
        // Checked inside the callback, as the server does stop later, when the window is
        // destroyed.
        EXPECT_FALSE(moduleEvents().contains(QStringLiteral("STOPSERVER")));
    });
    // The last three entries are compared because the stop events must come, in order, even though
    // close() was refused.
    EXPECT_EQ(moduleEvents().mid(moduleEvents().size() - 3), kStopEvents)
        << "destruction still stops the server";
}

// Bool() runs the test once with false and once with true.
INSTANTIATE_TEST_SUITE_P(ByModuleOrScript, MainWindowCloseRefusal, ::testing::Bool());

// A refused OPENTABLES counts as a failed opening: the database configuration is shown once and
// the start goes no further than the window.
TEST_F(MainWindowStartTest, FailedFirstTableOpeningShowsDatabaseConfigurationAndNoServerStart)
{
    RefuseScriptEvent(QStringLiteral("OPENTABLES"));
    RunScriptTextOrThrow(QStringLiteral("import sys, types\n"
                                        "_m = types.ModuleType('gtd.db.dbconfig')\n_m.calls = []\n"
                                        "_m.dbconfig_show = lambda: _m.calls.append(1)\n"
                                        "_p = types.ModuleType('gtd.db')\n_p.dbconfig = _m\n"
                                        "sys.modules['gtd.db'] = _p\nsys.modules['gtd.db.dbconfig'] = _m\n"));
    runProgram([&](TTestMainWindow *window) {
        EXPECT_TRUE(window->TablesFailed());
        m_dialogs.answer(idYes);
        window->close();
    });
    // Exactly one call is expected: none would leave the user without a way to mend the settings,
    // and more would show the dialog again.
    EXPECT_EQ(
        EvalScriptTextOrThrow(QStringLiteral("len(__import__('sys').modules['gtd.db.dbconfig'].calls)")), 1);
    const QStringList events = moduleEvents();
    // BEFOREAPPSTART is still fired after the failure; processing and the server are what depend
    // on open tables.
    EXPECT_TRUE(events.contains(QStringLiteral("BEFOREAPPSTART")));
    EXPECT_FALSE(events.contains(QStringLiteral("SERVERSTART")));
    EXPECT_FALSE(events.contains(QStringLiteral("STARTPROCESSING")));
}

TEST_F(MainWindowStartTest, TableOpeningErrorIsShownAndCountsAsFailure)
{
    // Copied to the window when it is created, so it has to be set before runProgram. No update is
    // pending here, which is why the plain error is shown and not the cancelled-update question.
    m_failMark = true;
    runProgram([&](TTestMainWindow *window) {
        EXPECT_TRUE(window->TablesFailed());
        m_dialogs.answer(idYes);
        window->close();
    });
    // The thrown text follows the heading after a line break. contains() is used because the
    // closing question is in the same list.
    EXPECT_TRUE(
        m_dialogs.texts().contains(QStringLiteral("Ошибка открытия таблиц базы данных.\r\nдиск недоступен")));
    EXPECT_FALSE(moduleEvents().contains(QStringLiteral("SERVERSTART")));
}

TEST_F(MainWindowStartTest, SecondOpeningAfterASuccessfulOneOnlyAsksActiveTables)
{
    runProgram([&](TTestMainWindow *window) {
        // Drops the events of the start, so the next comparison covers this one call.
        m_modules.clearLog();
        // 1 reports success. CREATETABLES and OPENTABLES must not be fired a second time for
        // tables that are already open.
        EXPECT_EQ(window->OpenDatabaseTables(false), 1);
        EXPECT_EQ(moduleEvents(), QStringList{QStringLiteral("ACTIVETABLES")});
        m_dialogs.answer(idYes);
        window->close();
    });
}

TEST_F(MainWindowStartTest, RunWithTablesClosedStopsAndReopens)
{
    runProgram([&](TTestMainWindow *window) {
        m_modules.clearLog();
        // Static so that the lambda can set it without a capture; the argument that could carry
        // state is passed as nullptr.
        static bool s_ran = false;
        EXPECT_TRUE(window->RunWithTablesClosed(
            [](void *) {
                // The exact text matters: moduleEvents() keeps lines that start with "R1 " or "db
                // " and this one line, and would drop any other marker.
                FixtureLog(QStringLiteral("window shown")); // marks the work in the log
                return s_ran = true;
            },
            nullptr));
        // Processing stops before the work and starts again after it. The reopening asks
        // ACTIVETABLES and does not repeat OPENTABLES.
        EXPECT_EQ(moduleEvents(),
                  (QStringList{QStringLiteral("WINDOWCHANGED"), QStringLiteral("STOPPROCESSING"),
                               QStringLiteral("window shown"), QStringLiteral("ACTIVETABLES"),
                               QStringLiteral("STARTPROCESSING"), QStringLiteral("NOWINDOW")}));
        m_dialogs.answer(idYes);
        window->close();
    });
}

// Main window services without the start sequence -----------------------------------------------------

class TfmMainWindowTest : public ::testing::Test
{
protected:
    // Creates the window directly, without runProgram, so no start-up steps or message loop are
    // involved. The environment and program folder are set first, so that they are in force while
    // the window is constructed.
    void SetUp() override
    {
        m_wp.setEnv("ZRN_STATUSBAR", "0");
        SetModuleProgramFolder(m_wp.path(QStringLiteral("program/")));
        // The temporary pointer gives up its reference at the end of this statement; the window's
        // own m_db keeps the fake manager alive.
        m_window.reset(CreateAppWindow<TTestMainWindow>(MakeCom<TFakeDBManager>().get()));
    }
    void TearDown() override
    {
        // The window goes first, while the program folder is still the temporary one.
        m_window.reset();
        SetModuleProgramFolder(QString());
    }

    TTestWorkplace m_wp;
    TDialogAnswers m_dialogs;
    std::unique_ptr<TTestMainWindow> m_window;
};

TEST_F(TfmMainWindowTest, HelpContextZeroShowsContextFiftyOfTheProgramsHelp)
{
    // Context 0 is mapped to anchor 50 of decl.html, so the page needs an anchor of that name.
    const QString page = m_wp.writeFile(QStringLiteral("program/help/decl.html"), "<a name=\"50\"></a>Окно");
    ASSERT_EQ(m_window->ShowHelp(HelpCommandContext, 0, 0), S_OK);
    ASSERT_NE(HelpBrowser(), nullptr);
    EXPECT_EQ(HelpBrowser()->source().toLocalFile(), page);
    EXPECT_EQ(HelpBrowser()->source().fragment(), QStringLiteral("50"));

    m_wp.writeFile(QStringLiteral("program/help/other.html"), "x");
    // The topic after "::" is dropped and the extension replaced: "other.chm::/topic.htm" leads to
    // help/other.html.
    m_window->SetHelpFile(QStringLiteral("other.chm::/topic.htm"));
    ASSERT_EQ(m_window->ShowHelp(HelpCommandContext, 7, 0), S_OK);
    EXPECT_TRUE(HelpBrowser()->source().toLocalFile().endsWith(QLatin1String("/help/other.html")));
    // The chosen file does not stick: the request for 7 opened other.html, while after this one
    // HelpFile() is empty and decl.html is shown again.
    m_window->ShowHelp(1, 9, 0);
    EXPECT_EQ(m_window->HelpFile(), QString()) << "a context request returns to the program's help";
    EXPECT_EQ(HelpBrowser()->source().toLocalFile(), page);
}

// Regression: the help window had no way to close it from the keyboard.
TEST_F(TfmMainWindowTest, HelpWindowClosesWithEsc)
{
    m_wp.writeFile(QStringLiteral("program/help/decl.html"), "<p>Справка</p>");
    ASSERT_EQ(m_window->ShowHelp(HelpCommandContext, 0, 0), S_OK);
    // A QPointer turns null if the help window is deleted on closing, so the check below accepts
    // either a deleted or a hidden window without touching a dead object.
    QPointer<QTextBrowser> help = HelpBrowser();
    ASSERT_TRUE(help);
    QApplication::setActiveWindow(help);
    QTest::keyClick(help, Qt::Key_Escape);
    // Handles events the key press may have left queued, such as a deferred deletion, before the
    // result is checked.
    ProcessPendingEvents();
    EXPECT_TRUE(!help || !help->isVisible());
}

// No help page is written here, so the request fails with E_FAIL and the message has to give the
// full path that was looked for.
TEST_F(TfmMainWindowTest, MissingHelpFileIsReportedWithItsName)
{
    EXPECT_EQ(m_window->ShowHelp(HelpCommandContext, 0, 0), E_FAIL);
    EXPECT_EQ(
        m_dialogs.texts(),
        QStringList{QStringLiteral("Внимание! Не найден файл справки для программы \"Ворсилан\r\nФайл \"%1\"")
                        .arg(m_wp.path(QStringLiteral("program/help/decl.html")))});
}

TEST_F(TfmMainWindowTest, FoldersEndWithASeparator)
{
    QString folder;
    m_window->GetProgramDirectory(&folder);
    EXPECT_EQ(folder, m_wp.path(QStringLiteral("program/")));
    m_window->GetTempDirectory(&folder);
    EXPECT_EQ(folder, m_wp.path(QStringLiteral("program/"))) << "the program folder by default";
    m_window->GetWorkDirectory(&folder);
    EXPECT_TRUE(folder.endsWith(QLatin1String("/decldesk/config/"))) << folder.toStdString();
    // Stored without a trailing slash on purpose: "work" has to come back as "work/". The next
    // call must also see the new setting without the window being created again.
    m_window->Config()->WriteString(QStringLiteral("Настройки\\Прочие"), QStringLiteral("РабочийКаталог"),
                                    m_wp.path(QStringLiteral("work")));
    m_window->GetWorkDirectory(&folder);
    EXPECT_EQ(folder, m_wp.path(QStringLiteral("work/")));
}

TEST_F(TfmMainWindowTest, AnswersHostServicesThroughTheServer)
{
    // The query goes to the server and not to the window, since that is where modules ask for the
    // host's services.
    for (const GUID &iid :
         {IID_IZRNConfig, IID_IZRNSettingsDialog, IID_IZRNServer, IID_IThemeManager, IID_IZRNAppInfo,
          IID_IHostMessages, IID_IHostPaths, IID_IZRNHelp, IID_IZRNFileDialog, IID_IZRNDbConfigDialog,
          IID_IZRNTablesClosedRunner, IID_IZRNLog, IID_IZRNBusy})
        EXPECT_TRUE(Supports(static_cast<IZRNServer *>(m_window->Server()), iid))
            << GUIDToString(iid).toStdString();
    QString title;
    m_window->GetProgramTitle(&title);
    EXPECT_EQ(title, QStringLiteral("Программа ЗРН"));
    QString key;
    // The key ends with the program title checked above, so a changed title also changes where the
    // settings are kept.
    m_window->GetConfigKey(&key);
    EXPECT_EQ(key, QStringLiteral("Software\\Borvane\\Программа ЗРН"));
}

TEST_F(TfmMainWindowTest, ConfirmAppendsTheQuestionMark)
{
    m_dialogs.answer(idYes);
    EXPECT_EQ(m_window->Confirm(QStringLiteral("Удалить")), S_OK);
    m_dialogs.answer(idNo);
    EXPECT_EQ(m_window->Confirm(QStringLiteral("Удалить")), E_FAIL);
    // The caller passes the text without the mark: "Удалить" is shown as "Удалить?". value(0)
    // gives an empty string if nothing was shown, so that case fails the comparison instead of
    // reading past the end.
    EXPECT_EQ(m_dialogs.texts().value(0), QStringLiteral("Удалить?"));
}

TEST_F(TfmMainWindowTest, KeypadDecimalKeyTypesTheLocalesSeparator)
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // The default locale is global to the process, so the guard sets it back to C however the test
    // ends; otherwise later tests would format numbers the Russian way.
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });
    // Placed inside the main window so that its key handling applies to the field; the parent also
    // deletes it.
    auto *edit = new QLineEdit(m_window->WindowDock());
    m_window->show();
    edit->show();
    edit->setFocus();
    // The keypad modifier is what tells this key from an ordinary full stop: a period goes in and
    // the Russian comma comes out.
    QTest::keyClick(edit, Qt::Key_Period, Qt::KeypadModifier, 0);
    EXPECT_EQ(edit->text(), QStringLiteral(","));
}

TEST(TfmMainWindowMissing, MissingDatabaseManagerIsReportedAndTheWindowStillComes)
{
    // With the manager built into the program it cannot be missing, so the case does not arise.
    if (FindInternalClassFactory(MakeGUID("{15999F6B-2416-4779-8FA8-4A698DDBDD64}")))
        GTEST_SKIP() << "the database manager is built in";
    TTestWorkplace wp;
    wp.setEnv("ZRN_STATUSBAR", "0");
    TDialogAnswers dialogs;
    SetModuleProgramFolder(wp.path(QStringLiteral("program/")));
    // A null manager makes CreateCoreModules take the real path, which looks for the module in the
    // empty temporary folder and reports it.
    std::unique_ptr<TTestMainWindow> window(CreateAppWindow<TTestMainWindow>(nullptr));
    // Reset before the first assertion, which could leave the test early with the temporary folder
    // still set.
    SetModuleProgramFolder(QString());
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts().first().startsWith(QStringLiteral("Внимание! Не могу загрузить модуль")));
    EXPECT_TRUE(window->CheckDatabases(false) == false) << "no manager, so no update is due";
    // With no manager there is nothing to update, and that counts as success and not as a failure.
    EXPECT_TRUE(window->UpdateDatabases(true));
}

// The application's exception handler ------------------------------------------------------------

struct TErrorCase
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must differ from case to case.
    const char *name;
    std::function<void()> raise;
    QStringList texts; // shown for two errors of the kind in a row
    // Compared with each message shown, so it has no effect in cases that show none.
    int type;
    // 0 queues nothing, for kinds that show no message or one that needs no choice.
    int answer = 0;    // queued for each message that asks
    bool tick = false; // "don't show again" ticked
};

class TfmMainWindowErrors : public TfmMainWindowTest, public ::testing::WithParamInterface<TErrorCase>
{
};

// Each error is raised twice, because one pass could not tell a message that was silenced by its
// tick from one that returns every time.
TEST_P(TfmMainWindowErrors, ShowsTheTextsOfItsKindAndTheProgramGoesOn)
{
    const TErrorCase &c = GetParam();
    for (int i = 0; i < 2; ++i) {
        // For the ticked kinds the second pass queues an answer that stays unused, since the
        // message is not shown again.
        if (c.answer)
            m_dialogs.answer(c.answer, c.tick);
        try {
            c.raise();
        } catch (const std::exception &e) {
            // Passed by reference from the catch, so the handler still sees the concrete exception
            // type and can choose the message by it.
            m_window->ApplicationException(e);
        }
    }
    EXPECT_EQ(m_dialogs.texts(), c.texts);
    for (const TTaskMessage &m : m_dialogs.shown())
        EXPECT_EQ(m.type, c.type);
}

// Added to the text of an EPostError and of no other kind in the table.
const QString kPostHint =
    QStringLiteral("\r\nНажмите ОТМЕНА для возможности изменить значение записи или ПРЕРВАТЬ "
                   "для отмены режима редактирования.");

// Two equal texts mean that the message returns each time, one text means that the tick silenced
// the second, and an empty list means that the error passes without a message, as for EInvalidCast
// and EAbort. ReadOnly differs from the others in that the exception's own text is replaced.
INSTANTIATE_TEST_SUITE_P(
    Kinds, TfmMainWindowErrors,
    ::testing::Values(
        TErrorCase{
            "ReadOnly", [] { throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset")); },
            QStringList(2,
                        QStringLiteral("Невозможно внести изменения в таблицу. Декларация заблокирована.")),
            mtError},
        TErrorCase{"ValutaNotFound",
                   [] { throw EValutaNotFound(QStringLiteral("Нет курса USD")); },
                   {QStringLiteral("Нет курса USD")},
                   mtWarning,
                   idOk,
                   true},
        TErrorCase{"ValutaException",
                   [] { throw EValutaException(QStringLiteral("Сбой курса")); },
                   {QStringLiteral("Сбой курса")},
                   mtWarning,
                   idOk,
                   true},
        TErrorCase{"InvalidGroupNumber",
                   [] { throw EInvalidGroupNumber(QStringLiteral("Нет товара 7")); },
                   {QStringLiteral("Нет товара 7")},
                   mtError,
                   idOk,
                   true},
        TErrorCase{"PostError", [] { throw EPostError(QStringLiteral("Пустое поле"), nullptr); },
                   QStringList(2, QStringLiteral("Пустое поле") + kPostHint), mtError, idCancel},
        TErrorCase{"InvalidCast", [] { throw EInvalidCast(QStringLiteral("x")); }, {}, mtError},
        TErrorCase{"Abort", [] { throw EAbort(); }, {}, mtError},
        TErrorCase{"Other", [] { throw EZRNError(QStringLiteral("Сбой")); },
                   QStringList(2, QStringLiteral("Сбой")), mtError}),
    [](const ::testing::TestParamInfo<TErrorCase> &info) { return std::string(info.param.name); });

} // namespace
