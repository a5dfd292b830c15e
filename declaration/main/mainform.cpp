// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/main/mainform.h"
#include "declaration/main/copymanager.h"

#include "data/drivers/bdedrv_module.h"
#include "data/drivers/drivermodules.h"
#include "data/manager/zrn_dbmanagerreg.h"
#include "declaration/main/clientregister.h"
#include "declaration/main/mainservices.h"
#include "declaration/main/windowclasses.h"
#include "declaration/editors/frase.h"
#include "declaration/model/dm.h"
#include "declaration/model/outtypes.h"
#include "declaration/model/listservices.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/linkobj.h"
#include "framework/dialogs/about.h"
#include "framework/dialogs/profile_manager.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/forms/zrn_themesintf.h"
#include "framework/menus/tbitem.h"
#include "framework/util/zrn_sysutils.h"
#include "framework/util/zrn_version.h"
#include "framework/core/windowhandles.h"
#include "framework/core/windowkind.h"
#include "platform/db/field.h"
#include "platform/registry/registry.h"
#include "reference/classifiers/dm_nsi.h"
#include "reference/classifiers/gtdtypes.h"
#include "reference/classifiers/nsimanager.h"
#include "reference/currency/dm_val.h"
#include "reference/currency/fmvaluta.h"
#include "reference/currency/valutamanager.h"
#include "reference/registers/reg_timanager.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/config/zrn_configmanager.h"
#include "services/locator/controllocator.h"
#include "services/app/zrn_appwindowintf.h"
#include "services/modules/appserver.h"
#include "services/modules/moduleinfo.h"
#include "services/modules/programfolder.h"
#include "services/python/pybridge.h"
#include "services/app/application.h"
#include "services/startup/browserloader.h"
#include "services/startup/startup.h"
#include "services/app/cmdline.h"
#include "services/tools/resources.h"
#include "services/tools/versionstatus.h"
#include "services/tools/zrn_internet.h"
#include "services/transfer/zrn_transfer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

