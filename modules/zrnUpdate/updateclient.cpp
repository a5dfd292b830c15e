// SPDX-License-Identifier: GPL-3.0-or-later
#include "modules/zrnUpdate/updateclient.h"

#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"
#include "services/python/pyevents.h"
#include "services/python/scripthostintf.h"
#include "services/tools/zrn_internet.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtCore/QXmlStreamReader>
#include <QtDBus/QDBusAbstractAdaptor>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusContext>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusReply>

#include <unistd.h>

namespace zrnupdate {

namespace {

// A service that does not answer within this time is taken as failed.
constexpr int UpdateCallTimeout = 5000;

// Both flags belong to the process, not to one client, so a second client cannot start a run that
// the first one has already requested.
bool s_installRun = false;
bool s_updateRun = false;

// Returns null both for a null module and for a module without the interface, so the flag
// functions below need one test to fall back to their defaults.
template <typename I> ComPtr<I> updateAsk(IModuleInfo *info)
{
    ComPtr<I> answer;
    if (info)
        Supports(info, answer);
    return answer;
}

// The client's object numbers: one path for each client of the process.
int s_clientNumber = 0;

} // namespace

// Writes the entry as one D-Bus structure of two strings. The reading operator has to take the
// fields in this same order, and a field added to one needs adding to the other.
QDBusArgument &operator<<(QDBusArgument &argument, const TUpdateModuleEntry &entry)
{
    argument.beginStructure();
    argument << entry.name << entry.version;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, TUpdateModuleEntry &entry)
{
    argument.beginStructure();
    argument >> entry.name >> entry.version;
    argument.endStructure();
    return argument;
}

// Has to run before a list of entries is put into a message or the adaptors are exported, because
// QtDBus cannot marshal an unregistered type. The static initialiser makes repeated calls from
// further clients harmless.
void RegisterUpdateBusTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<TUpdateModuleEntry>();
        qDBusRegisterMetaType<TUpdateModuleEntries>();
        return true;
    }();
    (void)registered;
}

// --- module flags ---------------------------------------------------------------------------------

bool ModuleListed(IModuleInfo *info)
{
    return info && info->IsInstalled();
}

bool ModuleEnabled(IModuleInfo *info)
{
    // the state operation answers S_FALSE for a module switched off; no answer keeps it on
    return info && info->Prepare() != S_FALSE;
}

// A module without the check interface counts as available. A null module does too, because it
// also yields no interface, so callers look for null first.
bool ModuleAvailable(IModuleInfo *info)
{
    const ComPtr<IModuleCheckB> check = updateAsk<IModuleCheckB>(info);
    return !check || check->Check();
}

bool ModuleUpdatable(IModuleInfo *info)
{
    const ComPtr<IModuleCheckA> check = updateAsk<IModuleCheckA>(info);
    return !check || check->Check();
}

// Automatic update is on unless the module has the interface and answers no.
bool ModuleAutoUpdate(IModuleInfo *info)
{
    const ComPtr<IModuleAutoUpdate> auto_ = updateAsk<IModuleAutoUpdate>(info);
    return !auto_ || auto_->GetAutoUpdate();
}

// The default here is the reverse of the checks above: without the tag interface, or with a tag of
// 0, no installation was requested.
bool ModuleInstallRequested(IModuleInfo *info)
{
    const ComPtr<IModuleInfoTag> tag = updateAsk<IModuleInfoTag>(info);
    return tag && tag->GetTag() != 0;
}

QString ModuleName(IModuleInfo *info)
{
    QString text;
    if (info)
        info->GetName(&text);
    return text;
}

QString ModuleVersion(IModuleInfo *info)
{
    QString text;
    if (info)
        info->GetVersion(&text);
    return text;
}

QString ModuleComment(IModuleInfo *info)
{
    QString text;
    if (info)
        info->GetComment(&text);
    return text;
}

// Falls back to the version as given when the module has no short form, fails to format it or
// returns an empty text, so the caller gets an empty result only for an empty version.
QString ModuleDisplayVersion(IModuleInfo *info, const QString &version)
{
    QString text;
    if (const ComPtr<IModuleShortVersion> display = updateAsk<IModuleShortVersion>(info))
        if (SUCCEEDED(display->FormatShortVersion(version, &text)) && !text.isEmpty())
            return text;
    return version;
}

void MarkModulePending(IModuleInfo *info, bool pending)
{
    if (info)
        info->NotifyUpdate(pending ? 1 : 0);
}

