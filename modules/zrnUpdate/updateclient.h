// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/modulekit/modulesintf.h"
#include "platform/modulekit/zrn_updateintf.h"

#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>

#include <functional>
#include <memory>

// The update module's side of the conversation with the update service, a
// separate program of the same user on the session bus. The service owns a
// well-known bus name; its object answers the interfaces below, each method
// answering an int32 result (an HRESULT: 0 S_OK, 1 S_FALSE, negative errors).
// The client exports one object that the service calls back, after Advise has
// registered it. Nothing the service sends is run: names and versions are
// texts, and every call back is taken only from the service's own
// connection. Main thread.

namespace zrnupdate {

// Bus name, object and interfaces of the service.
inline constexpr char UpdateServiceBusName[] = "org.decldesk.ZRNUpdateService";
inline constexpr char UpdateServicePath[] = "/ZRNUpdateService";
// RunModules(a(ss) modules, u process, i reserved); CheckForUpdates(u cookie);
// QueryModule(s name, s version) -> (i answer, s offered version)
inline constexpr char IfaceZRNUpdate[] = "org.decldesk.ZRNUpdate";
// GetVersion() -> (i, s); CompareVersion(s) -> i
inline constexpr char IfaceServiceVersion[] = "org.decldesk.UpdateServiceVersion";
// AnnounceModule(s name, s version); ExcludeModule(s name)
inline constexpr char IfaceServiceModules[] = "org.decldesk.UpdateServiceModules";
// SetProxy(s address, i port, s user, s password)
inline constexpr char IfaceServiceProxy[] = "org.decldesk.UpdateServiceProxy";
// Package1(s) .. Package6(s)
inline constexpr char IfaceServicePackages[] = "org.decldesk.UpdateServicePackages";
// SetApplicationName(s)
inline constexpr char IfaceServiceApplication[] = "org.decldesk.UpdateServiceApplication";
// Advise(o client) -> (i, u cookie); Unadvise(u cookie)
inline constexpr char IfaceServiceConnection[] = "org.decldesk.UpdateServiceConnection";

// The client's object and interfaces.
inline constexpr char UpdateClientPath[] = "/UpdateClient";
// OnModuleAvailable(s, s), OnModuleResume(s, s), OnProgress(s, i), OnModuleError(s),
// OnNoUpdates(), OnModuleException(s, s, s), GetState() -> u
inline constexpr char IfaceServiceEvents[] = "org.decldesk.UpdateServiceEvents";
// GetModuleEnumerator() -> (b given, a(ss) modules)
inline constexpr char IfaceClientModules[] = "org.decldesk.UpdateClientModules";
// GetApplicationName() -> (i, s)
inline constexpr char IfaceClientHost[] = "org.decldesk.UpdateClientHost";

// One module as it travels on the bus: (name, version).
struct TUpdateModuleEntry
{
    QString name;
    QString version;
    friend bool operator==(const TUpdateModuleEntry &, const TUpdateModuleEntry &) = default;
};
using TUpdateModuleEntries = QList<TUpdateModuleEntry>;

QDBusArgument &operator<<(QDBusArgument &argument, const TUpdateModuleEntry &entry);
const QDBusArgument &operator>>(const QDBusArgument &argument, TUpdateModuleEntry &entry);
// Registers the entry types with the bus (once; any thread).
void RegisterUpdateBusTypes();

// The flags of one module information object; a module that does not answer
// a flag's interface counts as answering true (auto-update, availability,
// updatability) or false (install request).
bool ModuleListed(IModuleInfo *info);
bool ModuleEnabled(IModuleInfo *info);
bool ModuleAvailable(IModuleInfo *info);
bool ModuleUpdatable(IModuleInfo *info);
bool ModuleAutoUpdate(IModuleInfo *info);
bool ModuleInstallRequested(IModuleInfo *info);
QString ModuleName(IModuleInfo *info);
QString ModuleVersion(IModuleInfo *info);
QString ModuleComment(IModuleInfo *info);
// The module's display text of a version, or the version itself.
QString ModuleDisplayVersion(IModuleInfo *info, const QString &version);
// Marks (1) or clears (0) the module as having an update pending.
void MarkModulePending(IModuleInfo *info, bool pending);

// The host's module-information list walked by kind: Next answers S_OK with
// the next chosen module's name and version, S_FALSE at the end (also for an
// empty or missing list).
class TEnumModules
{
public:
    explicit TEnumModules(IModuleInfoRegistry *list);
    virtual ~TEnumModules() = default;
    HRESULT Next(QString *name, QString *version);
    // Every chosen module, from the start.
    TUpdateModuleEntries Entries();

protected:
    virtual bool Chooses(IModuleInfo *) { return true; }

private:
    ComPtr<IModuleInfoRegistry> m_list;
    ComPtr<IEnumModuleInfo> m_enumerator;
    bool m_started = false;
};

// Listed modules that are available, updatable, set to automatic update and enabled.
class TUpdateList final : public TEnumModules
{
public:
    using TEnumModules::TEnumModules;

protected:
    bool Chooses(IModuleInfo *info) override;
};

// Modules whose install request is set.
class TInstallList final : public TEnumModules
{
public:
    using TEnumModules::TEnumModules;

protected:
    bool Chooses(IModuleInfo *info) override;
};

// Modules that are available, updatable and set to automatic update.
class TSupportList final : public TEnumModules
{
public:
    using TEnumModules::TEnumModules;

protected:
    bool Chooses(IModuleInfo *info) override;
};

// What only the update module holds of the client.
class IUpdateClientControl
{
public:
    virtual ~IUpdateClientControl() = default;
    virtual HRESULT Connect() = 0;
    virtual HRESULT Disconnect() = 0;
    virtual bool IsConnected() = 0;
    virtual HRESULT AnnounceModule(const QString &name, const QString &version) = 0;
    virtual HRESULT ExcludeModule(const QString &name) = 0;
    virtual HRESULT RequestServiceCheck() = 0;
    virtual HRESULT CheckModules() = 0;
    virtual HRESULT QueryModule(IModuleInfo *info) = 0;
    virtual HRESULT RunInstall() = 0;
    virtual HRESULT RunUpdate() = 0;
    virtual HRESULT PassProxy() = 0;
    virtual int LastProgress() = 0;
    virtual HRESULT CompareServiceVersion(const QString &version) = 0;
    // Packages 1 to 6: the service's package methods 1 to 6 get the text;
    // package 7: its method 2.
    virtual HRESULT Package(int number, const QString &text) = 0;
    virtual HRESULT ClearState() = 0;
    virtual HRESULT SetState() = 0;
};

// Where the client finds the host: its module list, internet settings and
// application name, and the script events. Each is replaceable for a test.
struct TUpdateClientHost
{
    std::function<ComPtr<IModuleInfoRegistry>()> ModuleList;
    // The proxy as the internet settings give it; false when the host has none.
    std::function<bool(bool *use, QString *address, QString *port, QString *user, QString *password)> Proxy;
    // S_OK with the name, E_FAIL without the host's application information.
    std::function<HRESULT(QString *name)> ApplicationName;
    // The host's own module information (null when it has none).
    std::function<ComPtr<IModuleInfo>()> HostInfo;
    std::function<bool(const QString &event, const QString &module, const QString &version,
                       const QString &comment, int flag)>
        FireEvent;
    std::function<bool(const QString &event, const QString &module, const QString &version,
                       const QString &comment, const QString &detail1, const QString &detail2, int flag)>
        FireErrorEvent;
    // Shows the information that no updates were found (deferred by the client).
    std::function<void()> NoUpdatesMessage;
};
// The host as the running program gives it (through the server).
TUpdateClientHost ProgramUpdateClientHost();

// The service as found on the bus: its owner's unique connection and the
// interfaces its object answers; empty when none runs or it is not trusted.
struct TUpdateServiceRef
{
    QString owner;
    QStringList interfaces;
    bool Has(const char *iface) const { return interfaces.contains(QLatin1String(iface)); }
};

// The running service, taken only when its bus name's owner runs as this user
// from `programFolder` (a refused owner is logged, never called); an empty
// owner otherwise.
TUpdateServiceRef FindUpdateService(const QString &programFolder);
// The folder of the service's program: "КаталогСлужбы" of "Настройки\Обновление",
// by default the program's own folder.
QString UpdateServiceProgramFolder();
bool IsServiceRunning();

class TUpdateClientObject;

class TZRNUpdateClient final : public QObject, public IUpdateClientControl
{
    Q_OBJECT

public:
    // Takes the service found; binds it when it answers its version and is not
    // older than "1.0.0.3" (raises EZRNError when such a service lacks its update
    // interface). Exports the client object on the session bus.
    TZRNUpdateClient(TUpdateServiceRef service, TUpdateClientHost host);
    ~TZRNUpdateClient() override;

