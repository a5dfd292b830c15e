// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/mainwindow/zrn_mainwindow.h"

#include "services/dbmanager/dbmanager.h"
#include "services/mail/mailservice.h"
#include "services/tools/zrn_internet.h"
#include "services/transfer/zrn_transfer.h"

#include "data/intf/dbstartcheckintf.h"
#include "data/intf/dbtools.h"
#include "data/intf/zrn_dbmanagerintf.h"
#include "framework/dialogs/about.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/core/data3ini.h"
#include "framework/forms/zrn_themes.h"
#include "framework/util/zrn_version.h"
#include "framework/core/windowhandles.h"
#include "platform/db/dataset.h"
#include "platform/db/dberrors.h"
#include "services/config/zrn_configmanager.h"
#include "services/mainwindow/title.h"
#include "services/mainwindow/zrn_topcontrol.h"
#include "services/mainwindow/zrn_apperrors.h"
#include "services/mainwindow/pystatusbar.h"
#include "services/mainwindow/startpainthold.h"
#include "services/modules/moduleinfo.h"
#include "services/modules/programfolder.h"
#include "platform/modulekit/zrnmodule.h"
#include "services/python/pybridge.h"
#include "services/python/pyevents.h"
#include "services/python/pyhost.h"
#include "services/app/application.h"
#include "services/app/help.h"
#include "services/startup/startup.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtCore/QStandardPaths>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>

namespace {

// The database manager, the host's internal module.
constexpr CLSID mwDBManagerCLSID = MakeGUID("{15999F6B-2416-4779-8FA8-4A698DDBDD64}");
// The answer RunTaskMessage gives for the custom button of the EPostError box;
// ApplicationException puts it on the button and compares the answer with it, so both must use
// this one constant.
constexpr int mwIdAbort = 3;

// Set by FormCreate and cleared by FormDestroy. As a QPointer it also turns null by itself if the
// window object is deleted.
QPointer<TfmMainWindow> s_mainWindow;

// The about box's module list: the components that told their versions, then
// the module files of the server with their state.
QStringList mwModuleLines(const zrn_server::TAppServer *server)
{
    QStringList lines;
    ComPtr<IEnumModuleInfo> infos;
    if (ModuleInfoRegistry()->EnumInfos(infos.put()) == S_OK && infos) {
        // The entry is released before the next turn, so Next writes into an empty pointer. The
        // loop ends at the first answer that is not S_OK or brings no object.
        for (ComPtr<IModuleInfo> info; infos->Next(info.put()) == S_OK && info; info = nullptr) {
            QString name, comment, version;
            info->GetName(&name);
            info->GetComment(&comment);
            info->GetVersion(&version);
            // A component without a comment shows its name twice, as in "abc (abc): ...". The
            // three-argument arg() fills the places in one pass, so a "%1" inside a name stays as
            // it is.
            lines.append(QStringLiteral("%1 (%2): %3")
                             .arg(comment.isEmpty() ? name : comment, name,
                                  version.isEmpty() ? QStringLiteral("версия не указана") : version));
        }
    }
    // Without a server the list still holds the registered components; just the module files are
    // left out.
    if (!server)
        return lines;
    for (const zrn_server::TModuleFileInfo &file : server->ModuleFiles()) {
        QString state;
        switch (file.State) {
        case zrn_server::TModuleState::Found:
            state = QStringLiteral("найден");
            break;
        case zrn_server::TModuleState::Loaded:
            state = QStringLiteral("загружен");
            break;
        case zrn_server::TModuleState::Created:
        case zrn_server::TModuleState::Running:
            state = QStringLiteral("работает");
            break;
        case zrn_server::TModuleState::Failed:
            state = QStringLiteral("не загружен: ") + file.ErrorText;
            break;
        }
        lines.append(QStringLiteral("%1: %2").arg(QFileInfo(file.FileName).fileName(), state));
    }
    return lines;
}

// Gathers the plain messages (those with only an OK button) shown while it
// lives, instead of showing them; questions still reach the user.
class TMessageCollector
{
public:
    TMessageCollector()
    {
        // The earlier handler is kept for the destructor. Collectors may be nested, provided they
        // end in the reverse order of their creation.
        m_previous = SetTaskMessageHandler([this](TTaskMessage &m) {
            // Masking out tdbOk leaves 0 when the message has an OK button or no standard button
            // at all; a custom button makes it a question. A collected message is answered idOk,
            // as if the user had pressed OK.
            if ((m.buttons & ~tdbOk) == 0 && m.customButtons.isEmpty()) {
                m_texts.append(m.text);
                return int(idOk);
            }
            // The earlier handler is put back while the question runs; otherwise RunTaskMessage
            // would come back into this lambda without end. It is copied here, not moved, because
            // the destructor still needs it. Plain messages raised while the question is open are
            // therefore not collected.
            TTaskMessageHandler mine = SetTaskMessageHandler(m_previous);
            const int answer = RunTaskMessage(m);
            SetTaskMessageHandler(std::move(mine));
            return answer;
        });
    }
    ~TMessageCollector() { SetTaskMessageHandler(std::move(m_previous)); }
    // The installed handler holds this object's address, so a copy would restore the handler a
    // second time.
    TMessageCollector(const TMessageCollector &) = delete;
    TMessageCollector &operator=(const TMessageCollector &) = delete;

