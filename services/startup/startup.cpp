// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/startup/startup.h"

#include "data/drivers/sqlitedrv.h"
#include "data/drivers/sqlitetemplatecopy.h"
#include "data/manager/shippeddb.h"
#include "framework/dialogs/profile_manager.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/menus/dm_kfimages.h"
#include "framework/util/appstyle.h"
#include "framework/util/textwidths.h"
#include "framework/util/zrn_sysutils.h"
#include "framework/windows/zrn_window.h"
#include "platform/memory/processend.h"
#include "platform/registry/registry.h"
#include "services/config/programsettings.h"
#include "services/config/zrn_configmanager.h"
#include "services/mainwindow/title.h"
#include "services/mainwindow/zrn_mainwindow.h"
#include "services/modules/appserver.h"
#include "services/modules/moduleinfo.h"
#include "services/modules/modulepreload.h"
#include "services/modules/programfolder.h"
#include "services/python/pybridge.h"
#include "services/python/pyevents.h"
#include "services/python/pyhost.h"
#include "services/app/application.h"
#include "services/startup/browserloader.h"
#include "services/startup/browserstart.h"
#include "services/app/cmdline.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLibraryInfo>
#include <QtCore/QLocale>
#include <QtCore/QScopeGuard>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetrics>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

namespace {

QStringList startupArguments(const TStartupContext &context)
{
    QStringList params;
    if (context.argc && context.argv)
        for (int i = 1; i < *context.argc; ++i)
            params.append(QString::fromLocal8Bit(context.argv[i]));
    return params;
}

// The work left for the first idle moment of the start (RunWhenStartIsIdle).
struct TStartIdle
{
    bool running = false; // RunStartupSteps is on its way
    bool reached = false;
    QList<std::function<void()>> tasks;
};

TStartIdle &startupIdle()
{
    static TStartIdle idle;
    return idle;
}

// Posted, so that the moment the loop waits is not spent: the tasks run as
// the loop's next turn.
void startupRunIdleTasks()
{
    startupIdle().reached = true;
    QTimer::singleShot(0, qApp, [] {
        const QList<std::function<void()>> tasks = std::exchange(startupIdle().tasks, {});
        for (const std::function<void()> &task : tasks)
            task();
    });
}

// The registry's changes of the steps before the loop (the settings of a new
// workplace, the databases the modules register) go into one save when the
// loop begins; those of the end into one at its end.
bool &startupRegistryHeld()
{
    static bool held = false;
    return held;
}

void startupHoldRegistry()
{
    if (!std::exchange(startupRegistryHeld(), true))
        HoldRegistryChanges();
}

void startupReleaseRegistry()
{
    if (std::exchange(startupRegistryHeld(), false))
        ReleaseRegistryChanges();
}

void startupUnits(TStartupContext &context)
{
    SetProgramParams(startupArguments(context));
    ModuleInfoRegistry();                 // the module information registry, published
    RegisterFileClassFactoriesWithHost(); // the host's internal module classes
    RegisterStartupHostFunctions();       // the host functions of _system
}

// The "Databases" sections of one settings key, each read in one look, as
// the configuration manager answers their texts and numbers: all the look
// ahead at the database files asks (a read through the manager finds the key
// again for every value). Read-only.
class TStartupDatabaseSections final : public TInterfacedObject<IZRNConfig>
{
public:
    explicit TStartupDatabaseSections(const QString &key)
    {
        const QString root = u'\\' + key + QStringLiteral("\\Databases");
        TRegistry databases;
        if (!databases.OpenKey(root, false))
            return;
        m_names = databases.GetKeyNames();
        for (const QString &name : std::as_const(m_names)) {
            TRegistry section;
            if (!section.OpenKey(root + u'\\' + name, false))
                continue;
            QHash<QString, QString> &values = m_values[(QStringLiteral("Databases\\") + name).toLower()];
            for (const TRegValue &v : section.ReadValues())
                if (v.type == TRegDataType::rdString)
                    values.insert(v.name.toLower(), v.data.toString());
                else if (v.type == TRegDataType::rdInteger)
                    values.insert(v.name.toLower(), QString::number(v.data.toInt()));
        }
    }
    const QStringList &Names() const { return m_names; }

