// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/modulekit/modulesintf.h"
#include "platform/modulekit/zrn_tlb.h"
#include "services/python/pybridge.h"
#include "services/services_global.h"

#include <QtCore/QList>

// Version status objects, one per name, backed by the script module
// gtd.versionstatus; modules report their update state through them. The
// manager is an interface provider of the server. Main thread only.
// While the scripts' start waits (PythonStartPending), a status keeps what
// it is told and hands it to its script object when the scripts start
// (TVersionStatusManager::ScriptsStarted).

// The script object is gtd.versionstatus.versionstatus(name).
class SERVICES_EXPORT TVersionStatus : public TInterfacedObject<IZRNVersionStatus>
{
public:
    explicit TVersionStatus(const QString &name);
    HRESULT SetStatus(const QString &text, int value) override;
    QString GetName() override { return m_name; }
    // Makes the script object when there is none yet and tells it the last
    // status; without the interpreter nothing happens.
    void BindScript();

private:
    QString m_name;
    TPyObject m_status;
    bool m_told = true; // the script object has the last status (none yet counts)
    QString m_text;
    int m_value = 0;
};

class SERVICES_EXPORT TVersionStatusManager : public TInterfacedObject<IZRNVersionStatusManager>
{
public:
    HRESULT GetVersionStatus(const QString &name, IZRNVersionStatus **status) override;
    int Count() const { return static_cast<int>(m_statuses.size()); }
    // The scripts have started: every status made before gets its script
    // object and the status it was told.
    void ScriptsStarted();

private:
    QList<ComPtr<TVersionStatus>> m_statuses; // in creation order
};

// Creates the manager and adds it to the server's interface providers.
SERVICES_EXPORT ComPtr<TVersionStatusManager> CreateVersionStatusManager(IZRNServer *server);