// --- module enumerators ---------------------------------------------------------------------------

TEnumModules::TEnumModules(IModuleInfoRegistry *list) : m_list(list) {}

// Steps to the next module that the subclass's Chooses accepts. The enumerator is opened at the
// first call, not in the constructor. A missing list or a failed opening leaves it null, and each
// later call then answers S_FALSE like an ordinary end. Either output pointer may be null.
HRESULT TEnumModules::Next(QString *name, QString *version)
{
    if (!m_started) {
        m_started = true;
        if (!m_list || m_list->EnumInfos(m_enumerator.put()) != S_OK)
            m_enumerator = nullptr;
    }
    if (!m_enumerator)
        return S_FALSE;
    ComPtr<IModuleInfo> info;
    while (m_enumerator->Next(info.put()) == S_OK && info) {
        if (!Chooses(info.get()))
            continue;
        if (name)
            *name = ModuleName(info.get());
        if (version)
            *version = ModuleVersion(info.get());
        return S_OK;
    }
    return S_FALSE;
}

// Clearing the started flag makes the first Next open a new enumerator, so the result covers the
// whole list even if Next was used before or Entries is called a second time.
TUpdateModuleEntries TEnumModules::Entries()
{
    m_started = false;
    TUpdateModuleEntries entries;
    TUpdateModuleEntry entry;
    while (Next(&entry.name, &entry.version) == S_OK)
        entries.append(entry);
    return entries;
}

// Selects the modules for an update run: installed, available, updatable, set to update
// automatically and not switched off. One failing test leaves the module out.
bool TUpdateList::Chooses(IModuleInfo *info)
{
    return ModuleListed(info) && ModuleAvailable(info) && ModuleUpdatable(info) && ModuleAutoUpdate(info) &&
           ModuleEnabled(info);
}

bool TInstallList::Chooses(IModuleInfo *info)
{
    return ModuleInstallRequested(info);
}

// Wider than the update list: it does not ask whether the module is installed or switched on, so
// modules that are absent or switched off are reported too.
bool TSupportList::Chooses(IModuleInfo *info)
{
    return ModuleAvailable(info) && ModuleUpdatable(info) && ModuleAutoUpdate(info);
}

// --- the host -------------------------------------------------------------------------------------

TUpdateClientHost ProgramUpdateClientHost()
{
    // The lambdas look up their host service when they are called, not here, so the structure can
    // be built before those services are registered, and a service that appears later is still
    // found.
    TUpdateClientHost host;
    host.ModuleList = [] { return HostService<IModuleInfoRegistry>(); };
    // Returns false and leaves the outputs untouched when the host has no internet settings.
    // PassProxy then sends nothing, which differs from sending "no proxy".
    host.Proxy = [](bool *use, QString *address, QString *port, QString *user, QString *password) {
        const ComPtr<IInternetSettings> internet = HostService<IInternetSettings>();
        if (!internet)
            return false;
        *use = internet->GetUseProxy() != 0;
        *address = internet->GetProxyHost();
        *port = internet->GetProxyPort();
        *user = internet->GetProxyUser();
        *password = internet->GetProxyPassword();
        return true;
    };
    host.ApplicationName = [](QString *name) -> HRESULT {
        const ComPtr<IZRNAppInfo> app = HostService<IZRNAppInfo>();
        if (!app)
            return E_FAIL;
        return app->GetInternalName(name);
    };
    host.HostInfo = [] { return HostService<IModuleInfo>(); };
    host.FireEvent = &FireScriptUpdateServiceEvent;
    host.FireErrorEvent = &FireScriptUpdateServiceErrorEvent;
    host.NoUpdatesMessage = [] { ShowInfoMsg(QStringLiteral("Обновлений не найдено")); };
    return host;
}

// --- finding the service --------------------------------------------------------------------------

QString UpdateServiceProgramFolder()
{
    // The configured folder comes first, then the host's program directory, then the folder of the
    // running executable. FindUpdateService accepts a service only if its program lies below the
    // folder chosen here.
    QString folder;
    if (const ComPtr<IZRNConfig> config = HostService<IZRNConfig>())
        folder = config->ReadString(QStringLiteral("Настройки\\Обновление"), QStringLiteral("КаталогСлужбы"),
                                    QString());
    if (folder.isEmpty())
        if (const ComPtr<IHostPaths> paths = HostService<IHostPaths>())
            paths->GetProgramDirectory(&folder);
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath();
    return folder;
}

