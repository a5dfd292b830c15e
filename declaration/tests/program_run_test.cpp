// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own start-up steps, in this process, on a new workplace, with
// the commands a new user tries first.
#include "declaration/main/listwiring.h"
#include "declaration/main/lstgtd.h"
#include "declaration/main/mainform.h"
#include "declaration/main/mainservices.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dm_startup.h"
#include "framework/menus/tbitem.h"
#include "framework/core/hostserver.h"
#include "framework/menus/tbview.h"
#include "data/client/cdstable.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/outtypes.h"
#include "declaration/editors/entityeditor.h"
#include "declaration/windows/gtdwindow.h"
#include "framework/windows/zrn_documentintf.h"
#include "framework/controls/gpanel.h"
#include "framework/core/windowkind.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "reference/registers/dm_reg_ti.h"
#include "reference/registers/fmreg_bank.h"
#include "reference/registers/fmreg_ti.h"
#include "reference/registers/reg_tiintf.h"
#include "tests/support/screenshot.h"
#include "services/modules/programfolder.h"
#include "services/app/cmdline.h"
#include "services/startup/browserloader.h"
#include "services/startup/startup.h"
#include "services/config/programsettings.h"
#include "services/mainwindow/pystatusbar.h"
#include "services/mainwindow/startpainthold.h"
#include "services/python/pybridge.h"
#include "services/python/zrn_unloadmap.h"
#include "services/tools/resources.h"
#include "reference/tests/ratefiles.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/filereplacements.h"
#include "framework/core/data3ini.h"
#include "tests/support/programargs.h"
#include "tests/support/qtapp.h"
#include "tests/support/testworkplace.h"
#include "declaration/tests/program_fixture.h"
#include "data/drivers/sqlitedb.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QCoreApplication>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

#include <cstdio>

#include <dlfcn.h>
#include <initializer_list>
#include <utility>

namespace {

// The environment of the program's own process in these tests: offscreen,
// ending at its first idle moment.
QProcessEnvironment programProcessEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QString::fromLatin1(QuitWhenIdleVar), QStringLiteral("1"));
    return env;
}

// Starts the program ("-exec --nocef") in its own process.
void startProgramProcess(QProcess &program, const QProcessEnvironment &env)
{
    program.setProcessEnvironment(env);
    program.start(qEnvironmentVariable("DECLDESK_BIN_DIR") + QStringLiteral("/decldesk"),
                  {QStringLiteral("-exec"), QStringLiteral("--nocef")});
}