    QString ReadString(const QString &section, const QString &ident, const QString &defaultValue) override
    {
        const auto values = m_values.constFind(section.toLower());
        return values == m_values.cend() ? defaultValue : values->value(ident.toLower(), defaultValue);
    }
    HRESULT WriteString(const QString &, const QString &, const QString &) override { return E_NOTIMPL; }
    HRESULT Save() override { return E_NOTIMPL; }
    HRESULT RegisterSetting(const QString &, IUnknown *, IUnknown *) override { return E_NOTIMPL; }
    QString GetFullKey(const QString &) override { return QString(); }
    HRESULT EraseSection(const QString &) override { return E_NOTIMPL; }

private:
    QStringList m_names;
    QHash<QString, QHash<QString, QString>> m_values; // lower-case section -> lower-case ident -> text
};

// The font scan of the application step. After the system's fonts it asks
// for a measure in the fonts the first window draws in (the windows' Tahoma
// and the application's font, Latin and Cyrillic): the first such measure
// makes the font database find each family's fallback families
// (fontconfig's sort of every font, some 800 thousand instructions a family
// and script), which the database keeps for every thread. The fonts the
// measure loads here stay this thread's; the main thread loads its own.
void startupScanFonts(const QFont &application)
{
    QFontDatabase::families();
    for (QFont font : {QFont(QStringLiteral("Tahoma")), application}) {
        font.setPixelSize(11); // the fallbacks do not depend on the size
        (void)QFontMetrics(font).horizontalAdvance(QStringLiteral("Aa \u0416"));
    }
    // the column titles of the first window, which it measures as it is made
    MeasureTextsAhead();
}

// The workplace's SQLite files are opened on a worker thread while the data
// module and the main window are built: each new connection reads its
// database's whole schema, most of what opening the tables costs. The driver
// takes those it opens alike; the others close once the list stands. The
// main window's settings are those of the profile (the declaration program's)
// or the default key; a profile still to be chosen is not guessed.
// Answers whether one of the files is still to be made from its structure template.
bool startupPreloadDatabases()
{
    QStringList keys;
    if (const QString profile = GetProfileRegKeyUnasked();
        !profile.isEmpty() && profile != DefaultConfigKey())
        keys.append(profile);
    keys.append(DefaultConfigKey());
    QList<TSqlitePreloadFile> files;
    for (const QString &key : std::as_const(keys)) {
        const ComPtr<TStartupDatabaseSections> sections = MakeCom<TStartupDatabaseSections>(key);
        files += SqlitePreloadFiles(sections.get(), sections->Names());
    }
    PreloadSqliteConnections(files);
    RunWhenStartIsIdle([] { ReleasePreloadedSqliteConnections(); });
    // a new workplace's files take their structure templates' copies
    PrepareSqliteTemplateCopies(files, StructureTemplateFolder());
    RunWhenStartIsIdle([] { ReleaseSqliteTemplateCopies(); });
    // a database its update will make from its structure template
    const QDir templates(StructureTemplateFolder());
    return std::any_of(files.cbegin(), files.cend(), [&](const TSqlitePreloadFile &file) {
        const QFileInfo info(file.file);
        return !file.readOnly && (!info.exists() || info.size() == 0) && templates.exists(info.fileName());
    });
}

// The module files the main window's server scans are opened on a worker
// thread meanwhile (the loader's work for six files, the dependency trees
// walked and the files relocated); the scan takes them as they are.
void startupPreloadModuleFiles()
{
    PreloadModuleFiles(ModuleProgramFolder() + QStringLiteral("modules/"));
    RunWhenStartIsIdle([] { ReleasePreloadedModuleFiles(); });
}

// Whether the scripts start once the list stands: unless the scripts' own
// start file lies beside the program.
bool startupScriptsAfterList(const TStartupContext &context)
{
    return context.scriptsAfterList.value_or(
        !QFileInfo::exists(QDir(ModuleProgramFolder()).filePath(QStringLiteral("InitPython.py"))));
}

void startupApplication(TStartupContext &context)
{
    // The registry's files, which the step reads below, are read and parsed
    // meanwhile where a processor is spare (two are busy: this thread and
    // the start's heap).
    if (!context.registryRead.joinable() && QThread::idealThreadCount() > 2)
        context.registryRead = std::jthread(ReadRegistryFiles);
    if (!QApplication::instance()) {
        // Qt WebEngine (the settings' pages, the browser) shares its OpenGL
        // contexts with the widgets, which Qt allows only when this is set
        // before the application object exists.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        static int s_noArgc = 1;
        static char s_name[] = "decldesk";
        static char *s_noArgv[] = {s_name, nullptr};
        context.application = std::make_unique<TDeclApplication>(context.argc ? *context.argc : s_noArgc,
                                                                 context.argv ? context.argv : s_noArgv);
    }
    // The program speaks Russian whatever the system's language: so do Qt's
    // own buttons and dialogs ("Отмена", not "Cancel").
    context.qtTexts = std::make_unique<QTranslator>();
    if (context.qtTexts->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qt"),
                              QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(context.qtTexts.get());
    else
        qInfo() << "Qt's Russian texts not found in" << QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The first text drawn or measured reads the system's font configuration
    // (a good part of the start). Read on a worker thread, it is ready when
    // the main window asks; Qt's font database takes its own lock, so a
    // window that asks earlier waits for it.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && !context.fontScan.joinable())
        context.fontScan = std::jthread(startupScanFonts, QGuiApplication::font());
    InstallAppStyle();
    // A damaged registry file ends the start here, with its one message: the
    // settings could be neither read nor written, and every later step would
    // report it again.
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
        TRegistry(root).KeyExists(QString());
    startupHoldRegistry();
    CheckUserFoldersWritable();
    LoadProgramSettings(true);
    EnsureProgramFolders(ModuleProgramFolder());
    const bool newWorkplace = EnsureDefaultWorkplace(DefaultConfigKey());
    const bool newDatabase = startupPreloadDatabases();
    // A start that asks for the interpreter before the list stands (its
    // scripts start in the Python step, or a new database's update tells them)
    // loads it now, its own start going on beside the windows'; any other
    // loads it once the list stands (startupPython).
    if (newWorkplace || newDatabase || !startupScriptsAfterList(context))
        BeginPythonEngineStart();
    startupPreloadModuleFiles();
}

void startupScaling(TStartupContext &)
{
    SetDpiAwareness(1); // Qt scales by itself; the call only keeps the order
}

void startupSplash(TStartupContext &)
{
    if (CommandLineSwitches().IndexOfName(QStringLiteral("-exec")) < 0)
        ShowSplash();
}

void startupTitle(TStartupContext &)
{
    QApplication::setApplicationDisplayName(QStringLiteral("Ворсилан ЗРН"));
    qApp->setProperty("HelpFile", QStringLiteral("Decldesk.hlp"));
}

void startupDeclarationModel(TStartupContext &context)
{
    if (context.createDataModule)
        context.dataModule = context.createDataModule();
    else
        qInfo() << "the declaration data module is not part of this run";
}

void startupMainWindow(TStartupContext &context)
{
    context.mainWindow =
        context.createMainWindow ? context.createMainWindow() : CreateAppWindow<TfmMainWindow>();
}

void startupImages(TStartupContext &)
{
    // made here unless the main window's menus asked for its pictures first
    Tdm_kfImages::Instance();
}

void startupHandleCheck(TStartupContext &context)
{
    if (!context.mainWindow || context.mainWindow->winId() == 0)
        throw EZRNError(QStringLiteral("handle = 0"));
}

// The first question the server cannot answer for an interface the scripts'
// start makes starts them; the others go on to the fallback before it.
struct TStartupScriptsFallback
{
    bool installed = false;
    TServerInterfaceFallback before;
};

TStartupScriptsFallback &startupScriptsFallback()
{
    static TStartupScriptsFallback fallback;
    return fallback;
}

// The interpreter's own start, begun once the list stands, tells the main
// thread when it has ended; the end step stops the telling.
struct TStartupPythonReady
{
    std::mutex mutex;
    bool wanted = false;
};

TStartupPythonReady &startupPythonReady()
{
    static TStartupPythonReady ready;
    return ready;
}

void startupPython(TStartupContext &context)
{
    QPointer<TfmMainWindow> window = context.mainWindow;
    if (!startupScriptsAfterList(context)) {
        context.pythonStarted = StartPythonHost(ModuleProgramFolder(), [window] {
            if (!window)
                return;
            window->StartScriptHost();
            window->LoadTableStructures();
        });
        return;
    }
    // The scripts start once the list stands, or at their first need before
    // that (a script command, a module's call, an interface they make); the
    // events the start fires meanwhile reach them then. The tables do not
    // wait for them.
    if (window)
        HoldScriptEvents(window->Server());
    TStartupContext *run = &context;
    SetPythonStartOnDemand([window, run] {
        run->pythonStarted = StartPythonHost(ModuleProgramFolder(), [window] {
            if (window)
                window->StartScriptHost();
        });
    });
    startupScriptsFallback().installed = true;
    startupScriptsFallback().before = SetServerInterfaceFallback([window](REFIID iid) {
        if (PythonStartPending() && window && window->AnsweredAfterScriptsStart(iid)) {
            StartPythonOnDemand();
            return true;
        }
        const TServerInterfaceFallback &before = startupScriptsFallback().before;
        return before && before(iid);
    });
    // Once the list stands, the interpreter's library is loaded and its own
    // start goes on a worker; the scripts start when it has ended, or at
    // their first need before.
    RunWhenStartIsIdle([] {
        {
            const std::lock_guard lock(startupPythonReady().mutex);
            startupPythonReady().wanted = true;
        }
        BeginPythonEngineStart([] {
            const std::lock_guard lock(startupPythonReady().mutex);
            if (startupPythonReady().wanted)
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [] { StartPythonOnDemand(); }, Qt::QueuedConnection);
        });
    });
    if (!window)
        return;
    try {
        window->LoadTableStructures();
    } catch (const std::exception &e) {
        // the deferred start offers the database settings
        qWarning().noquote() << "the tables' structures were not loaded:" << e.what();
    }
}

void startupBrowser(TStartupContext &context)
{
    if (!IsWindows7OrGreater() || HasParam(QStringLiteral("--nocef")))
        return;
    context.browserStarted = StartEmbeddedBrowser();
    // The start goes on without it: the log keeps why, and each window that
    // needs the browser says so when the broker opens it.
    if (!context.browserStarted)
        qWarning() << "the embedded browser did not start; the start goes on without it";
}

void startupMessageLoop(TStartupContext &context)
{
    startupReleaseRegistry();
    QPointer<TfmMainWindow> window = context.mainWindow;
    const bool quitWhenIdle = qEnvironmentVariableIsSet(QuitWhenIdleVar);
    // The first moment the loop waits with the window on screen and its
    // deferred start done (the list made): the start's idle work goes then,
    // or the run ends there when asked.
    auto idle = std::make_shared<QMetaObject::Connection>();
    *idle = QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                             qApp, [window, quitWhenIdle, idle] {
                                 if (!window || !window->isVisible() || !window->ActivationDone() ||
                                     window->StartMessagesHandled() <= 0)
                                     return;
                                 if (quitWhenIdle) {
                                     QCoreApplication::exit(0);
                                     return;
                                 }
                                 QObject::disconnect(*idle);
                                 startupRunIdleTasks();
                             });
    if (window)
        window->show();
    context.exitCode = context.runLoop ? context.runLoop() : QApplication::exec();
    QObject::disconnect(*idle);
}