    bool Bound() const { return m_bound; }
    quint32 State() const { return m_state; }

    // IUpdateClientControl
    HRESULT Connect() override;
    HRESULT Disconnect() override;
    bool IsConnected() override { return m_cookie != 0; }
    HRESULT AnnounceModule(const QString &name, const QString &version) override;
    HRESULT ExcludeModule(const QString &name) override;
    HRESULT RequestServiceCheck() override;
    HRESULT CheckModules() override;
    HRESULT QueryModule(IModuleInfo *info) override;
    HRESULT RunInstall() override;
    HRESULT RunUpdate() override;
    HRESULT PassProxy() override;
    int LastProgress() override { return m_lastProgress; }
    HRESULT CompareServiceVersion(const QString &version) override;
    HRESULT Package(int number, const QString &text) override;
    HRESULT ClearState() override;
    HRESULT SetState() override;

    // The service's own comparison: S_FALSE when it lacks its version interface.
    HRESULT CheckServiceVersion(const QString &version);
    // The service's application interface with the name; E_NOINTERFACE without it.
    HRESULT PassApplicationName(const QString &name);

    // IUpdateClientModules: null when the service does not answer its version.
    std::unique_ptr<TEnumModules> GetModuleEnumerator();
    // IUpdateClientHost
    HRESULT GetApplicationName(QString *name);