class ProgramRun : public ProgramRunTest
{
protected:
    // Runs the program ("-exec --nocef"); `running` gets the main window once
    // the first list is shown and returns to end the run.
    void run(const std::function<void(TfmMain *)> &running)
    {
        RunDeclarationProgram(m_dialogs, {}, running);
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

// Qt Charts is loaded by the rate history's chart ("Курсы валют" >
// "Статистика"), not by the start; the start says nothing of the browser's
// module classes, which come with the browser library loaded later.
TEST_F(ProgramRun, TheRateHistoryLoadsTheChartsAtItsFirstChart)
{
    const auto chartsLoaded = [] {
        void *handle = dlopen("libQt6Charts.so.6", RTLD_NOW | RTLD_NOLOAD);
        if (handle)
            dlclose(handle);
        return handle != nullptr;
    };
    QStringList said;
    static QStringList *s_said = &said;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { s_said->append(text); });
    InstallDeferredBrowser({QStringLiteral("libdecldesk_browser.so"), {}, {}});
    QString chart;
    run([&](TfmMain *main) {
        EXPECT_FALSE(chartsLoaded()) << "at start";
        QApplication::setActiveWindow(main);
        WhenModal([&](QWidget *rates) {
            WhenModal([&](QWidget *stat) {
                if (QWidget *view = stat->findChild<QWidget *>(QStringLiteral("Chart")))
                    chart = QString::fromLatin1(view->metaObject()->className());
                QTest::keyClick(stat, Qt::Key_Escape);
            });
            if (auto *action = rates->findChild<QAction *>(QStringLiteral("miStat")))
                action->trigger();
            QTest::keyClick(rates, Qt::Key_Escape);
        });
        QTest::keyClick(main, Qt::Key_V, Qt::AltModifier); // "Курсы валют"
        EXPECT_TRUE(chartsLoaded()) << "with the chart";
    });
    qInstallMessageHandler(previous);
    EXPECT_EQ(chart, QStringLiteral("QChartView"));
    for (const char *module : {"TZRNCEFManager", "TFSAManager"})
        EXPECT_FALSE(
            said.contains(QStringLiteral("module class not in this build: ") + QLatin1String(module)))
            << module;
}

// The scripts start after the list (at the first idle moment, which this
// run's loop never reaches) or at their first need before it: each first
// caller finds every service their start made, whichever asks first.
struct TScriptsFirstCaller
{
    const char *name;
    std::function<void(TfmMain *)> call;
};

const TScriptsFirstCaller s_scriptsFirstCallers[] = {
    {"ScriptCommand", [](TfmMain *) { RunScriptTextOrThrow(QStringLiteral("import builtins")); }},
    {"ResourceManager", [](TfmMain *) { EXPECT_TRUE(HostService<IZRNResourceManager>()); }},
    {"UnloadExport", [](TfmMain *) { EXPECT_TRUE(UnloadHasReceivers()); }},
    {"SettingsCommand",
     [](TfmMain *main) {
         // "Настройки" › "Программы": its XML page lists the album versions the scripts read
         int versions = -1;
         WhenModal([&](QWidget *modal) {
             if (auto *box = modal->findChild<QComboBox *>(QStringLiteral("XML_Версия")))
                 versions = box->count();
             QTest::keyClick(modal, Qt::Key_Escape);
         });
         QApplication::setActiveWindow(main);
         QTest::keyClick(main, Qt::Key_C, Qt::AltModifier);
         EXPECT_GT(versions, 0);
     }},
};

class ProgramRunScriptsFirstCaller : public ProgramRun,
                                     public ::testing::WithParamInterface<TScriptsFirstCaller>
{
};

TEST_P(ProgramRunScriptsFirstCaller, StartsTheScriptsWithEverythingTheirStartMade)
{
    run([](TfmMain *) {}); // the first start: the new workplace's update runs the scripts
    // what the second start's scripts make again (the interpreter stays in this process)
    RunScriptTextOrThrow(QStringLiteral("__import__('gtd.versionstatus').versionstatus.statuses.clear()"));
    XmlAlbumVersions().clear();
    run([&](TfmMain *main) {
        EXPECT_TRUE(PythonStartPending()) << "the scripts started before the list";
        GetParam().call(main);
        EXPECT_FALSE(PythonStartPending());
        EXPECT_TRUE(IsPyModuleLoaded(QStringLiteral("zrn.variables")));
        EXPECT_TRUE(HostService<IZRNResourceManager>());
        EXPECT_FALSE(XmlAlbumVersions().isEmpty());
        // the status bar made at the window's first showing has its script now
        const auto *bar = dynamic_cast<TPyStatusBar *>(main->StatusBar());
        ASSERT_NE(bar, nullptr);
        EXPECT_FALSE(bar->Script().isNull());
        // what the update module reported at start reached the scripts' statuses
        EXPECT_GT(EvalScriptTextOrThrow(
                      QStringLiteral("len(__import__('gtd.versionstatus').versionstatus.statuses)"))
                      .toInt(),
                  0);
    });
}

INSTANTIATE_TEST_SUITE_P(Callers, ProgramRunScriptsFirstCaller, ::testing::ValuesIn(s_scriptsFirstCallers),
                         [](const auto &info) { return std::string(info.param.name); });

// Left alone, a start of a workplace that is there starts its scripts once the
// list stands: the interpreter's library is loaded then, its own start goes on
// a worker, and the scripts start when it has ended, nothing asking for them.
TEST_F(ProgramRun, TheScriptsStartOnTheirOwnOnceTheListStands)
{
    // the workplace's first start in a process of its own: this one has no interpreter yet
    QProcess first;
    const QProcessEnvironment env = programProcessEnvironment();
    startProgramProcess(first, env);
    ASSERT_TRUE(first.waitForFinished(60000)) << "the first start did not end";
    ASSERT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    ASSERT_EQ(dlopen("libpython3.11.so.1.0", RTLD_NOW | RTLD_NOLOAD), nullptr)
        << "an interpreter before the start";
    run([&](TfmMain *) {
        EXPECT_EQ(dlopen("libpython3.11.so.1.0", RTLD_NOW | RTLD_NOLOAD), nullptr)
            << "loaded before the list";
        ASSERT_TRUE(PythonStartPending()) << "the scripts started before the list";
        // a loop that waits, as the program's does (the idle moment is its first wait)
        QElapsedTimer clock;
        clock.start();
        QEventLoop loop;
        QTimer poll;
        poll.callOnTimeout([&] {
            if (!PythonStartPending() || clock.elapsed() > 20000)
                loop.quit();
        });
        poll.start(20);
        loop.exec();
        EXPECT_FALSE(PythonStartPending()) << "the scripts did not start once the list stood";
        EXPECT_TRUE(IsPyModuleLoaded(QStringLiteral("zrn.variables")));
        EXPECT_FALSE(XmlAlbumVersions().isEmpty());
    });
}

// The declaration's linked tables the list does not read, and the output
// types, wait for the idle moment (which this run never reaches) or their
// first reader: each first reader finds them as the start used to leave them.
TEST_F(ProgramRun, TheDeclarationsTablesTheListDoesNotReadWaitForTheirFirstReader)
{
    run([](TfmMain *) {
        ASSERT_TRUE(dm->Decl->Active());
        EXPECT_TRUE(dm->dts->OpenPending());
        EXPECT_TRUE(dm->TOVG->OpenPending()) << "a goods item's table";
        EXPECT_FALSE(dm->Doblist->OpenPending()) << "its open sets its order";
        EXPECT_TRUE(dm->TOVG->IsEmpty()) << "no declaration located";
        EXPECT_FALSE(dm->TOVG->OpenPending());
        EXPECT_FALSE(dm->TOVG->DriverType().isEmpty());
        ASSERT_NE(Punkts(), nullptr);
        EXPECT_GT(Punkts()->Count(), 0);
        // the documents whose open events open their rows wait with them, and
        // the register whose data handler ignores an open
        EXPECT_TRUE(dm->decl_reg->OpenPending());
        TcdsTable *smgs = dm->SecondaryDocs()->SMGS;
        TcdsTable *smgsRows = dm->SecondaryDocs()->SMGSAdd;
        EXPECT_TRUE(smgs->OpenPending());
        EXPECT_TRUE(smgsRows->OpenPending());
        EXPECT_TRUE(smgsRows->IsEmpty()) << "no declaration located";
        EXPECT_FALSE(smgs->OpenPending()) << "the rows' reader opened their document first";
        EXPECT_TRUE(dm->decl_reg->FieldByName(QStringLiteral("ND"))->IsNull()) << "no declaration located";
        EXPECT_FALSE(dm->decl_reg->OpenPending());
        const QList<TDataSet *> companions = {dm->Opis,
                                              dm->SecondaryDocs()->Zayv_D,
                                              dm->SecondaryDocs()->UpDobl,
                                              dm->SecondaryDocs()->VVDobl,
                                              dm->SecondaryDocs()->atd_avto,
                                              smgsRows};
        for (TDataSet *companion : companions)
            EXPECT_TRUE(companion->Active()) << qPrintable(companion->objectName());
        OpenLinkedTablesLeftForFirstUse(); // what the idle moment does
        for (TcdsTable *master : {dm->Decl, dm->Doblist, dm->kdt, dm->kdt_dob})
            for (const QPointer<TDataSet> &linked : master->GetLinkedTables()) {
                if (linked) {
                    EXPECT_FALSE(linked->OpenPending()) << qPrintable(linked->objectName());
                }
            }
        for (TDataSet *companion : companions) {
            EXPECT_FALSE(companion->OpenPending()) << qPrintable(companion->objectName());
            EXPECT_EQ(companion->State(), dsBrowse) << qPrintable(companion->objectName());
        }
    });
}

// The main menu's and the tool bar's sub-menus are made at the idle moment
// (which this run never reaches) or at the first key or click before it: a
// key pressed first reaches its item, and every menu is whole after it.
TEST_F(ProgramRun, TheMainMenusWaitForTheIdleMomentOrTheFirstKey)
{
    const auto shown = [](const QWidget *host) {
        QStringList texts;
        for (const QAction *a : host->actions())
            texts.append(a->isSeparator() ? QStringLiteral("-") : a->text());
        return texts;
    };
    const auto items = [](const TTBCustomItem *item) {
        QStringList captions;
        for (int i = 0; i < item->Count(); ++i)
            captions.append(item->Item(i)->IsSeparator() ? QStringLiteral("-") : item->Item(i)->Caption());
        return captions;
    };
    run([&](TfmMain *main) {
        TTBItemView *menus = TTBItemView::ViewOf(main->MainMenuBar());
        TTBItemView *toolbar = TTBItemView::ViewOf(main->MainToolBar());
        ASSERT_TRUE(menus && toolbar);
        EXPECT_TRUE(menus->SubmenusHeld());
        EXPECT_TRUE(toolbar->SubmenusHeld());
        const TTBCustomItem *docs = main->Item(QStringLiteral("miDocuments"));
        const TTBCustomItem *other = main->Item(QStringLiteral("ToolButton13"));
        ASSERT_TRUE(docs && other);
        QMenu *docsMenu = main->MainMenuBar()->actions().at(0)->menu();
        ASSERT_NE(docsMenu, nullptr);
        EXPECT_TRUE(docsMenu->actions().isEmpty());

        int lists = 0;
        main->Item(QStringLiteral("miDTList"))->OnClick = [&](QObject *) { ++lists; };
        QApplication::setActiveWindow(main);
        QTest::keyClick(main, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier); // "ДТ/ТД" › "Список"
        EXPECT_EQ(lists, 1);
        EXPECT_FALSE(menus->SubmenusHeld());
        EXPECT_FALSE(toolbar->SubmenusHeld());
        EXPECT_EQ(shown(docsMenu), items(docs));
        QAction *button = nullptr;
        for (QAction *a : main->MainToolBar()->actions())
            if (a->objectName() == other->objectName())
                button = a;
        ASSERT_TRUE(button && button->menu());
        EXPECT_EQ(shown(button->menu()), items(other)) << "a linked drop-down button";
        EXPECT_GT(other->Count(), 10);
    });
}

// The main window's first paint comes once its deferred start has made the
// list, not before with the window empty.
TEST_F(ProgramRun, TheWindowIsFirstPaintedWithItsList)
{
    struct TPaintsOfTheStart : QObject
    {
        int empty = 0; // the main window's, before it shows a window
        int list = 0;
        QElapsedTimer shown;      // from the main window's show, when its paints are held
        qint64 firstEmptyMs = -1; // after the show
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Show && qobject_cast<TfmMain *>(watched) && !shown.isValid())
                shown.start();
            if (event->type() != QEvent::Paint)
                return false;
            if (auto *main = qobject_cast<TfmMain *>(watched); main && !main->CurrentWindow()) {
                if (empty++ == 0)
                    firstEmptyMs = shown.isValid() ? shown.elapsed() : -1;
            } else if (qobject_cast<TfmListGtd *>(watched)) {
                ++list;
            }
            return false;
        }
    } paints;
    qApp->installEventFilter(&paints);
    const auto removed = qScopeGuard([&paints] { qApp->removeEventFilter(&paints); });
    run([&paints](TfmMain *main) {
        ProcessPendingEvents();
        // A start that makes its list for longer than the hold lasts (a
        // loaded machine) paints the window as it stands then, as a long
        // update does: an empty paint is one only before the hold ran out
        // (its timer may fire a little early).
        if (paints.empty > 0) {
            EXPECT_GE(paints.firstEmptyMs, StartPaintHoldMostMs * 9 / 10) << "painted empty while held";
        }
        EXPECT_GT(paints.list, 0);
        EXPECT_TRUE(main->updatesEnabled());
        ASSERT_NE(TfmListGtd::Instance(), nullptr);
        EXPECT_TRUE(TfmListGtd::Instance()->updatesEnabled());
    });
}