    const QStringList &Texts() const { return m_texts; }

private:
    TTaskMessageHandler m_previous;
    QStringList m_texts;
};

// Ends a folder name with one slash: "/data/work" gives "/data/work/", and "/data/work/" stays. An
// empty name stays empty, since a slash alone would mean the root folder.
QString mwWithSeparator(QString folder)
{
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

} // namespace

// Null until FormCreate has run and again after FormDestroy, so callers have to test the answer.
TfmMainWindow *MainWindow()
{
    return s_mainWindow.data();
}

// Sets just the names. The settings, theme and server objects come in FormCreate, where virtual
// calls such as GetConfigKey reach a subclass; from a constructor they would not.
TfmMainWindow::TfmMainWindow(QWidget *owner) : TfmAppWindow(owner)
{
    setObjectName(QStringLiteral("fmMainWindow"));
    SetBaseCaption(QStringLiteral("Главное окно программы"));
    setWindowTitle(BaseCaption());
}

// Covers a window deleted without an earlier FormDestroy; after one, m_mainDestroyed makes this
// call return at once.
TfmMainWindow::~TfmMainWindow()
{
    FormDestroy();
}

HRESULT TfmMainWindow::QueryInterface(REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // The settings, server and theme interfaces come from the objects the window holds. When such
    // an object is null, before FormCreate or after FormDestroy, the request falls through to the
    // base class.
    if ((iid == IID_IZRNConfig || iid == IID_IZRNSettingsDialog || iid == IID_IZRNConfigBinding) && m_config)
        return m_config->QueryInterface(iid, object);
    if (iid == IID_IZRNServer && m_server)
        return m_server->QueryInterface(iid, object);
    if (iid == IID_IThemeManager && m_theme)
        return m_theme->QueryInterface(iid, object);
    // Each caller casts to the exact interface first: with several bases every interface has its
    // own address inside the window, and a plain "this" stored in the void pointer would lead to
    // the wrong method table. No reference is added, because the window's AddRef counts nothing.
    const auto give = [&](auto *p) {
        *object = p;
        return S_OK;
    };
    if (iid == IID_IZRNDbConfigDialog)
        return give(static_cast<IZRNDbConfigDialog *>(this));
    if (iid == IID_IZRNTablesClosedRunner)
        return give(static_cast<IZRNTablesClosedRunner *>(this));
    if (iid == IID_IZRNAppInfo)
        return give(static_cast<IZRNAppInfo *>(this));
    if (iid == IID_IZRNFileDialog)
        return give(static_cast<IZRNFileDialog *>(this));
    if (iid == IID_IZRNHelp)
        return give(static_cast<IZRNHelp *>(this));
    if (iid == IID_IZRNAction)
        return give(static_cast<IZRNAction *>(this));
    if (iid == IID_IHostMessages)
        return give(static_cast<IHostMessages *>(this));
    if (iid == IID_IHostPaths)
        return give(static_cast<IHostPaths *>(this));
    if (iid == IID_IZRNLog)
        return give(static_cast<IZRNLog *>(this));
    return TfmAppWindow::QueryInterface(iid, object);
}

// Creation and destruction -----------------------------------------------------------------------

void TfmMainWindow::FormCreate()
{
    // The base class builds its part first. After that the order matters: the server is
    // constructed with the settings object and the modules folder, and the providers are added
    // before the first module is created.
    TfmAppWindow::FormCreate();
    s_mainWindow = this;
    m_tablesFailed = m_tablesActive = false;
    m_helpOwner = HandleOf(this);

    QString key;
    GetConfigKey(&key);
    m_config = MakeCom<TZRNConfigManager>(key).As<IZRNConfig>();
    m_theme = MakeCom<TZRNThemeManager>(static_cast<IZRNWindowManager *>(this)).As<IThemeManager>();
    QString modules;
    GetModulesFolder(&modules);
    m_server = MakeCom<zrn_server::TAppServer>(m_config.get(), modules, true, ModuleReloadAllowed());
    // FormDestroy sets this back to null after it has stopped the server.
    SetHostFileServer(m_server.get());

    RegisterProviders(m_server.get());
    CreateCoreModules(m_server.get());
    RegisterExtraProvider(m_server.get());
    RegisterModules(m_server.get());
    // Comes after the core modules, the providers and what RegisterModules adds, so all of these
    // are in the server when it loads.
    m_server->ReloadModules(0);

    if (ZRNServices().HostPaths) {
        QString work;
        if (GetWorkDirectory(&work) == S_OK && !work.isEmpty())
            QDir().mkpath(work); // a folder that cannot be made shows up where it is used
    }

    // Both handlers capture this window, so FormDestroy has to take them back before the window
    // goes.
    SetAppExceptionHandler([this](const std::exception &e) { ApplicationException(e); });
    SetAboutModuleLister([this] { return mwModuleLines(m_server.get()); });
    // A filter on the application object sees the events of all objects in the main thread, so
    // eventFilter also handles keys typed in dialogs and in other windows.
    qApp->installEventFilter(this);
    m_helpCookie = 1; // the help browser needs no initialisation
}

void TfmMainWindow::FormDestroy()
{
    // The end can be asked for more than once, by a direct call and by the destructor; the steps
    // below run the first time.
    if (m_mainDestroyed)
        return;
    m_mainDestroyed = true;
    qApp->removeEventFilter(this);
    CloseHelpBrowser();
    m_helpCookie = 0;
    // From here on QueryInterface no longer hands out the settings or the theme, and
    // GetWorkDirectory and GetTempDirectory answer their defaults, also while the server stops.
    m_config = nullptr;
    m_theme = nullptr;
    // The local pointer keeps the server alive through StopServer. m_server is emptied only
    // afterwards, so code that runs during the stop can still reach the server through this
    // window.
    if (const ComPtr<zrn_server::TAppServer> server = m_server) {
        server->StopServer();
        SetHostFileServer(nullptr);
        m_server = nullptr;
    }
    SetAppExceptionHandler({});
    SetAboutModuleLister({});
    TfmAppWindow::FormDestroy();
    // Another main window may have taken the place meanwhile; its entry is left alone.
    if (s_mainWindow == this)
        s_mainWindow.clear();
}

// Virtual operations -----------------------------------------------------------------------------

bool TfmMainWindow::FireEvent(const char *name)
{
    // True for exactly S_OK: S_FALSE, a failure code and an absent server all read as false.
    // Callers that treat the answer as a yes or no, such as OpenTables and StopProcessing, depend
    // on this.
    return m_server && m_server->FireEventOrThrow(QString::fromLatin1(name)) == S_OK;
}

void TfmMainWindow::GetConfigKey(QString *key)
{
    // The title is the last part of the key, so a change to GetProgramTitle also gives the
    // settings manager another key.
    QString title;
    GetProgramTitle(&title);
    *key = QStringLiteral("Software\\Borvane\\") + title;
}

void TfmMainWindow::BeforeAppStart()
{
    if (m_server)
        FireEvent("BEFOREAPPSTART");
}

void TfmMainWindow::AfterServerStarted()
{
    // The last step of DeferredStart. In a start by another process the window is not pushed to
    // the front.
    if (IsStartedBy(QStringLiteral("ZRNService.exe")))
        ForceForegroundWindow(HandleOf(this));
}

void TfmMainWindow::StartProcessing()
{
    // A work folder the environment names is kept; otherwise the settings' one
    // is named there, so that later calls, module files and child processes all
    // resolve to the same folder.
    if (qEnvironmentVariableIsEmpty("ZRN_WORDDIR"))
        qputenv("ZRN_WORDDIR", QFile::encodeName(GetWorkDir(false)));
    // Fired after the variable is set, so that handlers already see the work folder. Once a folder
    // is named there, later calls, as after RunWithTablesClosed, keep it even if the settings have
    // changed.
    FireEvent("STARTPROCESSING");
}

bool TfmMainWindow::StopProcessing()
{
    // Inverted: true means that the event was not answered with S_OK, which includes having no
    // server. Both callers here, GetCloseCode and RunWithTablesClosed, ignore the answer.
    return !FireEvent("STOPPROCESSING");
}

HRESULT TfmMainWindow::GetInternalName(QString *name)
{
    *name = GetProgramVersionString(QStringLiteral("InternalName"));
    return S_OK;
}

HRESULT TfmMainWindow::GetProductName(QString *name)
{
    *name = GetProgramVersionString(QStringLiteral("ProductName"));
    return S_OK;
}

HRESULT TfmMainWindow::GetFileVersion(QString *version)
{
    *version = GetProgramVersionString(QStringLiteral("FileVersion"));
    // A program file without version data still gives four numbers, so a caller can split the text
    // without a special case.
    if (version->isEmpty())
        *version = QStringLiteral("0.0.0.0");
    return S_OK;
}

HRESULT TfmMainWindow::GetExeName(QString *fileName)
{
    *fileName = QCoreApplication::applicationFilePath();
    return S_OK;
}

HRESULT TfmMainWindow::GetProgramTitle(QString *title)
{
    *title = QStringLiteral("Программа ЗРН");
    return S_OK;
}

void TfmMainWindow::GetModulesFolder(QString *folder)
{
    *folder = ModuleProgramFolder() + QStringLiteral("modules/");
}

void TfmMainWindow::RegisterProviders(IZRNServer *server)
{
    // The window has many interface bases, so its conversion to IUnknown would be ambiguous; the
    // cast names the one to go through.
    server->AddInterfaceProvider(static_cast<IZRNWindowManager *>(this));
    server->AddInterfaceProvider(ModuleInfoRegistry());
    // The loader is held here by a temporary that ends with this statement, so it lives on only by
    // a reference the server holds.
    server->AddInterfaceProvider(CreateMailServiceLoader().As<IUnknown>().get());
}

void TfmMainWindow::CreateCoreModules(IZRNServer *server)
{
    // a missing database manager is reported by the server and the start goes on
    ComPtr<IZRNModule> module;
    // The answer is not tested, and the pointer is dropped when the method returns; the window
    // keeps no module of its own.
    server->CreateModule(mwDBManagerCLSID, module.put());
    RegisterDriverModules(server);
    // The two classes have to be registered before the loop below asks the server to create them
    // by their CLSIDs.
    RegisterInternetModuleClass();
    RegisterTransferModuleClass();
    for (const CLSID &clsid : {CLSID_ZRNInternet, CLSID_ZRNTransferManager}) {
        ComPtr<IZRNModule> service;
        server->CreateModule(clsid, service.put());
    }
}

void TfmMainWindow::RegisterExtraProvider(IZRNServer *server)
{
    // The extra object is optional and may play two parts: a provider of interfaces, if it
    // supports IZRNExtraProvider, and a module described to the update manager, if the server
    // offers one. Either part can be absent without affecting the other.
    const ComPtr<IUnknown> extra = GetExtraProvider();
    if (!extra)
        return;
    if (const ComPtr<IZRNExtraProvider> provider = extra.As<IZRNExtraProvider>())
        server->AddInterfaceProvider(provider.get());
    ComPtr<IUpdateManager> update;
    if (Supports(server, update))
        update->RegisterModuleInfo(extra.get());
}

void TfmMainWindow::LoadTableStructures()
{
    try {
        FireEvent("TABLESTRUCTURES");
        // A database file to put right first, or an update that is due: the
        // deferred start handles them and opens the tables.
        if (!DatabaseFilesLetTablesOpen())
            return;
        // True here means that the tables open without the update step, because UpdateDatabases
        // receives the negated value and returns at once. Result 2 sets the flag that makes
        // DeferredStart show the database settings instead of starting.
        m_tablesFailed = OpenDatabaseTables(true) == 2;
    } catch (...) {
        // Reached by what the event or the file check throws, since OpenDatabaseTables turns
        // standard exceptions into result 2 itself. The flag is set before the exception goes on,
        // so DeferredStart still learns of the failure.
        m_tablesFailed = true;
        throw;
    }
}

// Answers 0 when the tables were opened, 1 when they were open already and 2 when the update or
// the opening failed. Callers compare with 2 alone, so 0 and 1 both let the work go on.
int TfmMainWindow::OpenDatabaseTables(bool check)
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Runs on every way out, the early return and the warning included. Qt stacks override
    // cursors, so each set needs its own restore or the wait cursor would stay.
    const auto done = qScopeGuard([this] {
        AfterOpenDatabase();
        QGuiApplication::restoreOverrideCursor();
    });
    try {
        if (ActiveTables())
            return 1;
        FireEvent("CREATETABLES");
        // Read as (update and open) ? 0 : 2. If the update fails, OPENTABLES is not fired at all.
        return UpdateDatabases(!check) && OpenTables() ? 0 : 2;
    } catch (const std::exception &e) {
        const auto *zrn = dynamic_cast<const EZRNError *>(&e);
        ShowWarning(QStringLiteral("Ошибка открытия таблиц базы данных.\r\n") +
                    (zrn ? zrn->message() : QString::fromUtf8(e.what())));
        return 2;
    }
}

