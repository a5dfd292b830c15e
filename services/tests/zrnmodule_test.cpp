// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/modulekit/zrnmodule.h"
#include "services/tests/moduletestsupport.h"

#include <gtest/gtest.h>

namespace {

// A server that records subscriptions and answers the host services it is given.
class TRecordingServer final : public TInterfacedObject<IZRNServer>
{
public:
    // The host calls that the tests below do not need answer E_NOTIMPL, so a module that came to
    // depend on one would get a failure rather than a made-up success.
    HRESULT LoadModules() override { return E_NOTIMPL; }
    HRESULT UnloadModules() override { return E_NOTIMPL; }
    int GetModuleCount() override { return 0; }
    HRESULT GetModule(int, IUnknown **) override { return E_NOTIMPL; }
    HRESULT CreateModule(REFCLSID, IZRNModule **) override { return E_NOTIMPL; }
    HRESULT GetStatus(int *) override { return E_NOTIMPL; }
    HRESULT SetStatus(int) override { return E_NOTIMPL; }
    HRESULT ReloadModules(int) override { return E_NOTIMPL; }
    HRESULT StopServer() override { return E_NOTIMPL; }
    HRESULT AddInterfaceProvider(IUnknown *) override { return E_NOTIMPL; }
    // The two lists grow together, so index i names the event of handler i, and fire() relies on
    // that pairing. The ComPtr keeps a reference, which lets a handler outlive the module that
    // subscribed it.
    HRESULT SubscribeEvent(const QString &name, IUnknown *handler) override
    {
        names.append(name);
        handlers.append(ComPtr<IUnknown>(handler));
        return S_OK;
    }
    HRESULT FireEvent(const QString &) override { return E_NOTIMPL; }

    // Runs the handlers subscribed under `name` as the server would; the
    // result the handlers left.
    int fire(const QString &name, HRESULT *answer = nullptr)
    {
        // With no matching subscription this 0 is returned and `answer` stays untouched. That is
        // why tests preset `answer` to E_FAIL before expecting S_OK.
        int result = 0;
        for (qsizetype i = 0; i < names.size(); ++i) {
            // The comparison is exact and case-sensitive: firing "OPENTABLES" does not reach a
            // handler subscribed as "opentables".
            if (names.at(i) != name)
                continue;
            // A fresh parameter starting at 0 for each handler, so none sees the result of the one
            // before. With several handlers under one name, the last one's result and answer are
            // returned.
            ComPtr<TZRNEventParam> param = MakeCom<TZRNEventParam>(0);
            const HRESULT hr =
                handlers.at(i).As<IZRNAction>()->Execute(static_cast<IEventParam *>(param.get()));
            if (answer)
                *answer = hr;
            result = param->Result();
        }
        return result;
    }

