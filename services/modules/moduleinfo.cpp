// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/modules/moduleinfo.h"

#include "services/modules/programfolder.h"
#include "platform/modulekit/zrnmodule.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QMutexLocker>
#include <QtCore/QRecursiveMutex>

namespace {

// Holds the process-wide list of component information objects and implements the behaviour those
// objects share. RegisterWith puts an object into the registry its server offers and keeps the
// server's configuration, which the auto-update switch needs afterwards. Callers then look an
// object up by name or walk the list through an enumerator. Names, comments and versions come from
// virtual methods on each request, so nothing is copied into the list. One lock guards the list,
// and the STOPSERVER event empties it.
const QString &autoUpdateSection()
{
    static const QString section = QStringLiteral("Настройки\\Обновление\\Обновлять");
    return section;
}

QString infoNameOf(IModuleInfo *info)
{
    QString name;
    info->GetName(&name);
    return name;
}

class TModuleInfoList final : public TInterfacedObject<IModuleInfoRegistry>
{
public:
    HRESULT RegisterInfo(IModuleInfo *info) override
    {
        if (!info)
            return S_OK;
        const QString name = infoNameOf(info);
        QMutexLocker lock(&m_lock);
        // Tested before the append, so the first registration after the list was emptied
        // subscribes again.
        if (m_infos.isEmpty())
            TZRNEvent::CreateForProc(QStringLiteral("STOPSERVER"), [](TZRNEvent &) {
                static_cast<TModuleInfoList *>(ModuleInfoRegistry())->Clear();
            });
        // Names are unique here: a newcomer replaces the entry of the same name and goes to the
        // end of the list.
        m_infos.removeIf([&](const ComPtr<IModuleInfo> &i) { return infoNameOf(i.get()) == name; });
        m_infos.append(ComPtr<IModuleInfo>(info));
        return S_OK;
    }

    // Matches by object identity, not by name, so an object already replaced by a namesake can't
    // remove its successor. An unknown object still gives S_OK.
    HRESULT UnregisterInfo(IModuleInfo *info) override
    {
        // Declared before the lock, so it is destroyed after the unlock and the final release of
        // an object doesn't run under the lock.
        QList<ComPtr<IModuleInfo>> removed;
        QMutexLocker lock(&m_lock);
        // Runs backwards because takeAt shifts the later items down.
        for (qsizetype i = m_infos.size() - 1; i >= 0; --i)
            if (m_infos.at(i).get() == info)
                removed.append(m_infos.takeAt(i));
        return S_OK;
    }

    HRESULT FindInfo(const QString &name, IModuleInfo **info) override
    {
        if (!info)
            return E_POINTER;
        *info = nullptr;
        QMutexLocker lock(&m_lock);
        for (const ComPtr<IModuleInfo> &i : m_infos) {
            if (infoNameOf(i.get()) == name) {
                *info = ComPtr<IModuleInfo>(i).Detach();
                return S_OK;
            }
        }
        return S_FALSE;
    }

    HRESULT EnumInfos(IEnumModuleInfo **enumerator) override;

    // The live list at `position`; false at the end.
    bool ItemAt(int position, ComPtr<IModuleInfo> &info)
    {
        QMutexLocker lock(&m_lock);
        return position < m_infos.size() && Supports(m_infos.at(position), info);
    }

    void Clear()
    {
        QList<ComPtr<IModuleInfo>> old;
        {
            QMutexLocker lock(&m_lock);
            old.swap(m_infos);
        }
        // released outside the lock: a destructor may unregister
    }

private:
    // Recursive because the entries' own code (GetName, interface queries) runs while it is held
    // and may call the registry on the same thread.
    QRecursiveMutex m_lock;
    QList<ComPtr<IModuleInfo>> m_infos;
};

// Walks the live list by position and keeps the list alive, but takes no snapshot. If item 0 is
// unregistered after being returned, the former item 1 moves to place 0 and the next call, at
// position 1, skips it.
class TModuleInfoEnumerator final : public TInterfacedObject<IEnumModuleInfo>
{
public:
    explicit TModuleInfoEnumerator(TModuleInfoList *list) : m_list(list) {}

    // An item that is not module information ends the enumeration.
    HRESULT Next(IModuleInfo **info) override
    {
        if (!info)
            return E_POINTER;
        *info = nullptr;
        ComPtr<IModuleInfo> item;
        if (!m_list->ItemAt(m_position, item))
            return S_FALSE;
        ++m_position;
        *info = item.Detach();
        return S_OK;
    }

private:
    ComPtr<TModuleInfoList> m_list;
    int m_position = 0;
};

HRESULT TModuleInfoList::EnumInfos(IEnumModuleInfo **enumerator)
{
    if (!enumerator)
        return E_POINTER;
    *enumerator = nullptr;
    {
        QMutexLocker lock(&m_lock);
        // An empty list gives S_FALSE and a null enumerator, so callers must not test for failure
        // codes alone.
        if (m_infos.isEmpty())
            return S_FALSE;
    }
    *enumerator = MakeCom<TModuleInfoEnumerator>(this).Detach();
    return S_OK;
}

QString shortVersionOf(const QString &version)
{
    const QStringList parts = version.split(u'.');
    return parts.size() == 4 ? parts.at(2) + u'.' + parts.at(3) : version;
}

} // namespace