namespace {

// Reads the interface names from the service's introspection XML. An error reply or a timeout
// gives an empty list. Malformed XML ends the loop, since the reader reports its end after an
// error, and the names read so far are kept.
QStringList updateIntrospect(QDBusConnection &bus, const QString &owner)
{
    QDBusMessage call = QDBusMessage::createMethodCall(owner, QLatin1String(UpdateServicePath),
                                                       QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                       QStringLiteral("Introspect"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, UpdateCallTimeout);
    QStringList interfaces;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return interfaces;
    QXmlStreamReader xml(reply.arguments().first().toString());
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("interface"))
            interfaces.append(xml.attributes().value(QLatin1String("name")).toString());
    }
    return interfaces;
}

} // namespace

// An empty owner in the result means that no acceptable service was found. The checks run from
// cheap to costly: the bus, the name's owner, its user, its program's location, and last the
// blocking introspection, which is thus never sent to a refused process.
TUpdateServiceRef FindUpdateService(const QString &programFolder)
{
    TUpdateServiceRef found;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return found;
    const QString name = QLatin1String(UpdateServiceBusName);
    const QDBusReply<QString> owner = bus.interface()->serviceOwner(name);
    if (!owner.isValid() || owner.value().isEmpty())
        return found;
    // the owner's connection, not the well-known name: a name taken over later is never called
    const QString unique = owner.value();
    // The user and the process are asked for the unique name, so both answers concern the very
    // connection that is called later.
    const QDBusReply<uint> uid = bus.interface()->serviceUid(unique);
    const QDBusReply<uint> pid = bus.interface()->servicePid(unique);
    if (!uid.isValid() || !pid.isValid() || uid.value() != ::getuid()) {
        qWarning().noquote() << "update service refused: its owner" << unique << "runs as another user";
        return found;
    }
    // Both paths are canonical, so symbolic links do not spoil the comparison. The added slash
    // keeps sibling folders out: with the folder /opt/app, the program /opt/app/bin/svc is
    // accepted and /opt/app2/svc is not.
    const QString program = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid.value())).canonicalFilePath();
    const QString folder = QDir(programFolder).canonicalPath();
    if (folder.isEmpty() || program.isEmpty() || !program.startsWith(folder + u'/')) {
        qWarning().noquote() << "update service refused: its program" << program << "is not in"
                             << QDir::toNativeSeparators(programFolder);
        return found;
    }
    found.owner = unique;
    found.interfaces = updateIntrospect(bus, unique);
    return found;
}

// Repeats the whole search at each call, with its blocking bus calls. A process that holds the
// name but fails the owner checks counts as not running.
bool IsServiceRunning()
{
    return !FindUpdateService(UpdateServiceProgramFolder()).owner.isEmpty();
}

// --- the client's object on the bus ---------------------------------------------------------------

// The object the service calls: three interfaces, each call taken only from
// the service's own connection.
class TUpdateClientObject final : public QObject, public QDBusContext
{
    Q_OBJECT
public:
    // The pointer does not own the client. The client deletes this object in its destructor, so
    // the pointer stays valid as long as the object exists.
    explicit TUpdateClientObject(TZRNUpdateClient *client) : client(client) {}
    TZRNUpdateClient *client;
};

namespace {

// Refuses a call that does not come from the service the client took (the
// bus gives the call's context to the object the adaptors belong to).
bool updateCallAllowed(TUpdateClientObject *object)
{
    // A call made inside the process has no bus context and passes. For a refused bus call the
    // error reply is sent here, and QtDBus then drops the slot's own return value, so the caller
    // sees AccessDenied and not the slot's number.
    if (!object->calledFromDBus() || object->message().service() == object->client->ServiceOwner())
        return true;
    object->sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not the update service of this client"));
    return false;
}

} // namespace

// Puts the client's event handlers on the bus. The slot names and parameter types are the bus
// methods and their signatures, so changing one changes the protocol with the service. The
// handlers' HRESULT travels as a plain int.
class TUpdateEventsAdaptor final : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.decldesk.UpdateServiceEvents")
public:
    explicit TUpdateEventsAdaptor(TUpdateClientObject *object)
        : QDBusAbstractAdaptor(object), m_object(object)
    {}