bool TfmMainWindow::MarkTablesOpen()
{
    // Set before OPENTABLES is fired, and not taken back if that event is not answered with S_OK.
    // The constant true lets the call stand first in the condition of OpenTables.
    m_tablesActive = true;
    return true;
}

// Overrides of the application window -------------------------------------------------------------

bool TfmMainWindow::PrepareStatusBar()
{
    TfmAppWindow::PrepareStatusBar();
    // The splash goes before the start is posted, so it does not lie over a message the start may
    // show.
    FreeSplash();
    // The deferred start (the tables, the list) comes at the loop's next
    // turn, not after the 200 ms of the window's deferred actions: the list
    // is part of the first window, and nothing is gained by showing the
    // window empty for that long.
    DeferredAction(StartAction);
    return false;
}

int TfmMainWindow::GetDefaultWidth()
{
    // The available geometry leaves out task bars and docks. Without a screen the present width
    // serves as the default.
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().width() : width();
}

int TfmMainWindow::GetDefaultHeight()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().height() : height();
}

int TfmMainWindow::GetCloseCode()
{
    const int code = TfmAppWindow::GetCloseCode();
    StopProcessing(); // a refusal does not stop the close
    return code;
}

ComPtr<IZRNBusyWindow> TfmMainWindow::CreateBusyWindow(quintptr parent)
{
    // The answer is null when there is no server or none of its providers makes busy windows, so
    // the caller must test it.
    ComPtr<IZRNBusyWindowFactory> factory;
    ComPtr<IZRNBusyWindow> window;
    if (m_server && Supports(static_cast<IZRNServer *>(m_server.get()), factory))
        factory->CreateBusyWindow(parent, window.put());
    return window;
}

