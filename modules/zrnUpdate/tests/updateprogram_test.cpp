// SPDX-License-Identifier: GPL-3.0-or-later
// The update and patch modules in the running program: "Помощь" >
// "Каталог обновлений", the program without a service, and the program with
// the fake service on a private bus (its events reaching the scripts, the
// question before the installation, the run at exit).
#include "declaration/tests/program_fixture.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/profile_manager.h"
#include "framework/menus/tbitem.h"
#include "framework/util/zrn_version.h"
#include "modules/zrnUpdate/tests/fakeupdateservice.h"
#include "modules/zrnUpdate/updatemanager.h"
#include "platform/modulekit/zrn_updateintf.h"
#include "platform/registry/registry.h"
#include "services/python/pybridge.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

#include <gtest/gtest.h>

namespace {

// Takes the desktop's "open" of folders, so that no file manager starts.
class TOpenedFolders final : public QObject
{
    Q_OBJECT
public:
    TOpenedFolders() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~TOpenedFolders() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QStringList folders;

public Q_SLOTS:
    void open(const QUrl &url) { folders << url.toLocalFile(); }
};

// The log lines written while it lives.
class TLogLines
{
public:
    TLogLines() { m_previous = qInstallMessageHandler(&TLogLines::record); }
    ~TLogLines() { qInstallMessageHandler(m_previous); }
    static QStringList &lines()
    {
        static QStringList all;
        return all;
    }

private:
    static void record(QtMsgType, const QMessageLogContext &, const QString &text) { lines() << text; }
    QtMessageHandler m_previous = nullptr;
};

class UpdateProgramRun : public ProgramRunTest
{
protected:
    // A setting of "Настройки\Обновление" written before the program starts.
    static void seedUpdateSetting(const QString &ident, const QString &value)
    {
        TRegistry reg;
        // the main window's settings key: the program's profile
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Borvane\\") + GetProfileName() +
                                    QStringLiteral("\\Настройки\\Обновление"),
                                true));
        reg.WriteString(ident, value);
    }

    static QList<ComPtr<IModuleInfo>> modules()
    {
        QList<ComPtr<IModuleInfo>> found;
        const ComPtr<IModuleInfoRegistry> list = HostService<IModuleInfoRegistry>();
        ComPtr<IEnumModuleInfo> e;
        if (!list || list->EnumInfos(e.put()) != S_OK)
            return found;
        ComPtr<IModuleInfo> info;
        while (e->Next(info.put()) == S_OK && info)
            found << info;
        return found;
    }
};