// A run that changes nothing the program keeps ends without writing the
// settings file again: a write syncs the disk at every end.
TEST_F(ProgramRun, ARunThatChangesNothingLeavesData3IniAsItWas)
{
    run([](TfmMain *) {});
    QFile ini(GetWorkDir(true) + QStringLiteral("Data3.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly)) << "the first run keeps the list's layout";
    const QByteArray before = ini.readAll();
    ini.close();
    TFileReplacements writes(ini.fileName());
    run([](TfmMain *) {});
    EXPECT_EQ(writes.Count(), 0);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_EQ(ini.readAll(), before);
}

TEST_F(ProgramRun, TheScriptsAddOrganisationsAndBanksToTheRegister)
{
    run([&](TfmMain *) {
        const auto eval = [](const QString &text) { return EvalScriptTextOrThrow(text); };
        RunScriptTextOrThrow(QStringLiteral("import _system"));
        EXPECT_EQ(eval(QStringLiteral("_system.append_nsi('REGTI', {'INN': '7701000001', 'KPP': '770101001', "
                                      "'COUNTRYCODE': 'RU', 'ZAYV': 'ООО Ромашка'})")),
                  QVariant(true));
        EXPECT_EQ(
            eval(QStringLiteral("_system.append_nsi('BANKLIST', {'BIC': '044525225', 'NAME': 'ПАО Банк'})")),
            QVariant(true))
            << "a new bank";
        EXPECT_EQ(
            eval(QStringLiteral("_system.append_nsi('BANKLIST', {'BIC': '044525225', 'NAME': 'ПАО Банк'})")),
            QVariant(false))
            << "the same bank again";
        const ComPtr<IZRNReg_ti> reg = HostService<IZRNReg_ti>();
        ASSERT_TRUE(reg);
        ComPtr<IZRNDataRecord> found;
        EXPECT_EQ(reg->LocateOrganisation(QStringLiteral("INN"), QStringLiteral("7701000001"), found.put()),
                  S_OK);
    });
}

// A broker keeps a client in the register (both pages of the editor, its
// roles, address, additional address and account), finds it among the
// carriers and makes a declaration of kind 105 for it. With
// DECLDESK_SCREENSHOT_DIR set, each step is kept as a picture.
TEST_F(ProgramRun, ABrokerKeepsHisClientInTheRegisterAndMakesItsDeclaration)
{
    const QString shots = ScreenshotFolder(QString());
    const auto shoot = [&](QWidget *w, const char *name) {
        if (!shots.isEmpty())
            SaveWidgetScreenshot(w, shots + u'/' + QLatin1String(name) + QStringLiteral(".png"));
    };
    run([&](TfmMain *main) {
        const ComPtr<IZRNReg_ti> reg = HostService<IZRNReg_ti>();
        ASSERT_TRUE(reg && dmReg_ti);
        TcdsTable *orgs = dmReg_ti->Reg_ti;
        const auto set = [](TDataSet *t, const char *field, const QString &value) {
            EditIfBrowsing(t);
            t->FieldByName(QLatin1String(field))->SetAsString(value);
        };
        const auto setAll = [&](std::initializer_list<std::pair<const char *, const char *>> values) {
            for (const auto &[field, value] : values)
                set(orgs, field, QString::fromUtf8(value));
        };
        bool listed = false;
        WhenModal([&](QWidget *w) {
            auto *list = qobject_cast<TfmReg_ti *>(w);
            ASSERT_NE(list, nullptr);
            list->resize(1100, 500);
            list->SetEditMode(true);
            WhenModal([&](QWidget *w2) {
                auto *editor = qobject_cast<TfmReg_tiEdit *>(w2);
                ASSERT_NE(editor, nullptr);
                setAll({{"ZAYV", "ООО «Северный транзит»"},
                        {"INN", "7701234567"},
                        {"KPP", "770101001"},
                        {"OGRN", "1027700000001"},
                        {"NOMR3", "12345678"},
                        {"COUNTRYCODE", "RU"},
                        {"TEL", "+7 495 000-00-00"},
                        {"mailto", "office@example.ru"}});
                editor->RoleChecks[1]->setChecked(true);
                editor->RoleChecks[2]->setChecked(true);
                editor->CarrierClick();
                WhenModal([&](QWidget *w3) {
                    auto *address = qobject_cast<QDialog *>(w3);
                    ASSERT_NE(address, nullptr);
                    setAll({{"POST", "101000"},
                            {"CITY", "Москва"},
                            {"STREET", "ул. Мясницкая"},
                            {"HOUSE", "д. 1"}});
                    shoot(address, "02-address");
                    address->done(1);
                });
                editor->AddressClick(false);
                WhenModal([&](QWidget *w4) {
                    auto *addresses = qobject_cast<TFormKlass *>(w4);
                    ASSERT_NE(addresses, nullptr);
                    TDataSet *rows = addresses->DataSet();
                    ASSERT_NE(rows, nullptr);
                    rows->Append();
                    rows->FieldByName(QStringLiteral("POSTALCODE"))->SetAsString(QStringLiteral("190000"));
                    rows->FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Санкт-Петербург"));
                    rows->FieldByName(QStringLiteral("STREETHOUSE"))
                        ->SetAsString(QStringLiteral("Невский пр., 1"));
                    rows->Post();
                    shoot(addresses, "03-extra-addresses");
                    addresses->done(QDialog::Accepted);
                });
                editor->ExtraAddressesClick();
                shoot(editor, "01-editor-organisation");
                editor->Pages->setCurrentIndex(1);
                set(orgs, "ZAYV_A", QStringLiteral("АО «Транзит-Холдинг»"));
                set(orgs, "KPP1", QStringLiteral("770201001"));
                shoot(editor, "04-editor-head");
                editor->accept();
            });
            list->mnuInsert->trigger();
            WhenModal([&](QWidget *w5) {
                auto *accounts = qobject_cast<TfmReg_Bank *>(w5);
                ASSERT_NE(accounts, nullptr);
                accounts->AddAccountClick();
                accounts->dsBank->DataSet()
                    ->FieldByName(QStringLiteral("SCHET"))
                    ->SetAsString(QStringLiteral("40702810900000000001"));
                accounts->dsBank->DataSet()
                    ->FieldByName(QStringLiteral("BIC"))
                    ->SetAsString(QStringLiteral("044525225"));
                accounts->dsBank->DataSet()->Post();
                shoot(accounts, "05-accounts");
                accounts->done(QDialog::Accepted);
            });
            list->AccountsClick();
            list->RoleItems[2]->setChecked(true);
            list->RoleItemClick(2);
            listed = orgs->RecordCount() == 1;
            shoot(list, "06-register-carriers");
            list->done(QDialog::Rejected);
        });
        EXPECT_EQ(reg->ShowRegister(QStringLiteral("Справочник юридических лиц")), S_OK);
        EXPECT_TRUE(listed) << "the new carrier is among the carriers";
        EXPECT_EQ(orgs->FieldByName(QStringLiteral("G084P"))->AsString(), QStringLiteral("1"));
        EXPECT_EQ(orgs->FieldByName(QStringLiteral("EXTRAADDR"))->AsString(),
                  QStringLiteral("190000, Санкт-Петербург, Невский пр., 1"));
        EXPECT_EQ(orgs->FieldByName(QStringLiteral("ADRESS"))->AsString(),
                  QStringLiteral("101000, Москва, ул. Мясницкая, д. 1"));

        // a declaration of kind 105 needs its client: chosen from the register
        WhenModal([&](QWidget *w) {
            auto *list = qobject_cast<TfmReg_ti *>(w);
            ASSERT_NE(list, nullptr);
            list->resize(1100, 500);
            orgs->Locate(QStringLiteral("INN"), QStringLiteral("7701234567"));
            shoot(list, "07-choose-client");
            list->ButtonOKClick();
        });
        main->OpenDocumentWindow(wkNewDecl + wkNewDeclImportFlag + wkNewDeclClientFlag);
        ProcessPendingEvents();
        shoot(main, "08-declaration-of-the-client");
        ASSERT_TRUE(dm && dm->Decl->Active() && !dm->Decl->IsEmpty()) << "the declaration was made";
        QString inn, kpp, name;
        EXPECT_EQ(HostService<IZRNLastClient>()->GetLastClient(&inn, &kpp, &name), S_OK);
        EXPECT_EQ(inn, QStringLiteral("7701234567")) << "the client chosen is the run's last client";
    });
}

QString DeclText(const char *field)
{
    for (TDataSet *table : {static_cast<TDataSet *>(dm->Decl), static_cast<TDataSet *>(dm->decl_reg)})
        if (TField *f = table->FindField(QLatin1String(field)))
            return f->AsString();
    return QStringLiteral("<no field %1>").arg(QLatin1String(field));
}

// A client of the register reaches boxes 8, 9 and 14 of its new declaration
// (only the log named it before); box 8's editor picks another organisation
// from the register, and the register answers the OKPO of INN and KPP.
TEST_F(ProgramRun, TheRegisterFillsTheBoxesOfANewDeclarationAndOfTheBoxEditors)
{
    run([&](TfmMain *main) {
        main->resize(1500, 950);
        RunScriptTextOrThrow(QStringLiteral("import _system"));
        for (const char *values :
             {"{'INN': '7701234567', 'KPP': '770101001', 'COUNTRYCODE': 'RU', 'ZAYV': 'ООО Северный "
              "транзит', "
              "'NOMR3': '12345678', 'CITY': 'Москва', 'STREET': 'ул. Мясницкая'}",
              "{'INN': '7802000002', 'KPP': '780201001', 'COUNTRYCODE': 'RU', 'ZAYV': 'АО Балтика'}"})
            ASSERT_EQ(EvalScriptTextOrThrow(
                          QStringLiteral("_system.append_nsi('REGTI', %1)").arg(QString::fromUtf8(values))),
                      QVariant(true));
        EXPECT_EQ(MainServices().RegisterOkpo(QStringLiteral("7701234567"), QStringLiteral("770101001")),
                  QStringLiteral("12345678"));
        EXPECT_EQ(MainServices().RegisterOkpo(QStringLiteral("7701234567"), QStringLiteral("000000000")),
                  QString());

        const auto choose = [](const char *inn) {
            WhenModal([inn](QWidget *w) {
                auto *list = qobject_cast<TfmReg_ti *>(w);
                ASSERT_NE(list, nullptr) << w->metaObject()->className();
                ASSERT_TRUE(dmReg_ti->Reg_ti->Locate(QStringLiteral("INN"), QLatin1String(inn)));
                list->ButtonOKClick();
            });
        };
        choose("7701234567");
        main->OpenDocumentWindow(wkNewDecl + wkNewDeclImportFlag + wkNewDeclClientFlag);
        ProcessPendingEvents();
        ASSERT_TRUE(dm && dm->Decl->Active() && !dm->Decl->IsEmpty()) << "the declaration was made";
        for (const char *box : {"G08", "G09", "G14"}) {
            EXPECT_EQ(DeclText(qPrintable(QLatin1String(box) + u'2')), QStringLiteral("ООО Северный транзит"))
                << box;
            EXPECT_EQ(DeclText(qPrintable(QLatin1String(box) + QStringLiteral("4C"))),
                      QStringLiteral("7701234567"))
                << box;
        }
        EXPECT_EQ(DeclText("G083CITY"), QStringLiteral("Москва"));

        // box 8's editor: "Выбор участника ВЭД" from the register. Regression: a
        // choice under the editor's role filter answered the register's first
        // row, not the one chosen (the filter went before the row was read).
        auto *sheet = main->findChild<TfmGTD *>();
        ASSERT_NE(sheet, nullptr);
        bool picked = false;
        WhenModal([&](QWidget *w) {
            auto *editor = qobject_cast<TfmG08Edit *>(w);
            ASSERT_NE(editor, nullptr) << w->metaObject()->className();
            choose("7802000002");
            editor->SelectFromRegister();
            picked = true;
            editor->accept();
        });
        TGPanel *g08 = sheet->Panel(QStringLiteral("G8"));
        ASSERT_NE(g08, nullptr);
        QTest::mouseClick(g08, Qt::LeftButton, {}, QPoint(3, 3));
        ProcessPendingEvents();
        EXPECT_TRUE(picked);
        EXPECT_EQ(DeclText("G082"), QStringLiteral("АО Балтика"));
        EXPECT_EQ(DeclText("G084C"), QStringLiteral("7802000002"));

        // box B's payer from the register, and the payment documents of its line with it
        const QString nd = DeclText("ND");
        TcdsTable *line = dm->decl_GB;
        TcdsTable *documents = dm->Decl_PP;
        for (TcdsTable *table : {line, documents}) {
            if (!table->Active())
                table->Open();
            table->Append();
            table->FieldByName(QStringLiteral("ND"))->SetAsString(nd);
            table->FieldByName(QStringLiteral("GB1"))->SetAsString(QStringLiteral("1010"));
            table->Post();
        }
        choose("7802000002");
        sheet->SelectDictValue(sheet->findChild<QWidget *>(QStringLiteral("ctGB")),
                               line->FieldByName(QStringLiteral("INN")));
        EXPECT_EQ(line->FieldByName(QStringLiteral("INN"))->AsString(), QStringLiteral("7802000002"));
        ASSERT_TRUE(documents->Locate(QStringLiteral("ND;GB1"), QVariantList{nd, QStringLiteral("1010")}));
        EXPECT_EQ(documents->FieldByName(QStringLiteral("INNPLAT"))->AsString(),
                  QStringLiteral("7802000002"));
        EXPECT_EQ(documents->FieldByName(QStringLiteral("KPPPLAT"))->AsString(), QStringLiteral("780201001"));
        for (const QString &text : m_dialogs.texts())
            EXPECT_FALSE(text.contains(QStringLiteral("пока не входит"))) << text.toStdString();
    });
}

// The main menu's directories, F4 on the goods item's box codes, the
// scripts' short goods reference and the phrase list of box 54's contract
// open their pickers.
TEST_F(ProgramRun, TheDirectoriesBoxCodesShortGoodsAndPhrasesOpenTheirPickers)
{
    run([&](TfmMain *main) {
        main->resize(1500, 950);
        // "Справочники": the scripts' dialogs of the warehouses and of the box 44 document kinds
        EXPECT_TRUE(ModalWindowOf([&] {
                        main->Item(QStringLiteral("N121"))->Click();
                    }).endsWith(QStringLiteral(" Справочник складов (мест доставки)")));
        EXPECT_TRUE(ModalWindowOf([&] {
                        main->Item(QStringLiteral("TBItem35"))->Click();
                    }).endsWith(QStringLiteral(" Типы документов гр. 44")));
        RunScriptTextOrThrow(QStringLiteral("import _system"));
        const QString shortGoods =
            ModalWindowOf([] { EvalScriptTextOrThrow(QStringLiteral("_system.select_nsi('G33', {})")); });
        EXPECT_TRUE(shortGoods.startsWith(QStringLiteral("TfmG33 "))) << shortGoods.toStdString();

        TfmGTD *sheet = OpenNewImportDeclaration(main);
        ASSERT_NE(sheet, nullptr);
        QWidget *g331 = sheet->findChild<QWidget *>(QStringLiteral("ctG331"));
        ASSERT_NE(g331, nullptr);
        g331->setFocus();
        // the box-code selector of the classifier service over the codes of G331
        EXPECT_EQ(ModalWindowOf([&] { QTest::keyClick(g331, Qt::Key_F4); }).toStdString(),
                  "TfmCodeName Гр.33 часть 3");

        // box 54's contract: its name, number and date kept in the phrase list "CTG5411" and taken back
        TcdsTable *reg = dm->decl_reg;
        const auto setContract = [reg](const QString &name, const QString &number, const QDate &date) {
            EditIfBrowsing(reg);
            reg->FieldByName(QStringLiteral("G5411DOCNAME"))->SetAsString(name);
            reg->FieldByName(QStringLiteral("G5411"))->SetAsString(number);
            if (date.isValid())
                reg->FieldByName(QStringLiteral("G5411D"))->SetAsDateTime(QDateToDateTime(date));
            else
                reg->FieldByName(QStringLiteral("G5411D"))->Clear();
            reg->Post();
        };
        setContract(QStringLiteral("Договор"), QStringLiteral("Д-15"), QDate(2024, 2, 1));
        QWidget *contract = sheet->findChild<QWidget *>(QStringLiteral("ctG5411"));
        ASSERT_NE(contract, nullptr);
        sheet->MDIAppPhraseClick(contract);
        setContract(QString(), QString(), QDate());
        QString title;
        WhenModal([&title](QWidget *w) {
            title = w->windowTitle();
            qobject_cast<QDialog *>(w)->accept();
        });
        contract->setFocus();
        QTest::keyClick(contract, Qt::Key_F3);
        ProcessPendingEvents();
        EXPECT_EQ(title, QStringLiteral("Графа 54. Договор там. представителя с декларантом"));
        EXPECT_EQ(reg->FieldByName(QStringLiteral("G5411DOCNAME"))->AsString(), QStringLiteral("Договор"));
        EXPECT_EQ(reg->FieldByName(QStringLiteral("G5411"))->AsString(), QStringLiteral("Д-15"));
        EXPECT_EQ(DateTimeToQDate(reg->FieldByName(QStringLiteral("G5411D"))->AsDateTime()),
                  QDate(2024, 2, 1));
        for (const QString &text : m_dialogs.texts())
            EXPECT_FALSE(text.contains(QStringLiteral("пока не входит"))) << text.toStdString();
    });
}

const char s_typedRootVar[] = "DECLDESK_TYPED_VALUES_ROOT";

// The child of the test below: the program on the workplace below the root it
// is given; a new import declaration gets four boxes typed, each left its own
// way, then the child waits to be killed.
class ProgramRunTypedChild : public ProgramRun
{
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet(s_typedRootVar))
            GTEST_SKIP() << "a helper of ProgramProcess.AKillAfterLeavingATypedBoxLosesNothing";
        const QString root = qEnvironmentVariable(s_typedRootVar);
        m_wp.setEnv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
        m_wp.setEnv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
        ProgramRun::SetUp();
    }
};