IModuleInfoRegistry *ModuleInfoRegistry()
{
    static const ComPtr<TModuleInfoList> registry = MakeCom<TModuleInfoList>();
    return registry.get();
}

void TModuleInfo::RegisterWith(IZRNServer *server)
{
    if (!server)
        return;
    ComPtr<IModuleInfoRegistry> registry;
    if (Supports(server, registry))
        registry->RegisterInfo(this);
    Supports(server, m_config);
}

HRESULT TModuleInfo::GetName(QString *name)
{
    if (!name)
        return E_POINTER;
    *name = InfoName();
    return S_OK;
}

HRESULT TModuleInfo::GetComment(QString *comment)
{
    if (!comment)
        return E_POINTER;
    *comment = InfoComment();
    return S_OK;
}

HRESULT TModuleInfo::GetVersion(QString *version)
{
    if (!version)
        return E_POINTER;
    *version = InfoVersion();
    return S_OK;
}

HRESULT TModuleInfo::FormatShortVersion(const QString &version, QString *shortVersion)
{
    if (!shortVersion)
        return E_POINTER;
    const QStringList parts = version.split(u'.');
    bool ok3 = false;
    bool ok4 = false;
    if (parts.size() == 4) {
        const int third = parts.at(2).toInt(&ok3);
        const int fourth = parts.at(3).toInt(&ok4);
        if (ok3 && ok4) {
            *shortVersion = QString::asprintf("%.2d.%.2d", third, fourth);
            return S_OK;
        }
    }
    *shortVersion = version;
    return S_FALSE;
}

HRESULT TModuleInfo::SetTag(int tag)
{
    m_tag = tag;
    return S_OK;
}

bool TModuleInfo::GetAutoUpdate()
{
    if (!m_config)
        return false;
    const QString fallback = IsInstalled() ? QStringLiteral("Да") : QStringLiteral("Нет");
    // Only the exact text "Нет" switches updating off; any other stored value counts as on.
    // Without a stored value, IsInstalled decides.
    return m_config->ReadString(autoUpdateSection(), InfoName(), fallback) != QStringLiteral("Нет");
}

HRESULT TModuleInfo::SetAutoUpdate(bool value)
{
    if (!m_config)
        return E_FAIL;
    return m_config->WriteString(autoUpdateSection(), InfoName(),
                                 value ? QStringLiteral("Да") : QStringLiteral("Нет"));
}

HRESULT TBASEInfo::NotifyUpdate(int kind)
{
    ComPtr<IZRNVersionStatusManager> manager;
    if (!Supports(ZRNServices().Server, manager))
        return S_FALSE;
    ComPtr<IZRNVersionStatus> status;
    if (FAILED(manager->GetVersionStatus(InfoName(), status.put())) || !status)
        return S_FALSE;
    return status->SetStatus(QStringLiteral("%1: %2").arg(InfoComment(), shortVersionOf(InfoVersion())),
                             kind);
}

// Looks for the file on every call. The suffix becomes part of the component name, and so of the
// registry key and the auto-update setting's ident.
QString ModuleTestSuffix()
{
    return QFileInfo::exists(ModuleProgramFolder() + QStringLiteral(".test")) ? QStringLiteral("_TEST")
                                                                              : QString();
}

QString TAppInfo::InfoName()
{
    return QStringLiteral("VARD_QM") + ModuleTestSuffix();
}
QString TAppInfo::InfoComment()
{
    return QStringLiteral("Ворсилан");
}
// stands in for the program file's version text until the version utilities exist
QString TAppInfo::InfoVersion()
{
    return QCoreApplication::applicationVersion();
}

QString TNSIInfo::InfoName()
{
    return QStringLiteral("NSIDB") + ModuleTestSuffix();
}
QString TNSIInfo::InfoComment()
{
    return QStringLiteral("Справочники");
}

QString TNSIInfo::InfoVersion()
{
    const std::optional<QString> value = m_query ? m_query() : std::nullopt;
    if (!value)
        return QStringLiteral("1.0.0.0");
    const QString version = value->section(u' ', 0, 0);
    return version.isEmpty() ? QStringLiteral("Версия не установлена") : version;
}