TEST_F(UpdateProgramRun, TheUpdateCatalogueOpensTheFilesFolderAndWithoutAServiceAnInstallWarns)
{
    PrivateSessionBusAddress(); // a bus without the service
    const TLogLines log;
    TOpenedFolders opened;
    const QString files = m_wp.path(QStringLiteral("ZRNUpdateService/Files"));
    QDir().mkpath(files);
    RunDeclarationProgram(m_dialogs, {}, [&](TfmMain *main) {
        const ComPtr<IUpdateManager> manager = HostService<IUpdateManager>();
        ComPtr<IZRNModule> module;
        ASSERT_TRUE(manager && Supports(manager.get(), module)) << "zrnUpdate.so is loaded";
        QString name;
        module->GetName(&name);
        EXPECT_EQ(name, QStringLiteral("Модуль Службы обновления"));

        const ComPtr<IZRNConfig> config = HostService<IZRNConfig>();
        config->WriteString(QStringLiteral("Настройки\\Обновление"), QStringLiteral("КаталогФайлов"), files);
        TTBCustomItem *item =
            MainMenuItem(main, {QStringLiteral("Помощь"), QStringLiteral("Каталог обновлений")});
        ASSERT_TRUE(item);
        item->Parent()->DoPopup(item->Parent(), false);
        item->Click();
        ProcessPendingEvents();
        EXPECT_EQ(opened.folders, QStringList{files});
        config->WriteString(QStringLiteral("Настройки\\Обновление"), QStringLiteral("КаталогФайлов"),
                            m_wp.path(QStringLiteral("missing")));
        item->Click();
        ProcessPendingEvents();
        EXPECT_EQ(opened.folders.size(), 1);
        EXPECT_TRUE(m_dialogs.texts().last().startsWith(QStringLiteral("Папка обновлений")));

        // the patch package of this build is in the module list
        ComPtr<IModuleInfo> patch;
        for (const ComPtr<IModuleInfo> &info : modules()) {
            QString comment;
            info->GetComment(&comment);
            if (comment == QStringLiteral("Пакет обновлений"))
                patch = info;
        }
        ASSERT_TRUE(patch) << "zrnPatch.so loaded in the host DECLDESK";
        patch->GetName(&name);
        TVersionRecord build;
        GetFileVersionRecord(QCoreApplication::applicationFilePath(), build);
        EXPECT_EQ(name, QStringLiteral("zrnPatch@") + FormatDayMonth(build));

        // no service runs: the install request warns
        const ComPtr<IUpdateExitAction> exit = HostService<IUpdateExitAction>();
        ASSERT_TRUE(exit);
        EXPECT_EQ(exit->RequestModuleInstall(patch.get()), S_FALSE);
        EXPECT_EQ(m_dialogs.texts().last(),
                  QStringLiteral("Не удалось получить доступ к службе обновления!"));
        EXPECT_EQ(manager->IsExitActionPending(), S_FALSE);

        // the scripts' module: the modules, and an unknown module asks nothing
        const int shown = int(m_dialogs.shown().size());
        EXPECT_TRUE(EvalScriptTextOrThrow(
                        QStringLiteral("__import__('zrn_update').install_request('NOSUCH') is None"))
                        .toBool());
        EXPECT_EQ(m_dialogs.shown().size(), shown);
        EXPECT_TRUE(
            EvalScriptTextOrThrow(
                QStringLiteral("any(m['NAME'] == '%1' for m in __import__('zrn_update').get_module_list())")
                    .arg(name))
                .toBool());
        EXPECT_TRUE(
            EvalScriptTextOrThrow(QStringLiteral("__import__('zrn_update').update_support()")).toBool());
    });
    for (const char *module : {"zrnUpdate", "zrnTaskDialogs"})
        EXPECT_FALSE(TLogLines::lines().contains(QStringLiteral("module class not in this build: ") +
                                                 QLatin1String(module)))
            << module;
}