// Whether the process will leave without its teardown after the end step
// (EndProcessAfterSteps).
bool startupLeavesWithoutTeardown(const TStartupContext &context)
{
    if (!context.leaveAfterEnd || context.browserStarted || DeferredBrowserLoaded())
        return false;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        const QClipboard *clipboard = QGuiApplication::clipboard();
        if (clipboard->ownsClipboard() || clipboard->ownsSelection())
            return false;
    }
    return true;
}

void startupEnd(TStartupContext &context)
{
    // Scripts that never started belong to this run: nothing of the end
    // starts them.
    startupHoldRegistry();
    {
        const std::lock_guard lock(startupPythonReady().mutex);
        startupPythonReady().wanted = false;
    }
    SetPythonStartOnDemand({});
    TakeHeldScriptEvents();
    if (std::exchange(startupScriptsFallback().installed, false))
        SetServerInterfaceFallback(std::exchange(startupScriptsFallback().before, {}));
    // Windows released last in the loop's final turn are still waiting for
    // their free event: they go now, while what they hold is still alive,
    // so their own settings are saved and nothing reaches a later loop.
    QCoreApplication::sendPostedEvents(nullptr, TZRNWindow::FreeEvent);
    // A process that leaves next gives its memory back with it: what the
    // server's stop would only free (its closed tables, the connections of
    // databases with nothing to write) stays to the process's end.
    const bool leaves = startupLeavesWithoutTeardown(context);
    SetProcessLeavesWithoutTeardown(leaves);
    // Its end stops the server. A process that leaves next keeps the
    // window's menus and bars, which would only be freed.
    if (leaves && context.mainWindow)
        context.mainWindow->EndWithProcess();
    else
        delete context.mainWindow;
    context.mainWindow = nullptr;
    // After the server it registered with: the server's stop closed the
    // databases under its tables, and closing the tables themselves writes
    // nothing.
    if (leaves)
        (void)context.dataModule.release();
    else
        context.dataModule.reset();

    startupIdle() = {};            // what never ran belongs to this run
    ReleaseSqliteTemplateCopies(); // none is left beside the databases
    FreeSplash();
    SaveProgramSettings();
    FreeProgramSettings();
    // Taken away, Qt's texts would send every widget a language change; a
    // process that leaves next keeps them.
    if (!leaves)
        context.qtTexts.reset();
    try {
        startupReleaseRegistry();
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message()); // as a failed save of the program's settings is
    }
}

} // namespace