public Q_SLOTS:
    int OnModuleAvailable(const QString &name, const QString &version)
    {
        return allowed() ? m_object->client->OnModuleAvailable(name, version) : E_ACCESSDENIED;
    }
    int OnModuleResume(const QString &name, const QString &version)
    {
        return allowed() ? m_object->client->OnModuleResume(name, version) : E_ACCESSDENIED;
    }
    int OnProgress(const QString &name, int percent)
    {
        return allowed() ? m_object->client->OnProgress(name, percent) : E_ACCESSDENIED;
    }
    int OnModuleError(const QString &name)
    {
        return allowed() ? m_object->client->OnModuleError(name) : E_ACCESSDENIED;
    }
    int OnNoUpdates() { return allowed() ? m_object->client->OnNoUpdates() : E_ACCESSDENIED; }
    int OnModuleException(const QString &name, const QString &detail1, const QString &detail2)
    {
        return allowed() ? m_object->client->OnModuleException(name, detail1, detail2) : E_ACCESSDENIED;
    }
    uint GetState() { return allowed() ? m_object->client->GetState() : 0; }

private:
    bool allowed() { return updateCallAllowed(m_object); }
    TUpdateClientObject *m_object;
};

// Lets the service ask for the modules. On the bus the slot's return value comes first and the
// reference parameter follows as a second output, so the reply is a bool and then the list.
class TUpdateModulesAdaptor final : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.decldesk.UpdateClientModules")
public:
    explicit TUpdateModulesAdaptor(TUpdateClientObject *object)
        : QDBusAbstractAdaptor(object), m_object(object)
    {}

public Q_SLOTS:
    bool GetModuleEnumerator(zrnupdate::TUpdateModuleEntries &modules)
    {
        modules.clear();
        if (!updateCallAllowed(m_object))
            return false;
        // The enumerator lives just for this call. The list is read out in full here, because the
        // service receives values and not an object to step through. A null enumerator is reported
        // as false with an empty list.
        const std::unique_ptr<TEnumModules> list = m_object->client->GetModuleEnumerator();
        if (!list)
            return false;
        modules = list->Entries();
        return true;
    }

private:
    TUpdateClientObject *m_object;
};

class TUpdateHostAdaptor final : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.decldesk.UpdateClientHost")
public:
    explicit TUpdateHostAdaptor(TUpdateClientObject *object) : QDBusAbstractAdaptor(object), m_object(object)
    {}

public Q_SLOTS:
    // The name is cleared first, so a refusal or a failing host leaves an empty string in the
    // output and not an old one.
    int GetApplicationName(QString &name)
    {
        name.clear();
        if (!updateCallAllowed(m_object))
            return E_ACCESSDENIED;
        return m_object->client->GetApplicationName(&name);
    }

private:
    TUpdateClientObject *m_object;
};

// --- the client -----------------------------------------------------------------------------------

TZRNUpdateClient::TZRNUpdateClient(TUpdateServiceRef service, TUpdateClientHost host)
    : m_service(std::move(service)), m_host(std::move(host)), m_bus(QDBusConnection::sessionBus())
{
    // The types are registered before the first call. The version check then decides whether the
    // client is bound: S_FALSE leaves it unbound, while another answer, a failure code included,
    // needs the IZRNUpdate interface or the constructor throws. The throw comes before the bus
    // object is created, so nothing has to be released.
    RegisterUpdateBusTypes();
    if (!m_service.owner.isEmpty() && m_service.Has(IfaceServiceVersion)) {
        QVariantList reply;
        const HRESULT compared =
            call(IfaceServiceVersion, "CompareVersion", {QStringLiteral("1.0.0.3")}, &reply);
        if (compared != S_FALSE) {
            if (!m_service.Has(IfaceZRNUpdate))
                throw EZRNError(QStringLiteral("Служба обновления не поддерживает интерфейс IZRNUpdate"));
            m_bound = true;
        }
    }
    // The adaptors are children of the object and are deleted with it. They have to be attached
    // before registerObject, which exports the adaptors it finds.
    m_object = new TUpdateClientObject(this);
    new TUpdateEventsAdaptor(m_object);
    new TUpdateModulesAdaptor(m_object);
    new TUpdateHostAdaptor(m_object);
    // The counter only grows, so clients get the paths ending in /1, /2 and so on, and a new
    // client never takes over the path of an earlier one in this process.
    m_path = QStringLiteral("%1/%2").arg(QLatin1String(UpdateClientPath)).arg(++s_clientNumber);
    if (!m_bus.registerObject(m_path, m_object, QDBusConnection::ExportAdaptors))
        qWarning().noquote() << "update client: the object" << m_path << "could not be exported";
}

TZRNUpdateClient::~TZRNUpdateClient()
{
    // The path leaves the bus first, so no call can be delivered to an object that is being
    // deleted.
    m_bus.unregisterObject(m_path);
    delete m_object;
}