    QStringList names;
    QList<ComPtr<IUnknown>> handlers;
    ComPtr<TRecordingMessages> messages = MakeCom<TRecordingMessages>();
    ComPtr<TFakeConfig> config = MakeCom<TFakeConfig>();
    // Empty unless a test fills it; the server then answers E_NOINTERFACE for the window manager,
    // as a host without windows would.
    ComPtr<IUnknown> windowManager;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override
    {
        if (iid == IID_IZRNWindowManager && windowManager)
            return windowManager->QueryInterface(iid, object);
        if (iid == IID_IHostMessages)
            return messages->QueryInterface(iid, object);
        if (iid == IID_IZRNConfig)
            return config->QueryInterface(iid, object);
        return E_NOINTERFACE;
    }
};

class TProbeModule final : public TZRNModule
{
public:
    // `order` 0 means that DoConnect leaves UnloadOrder alone. The flags are set here because
    // Connect reads them when it subscribes.
    explicit TProbeModule(quint32 flags = efServerStarted, HRESULT connectAnswer = S_OK, int order = 0)
        : m_connectAnswer(connectAnswer), m_order(order)
    {
        EventFlags = flags;
        Name = QStringLiteral("Справочники");
        Version = QStringLiteral("1.0");
    }
    QStringList calls;
    bool active = true;
    bool throwOnOpen = false;

protected:
    HRESULT DoConnect() override
    {
        calls.append(QStringLiteral("DoConnect"));
        if (m_order)
            UnloadOrder = m_order;
        // The call is recorded before the answer is given, so `calls` shows an attempt even when
        // the connect is told to fail.
        return m_connectAnswer;
    }
    void OnOpenTables() override
    {
        calls.append(QStringLiteral("OnOpenTables"));
        if (throwOnOpen)
            throw EZRNError(QStringLiteral("Таблицы не открыты"));
    }
    bool TablesActive() override { return active; }

private:
    HRESULT m_connectAnswer;
    int m_order;
};

// The two handle methods answer different numbers so that a test can tell which of them a cached
// handle came from.
class TFakeWindowManager final : public TInterfacedObject<IZRNWindowManager, IZRNWindowHandle>
{
public:
    HRESULT ShowWindow(IZRNWindow *) override { return S_OK; }
    quintptr GetMainWindowHandle() override { return 0x1234; }
    HRESULT RegisterImageList(quintptr, int, int) override { return S_OK; }
    HRESULT GetImageList(quintptr, QObject **) override { return E_FAIL; }
    quintptr GetWindowHandle() override { return 0x5678; }
};

struct TMaskCase
{
    // Goes into the module's EventFlags; `names` is the exact list of subscriptions expected from
    // it, order included.
    quint32 flags;
    QStringList names;
};

class TZRNModuleSubscriptions : public ::testing::TestWithParam<TMaskCase>
{
};

TEST_P(TZRNModuleSubscriptions, SubscribesTheMaskedEventsInFixedOrder)
{
    ComPtr<TRecordingServer> server = MakeCom<TRecordingServer>();
    ComPtr<TProbeModule> module = MakeCom<TProbeModule>(GetParam().flags);
    ASSERT_EQ(module->Connect(server.get()), S_OK);
    EXPECT_EQ(server->names, GetParam().names);
}

// The mask 0 must connect without subscribing, and 0xFFF, twelve bits, must give all twelve names.
// 0x060 sets bits 5 and 6 but gives the names at indexes 6 and 7 of the full list, so a bit's
// number is not its name's position.
INSTANTIATE_TEST_SUITE_P(
    Masks, TZRNModuleSubscriptions,
    ::testing::Values(TMaskCase{efServerStarted, {QStringLiteral("SERVERSTARTED")}}, TMaskCase{0, {}},
                      TMaskCase{0x060, {QStringLiteral("SERVERSTARTED"), QStringLiteral("CLOSETABLES")}},
                      TMaskCase{0xFFF, QStringList{"BEFORESTOPSERVER", "STOPSERVER", "STARTPROCESSING",
                                                   "STOPPROCESSING", "NOWINDOW", "SERVERSTART",
                                                   "SERVERSTARTED", "CLOSETABLES", "PYTHONINIT",
                                                   "CREATETABLES", "OPENTABLES", "ACTIVETABLES"}}));

TEST(TZRNModule, ConnectStoresServerFillsCacheAndAnswersDoConnect)
{
    // Declared outside the inner block so that the server outlives the module, and the emptied
    // cache after the block can only come from the module's end.
    ComPtr<TRecordingServer> server = MakeCom<TRecordingServer>();
    {
        ComPtr<TProbeModule> module = MakeCom<TProbeModule>(efServerStarted, S_OK, 4);
        EXPECT_EQ(module->Connect(nullptr), E_POINTER);
        // The null server is refused before DoConnect is reached, so the module's own connect code
        // need not expect one.
        EXPECT_TRUE(module->calls.isEmpty());
        ASSERT_EQ(module->Connect(server.get()), S_OK);
        // DoConnect set this 4 during Connect, so the order has to be read after connecting.
        EXPECT_EQ(module->GetUnloadOrder(), 4);
        EXPECT_EQ(ZRNServices().Server.get(), server.get());
        EXPECT_TRUE(ZRNServices().HostMessages);
        EXPECT_TRUE(ZRNServices().Config);
        EXPECT_FALSE(ZRNServices().WindowManager); // not given: stays empty
        QString name;
        EXPECT_EQ(module->GetName(&name), S_OK);
        EXPECT_EQ(name, QStringLiteral("Справочники"));
        EXPECT_EQ(module->GetVersion(nullptr), E_POINTER);
    }
    EXPECT_FALSE(ZRNServices().Server); // a destroyed module releases the file's cache
}

TEST(TZRNModule, ConnectWithParamAnswersWhatConnectAnswered)
{
    // regression: a failing connect used to be reported as success
    ComPtr<TRecordingServer> server = MakeCom<TRecordingServer>();
    ComPtr<TProbeModule> module = MakeCom<TProbeModule>(efServerStarted, E_ABORT);
    EXPECT_EQ(module->ConnectWithParam(server.get(), 7), E_ABORT);
    // The parameter is kept although the connect failed, while the unload order stays at 0.
    EXPECT_EQ(module->GetParam(), 7);
    EXPECT_EQ(module->GetUnloadOrder(), 0);
}

TEST(TZRNModule, ActiveTablesAnswersThroughTablesActive)
{
    ComPtr<TRecordingServer> server = MakeCom<TRecordingServer>();
    ComPtr<TProbeModule> module = MakeCom<TProbeModule>(efActiveTables);
    module->Connect(server.get());
    // The verdict travels in the event's result, not in the HRESULT of Execute. S_OK is 0, which
    // fire() also gives without a subscriber; the E_FAIL below is what proves that the handler
    // runs and asks TablesActive anew each time.
    EXPECT_EQ(server->fire(QStringLiteral("ACTIVETABLES")), S_OK);
    module->active = false;
    EXPECT_EQ(server->fire(QStringLiteral("ACTIVETABLES")), E_FAIL);
}

TEST(TZRNModule, HandlerErrorIsShownOnceAndTheEventAccepted)
{
    ComPtr<TRecordingServer> server = MakeCom<TRecordingServer>();
    ComPtr<TProbeModule> module = MakeCom<TProbeModule>(efOpenTables);
    module->Connect(server.get());
    module->throwOnOpen = true;
    // Starts as a failure so that the S_OK expected below must have been written by Execute. The
    // error text goes to the host's messages and the event's result stays 0.
    HRESULT answer = E_FAIL;
    EXPECT_EQ(server->fire(QStringLiteral("OPENTABLES"), &answer), 0);
    EXPECT_EQ(answer, S_OK);
    EXPECT_EQ(server->messages->m_texts, QStringList{QStringLiteral("Таблицы не открыты")});
}

TEST(TZRNModule, SubscriptionsOutliveTheModuleWithoutCallingIt)
{
    ComPtr<TRecordingServer> server = MakeCom<TRecordingServer>();
    {
        ComPtr<TProbeModule> module = MakeCom<TProbeModule>(efOpenTables);
        // The server now holds a reference to the module's event object, which therefore survives
        // the block while the module does not.
        module->Connect(server.get());
    }
    HRESULT answer = E_FAIL;
    server->fire(QStringLiteral("OPENTABLES"), &answer); // would reach a destroyed module
    EXPECT_EQ(answer, S_OK);
}

TEST(TZRNModule, ServerStartedTakesTheMainWindowHandle)
{
    ComPtr<TRecordingServer> server = MakeCom<TRecordingServer>();
    // Must be set before Connect, since the main form handle is expected right after it. The
    // application handle is expected only once SERVERSTARTED has fired, which the probe's default
    // flags subscribe.
    server->windowManager = MakeCom<TFakeWindowManager>().As<IUnknown>();
    ComPtr<TProbeModule> module = MakeCom<TProbeModule>();
    module->Connect(server.get());
    EXPECT_EQ(ZRNMainFormHandle(), 0x5678u);
    server->fire(QStringLiteral("SERVERSTARTED"));
    EXPECT_EQ(ZRNApplicationHandle(), 0x1234u);
}

struct TMethodTarget
{
    // The incremented count is the result, so a first call gives 1 and cannot be mistaken for the
    // 0 of a handler that did not run.
    void handle(TZRNEvent &e) { e.Result = ++calls; }
    int calls = 0;
};

TEST(TZRNEvent, MethodHandlerRunsOnItsObject)
{
    ComPtr<TRecordingServer> server = MakeCom<TRecordingServer>();
    // Stands in for a module's Connect: an event subscribes through the cached server, so this
    // must come before Create. The matching ClearZRNServices at the end keeps the server from
    // leaking into the next test.
    SetZRNServer(server.get());
    TMethodTarget target;
    ComPtr<TZRNEvent> event = TZRNEvent::Create(QStringLiteral("NOWINDOW"), &TMethodTarget::handle, &target);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->HandlerObject(), &target);
    EXPECT_EQ(server->fire(QStringLiteral("NOWINDOW")), 1);
    // The server still holds the event after this and executes it; only the way to `target` is
    // cut, so the result stays 0 and `calls` stays 1.
    event->Detach();
    EXPECT_EQ(server->fire(QStringLiteral("NOWINDOW")), 0);
    EXPECT_EQ(target.calls, 1);
    ClearZRNServices();
}

