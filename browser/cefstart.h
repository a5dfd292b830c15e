// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "browser/browser_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class QWebEngineProfile;
class QWebEngineUrlRequestJob;
class QObject;
struct IZRNServer;
class QUrl;

// The browser runtime of the program: Qt WebEngine, one per process. The
// program's URL scheme "zrn" is registered before the application object
// exists (InstallBrowser); the runtime starts once, after the main window
// (StartCefRuntime), and its profile carries the cache folder, the page
// bridge and the scheme's handler. Main thread only.

// The program's own URL scheme: "zrn://app/<path>" serves the resources
// registered below, to the program's own pages only.
inline constexpr char BrowserUrlScheme[] = "zrn";
inline constexpr char BrowserUrlHost[] = "app";

// What SetupCefApplication decides.
struct TCefApplication
{
    QString name;
    QString cacheFolder;
    QString runtimeFolder;
    QString localesFolder;
    bool singleProcess = false;
    bool windowless = true;
    bool fastUnload = true;
    bool highDpi = false;
    bool renderHandlers = false;
    // The switches the runtime gets.
    QStringList switches;
};

// Fills the settings: the name ("DECLDESK" when empty), the cache folder
// (ZRN_CACHE when set and not empty, else the user's data folder, the name
// and "cache"; made when `createCache`), the runtime folders, the switches
// (no sandbox when running as root, logged) and whether the page bridge is
// installed (`renderHandlers`).
BROWSER_EXPORT void SetupCefApplication(TCefApplication &app, const QString &name, bool createCache,
                                        bool renderHandlers);
// Qt WebEngine's resources folder.
BROWSER_EXPORT QString GetCefRuntimeFolder();
// The browser's helper process: QtWebEngineProcess beside the program when
// it is there, else Qt's own; never a file of the current folder (a relative
// QTWEBENGINEPROCESS_PATH is not taken).
BROWSER_EXPORT QString BrowserHelperPath();

// The browser's log level: 2 with the exact parameter "/v", else the number
// in ZRN_VERBOSE (0 when missing or no number).
BROWSER_EXPORT int BrowserLogLevel();
// Today's browser log: "<data folder>/<app>/log/<app>_yyyymmdd.log" (the
// application name as LogApplicationName gives it).
BROWSER_EXPORT QString BrowserLogFileName();
// Appends "category<TAB>yyyy-mm-dd hh:nn:ss.z<TAB>text" when `level` does not
// exceed the log level; false when it does not or the file cannot be written.
BROWSER_EXPORT bool BrowserLog(const QString &category, int level, const QString &text);
// The text the sub-process program's "info" shows: "FrameworkDirPath=..." and "Cache=..." lines.
BROWSER_EXPORT QString BrowserSubprocessInfoText(const TCefApplication &app);
// Starts the runtime: false on a second start in the process, or when the
// runtime's files are missing (logged). `name` as in SetupCefApplication.
BROWSER_EXPORT bool StartCefRuntime(const QString &name);
// The host's start of the browser: the checks and settings of StartCefRuntime
// now, the runtime itself once the start is idle (RunWhenStartIsIdle) or at
// the first use of the program's profile, whichever comes first. Answers what
// StartCefRuntime would.
BROWSER_EXPORT bool StartCefRuntimeWhenIdle();
// Frees the runtime's profile (every browser window closed before); the
// runtime cannot start again in the process.
BROWSER_EXPORT void FreeCefRuntime();
// Whether the runtime runs (started and not freed).
BROWSER_EXPORT bool BrowserStarted();
// The settings of the start (empty before it).
BROWSER_EXPORT const TCefApplication &BrowserApplication();
// The shared profile; null while the runtime does not run.
BROWSER_EXPORT QWebEngineProfile *BrowserProfile();
// A profile of its own (no cache folder, nothing kept on disk) with the
// bridge and the scheme, owned by `parent`; null while the runtime does not run.
BROWSER_EXPORT QWebEngineProfile *NewPrivateBrowserProfile(QObject *parent);

// Registers the URL scheme; before the application object exists, once.
BROWSER_EXPORT void RegisterBrowserUrlScheme();
// Installs the browser into the program: the scheme, the starter the start
// calls after the main window, and the browser manager's module class.
// Called before the start-up steps by a program that links the library, or
// at the library's load (DeclDeskBrowserLibrary, services/startup/browserloader.h).
BROWSER_EXPORT void InstallBrowser();
// Makes the browser's modules of the host: its manager, the registry manager
// and the box 44 check module, as the main window makes them at start, and
// the statuses' table the database lacks (they come after the start's tables).
BROWSER_EXPORT void CreateBrowserModules(IZRNServer *server);

// A page request taken over by the program: the address of the program's
// scheme it is sent on to, which answers once, for any page, through `handler`
// (the job; it fails when the handler does not answer it).
BROWSER_EXPORT QUrl RegisterInterceptedRequest(std::function<void(QWebEngineUrlRequestJob *)> handler);
BROWSER_EXPORT int PendingInterceptedRequests();

// The resources "zrn://app/<path>" serves.
BROWSER_EXPORT void RegisterBrowserResource(const QString &path, const QByteArray &mimeType,
                                            const QByteArray &content);
BROWSER_EXPORT void UnregisterBrowserResource(const QString &path);
// The address of a resource.
BROWSER_EXPORT QString BrowserResourceUrl(const QString &path);

// How long a wait for a page may take: the setting "ВремяОжиданияБраузера"
// in seconds, 30 when it is not set or no positive number.
BROWSER_EXPORT int BrowserWaitMilliseconds();
// Overrides the wait (tests; 0 restores the setting).
BROWSER_EXPORT void SetBrowserWaitMilliseconds(int ms);