namespace {

// The program's module classes, by their class identifiers.
struct TModuleClass
{
    // Printed when mfCreate skips the class and used for nothing else here; lookup and creation go
    // by clsid, so a wrong name misleads the log but loads the right module.
    const char *name;
    GUID clsid;
};

constexpr TModuleClass mfNSIManager{"TNSIManager", MakeGUID("{969FA6EB-3BC9-4A8B-ADC0-155ABAC7E78C}")};
constexpr TModuleClass mfCopyManager{"TZRNCopyManager", MakeGUID("{9D2B16F1-6386-4D40-8575-2CAB5864D903}")};
constexpr TModuleClass mfUpdate{"zrnUpdate", MakeGUID("{66609F1D-198F-4DD7-88DE-9F349EA946AC}")};
constexpr TModuleClass mfCefManager{"TZRNCEFManager", MakeGUID("{8260796F-0A1F-44FA-85C8-3F9B2C1541B8}")};
constexpr TModuleClass mfFsaManager{"TFSAManager", MakeGUID("{1AE69067-D0DA-4BDF-B542-E1F07F5FD2BF}")};
constexpr TModuleClass mfTaskDialogs{"zrnTaskDialogs", MakeGUID("{C311476B-70B2-4703-B454-0C249B228585}")};
constexpr TModuleClass mfTnvedManager{"TTNVEDManager", MakeGUID("{4E6E0D73-28E8-4D51-80AB-E2FA952F16BC}")};
// This class has no readable name, so its identifier text takes the name's place.
// RegisterServiceModules asks for it through GetOptionalModule, which needs the clsid alone.
constexpr TModuleClass mfUnnamedService{"{4C71FF25-A539-4422-A30E-2CFE4BFD6787}",
                                        MakeGUID("{4C71FF25-A539-4422-A30E-2CFE4BFD6787}")};
constexpr TModuleClass mfG44Certs{"TZRNG44CertsManager", MakeGUID("{B0E20E37-06D3-4F44-861D-EF494145A69E}")};
constexpr TModuleClass mfTnvedArchive{"TZRNTnvedArchiveManager",
                                      MakeGUID("{31588983-2B39-466C-AF99-3814A6736555}")};
constexpr TModuleClass mfReports{"zrnReports", MakeGUID("{4038A7FD-9DB9-4C05-B2D7-746903793214}")};
constexpr TModuleClass mfReportList{"TZRNReportListManager",
                                    MakeGUID("{723AC9DC-0375-44E4-B140-AC244C57FD2B}")};
constexpr TModuleClass mfXlImport{"zrnxlimport", MakeGUID("{01445A29-5033-4241-AB49-39775D0A8469}")};
constexpr TModuleClass mfValutaManager{"TZRNValutaManager",
                                       MakeGUID("{A7A0A9DD-C0D0-4502-9AAF-5CD4CBF4FB4A}")};
constexpr TModuleClass mfRegTiManager{"TZRNReg_tiManager",
                                      MakeGUID("{B9A31383-1693-47C6-8D24-6FFFAD8BC05E}")};

// Whether the process or a module file offers the class.
bool mfClassOffered(zrn_server::TAppServer *server, const CLSID &clsid)
{
    // Classes registered inside the process are looked up first and need no server, so they are
    // found even when server is null. The module files are searched after that.
    if (FindInternalClassFactory(clsid))
        return true;
    if (server)
        for (const zrn_server::TModuleFileInfo &file : server->ModuleFiles())
            if (file.ClassIds.contains(clsid))
                return true;
    return false;
}

// Creates a module of the program through the module manager, which reports
// its own failures; a class that no part of this build offers is skipped.
ComPtr<IZRNModule> mfCreate(zrn_server::TAppServer *known, IZRNServer *server, const TModuleClass &module)
{
    // Two views of the server are passed: known supplies the module file list for the lookup and
    // may be null, while server does the creating and is used unchecked. The result is an empty
    // pointer when the class is skipped, so callers that use the module must test it.
    ComPtr<IZRNModule> made;
    if (!mfClassOffered(known, module.clsid)) {
        qInfo().noquote() << "module class not in this build:" << module.name;
        return made;
    }
    server->CreateModule(module.clsid, made.put());
    return made;
}

// The types tree asks the declaration's type conditions and settings
// tables; the list's new-declaration command asks the tree.
void MainFormBindTypesTree()
{
    // The lambdas capture nothing and read dm, dm_out and dm_nsi when they are called, not when
    // they are bound. Binding is therefore possible before those modules exist, and a missing one
    // gives null instead of a stale pointer. FormDestroy takes the hooks back.
    TypesTreeHooks().TypeHasCond = [](int type, int condition) { return TypeHasCond(type, condition); };
    TypesTreeHooks().FieldSettings = []() -> TDataSet * { return dm ? dm->Fields : nullptr; };
    // the supplement points' settings go with a copied type's
    TypesTreeHooks().PointTypes = []() -> TDataSet * { return dm_out ? dm_out->OutTypes : nullptr; };
    TypesTreeHooks().PointProperties = []() -> TDataSet * { return dm_out ? dm_out->OutProps : nullptr; };
    DeclListServices().ChooseDeclType = [](int fixedType) -> std::optional<TDeclTypeChoice> {
        if (!dm_nsi) // the reference database is not open: the built-in types only
            return ChooseBuiltInDeclType(fixedType);
        // A choice counts when the call returns 1 and a type code was set; any other result, or
        // code 0, comes back as no choice.
        if (SelectDeclType(fixedType, true, true, false) != 1 || SelectedDeclType == 0)
            return std::nullopt;
        // SelectDeclType returns a status only. The answer itself lies in the shared Selected
        // variables, so it is copied at once, before another selection can overwrite it.
        TDeclTypeChoice choice;
        choice.code = SelectedDeclType;
        choice.abbreviation = SelectedDeclAbbr;
        choice.international = SelectedIntlTransport;
        choice.transit = SelectedTransit;
        choice.outside = SelectedGoodsOutside;
        return choice;
    };
}

} // namespace

TfmMain *MainForm()
{
    // A null MainWindow() passes through the cast as null as well, so callers have one test to
    // make.
    return qobject_cast<TfmMain *>(MainWindow());
}

QString TfmMain::SkipModulePattern()
{
    // Every alternative carries its own ^, so the names are matched as prefixes: "declvers_old" is
    // skipped, "mydeclvers" is not. The first alternative takes any name that begins with a dot.
    return QStringLiteral(
        "^\\..*|^declvers|^zrnxml|^velox|^png_test|^declarch|^melkora|^pastuvo|^fr4|^faker");
}

