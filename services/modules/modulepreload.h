// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/services_global.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

#include <sys/types.h>

// The module files of a start opened ahead, on a worker thread: the dynamic
// loader's work for each (its dependency tree walked, the file mapped and
// relocated) runs while the main thread builds the data module, so that the
// server's scan finds them open. The server takes a file's handle when the
// worker opened that path as the scan would and the file is still the one
// it opened; anything else (a file the worker has not reached, one it could
// not open, one replaced since) is left to the server to open and report as
// without the worker. A module file's static initialisers therefore run on
// the worker: they may register its class factories and Qt resources, but
// make no QObject and touch no widget or other state of the main thread.

// A module file as it lies on disk: which file, how long, when last written.
struct TModuleFileStamp
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    qint64 modifiedNs = 0;
    bool operator==(const TModuleFileStamp &) const = default;
};

// The file's stamp; an empty one (size -1) when it cannot be asked.
SERVICES_EXPORT TModuleFileStamp ModuleFileStamp(const QString &path);

// The module files of a folder, as the server's scan takes them: every file,
// hidden ones too, named "*.so" in any case, in the order of their names. The
// names are matched without a regular expression: the first match of a
// thread registers its pattern stack under the dynamic loader's lock, and the
// scan runs on the main thread while the worker holds that lock opening the
// files.
SERVICES_EXPORT QStringList ModuleFilesIn(const QString &folder);

// Starts the worker on the folder's module files (ModuleFilesIn, in the order
// of the server's scan); a run before is released first. Main thread.
SERVICES_EXPORT void PreloadModuleFiles(const QString &modulesFolder);

// The handle opened ahead for the file (an absolute path, as the scan names
// it) when it is still the file the worker opened; waits while the worker
// opens it. Null when there is none: a file the worker has not reached yet
// is left to the caller from then on. Caller owns the handle (dlclose).
SERVICES_EXPORT void *TakePreloadedModuleFile(const QString &path);

// Closes the files nobody took and ends the worker. Main thread.
SERVICES_EXPORT void ReleasePreloadedModuleFiles();

// Waits until the worker has been through its files; what it opened stays to
// be taken (for tests).
SERVICES_EXPORT void FinishModulePreload();
// How many files opened ahead are waiting to be taken (for tests).
SERVICES_EXPORT int PreloadedModuleFileCount();