    // IUpdateServiceEvents (the service's calls)
    HRESULT OnModuleAvailable(const QString &name, const QString &version);
    HRESULT OnModuleResume(const QString &name, const QString &version);
    HRESULT OnProgress(const QString &name, int percent);
    HRESULT OnModuleError(const QString &name);
    HRESULT OnNoUpdates();
    HRESULT OnModuleException(const QString &name, const QString &detail1, const QString &detail2);
    quint32 GetState() const { return m_state; }

    // The unique connection name allowed to call the client object.
    const QString &ServiceOwner() const { return m_service.owner; }
    const QString &ObjectPath() const { return m_path; }

    // Resets the once-per-process guard of RunInstall and RunUpdate (tests).
    static void ResetRunGuards();

    // Bits of the state answered to the service.
    static constexpr quint32 ConnectedState = 29; // 1, 4, 8 and 16
    static constexpr quint32 CheckRequestedBit = 2;
    static constexpr quint32 OffersAcceptedBit = 8;

private:
    // The service's answer to a method (its first int32), E_FAIL when the call
    // fails; `reply` gets the other values.
    HRESULT call(const char *iface, const char *method, const QVariantList &arguments,
                 QVariantList *reply = nullptr) const;
    ComPtr<IModuleInfo> findModule(const QString &name) const;
    // The script events through the host (nothing without its routine).
    void fire(const QString &event, const QString &module, const QString &version, const QString &comment,
              int flag) const;
    void fireError(const QString &event, const QString &module, const QString &version,
                   const QString &comment, const QString &detail1, const QString &detail2, int flag) const;
    HRESULT runModules(TEnumModules &list);

    TUpdateServiceRef m_service;
    TUpdateClientHost m_host;
    QDBusConnection m_bus;
    TUpdateClientObject *m_object = nullptr;
    QString m_path;
    bool m_bound = false;
    quint32 m_cookie = 0;
    quint32 m_state = 0;
    int m_lastProgress = 0;
};

} // namespace zrnupdate

Q_DECLARE_METATYPE(zrnupdate::TUpdateModuleEntry)
Q_DECLARE_METATYPE(zrnupdate::TUpdateModuleEntries)