// Prepares what later start-up steps rely on: the shared hooks are bound and the last declaration
// and client are read. No table is opened here; MarkTablesOpen does that and then uses m_lastDecl.
TfmMain::TfmMain(QWidget *owner) : TfmMainWindow(owner)
{
    setObjectName(QStringLiteral("fmMain"));
    SetBaseCaption(QStringLiteral("Ворсилан"));
    setWindowTitle(BaseCaption());
    resize(1063, 801);
    setMinimumWidth(549);
    setProperty("HelpFile", QStringLiteral("decldesk.Hlp"));
    setProperty("HelpContext", 20);
    InitServiceMode();
    MainFormBindTypesTree();
    InstallClientRegisterServices();

    writeProgramFolder();
    m_tableMarks.clear();
    // The window background takes the button colour of the current palette, so the form's surface
    // matches its controls.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    setPalette(colours);
    m_versionText = GetProgramVersion();
    m_startDate = QDate::currentDate();
    // value(0) gives an empty string when the program has no parameters, so no length check is
    // needed. The comparison is exact, including letter case, and looks at the first parameter
    // alone.
    m_settingsMode = ProgramParams().value(0) == QLatin1String("BVS");
    m_newDeclGate = true;
    // No Windows 7 notice: the system stand-in answers as Windows 7 only so
    // that every feature is on, and the notice would be wrong here.
    loadSessionKeys();
}

TfmMain::~TfmMain()
{
    // Called here while this class's members still exist, because FormDestroy writes m_lastDecl
    // and m_lastClient. Within a destructor the virtual call resolves to this class's own version.
    FormDestroy();
}

// Answers for the interfaces this class adds and leaves the rest to the base. A new host interface
// needs both the inheritance in the class declaration and a branch here, or callers asking by
// identifier will not find it.
HRESULT TfmMain::QueryInterface(REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // The caller must pass a pointer already cast to the exact interface. With several base
    // classes each interface sits at its own address inside the object, and a plain this stored as
    // void would point at the wrong one. No reference is added, since this object does not count
    // them.
    const auto give = [&](auto *p) {
        *object = p;
        return S_OK;
    };
    if (iid == IID_IZRNWorkplace)
        return give(static_cast<IZRNWorkplace *>(this));
    if (iid == IID_ICurrentDeclaration)
        return give(static_cast<ICurrentDeclaration *>(this));
    if (iid == IID_IZRNDeclBlock)
        return give(static_cast<IZRNDeclBlock *>(this));
    if (iid == IID_IZRNNoValid)
        return give(static_cast<IZRNNoValid *>(this));
    if (iid == IID_IZRNDeclTexts)
        return give(static_cast<IZRNDeclTexts *>(this));
    if (iid == IID_IZRNDeclTables)
        return give(static_cast<IZRNDeclTables *>(this));
    if (iid == IID_IZRNTypeConditions)
        return give(static_cast<IZRNTypeConditions *>(this));
    if (iid == IID_IZRNDeclConditions)
        return give(static_cast<IZRNDeclConditions *>(this));
    if (iid == IID_IZRNTableMarks)
        return give(static_cast<IZRNTableMarks *>(this));
    if (iid == IID_IZRNDeclDelete)
        return give(static_cast<IZRNDeclDelete *>(this));
    if (iid == IID_IZRNDeclNumberCheck)
        return give(static_cast<IZRNDeclNumberCheck *>(this));
    if (iid == IID_IZRNSelectND)
        return give(static_cast<IZRNSelectND *>(this));
    if (iid == IID_IZRNShowWindowByClass)
        return give(static_cast<IZRNShowWindowByClass *>(this));
    if (iid == IID_IZRNSessionInfo)
        return give(static_cast<IZRNSessionInfo *>(this));
    if (iid == IID_IZRNSystemForm)
        return give(static_cast<IZRNSystemForm *>(this));
    if (iid == IID_IZRNShowWindow)
        return give(static_cast<IZRNShowWindow *>(this));
    if (iid == IID_IZRNCurrentId)
        return give(static_cast<IZRNCurrentId *>(this));
    // The one answer here that is a separate object. Detach hands its reference over to the
    // caller, who has to release it.
    if (iid == IID_IZRNPhraseDictionary) {
        *object = CreatePhraseDictionaryService().Detach();
        return S_OK;
    }
    return TfmMainWindow::QueryInterface(iid, object);
}