TEST_F(ProgramRunTypedChild, TypesFourBoxesLeavesThemAndWaitsToBeKilled)
{
    run([&](TfmMain *main) {
        RunScriptTextOrThrow(QStringLiteral("import _system"));
        ASSERT_EQ(EvalScriptTextOrThrow(
                      QStringLiteral("_system.append_nsi('REGTI', {'INN': '7701000001', 'KPP': '770101001', "
                                     "'COUNTRYCODE': 'RU', 'ZAYV': 'ООО Ромашка'})")),
                  QVariant(true));
        WhenModal([&](QWidget *w) {
            auto *list = qobject_cast<TfmReg_ti *>(w);
            ASSERT_NE(list, nullptr);
            dmReg_ti->Reg_ti->Locate(QStringLiteral("INN"), QStringLiteral("7701000001"));
            list->ButtonOKClick();
        });
        main->OpenDocumentWindow(wkNewDeclImportWithClient);
        ProcessPendingEvents();
        ASSERT_TRUE(dm && dm->Decl->Active() && !dm->Decl->IsEmpty());
        ASSERT_NE(main->CurrentWindow(), nullptr);
        QApplication::setActiveWindow(main);
        // the boxes of the sheet on screen
        const auto box = [&](const char *name) {
            QLineEdit *found = nullptr;
            for (QLineEdit *edit : main->findChildren<QLineEdit *>(QLatin1String(name)))
                if (edit->isVisibleTo(main))
                    found = edit;
            EXPECT_NE(found, nullptr) << name;
            return found;
        };
        const auto type = [&](QLineEdit *edit, const char *text) {
            edit->setFocus(Qt::OtherFocusReason);
            ProcessPendingEvents();
            edit->selectAll();
            QTest::keyClicks(edit, QString::fromUtf8(text));
        };
        QLineEdit *g35 = box("ctG35"), *g38 = box("ctG38"), *g24 = box("ctG24"), *g30 = box("ctG30");
        ASSERT_TRUE(g35 && g38 && g24 && g30);
        type(g35, "123.5");
        QTest::keyClick(g35, Qt::Key_Tab); // Tab
        type(g38, "100.25");
        QTest::keyClick(g38, Qt::Key_Return); // Enter
        type(g24, "010");
        QTest::mouseClick(g30, Qt::LeftButton); // a click elsewhere
        type(g30, "011");
        QTest::keyClick(g30, Qt::Key_S, Qt::ControlModifier); // Ctrl+S, the box not left
        ProcessPendingEvents();
        std::printf("ND=%s\nLEFT\n",
                    dm->Decl->FieldByName(QStringLiteral("ND"))->AsString().toUtf8().constData());
        std::fflush(stdout);
        QTest::qWait(120000); // killed long before
    });
}

