// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/services_global.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTranslator>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QApplication;
struct IZRNConfig;
class TfmMainWindow;

// The program's start: the ordered steps from the first instruction to the
// message loop and back out, the program's folders and the default
// workplace a new machine starts with. Main thread.

// What the steps share.
struct SERVICES_EXPORT TStartupContext
{
    int *argc = nullptr;
    char **argv = nullptr;
    // Makes the main window (its creation runs the main-window start).
    std::function<TfmMainWindow *()> createMainWindow;
    // Makes the declaration data module before the main window (the step
    // "Tdm"); it lives until the main window is gone. None: the step only notes it.
    std::function<std::unique_ptr<QObject>()> createDataModule;
    std::unique_ptr<QObject> dataModule;
    // Runs the message loop (QApplication::exec unless replaced, as in tests).
    std::function<int()> runLoop;
    std::unique_ptr<QApplication> application;
    // Qt's own texts in Russian (standard buttons and dialogs), installed
    // while the program runs; goes before the application.
    std::unique_ptr<QTranslator> qtTexts;
    // Reads the system's font list while the data module is built; joined
    // before the application goes.
    std::jthread fontScan;
    // Reads the registry's files while Qt starts (ReadRegistryFiles).
    std::jthread registryRead;
    TfmMainWindow *mainWindow = nullptr;
    // Whether the scripts start after the list (at the start's first idle
    // moment, or at their first need before it) instead of with the tables,
    // where they hear the start's events as they are fired and may refuse
    // them. Unset: after the list, unless the program's folder holds
    // InitPython.py (a workplace's own start script takes part in the start).
    std::optional<bool> scriptsAfterList;
    bool pythonStarted = false;
    bool browserStarted = false;
    // Whether the process leaves without its teardown after the end step
    // (EndProcessAfterSteps): the program sets it, tests and benchmarks do not.
    // The end step then leaves the data module to go with the process.
    bool leaveAfterEnd = false;
    int exitCode = 0;
    QStringList stepsRun; // the names of the steps that ran, in order
};

struct TStartupStep
{
    const char *name;
    std::function<void(TStartupContext &)> run;
};

// Work the start leaves until the main window stands with its list: it runs
// once, at the first moment the message loop waits after that, or at once
// (posted) when that moment has passed. What needs it earlier makes it itself
// (the browser's runtime on its first use). Main thread.
SERVICES_EXPORT void RunWhenStartIsIdle(std::function<void()> task);
// True while a program start runs and has not reached that moment: work left
// to it then runs later in this process.
SERVICES_EXPORT bool StartWaitsForIdle();

// The steps, in the order they run.
SERVICES_EXPORT QList<TStartupStep> ProgramStartupSteps();
// Ends the process of a run whose steps have all run, when its context asks
// (leaveAfterEnd). The end step has saved and closed everything by then, so
// what the heap, the application object and the statics hold goes back with
// the process instead of being freed piece by piece: stdio is flushed, the
// handlers of std::at_quick_exit run (what any end must do: the run's
// temporary files go), and the process ends with the run's exit code.
// Returns, for the caller to end the usual way, when the context does not ask,
// when the application holds the clipboard or the selection (the system's
// clipboard keeper takes them over while the application goes) or when the
// embedded browser ran (its runtime writes its profile when it shuts down).
SERVICES_EXPORT void EndProcessAfterSteps(const TStartupContext &context);
// Runs every step; answers the exit code. Errors of the steps before the
// message loop propagate (the program ends with them).
SERVICES_EXPORT int RunStartupSteps(TStartupContext &context);

// The program folder's sub-folders (modules, DLLs, plib, db3 ...), made when
// missing; a folder that cannot be made is left to the code that uses it.
SERVICES_EXPORT QStringList ProgramSubFolders();
SERVICES_EXPORT void EnsureProgramFolders(const QString &programDir);
// Makes the user's data and settings folders when missing; raises EZRNError
// naming the first that cannot be written (the start cannot go on without them).
SERVICES_EXPORT void CheckUserFoldersWritable();
// The user's data folder of the program ($XDG_DATA_HOME/decldesk/) with a separator.
SERVICES_EXPORT QString UserDataFolder();

// The configuration key of the program's settings.
SERVICES_EXPORT QString DefaultConfigKey();
// The databases of a new workplace and their file names in the user's data folder.
SERVICES_EXPORT QList<QPair<QString, QString>> DefaultWorkplaceDatabases();
// Points every database of the default workplace that has no file configured
// at an SQLite file in "db/" of the user's data folder (made when missing).
// Configured databases are left as they are.
// A workplace met for the first time (no database of the default workplace
// configured, no update recorded) also gets its first update due silently;
// the answer says whether it was one.
SERVICES_EXPORT bool EnsureDefaultWorkplace(const QString &configKey);
// Whether the configuration holds nothing of a workplace yet.
SERVICES_EXPORT bool IsNewWorkplace(IZRNConfig *config);

// The environment variable that makes the program quit at the first idle
// moment of its shown main window (for the start-up benchmark).
inline constexpr char QuitWhenIdleVar[] = "DECLDESK_QUIT_WHEN_IDLE";