bool TfmMainWindow::NeedsCloseQuestion()
{
    if (!TfmAppWindow::NeedsCloseQuestion())
        return false;
    ComPtr<IUpdateManager> update;
    if (m_server && Supports(static_cast<IZRNServer *>(m_server.get()), update))
        return update->IsExitActionPending() != S_OK; // a confirmed installation ends without asking
    return true;
}

void TfmMainWindow::DeferredAction(int code)
{
    // The start goes through the event queue: PrepareStatusBar asks for it here, event() receives
    // StartMessage and runs DeferredStart. Qt owns a posted event and deletes it after delivery.
    // Other codes take the timed way of the base class.
    if (code == StartAction)
        QCoreApplication::postEvent(this, new QEvent(StartMessage));
    else
        TfmAppWindow::DeferredAction(code);
}

void TfmMainWindow::WindowChanged(IZRNWindow *)
{
    if (m_theme)
        m_theme->NotifyWindows();
    FireEvent("WINDOWCHANGED");
}

void TfmMainWindow::NoWindow()
{
    // Not fired before the window has been activated or while it closes. DeferredStart also calls
    // this method itself, between SERVERSTART and SERVERSTARTED.
    if (m_server && !m_closing && Activated())
        FireEvent("NOWINDOW");
}

// Start, close ------------------------------------------------------------------------------------

