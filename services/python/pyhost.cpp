// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/python/pyhost.h"

#include "services/python/pyhostservices_p.h"
#include "services/python/scripthostintf.h"
#include "services/python/scriptsync.h"

#include <QtCore/QDebug>

// Brings up the script side of the program and passes it facts about the host. StartPythonHost
// registers the start-up functions before the interpreter starts, then hands over either to the
// caller's callback or to StartScripts, which receives InitScriptProcessManager as its own
// callback. SetScriptSyncWindow is a separate step.
bool StartPythonHost(const QString &programDir, const std::function<void()> &startCallback, bool debugMode)
{
    try {
        RegisterStartupHostFunctions();
        if (!StartPythonEngine(programDir))
            return false;
        // A caller's callback replaces StartScripts entirely, so nothing here then calls
        // InitScriptProcessManager.
        if (startCallback)
            startCallback();
        else
            StartScripts({true, QString(), 0, debugMode, [] { InitScriptProcessManager(0); }});
        return true;
    } catch (const std::exception &e) {
        // The program starts without scripts; say why in the log.
        qWarning().noquote() << "script host start failed:" << e.what();
        return false;
    }
}

void InitScriptProcessManager(int processNumber)
{
    const ComPtr<IZRNAppInfo> app = ScriptHostService<IZRNAppInfo>();
    if (!app)
        return;
    QString name, version, title;
    app->GetInternalName(&name);
    app->GetFileVersion(&version);
    app->GetProgramTitle(&title);
    CallScriptFunction(QStringLiteral("zrn.process"), QStringLiteral("init_process_manager"),
                       {name, version, title, true, processNumber});
}

void SetScriptSyncWindow(qint64 handle)
{
    // The script call comes first: if it throws, the channel is not opened.
    CallScriptFunction(QStringLiteral("zrn.process"), QStringLiteral("set_sync_window"), {handle});
    QString error;
    if (!StartScriptSyncChannel(&error))
        qWarning().noquote() << "script channel not opened:" << error;
}