// Regression: typed values lived in memory until the declaration window
// closed, so a kill lost everything typed since the window opened.
TEST(ProgramProcess, AKillAfterLeavingATypedBoxLosesNothing)
{
    TTestWorkplace wp;
    const QString root = wp.path(QStringLiteral("typed"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(s_typedRootVar), root);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=ProgramRunTypedChild.TypesFourBoxesLeavesThemAndWaitsToBeKilled")});
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    while (!output.contains("LEFT\n") && child.state() != QProcess::NotRunning && clock.elapsed() < 120000) {
        child.waitForReadyRead(100);
        output += child.readAllStandardOutput();
    }
    ASSERT_TRUE(output.contains("LEFT\n")) << output.toStdString();
    child.kill(); // SIGKILL: nothing of the program runs after it
    child.waitForFinished(10000);
    const QString nd = QString::fromUtf8(output).section(QStringLiteral("ND="), 1).section(u'\n', 0, 0);
    ASSERT_FALSE(nd.isEmpty());

    TSqliteOpenOptions options;
    options.readOnly = true;
    TSqliteConnection c(root + QStringLiteral("/data/decldesk/db/data.db3"), options);
    QStringList values;
    const auto read = [&](const QString &sql) {
        c.Query(sql, {nd}, [&](const QVariantList &row) {
            for (const QVariant &v : row)
                values.append(v.toString());
        });
    };
    read(QStringLiteral("select G35, G38 from Doblist where ND = ?"));
    read(QStringLiteral("select G24, G30 from Decl where ND = ?"));
    EXPECT_EQ(values, (QStringList{QStringLiteral("123.5"), QStringLiteral("100.25"), QStringLiteral("010"),
                                   QStringLiteral("011")}))
        << "box 35 left by Tab, 38 by Enter, 24 by a click, 30 kept by Ctrl+S";
}

// The main sheet's "Выгрузка" posts the sheet and runs the declaration export
// (not the correction's outside the correction mode), as the goods list's
// does; the sheet's check runs the XML
// check; "Выгрузка ТД в ПИ" asks the XML documents module; the sheet keeps its
// left panel and centring off.
TEST_F(ProgramRun, TheMainSheetExportsChecksAndUnloadsToThePreliminaryInformation)
{
    run([&](TfmMain *main) {
        TfmGTD *sheet = OpenNewImportDeclaration(main);
        ASSERT_NE(sheet, nullptr);
        EXPECT_FALSE(sheet->CenterAction()->isEnabled());
        EXPECT_FALSE(sheet->LeftPanelEx()->isVisible());
        EXPECT_TRUE(sheet->ClientPanel()->isAncestorOf(sheet->findChild<QWidget *>(QStringLiteral("ctG11"))));

        QList<bool> exports;
        TDataSetState state = dsInactive;
        const auto saved = std::exchange(DeclarationExportRoutine(), [&](bool adjustment) {
            exports.append(adjustment);
            state = dm->Decl->State();
        });
        EditIfBrowsing(dm->Decl);
        dm->Decl->FieldByName(QStringLiteral("G11"))->SetAsString(QStringLiteral("DE"));
        main->Item(QStringLiteral("MainButtonOutput"))->Click();
        ProcessPendingEvents();
        EXPECT_EQ(exports, QList<bool>{false});
        EXPECT_EQ(state, dsBrowse) << "the sheet is posted first";
        // the goods list's "Выгрузка" exports the declaration too
        main->OpenDocumentWindow(wkGoodsList);
        ProcessPendingEvents();
        main->Item(QStringLiteral("MainButtonOutput"))->Click();
        ProcessPendingEvents();
        DeclarationExportRoutine() = saved;
        EXPECT_EQ(exports, (QList<bool>{false, false}));
        main->OpenDocumentWindow(wkDeclMain);
        ProcessPendingEvents();
        sheet = main->findChild<TfmGTD *>(); // the window shown anew
        ASSERT_NE(sheet, nullptr);

        EXPECT_TRUE(main->CallActiveWindowService(IID_IZRNDocumentCheck));
        ProcessPendingEvents();
        EXPECT_TRUE(
            m_dialogs.texts().join(u'\n').contains(QStringLiteral("Система проверки XML не установлена")))
            << m_dialogs.texts().join(u'\n').toStdString();

        RunScriptTextOrThrow(
            QStringLiteral("import sys, types\n"
                           "xmldocs = types.ModuleType('gtd.modules.xmldocs')\n"
                           "importfrom = types.ModuleType('gtd.modules.xmldocs.importfrom')\n"
                           "vtt_calls = []\n"
                           "importfrom.get_vtt_map = lambda: vtt_calls.append(1)\n"
                           "sys.modules['gtd.modules.xmldocs'] = xmldocs\n"
                           "sys.modules['gtd.modules.xmldocs.importfrom'] = importfrom\n"));
        EditIfBrowsing(dm->Decl);
        dm->Decl->FieldByName(QStringLiteral("G11"))->SetAsString(QStringLiteral("CN"));
        sheet->Item(QStringLiteral("mVttToPi"))->Click();
        ProcessPendingEvents();
        RunScriptTextOrThrow(QStringLiteral("del sys.modules['gtd.modules.xmldocs.importfrom']\n"
                                            "del sys.modules['gtd.modules.xmldocs']\n"));
        EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("len(vtt_calls)")).toInt(), 1);
        EXPECT_EQ(dm->Decl->State(), dsBrowse);
        for (const QString &text : m_dialogs.texts())
            EXPECT_FALSE(text.contains(QStringLiteral("пока не входит"))) << text.toStdString();
    });
}