TEST(TZRNEvent, ExecuteCopiesTheResultInAndOut)
{
    ComPtr<TRecordingServer> server = MakeCom<TRecordingServer>();
    SetZRNServer(server.get());
    // A value that the parameter never holds, so 5 can only come from the handler having run.
    int seen = -1;
    ComPtr<TZRNEvent> event = TZRNEvent::CreateWithHandler(
        QStringLiteral("opentables"),
        [&](TZRNEvent &e) {
            seen = e.Result;
            e.Result = 3;
        },
        nullptr);
    ASSERT_TRUE(event);
    // The name reaches the server as it was given, without a change of case.
    EXPECT_EQ(server->names, QStringList{QStringLiteral("opentables")});
    // The 5 is copied into e.Result before the handler runs, and the 3 it leaves is copied back to
    // the parameter afterwards.
    ComPtr<TZRNEventParam> param = MakeCom<TZRNEventParam>(5);
    EXPECT_EQ(event->Execute(static_cast<IEventParam *>(param.get())), S_OK);
    EXPECT_EQ(seen, 5);
    EXPECT_EQ(param->Result(), 3);
    EXPECT_EQ(event->Execute(nullptr), S_OK); // without a parameter object
    ClearZRNServices();
}

TEST(TZRNEvent, ForeignExceptionIsAFailingAnswer)
{
    ComPtr<TRecordingServer> server = MakeCom<TRecordingServer>();
    SetZRNServer(server.get());
    // An int is not an EZRNError: it must not escape from Execute, but it becomes a failing
    // HRESULT and no message is shown, unlike the handler error tested above.
    ComPtr<TZRNEvent> event = TZRNEvent::CreateWithHandler(
        QStringLiteral("X"), [](TZRNEvent &) { throw 42; }, nullptr);
    ComPtr<TZRNEventParam> param = MakeCom<TZRNEventParam>(0);
    EXPECT_TRUE(FAILED(event->Execute(static_cast<IEventParam *>(param.get()))));
    EXPECT_TRUE(server->messages->m_texts.isEmpty());
    ClearZRNServices();
}

