// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/cefstart.h"

#include "browser/cefbridge.h"
#include "browser/cefmanager.h"
#include "browser/fsaintf.h"
#include "browser/fsamanager.h"
#include "browser/g44certs.h"
#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "data/modules/zrn_datamodule.h"
#include "framework/jobs/zrn_log.h"
#include "platform/modulekit/zrn_cefintf.h"
#include "platform/modulekit/zrn_serverintf.h"
#include "platform/modulekit/zrnmodule.h"
#include "services/app/cmdline.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/startup/browserloader.h"
#include "services/startup/browserstart.h"
#include "services/startup/startup.h"

#include <QtCore/QBuffer>
#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QLibraryInfo>
#include <QtCore/QPointer>
#include <QtCore/QStandardPaths>
#include <QtCore/QUuid>
#include <QtGui/QGuiApplication>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineSettings>
#include <QtWebEngineCore/QWebEngineUrlRequestJob>
#include <QtWebEngineCore/QWebEngineUrlScheme>
#include <QtWebEngineCore/QWebEngineUrlSchemeHandler>

#include <unistd.h>

namespace {

// Starts and ends the process's one browser runtime and answers the requests for the program's own
// URL scheme. The scheme must be registered first; then prepareCefRuntime checks the files and
// sets the environment, and startProfile makes the shared profile, at once or when first needed.
// All of this is tracked in one TStartState, which moves from started and pending to running to
// freed and never back. Each profile gets a scheme handler that serves from two shared tables, one
// of lasting resources and one of requests answered a single time.
struct TStartResource
{
    QByteArray mimeType;
    QByteArray content;
};

QHash<QString, TStartResource> &StartResources()
{
    // A function's static is built at its first use, so resources can be registered before any
    // profile exists. The keys are paths with a leading slash.
    static QHash<QString, TStartResource> resources;
    return resources;
}

QHash<QString, std::function<void(QWebEngineUrlRequestJob *)>> &StartIntercepted()
{
    static QHash<QString, std::function<void(QWebEngineUrlRequestJob *)>> requests;
    return requests;
}

// Serves "zrn://app/<path>" from the registered resources, to the program's
// own pages and the host's own navigations only.
class TStartSchemeHandler final : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        // a request the program took over: its unguessable address answers once
        if (const auto it = StartIntercepted().find(job->requestUrl().path());
            it != StartIntercepted().end()) {
            // The handler is taken out and its entry erased before the call: a second request for
            // the address no longer finds it, and the handler may itself register requests without
            // upsetting the iterator in use.
            const auto handler = std::move(it.value());
            StartIntercepted().erase(it);
            handler(job);
            return;
        }
        // An empty initiator is a navigation by the host itself, and "null" is an opaque origin.
        // So a page of an https site is refused here, while a zrn, file or qrc page goes on to the
        // lookup. Intercepted addresses were answered above, since any page may ask for them.
        const QUrl initiator = job->initiator();
        const QString scheme = initiator.scheme().toLower();
        if (!initiator.isEmpty() && scheme != QLatin1String(BrowserUrlScheme) &&
            scheme != QLatin1String("file") && scheme != QLatin1String("qrc") &&
            initiator.toString() != QLatin1String("null")) {
            LogError(QStringLiteral("CEF: %1 asked by %2 refused")
                         .arg(job->requestUrl().toString(), initiator.toString()),
                     2);
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        // The path carries its leading slash, so a request for "/a.css" matches what was
        // registered as "a.css" or "/a.css".
        const auto it = StartResources().constFind(job->requestUrl().path());
        if (it == StartResources().constEnd()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The reply is read after this method returns, so the buffer belongs to the job and lives
        // as long as it does. It has its own hold on the bytes, and unregistering the resource
        // meanwhile does no harm.
        auto *buffer = new QBuffer(job);
        buffer->setData(it->content);
        buffer->open(QIODevice::ReadOnly);
        job->reply(it->mimeType, buffer);
    }
};

struct TStartState
{
    // Set once the checks have passed and never cleared, which is what prevents a second start in
    // the process, even after the runtime was freed.
    bool started = false;
    bool freed = false;
    bool profilePending = false; // the runtime itself comes with the profile's first use
    TCefApplication app;
    // The application object owns the profile, so this pointer turns null by itself when the
    // profile is deleted from there.
    QPointer<QWebEngineProfile> profile;
    int waitOverride = 0;
};

TStartState &StartState()
{
    static TStartState state;
    return state;
}

// The profile's common set-up: the bridge, the scheme, the settings pages need.
void StartPrepareProfile(QWebEngineProfile *profile)
{
    // Reads the stored settings, so prepareCefRuntime must have saved them before a profile is
    // prepared.
    if (StartState().app.renderHandlers)
        RegisterPageExtensions(profile);
    profile->installUrlSchemeHandler(BrowserUrlScheme, new TStartSchemeHandler(profile));
    QWebEngineSettings *settings = profile->settings();
    // Local pages may read other local files but nothing remote, scripts cannot open windows
    // without a user's action, and a PDF is handled as a download instead of being shown.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
}

} // namespace