// Sends one blocking call and splits the answer: the first value is the service's HRESULT and the
// rest goes to reply. An answer of (0, 7) gives S_OK and a reply holding 7. An empty answer counts
// as S_OK, a first value that is not a number as E_FAIL. Without an owner or the interface it
// returns E_NOINTERFACE and sends nothing.
HRESULT TZRNUpdateClient::call(const char *iface, const char *method, const QVariantList &arguments,
                               QVariantList *reply) const
{
    if (reply)
        reply->clear();
    if (m_service.owner.isEmpty() || !m_service.Has(iface))
        return E_NOINTERFACE;
    QDBusMessage message = QDBusMessage::createMethodCall(m_service.owner, QLatin1String(UpdateServicePath),
                                                          QLatin1String(iface), QLatin1String(method));
    message.setArguments(arguments);
    // Waiting in this mode does not run the event loop, so events that the service sends meanwhile
    // are handled after the call has returned or timed out.
    const QDBusMessage answer = m_bus.call(message, QDBus::Block, UpdateCallTimeout);
    if (answer.type() != QDBusMessage::ReplyMessage) {
        // the error's name only: the arguments may hold the proxy password
        qWarning().noquote() << "update service:" << QLatin1String(method) << "failed:" << answer.errorName();
        return E_FAIL;
    }
    QVariantList values = answer.arguments();
    if (values.isEmpty())
        return S_OK;
    bool ok = false;
    const int result = values.takeFirst().toInt(&ok);
    if (reply)
        *reply = values;
    return ok ? static_cast<HRESULT>(result) : E_FAIL;
}

void TZRNUpdateClient::fire(const QString &event, const QString &module, const QString &version,
                            const QString &comment, int flag) const
{
    if (m_host.FireEvent)
        m_host.FireEvent(event, module, version, comment, flag);
}

void TZRNUpdateClient::fireError(const QString &event, const QString &module, const QString &version,
                                 const QString &comment, const QString &detail1, const QString &detail2,
                                 int flag) const
{
    if (m_host.FireErrorEvent)
        m_host.FireErrorEvent(event, module, version, comment, detail1, detail2, flag);
}

// The pointer is reset unless the search answers S_OK exactly, so callers can rely on null meaning
// "not found", whatever was put into it.
ComPtr<IModuleInfo> TZRNUpdateClient::findModule(const QString &name) const
{
    ComPtr<IModuleInfo> info;
    const ComPtr<IModuleInfoRegistry> list = m_host.ModuleList ? m_host.ModuleList() : nullptr;
    if (!list || list->FindInfo(name, info.put()) != S_OK)
        info = nullptr;
    return info;
}

// The state is set even when the client is unbound, and S_OK is returned then as well, so success
// does not prove a subscription; IsConnected tells that. For a bound client a failed Advise or a
// cookie of 0 throws, as 0 stands for "not connected".
HRESULT TZRNUpdateClient::Connect()
{
    m_state = ConnectedState;
    if (!m_bound || IsConnected())
        return S_OK;
    QVariantList reply;
    const HRESULT hr =
        call(IfaceServiceConnection, "Advise", {QVariant::fromValue(QDBusObjectPath(m_path))}, &reply);
    if (FAILED(hr) || reply.isEmpty() || reply.first().toUInt() == 0)
        throw EZRNError(QStringLiteral("Не удалось подключиться к событиям службы обновления"));
    m_cookie = reply.first().toUInt();
    return S_OK;
}

// The cookie is cleared only after the service has accepted the call, so a failed attempt leaves
// the client connected and can be repeated. The state bits are not touched; ClearState does that.
HRESULT TZRNUpdateClient::Disconnect()
{
    if (!IsConnected())
        return S_OK;
    const HRESULT hr = call(IfaceServiceConnection, "Unadvise", {m_cookie});
    if (SUCCEEDED(hr))
        m_cookie = 0;
    return hr;
}

// Unlike ExcludeModule, which passes on E_NOINTERFACE, a service without the modules interface is
// answered here with S_FALSE, as if there were nothing to do.
HRESULT TZRNUpdateClient::AnnounceModule(const QString &name, const QString &version)
{
    if (!IsConnected() || !m_service.Has(IfaceServiceModules))
        return S_FALSE;
    return call(IfaceServiceModules, "AnnounceModule", {name, version});
}