void TfmMainWindow::StartScriptHost()
{
    if (!PythonAvailable())
        return;
    // what the start fired before the scripts: they hear it once they are routed
    const QList<TScriptEvent> held = TakeHeldScriptEvents();
    // Fired after the held events were taken, so it is not among those delivered again at the end.
    FireEvent("PYTHONINIT");
    QString skip;
    GetSkipModulePattern(&skip);
    StartScripts({true, skip, 0, false, [] { InitScriptProcessManager(0); }});
    // A status bar that scripts cannot reach is logged and does not stop them from starting. Other
    // kinds of exception still go to the caller.
    try {
        BindScriptStatusBar(StatusBar());
    } catch (const EZRNError &e) {
        qWarning().noquote() << "status bar: no script object:" << e.message();
    }
    StartScriptEventRouting(m_server.get());
    SetScriptSyncWindow(static_cast<qint64>(HandleOf(this)));
    AfterScriptsStarted();
    DeliverHeldScriptEvents(held);
}

void TfmMainWindow::DeferredStart()
{
    // Without a server, or when CanStart refuses, none of the start events is fired.
    if (!m_server || !CanStart())
        return;
    BeforeAppStart();
    // Set by LoadTableStructures. The start ends with the database settings on screen, and neither
    // STARTPROCESSING nor SERVERSTART follows.
    if (m_tablesFailed) {
        ShowDbConfig();
        return;
    }
    // The guard pairs this with EndUpdate on each return below, so the window does not stay in its
    // updating state after a start that broke off.
    BeginUpdate();
    const auto done = qScopeGuard([this] { EndUpdate(); });
    // Tables open already passed the check of their files.
    if (!TablesOpened() && !CheckDatabaseFiles(true)) {
        // A right is missing, or the user puts a database file right first:
        // the program ends, without its closing question.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Queued, so it runs after DeferredStart has returned and EndUpdate has been
                // called. With the window as context object, Qt drops the call if the window is
                // destroyed first. The result is set before close() starts the closing steps.
                SetModalResult(2);
                close();
            },
            Qt::QueuedConnection);
        return;
    }
    // Called for what it leaves in m_updateRefused, which the next line reads. A refused update
    // takes the quieter path that gathers the messages.
    CheckDatabases(true);
    if (m_updateRefused) {
        if (!openTablesAfterRefusedUpdate())
            return;
    } else if (OpenDatabaseTables(false) == 2) {
        return;
    }
    // The tables are open at this point. The order seen by modules and scripts is STARTPROCESSING,
    // SERVERSTART, NOWINDOW if the window is activated, then SERVERSTARTED.
    StartProcessing();
    FireEvent("SERVERSTART");
    NoWindow();
    FireEvent("SERVERSTARTED");
    AfterServerStarted();
}

bool TfmMainWindow::UpdateDatabases(bool run)
{
    // True means that nothing stands in the way of opening the tables, so it is also the answer
    // when no update was asked for or no manager exists.
    ComPtr<IDBManager2> manager;
    if (!run || !m_server || !Supports(static_cast<IZRNServer *>(m_server.get()), manager))
        return true;
    // Asked before the attempt, to tell an update known beforehand from one that the attempt
    // itself brings to light. Example: not due here, Update fails, CheckUpdate(false) now says
    // S_OK and CheckUpdate(true) is accepted, so Update runs once more. Had it been due here, the
    // first failure would be final.
    const bool dueBefore = manager->CheckUpdate(false) == S_OK;
    if (SUCCEEDED(manager->Update(QString(), 0x0E00, nullptr)))
        return true;
    // A check that finds a table behind its definition makes the update due:
    // it is offered now, not only at the next start.
    if (dueBefore || manager->CheckUpdate(false) != S_OK || manager->CheckUpdate(true) != S_OK)
        return false;
    FireEvent("CREATETABLES"); // the update closed the tables
    return SUCCEEDED(manager->Update(QString(), 0x0E00, nullptr));
}

bool TfmMainWindow::CheckDatabases(bool run)
{
    // Reset on every call, also on a mere question with run false, so the flag speaks of the
    // latest call alone. A failure code is no refusal: the flag stays false, and so does the
    // answer.
    m_updateRefused = false;
    ComPtr<IDBManager2> manager;
    if (!m_server || !Supports(static_cast<IZRNServer *>(m_server.get()), manager))
        return false;
    const HRESULT answer = manager->CheckUpdate(run);
    m_updateRefused = run && answer == S_FALSE; // the user cancelled the update that was due
    return answer == S_OK;
}

