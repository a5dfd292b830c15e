// SPDX-License-Identifier: GPL-3.0-or-later
// The update service client against the fake service on a private bus: the
// versions, the module lists by kind, the service's events and whom they are
// taken from, the old service, the checks, the proxy, the run at exit; and the
// disk-space question of the update module.
#include "modules/zrnUpdate/tests/fakeupdateservice.h"
#include "modules/zrnUpdate/updateclient.h"
#include "modules/zrnUpdate/updatemanager.h"
#include "framework/core/hostserver.h"
#include "services/modules/appserver.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/qtapp.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QCoreApplication>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace zrnupdate;

namespace {

// --- versions -------------------------------------------------------------------------------------

struct TVersionCase
{
    // The two version texts and whether the first is strictly above the second; equal versions
    // expect false.
    const char *version;
    const char *than;
    bool greater;
};

class UpdateVersion : public ::testing::TestWithParam<TVersionCase>
{
};

TEST_P(UpdateVersion, ComparesPartByPartAsNumbers)
{
    const TVersionCase &c = GetParam();
    EXPECT_EQ(IsVersionGreater(QLatin1String(c.version), QLatin1String(c.than)), c.greater)
        << c.version << " > " << c.than;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateVersion,
    ::testing::Values(TVersionCase{"1.10", "1.9", true},           // numbers, not text
                      TVersionCase{"1.9", "1.10", false},          //
                      TVersionCase{"2", "1.9.9.9", true},          // a missing part counts 0
                      TVersionCase{"1..2", "1.0.2", false},        // an empty part counts 0: equal
                      TVersionCase{"1.x.3", "1.0.2", true},        // a part not a number counts 0
                      TVersionCase{"1.70000", "1.0", false},       // an overlong part: unreadable, 0
                      TVersionCase{"1.2.3.4.5", "0.0.0.1", false}, // five parts: unreadable
                      TVersionCase{"0.0.0.1", "", true},           // an empty version is 0
                      TVersionCase{"1.0.01.06", "1.0.1.6", false}));

// --- the host's modules ---------------------------------------------------------------------------

// Module information that answers none of the flag interfaces.
class TBareInfo final : public TInterfacedObject<IModuleInfo>
{
public:
    HRESULT GetName(QString *name) override
    {
        *name = QStringLiteral("BARE");
        return S_OK;
    }
    HRESULT GetComment(QString *comment) override
    {
        comment->clear();
        return S_OK;
    }
    HRESULT GetVersion(QString *version) override
    {
        *version = QStringLiteral("1.0");
        return S_OK;
    }
    bool IsInstalled() override { return true; }
    // Neither S_OK nor S_FALSE: the update list must still take this module, while the S_FALSE of
    // a disabled TFakeModuleInfo keeps that one out.
    HRESULT Prepare() override { return E_NOTIMPL; }
    HRESULT NotifyUpdate(int) override { return E_NOTIMPL; }
};

// Each module differs from PLAIN in one setting, so a name missing from a list, or added to it,
// points at the one condition responsible.
TEST(UpdateModuleLists, EachKindChoosesItsModules)
{
    const auto list = MakeCom<TFakeModuleList>();
    auto add = [&](const char *name, auto change) {
        auto info = MakeCom<TFakeModuleInfo>(QLatin1String(name), QStringLiteral("1.0"));
        change(*info);
        list->RegisterInfo(info.get());
    };
    add("PLAIN", [](TFakeModuleInfo &) {});
    add("MANUAL", [](TFakeModuleInfo &i) { i.autoUpdate = false; });
    add("OFF", [](TFakeModuleInfo &i) { i.enabled = false; });
    add("UNLISTED", [](TFakeModuleInfo &i) { i.listed = false; });
    add("GONE", [](TFakeModuleInfo &i) { i.available = false; });
    add("ASKED", [](TFakeModuleInfo &i) { i.SetTag(1); });
    list->RegisterInfo(MakeCom<TBareInfo>().get());
    // The names come in the order of registration, since the fake enumerator walks the list from
    // its start; the expected texts depend on that order.
    auto names = [](TEnumModules &&kind) {
        QStringList chosen;
        for (const TUpdateModuleEntry &e : kind.Entries())
            chosen << e.name;
        return chosen.join(u',');
    };
    EXPECT_EQ(names(TEnumModules(list.get())), QStringLiteral("PLAIN,MANUAL,OFF,UNLISTED,GONE,ASKED,BARE"));
    // MANUAL, OFF, UNLISTED and GONE each fail one condition of an update. The support list below
    // drops only MANUAL and GONE, so being disabled or not installed does not matter there.
    EXPECT_EQ(names(TUpdateList(list.get())), QStringLiteral("PLAIN,ASKED,BARE"));
    EXPECT_EQ(names(TSupportList(list.get())), QStringLiteral("PLAIN,OFF,UNLISTED,ASKED,BARE"))
        << "a module without the flag interfaces counts as available, updatable and updated automatically";
    // The tag set to 1 is what brings ASKED in; the flags alone, as PLAIN has them, are not
    // enough.
    EXPECT_EQ(names(TInstallList(list.get())), QStringLiteral("ASKED"));

    TEnumModules none(nullptr);
    QString name, version;
    EXPECT_EQ(none.Next(&name, &version), S_FALSE) << "a missing list ends at once";
    // Unlike the missing list above, this one exists but answers EnumInfos with S_FALSE and a null
    // enumerator, which must end the walk just the same.
    TEnumModules empty(MakeCom<TFakeModuleList>().get());
    EXPECT_EQ(empty.Next(&name, &version), S_FALSE);
}

// --- the client and the fake service --------------------------------------------------------------

struct TFiredEvent
{
    QString event, module, version, comment, detail1, detail2;
    // Its meaning depends on the event: for MODULEDOWNLOAD 0 is an update and 1 a new
    // installation, for MODULEPROGRESS it is the progress. The two details are filled only by
    // FireErrorEvent.
    int flag;
};

class UpdateClientBus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Asking for the address also starts the daemon and sets the environment variable, so it
        // comes before anything looks for the service on the session bus.
        if (PrivateSessionBusAddress().isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        // RunInstall goes through once per process, and the tests may share one process; without
        // the reset an earlier test's run would make a later one answer S_FALSE.
        TZRNUpdateClient::ResetRunGuards();
        list = MakeCom<TFakeModuleList>();
        // The callback hands out the fixture's list at each call, so modules a test adds after
        // connecting are seen as well.
        host.ModuleList = [this] { return ComPtr<IModuleInfoRegistry>(list.get()); };
        // The proxy's data is filled in even when proxyUsed is false, so it is up to the client
        // not to pass it on in that case.
        host.Proxy = [this](bool *use, QString *address, QString *port, QString *user, QString *password) {
            *use = proxyUsed;
            *address = QStringLiteral("proxy.example");
            *port = QStringLiteral("3128");
            *user = QStringLiteral("broker");
            *password = QStringLiteral("pr0xy-secret");
            return true;
        };
        host.ApplicationName = [](QString *name) {
            *name = QStringLiteral("DECLDESK");
            return S_OK;
        };
        host.HostInfo = [] { return ComPtr<IModuleInfo>(); };
        host.FireEvent = [this](const QString &e, const QString &m, const QString &v, const QString &c,
                                int f) {
            fired.append({e, m, v, c, {}, {}, f});
            return true;
        };
        host.FireErrorEvent = [this](const QString &e, const QString &m, const QString &v, const QString &c,
                                     const QString &d1, const QString &d2, int f) {
            fired.append({e, m, v, c, d1, d2, f});
            return true;
        };
        // Shown as a real message, so that the test can look for its text among the recorded
        // dialogs.
        host.NoUpdatesMessage = [] { ShowInfoMsg(QStringLiteral("Обновлений не найдено")); };
    }