// Construction and destruction ---------------------------------------------------------------------

void TfmMain::writeProgramFolder()
{
    // Records the folder once per profile: a value already stored is kept, even if it differs from
    // the present folder.
    TRegistryIniFile key(QStringLiteral("Software\\Borvane"));
    const QString section = GetProfileName();
    if (!key.ReadString(section, QStringLiteral("Каталог"), QString()).isEmpty())
        return;
    QString folder = ModuleProgramFolder();
    // Strips all trailing slashes but keeps a lone "/": "/opt/prog//" becomes "/opt/prog", while
    // "/" stays because its length is 1.
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    key.WriteString(section, QStringLiteral("Каталог"), folder);
}

void TfmMain::loadSessionKeys()
{
    // the base makes its configuration manager later, in its form creation
    QString configKey;
    GetConfigKey(&configKey);
    // A short-lived manager over the same configuration key; it goes when this method returns.
    const ComPtr<TZRNConfigManager> config = MakeCom<TZRNConfigManager>(configKey);
    // A missing value reads as empty, which MarkTablesOpen takes as no declaration to return to.
    m_lastDecl = config->ReadString(QStringLiteral("Пользователь\\Сессия"),
                                    QStringLiteral("Последняя декларация"), QString());
    m_lastClient = config->ReadString(QStringLiteral("Пользователь\\Сессия"),
                                      QStringLiteral("Последний клиент"), QString());
}

void TfmMain::saveSessionKeys()
{
    // FormDestroy can be called before the destructor calls it again, so only the first save
    // writes. The flag is set before the writing, which means a save that fails is not repeated.
    if (m_sessionSaved)
        return;
    m_sessionSaved = true;
    ComPtr<IZRNConfig> config(Config());
    // When the base has no configuration manager, one is made over the same key that
    // loadSessionKeys reads, so the values still land where the next start looks for them.
    if (!config) {
        QString configKey;
        GetConfigKey(&configKey);
        config = MakeCom<TZRNConfigManager>(configKey).As<IZRNConfig>();
    }
    config->WriteString(QStringLiteral("Пользователь\\Сессия"), QStringLiteral("Последняя декларация"),
                        m_lastDecl);
    config->WriteString(QStringLiteral("Пользователь\\Сессия"), QStringLiteral("Последний клиент"),
                        m_lastClient);
}

void TfmMain::FormCreate()
{
    // The base builds its part first; after that the buttons and commands are set for the state
    // with no document window.
    TfmMainWindow::FormCreate();
    updateDocumentButtons(nullptr);
    UpdateMainMenuState();
}

void TfmMain::FormDestroy()
{
    // Saving comes before the base's teardown, while its configuration manager can still be used.
    saveSessionKeys();
    TfmMainWindow::FormDestroy();
    // From here on, the shared hooks set up in the constructor are withdrawn, so that list and
    // tree code no longer calls into the main form's services after the form is gone.
    DeclListServices().ChooseDeclType = nullptr;
    TypesTreeHooks() = {};
    UninstallClientRegisterServices();
}

HRESULT TfmMain::GetProgramTitle(QString *title)
{
    *title = GetProfileName();
    return S_OK;
}

// Module registration -------------------------------------------------------------------------------

void TfmMain::RegisterProviders(IZRNServer *server)
{
    // the form's own items come before any module merges its items into them
    if (!Item(QStringLiteral("miDocuments"))) {
        // The item miDocuments stands for the whole set: once Item finds it, a repeated call
        // builds neither the menus nor the tool bar a second time.
        createMenus();
        createToolbar();
    }
    TfmMainWindow::RegisterProviders(server);
    RegisterBuiltinModules(server);
}

void TfmMain::CreateCoreModules(IZRNServer *server)
{
    TfmMainWindow::CreateCoreModules(server);
    RegisterDatabaseModules(server);
}

void TfmMain::RegisterModules(IZRNServer *server)
{
    TfmMainWindow::RegisterModules(server);
    RegisterServiceModules(server);
}

