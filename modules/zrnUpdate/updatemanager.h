// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "modules/zrnUpdate/updateclient.h"
#include "platform/modulekit/zrn_updateintf.h"
#include "platform/modulekit/zrnevent.h"
#include "platform/modulekit/zrnmodule.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <functional>
#include <memory>
#include <optional>

class TTBCustomItem;
class TZRNItemManager;

namespace zrnupdate {

// {66609F1D-198F-4DD7-88DE-9F349EA946AC}: the module object's class.
inline constexpr CLSID CLSID_ZRNUpdateManager = MakeGUID("{66609F1D-198F-4DD7-88DE-9F349EA946AC}");

// Below this many free bytes on the program's disk an installation asks first.
inline constexpr qint64 UpdateDiskSpaceFloor = 2147483648LL;

// The free bytes the user may use on the disk of a folder, and that disk's
// root; nullopt when they cannot be told. Replaceable for a test; returns the
// previous probe (an empty one restores the disk's own answer).
struct TDiskSpace
{
    qint64 available = 0;
    QString root;
};
using TDiskSpaceProbe = std::function<std::optional<TDiskSpace>(const QString &folder)>;
TDiskSpaceProbe SetDiskSpaceProbe(TDiskSpaceProbe probe);

// True when the disk of the program's folder has 2 GB free, or the user
// agrees to go on (the remembered question).
bool ConfirmDiskSpace();

// The folder "Каталог обновлений" opens: "КаталогФайлов" of
// "Настройки\Обновление", by default "<PROGRAMDATA>/BVS/ZRNUpdateService/Files"
// (PROGRAMDATA without its trailing separator; /var/lib when it is not set).
QString UpdateFilesFolder();

// Whether the host supports updates (true unless the host's IUpdateSupport says no).
bool UpdateSupported();

// The update module's data module: the 7-second check and the menu item
// "Помощь" > "Каталог обновлений".
class TdmUpdate final : public QObject
{
    Q_OBJECT
public:
    explicit TdmUpdate(IZRNServer *server, QObject *parent = nullptr);
    ~TdmUpdate() override;

    QTimer *CheckTimer = nullptr;
    TTBCustomItem *miShowManager = nullptr;

    void CheckTimerTimer();
    void miShowManagerClick();

private:
    void onStartProcessing(TZRNEvent &event);

    ComPtr<IZRNServer> m_server;
    TTBCustomItem *m_menu = nullptr;
    std::unique_ptr<TZRNItemManager> m_items;
    ComPtr<TZRNEvent> m_startProcessing;
};

// The module object of zrnUpdate: connects the program to the update service.
class TZRNUpdateManager final : public TZRNModule,
                                public IUpdateManager,
                                public IUpdateCheck,
                                public IUpdateExitAction,
                                public IUpdateModuleQuery,
                                public IUpdatePackages
{
public:
    TZRNUpdateManager();
    ~TZRNUpdateManager() override;

    void Initialize() override;

    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        return TZRNModule::QueryInterface(iid, object);
    }
    ULONG AddRef() override { return TZRNModule::AddRef(); }
    ULONG Release() override { return TZRNModule::Release(); }

    HRESULT Connect(IZRNServer *server) override;

    // IUpdateManager
    HRESULT RegisterModuleInfo(IUnknown *info) override;
    HRESULT CheckUpdates() override;
    HRESULT IsExitActionPending() override;
    HRESULT PassApplicationName(int n) override;
    // IUpdateCheck
    HRESULT CheckServiceVersion(const QString &version) override;
    HRESULT RunCheck() override;
    // IUpdateExitAction
    HRESULT QueryModuleState(IUnknown *info) override;
    HRESULT RequestModuleInstall(IUnknown *info) override;
    HRESULT ConfirmExitAndInstall() override;
    HRESULT ConfirmExitAndUpdate() override;
    // IUpdateModuleQuery
    HRESULT QueryModule(IUnknown *info) override;
    // IUpdatePackages
    HRESULT Package(int number, const QString &text) override;

    // 0 none, 1 install at exit, 2 update at exit.
    int ExitAction() const { return m_exitAction; }
    TZRNUpdateClient *Client() const { return m_client.get(); }
    // Whether the module has looked for the service on the session bus.
    bool ServiceLookedFor() const { return m_serviceLookedFor; }
    TdmUpdate *DataModule() const { return m_dm.get(); }

    // Announces the modules to the service and fires "SERVICECONNECT".
    void ServiceConnect();

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
    HRESULT DoConnect() override;
    void OnStopProcessing() override;
    void OnPythonInit() override;

private:
    bool serviceRuns();
    // The service's client: looked for on the session bus at the first call.
    TZRNUpdateClient *lookedUpClient();
    // The client once the start's connection to the service is made: a start
    // leaves the search, the connection and the version's check to its idle
    // moment, and the first caller before it makes them.
    TZRNUpdateClient *startedClient();
    // The connection of "BEFOREAPPSTART", and the announcement of
    // "STARTPROCESSING" when that came first.
    void connectService();
    void onBeforeAppStart(TZRNEvent &event);
    void onBeforeClearManagers(TZRNEvent &event);
    void checkServiceVersion();
    HRESULT confirmExit(const QString &question, int action);

    int m_exitAction = 0;
    std::unique_ptr<TdmUpdate> m_dm;
    std::unique_ptr<TZRNUpdateClient> m_client;
    bool m_serviceLookedFor = false;
    bool m_connectAtIdle = false;        // connectService waits for the start's idle moment
    bool m_serviceConnectAtIdle = false; // and ServiceConnect after it
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // for the idle task
    QList<ComPtr<TZRNEvent>> m_events;
};

} // namespace zrnupdate