void SetupCefApplication(TCefApplication &app, const QString &name, bool createCache, bool renderHandlers)
{
    app.singleProcess = false;
    app.windowless = true;
    app.highDpi = true;
    app.fastUnload = true;
    app.runtimeFolder = GetCefRuntimeFolder();
    app.localesFolder =
        QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtwebengine_locales");
    // The name is settled before the cache folder because it is part of the path: with an empty
    // name and no ZRN_CACHE the cache is "DECLDESK/cache" under the data folder.
    app.name = name.isEmpty() ? QStringLiteral("DECLDESK") : name;
    const QString cache = qEnvironmentVariable("ZRN_CACHE");
    app.cacheFolder = !cache.isEmpty()
                          ? cache
                          : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u'/' +
                                app.name + QStringLiteral("/cache");
    if (createCache && !QFileInfo::exists(app.cacheFolder))
        QDir().mkpath(app.cacheFolder);
    app.renderHandlers = renderHandlers;
    app.highDpi = HasParam(QStringLiteral("--enablehighdpi"));
    app.switches = {QStringLiteral("--enable-fast-unload")};
    // the renderer's sandbox needs user name spaces, which root cannot give it
    if (geteuid() == 0) {
        app.switches.append(QStringLiteral("--no-sandbox"));
        LogInfo(QStringLiteral("CEF: running as root, the browser runs without its sandbox"), 0);
    }
    // These platforms draw without a display, so the browser is told not to use the GPU.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        app.switches.append(QStringLiteral("--disable-gpu"));
}

QString GetCefRuntimeFolder()
{
    return QLibraryInfo::path(QLibraryInfo::DataPath) + QStringLiteral("/resources");
}

QString BrowserHelperPath()
{
    const QString given = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    // A given absolute path is taken without looking at the file; prepareCefRuntime checks
    // afterwards that it can be executed.
    if (!given.isEmpty() && QFileInfo(given).isAbsolute())
        return given;
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/QtWebEngineProcess");
    // Without an application object the folder is empty and the candidate would be
    // "/QtWebEngineProcess" in the root folder, hence the first test.
    if (!QCoreApplication::applicationDirPath().isEmpty() && QFileInfo(beside).isExecutable())
        return beside;
    return QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/QtWebEngineProcess");
}

int BrowserLogLevel()
{
    if (QCoreApplication::arguments().contains(QStringLiteral("/v")))
        return 2;
    bool ok = false;
    // The text " 2 " gives 2 and "abc" gives 0. A negative number is kept: with -1 even entries of
    // level 0 are left out, since 0 > -1.
    const int level = qEnvironmentVariable("ZRN_VERBOSE").trimmed().toInt(&ok);
    return ok ? level : 0;
}

QString BrowserLogFileName()
{
    const QString app = LogApplicationName();
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u'/' + app +
           QStringLiteral("/log/") + app + u'_' + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
           QStringLiteral(".log");
}

bool BrowserLog(const QString &category, int level, const QString &text)
{
    if (level > BrowserLogLevel())
        return false;
    // The name is worked out for each entry, so the first entry after midnight opens the new day's
    // file.
    const QString name = BrowserLogFileName();
    QDir().mkpath(QFileInfo(name).path());
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // One reading of the clock serves both parts, so the seconds and milliseconds belong together.
    // Seven milliseconds after 12:00:05 is written 12:00:05.7.
    const QDateTime now = QDateTime::currentDateTime();
    // milliseconds without leading zeros
    const QString time =
        now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.")) + QString::number(now.time().msec());
    return file.write((category + u'\t' + time + u'\t' + text + u'\n').toUtf8()) > 0;
}