TEST(TZRNEvent, WithoutServerNothingIsSubscribed)
{
    // The cache is shared by the tests of this binary, so it is emptied first instead of relying
    // on what ran before.
    ClearZRNServices();
    EXPECT_FALSE(TZRNEvent::CreateForProc(QStringLiteral("STOPSERVER"), [](TZRNEvent &) {}));
}

// Classes of this test binary's own kit registry.
constexpr CLSID CLSID_KitProbeA = MakeGUID("{7B2E0001-1111-4C1D-9A11-00000000000A}");
constexpr CLSID CLSID_KitProbeB = MakeGUID("{7B2E0001-1111-4C1D-9A11-00000000000B}");

class TKitProbe final : public TZRNModule
{
public:
    // Sets the name outside a constructor, so finding it on a created object shows that the
    // factory path called Initialize.
    void Initialize() override { Name = QStringLiteral("kit probe"); }
};

// Registered during static initialization, before a test runs. Objects in one source file are
// initialized in the order of their definitions, so swapping these two lines would break the order
// check below.
const TComObjectRegistration<TKitProbe> s_kitProbeA(CLSID_KitProbeA);
const TComObjectRegistration<TKitProbe> s_kitProbeB(CLSID_KitProbeB);

TEST(TComObjectFactory, ListsClassesAndCountsLiveObjects)
{
    int count = -1;
    // Without a buffer the count comes back as 0, not as the number of classes, so this call
    // cannot be used to size one.
    ZRNGetModuleCLSIDs(nullptr, &count);
    EXPECT_EQ(count, 0);
    // The size is not passed to the call, so 64 must be room enough for the classes registered in
    // this binary. Only the first `count` entries are searched.
    std::vector<CLSID> buffer(64);
    ZRNGetModuleCLSIDs(buffer.data(), &count);
    const auto end = buffer.begin() + count;
    const auto a = std::find(buffer.begin(), end, CLSID_KitProbeA);
    EXPECT_NE(a, end);
    EXPECT_EQ(std::next(a), std::find(buffer.begin(), end, CLSID_KitProbeB)); // registration order

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(ZRNDllGetClassObject(CLSID_KitProbeA, IID_IClassFactory, factory.putVoid()), S_OK);
    EXPECT_EQ(ZRNDllGetClassObject(MakeGUID("{7B2E0001-1111-4C1D-9A11-0000000000FF}"), IID_IClassFactory,
                                   factory.putVoid()),
              CLASS_E_CLASSNOTAVAILABLE);
    // The failed lookup was handed the same pointer, so the factory is fetched again before it is
    // used.
    ASSERT_EQ(ZRNDllGetClassObject(CLSID_KitProbeA, IID_IClassFactory, factory.putVoid()), S_OK);
    // Taken once the factory is held, so the differences below measure only the module and the
    // lock.
    const int before = ComFileObjectCount();
    ComPtr<IZRNModule> module;
    // Any non-null outer object will do; it only has to make the request an aggregation, which is
    // refused.
    ComPtr<IUnknown> outer = MakeCom<TRecordingMessages>().As<IUnknown>();
    EXPECT_EQ(factory->CreateInstance(outer.get(), IID_IZRNModule, module.putVoid()), CLASS_E_NOAGGREGATION);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IZRNModule, module.putVoid()), S_OK);
    QString name;
    module->GetName(&name);
    EXPECT_EQ(name, QStringLiteral("kit probe")); // Initialize ran
    EXPECT_EQ(ComFileObjectCount(), before + 1);
    EXPECT_EQ(ZRNDllCanUnloadNow(), S_FALSE);
    // With the module gone, the one extra count seen next comes from LockServer alone: a lock
    // weighs as much as a live object.
    module = nullptr;
    factory->LockServer(1);
    EXPECT_EQ(ComFileObjectCount(), before + 1);
    factory->LockServer(0);
    EXPECT_EQ(ComFileObjectCount(), before);
}

TEST(TComObjectFactory, ACreatorThatRaisesIsAnswered)
{
    // Built directly, without the registry, so that the creator can be one that throws. The error
    // must end as E_FAIL with the out pointer empty.
    ComPtr<TComObjectFactory> factory = MakeCom<TComObjectFactory>(
        CLSID_KitProbeA, []() -> ComPtr<IUnknown> { throw EZRNError(QStringLiteral("нет лицензии")); });
    ComPtr<IUnknown> object;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, object.putVoid()), E_FAIL);
    EXPECT_FALSE(object);
}

} // namespace