HRESULT TZRNUpdateClient::ExcludeModule(const QString &name)
{
    if (!IsConnected())
        return S_FALSE;
    return call(IfaceServiceModules, "ExcludeModule", {name});
}

// The bit is set before the call and stays set if the call fails. It is replaced when Connect,
// SetState or ClearState assigns the whole state.
HRESULT TZRNUpdateClient::RequestServiceCheck()
{
    if (!m_bound || !IsConnected())
        return S_FALSE;
    m_state |= CheckRequestedBit;
    return call(IfaceZRNUpdate, "CheckForUpdates", {m_cookie});
}

// Returns the service's code alone; the offered version in the reply is dropped. CheckModules
// makes the same call and reads it.
HRESULT TZRNUpdateClient::QueryModule(IModuleInfo *info)
{
    if (!m_bound || !IsConnected() || !info)
        return S_FALSE;
    return call(IfaceZRNUpdate, "QueryModule", {ModuleName(info), ModuleVersion(info)});
}

// Asks the service about each eligible module. Answer 0 means an offer and 2 a download to resume;
// other answers, errors included, are passed over. If A answers 2 and then B and C answer 0, all
// three are marked pending, B replaces A as the one announced, and once B's offer is accepted C
// gets no event. Only if nothing came of this is the service's own update looked for.
HRESULT TZRNUpdateClient::CheckModules()
{
    if (!m_bound || !IsConnected())
        return S_FALSE;
    HRESULT result = S_FALSE;
    QString resumeName, resumeVersion;
    const ComPtr<IModuleInfoRegistry> list = m_host.ModuleList ? m_host.ModuleList() : nullptr;
    ComPtr<IEnumModuleInfo> modules;
    if (list && list->EnumInfos(modules.put()) == S_OK && modules) {
        ComPtr<IModuleInfo> info;
        while (modules->Next(info.put()) == S_OK && info) {
            if (!ModuleAvailable(info.get()) || !ModuleUpdatable(info.get()) || !ModuleAutoUpdate(info.get()))
                continue;
            const QString name = ModuleName(info.get());
            QVariantList reply;
            const HRESULT answer =
                call(IfaceZRNUpdate, "QueryModule", {name, ModuleVersion(info.get())}, &reply);
            const QString offered = reply.isEmpty() ? QString() : reply.first().toString();
            if (answer == 0) {
                MarkModulePending(info.get(), true);
                // An offer that OnModuleAvailable declines returns S_FALSE, so the next offered
                // module gets its turn. After an S_OK later offers are just marked.
                if (result != 0)
                    result = OnModuleAvailable(name, offered);
            } else if (answer == 2) {
                MarkModulePending(info.get(), true);
                // Remembers the first module to resume and fires nothing yet, because a real offer
                // further down the list takes precedence.
                if (result == S_FALSE) {
                    resumeName = name;
                    resumeVersion = offered;
                    result = 2;
                }
            }
        }
    }
    // OnModuleResume returns S_OK even if it fires no event, so a remembered resume also ends the
    // check before the service's own update.
    if (result == 2)
        result = OnModuleResume(resumeName, resumeVersion);
    if (result != S_FALSE)
        return result;
    QVariantList reply;
    if (FAILED(call(IfaceServiceVersion, "GetVersion", {}, &reply)) || reply.isEmpty())
        return S_FALSE;
    const QString version = reply.first().toString();
    // Both names are queried with the service's own version, and the first offer wins. The event
    // carries ZRNUPDATE in either case, and the current version if the service names no newer one.
    for (const QString &name : {QStringLiteral("ZRNUPDATE"), QStringLiteral("ZRNUPDATE_TEST")}) {
        QVariantList offered;
        if (call(IfaceZRNUpdate, "QueryModule", {name, version}, &offered) == 0) {
            fire(QStringLiteral("SERVICEUPDATE"), QStringLiteral("ZRNUPDATE"),
                 offered.isEmpty() ? version : offered.first().toString(), QString(), 0);
            return S_OK;
        }
    }
    return S_FALSE;
}

// The types in the list fix the signature of the call: applicationPid is a 64-bit number, and
// without the cast it would go out as another D-Bus type.
HRESULT TZRNUpdateClient::runModules(TEnumModules &list)
{
    return call(
        IfaceZRNUpdate, "RunModules",
        {QVariant::fromValue(list.Entries()), static_cast<uint>(QCoreApplication::applicationPid()), 0});
}