// Answers whether the start may go on. Each turn tries the tables and, if they stay closed, offers
// the update again; the loop repeats as long as the user says yes and then cancels the update.
bool TfmMainWindow::openTablesAfterRefusedUpdate()
{
    // Without the update the databases may not exist yet (the first start):
    // each table and driver would report it in a message of its own.
    for (;;) {
        QStringList details;
        int opened = 2;
        {
            // The inner block ends the collector before anything is shown; otherwise the warnings
            // below would be collected as well. The texts are copied out first, because they
            // belong to the collector.
            TMessageCollector messages;
            opened = OpenDatabaseTables(false);
            details = messages.Texts();
        }
        // The tables are open, so the messages held back are now shown one by one and none is
        // lost.
        if (opened != 2) {
            for (const QString &text : std::as_const(details))
                ShowWarningMsg(text);
            return true;
        }
        for (const QString &text : std::as_const(details))
            qWarning().noquote() << "tables not opened:" << text;
        TTaskMessage question;
        question.type = mtWarning;
        question.buttons = tdbYes | tdbNo;
        question.defaultButton = idYes;
        question.text = QStringLiteral("Обновление баз данных отменено, и таблицы программы не открыты: "
                                       "списки и документы недоступны.\r\nОбновить базы данных сейчас?");
        // The separate reports of tables and drivers go into the details of a single question,
        // besides the log.
        question.expandedInformation = details.join(QStringLiteral("\r\n"));
        // Closing the box counts as a no. The program then stays open without tables, and the
        // status bar, if there is one, says why.
        if (RunTaskMessage(question) != idYes) {
            if (AppStatus())
                AppStatus()->SetStatusText(QStringLiteral("Таблицы не открыты: базы данных не обновлены"));
            return false;
        }
        CheckDatabases(true);
        // The update was not refused this time, so the tables open without a collector and any
        // message appears at once.
        if (!m_updateRefused)
            return OpenDatabaseTables(false) != 2;
    }
}

bool TfmMainWindow::CheckDatabaseFiles(bool run)
{
    ComPtr<IDBStartCheck> check;
    if (!m_server || !Supports(static_cast<IZRNServer *>(m_server.get()), check))
        return run; // no manager: nothing to check, nothing stops the start
    // The same answer reads differently by mode. With run true only E_ABORT stops the start, so
    // S_FALSE gives true; with run false only S_OK gives true, so S_FALSE gives false.
    const HRESULT hr = check->CheckDatabaseFiles(run);
    return run ? hr != E_ABORT : hr == S_OK;
}

bool TfmMainWindow::DatabaseFilesLetTablesOpen()
{
    // Here S_FALSE is the go-ahead; S_OK and failure codes leave the tables to the deferred start.
    // Without a manager the tables may open unless an update is due.
    ComPtr<IDBStartCheck> check;
    if (!m_server || !Supports(static_cast<IZRNServer *>(m_server.get()), check))
        return !CheckDatabases(false); // no manager: nothing to check
    // nothing to settle but read-only databases to tell, on the same look
    return check->CheckDatabaseFilesBeforeTables([this] { return !CheckDatabases(false); }) == S_FALSE;
}

bool TfmMainWindow::ActiveTables()
{
    // ACTIVETABLES is not fired while the tables are closed; when they are open, the modules still
    // have the last word.
    return TablesOpened() && FireEvent("ACTIVETABLES");
}

bool TfmMainWindow::OpenTables()
{
    return MarkTablesOpen() && FireEvent("OPENTABLES");
}

bool TfmMainWindow::FormCloseQuery()
{
    // The base class decides first, so scripts are not asked about a close that is already
    // refused. Of the event's answers only E_FAIL keeps the program open; without a server it
    // closes.
    if (!TfmAppWindow::FormCloseQuery())
        return false;
    // a script that does not answer true keeps the program open
    return !(m_server && m_server->FireEvent(QStringLiteral("CLOSEAPPLICATION")) == E_FAIL);
}

bool TfmMainWindow::RunWithTablesClosed(TTablesClosedProc procedure, void *parameter)
{
    // The value AfterTablesReopened gets if an exception leaves before the tables were tried
    // again; otherwise it gets 0, 1 or 2 from OpenDatabaseTables.
    int r = 3;
    // The window shown stays in view as a picture while its tables are closed
    // (the settings dialog opens over it), until it is shown again.
    QPointer<TTopControl> still;
    if (isVisible() && CurrentWindow()) {
        still = FreezeWindow(this, nullptr);
        still->setObjectName(QStringLiteral("TablesClosedPicture"));
        still->setCursor(Qt::ArrowCursor);
    }
    // Runs also when the procedure throws. The keep flag is taken off before the previous window
    // is shown again, and the picture is deleted last, so no empty window appears in between.
    const auto done = qScopeGuard([&] {
        SetKeepWindow(false);
        if (const ComPtr<IZRNModified> state = ComPtr<IZRNHistoryManager>(History()).As<IZRNModified>())
            state->SetState(E_FAIL);
        AfterTablesReopened(r);
        ShowPreviousWindow();
        delete still.data();
    });
    // Set before ClearWindow and held until the guard above takes it off.
    SetKeepWindow(true);
    ClearWindow();
    StopProcessing();
    // A null procedure counts as false, but the tables are still closed and opened again. The
    // answer is the procedure's own and says nothing about the reopening.
    const bool answer = procedure ? procedure(parameter) : false;
    // An earlier failure is forgotten, because the tables are tried anew with whatever the
    // procedure changed.
    m_tablesFailed = false;
    CheckDatabases(true);
    r = OpenDatabaseTables(false);
    if (r == 2)
        FireEvent("FORCEUPDATES");
    else
        StartProcessing();
    return answer;
}