// Regression: every start printed a note per module that is not built (and
// Qt's own notes) to the terminal.
TEST(ProgramProcess, FirstStartPrintsNothingToTheTerminal)
{
    TTestWorkplace wp;
    QProcess program;
    const QProcessEnvironment env = programProcessEnvironment();
    startProgramProcess(program, env);
    ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not end";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(QString::fromLocal8Bit(program.readAllStandardError()), QString());
    EXPECT_TRUE(QDir(wp.dataDir() + QStringLiteral("/decldesk/log")).entryList(QDir::Files).size() > 0)
        << "the notes went to the log";
}

// The interpreter's libraries come with the start only where it asks for
// them before the list stands: a new workplace's first start (its update
// tells the scripts); a start of a workplace that is there loads neither to
// the list (the loader's own list of what it loaded tells).
TEST(ProgramProcess, OnlyAStartThatAsksForTheInterpreterLoadsItBeforeTheList)
{
    TTestWorkplace wp;
    QProcessEnvironment env = programProcessEnvironment();
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    const QString loads = wp.path(QStringLiteral("loads"));
    QDir().mkpath(loads);
    for (const auto &[start, loadsInterpreter] : {std::pair{"first", true}, std::pair{"second", false}}) {
        SCOPED_TRACE(start);
        const QString prefix = loads + u'/' + QString::fromLatin1(start);
        env.insert(QStringLiteral("LD_DEBUG_OUTPUT"), prefix);
        QProcess program;
        startProgramProcess(program, env);
        ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not end";
        ASSERT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        QString loaded;
        for (const QString &name :
             QDir(loads).entryList({QString::fromLatin1(start) + QStringLiteral(".*")})) {
            QFile file(loads + u'/' + name);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            loaded += QString::fromLocal8Bit(file.readAll());
        }
        ASSERT_TRUE(loaded.contains(QStringLiteral("libdecldesk_services.so"))) << "no list of the loads";
        EXPECT_EQ(loaded.contains(QStringLiteral("libdecldesk_pyengine.so")), loadsInterpreter);
        EXPECT_EQ(loaded.contains(QStringLiteral("libpython3")), loadsInterpreter);
    }
}

