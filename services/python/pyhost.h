// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/modulekit/zrn_tlb.h"
#include "services/python/pybridge.h"
#include "services/services_global.h"

#include <QtCore/QString>

#include <functional>

// The program's start of the script host: the start-up functions of _system,
// the interpreter, the start scripts; and the host's other script services.
// Main thread only.

// Puts the 45 start-up functions into _system in their fixed order (exunlogtd
// with keyword arguments). Once per process; later calls do nothing.
SERVICES_EXPORT void RegisterStartupHostFunctions();

// Registers the start-up functions, starts the interpreter over `programDir`
// (the modules decldesk, _system and testing), then calls `startCallback`
// when given, or else runs StartScripts (plug-ins on, no plug-in path,
// process 0, the process manager through InitScriptProcessManager). Answers
// false on any failure, which it swallows: the program goes on without scripts.
SERVICES_EXPORT bool StartPythonHost(const QString &programDir,
                                     const std::function<void()> &startCallback = {}, bool debugMode = false);

// When the server offers IZRNAppInfo: zrn.process.init_process_manager(internal
// name, version, program title, True, processNumber). Errors propagate.
SERVICES_EXPORT void InitScriptProcessManager(int processNumber);

// zrn.process.set_sync_window(handle), then opens the channel through which
// other processes of the user hand requests to the scripts (scriptsync.h).
// Script errors propagate; a channel that cannot open is logged.
SERVICES_EXPORT void SetScriptSyncWindow(qint64 handle);

// The user-information list of the program run (names compared without
// regard to case; an empty value removes the name).
// The application status code `_system.getappstatus` reports (1 while a
// silent export runs, 0 otherwise); also told to the host's status service.
SERVICES_EXPORT int ScriptAppStatusCode();
SERVICES_EXPORT void SetScriptAppStatusCode(int code);
SERVICES_EXPORT QString ScriptUserInfo(const QString &name);
SERVICES_EXPORT void SetScriptUserInfo(const QString &name, const QString &value);

// The mail manager handed to the mail form by send_xml_file: the calls go to
// the script object's mailselect, mailvalidate and mailsent (None answers
// E_FAIL). The script object is dropped with the manager.
class SERVICES_EXPORT TPyMailManager : public TInterfacedObject<IZRNMailManager>
{
public:
    explicit TPyMailManager(TPyObject object);
    HRESULT mailselect(QString *address) override;
    HRESULT mailvalidate(const QString &address) override;
    HRESULT mailsent(int code) override;

private:
    TPyObject m_object;
};