bool TfmMainWindow::event(QEvent *event)
{
    if (event->type() == StartMessage) {
        if (m_paintHold)
            m_paintHold->EndAtFirstWait(); // a question of the start shows the window first
        // An exception must not pass through Qt's event loop, so it is reported here, and the
        // steps after the start still run.
        try {
            DeferredStart();
        } catch (const std::exception &e) {
            ApplicationException(e);
        }
        // Counted once it has run: the start may process events while it works.
        ++m_startMessages;
        if (m_paintHold) {
            m_paintHold->End(); // the window with its list, painted at the loop's next turn
            m_paintHold.reset();
        }
        return true;
    }
    return TfmAppWindow::event(event);
}

// A hold made here is ended by event() once the deferred start has run. Later shows make none,
// because m_startMessages is no longer 0.
void TfmMainWindow::showEvent(QShowEvent *event)
{
    TfmAppWindow::showEvent(event);
    // The first exposure of a start would paint the window empty, and the
    // deferred start, which comes right after it, everything again.
    if (m_startMessages == 0 && !m_paintHold && m_server && StartWaitsForIdle())
        m_paintHold = std::make_unique<TStartPaintHold>(this);
}

bool TfmMainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // the keypad's decimal key types the decimal separator of the user's locale
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QString separator = QLocale().decimalPoint();
        // Keyboard layouts send either a period or a comma from this key, so both are tested. With
        // a locale that uses "," a keypad "." is replaced, while a keypad "," passes untouched.
        if ((key->modifiers() & Qt::KeypadModifier) &&
            (key->key() == Qt::Key_Period || key->key() == Qt::Key_Comma) && key->text() != separator) {
            // sendEvent delivers at once and does not take ownership, so the event may live on the
            // stack. It comes through this filter too, but its text now equals the separator, so
            // it is not replaced again. The original key press is swallowed.
            QKeyEvent replaced(QEvent::KeyPress,
                               separator == QLatin1String(",") ? Qt::Key_Comma : Qt::Key_Period,
                               key->modifiers(), separator, key->isAutoRepeat(), key->count());
            QCoreApplication::sendEvent(watched, &replaced);
            return true;
        }
    }
    return TfmAppWindow::eventFilter(watched, event);
}

// Interfaces ---------------------------------------------------------------------------------------

HRESULT TfmMainWindow::ShowDbConfig()
{
    // The dialog is a script function. An EZRNError becomes a message and E_FAIL; other exceptions
    // reach the caller.
    try {
        CallScriptFunction(QStringLiteral("gtd.db.dbconfig"), QStringLiteral("dbconfig_show"));
        return S_OK;
    } catch (const EZRNError &e) {
        ShowErrorMsg(QStringLiteral("Не удалось открыть настройку баз данных.\r\n") + e.message());
        return E_FAIL;
    }
}

HRESULT TfmMainWindow::SelectFile(const QString &title, const QString &filter, const QString &initialFolder,
                                  const QString &defaultExt, int mode, QString *fileName)
{
    if (!fileName)
        return E_POINTER;
    QString chosen;
    // Mode 1 passes false as the last argument, every other mode true. When no file is chosen, the
    // caller's string is left unchanged.
    if (!SelectFileDlg(chosen, filter, defaultExt, title, initialFolder, mode != 1))
        return E_FAIL;
    *fileName = chosen;
    return S_OK;
}

// The name stays in force for later requests until a context request (command 1) clears it in
// HelpHandler.
HRESULT TfmMainWindow::SetHelpFile(const QString &fileName)
{
    m_helpFile = fileName;
    return S_OK;
}

HRESULT TfmMainWindow::ShowHelp(int command, int data, quintptr owner)
{
    // An owner of 0 stands for the main window. The guard puts the main window back afterwards, so
    // a dialog's handle is not kept beyond its request.
    m_helpOwner = owner ? owner : HandleOf(this);
    const auto reset = qScopeGuard([this] { m_helpOwner = HandleOf(this); });
    try {
        return HelpHandler(command, data) ? S_OK : E_FAIL;
    } catch (const std::exception &e) {
        ApplicationException(e);
        return E_FAIL;
    }
}