void RunWhenStartIsIdle(std::function<void()> task)
{
    startupIdle().tasks.append(std::move(task));
    if (startupIdle().reached)
        startupRunIdleTasks();
}

QList<TStartupStep> ProgramStartupSteps()
{
    return {
        {"units", startupUnits},
        {"application", startupApplication},
        {"scaling", startupScaling},
        {"splash", startupSplash},
        {"title", startupTitle},
        {"Tdm", startupDeclarationModel},
        {"TfmMain", startupMainWindow},
        {"Tdm_kfImages", startupImages},
        {"handle", startupHandleCheck},
        {"python", startupPython},
        {"browser", startupBrowser},
        {"loop", startupMessageLoop},
        {"end", startupEnd},
    };
}

void EndProcessAfterSteps(const TStartupContext &context)
{
    if (!startupLeavesWithoutTeardown(context))
        return;
    std::fflush(nullptr);
    std::quick_exit(context.exitCode);
}

bool StartWaitsForIdle()
{
    return startupIdle().running && !startupIdle().reached;
}

int RunStartupSteps(TStartupContext &context)
{
    startupIdle().running = true;
    const auto ended = qScopeGuard([] { startupIdle().running = false; });
    try {
        for (const TStartupStep &step : ProgramStartupSteps()) {
            context.stepsRun.append(QString::fromLatin1(step.name));
            step.run(context);
        }
    } catch (...) {
        if (std::exchange(startupRegistryHeld(), false))
            ReleaseRegistryChangesLogged();
        throw;
    }
    return context.exitCode;
}