void TfmMain::RegisterBuiltinModules(IZRNServer *server)
{
    zrn_server::TAppServer *known = Server();
    // In this method each class registration stands before the mfCreate of its class. Keep that
    // order: mfCreate skips a class that neither the process nor a module file offers at that
    // moment.
    RegisterNSIManagerClass();
    mfCreate(known, server, mfNSIManager);
    RegisterInternetModuleClass();
    mfCreate(known, server, {"TZRNInternet", CLSID_ZRNInternet});
    RegisterCopyManagerClass();
    mfCreate(known, server, mfCopyManager);
    mfCreate(known, server, mfUpdate);
    // the program and its reference data enter the module-information list the update code reads
    const ComPtr<TAppInfo> appInfo = TModuleInfo::Make<TAppInfo>(server);
    const ComPtr<TNSIInfo> nsiInfo = TModuleInfo::Make<TNSIInfo>(server);
    ComPtr<IUpdateManager> update;
    // Asked after mfCreate has had its turn with mfUpdate. If the server still offers no update
    // manager, both registrations are left out and start-up goes on.
    if (Supports(server, update)) {
        update->RegisterModuleInfo(static_cast<IModuleInfo *>(appInfo.get()));
        update->RegisterModuleInfo(static_cast<IModuleInfo *>(nsiInfo.get()));
    }
    // the export managers come with the declaration export
    server->AddInterfaceProvider(MakeCom<TZRNControlLocator>().As<IUnknown>().get());
    if (IsWindows7OrGreater()) {
        // with the browser library still to load, its modules are made when
        // it is loaded (which reports its own failure)
        if (!DeferredBrowserPending()) {
            mfCreate(known, server, mfCefManager);
            mfCreate(known, server, mfFsaManager);
        }
    } else {
        ShowWarningMsg(
            QStringLiteral("Внимание! Используемая вами версия Windows не поддерживается программой. "
                           "Вам будут недоступны некоторые функции."));
    }
}

void TfmMain::RegisterDatabaseModules(IZRNServer *server)
{
    zrn_server::TAppServer *known = Server();
    mfCreate(known, server, mfTaskDialogs);
    ComPtr<IDriverRegistry> drivers;
    // Drivers are created only when there is a registry to take them. A driver that was skipped or
    // could not be made gives an empty pointer and is passed over, so one absent driver does not
    // stop the others.
    if (Supports(server, drivers)) {
        for (const TModuleClass &driver :
             {TModuleClass{"TZRNBDEDriver", CLSID_BDEDriver},
              TModuleClass{"TSqliteDriver", CLSID_SqliteDriver}, TModuleClass{"TPGDriver", CLSID_PGDriver},
              TModuleClass{"TEncryptSqliteDriver", CLSID_EncryptSqliteDriver}})
            if (const ComPtr<IZRNModule> module = mfCreate(known, server, driver))
                drivers->RegisterDriver(module.get()); // a type registered before is kept
    }
    mfCreate(known, server, mfTnvedManager);
    // Keep this after the driver loop, so that the databases are registered when the drivers
    // already are. Without the data module the step is skipped.
    if (dm)
        dm->RegisterDatabases(server);
}

// The list's currency calls go to the currency-rate module.
static void mfInstallCurrencyServices()
{
    // The services object is shared by the whole program, so assigning here replaces whatever was
    // set before. The lambdas capture nothing and do not depend on the main window's lifetime.
    TDeclListServices &list = DeclListServices();
    list.CrossRate = [](const QString &from, const QString &to, const QDate &date) {
        // A valid date is passed as the start of that day; an invalid one is passed as 0.
        return CalcCrossRateSafe(from, to, date.isValid() ? QDateTimeToDateTime(date.startOfDay()) : 0);
    };
    list.SelectCurrency = [](const QDate &date) -> std::optional<QString> {
        QString code;
        // No selection becomes an empty optional, which the caller can tell apart from an empty
        // code.
        if (!SelectValutaCode(QString(), code, date.isValid() ? QDateTimeToDateTime(date.startOfDay()) : 0))
            return std::nullopt;
        return code;
    };
    list.CurrencyLetter = [](const QString &code) {
        QString letter;
        ValutaLetterByCode(code, letter);
        // Without a letter code the caller gets its own code back: "840" stays "840" if no letters
        // are found, so there is still something to display.
        return letter.isEmpty() ? code : letter;
    };
}