TEST_F(UpdateProgramRun, TheServicesEventsReachTheScriptsAndAConfirmedUpdateRunsAtTheEnd)
{
    TFakeUpdateService service;
    if (!service.Start())
        GTEST_SKIP() << "dbus-daemon is not installed";
    // the service's program lies in the test's folder
    seedUpdateSetting(QStringLiteral("КаталогСлужбы"), QCoreApplication::applicationDirPath());
    QString storedVersion;
    RunDeclarationProgram(m_dialogs, {}, [&](TfmMain *) {
        // The start looks for the service once its list stands: a caller
        // before that finds it connected and the modules announced all the same.
        const ComPtr<IUpdateCheck> check = HostService<IUpdateCheck>();
        ASSERT_TRUE(check);
        check->CheckServiceVersion(QStringLiteral("1.0.01.06"));
        const QStringList calls = service.Calls();
        EXPECT_FALSE(calls.filter(QStringLiteral("Advise(")).isEmpty()) << calls.join(u'\n').toStdString();
        EXPECT_FALSE(calls.filter(QStringLiteral("SetProxy(")).isEmpty());
        EXPECT_FALSE(calls.filter(QStringLiteral("AnnounceModule(VARD_QM")).isEmpty())
            << "the program's own module information is in the list";
        EXPECT_EQ(service.CallClient(zrnupdate::IfaceServiceEvents, "GetState", {}), QVariant(29u));

        RunScriptTextOrThrow(QStringLiteral("import gtd.events\n"
                                            "seen = []\n"
                                            "for n in ('MODULEDOWNLOAD', 'NOUPDATES'):\n"
                                            "    gtd.events.subscribe_event(n, lambda e, v: seen.append("
                                            "(e, v['MODULE'])) or True)\n"));
        EXPECT_EQ(service.CallClient(zrnupdate::IfaceServiceEvents, "OnModuleAvailable",
                                     {QStringLiteral("VARD_QM"), QStringLiteral("99.0.0.0")}),
                  QVariant(0));
        service.CallClient(zrnupdate::IfaceServiceEvents, "OnNoUpdates", {});
        ProcessPendingEvents();
        EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("repr(seen)")).toString(),
                  QStringLiteral("[('MODULEDOWNLOAD', 'VARD_QM'), ('NOUPDATES', '')]"));
        EXPECT_TRUE(m_dialogs.texts().contains(QStringLiteral("Обновлений не найдено")));

        // a script handler that fails: the failure is swallowed, nothing is shown
        RunScriptTextOrThrow(
            QStringLiteral("gtd.events.subscribe_event('MODULEERROR', lambda e, v: 1 / 0)\n"));
        const qsizetype shown = m_dialogs.shown().size();
        EXPECT_EQ(
            service.CallClient(zrnupdate::IfaceServiceEvents, "OnModuleError", {QStringLiteral("VARD_QM")}),
            QVariant(0));
        ProcessPendingEvents();
        EXPECT_EQ(m_dialogs.shown().size(), shown) << m_dialogs.texts().join(u'\n').toStdString();

        // the patch module took the service's connection: the program version is stored
        storedVersion = HostService<IZRNConfig>()->ReadString(QStringLiteral("Настройки\\Обновление"),
                                                              QStringLiteral("CurrentVersion"), QString());

        // "No" leaves nothing to do at the end; "Yes" updates at the end, asked once
        m_dialogs.answer(idNo);
        EXPECT_FALSE(
            EvalScriptTextOrThrow(QStringLiteral("__import__('zrn_update').update_request()")).toBool());
        EXPECT_EQ(HostService<IUpdateManager>()->IsExitActionPending(), S_FALSE);
        m_dialogs.answer(idYes);
        EXPECT_TRUE(
            EvalScriptTextOrThrow(QStringLiteral("__import__('zrn_update').update_request()")).toBool());
        EXPECT_EQ(m_dialogs.texts().last(), QStringLiteral("Завершить работу и запустить обновление?"));
        EXPECT_EQ(HostService<IUpdateManager>()->IsExitActionPending(), S_OK);
        service.ClearCalls();
    });
    TVersionRecord build;
    GetFileVersionRecord(QCoreApplication::applicationFilePath(), build);
    EXPECT_EQ(storedVersion, FormatVersion(build));
    EXPECT_FALSE(service.Calls().filter(QStringLiteral("RunModules([")).isEmpty())
        << "the update runs when the program ends: " << service.Calls().join(u'\n').toStdString();
}

// A start that ends at its first idle moment (the start-up benchmark's run)
// never reached the service's connection it leaves for that moment: nothing
// of its end looks for the service either.
TEST_F(UpdateProgramRun, AStartEndedAtItsIdleMomentLeavesTheServiceAlone)
{
    TFakeUpdateService service;
    if (!service.Start())
        GTEST_SKIP() << "dbus-daemon is not installed";
    seedUpdateSetting(QStringLiteral("КаталогСлужбы"), QCoreApplication::applicationDirPath());
    TStartupContext context;
    SetExecWithoutBrowserArgs(context);
    // the module object itself, kept past the end: it comes from the module file
    ComPtr<IUpdateManager> update;
    context.createMainWindow = [&update] {
        TfmMain *main = CreateAppWindow<TfmMain>();
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, main,
                         [main, &update] {
                             if (!update && main->CurrentWindow())
                                 update = HostService<IUpdateManager>();
                         });
        return main;
    };
    InstallDeclarationStartup(context);
    InstallDeclarationList();
    qputenv(QuitWhenIdleVar, "1");
    RunStartupSteps(context);
    qunsetenv(QuitWhenIdleVar);
    ASSERT_TRUE(update) << "the list stood with the update module "
                        << m_dialogs.texts().join(u'\n').toStdString();
    EXPECT_FALSE(static_cast<zrnupdate::TZRNUpdateManager *>(update.get())->ServiceLookedFor());
    EXPECT_EQ(service.Calls(), QStringList());
}

} // namespace

#include "updateprogram_test.moc"