QStringList ProgramSubFolders()
{
    return {QStringLiteral("modules"), QStringLiteral("DLLs"), QStringLiteral("plib"),
            QStringLiteral("db3"),     QStringLiteral("js"),   QStringLiteral("Blanks"),
            QStringLiteral("macros"),  QStringLiteral("help")};
}

void EnsureProgramFolders(const QString &programDir)
{
    QDir dir(programDir);
    for (const QString &sub : ProgramSubFolders())
        if (!dir.exists(sub) && !dir.mkpath(sub))
            qInfo().noquote() << "program folder not made:" << dir.filePath(sub);
    const QString data = UserDataFolder();
    for (const char *sub : {"config", "log", "db"})
        QDir().mkpath(data + QLatin1String(sub));
}

void CheckUserFoldersWritable()
{
    const QString config = QFileInfo(RegistryFilePath(HKEY_CURRENT_USER)).absolutePath();
    for (const QString &folder : {UserDataFolder(), config}) {
        QDir().mkpath(folder);
        const QFileInfo info(folder);
        if (!info.isDir() || !info.isWritable())
            throw EZRNError(QStringLiteral("Нет права записи в папку \"%1\": программе негде хранить "
                                           "настройки и данные пользователя.")
                                .arg(QDir::toNativeSeparators(QDir::cleanPath(folder))));
    }
}