void TfmMain::RegisterServiceModules(IZRNServer *server)
{
    zrn_server::TAppServer *known = Server();
    // Kept in a member because AfterScriptsStarted later tells it that the scripts are running.
    m_versionStatus = CreateVersionStatusManager(server);
    // These two registrations come before the loop below, which creates mfValutaManager and
    // mfRegTiManager.
    RegisterValutaManagerClass();
    RegisterReg_tiManagerClass();
    mfInstallCurrencyServices();
    // The returned modules are dropped; the calls are made for the loading itself. A class nobody
    // offers passes quietly, but a class that is offered and fails to load throws, and then the
    // loop below does not run.
    if (ComPtr<IModuleProvider> provider; Supports(server, provider)) {
        GetOptionalModule(server, mfUnnamedService.clsid);
        GetOptionalModule(server, mfG44Certs.clsid);
    }
    for (const TModuleClass &module :
         {mfTnvedManager, mfTnvedArchive, mfReports, mfReportList, mfXlImport, mfValutaManager,
          TModuleClass{"TZRNTransferManager", CLSID_ZRNTransferManager}, mfRegTiManager})
        mfCreate(known, server, module);
}

ComPtr<IZRNModule> TfmMain::GetOptionalModule(IZRNServer *server, const CLSID &clsid)
{
    // Three outcomes: an empty pointer when there is no provider or no module offers the class,
    // the module on success, and an exception when an offered class cannot be loaded.
    ComPtr<IZRNModule> module;
    ComPtr<IModuleProvider> provider;
    if (!Supports(server, provider))
        return module;
    if (!mfClassOffered(Server(), clsid))
        return module; // no module offers the class: that alone is not an error
    // A success code with no module behind it counts as a failure too, so a caller that gets past
    // this point holds a usable pointer.
    if (FAILED(provider->GetModule(clsid, module.put())) || !module)
        throw EZRNError(QStringLiteral("Не могу загрузить модуль %1").arg(GUIDToString(clsid)));
    return module;
}

// Start-up and shutdown ------------------------------------------------------------------------------

void TfmMain::AfterScriptsStarted()
{
    // The script host has to be running before anything below, since the version and code page
    // lists come from Python.
    TfmMainWindow::AfterScriptsStarted();
    IZRNServer *server = Server();
    if (server)
        CreateResourceManager(server);
    // The import leaves both function names in the scripts' namespace, where the two evaluations
    // below call them. Without this line those names would be unknown.
    RunScriptText(QStringLiteral("from gtd.xmlmap.vers import getversions, getcodepages"));
    // The list arrives as one text with a line per entry. Empty parts are dropped, so "a\nb\n"
    // gives two entries and not a third, empty one.
    m_xmlVersions =
        EvalScriptText(QStringLiteral("str(getversions())")).toString().split(u'\n', Qt::SkipEmptyParts);
    m_xmlCodePages =
        EvalScriptText(QStringLiteral("str(getcodepages())")).toString().split(u'\n', Qt::SkipEmptyParts);
    // Publishes the lists to the shared variables as well as the members. The second assignment
    // needs its leading :: because the member function XmlCodePages() hides the free one inside
    // this class.
    XmlAlbumVersions() = m_xmlVersions;
    ::XmlCodePages() = m_xmlCodePages;
    // XmlMappingRegistrar() yields a callable that may be unset, so it is tested first and then
    // called with the server.
    if (server && XmlMappingRegistrar())
        XmlMappingRegistrar()(server);
    else
        qInfo() << "the XML mapping object is not part of this build";
    if (m_versionStatus)
        m_versionStatus->ScriptsStarted();
}

bool TfmMain::AnsweredAfterScriptsStart(REFIID iid)
{
    // the resource manager AfterScriptsStarted adds
    return iid == IID_IZRNResourceManager || iid == IID_IZRNXmlConfig;
}