QString BrowserSubprocessInfoText(const TCefApplication &app)
{
    return QStringLiteral("FrameworkDirPath=%1\nCache=%2").arg(app.runtimeFolder, app.cacheFolder);
}

namespace {

// The browser's checks and settings; the runtime starts with its first
// profile (startProfile).
bool prepareCefRuntime(const QString &name)
{
    TStartState &state = StartState();
    if (state.started)
        return false;
    TCefApplication app;
    SetupCefApplication(app, name, true, true);
    qputenv("ZRNAPPINFO_NAME", app.name.toUtf8());
    const QString resources = app.runtimeFolder + QStringLiteral("/qtwebengine_resources.pak");
    const QString process = BrowserHelperPath();
    // Qt WebEngine reads this variable when it launches its helper, so the file checked below is
    // the one that will run.
    qputenv("QTWEBENGINEPROCESS_PATH", QFile::encodeName(process));
    // A failed check leaves the start state untouched, so a later call may try again.
    if (!QFileInfo::exists(resources) || !QFileInfo(process).isExecutable()) {
        LogError(QStringLiteral("CEF: the browser's files are missing (%1, %2)").arg(resources, process), 0);
        return false;
    }
    // the switches reach the runtime when its first profile is made, just below
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // Flags the user set are kept and missing switches appended: "--disable-gpu" with the switch
    // "--enable-fast-unload" becomes "--disable-gpu --enable-fast-unload".
    for (const QString &s : std::as_const(app.switches))
        if (!flags.contains(s.toUtf8()))
            flags += (flags.isEmpty() ? "" : " ") + s.toUtf8();
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    state.started = true;
    state.app = app;
    return true;
}

// The program's profile, made (and with it Qt WebEngine's runtime started) when
// the start left it for later.
QWebEngineProfile *startProfile()
{
    TStartState &state = StartState();
    // Makes the profile on the first call only; later calls return the same one, and after
    // FreeCefRuntime the answer is null.
    if (state.profilePending && !state.freed) {
        state.profilePending = false;
        const TCefApplication &app = state.app;
        auto *profile = new QWebEngineProfile(app.name, QCoreApplication::instance());
        // Both folders are set before the profile is handed to any page, so nothing is written to
        // Qt's default places.
        profile->setCachePath(app.cacheFolder);
        profile->setPersistentStoragePath(app.cacheFolder + QStringLiteral("/storage"));
        StartPrepareProfile(profile);
        state.profile = profile;
        LogInfo(QStringLiteral("CEF: the browser started (%1, cache %2)").arg(app.name, app.cacheFolder), 0);
    }
    return state.profile.data();
}

} // namespace

bool StartCefRuntime(const QString &name)
{
    if (!prepareCefRuntime(name))
        return false;
    StartState().profilePending = true;
    startProfile();
    return true;
}

bool StartCefRuntimeWhenIdle()
{
    if (!prepareCefRuntime(QString()))
        return false;
    // Pending already counts as started, so windows may ask for the profile before the idle
    // moment. Whoever comes first makes it, and the idle call then finds nothing left to do.
    StartState().profilePending = true;
    // no first window needs it: the runtime starts once the list stands, or
    // earlier for its first user
    RunWhenStartIsIdle([] { startProfile(); });
    return true;
}

void FreeCefRuntime()
{
    TStartState &state = StartState();
    // Clearing the mark and setting freed below keep an idle start that is still waiting from
    // making a profile after the end.
    state.profilePending = false;
    if (state.profile)
        delete state.profile.data();
    state.freed = true;
}

bool BrowserStarted()
{
    const TStartState &state = StartState();
    // A profile deleted along with the application object also counts as stopped, though
    // FreeCefRuntime was not called.
    return state.started && !state.freed && (state.profile || state.profilePending);
}

const TCefApplication &BrowserApplication()
{
    return StartState().app;
}

QWebEngineProfile *BrowserProfile()
{
    // Not a plain getter: after a start left for idle time, the first call here starts the
    // runtime.
    return BrowserStarted() ? startProfile() : nullptr;
}