// Needs a bound client but no subscription. The flag is set before the call, so a run that failed
// is not tried again until ResetRunGuards; a repeated request gets S_FALSE.
HRESULT TZRNUpdateClient::RunInstall()
{
    if (!m_bound || s_installRun)
        return S_FALSE;
    s_installRun = true;
    TInstallList list(m_host.ModuleList ? m_host.ModuleList().get() : nullptr);
    return runModules(list);
}

// Has its own flag, so an installation and an update can each run once in the same process.
HRESULT TZRNUpdateClient::RunUpdate()
{
    if (!m_bound || s_updateRun)
        return S_FALSE;
    s_updateRun = true;
    TUpdateList list(m_host.ModuleList ? m_host.ModuleList().get() : nullptr);
    return runModules(list);
}

void TZRNUpdateClient::ResetRunGuards()
{
    s_installRun = false;
    s_updateRun = false;
}

// Returns S_FALSE without settings from the host and E_NOINTERFACE if the service takes no proxy.
// A proxy that is switched off is still sent, as empty texts and port 0, so that the service is
// told of it.
HRESULT TZRNUpdateClient::PassProxy()
{
    bool use = false;
    QString address, port, user, password;
    if (!m_host.Proxy || !m_host.Proxy(&use, &address, &port, &user, &password))
        return S_FALSE;
    if (!m_service.Has(IfaceServiceProxy))
        return E_NOINTERFACE;
    if (!use)
        return call(IfaceServiceProxy, "SetProxy", {QString(), 0, QString(), QString()});
    bool ok = false;
    // The port is kept as text in the settings: " 8080 " becomes 8080, while an empty or
    // non-numeric text becomes 0.
    const int number = port.trimmed().toInt(&ok);
    return call(IfaceServiceProxy, "SetProxy", {address, ok ? number : 0, user, password});
}

HRESULT TZRNUpdateClient::CompareServiceVersion(const QString &version)
{
    if (!m_service.Has(IfaceServiceVersion))
        return S_OK;
    const HRESULT compared = call(IfaceServiceVersion, "CompareVersion", {version});
    if (compared != E_NOTIMPL)
        return compared;
    QVariantList reply;
    if (FAILED(call(IfaceServiceVersion, "GetVersion", {}, &reply)) || reply.isEmpty())
        return S_OK;
    return IsVersionGreater(version, reply.first().toString()) ? S_FALSE : S_OK;
}

// Passes on the service's own answer without the local comparison. Without the version interface
// it answers S_FALSE, where CompareServiceVersion says S_OK.
HRESULT TZRNUpdateClient::CheckServiceVersion(const QString &version)
{
    if (!m_service.Has(IfaceServiceVersion))
        return S_FALSE;
    return call(IfaceServiceVersion, "CompareVersion", {version});
}

HRESULT TZRNUpdateClient::PassApplicationName(const QString &name)
{
    if (!m_service.Has(IfaceServiceApplication))
        return E_NOINTERFACE;
    return call(IfaceServiceApplication, "SetApplicationName", {name});
}

// Numbers 1 to 6 call the method of the same number, and 7 goes to Package2 as 2 does. The range
// is checked before the interface, so a bad number gives E_INVALIDARG with any service.
HRESULT TZRNUpdateClient::Package(int number, const QString &text)
{
    if (number < 1 || number > 7)
        return E_INVALIDARG;
    if (!m_service.Has(IfaceServicePackages))
        return E_NOINTERFACE;
    const int method = number == 7 ? 2 : number;
    return call(IfaceServicePackages, QStringLiteral("Package%1").arg(method).toLatin1().constData(), {text});
}

// With no bits set OnModuleAvailable declines offers, but the subscription at the service stays,
// and SetState brings the bits back without a new Advise.
HRESULT TZRNUpdateClient::ClearState()
{
    m_state = 0;
    return S_OK;
}

HRESULT TZRNUpdateClient::SetState()
{
    m_state = ConnectedState;
    return S_OK;
}

std::unique_ptr<TEnumModules> TZRNUpdateClient::GetModuleEnumerator()
{
    if (!m_service.Has(IfaceServiceVersion))
        return nullptr;
    IModuleInfoRegistry *list = m_host.ModuleList ? m_host.ModuleList().get() : nullptr;
    if (CompareServiceVersion(QStringLiteral("1.0.3.3")) == S_FALSE)
        return std::make_unique<TUpdateList>(list);
    return std::make_unique<TSupportList>(list);
}

HRESULT TZRNUpdateClient::GetApplicationName(QString *name)
{
    return m_host.ApplicationName ? m_host.ApplicationName(name) : E_FAIL;
}