QString UserDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/decldesk/");
}

QString DefaultConfigKey()
{
    return QStringLiteral("Software\\Borvane\\Программа ЗРН");
}

QList<QPair<QString, QString>> DefaultWorkplaceDatabases()
{
    return {
        // "Справочники" and "ТН ВЭД" are the shipped files beside the
        // program: their modules register them, the workplace has none of its own
        {QStringLiteral("Данные"), QStringLiteral("data.db3")},
        {QStringLiteral("Настройки"), QStringLiteral("settings.db3")},
        {QStringLiteral("Прочее"), QStringLiteral("misc.db3")},
        {QStringLiteral("ТРОИС"), QStringLiteral("trois.db3")},
        {QStringLiteral("Велокс"), QStringLiteral("velox.db3")},
        {QStringLiteral("Артикулы"), QStringLiteral("articles.db3")},
        {QStringLiteral("Выгрузка"), QStringLiteral("unload.db3")},
    };
}

bool IsNewWorkplace(IZRNConfig *config)
{
    // a sentinel no setting holds tells "not set" from any value
    const QString unset = QStringLiteral("\x01");
    if (config->ReadString(QStringLiteral("Databases\\Структуры"), QStringLiteral("Обновление"), unset) !=
        unset)
        return false;
    for (const auto &entry : DefaultWorkplaceDatabases()) {
        const QString section = QStringLiteral("Databases\\") + entry.first;
        for (const char *key : {"type", "sqlite.file", "Каталог"})
            if (config->ReadString(section, QString::fromUtf8(key), unset) != unset)
                return false;
    }
    return true;
}

bool EnsureDefaultWorkplace(const QString &configKey)
{
    const QString folder = UserDataFolder() + QStringLiteral("db/");
    QDir().mkpath(folder);
    const ComPtr<TZRNConfigManager> config = MakeCom<TZRNConfigManager>(configKey);
    // Everything written here goes into the settings file at once: one wait
    // for the disk, and a start cut short keeps all of it or none.
    QList<QPair<QString, QList<QPair<QString, QString>>>> writes;
    const bool made = IsNewWorkplace(config.get());
    if (made) {
        // The tables of the workplace made here need nobody's choice: its
        // first update runs without the question.
        writes.append({QStringLiteral("Databases\\Структуры"),
                       {{QStringLiteral("Обновление"), QStringLiteral("silent")}}});
    }
    for (const auto &[name, file] : DefaultWorkplaceDatabases()) {
        const QString section = QStringLiteral("Databases\\") + name;
        if (!config->ReadString(section, QStringLiteral("sqlite.file"), QString()).isEmpty())
            continue;
        // a database configured for another driver keeps its settings
        const QString type = config->ReadString(section, QStringLiteral("type"), QString());
        if (!type.isEmpty() && type != QLatin1String("SQLITE"))
            continue;
        if (!config->ReadString(section, QStringLiteral("Каталог"), QString()).isEmpty())
            continue;
        writes.append({section,
                       {{QStringLiteral("type"), QStringLiteral("SQLITE")},
                        {QStringLiteral("sqlite.file"), folder + file}}});
    }
    if (!writes.isEmpty())
        config->WriteSections(writes);
    return made;
}