    // The returned object is the one in the list, so a test can change its flags or read its marks
    // after registration.
    ComPtr<TFakeModuleInfo> addModule(const QString &name, const QString &version)
    {
        auto info = MakeCom<TFakeModuleInfo>(name, version);
        list->RegisterInfo(info.get());
        return info;
    }

    // The client on the running service, connected.
    std::unique_ptr<TZRNUpdateClient> connectedClient()
    {
        if (!service.Start())
            return nullptr;
        // The fake service runs inside the test process, so its program lies in the test's own
        // folder, and that is the folder to search.
        const TUpdateServiceRef found = FindUpdateService(QCoreApplication::applicationDirPath());
        EXPECT_FALSE(found.owner.isEmpty()) << "the service of this user from the test's folder";
        auto client = std::make_unique<TZRNUpdateClient>(found, host);
        // The result is not checked here: with a service that is too old the client stays unbound
        // and is still returned, for the test to examine.
        client->Connect();
        return client;
    }

    QStringList firedNames() const
    {
        QStringList names;
        for (const TFiredEvent &e : fired)
            names << e.event;
        return names;
    }

    // The client is a local of each test and goes before these members, which its host callbacks
    // and its connection to the service still use.
    TDialogAnswers dialogs;
    TFakeUpdateService service;
    ComPtr<TFakeModuleList> list;
    TUpdateClientHost host;
    QList<TFiredEvent> fired;
    bool proxyUsed = true;
};