// --- the service's events -------------------------------------------------------------------------

HRESULT TZRNUpdateClient::OnModuleAvailable(const QString &name, const QString &version)
{
    // Answers S_FALSE for an offer that is not taken, which CheckModules relies on to go on to the
    // next module. The service can also call this directly over the bus, so the tests do not
    // assume that CheckModules has filtered the module.
    if (!(m_state & OffersAcceptedBit))
        return S_FALSE;
    if (const ComPtr<IModuleInfo> self = m_host.HostInfo ? m_host.HostInfo() : nullptr)
        if (!ModuleEnabled(self.get()))
            return S_FALSE;
    const ComPtr<IModuleInfo> info = findModule(name);
    if (!info)
        return S_FALSE;
    // Being switched off counts only for an installed module, so one that is not installed yet can
    // still be offered.
    if ((ModuleListed(info.get()) && !ModuleEnabled(info.get())) || !ModuleAvailable(info.get()) ||
        !ModuleAutoUpdate(info.get()))
        return S_FALSE;
    const QString installed = ModuleVersion(info.get());
    // The offered version has to be strictly greater; an offer equal to the installed version is
    // declined.
    if (!IsVersionGreater(version, installed))
        return S_FALSE;
    // The flag tells the scripts that the module reports no installed version, so a first
    // installation can be told from an update.
    const int flag = installed.isEmpty() ? 1 : 0;
    fire(QStringLiteral("MODULEDOWNLOAD"), name, ModuleDisplayVersion(info.get(), version),
         ModuleComment(info.get()), flag);
    MarkModulePending(info.get(), true);
    return S_OK;
}

// Tests neither the state bit nor whether the module is switched off. The result is S_OK even for
// an unknown module or a version that is not newer; then no event is fired and the module is not
// marked.
HRESULT TZRNUpdateClient::OnModuleResume(const QString &name, const QString &version)
{
    const ComPtr<IModuleInfo> info = findModule(name);
    if (info && ModuleAvailable(info.get()) && ModuleAutoUpdate(info.get()) &&
        IsVersionGreater(version, ModuleVersion(info.get()))) {
        fire(QStringLiteral("MODULERESUME"), name, ModuleDisplayVersion(info.get(), version),
             ModuleComment(info.get()), 0);
        MarkModulePending(info.get(), true);
    }
    return S_OK;
}

HRESULT TZRNUpdateClient::OnProgress(const QString &name, int percent)
{
    // The percentage is stored before the module is looked up, so it is kept even for a module
    // that gets no event. In the event it travels in the flag argument.
    m_lastProgress = percent;
    const ComPtr<IModuleInfo> info = findModule(name);
    if (info && ModuleUpdatable(info.get()) && ModuleAvailable(info.get()))
        fire(QStringLiteral("MODULEPROGRESS"), name, QString(), QString(), percent);
    return S_OK;
}

HRESULT TZRNUpdateClient::OnModuleError(const QString &name)
{
    // An unknown, unavailable or non-updatable module is passed over silently, and the service
    // still gets S_OK.
    const ComPtr<IModuleInfo> info = findModule(name);
    if (info && ModuleUpdatable(info.get()) && ModuleAvailable(info.get()))
        fireError(QStringLiteral("MODULEERROR"), name, QString(), ModuleComment(info.get()), QString(),
                  QString(), 0);
    return S_OK;
}

HRESULT TZRNUpdateClient::OnNoUpdates()
{
    // The scripts get the event at once, while the message waits for the event loop. The timer is
    // tied to this client, so the message is dropped if the client is destroyed first.
    fire(QStringLiteral("NOUPDATES"), QString(), QString(), QString(), 0);
    // shown after the service's call has returned
    if (m_host.NoUpdatesMessage)
        QTimer::singleShot(0, this, [this] { m_host.NoUpdatesMessage(); });
    return S_OK;
}

HRESULT TZRNUpdateClient::OnModuleException(const QString &name, const QString &detail1,
                                            const QString &detail2)
{
    // Filters like OnModuleError, but hands the service's two detail texts on to the scripts,
    // where the plain error event leaves them empty.
    const ComPtr<IModuleInfo> info = findModule(name);
    if (info && ModuleUpdatable(info.get()) && ModuleAvailable(info.get()))
        fireError(QStringLiteral("MODULEEXCEPTION"), name, QString(), ModuleComment(info.get()), detail1,
                  detail2, 0);
    return S_OK;
}

} // namespace zrnupdate

#include "updateclient.moc"
