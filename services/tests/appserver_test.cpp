// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/modules/appserver.h"
#include "services/modules/modulepreload.h"
#include "platform/modulekit/zrnmodule.h"
#include "services/tests/moduletestsupport.h"
#include "tests/support/dialoganswers.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <dlfcn.h>

using zrn_server::TAppServer;
using zrn_server::TModuleFileInfo;
using zrn_server::TModuleState;

namespace {

// Writes every event it gets into the fixture log, as the script router would.
class TLogRouter final : public TInterfacedObject<INamedEventHandler>
{
public:
    // The result is stored in the event's parameter, which is how a handler refuses: 0 lets the
    // event go on, while the tests that need a refusal pass 1 and expect E_FAIL from FireEvent.
    explicit TLogRouter(QString tag, int result = 0) : m_tag(std::move(tag)), m_result(result) {}
    HRESULT HandleEvent(const QString &name, const QString &, IEventParam *param) override
    {
        // The line is written before the throw, so a handler that raises still shows in the log.
        // The name is logged as the caller spelled it, which is why "opentables" appears in small
        // letters here while the recorder modules log OPENTABLES.
        FixtureLog(m_tag + u' ' + name);
        if (m_throw)
            throw EZRNError(QStringLiteral("Сбой маршрутизатора"));
        return param->SetResult(m_result);
    }
    bool m_throw = false;

private:
    QString m_tag;
    int m_result;
};

// A subscriber of the action kind, run through Execute instead of HandleEvent. It reports failure
// by its return code without raising anything, so AnExceptionStopsTheDelivery can check that the
// server treats such a code like an exception.
class TFailingAction final : public TInterfacedObject<IZRNAction>
{
public:
    HRESULT Execute(IUnknown *) override
    {
        FixtureLog(QStringLiteral("failing action"));
        return E_UNEXPECTED;
    }
};

// Logs whether it was given data and answers a fixed code. The pointer is tested for null and not
// used further, so an arbitrary object can serve as the event's data.
class TDataHandler final : public TInterfacedObject<IDataEventHandler>
{
public:
    explicit TDataHandler(HRESULT answer) : m_answer(answer) {}
    HRESULT HandleData(IUnknown *data) override
    {
        FixtureLog(QStringLiteral("data %1").arg(QLatin1String(data ? "set" : "none")));
        return m_answer;
    }

private:
    HRESULT m_answer;
};

// Answers the three folder questions with its tag instead of a real path, so that a caller can
// tell which of several providers was reached. With an empty tag it also serves as an object that
// is neither an event handler nor a data handler.
class TPathsProvider final : public TInterfacedObject<IHostPaths>
{
public:
    explicit TPathsProvider(QString tag) : m_tag(std::move(tag)) {}
    HRESULT GetWorkDirectory(QString *folder) override
    {
        *folder = m_tag;
        return S_OK;
    }
    HRESULT GetTempDirectory(QString *folder) override { return GetWorkDirectory(folder); }
    HRESULT GetProgramDirectory(QString *folder) override { return GetWorkDirectory(folder); }

private:
    QString m_tag;
};

// Looks a record up by its exact path. A missing record marks the test as failed but does not stop
// it: the fatal ASSERT macros need a function returning void, so the caller goes on with an empty
// record and its own checks.
TModuleFileInfo fileInfo(TAppServer &server, const QString &path)
{
    for (const TModuleFileInfo &info : server.ModuleFiles())
        if (info.FileName == path)
            return info;
    ADD_FAILURE() << "no record for " << Str(path);
    return {};
}

// The text expected for a class whose name the host does not know, where the identifier stands in
// for the name. Both arguments go into one arg call, which replaces the markers in a single pass,
// so a percent sign inside the reason is not taken for a marker.
QString errorText(const CLSID &clsid, const QString &reason)
{
    return QStringLiteral("Внимание! Не могу загрузить модуль \"%1\".\r\nТекст ошибки: \"%2\"")
        .arg(GUIDToString(clsid), reason);
}

class ModuleLoader : public ::testing::Test
{
protected:
    // The order of the members matters: m_modules is built from m_workplace, so the workplace must
    // come first and goes last. Servers are locals of the test bodies and are therefore gone
    // before these members are.
    TTestWorkplace m_workplace;
    TModulesFolder m_modules{m_workplace};
    TDialogAnswers m_dialogs;
    ComPtr<TFakeConfig> m_config = MakeCom<TFakeConfig>();
};

TEST_F(ModuleLoader, FindsAFileAndCreatesItsModuleOnFirstUseOnce)
{
    const QString path = m_modules.add(QStringLiteral("recorder"), QStringLiteral("recorder.so"));
    ComPtr<TAppServer> server = MakeServer(m_config.get(), m_modules.folder());

    const TModuleFileInfo found = fileInfo(*server, path);
    EXPECT_EQ(found.State, TModuleState::Found);
    EXPECT_EQ(found.ClassIds.size(), 5);
    EXPECT_TRUE(found.HasAutoload);
    EXPECT_TRUE(m_modules.log().isEmpty()); // scanning creates nothing
    EXPECT_EQ(server->GetModuleCount(), 0);

    ComPtr<IZRNModule> first;
    ComPtr<IZRNModule> second;
    ASSERT_EQ(server->CreateModule(CLSID_Recorder1, first.put()), S_OK);
    ASSERT_EQ(server->CreateModule(CLSID_Recorder1, second.put()), S_OK);
    // Both calls succeed, but the second answers the object made by the first. The single connect
    // line in the log below confirms that the module was not connected again.
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(server->GetModuleCount(), 1);
    // the module reached the host through the exported Server_QueryInterface
    EXPECT_EQ(m_modules.log(), QStringList{QStringLiteral("connect R1 param=0 export=yes")});
    EXPECT_EQ(fileInfo(*server, path).State, TModuleState::Running);

    ComPtr<IZRNModule> withParam;
    ASSERT_EQ(server->CreateModuleWithParam(CLSID_Recorder2, 9, withParam.put()), S_OK);
    // The parameter given at creation can be read back from the module through IModuleInitParam. A
    // module made by plain CreateModule is connected with 0, as the log line above shows.
    EXPECT_EQ(withParam.As<IModuleInitParam>()->GetParam(), 9);
    server->StopServer();
}

// The scan's handle stays for the file's first module (a start opened each file
// twice: mapped, relocated and initialised again), and goes with the server.
TEST_F(ModuleLoader, KeepsTheScannedFileOpenUntilTheServerStops)
{
    const QString path = m_modules.add(QStringLiteral("recorder"), QStringLiteral("recorder.so"));
    const QByteArray file = QFile::encodeName(path);
    ComPtr<TAppServer> server = MakeServer(m_config.get(), m_modules.folder());
    // RTLD_NOLOAD loads nothing: it answers a handle when the library is already in the process
    // and null otherwise. A handle it does answer counts as one more reference, so it must be
    // closed at once, or the test itself would keep the file loaded and the last check would fail.
    void *scanned = dlopen(file.constData(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(scanned, nullptr);
    dlclose(scanned);
    // An open file is not yet a running one: the state stays Found until a module of the file is
    // created.
    EXPECT_EQ(fileInfo(*server, path).State, TModuleState::Found);

    server->StopServer();
    server = nullptr;
    EXPECT_EQ(dlopen(file.constData(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(ModuleLoader, DeliversMaskedEventsInSubscriptionOrderRouterLast)
{
    m_workplace.setEnv(kFixtureMaskVar, "420"); // OPENTABLES and SERVERSTARTED
    m_modules.add(QStringLiteral("recorder"), QStringLiteral("recorder.so"));
    ComPtr<TAppServer> server = MakeServer(m_config.get(), m_modules.folder());
    ComPtr<TLogRouter> router = MakeCom<TLogRouter>(QStringLiteral("router"));
    // The router is subscribed before the modules exist and is still expected last in the log.
    // Handlers under "*" run after those of the event itself, whatever the order of subscription.
    server->SubscribeEvent(QStringLiteral("*"), static_cast<INamedEventHandler *>(router.get()));
    ComPtr<IZRNModule> module;
    // Recorder2 is created first on purpose: the log then shows R2 before R1, which tells the
    // order of subscription from an order by class. R2 goes on receiving events after the variable
    // is reused for R1, because the server holds its modules itself.
    server->CreateModule(CLSID_Recorder2, module.put());
    server->CreateModule(CLSID_Recorder1, module.put());
    // Drops the connect lines of the creation, so that the lists compared below hold nothing but
    // the events fired from here on.
    m_modules.clearLog();

    EXPECT_EQ(server->FireEvent(QStringLiteral("opentables")), S_OK);     // names ignore letter case
    EXPECT_EQ(server->FireEvent(QStringLiteral("STOPPROCESSING")), S_OK); // nobody's mask: the router only
    EXPECT_EQ(m_modules.log(),
              (QStringList{"R2 OPENTABLES", "R1 OPENTABLES", "router opentables", "router STOPPROCESSING"}));
    server->StopServer();
}

TEST_F(ModuleLoader, RefusalMakesTheEventFailWhileOthersRun)
{
    m_workplace.setEnv(kFixtureMaskVar, "800"); // ACTIVETABLES
    m_workplace.setEnv(kFixtureInactiveVar, "R1");
    m_modules.add(QStringLiteral("recorder"), QStringLiteral("recorder.so"));
    ComPtr<TAppServer> server = MakeServer(m_config.get(), m_modules.folder());
    ComPtr<IZRNModule> module;
    server->CreateModule(CLSID_Recorder1, module.put());
    server->CreateModule(CLSID_Recorder2, module.put());
    m_modules.clearLog();

    // R1 is created first and is the one that refuses, so the R2 line after it proves that a
    // refusal changes the event's result without ending its delivery.
    EXPECT_EQ(server->FireEvent(QStringLiteral("ACTIVETABLES")), E_FAIL);
    EXPECT_EQ(m_modules.log(), (QStringList{"R1 ACTIVETABLES", "R2 ACTIVETABLES"}));
    server->StopServer();
}

TEST_F(ModuleLoader, HandlerErrorOfAModuleIsShownThroughTheHost)
{
    m_workplace.setEnv(kFixtureMaskVar, "400");
    m_workplace.setEnv(kFixtureThrowVar, "OPENTABLES");
    m_modules.add(QStringLiteral("recorder"), QStringLiteral("recorder.so"));
    ComPtr<TAppServer> server = MakeServer(m_config.get(), m_modules.folder());
    ComPtr<TRecordingMessages> messages = MakeCom<TRecordingMessages>();
    server->AddInterfaceProvider(static_cast<IHostMessages *>(messages.get()));
    ComPtr<IZRNModule> module;
    server->CreateModule(CLSID_Recorder1, module.put());

    // An error raised inside a module's handler is shown to the user and does not fail the event.
    // Handlers subscribed directly behave differently: there an exception ends the delivery and
    // fails the event (see AnExceptionStopsTheDelivery).
    EXPECT_EQ(server->FireEvent(QStringLiteral("OPENTABLES")), S_OK);
    EXPECT_EQ(messages->m_texts, QStringList{QStringLiteral("Сбой обработчика OPENTABLES в R1")});
    server->StopServer();
}

TEST_F(ModuleLoader, UnloadsInAscendingOrderAndFreesTheFile)
{
    m_workplace.setEnv(kFixtureMaskVar, "201"); // BEFORESTOPSERVER and STOPSERVER
    m_modules.add(QStringLiteral("recorder"), QStringLiteral("recorder.so"));
    ComPtr<TAppServer> server = MakeServer(m_config.get(), m_modules.folder());
    for (const CLSID &clsid : {CLSID_Recorder1, CLSID_Recorder2, CLSID_Recorder3}) {
        // Declared inside the loop so that the test's reference ends with each pass. The server is
        // then the one holder left when it stops; an object still held outside would keep the file
        // from being unloaded, as the next test shows.
        ComPtr<IZRNModule> module;
        ASSERT_EQ(server->CreateModule(clsid, module.put()), S_OK);
    }
    m_modules.clearLog();
    // The stop has three rounds. The modules hear BEFORESTOPSERVER in the order of their creation,
    // then STOPSERVER in the same order, and then they are unloaded by ascending unload order: 1,
    // 3, 5 gives R2, R3, R1.
    EXPECT_EQ(server->StopServer(), S_OK);
    // unload orders: R1 5, R2 1, R3 3
    EXPECT_EQ(m_modules.log(), (QStringList{"R1 BEFORESTOPSERVER", "R2 BEFORESTOPSERVER",
                                            "R3 BEFORESTOPSERVER", "R1 STOPSERVER", "R2 STOPSERVER",
                                            "R3 STOPSERVER", "unload R2", "unload R3", "unload R1"}));
    EXPECT_EQ(server->GetModuleCount(), 0);
    server = nullptr;
    EXPECT_TRUE(m_dialogs.texts().isEmpty()); // the file could be unloaded
}

TEST_F(ModuleLoader, KeepsAFileLoadedWhileItsObjectsLive)
{
    const QString path = m_modules.add(QStringLiteral("recorder"), QStringLiteral("recorder.so"));
    ComPtr<TAppServer> server = MakeServer(m_config.get(), m_modules.folder());
    ComPtr<IUnknown> thing;
    ASSERT_EQ(server->CreateObject(CLSID_RecorderThing, thing.put()), S_OK);
    ComPtr<IUnknown> again;
    server->CreateObject(CLSID_RecorderThing, again.put());
    EXPECT_EQ(thing.get(), again.get()); // one object per class
    // Gives back the second reference, so that "thing" alone is what keeps the file from being
    // unloaded when the server goes.
    again = nullptr;
    server->StopServer();
    server = nullptr;
    EXPECT_EQ(m_dialogs.texts(),
              QStringList{QStringLiteral("Внимание! Не удалось выгрузить модуль %1").arg(path)});
    // The object's code lies in the library, so this call would run into unmapped memory had the
    // server closed the file in spite of the object. Keeping the file and warning about it is the
    // rule checked here.
    EXPECT_EQ(thing.As<IZRNAction>()->Execute(nullptr), S_OK); // its code is still there
}

TEST_F(ModuleLoader, RunsEachAutoloadObjectOnce)
{
    m_modules.add(QStringLiteral("recorder"), QStringLiteral("recorder.so"));
    m_modules.add(QStringLiteral("autoload_only"), QStringLiteral("autoload_only.so"));
    ComPtr<TAppServer> server = MakeServer(m_config.get(), m_modules.folder());
    EXPECT_EQ(server->LoadModules(), S_OK);
    // The reload finds the autoload object already run and does not run it again, which is why the
    // log holds one line after two calls. The number in that line counts the modules existing at
    // that moment, here 0.
    EXPECT_EQ(server->ReloadModules(0), S_OK);
    // a file listing nothing but its autoload object is ignored
    EXPECT_EQ(m_modules.log(), QStringList{QStringLiteral("autoload modules=0")});

    ComPtr<TAppServer> fixed = MakeServer(nullptr, m_modules.folder(), true, false);
    EXPECT_EQ(fixed->ReloadModules(0), E_FAIL);
    EXPECT_EQ(fixed->LoadModules(), E_FAIL); // no configuration; autoload objects still run
    // One line comes from the first server and one from this one, so the two failing calls
    // together ran the autoload object once. What has run is remembered by the server, not by the
    // process.
    EXPECT_EQ(m_modules.log().size(), 2);
}

TEST_F(ModuleLoader, LoadsTheConfiguredListsFromTheModulesFolderOnly)
{
    const QString elsewhere = m_workplace.path(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    QFile::copy(QStringLiteral(DECLDESK_MODULE_FIXTURES "/recorder/recorder.so"), elsewhere + "/other.so");
    const QString previous = QDir::currentPath();
    // Makes the folder with other.so the current one, so that a lookup of the bare name relative
    // to the current folder would succeed. Recorder1 must stay unloaded all the same.
    QDir::setCurrent(elsewhere);
    const QString outside = m_workplace.path(QStringLiteral("outside"));
    QDir().mkpath(outside);
    QFile::copy(QStringLiteral(DECLDESK_MODULE_FIXTURES "/recorder/recorder.so"), outside + "/abs.so");

    m_config->m_values.insert(QStringLiteral("Модули\\other.so"),
                              GUIDToString(CLSID_Recorder1)); // current folder only
    m_config->m_values.insert(QStringLiteral("Модули\\missing.so"), GUIDToString(CLSID_Recorder2));
    m_config->m_values.insert(QStringLiteral("Модули\\empty.so"), QString());
    // The second list is laid out the other way round: the key is the class and the value is the
    // file. Its files may lie outside the modules folder when given by a full path, while the
    // names in the first list are looked up in that folder.
    m_config->m_values.insert(QStringLiteral("..\\Модули\\") + GUIDToString(CLSID_Recorder3),
                              outside + "/abs.so");
    m_config->m_values.insert(QStringLiteral("..\\Модули\\{not-a-guid}"), outside + "/abs.so");
    ComPtr<TAppServer> server = MakeServer(m_config.get(), m_modules.folder());
    EXPECT_EQ(server->LoadModules(), S_OK);
    // The current folder belongs to the whole process, so it is put back before the checks and the
    // tests that follow do not start in this test's folder.
    QDir::setCurrent(previous);

    EXPECT_EQ(server->GetModuleCount(), 1);
    // Of the configured entries just Recorder3 leads to a module. The order of the lines shows
    // that the configured modules are created before the autoload objects run, since the autoload
    // object already counts one module.
    EXPECT_EQ(m_modules.log(), (QStringList{"connect R3 param=0 export=yes", "autoload modules=1"}));
    EXPECT_TRUE(m_dialogs.texts().isEmpty()); // missing files and bad identifiers are skipped silently
    server->StopServer();
}

// A scanned file configured again under another name of it (a link, a path
// through "..") is the same file; a copy is another one.
TEST_F(ModuleLoader, RegistersAFileOnceUnderEveryNameOfIt)
{
    const QString path = m_modules.add(QStringLiteral("recorder"), QStringLiteral("recorder.so"));
    const QString elsewhere = m_workplace.path(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    ASSERT_TRUE(QFile::link(path, elsewhere + QStringLiteral("/link.so")));
    ASSERT_TRUE(QFile::copy(path, elsewhere + QStringLiteral("/copy.so")));
    m_config->m_values.insert(QStringLiteral("..\\Модули\\") + GUIDToString(CLSID_Recorder3),
                              elsewhere + QStringLiteral("/link.so"));
    // This path names the same link by way of "..", so comparing path texts would take it for
    // another file than the entry above. The server has to compare the files themselves.
    m_config->m_values.insert(QStringLiteral("..\\Модули\\") + GUIDToString(CLSID_Recorder2),
                              elsewhere + QStringLiteral("/../elsewhere/link.so"));
    m_config->m_values.insert(QStringLiteral("..\\Модули\\") + GUIDToString(CLSID_Recorder1),
                              elsewhere + QStringLiteral("/copy.so"));
    ComPtr<TAppServer> server = MakeServer(m_config.get(), m_modules.folder());
    EXPECT_EQ(server->LoadModules(), S_OK);
    QStringList files;
    for (const TModuleFileInfo &info : server->ModuleFiles())
        files.append(info.FileName);
    // Four names lead to two records. The original keeps the name under which the scan found it,
    // the two spellings of the link add nothing, and the copy gets its own record although its
    // content is the same.
    EXPECT_EQ(files, (QStringList{path, elsewhere + QStringLiteral("/copy.so")}));
    server->StopServer();
}

TEST_F(ModuleLoader, WarnsWhenAConfiguredFileCannotBeLoaded)
{
    m_workplace.writeFile(QStringLiteral("program/modules/broken.so"), "not a library");
    m_config->m_values.insert(QStringLiteral("Модули\\broken.so"), GUIDToString(CLSID_Recorder1));
    ComPtr<TAppServer> server = MakeServer(m_config.get(), m_modules.folder());
    // The scan in MakeServer has already met the broken file without showing anything; a bad file
    // is reported to the user when the configuration asks for it. An unconfigured one stays
    // silent, as ModuleLoaderBadFile checks.
    server->LoadModules();
    ASSERT_EQ(m_dialogs.shown().size(), 1);
    EXPECT_EQ(m_dialogs.shown().at(0).type, mtWarning);
    const QString prefix =
        QStringLiteral("Внимание! Ошибка загрузки модуля broken.so. \r\nНе удалось загрузить файл модуля %1")
            .arg(m_modules.folder() + QStringLiteral("broken.so"));
    // Compared by its beginning, because the text after the path is not part of what is checked.
    // The whole text is printed on a mismatch.
    EXPECT_TRUE(m_dialogs.texts().at(0).startsWith(prefix)) << Str(m_dialogs.texts().at(0));

    // with the host's message service present, the warning goes there
    ComPtr<TRecordingMessages> messages = MakeCom<TRecordingMessages>();
    server->AddInterfaceProvider(static_cast<IHostMessages *>(messages.get()));
    // The second call tries the file again and warns again, so an earlier failure does not silence
    // a later one. The count of dialogs stays at 1 because the provider took the message over.
    server->LoadModules();
    EXPECT_EQ(messages->m_texts.size(), 1);
    EXPECT_EQ(m_dialogs.shown().size(), 1);
}

TEST_F(ModuleLoader, ShowsTheMissingClassMessage)
{
    ComPtr<TAppServer> server = MakeServer(m_config.get(), m_modules.folder());
    const CLSID unknown = MakeGUID("{0D15EA5E-0000-4000-8000-000000000001}");
    // a class the host knows by name but no binary offers
    const CLSID updater = MakeGUID("{66609F1D-198F-4DD7-88DE-9F349EA946AC}");
    ComPtr<IZRNModule> module;
    EXPECT_EQ(server->CreateModule(unknown, module.put()), E_FAIL);
    EXPECT_FALSE(module);
    EXPECT_EQ(server->CreateModule(updater, module.put()), E_FAIL);
    EXPECT_EQ(server->GetModule(unknown, module.put()), E_FAIL); // no message from the provider form
    const QString missing = QStringLiteral("Класс %1 не найден в списке модулей");
    // Three calls failed but two dialogs were shown: CreateModule tells the user, while GetModule
    // leaves the reaction to its caller.
    ASSERT_EQ(m_dialogs.shown().size(), 2);
    EXPECT_EQ(m_dialogs.shown().at(0).type, mtError);
    EXPECT_EQ(m_dialogs.texts().at(0), errorText(unknown, missing.arg(GUIDToString(unknown))));
    EXPECT_EQ(m_dialogs.texts().at(1),
              QStringLiteral(
                  "Внимание! Не могу загрузить модуль \"Сервис обновления программного обеспечения ЗРН\".\r\n"
                  "Текст ошибки: \"%1\"")
                  .arg(missing.arg(GUIDToString(updater))));
}

TEST_F(ModuleLoader, ShowsClassNotInLibraryWhenTheFileWentBad)
{
    const QString path = m_modules.add(QStringLiteral("recorder"), QStringLiteral("recorder.so"));
    ComPtr<TAppServer> server = MakeServer(m_config.get(), m_modules.folder());
    // The old file is removed, not overwritten. The scan still has it open and mapped, and writing
    // into the same file would change the mapped code; removing it leaves the old content to the
    // open handle and puts the new content into a new file.
    QFile::remove(path);
    m_workplace.writeFile(QStringLiteral("program/modules/recorder.so"), "damaged");
    ComPtr<IZRNModule> module;
    EXPECT_EQ(server->CreateModule(CLSID_Recorder1, module.put()), E_FAIL);
    EXPECT_EQ(m_dialogs.texts(),
              QStringList{errorText(CLSID_Recorder1, QStringLiteral("Класс %1 не найден в библиотеке %2")
                                                         .arg(GUIDToString(CLSID_Recorder1), path))});
    const TModuleFileInfo info = fileInfo(*server, path);
    // The record follows the file after the scan too: it was good when scanned and turns to Failed
    // at the first use that finds it damaged, with the path in its error text.
    EXPECT_EQ(info.State, TModuleState::Failed);
    EXPECT_TRUE(info.ErrorText.contains(path));
}

TEST_F(ModuleLoader, ReportsAFactoryThatRaises)
{
    const QString path = m_modules.add(QStringLiteral("factory_throws"), QStringLiteral("factory_throws.so"));
    ComPtr<TAppServer> server = MakeServer(m_config.get(), m_modules.folder());
    ComPtr<IZRNModule> module;
    EXPECT_EQ(server->CreateModule(CLSID_FactoryThrows, module.put()), E_FAIL);
    // The text of the exception raised in the library's factory arrives unchanged as the reason in
    // the dialog. The exception itself does not reach the caller, who gets E_FAIL and no module.
    EXPECT_EQ(m_dialogs.texts(),
              QStringList{errorText(CLSID_FactoryThrows, QStringLiteral("фабрика классов сломана"))});
    EXPECT_EQ(fileInfo(*server, path).State, TModuleState::Failed);
    EXPECT_EQ(server->GetModuleCount(), 0);
}

TEST_F(ModuleLoader, FirstScannedFileWinsForADuplicateClass)
{
    const QString first = m_modules.add(QStringLiteral("duplicate_clsid"), QStringLiteral("a_first.so"));
    const QString second = m_modules.add(QStringLiteral("duplicate_clsid"), QStringLiteral("b_second.so"));
    ComPtr<TAppServer> server = MakeServer(m_config.get(), m_modules.folder());
    EXPECT_TRUE(fileInfo(*server, first).ErrorText.isEmpty());
    EXPECT_TRUE(fileInfo(*server, second).ErrorText.contains(first));
    // Losing a class to an earlier file is noted in the record's error text but does not make the
    // file Failed. A non-empty ErrorText therefore does not by itself mean that the file is
    // unusable.
    EXPECT_EQ(fileInfo(*server, second).State, TModuleState::Found);
    ComPtr<IZRNModule> module;
    ASSERT_EQ(server->CreateModule(CLSID_Duplicate, module.put()), S_OK);
    QString name;
    module->GetName(&name);
    // The name comes from the library's code and not from its file name:
    // AFileReplacedSinceIsOpenedAsItIsNow installs the same library as recorder.so and gets
    // "first" as well. It tells which of the two files made the module.
    EXPECT_EQ(name, QStringLiteral("first"));
    server->StopServer();
}

TEST_F(ModuleLoader, DropsAModuleWhoseConnectFailed)
{
    m_workplace.setEnv(kFixtureFailConnectVar, "R1");
    m_modules.add(QStringLiteral("recorder"), QStringLiteral("recorder.so"));
    ComPtr<TAppServer> server = MakeServer(m_config.get(), m_modules.folder());
    ComPtr<IZRNModule> module;
    EXPECT_EQ(server->CreateModule(CLSID_Recorder1, module.put()), E_FAIL);
    EXPECT_EQ(server->GetModuleCount(), 0);
    ASSERT_EQ(m_dialogs.shown().size(), 1);
    EXPECT_TRUE(m_dialogs.texts().at(0).startsWith(QStringLiteral("Внимание! Не могу загрузить модуль")));

    // regression: the failed object stayed listed and was answered as connected
    m_workplace.setEnv(kFixtureFailConnectVar, "");
    ASSERT_EQ(server->CreateModule(CLSID_Recorder1, module.put()), S_OK);
    // The fixture logs the connect before it fails, so the failed attempt shows as "connect"
    // followed by "unload". The second "connect" proves that a new object was made and connected,
    // not the dropped one answered again.
    EXPECT_EQ(m_modules.log(),
              (QStringList{"connect R1 param=0 export=yes", "unload R1", "connect R1 param=0 export=yes"}));
    server->StopServer();
}

// One unusable module file. A scenario names the fixture folder the file is taken from; an empty
// scenario means there is no fixture, and the test writes a file of plain garbage under that name.
struct TBadFileCase
{
    const char *scenario;
    const char *file;
    const char *error; // part of the record's error text
};

// Each case with the scan opening the file itself and with the file opened
// ahead: a file the worker could not use is the scan's to open and report.
class ModuleLoaderBadFile : public ModuleLoader,
                            public ::testing::WithParamInterface<std::tuple<TBadFileCase, bool>>
{
protected:
    // The files opened ahead are held for the whole process, not by the fixture, so they are
    // released after each case. TearDown also runs when a check has ended the test early.
    void TearDown() override { ReleasePreloadedModuleFiles(); }
};

TEST_P(ModuleLoaderBadFile, IsRecordedAsFailedAndRegistersNothing)
{
    const auto &[c, preloaded] = GetParam();
    const QString path = QString::fromLatin1(c.scenario).isEmpty()
                             ? m_workplace.writeFile(QStringLiteral("program/modules/") + c.file, "garbage")
                             : m_modules.add(QString::fromLatin1(c.scenario), QString::fromLatin1(c.file));
    if (preloaded) {
        PreloadModuleFiles(m_modules.folder());
        // Waiting for the worker here removes the race: the server's scan starts after the worker
        // has tried the file, so the preloaded cases really meet its outcome.
        FinishModulePreload();
    }
    ComPtr<TAppServer> server = MakeServer(m_config.get(), m_modules.folder());
    const TModuleFileInfo info = fileInfo(*server, path);
    EXPECT_EQ(info.State, TModuleState::Failed);
    EXPECT_TRUE(info.ErrorText.contains(path)) << Str(info.ErrorText);
    EXPECT_TRUE(info.ErrorText.contains(QString::fromUtf8(c.error))) << Str(info.ErrorText);
    // A file that failed in the scan does not fail the load, and since the configuration does not
    // name it, no dialog appears. The record is the one place that tells of the error.
    EXPECT_EQ(server->LoadModules(), S_OK);
    EXPECT_TRUE(m_modules.log().isEmpty());
    EXPECT_TRUE(m_dialogs.texts().isEmpty());
    // a refused file is closed whoever opened it
    EXPECT_EQ(PreloadedModuleFileCount(), 0);
    // The server is still alive here, so null means that the scan closed the refused file at once
    // and did not keep it until the stop, as it does with a usable one.
    EXPECT_EQ(dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, ModuleLoaderBadFile,
    ::testing::Combine(::testing::Values(
                           // regression: the entry points of a library it depends on were taken for its own
                           TBadFileCase{"missing_entry", "missing_entry.so", "нет функции GetModuleCLSIDs"},
                           TBadFileCase{"too_many_clsids", "too_many.so", "перечисляет 40 классов"},
                           TBadFileCase{"autoload_only", "autoload_only.so", "не содержит классов модулей"},
                           TBadFileCase{"", "not_a_library.so", "Не удалось загрузить файл модуля"}),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<TBadFileCase, bool>> &info) {
        // Test names must be unique and made of letters, digits and underscores. Four files with
        // two settings give eight names, such as "missing_entry" and "missing_entry_preloaded";
        // the case without a scenario needs a name of its own.
        const TBadFileCase &c = std::get<0>(info.param);
        return std::string(*c.scenario ? c.scenario : "not_a_library") +
               (std::get<1>(info.param) ? "_preloaded" : "");
    });

// The module files opened ahead on a worker thread (PreloadModuleFiles) and
// taken by the server's scan.
class ModulePreload : public ModuleLoader
{
protected:
    void TearDown() override { ReleasePreloadedModuleFiles(); }

    // Asks whether the library is in the process without changing that: the reference gained by a
    // successful RTLD_NOLOAD opening is given back at once, so the check can be repeated and does
    // not disturb later ones.
    static bool isLoaded(const QString &path)
    {
        void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_NOLOAD);
        if (handle)
            dlclose(handle);
        return handle != nullptr;
    }
};

TEST_F(ModulePreload, TheScanTakesTheFileAndItsModulesWorkAsWithout)
{
    const QString path = m_modules.add(QStringLiteral("recorder"), QStringLiteral("recorder.so"));
    PreloadModuleFiles(m_modules.folder());
    FinishModulePreload();
    EXPECT_EQ(PreloadedModuleFileCount(), 1);
    EXPECT_TRUE(isLoaded(path));

    ComPtr<TAppServer> server = MakeServer(m_config.get(), m_modules.folder());
    // Building the server scans the folder, and the scan takes the handle over instead of opening
    // the file beside it. The count falls from 1 to 0 while the file stays loaded.
    EXPECT_EQ(PreloadedModuleFileCount(), 0);
    EXPECT_EQ(fileInfo(*server, path).State, TModuleState::Found);
    ComPtr<IZRNModule> module;
    ASSERT_EQ(server->CreateModule(CLSID_Recorder1, module.put()), S_OK);
    EXPECT_EQ(m_modules.log(), QStringList{QStringLiteral("connect R1 param=0 export=yes")});
    // The module's code lies in the file, so the test lets go of it before the server stops;
    // otherwise the file could not be unloaded and the last check would fail.
    module = nullptr;

    // the worker's handle became the server's: nothing keeps the file after it
    server->StopServer();
    server = nullptr;
    ReleasePreloadedModuleFiles();
    EXPECT_FALSE(isLoaded(path));
}

// A scan right after the worker starts meets each file waiting, being opened
// or opened: whichever it meets, every file is registered once and the
// files' only handles are the server's.
TEST_F(ModulePreload, AScanThatMeetsTheWorkerHalfWayLeavesNoHandleBehind)
{
    const QString first = m_modules.add(QStringLiteral("duplicate_clsid"), QStringLiteral("a_first.so"));
    const QString recorder = m_modules.add(QStringLiteral("recorder"), QStringLiteral("recorder.so"));
    // How far the worker has come when the scan arrives depends on timing, so the meeting is
    // repeated. There is deliberately no FinishModulePreload before the server is made; it comes
    // after the scan, so that the count is read when the worker is done.
    for (int round = 0; round < 5; ++round) {
        PreloadModuleFiles(m_modules.folder());
        ComPtr<TAppServer> server = MakeServer(m_config.get(), m_modules.folder());
        EXPECT_EQ(fileInfo(*server, first).State, TModuleState::Found);
        EXPECT_EQ(fileInfo(*server, recorder).State, TModuleState::Found);
        FinishModulePreload();
        EXPECT_EQ(PreloadedModuleFileCount(), 0);
        server->StopServer();
        server = nullptr;
        // This also prepares the next round: a library left loaded here would be found in memory
        // by the next opening, and that round would no longer start from closed files.
        EXPECT_FALSE(isLoaded(first));
        EXPECT_FALSE(isLoaded(recorder));
    }
}

// The loader answers an opening by a name it has loaded: a handle kept from
// before the file was replaced would have served the old file.
TEST_F(ModulePreload, AFileReplacedSinceIsOpenedAsItIsNow)
{
    const QString path = m_modules.add(QStringLiteral("recorder"), QStringLiteral("recorder.so"));
    PreloadModuleFiles(m_modules.folder());
    FinishModulePreload();
    ASSERT_EQ(PreloadedModuleFileCount(), 1);
    ASSERT_TRUE(QFile::remove(path));
    // The third argument is the name to install under, so a different library now stands at the
    // very path that was opened ahead. The scan must list CLSID_Duplicate; the recorder's classes
    // would mean that the old handle was used.
    m_modules.add(QStringLiteral("duplicate_clsid"), QStringLiteral("a_first.so"),
                  QStringLiteral("recorder.so"));

    ComPtr<TAppServer> server = MakeServer(m_config.get(), m_modules.folder());
    EXPECT_EQ(fileInfo(*server, path).ClassIds, QList<CLSID>{CLSID_Duplicate});
    ComPtr<IZRNModule> module;
    ASSERT_EQ(server->CreateModule(CLSID_Duplicate, module.put()), S_OK);
    QString name;
    module->GetName(&name);
    EXPECT_EQ(name, QStringLiteral("first"));
    module = nullptr;
    server->StopServer();
    server = nullptr;
    EXPECT_FALSE(isLoaded(path));
}

TEST_F(ModulePreload, FilesNobodyTookAreClosedAtTheRelease)
{
    const QString path = m_modules.add(QStringLiteral("recorder"), QStringLiteral("recorder.so"));
    PreloadModuleFiles(m_modules.folder());
    FinishModulePreload();
    EXPECT_TRUE(isLoaded(path));
    ReleasePreloadedModuleFiles();
    EXPECT_EQ(PreloadedModuleFileCount(), 0);
    EXPECT_FALSE(isLoaded(path));
    // another folder's scan finds nothing opened ahead for it
    EXPECT_EQ(TakePreloadedModuleFile(path), nullptr);
}

// In-process classes of this test binary, published as the host's own.
constexpr CLSID CLSID_InternalProbe = MakeGUID("{7B2E0002-2222-4C1D-9A11-000000000001}");

class TInternalProbe final : public TZRNModule
{
public:
    void Initialize() override { Name = QStringLiteral("internal"); }
};
// Constructing this object during the program's static initialisation registers the class in the
// test binary. The server can create it after RegisterFileClassFactoriesWithHost has published the
// binary's classes.
const TComObjectRegistration<TInternalProbe> s_internalProbe(CLSID_InternalProbe);

TEST_F(ModuleLoader, CreatesInternalClassesThroughTheirFactories)
{
    RegisterFileClassFactoriesWithHost();
    // The class needs no module file, so it must be creatable with either setting for libraries.
    // The second round also shows that the published factory outlives the server that used it
    // first.
    for (const bool libraries : {false, true}) {
        ComPtr<TAppServer> server = MakeServer(m_config.get(), m_modules.folder(), libraries);
        ComPtr<IZRNModule> module;
        ASSERT_EQ(server->CreateModuleWithParam(CLSID_InternalProbe, 3, module.put()), S_OK);
        EXPECT_EQ(module.As<IModuleInitParam>()->GetParam(), 3);
        server->StopServer();
    }
}

class AppServerEvents : public ::testing::Test
{
protected:
    TTestWorkplace m_workplace;
    TModulesFolder m_modules{m_workplace};
    // Declared last, so the server goes before the folders it was given. It has no configuration,
    // and the subscribers in these tests are the ones the tests add themselves.
    ComPtr<TAppServer> m_server = MakeServer(nullptr, m_modules.folder(), false, false);

    // Many callers pass a temporary object whose own reference ends with the statement. The
    // handlers still run when an event is fired later, so the server must take a reference of its
    // own when it subscribes them.
    void subscribe(const QString &name, IUnknown *handler) { m_server->SubscribeEvent(name, handler); }
};

TEST_F(AppServerEvents, NonZeroResultFailsTheEventAndEveryHandlerStillRuns)
{
    ComPtr<TLogRouter> a = MakeCom<TLogRouter>(QStringLiteral("a"));
    ComPtr<TLogRouter> refuses = MakeCom<TLogRouter>(QStringLiteral("b"), 1);
    ComPtr<TLogRouter> star = MakeCom<TLogRouter>(QStringLiteral("star"));
    subscribe(QStringLiteral("CLOSEAPPLICATION"), a.As<IUnknown>().get());
    subscribe(QStringLiteral("closeapplication"), refuses.As<IUnknown>().get());
    subscribe(QStringLiteral("CLOSEAPPLICATION"), a.As<IUnknown>().get()); // twice: called twice
    subscribe(QStringLiteral("*"), star.As<IUnknown>().get());
    subscribe(QStringLiteral("CLOSEAPPLICATION"),
              MakeCom<TPathsProvider>(QString()).As<IUnknown>().get()); // neither kind

    EXPECT_EQ(m_server->FireEvent(QStringLiteral("CloseApplication")), E_FAIL);
    // The named handlers come in the order of subscription although the names differ in letter
    // case, and the one subscribed twice appears twice. The lines after "b" show that its refusal
    // did not stop the others; the object that is no handler was passed over.
    EXPECT_EQ(m_modules.log(), (QStringList{"a CloseApplication", "b CloseApplication", "a CloseApplication",
                                            "star CloseApplication"}));
    EXPECT_EQ(m_server->FireEvent(QStringLiteral("NOBODY")), S_OK); // the router still runs
    EXPECT_EQ(m_modules.log().last(), QStringLiteral("star NOBODY"));
}

TEST_F(AppServerEvents, RefusingRouterFailsEveryEvent)
{
    subscribe(QStringLiteral("*"), MakeCom<TLogRouter>(QStringLiteral("star"), 1).As<IUnknown>().get());
    EXPECT_EQ(m_server->FireEvent(QStringLiteral("SERVERSTART")), E_FAIL);
    EXPECT_EQ(m_server->FireEvent(QStringLiteral("NOWINDOW")), E_FAIL);
}

TEST_F(AppServerEvents, AnExceptionStopsTheDelivery)
{
    ComPtr<TLogRouter> throwing = MakeCom<TLogRouter>(QStringLiteral("throws"));
    throwing->m_throw = true;
    subscribe(QStringLiteral("OPENTABLES"), MakeCom<TLogRouter>(QStringLiteral("a")).As<IUnknown>().get());
    subscribe(QStringLiteral("OPENTABLES"), throwing.As<IUnknown>().get());
    subscribe(QStringLiteral("OPENTABLES"), MakeCom<TLogRouter>(QStringLiteral("c")).As<IUnknown>().get());
    subscribe(QStringLiteral("STOPSERVER"), MakeCom<TFailingAction>().As<IUnknown>().get());
    subscribe(QStringLiteral("STOPSERVER"), MakeCom<TLogRouter>(QStringLiteral("c")).As<IUnknown>().get());

    EXPECT_TRUE(FAILED(m_server->FireEvent(QStringLiteral("OPENTABLES"))));
    // "c" was subscribed after the raising handler and is missing from the log. This is the
    // difference from a refusal, after which the remaining handlers still run.
    EXPECT_EQ(m_modules.log(), (QStringList{"a OPENTABLES", "throws OPENTABLES"}));
    try {
        // The two ways to fire differ in how they tell of an exception: FireEvent turns it into a
        // failing code, while FireEventOrThrow lets it through to the caller with its text. The
        // next line is reached when nothing was raised.
        m_server->FireEventOrThrow(QStringLiteral("OPENTABLES"));
        ADD_FAILURE() << "no exception";
    } catch (const EZRNError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Сбой маршрутизатора"));
    }
    m_modules.clearLog();
    // The action's own code comes back here, not the general E_FAIL of a refusal, and the handler
    // subscribed after it is not run.
    EXPECT_EQ(m_server->FireEvent(QStringLiteral("STOPSERVER")), E_UNEXPECTED); // a failing Execute raises
    EXPECT_EQ(m_modules.log(), QStringList{QStringLiteral("failing action")});
}

TEST_F(AppServerEvents, DataEventsReachOnlyTheirOwnDataHandlers)
{
    // A data event without subscribers fails, unlike FireEvent, which answers S_OK for a name
    // nobody subscribed to.
    EXPECT_EQ(m_server->FireDataEvent(QStringLiteral("REFRESH"), nullptr), E_FAIL); // no list
    m_server->SubscribeDataEvent(QStringLiteral("refresh"), MakeCom<TDataHandler>(S_OK).As<IUnknown>().get());
    m_server->SubscribeDataEvent(QStringLiteral("REFRESH"),
                                 MakeCom<TLogRouter>(QStringLiteral("x")).As<IUnknown>().get());
    m_server->SubscribeDataEvent(QStringLiteral("*"), MakeCom<TDataHandler>(S_OK).As<IUnknown>().get());
    ComPtr<TPathsProvider> data = MakeCom<TPathsProvider>(QString());
    EXPECT_EQ(m_server->FireDataEvent(QStringLiteral("Refresh"), data.As<IUnknown>().get()), S_OK);
    // One line for three subscriptions: the log router is not a data handler and is skipped
    // without an error, and "*" is no wildcard for data events. Letter case is ignored here as
    // well.
    EXPECT_EQ(m_modules.log(), QStringList{QStringLiteral("data set")});
    m_server->SubscribeDataEvent(QStringLiteral("REFRESH"),
                                 MakeCom<TDataHandler>(S_FALSE).As<IUnknown>().get());
    // S_FALSE passes the usual SUCCEEDED test, yet with a handler answering it on the list the
    // event ends as E_FAIL. A data handler that agrees has to answer S_OK exactly.
    EXPECT_EQ(m_server->FireDataEvent(QStringLiteral("REFRESH"), nullptr), E_FAIL);
}

TEST_F(AppServerEvents, KeepsStatusAndChecksArguments)
{
    int status = -1;
    m_server->SetStatus(12);
    EXPECT_EQ(m_server->GetStatus(&status), S_OK);
    EXPECT_EQ(status, 12);
    ComPtr<IUnknown> module;
    // No module has been created on this server, so even index 0 is out of range.
    EXPECT_EQ(m_server->GetModule(0, module.put()), E_INVALIDARG);
    EXPECT_EQ(m_server->SubscribeEvent(QStringLiteral("X"), nullptr), E_POINTER);
}

TEST(AppServerQuery, AnswersFromServerThenProvidersThenModules)
{
    TTestWorkplace workplace;
    TModulesFolder modules(workplace);
    TDialogAnswers dialogs;
    modules.add(QStringLiteral("recorder"), QStringLiteral("recorder.so"));
    ComPtr<IUnknown> object;
    EXPECT_EQ(Server_QueryInterface(IID_IZRNServer, object.putVoid()), E_FAIL); // no server yet

    ComPtr<TFakeConfig> config = MakeCom<TFakeConfig>();
    ComPtr<TAppServer> server = MakeServer(config.get(), modules.folder());
    QSignalSpy added(server.get(), &TAppServer::InterfaceProviderAdded);
    QSignalSpy removed(server.get(), &TAppServer::InterfaceProviderRemoved);
    ComPtr<TPathsProvider> first = MakeCom<TPathsProvider>(QStringLiteral("first"));
    ComPtr<TPathsProvider> second = MakeCom<TPathsProvider>(QStringLiteral("second"));
    EXPECT_EQ(server->AddInterfaceProvider(nullptr), E_FAIL);
    EXPECT_EQ(server->AddInterfaceProvider(first.As<IUnknown>().get()), S_OK);
    // The same object handed over through another interface is recognised as already present. The
    // call still answers S_OK, but neither the count nor the signal changes: three accepted calls
    // give two providers and two signals.
    EXPECT_EQ(server->AddInterfaceProvider(static_cast<IHostPaths *>(first.get())),
              S_OK); // duplicate: ignored
    EXPECT_EQ(server->AddInterfaceProvider(second.As<IUnknown>().get()), S_OK);
    EXPECT_EQ(server->InterfaceProviderCount(), 2);
    EXPECT_EQ(added.count(), 2);

    ComPtr<IZRNServer> viaExport;
    ASSERT_EQ(Server_QueryInterface(IID_IZRNServer, viaExport.putVoid()), S_OK);
    EXPECT_EQ(viaExport.get(), static_cast<IZRNServer *>(server.get()));
    ComPtr<IZRNConfig> viaConfig;
    ASSERT_EQ(Server_QueryInterface(IID_IZRNConfig, viaConfig.putVoid()), S_OK);
    EXPECT_EQ(viaConfig.get(), static_cast<IZRNConfig *>(config.get()));
    ComPtr<IHostPaths> paths;
    ASSERT_EQ(Server_QueryInterface(IID_IHostPaths, paths.putVoid()), S_OK);
    QString tag;
    paths->GetWorkDirectory(&tag);
    EXPECT_EQ(tag, QStringLiteral("first")); // the first provider wins

    ComPtr<IFixtureService> service;
    // With a server present an interface nobody offers gives E_NOINTERFACE, whereas without a
    // server the answer is E_FAIL. The same query succeeds once Recorder3 is loaded, because the
    // modules are asked too.
    EXPECT_EQ(Server_QueryInterface(IID_IFixtureService, service.putVoid()), E_NOINTERFACE);
    ComPtr<IZRNModule> module;
    server->CreateModule(CLSID_Recorder3, module.put());
    ASSERT_EQ(Server_QueryInterface(IID_IFixtureService, service.putVoid()), S_OK); // a loaded module's
    QString owner;
    service->GetOwner(&owner);
    EXPECT_EQ(owner, QStringLiteral("R3"));
    service = nullptr;
    module = nullptr;
    // This is a reference to the server itself. Kept, it would hold the server alive after the
    // variable below is cleared, and the query expected to fail would still find it.
    viaExport = nullptr;

    server->StopServer();
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(server->InterfaceProviderCount(), 0);
    server = nullptr;
    EXPECT_EQ(Server_QueryInterface(IID_IZRNServer, object.putVoid()), E_FAIL); // gone
    // The missing output pointer is reported even though there is no server either, so the
    // argument check comes before the search for the server.
    EXPECT_EQ(Server_QueryInterface(IID_IZRNServer, nullptr), E_POINTER);
}

} // namespace

// The scan's and the worker's list of a folder's module files names the files
// QDir's "*.so" filter named: any case, hidden ones, no folders, by name.
TEST(ModuleFilesIn, NamesTheFilesTheWildcardNamed)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const char *name : {"b.so", "A.SO", ".so", ".hidden.so", "c.so.1", "d.txt", "eso", "f.So"}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A folder whose name fits the pattern, to show that the names alone do not decide.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("g.so")));
    const QStringList wildcard =
        QDir(folder.path()).entryList({QStringLiteral("*.so")}, QDir::Files | QDir::Hidden, QDir::Name);
    EXPECT_EQ(ModuleFilesIn(folder.path()), wildcard);
    // The list is also spelled out, so that the test does not rest on QDir alone. "c.so.1" does
    // not end in ".so" and "eso" lacks the dot, while ".so" fits with nothing before the dot.
    // ".hidden.so" precedes ".so" because h sorts before s.
    EXPECT_EQ(ModuleFilesIn(folder.path()),
              (QStringList{QStringLiteral(".hidden.so"), QStringLiteral(".so"), QStringLiteral("A.SO"),
                           QStringLiteral("b.so"), QStringLiteral("f.So")}));
    // A folder that does not exist gives an empty list and no error, so a caller can scan it
    // without checking first.
    EXPECT_TRUE(ModuleFilesIn(folder.filePath(QStringLiteral("missing"))).isEmpty());
}