QWebEngineProfile *NewPrivateBrowserProfile(QObject *parent)
{
    // The shared profile is made first, so the runtime is up even when a private window is the
    // first to open.
    if (!BrowserStarted() || !startProfile())
        return nullptr;
    auto *profile = new QWebEngineProfile(parent); // off the record: nothing on disk
    StartPrepareProfile(profile);
    return profile;
}

void RegisterBrowserUrlScheme()
{
    static bool s_registered = false;
    if (s_registered)
        return;
    s_registered = true;
    QWebEngineUrlScheme scheme(BrowserUrlScheme);
    // Host syntax means an address with a host but no port or user part.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Not a local scheme, and open to CORS: the registry pages' requests the
    // program took over are answered here. Every other address of the scheme
    // answers the program's own pages only (the handler looks at the initiator).
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                    QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void InstallBrowser()
{
    // Only registrations happen here; no browser process or profile is made. The classes must be
    // registered before CreateBrowserModules asks the server for them.
    RegisterBrowserUrlScheme();
    SetEmbeddedBrowserStarter([] { return StartCefRuntimeWhenIdle(); });
    RegisterCEFManagerClass();
    RegisterFSAManagerClass();
    RegisterG44CertsManagerClass();
}

void CreateBrowserModules(IZRNServer *server)
{
    if (!server)
        return;
    for (const CLSID &clsid : {CLSID_ZRNCEFManager, CLSID_FSAManager}) {
        ComPtr<IZRNModule> module;
        server->CreateModule(clsid, module.put());
    }
    if (ComPtr<IModuleProvider> provider; Supports(server, provider)) {
        ComPtr<IZRNModule> module;
        provider->GetModule(CLSID_ZRNG44CertsManager, module.put());
    }
    // made after the start made and opened the databases' tables: the
    // statuses' table is made now if the database lacks it, and gets its provider
    if (TdmCerts *certs = TdmCerts::Instance()) {
        // The table must exist before its provider is bound. Without a TdmCerts instance both
        // steps are skipped.
        CreateMissingModuleTables(server, certs->data_conn->Databasename, {certs->CERTS});
        BindExchangeProviders(server, certs->data_conn, {certs->CERTS});
    }
}

extern "C" BROWSER_EXPORT const TBrowserLibrary *DeclDeskBrowserLibrary()
{
    static const TBrowserLibrary library{BrowserLibraryVersion, &InstallBrowser, &CreateBrowserModules};
    return &library;
}

QUrl RegisterInterceptedRequest(std::function<void(QWebEngineUrlRequestJob *)> handler)
{
    // The random identifier gives each request a path of its own. The entry, with all that the
    // handler captured, stays in the table until that address is asked for.
    const QString path = QStringLiteral("/xhr/") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                         QStringLiteral(".json");
    StartIntercepted().insert(path, std::move(handler));
    return QUrl(BrowserResourceUrl(path));
}

int PendingInterceptedRequests()
{
    return int(StartIntercepted().size());
}

void RegisterBrowserResource(const QString &path, const QByteArray &mimeType, const QByteArray &content)
{
    // Registering a path again replaces its content, and "a.css" and "/a.css" are the same entry.
    StartResources().insert(path.startsWith(u'/') ? path : u'/' + path, {mimeType, content});
}

void UnregisterBrowserResource(const QString &path)
{
    StartResources().remove(path.startsWith(u'/') ? path : u'/' + path);
}

QString BrowserResourceUrl(const QString &path)
{
    return QStringLiteral("%1://%2%3")
        .arg(QLatin1String(BrowserUrlScheme), QLatin1String(BrowserUrlHost),
             path.startsWith(u'/') ? path : u'/' + path);
}

int BrowserWaitMilliseconds()
{
    // A positive override wins. Otherwise the setting "5" gives 5000, while "0", "-3" or "abc"
    // give 30000.
    if (StartState().waitOverride > 0)
        return StartState().waitOverride;
    bool ok = false;
    const int seconds =
        ListValue(ProgramSettings(), QStringLiteral("ВремяОжиданияБраузера")).trimmed().toInt(&ok);
    return (ok && seconds > 0 ? seconds : 30) * 1000;
}

void SetBrowserWaitMilliseconds(int ms)
{
    StartState().waitOverride = ms;
}
