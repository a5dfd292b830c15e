// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/tools/versionstatus.h"

#include <utility>

// Keeps one status object per name and passes its last text and value to a script object.
// SetStatus records them first, then BindScript delivers them; while the start of the scripts is
// pending, delivery waits for ScriptsStarted.
TVersionStatus::TVersionStatus(const QString &name) : m_name(name)
{
    if (!PythonStartPending())
        BindScript();
}

void TVersionStatus::BindScript()
{
    if (!PythonAvailable())
        return;
    if (m_status.isNull())
        m_status = TPyObject::import(QStringLiteral("gtd.versionstatus"))
                       .callMethod(QStringLiteral("versionstatus"), {m_name});
    // The flag starts true, so binding a status that was never set sends nothing. Two SetStatus
    // calls before the start deliver only the second pair.
    if (!std::exchange(m_told, true))
        m_status.callMethod(QStringLiteral("set_status"), {m_text, m_value});
}

HRESULT TVersionStatus::SetStatus(const QString &text, int value)
{
    m_text = text;
    m_value = value;
    m_told = false;
    // kept for the scripts that have not started yet
    if (m_status.isNull() && PythonStartPending())
        return S_OK;
    BindScript();
    return S_OK;
}

void TVersionStatusManager::ScriptsStarted()
{
    for (const ComPtr<TVersionStatus> &status : std::as_const(m_statuses))
        status->BindScript();
}

HRESULT TVersionStatusManager::GetVersionStatus(const QString &name, IZRNVersionStatus **status)
{
    if (!status)
        return E_POINTER;
    *status = nullptr;
    for (const ComPtr<TVersionStatus> &s : std::as_const(m_statuses)) {
        // Names match exactly, case included.
        if (s->GetName() == name) {
            *status = ComPtr<IZRNVersionStatus>(s.get()).Detach();
            return S_OK;
        }
    }
    const ComPtr<TVersionStatus> made = MakeCom<TVersionStatus>(name);
    // The list's reference keeps the object alive after callers let go, so a later request for the
    // name gets the same one and ScriptsStarted can reach it.
    m_statuses.append(made);
    *status = ComPtr<IZRNVersionStatus>(made.get()).Detach();
    return S_OK;
}

ComPtr<TVersionStatusManager> CreateVersionStatusManager(IZRNServer *server)
{
    ComPtr<TVersionStatusManager> manager = MakeCom<TVersionStatusManager>();
    if (server)
        OleCheck(server->AddInterfaceProvider(manager.get()));
    return manager;
}
