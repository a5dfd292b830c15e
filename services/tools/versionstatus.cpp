// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/tools/versionstatus.h"

TVersionStatus::TVersionStatus(const QString &name)
    : m_name(name), m_status(TPyObject::import(QStringLiteral("gtd.versionstatus"))
                                 .callMethod(QStringLiteral("versionstatus"), {name}))
{}

HRESULT TVersionStatus::SetStatus(const QString &text, int value)
{
    m_status.callMethod(QStringLiteral("set_status"), {text, value});
    return S_OK;
}

HRESULT TVersionStatusManager::GetVersionStatus(const QString &name, IZRNVersionStatus **status)
{
    if (!status)
        return E_POINTER;
    *status = nullptr;
    for (const ComPtr<IZRNVersionStatus> &s : std::as_const(m_statuses)) {
        if (s->GetName() == name) {
            *status = ComPtr<IZRNVersionStatus>(s).Detach();
            return S_OK;
        }
    }
    ComPtr<IZRNVersionStatus> made(MakeCom<TVersionStatus>(name));
    m_statuses.append(made);
    *status = made.Detach();
    return S_OK;
}

ComPtr<TVersionStatusManager> CreateVersionStatusManager(IZRNServer *server)
{
    ComPtr<TVersionStatusManager> manager = MakeCom<TVersionStatusManager>();
    if (server)
        OleCheck(server->AddInterfaceProvider(manager.get()));
    return manager;
}
