// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"
#include "services/services_global.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

struct IZRNServer;

// The browser library (Qt WebEngine and everything on it) is not linked into
// the program: loading it costs a good part of a start that shows no page.
// The program loads it at its first need, through its one C entry point.
// Main thread.

// Opens the library `path` for the rest of the process and calls its C entry
// point `entry` (a function with no arguments that returns a pointer): what
// it returns, or null with `error` set.
SERVICES_EXPORT const void *OpenLibraryEntry(const QString &path, const char *entry, QString *error);
// The folder of the loaded library (or program) that holds `address`, empty
// when the loader cannot tell: a library loaded so is installed beside the
// library that loads it.
SERVICES_EXPORT QString LoadedLibraryFolder(const void *address);

// What the library's entry point hands the program.
struct TBrowserLibrary
{
    int version;
    // Installs the browser into the program as a linked library would before
    // the start (its URL scheme, its starter, its module classes).
    void (*install)();
    // Makes the browser's modules of the host as the main window makes them
    // at start.
    void (*createModules)(IZRNServer *server);
};
inline constexpr int BrowserLibraryVersion = 1;
using TBrowserLibraryEntry = const TBrowserLibrary *(*)();
inline constexpr char BrowserLibraryEntryName[] = "DeclDeskBrowserLibrary";

// What needs the library: the host interfaces it answers and the script
// modules it makes.
struct TDeferredBrowser
{
    QString libraryFile; // absolute, or a name in the program's folder
    QList<GUID> interfaces;
    QStringList pythonModules;
};

// Installs the loader: the start's browser start loads the library once the
// list stands (the browser then starts as a linked one would); the server's
// first question for one of the interfaces, and a script's first import of one
// of the modules, load it at once.
SERVICES_EXPORT void InstallDeferredBrowser(TDeferredBrowser browser);
// Loads and installs the library once: whether it is installed (a failure is
// logged, and asked again it answers the same).
SERVICES_EXPORT bool LoadDeferredBrowser();
// Whether the library has been loaded and installed.
SERVICES_EXPORT bool DeferredBrowserLoaded();
// Whether a library is installed to load and not tried yet: the classes of its
// modules are not in the program until then (a failure to load is reported
// by the load).
SERVICES_EXPORT bool DeferredBrowserPending();