TEST_F(UpdateClientBus, AServiceOutsideTheProgramFolderIsNotTaken)
{
    ASSERT_TRUE(service.Start());
    // Finding the service with the right folder first shows that it is there, so the empty result
    // below comes from the folder alone.
    EXPECT_FALSE(FindUpdateService(QCoreApplication::applicationDirPath()).owner.isEmpty());
    TTestWorkplace wp;
    EXPECT_TRUE(FindUpdateService(wp.path(QStringLiteral("elsewhere"))).owner.isEmpty())
        << "its program does not lie in the configured folder";
    // The fake service does not log introspection, so this speaks only of calls to the service's
    // own methods.
    EXPECT_TRUE(service.Calls().isEmpty()) << "nothing was sent to it";
}

TEST_F(UpdateClientBus, OffersOfTheServiceReachTheScriptsAndMarkTheModule)
{
    const auto client = connectedClient();
    ASSERT_TRUE(client);
    EXPECT_TRUE(service.Calls().contains(QStringLiteral("Advise(%1)").arg(client->ObjectPath())));
    const auto installed = addModule(QStringLiteral("ENVFEE"), QStringLiteral("1.0.0.5"));
    const auto fresh = addModule(QStringLiteral("NEWMOD"), QString());
    const char *events = IfaceServiceEvents;

    EXPECT_EQ(service.CallClient(events, "OnModuleAvailable",
                                 {QStringLiteral("ENVFEE"), QStringLiteral("1.0.0.10")}),
              QVariant(0));
    EXPECT_EQ(
        service.CallClient(events, "OnModuleAvailable", {QStringLiteral("NEWMOD"), QStringLiteral("1.0")}),
        QVariant(0));
    ASSERT_EQ(fired.size(), 2);
    EXPECT_EQ(fired[0].event, QStringLiteral("MODULEDOWNLOAD"));
    EXPECT_EQ(fired[0].version, QStringLiteral("00.10")) << "the module's display text of the version";
    EXPECT_EQ(fired[0].comment, QStringLiteral("Модуль"));
    EXPECT_EQ(fired[0].flag, 0) << "an update";
    EXPECT_EQ(fired[1].flag, 1) << "an empty version: a new installation";
    // One accepted offer leaves exactly one mark of kind 1 on the module.
    EXPECT_EQ(installed->marks, QList<int>{1});

    // not newer, unknown, or from another connection: nothing
    EXPECT_EQ(service.CallClient(events, "OnModuleAvailable",
                                 {QStringLiteral("ENVFEE"), QStringLiteral("1.0.0.5")}),
              QVariant(1));
    EXPECT_EQ(
        service.CallClient(events, "OnModuleAvailable", {QStringLiteral("NOSUCH"), QStringLiteral("9")}),
        QVariant(1));
    // The module is known and 9.0 is newer than its version, so the sender's connection is the
    // only reason left to refuse the call.
    EXPECT_EQ(service.CallClientAsStranger(events, "OnModuleAvailable",
                                           {QStringLiteral("ENVFEE"), QStringLiteral("9.0")}),
              QVariant(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied")));
    EXPECT_EQ(fired.size(), 2);

    // after processing stopped the offers are not taken
    client->ClearState();
    // The client's object still answers calls after ClearState, now with state 0; the offer below
    // is refused because of that state, since 9.0 would otherwise count as newer.
    EXPECT_EQ(service.CallClient(events, "GetState", {}), QVariant(0u));
    EXPECT_EQ(
        service.CallClient(events, "OnModuleAvailable", {QStringLiteral("ENVFEE"), QStringLiteral("9.0")}),
        QVariant(1));
    EXPECT_EQ(fired.size(), 2);
}

TEST_F(UpdateClientBus, ProgressErrorsAndNoUpdatesReachTheScripts)
{
    const auto client = connectedClient();
    ASSERT_TRUE(client);
    // Automatic update is off so that OnModuleResume below has no effect, while progress and
    // errors are still expected for the same module.
    addModule(QStringLiteral("ENVFEE"), QStringLiteral("1.0"))->autoUpdate = false;
    const char *events = IfaceServiceEvents;
    service.CallClient(events, "OnProgress", {QStringLiteral("ENVFEE"), 40});
    service.CallClient(events, "OnModuleError", {QStringLiteral("ENVFEE")});
    service.CallClient(events, "OnModuleException",
                       {QStringLiteral("ENVFEE"), QStringLiteral("сеть"), QStringLiteral("таймаут")});
    service.CallClient(events, "OnModuleResume", {QStringLiteral("ENVFEE"), QStringLiteral("2.0")});
    service.CallClient(events, "OnNoUpdates", {});
    // Five calls give four events: MODULERESUME is the one left out.
    EXPECT_EQ(firedNames(), (QStringList{QStringLiteral("MODULEPROGRESS"), QStringLiteral("MODULEERROR"),
                                         QStringLiteral("MODULEEXCEPTION"), QStringLiteral("NOUPDATES")}))
        << "a resumed download only for a module set to automatic update";
    EXPECT_EQ(fired[0].flag, 40);
    EXPECT_EQ(client->LastProgress(), 40);
    EXPECT_EQ(fired[2].detail1, QStringLiteral("сеть"));
    EXPECT_EQ(fired[2].detail2, QStringLiteral("таймаут"));
    // The client only queues the message during the service's call, so the event loop has to run
    // before the text can be checked.
    ProcessPendingEvents();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Обновлений не найдено")})
        << "shown after the service's call returned";
}

TEST_F(UpdateClientBus, CheckModulesAsksEachModuleAndFallsBackToTheServicesOwnUpdate)
{
    const auto client = connectedClient();
    ASSERT_TRUE(client);
    const auto fee = addModule(QStringLiteral("ENVFEE"), QStringLiteral("1.0.0.1"));
    addModule(QStringLiteral("MANUAL"), QStringLiteral("1.0"))->autoUpdate = false;
    // The fake answers 1 with an unchanged version for whatever it is asked, so neither a module
    // nor the service itself has anything to offer.
    EXPECT_EQ(client->CheckModules(), S_FALSE) << "nothing offered, the service's own update neither";
    EXPECT_FALSE(service.Calls().join(u' ').contains(QStringLiteral("MANUAL")));
    // The service's own update is asked for by the same method, with the version the service
    // reports about itself.
    EXPECT_TRUE(service.Calls().contains(QStringLiteral("QueryModule(ZRNUPDATE_TEST, 1.0.5.0)")));

    // Answer 2 leads to MODULERESUME, answer 0 further down to MODULEDOWNLOAD, and the default 1
    // to no event.
    service.SetQueryAnswer(QStringLiteral("ENVFEE"), 2, QStringLiteral("1.0.0.3"));
    EXPECT_EQ(client->CheckModules(), S_OK);
    EXPECT_EQ(firedNames(), QStringList{QStringLiteral("MODULERESUME")});
    service.SetQueryAnswer(QStringLiteral("ENVFEE"), 0, QStringLiteral("1.0.0.4"));
    fired.clear();
    EXPECT_EQ(client->CheckModules(), S_OK);
    EXPECT_EQ(firedNames(), QStringList{QStringLiteral("MODULEDOWNLOAD")});
    // fired is cleared between the two checks but marks is not, so two marks from each check add
    // up to 4.
    EXPECT_EQ(fee->marks.count(1), 4) << "each answer and each event marks it";

    // ENVFEE goes back to offering nothing, because the service's own update is reported only when
    // no module has one.
    service.SetQueryAnswer(QStringLiteral("ENVFEE"), 1, QStringLiteral("1.0.0.1"));
    service.SetQueryAnswer(QStringLiteral("ZRNUPDATE"), 0, QStringLiteral("1.0.6.0"));
    fired.clear();
    EXPECT_EQ(client->CheckModules(), S_OK);
    ASSERT_EQ(firedNames(), QStringList{QStringLiteral("SERVICEUPDATE")});
    EXPECT_EQ(fired[0].version, QStringLiteral("1.0.6.0"));

    service.ClearCalls();
    EXPECT_EQ(client->RequestServiceCheck(), S_OK);
    // 7 is the number the fake service gave out in Advise; the client has to keep it and send it
    // back here.
    EXPECT_EQ(service.Calls(), QStringList{QStringLiteral("CheckForUpdates(7)")});
    EXPECT_EQ(client->State(), TZRNUpdateClient::ConnectedState | TZRNUpdateClient::CheckRequestedBit);
}

TEST_F(UpdateClientBus, AServiceOlderThanItsFirstInterfaceIsLeftUnbound)
{
    service.Version = QStringLiteral("1.0.0.2");
    const auto client = connectedClient();
    ASSERT_TRUE(client);
    addModule(QStringLiteral("ENVFEE"), QStringLiteral("1.0"));
    EXPECT_FALSE(client->Bound());
    EXPECT_FALSE(client->IsConnected());
    EXPECT_EQ(client->CheckModules(), S_FALSE);
    EXPECT_EQ(client->RunInstall(), S_FALSE);
    EXPECT_EQ(client->RequestServiceCheck(), S_FALSE);
    // The whole log is compared, so an Advise, a module query or a run sent in spite of the old
    // version would fail the test.
    EXPECT_EQ(service.Calls(), QStringList{QStringLiteral("CompareVersion(1.0.0.3)")})
        << "nothing but the question";
}

TEST_F(UpdateClientBus, TheProxyGoesToTheServiceAndTheRunAtExitOncePerProcess)
{
    const auto client = connectedClient();
    ASSERT_TRUE(client);
    addModule(QStringLiteral("ENVFEE"), QStringLiteral("1.0"));
    addModule(QStringLiteral("ASKED"), QStringLiteral("2.0"))->SetTag(1);
    // Drops the calls made while connecting, because the log is compared as a whole below.
    service.ClearCalls();
    client->PassProxy();
    proxyUsed = false;
    client->PassProxy();
    // In the second call the host still supplies the address and the user, yet the expected texts
    // are empty and the port is 0: a proxy not in use must be sent as none.
    EXPECT_EQ(service.Calls(),
              (QStringList{QStringLiteral("SetProxy(proxy.example, 3128, broker, pr0xy-secret)"),
                           QStringLiteral("SetProxy(, 0, , )")}));

    service.ClearCalls();
    EXPECT_EQ(client->RunInstall(), S_OK);
    EXPECT_EQ(client->RunInstall(), S_FALSE) << "once per process";
    // The update run has its own guard, so it still goes through after RunInstall has been used
    // up.
    EXPECT_EQ(client->RunUpdate(), S_OK);
    // RunModules carries the id of this process. The first list holds only the tagged module, the
    // second takes both, since a tagged module also qualifies for an update.
    const QString pid = QString::number(QCoreApplication::applicationPid());
    EXPECT_EQ(service.Calls(),
              (QStringList{QStringLiteral("RunModules([ASKED=2.0], %1, 0)").arg(pid),
                           QStringLiteral("RunModules([ENVFEE=1.0, ASKED=2.0], %1, 0)").arg(pid)}));

    // the service asks for the modules and the host's name
    EXPECT_EQ(service.CallClient(IfaceClientModules, "GetModuleEnumerator", {}), QVariant(true));
    EXPECT_EQ(service.CallClient(IfaceClientHost, "GetApplicationName", {}), QVariant(0));
    EXPECT_EQ(client->Package(7, QStringLiteral("zrnPatch@05.02")), S_OK);
    EXPECT_EQ(service.Calls().last(), QStringLiteral("Package2(zrnPatch@05.02)"));
    EXPECT_EQ(client->Disconnect(), S_OK);
    EXPECT_FALSE(client->IsConnected());
}

TEST_F(UpdateClientBus, AServiceThatCannotCompareVersionsIsComparedByItsVersionText)
{
    // Both settings precede connectedClient, whose first question to the service is already a
    // CompareVersion.
    service.CompareNotImplemented = true;
    service.Version = QStringLiteral("1.0.1.5");
    const auto client = connectedClient();
    ASSERT_TRUE(client);
    EXPECT_TRUE(client->Bound()) << "E_NOTIMPL is not 'older'";
    EXPECT_EQ(client->CompareServiceVersion(QStringLiteral("1.0.01.06")), S_FALSE);
    EXPECT_EQ(client->CompareServiceVersion(QStringLiteral("1.0.1.5")), S_OK);
}

// --- the update module against the service --------------------------------------------------------

TEST_F(UpdateClientBus, TheModuleConnectsAtStartAndAManualCheckStopsTheAutomaticOne)
{
    // The service has to be on the bus before the manager connects, as the manager is expected to
    // have its client right after Connect.
    ASSERT_TRUE(service.Start());
    TTestWorkplace wp;
    ComPtr<zrn_server::TAppServer> server =
        MakeCom<zrn_server::TAppServer>(nullptr, wp.path(QStringLiteral("modules")), false, false);
    auto *host = static_cast<IZRNServer *>(server.get());
    // The query and the disk probe below are replaced for the whole process; the earlier ones are
    // kept and put back at the end, so that other tests do not meet this server.
    const THostServerQuery previous =
        SetHostServerQuery([host](REFIID iid, void **object) { return host->QueryInterface(iid, object); });
    // Exactly the floor counts as enough space, so the disk question does not get in among the
    // dialogs checked here.
    const TDiskSpaceProbe disk = SetDiskSpaceProbe([](const QString &) {
        return std::optional<TDiskSpace>(TDiskSpace{UpdateDiskSpaceFloor, QStringLiteral("/")});
    });
    {
        // The manager lives in this inner block so that it is released while the server query and
        // the probe are still the test's own.
        auto manager = MakeCom<TZRNUpdateManager>();
        manager->Initialize();
        ASSERT_EQ(manager->Connect(host), S_OK);
        ASSERT_TRUE(manager->Client()) << "the service ran at connection";
        // The host's events drive the module in order: this one connects the client,
        // STARTPROCESSING arms the delayed check, STOPPROCESSING clears the state and
        // BEFORCLEARMANAGERS runs the installation.
        host->FireEvent(QStringLiteral("BEFOREAPPSTART"));
        EXPECT_TRUE(manager->Client()->IsConnected());
        host->FireEvent(QStringLiteral("STARTPROCESSING"));
        EXPECT_TRUE(manager->DataModule()->CheckTimer->isActive()) << "the check seven seconds later";
        EXPECT_EQ(manager->DataModule()->CheckTimer->interval(), 7000);

        service.ClearCalls();
        // The manual check has to stop the running timer, or the service would be asked a second
        // time when the seven seconds are over.
        EXPECT_EQ(manager->CheckUpdates(), S_OK);
        EXPECT_FALSE(manager->DataModule()->CheckTimer->isActive()) << "no second, automatic check";
        EXPECT_TRUE(service.Calls().contains(QStringLiteral("CheckForUpdates(7)")));

        dialogs.answer(idNo);
        EXPECT_EQ(manager->ConfirmExitAndInstall(), S_FALSE);
        EXPECT_EQ(dialogs.texts().last(), QStringLiteral("Завершить работу и запустить установку?"));
        // Answering No must leave no exit pending; only the Yes below sets the exit action to 1.
        EXPECT_EQ(manager->IsExitActionPending(), S_FALSE);
        dialogs.answer(idYes);
        EXPECT_EQ(manager->ConfirmExitAndInstall(), S_OK);
        EXPECT_EQ(manager->ExitAction(), 1);

        host->FireEvent(QStringLiteral("STOPPROCESSING"));
        EXPECT_EQ(manager->Client()->State(), 0u);
        // Cleared so that the RunModules call counted below can come only from the last event.
        service.ClearCalls();
        host->FireEvent(QStringLiteral("BEFORCLEARMANAGERS"));
        EXPECT_EQ(service.Calls().filter(QStringLiteral("RunModules(")).size(), 1)
            << "the installation at the end";
        EXPECT_EQ(manager->RegisterModuleInfo(nullptr), E_NOTIMPL);
    }
    SetDiskSpaceProbe(disk);
    SetHostServerQuery(previous);
}

// --- the disk-space question ----------------------------------------------------------------------

TEST(UpdateDiskSpace, BelowTwoGigabytesTheRememberedQuestionDecides)
{
    TTestWorkplace wp;
    TDialogAnswers dialogs;
    // The probe captures this variable by reference, so changing it alters the free space without
    // installing a new probe.
    qint64 free = UpdateDiskSpaceFloor;
    const TDiskSpaceProbe previous = SetDiskSpaceProbe([&free](const QString &) {
        return std::optional<TDiskSpace>(TDiskSpace{free, QStringLiteral("/srv")});
    });
    EXPECT_TRUE(ConfirmDiskSpace()) << "exactly 2 GB pass without a question";
    EXPECT_TRUE(dialogs.shown().isEmpty());

    // One byte below the floor is enough to bring up the question.
    free = UpdateDiskSpaceFloor - 1;
    dialogs.answer(idNo);
    EXPECT_FALSE(ConfirmDiskSpace()) << "a full disk: nothing installed";
    ASSERT_EQ(dialogs.shown().size(), 1);
    // The probe reports /srv and the message shows it with a closing slash.
    EXPECT_EQ(
        dialogs.shown().first().text,
        QStringLiteral("Размер свободного пространства на диске /srv/ менее 2ГБ. Продолжить установку?"));
    EXPECT_EQ(dialogs.shown().first().caption, QStringLiteral("Внимание!"));
    EXPECT_FALSE(dialogs.shown().first().verificationText.isEmpty())
        << "the box that stops further questions";

    // The No given before was not ticked and so not remembered, which is why the question appears
    // once more and takes this answer.
    dialogs.answerAndTick(idYes);
    EXPECT_TRUE(ConfirmDiskSpace());
    EXPECT_TRUE(ConfirmDiskSpace()) << "remembered: no second question";
    // Two dialogs for three checks below the floor: the No, the ticked Yes and then a silent
    // agreement.
    EXPECT_EQ(dialogs.shown().size(), 2);

    SetDiskSpaceProbe([](const QString &) { return std::optional<TDiskSpace>(); });
    EXPECT_TRUE(ConfirmDiskSpace()) << "a disk that cannot be asked agrees";
    // Put back because the probe serves the whole process, and later tests must not get this one's
    // answer.
    SetDiskSpaceProbe(previous);
}

} // namespace