// The program leaves without its teardown once the end step has run: what a
// run writes, at its end among the rest, is in the files for the next start,
// every database closed (no journal beside it) and nothing left in the
// temporary folder.
TEST(ProgramProcess, WhatARunSavesIsThereAtTheNextStart)
{
    TTestWorkplace wp;
    const QProcessEnvironment env = programProcessEnvironment();
    const QString db = wp.dataDir() + QStringLiteral("/decldesk/db");
    for (const char *start : {"first", "second"}) {
        SCOPED_TRACE(start);
        QProcess program;
        startProgramProcess(program, env);
        ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not end";
        ASSERT_EQ(program.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

        EXPECT_EQ(QDir(db).entryList({QStringLiteral("*-journal"), QStringLiteral("*-wal")}, QDir::Files),
                  QStringList());
        // the structure templates' copies the first start wrote ahead were
        // taken, none is left beside the databases
        EXPECT_EQ(QDir(db).entryList({QStringLiteral("*.tmp.*")}, QDir::Files | QDir::Hidden), QStringList());
        EXPECT_EQ(QDir(wp.path(QStringLiteral("tmp"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList());
        // the first start's sample currency rates, committed while it ran
        TSqliteConnection data(db + QStringLiteral("/data.db3"), {});
        int rates = 0;
        data.Query(QStringLiteral("select count(*) from VALUTA"), {},
                   [&](const QVariantList &row) { rates = row.value(0).toInt(); });
        EXPECT_GT(rates, 0);
        // the session keys the main window writes as it goes, and the list's
        // settings saved as it closed in the end step
        QFile registry(wp.configDir() + QStringLiteral("/decldesk/registry-HKCU.dat"));
        ASSERT_TRUE(registry.open(QIODevice::ReadOnly));
        EXPECT_TRUE(
            QString::fromUtf8(registry.readAll()).contains(QStringLiteral("\\Пользователь\\Сессия\n")));
        EXPECT_EQ(ReadData3String(QStringLiteral("fmListGtd"), QStringLiteral("CheckBox1"),
                                  QStringLiteral("unset")),
                  QStringLiteral("0"));
    }
}

} // namespace