bool TfmMain::MarkTablesOpen()
{
    TfmMainWindow::MarkTablesOpen();
    // Without the data module or its declaration table there is nothing to open, and the caller is
    // told so by false.
    if (!dm || !dm->Decl)
        return false;
    if (!dm->Decl->Active()) {
        // At the start the linked tables nobody reads before the list stands
        // (most of the declaration's tables) open then, or at their first use.
        const bool start = StartWaitsForIdle();
        // The setter returns the previous setting. The guard below puts it back on leaving this
        // block, also when Open throws, so the postponement covers this one opening and does not
        // leak into later ones.
        const bool before = SetLinkedTablesOpenAtFirstUse(start);
        const auto restore = qScopeGuard([before] { SetLinkedTablesOpenAtFirstUse(before); });
        dm->Decl->Open();
        // The tables left closed are opened once start-up has gone idle. The lambda holds a
        // QPointer because the window may be destroyed before then.
        if (start)
            RunWhenStartIsIdle([window = QPointer<TfmMain>(this)] {
                // This runs later, when MarkTablesOpen has already returned and can no longer
                // report a failure, so the error is caught and shown here.
                try {
                    OpenLinkedTablesLeftForFirstUse();
                } catch (const std::exception &e) {
                    const auto *zrn = dynamic_cast<const EZRNError *>(&e);
                    const QString text = QStringLiteral("Ошибка открытия таблиц базы данных.\r\n") +
                                         (zrn ? zrn->message() : QString::fromUtf8(e.what()));
                    if (window)
                        window->ShowWarning(text);
                    else
                        ShowWarningMsg(text);
                }
            });
    }
    // Runs even if the table was open already. A remembered declaration that cannot be found moves
    // the cursor to the first record; with none remembered the cursor stays where it is.
    if (!m_lastDecl.isEmpty() && !dm->LocateDecl(m_lastDecl))
        dm->Decl->First();
    if (dm->Decl->Active())
        MainServices().ListLocateDecl(nullptr);
    return dm->Decl->Active();
}

bool TfmMain::TablesOpened()
{
    return dm && dm->Decl && dm->Decl->Active();
}

void TfmMain::NoWindow()
{
    // While a window is being opened or the program is closing, having no window is a passing
    // state. Opening the default one then would interfere with either.
    if (m_windowOpening || Closing())
        return;
    OpenDocumentWindow(wkDefault);
}

void TfmMain::AfterServerStarted()
{
    TfmMainWindow::AfterServerStarted();
    // the caption only: the program's display name, which every window's
    // title ends with, stays the one the start gave it
    const QString title = QStringLiteral("Ворсилан");
    if (ComPtr<IWindowCaption> caption; Server() && Supports(static_cast<IZRNServer *>(Server()), caption))
        caption->SetCaption(title);
    // Only the exact text "Да" turns this on; a missing setting or any other text leaves it off.
    // It is read before UpdateMainMenuState so that the menu refresh sees the new value.
    m_startInClientChoice =
        ListValue(ProgramSettings(), QStringLiteral("РаботаКлиентНаСтарте")) == QLatin1String("Да");
    UpdateMainMenuState();
    runStartScript();
}

void TfmMain::runStartScript()
{
    const QStringList params = ProgramParams();
    // The key must be a parameter of its own, and the first "-m" counts. Without it the start goes
    // on with no script and no message.
    const qsizetype at = params.indexOf(QStringLiteral("-m"));
    if (at < 0)
        return;
    // The file name is the parameter after the key. With two parameters and "-m" as the second, at
    // is 1 and 1 + 1 >= 2, so the warning is shown instead of reading past the end.
    if (at + 1 >= params.size()) {
        ShowWarningMsg(QStringLiteral("После ключа -m не указан файл сценария."));
        return;
    }
    const QString file = params.at(at + 1);
    // A folder or a missing file is refused here. A relative name is resolved against the current
    // directory of the process.
    if (!QFileInfo(file).isFile()) {
        ShowWarningMsg(
            QStringLiteral("Файл сценария \"%1\" (ключ -m) не найден.").arg(QDir::toNativeSeparators(file)));
        return;
    }
    RunScriptFile(file);
}

void TfmMain::AfterTablesReopened(int result)
{
    TfmMainWindow::AfterTablesReopened(result);
    // Only result 1 reloads the list; for any other value just the base's work is done.
    if (result == 1)
        MainServices().ListReload();
}