bool TfmMainWindow::HelpHandler(int command, int data)
{
    // A second request that arrives while one is being handled is refused, and ShowHelp turns that
    // into E_FAIL.
    if (m_inHelp)
        return false;
    m_inHelp = true;
    const auto done = qScopeGuard([this] { m_inHelp = false; });
    if (command == 1) { // a context request takes the program's own help file
        m_helpFile.clear();
        command = HelpCommandContext;
    }
    // Topic 0 is replaced by 50. A request with command 1 and data 0 thus ends as
    // HelpCommandContext with topic 50 in the program's own file.
    if (command == HelpCommandContext && data == 0)
        data = 50;
    const QString page = ResolveHelpPage(m_helpFile, ModuleProgramFolder());
    // The exception is caught in ShowHelp, which hands it to ApplicationException and answers
    // E_FAIL; the guard above has cleared m_inHelp by then.
    if (!QFileInfo::exists(page))
        throw EZRNError(
            QStringLiteral("Внимание! Не найден файл справки для программы \"Ворсилан\r\nФайл \"%1\"")
                .arg(page));
    return ShowHelpPage(page, data, WidgetFromHandle(m_helpOwner));
}

HRESULT TfmMainWindow::ShowInformation(const QString &text)
{
    ShowInfoMsg(text);
    return S_OK;
}

HRESULT TfmMainWindow::ShowMessage(const QString &text)
{
    TaskMessageDlg(text, mtInformation, tdbOk);
    return S_OK;
}

HRESULT TfmMainWindow::ShowWarning(const QString &text)
{
    ShowWarningMsg(text);
    return S_OK;
}

HRESULT TfmMainWindow::Confirm(const QString &question)
{
    // The question mark is added here, so callers pass the text without one. Any answer but Yes, a
    // closed box included, gives E_FAIL.
    return TaskMessageDlg(question + u'?', mtConfirmation, tdbYes | tdbNo) == idYes ? S_OK : E_FAIL;
}

HRESULT TfmMainWindow::GetWorkDirectory(QString *folder)
{
    // The settings come first, then the user's data folder. An APPDATA of "/data" and the internal
    // name "DeclDesk" give "/data/decldesk/config/". Without a settings object, as after
    // FormDestroy, the default is used.
    QString work = m_config ? m_config->ReadString(QStringLiteral("Настройки\\Прочие"),
                                                   QStringLiteral("РабочийКаталог"), {})
                            : QString();
    if (work.isEmpty()) {
        // the user's application-data folder stands where the system takes APPDATA
        QString appData = qEnvironmentVariable("APPDATA");
        if (appData.isEmpty())
            appData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        QString name;
        GetInternalName(&name);
        work = QStringLiteral("%1/%2/config").arg(appData, name.toLower()); // "decldesk"
    }
    *folder = mwWithSeparator(work);
    return S_OK;
}

HRESULT TfmMainWindow::GetTempDirectory(QString *folder)
{
    // With no folder in the settings the answer is the program's folder, not the system's
    // temporary one.
    const QString temp = m_config ? m_config->ReadString(QStringLiteral("Настройки\\Прочие"),
                                                         QStringLiteral("ВременныйКаталог"), {})
                                  : QString();
    *folder = temp.isEmpty() ? ModuleProgramFolder() : mwWithSeparator(temp);
    return S_OK;
}

HRESULT TfmMainWindow::GetProgramDirectory(QString *folder)
{
    *folder = ModuleProgramFolder();
    return S_OK;
}

// The exception handler -----------------------------------------------------------------------------

void TfmMainWindow::ApplicationException(const std::exception &error)
{
    const auto *zrn = dynamic_cast<const EZRNError *>(&error);
    const QString message = zrn ? zrn->message() : QString::fromUtf8(error.what());
    // These two end an operation without a word to the user, so they are sorted out before any
    // message is chosen.
    if (dynamic_cast<const EInvalidCast *>(&error) || dynamic_cast<const EAbort *>(&error))
        return;
    // The first match wins, so a narrower kind has to stand before a broader one, as
    // EValutaNotFound does before EValutaException. What matches nothing gets the plain error box
    // at the end.
    if (IsReadOnlyError(error)) {
        ShowErrorMsg(QStringLiteral("Невозможно внести изменения в таблицу. Декларация заблокирована."));
    } else if (dynamic_cast<const EValutaNotFound *>(&error)) {
        ShowWarningOncePerSession(message, QStringLiteral("VALUTA_NOT_FOUND"));
    } else if (dynamic_cast<const EValutaException *>(&error)) {
        ShowWarningOncePerSession(message, QStringLiteral("VALUTA_EXCEPTION"));
    } else if (dynamic_cast<const EInvalidGroupNumber *>(&error)) {
        ShowErrorOnce(message, QStringLiteral("{4014AC5E-CB87-44E6-8B2C-486917F65F6B}"));
    } else if (const auto *post = dynamic_cast<const EPostError *>(&error)) {
        TTaskMessage box;
        box.text = message + QStringLiteral("\r\n") +
                   QStringLiteral("Нажмите ОТМЕНА для возможности изменить значение записи или ПРЕРВАТЬ для "
                                  "отмены режима редактирования.");
        box.type = mtError;
        box.buttons = tdbCancel;
        box.customButtons = {TTaskButton{QStringLiteral("Прервать"), mwIdAbort}};
        // Cancel leaves the record in edit mode, so the user can correct the value; the custom
        // button drops the edit. The exception may carry no data set, and then nothing is
        // cancelled.
        if (RunTaskMessage(box) == mwIdAbort)
            if (TDataSet *dataSet = post->DataSet())
                dataSet->Cancel();
    } else {
        ShowErrorMsg(message);
    }
}
