// SPDX-License-Identifier: GPL-3.0-or-later
#include "modules/zrnUpdate/updatemanager.h"

#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/menus/tbitem.h"
#include "framework/menus/zrn_menus.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/modulesintf.h"
#include "services/python/pybridge.h"
#include "services/python/pyevents.h"
#include "services/python/scripthostintf.h"
#include "services/startup/startup.h"
#include "services/tools/zrn_image.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStorageInfo>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

namespace zrnupdate {

namespace {

const QString &updateSection()
{
    static const QString section = QStringLiteral("Настройки\\Обновление");
    return section;
}

// Gives no value when the volume cannot be identified or is not ready, so that ConfirmDiskSpace
// can tell "unknown" from "full". The root path travels with the figure because the question to
// the user names the disk.
std::optional<TDiskSpace> updateDiskSpaceOfDisk(const QString &folder)
{
    const QStorageInfo storage(folder);
    if (!storage.isValid() || !storage.isReady())
        return std::nullopt;
    return TDiskSpace{storage.bytesAvailable(), storage.rootPath()};
}

// Hands out a reference to the stored probe, so an assignment through it changes what the next
// ConfirmDiskSpace calls.
TDiskSpaceProbe &updateDiskSpaceProbe()
{
    static TDiskSpaceProbe probe = &updateDiskSpaceOfDisk;
    return probe;
}

// Every module of the host's list, with the list's own lock released between items.
void updateEachModule(const std::function<void(IModuleInfo *)> &visit)
{
    const ComPtr<IModuleInfoRegistry> list = HostService<IModuleInfoRegistry>();
    ComPtr<IEnumModuleInfo> modules;
    if (!list || list->EnumInfos(modules.put()) != S_OK || !modules)
        return;
    ComPtr<IModuleInfo> info;
    // The walk ends at the first answer other than S_OK or at a null item. The visitor gets a
    // borrowed pointer: `info` is filled anew for the next module, so code that needs the object
    // after the call must take its own reference.
    while (modules->Next(info.put()) == S_OK && info)
        visit(info.get());
}

} // namespace

TDiskSpaceProbe SetDiskSpaceProbe(TDiskSpaceProbe probe)
{
    // Answers the previous probe, so a caller can put it back afterwards. An empty argument
    // restores the real disk probe; the stored function is therefore never empty and
    // ConfirmDiskSpace may call it without a test.
    return std::exchange(updateDiskSpaceProbe(),
                         probe ? std::move(probe) : TDiskSpaceProbe(&updateDiskSpaceOfDisk));
}

// Asks the user when space is known to be short. An unknown amount counts as enough, so a probe
// that fails does not block an installation.
bool ConfirmDiskSpace()
{
    // Measures the disk that holds the program, which can differ from the one that holds
    // UpdateFilesFolder.
    const std::optional<TDiskSpace> space = updateDiskSpaceProbe()(QCoreApplication::applicationDirPath());
    if (!space || space->available < 0)
        return true;
    // The floor itself still passes without a question. The message below spells out its limit as
    // fixed text, so a change of the constant needs a change of the wording too.
    if (space->available >= UpdateDiskSpaceFloor)
        return true;
    QString drive = QDir::toNativeSeparators(space->root);
    // A root such as "/" already ends with the separator and stays as it is, while "/home" becomes
    // "/home/".
    if (!drive.endsWith(QDir::separator()))
        drive += QDir::separator();
    return RememberedMessageDlgValue(
        QStringLiteral("Размер свободного пространства на диске %1 менее 2ГБ. Продолжить установку?")
            .arg(drive),
        QStringLiteral("{E5A929EE-1684-4B5F-AB95-90429BE075F7}"), mtConfirmation, tdbYes | tdbNo,
        QStringLiteral("Внимание!"), idYes);
}

// Takes the first that is set: the configured folder unchanged, then PROGRAMDATA, then /var/lib,
// the last two with the service's subfolders added. With PROGRAMDATA "/srv/data//" the result is
// "/srv/data/BVS/ZRNUpdateService/Files". Nothing here checks that the folder exists;
// miShowManagerClick does that.
QString UpdateFilesFolder()
{
    QString folder;
    if (const ComPtr<IZRNConfig> config = HostService<IZRNConfig>())
        folder = config->ReadString(updateSection(), QStringLiteral("КаталогФайлов"), QString());
    if (!folder.isEmpty())
        return folder;
    QString data = qEnvironmentVariable("PROGRAMDATA");
    // Stops at one character, so a value of just "/" is kept instead of becoming empty and falling
    // through to /var/lib.
    while (data.size() > 1 && (data.endsWith(u'/') || data.endsWith(u'\\')))
        data.chop(1);
    if (data.isEmpty())
        data = QStringLiteral("/var/lib");
    return QStringLiteral("%1/BVS/ZRNUpdateService/Files").arg(data);
}

bool UpdateSupported()
{
    const ComPtr<IUpdateSupport> support = HostService<IUpdateSupport>();
    // A host without the support interface counts as supporting updates, but one that has it must
    // both succeed and answer true: a failed query means no.
    if (!support)
        return true;
    bool supported = false;
    return SUCCEEDED(support->QuerySupport(&supported)) && supported;
}

// --- TdmUpdate ------------------------------------------------------------------------------------

TdmUpdate::TdmUpdate(IZRNServer *server, QObject *parent) : QObject(parent), m_server(server)
{
    setObjectName(QStringLiteral("dmUpdate"));
    CheckTimer = new QTimer(this);
    CheckTimer->setObjectName(QStringLiteral("CheckTimer"));
    // The automatic check comes once, 7 seconds after STARTPROCESSING, unless CheckUpdates stops
    // the timer before that.
    CheckTimer->setInterval(7000);
    CheckTimer->setSingleShot(true);
    connect(CheckTimer, &QTimer::timeout, this, &TdmUpdate::CheckTimerTimer);

    ComPtr<IZRNMainMenu> mainMenu;
    ComPtr<IZRNWindowManager> windows;
    // Without both the menu and the window manager there is no menu entry, but the timer and the
    // event below still work.
    if (server && Supports(server, mainMenu) && Supports(server, windows)) {
        m_menu = new TTBCustomItem(this);
        m_menu->setObjectName(QStringLiteral("Menu"));
        auto *help = new TTBSubmenuItem(m_menu, QStringLiteral("Помощь"));
        help->setObjectName(QStringLiteral("mmHelp"));
        m_menu->Add(help);
        miShowManager = new TTBItem(help, QStringLiteral("Каталог обновлений"));
        miShowManager->setObjectName(QStringLiteral("miShowManager"));
        miShowManager->OnClick = [this](QObject *) { miShowManagerClick(); };
        help->Add(miShowManager);
        m_items = std::make_unique<TZRNItemManager>(mainMenu.get(), m_menu, windows.get());
    }
    m_startProcessing =
        TZRNEvent::Create(QStringLiteral("STARTPROCESSING"), &TdmUpdate::onStartProcessing, this);
}

TdmUpdate::~TdmUpdate()
{
    // The event calls back into this object, so it is detached before anything is taken apart.
    if (m_startProcessing)
        m_startProcessing->Detach();
    // The item manager was given m_menu, a child of this object. It goes here, while the menu
    // still exists; QObject deletes the children later, in its own destructor.
    m_items.reset();
}

void TdmUpdate::onStartProcessing(TZRNEvent &)
{
    if (UpdateSupported())
        CheckTimer->start();
}

void TdmUpdate::CheckTimerTimer()
{
    CheckTimer->stop();
    const ComPtr<IUpdateCheck> check = HostService<IUpdateCheck>();
    // Without a running service the manager answers S_FALSE here, so the check is skipped silently
    // and no message interrupts the user.
    if (check && check->CheckServiceVersion(QStringLiteral("1.0.2.2")) == S_OK)
        check->RunCheck();
}

void TdmUpdate::miShowManagerClick()
{
    const QString folder = UpdateFilesFolder();
    // Also true for a path that exists but is a plain file, which gets the same warning as a
    // missing folder.
    if (!QFileInfo(folder).isDir()) {
        ShowWarningMsg(
            QStringLiteral("Папка обновлений \"%1\" не найдена.").arg(QDir::toNativeSeparators(folder)));
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// --- TZRNUpdateManager ----------------------------------------------------------------------------

TZRNUpdateManager::TZRNUpdateManager() = default;

TZRNUpdateManager::~TZRNUpdateManager()
{
    *m_alive = false;
    // Every event holds a handler bound to this manager. They are detached first, so none can
    // arrive while the timer module and the client are being destroyed.
    for (const ComPtr<TZRNEvent> &event : m_events)
        event->Detach();
    m_dm.reset();
    if (m_client) {
        // An exception leaving a destructor would end the program, so a failed goodbye to the
        // service is dropped.
        try {
            m_client->Disconnect();
        } catch (...) {
        }
    }
    m_client.reset();
}

void TZRNUpdateManager::Initialize()
{
    Name = QStringLiteral("Модуль Службы обновления");
    Version = QStringLiteral("1.0");
    EventFlags |= efStopProcessing | efPythonInit;
}

HRESULT TZRNUpdateManager::QueryInterfaceMore(REFIID iid, void **object)
{
    // Each interface is a separate base with its own address, so the cast must name the interface
    // asked for; storing plain `this` would hand out the wrong method table.
    if (iid == IID_IUpdateManager)
        *object = static_cast<IUpdateManager *>(this);
    else if (iid == IID_IUpdateCheck)
        *object = static_cast<IUpdateCheck *>(this);
    else if (iid == IID_IUpdateExitAction)
        *object = static_cast<IUpdateExitAction *>(this);
    else if (iid == IID_IUpdateModuleQuery)
        *object = static_cast<IUpdateModuleQuery *>(this);
    else if (iid == IID_IUpdatePackages || iid == IID_IUpdatePackagesAlias)
        *object = static_cast<IUpdatePackages *>(this);
    else
        return TZRNModule::QueryInterfaceMore(iid, object);
    // One reference for whichever branch above filled `object`. The base class path has returned
    // already and does its own counting.
    AddRef();
    return S_OK;
}

HRESULT TZRNUpdateManager::Connect(IZRNServer *server)
{
    const HRESULT result = TZRNModule::Connect(server);
    // Registered whatever the base class answered. STARTPROCESSING and FORCEUPDATES are added
    // later, from within onBeforeAppStart.
    m_events.append(
        TZRNEvent::Create(QStringLiteral("BEFOREAPPSTART"), &TZRNUpdateManager::onBeforeAppStart, this));
    m_events.append(TZRNEvent::Create(QStringLiteral("BEFORCLEARMANAGERS"),
                                      &TZRNUpdateManager::onBeforeClearManagers, this));
    return result;
}

HRESULT TZRNUpdateManager::DoConnect()
{
    const HRESULT result = TZRNModule::DoConnect();
    m_dm = std::make_unique<TdmUpdate>(Server.get());
    // the bus's answers are no part of the first window
    if (!StartWaitsForIdle())
        lookedUpClient();
    ComPtr<IZRNConfig> config;
    if (Server && Supports(Server.get(), config)) {
        // Stays null when the picture cannot be loaded, and the settings section is registered all
        // the same.
        ComPtr<IUnknown> image;
        try {
            image = TZRNImage::CreateFromResource(QStringLiteral("BMP_CONFIG_UPDATE")).As<IUnknown>();
        } catch (const EZRNError &) {
            // the section goes without its picture
        }
        config->RegisterSetting(QStringLiteral("Обновление"), image.get(), nullptr);
    }
    return result;
}

TZRNUpdateClient *TZRNUpdateManager::lookedUpClient()
{
    // The flag is set before the search, so the bus is searched once per manager. A failed search
    // is not repeated: a service that starts later is not picked up, and callers keep getting
    // null.
    if (std::exchange(m_serviceLookedFor, true))
        return m_client.get();
    const TUpdateServiceRef service = FindUpdateService(UpdateServiceProgramFolder());
    if (!service.owner.isEmpty()) {
        try {
            // The constructor raises EZRNError for a service without its update interface; the
            // manager then goes on as if none had been found. A client that was created need not
            // be bound, so a non-null pointer does not prove a usable service.
            m_client = std::make_unique<TZRNUpdateClient>(service, ProgramUpdateClientHost());
        } catch (const EZRNError &e) {
            qWarning().noquote() << "update service not taken:" << e.message();
        }
    }
    return m_client.get();
}

TZRNUpdateClient *TZRNUpdateManager::startedClient()
{
    // Carries out a connection put off until idle at the first need for it. The flag is cleared
    // before the call because connectService can reach ServiceConnect, which comes back here
    // through serviceRuns; with the flag still set that would recurse without end.
    if (std::exchange(m_connectAtIdle, false))
        connectService();
    return m_client.get();
}

void TZRNUpdateManager::connectService()
{
    // The support test stands first, so an unsupported host does not cause a bus search here.
    if (UpdateSupported() && lookedUpClient()) {
        m_client->Connect();
        checkServiceVersion();
    }
    // Makes up for a STARTPROCESSING that arrived while the connection was still waiting. It must
    // follow Connect, since ServiceConnect returns at once without a connected client.
    if (std::exchange(m_serviceConnectAtIdle, false))
        ServiceConnect();
}

bool TZRNUpdateManager::serviceRuns()
{
    // startedClient may first carry out the delayed connection, then the bus is asked afresh. A
    // true answer guarantees that m_client is not null, which the callers rely on when they use it
    // directly.
    return startedClient() && IsServiceRunning();
}

void TZRNUpdateManager::checkServiceVersion()
{
    // Needs a non-null m_client. An error result raises no event, only S_FALSE does. Both
    // connectService and ServiceConnect come here, so scripts can get the event more than once in
    // a start.
    if (m_client->CompareServiceVersion(QStringLiteral("1.0.01.06")) == S_FALSE)
        FireScriptEvent(QStringLiteral("SERVICEVERSION"), QString());
}

void TZRNUpdateManager::onBeforeAppStart(TZRNEvent &)
{
    if (StartWaitsForIdle()) {
        // once the list stands, or at the first need before
        m_connectAtIdle = true;
        // The callback may run after the manager is gone. The weak pointer fails once the flag is
        // freed, and the flag's value covers the time from the start of the destructor. If
        // something needed the client earlier, the call finds m_connectAtIdle cleared and connects
        // nothing again.
        RunWhenStartIsIdle([this, alive = std::weak_ptr<bool>(m_alive)] {
            if (const std::shared_ptr<bool> living = alive.lock(); living && *living)
                startedClient();
        });
    } else {
        connectService();
    }
    m_events.append(TZRNEvent::CreateWithHandler(
        QStringLiteral("STARTPROCESSING"),
        [this](TZRNEvent &) {
            // While the connection still waits, the event is just noted and connectService replays
            // it; calling ServiceConnect here would force the connection during the start.
            if (m_connectAtIdle)
                m_serviceConnectAtIdle = true;
            else
                ServiceConnect();
        },
        this));
    m_events.append(TZRNEvent::CreateWithHandler(
        QStringLiteral("FORCEUPDATES"),
        [this](TZRNEvent &) {
            // An explicit demand does not wait for idle: serviceRuns inside ServiceConnect carries
            // out a delayed connection at once. The modules are announced before the check.
            ServiceConnect();
            RunCheck();
        },
        this));
    // Clears pending marks at the start, whether or not a service is found.
    updateEachModule([](IModuleInfo *info) {
        if (ModuleAvailable(info))
            MarkModulePending(info, false);
    });
}

void TZRNUpdateManager::ServiceConnect()
{
    // The order matters: serviceRuns proves m_client non-null before it is used.
    if (!serviceRuns() || !m_client->IsConnected())
        return;
    // State and proxy are passed before SERVICECONNECT is fired and before any module is
    // announced.
    m_client->SetState();
    m_client->PassProxy();
    if (Server)
        Server->FireEvent(QStringLiteral("SERVICECONNECT"));
    if (UpdateSupported()) {
        TZRNUpdateClient *client = m_client.get();
        updateEachModule([client](IModuleInfo *info) {
            if (!ModuleAvailable(info))
                return;
            MarkModulePending(info, false);
            // Each available module is reported one way or the other. One that does not answer the
            // automatic update interface counts as set to it, and so is announced with its
            // version.
            if (!ModuleAutoUpdate(info))
                client->ExcludeModule(ModuleName(info));
            else
                client->AnnounceModule(ModuleName(info), ModuleVersion(info));
        });
    }
    checkServiceVersion();
}

void TZRNUpdateManager::OnStopProcessing()
{
    // a start that never stood told the service nothing
    m_connectAtIdle = m_serviceConnectAtIdle = false;
    // Uses m_client directly, not startedClient, so that stopping does not open a connection just
    // to clear its state.
    if (m_client)
        m_client->ClearState();
}

void TZRNUpdateManager::onBeforeClearManagers(TZRNEvent &)
{
    // only an installation or update asked for reaches the service at the end
    if ((m_exitAction != 1 && m_exitAction != 2) || !startedClient())
        return;
    if (m_exitAction == 1)
        m_client->RunInstall();
    else if (m_exitAction == 2)
        m_client->RunUpdate();
}

// --- IUpdateManager -------------------------------------------------------------------------------

HRESULT TZRNUpdateManager::RegisterModuleInfo(IUnknown *)
{
    return E_NOTIMPL;
}

HRESULT TZRNUpdateManager::CheckUpdates()
{
    // The user's own check replaces the automatic one if that is still waiting. m_dm is null until
    // DoConnect has run.
    if (m_dm)
        m_dm->CheckTimer->stop();
    // S_FALSE from the client's check hands the request on to the service. The caller gets S_OK in
    // every case, even without a service.
    if (serviceRuns() && m_client->CheckModules() == S_FALSE)
        m_client->RequestServiceCheck();
    return S_OK;
}

HRESULT TZRNUpdateManager::IsExitActionPending()
{
    // S_FALSE is a success code too, so callers must compare with S_OK; SUCCEEDED would hold for
    // both answers.
    return m_exitAction == 1 || m_exitAction == 2 ? S_OK : S_FALSE;
}

HRESULT TZRNUpdateManager::PassApplicationName(int)
{
    const ComPtr<IZRNAppInfo> app = HostService<IZRNAppInfo>();
    if (!app || !serviceRuns())
        return E_FAIL;
    QString name;
    app->GetInternalName(&name);
    return m_client->PassApplicationName(name);
}

// --- IUpdateCheck ---------------------------------------------------------------------------------

HRESULT TZRNUpdateManager::CheckServiceVersion(const QString &version)
{
    // The same answer the client gives for a service that lacks its version interface, so callers
    // need not tell the two apart.
    if (!serviceRuns())
        return S_FALSE;
    return m_client->CheckServiceVersion(version);
}

HRESULT TZRNUpdateManager::RunCheck()
{
    // Unlike CheckUpdates, leaves the timer alone and does not turn to the service on S_FALSE.
    if (serviceRuns())
        m_client->CheckModules();
    return S_OK;
}

// --- IUpdateExitAction ----------------------------------------------------------------------------

HRESULT TZRNUpdateManager::QueryModuleState(IUnknown *info)
{
    return QueryModule(info);
}

HRESULT TZRNUpdateManager::RequestModuleInstall(IUnknown *info)
{
    // Set before the service is tried, so the choice stays even when the warning below appears.
    // Without it the next ServiceConnect could exclude the module again.
    if (ComPtr<IModuleAutoUpdate> autoUpdate; info && Supports(info, autoUpdate))
        autoUpdate->SetAutoUpdate(true);
    ComPtr<IModuleInfo> module;
    if (serviceRuns() && info && Supports(info, module)) {
        m_client->AnnounceModule(ModuleName(module.get()), ModuleVersion(module.get()));
        return S_OK;
    }
    ShowWarningMsg(QStringLiteral("Не удалось получить доступ к службе обновления!"));
    return S_FALSE;
}

HRESULT TZRNUpdateManager::confirmExit(const QString &question, int action)
{
    // A new question cancels the earlier choice. If installation was confirmed (1) and the update
    // question is then refused, the action is 0, IsExitActionPending answers S_FALSE and nothing
    // is run at the end.
    m_exitAction = 0;
    if (!AskYesNo(question) || !ConfirmDiskSpace())
        return S_FALSE;
    // Only records the choice; onBeforeClearManagers carries it out when the host shuts its
    // managers down.
    m_exitAction = action;
    return S_OK;
}

HRESULT TZRNUpdateManager::ConfirmExitAndInstall()
{
    return confirmExit(QStringLiteral("Завершить работу и запустить установку"), 1);
}

HRESULT TZRNUpdateManager::ConfirmExitAndUpdate()
{
    return confirmExit(QStringLiteral("Завершить работу и запустить обновление"), 2);
}

// --- IUpdateModuleQuery, IUpdatePackages ----------------------------------------------------------

HRESULT TZRNUpdateManager::QueryModule(IUnknown *info)
{
    ComPtr<IModuleInfo> module;
    if (!serviceRuns() || !info || !Supports(info, module))
        return S_FALSE;
    return m_client->QueryModule(module.get());
}

HRESULT TZRNUpdateManager::Package(int number, const QString &text)
{
    // Needs just a client object and skips the fresh bus check of serviceRuns.
    if (!startedClient())
        return E_NOINTERFACE;
    return m_client->Package(number, text);
}

// --- zrn_update -----------------------------------------------------------------------------------

void TZRNUpdateManager::OnPythonInit()
{
    TZRNModule::OnPythonInit();
    const QString module = QStringLiteral("zrn_update");
    AddModuleFunction(
        module, QStringLiteral("get_module_list"), QString(),
        [](const TPyArgs &) -> QVariant {
            QVariantList modules;
            updateEachModule([&modules](IModuleInfo *info) {
                if (ModuleListed(info) && ModuleAvailable(info))
                    modules.append(QVariantMap{{QStringLiteral("NAME"), ModuleName(info)},
                                               {QStringLiteral("COMMENT"), ModuleComment(info)},
                                               {QStringLiteral("VERSION"), ModuleVersion(info)}});
            });
            return modules;
        },
        QStringLiteral("get_module_list() -> list of {NAME, COMMENT, VERSION}"));
    AddModuleFunction(
        module, QStringLiteral("check_updates"), QString(),
        [](const TPyArgs &) -> QVariant {
            // Looks the manager up through the host at each call, so the script function holds no
            // pointer to this module.
            if (const ComPtr<IUpdateManager> manager = HostService<IUpdateManager>())
                manager->CheckUpdates();
            return {};
        },
        QStringLiteral("check_updates() -> None"));
    AddModuleFunction(
        module, QStringLiteral("install_request"), QStringLiteral("s"),
        [](const TPyArgs &args) -> QVariant {
            const ComPtr<IModuleInfoRegistry> list = HostService<IModuleInfoRegistry>();
            ComPtr<IModuleInfo> info;
            // An unknown name gives None before any question is put to the user.
            if (!list || list->FindInfo(args.text(0), info.put()) != S_OK || !info)
                return {};
            const ComPtr<IUpdateExitAction> exit = HostService<IUpdateExitAction>();
            if (!exit || exit->ConfirmExitAndInstall() != S_OK)
                return {};
            // The request is set after the user has agreed, so a refusal leaves the module
            // unmarked.
            if (ComPtr<IModuleInfoTag> request; Supports(info.get(), request))
                request->SetTag(1);
            return true;
        },
        QStringLiteral("install_request(name) -> True or None"));
    AddModuleFunction(
        module, QStringLiteral("update_request"), QString(),
        [](const TPyArgs &) -> QVariant {
            const ComPtr<IUpdateExitAction> exit = HostService<IUpdateExitAction>();
            if (!exit)
                return {};
            // A refusal gives False here, whereas install_request gives None; None from this
            // function means that the host has no exit action service.
            return exit->ConfirmExitAndUpdate() == S_OK;
        },
        QStringLiteral("update_request() -> boolean"));
    AddModuleFunction(
        module, QStringLiteral("update_support"), QString(),
        [](const TPyArgs &) -> QVariant { return UpdateSupported(); },
        QStringLiteral("update_support() -> boolean"));
}

} // namespace zrnupdate