int TfmMain::GetCloseCode()
{
    // The base decides first. A code of 1 is returned as it is, and the scripts are not asked.
    const int code = TfmMainWindow::GetCloseCode();
    // scripts that have not started yet run nothing that could keep it open
    if (code == 1 || PythonStartPending() || !PythonAvailable())
        return code;
    // Otherwise the script side's can_close answer replaces the base's code. If the call fails,
    // the error is shown and the base's code stands, so a broken script does not decide about
    // closing.
    try {
        return TPyObject::import(QStringLiteral("zrn.process"))
            .attr(QStringLiteral("ProcessManager"))
            .callMethod(QStringLiteral("can_close"))
            .toVariant()
            .toInt();
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
        return code;
    }
}

// Window messages ------------------------------------------------------------------------------------

bool TfmMain::event(QEvent *event)
{
    // Turns the event type back into the message number that MessageEvent added to QEvent::User.
    // MessageAbout, 0x416 or 1046, travels as type 2046 and comes back as 1046. Built-in Qt events
    // lie below QEvent::User, give negative numbers and reach the base through the default branch.
    const int message = event->type() - QEvent::User;
    switch (message) {
    case MessageNothing:
    case MessageSyncScript:
        // another process's request comes through the script channel as one
        // named call; the message itself never makes the host run a text
        return true;
    case MessageReapplyTheme:
        // The data module or either field may be absent; the format is set again on whichever
        // fields are found.
        if (dm && dm->dts_dob)
            for (const char *name : {"D25", "D25S"})
                if (TField *field = dm->dts_dob->FindField(QString::fromLatin1(name)))
                    field->SetDisplayFormat(QStringLiteral("0.00;0.00;"));
        if (IZRNWindow *window = CurrentWindow()) {
            quintptr handle = 0;
            window->GetHandle(&handle);
            // The event is posted and not sent, so the document window handles it after this
            // handler has returned. The event queue takes ownership of the new object, so it must
            // not be deleted here.
            if (QWidget *widget = WidgetFromHandle(handle))
                QCoreApplication::postEvent(widget, new QEvent(MessageEvent(MessageReapplyTheme)));
        }
        if (IThemeManager *theme = ThemeManager())
            theme->NotifyWindows();
        return true;
    case MessageAbout: {
        TAboutBox1 about(this);
        about.exec();
        return true;
    }
    case MessageXmlArchive:
        // Script errors are shown here and go no further, because an exception must not leave a Qt
        // event handler.
        try {
            TPyObject::import(QStringLiteral("gtd.modules.xmlarch.archive"))
                .attr(QStringLiteral("archive_common"))
                .callMethod(QStringLiteral("show"));
        } catch (const EZRNError &e) {
            ShowErrorMsg(e.message());
        }
        return true;
    // The number alone does not prove the event's class, so the cast checks it. An event of
    // another class with this number is swallowed without effect.
    case TLinkedDocumentEvent::Message:
        // a grid row's or a box's linked document
        if (auto *linked = dynamic_cast<TLinkedDocumentEvent *>(event))
            PostShowXmlDocument(linked->DocId);
        return true;
    default:
        return TfmMainWindow::event(event);
    }
}

void TfmMain::PostDeferredFocus(QWidget *control)
{
    // The control may be destroyed, hidden or disabled before the event loop gets to this, so it
    // is tracked by a QPointer and its state is tested at the time of the call. Naming this as the
    // context cancels the timer if the main window goes first.
    QPointer<QWidget> target(control);
    QTimer::singleShot(0, this, [target] {
        if (target && target->isVisible() && target->isEnabled() && target->focusPolicy() != Qt::NoFocus)
            target->setFocus();
    });
}

void TfmMain::PostDeferredCall(std::function<void(int)> call, int value)
{
    // A zero timer runs the call after the current handler has returned to the event loop. The
    // function is moved into the lambda, which then owns everything it captured; an empty function
    // is ignored.
    QTimer::singleShot(0, this, [call = std::move(call), value] {
        if (call)
            call(value);
    });
}

void TfmMain::PostShowXmlDocument(const QString &text)
{
    // the text is the one argument of the call, never part of a statement
    const QString argument = text.left(40);
    // The lambda keeps its own copy of the text, so the event that brought it may be gone by then.
    // Errors are caught inside because the code that posted the call is no longer waiting for it.
    QTimer::singleShot(0, this, [argument] {
        try {
            CallScriptFunction(QStringLiteral("gtd.modules.xmldocs.show"), QStringLiteral("show_document"),
                               {argument});
        } catch (const EZRNError &e) {
            ShowErrorMsg(e.message());
        }
    });
}
