// SPDX-License-Identifier: GPL-3.0-or-later
#include "modules/zrnPatch/patchmanager.h"

#include "framework/core/hostserver.h"
#include "platform/modulekit/zrn_updateintf.h"
#include "services/python/scripthostintf.h"

#include <QtCore/QCoreApplication>

namespace zrnpatch {

namespace {

// Built at the first call, so it does not depend on the order in which static objects are
// initialised.
const QString &patchSection()
{
    static const QString section = QStringLiteral("Настройки\\Обновление");
    return section;
}

const QString &patchModuleName()
{
    static const QString name = QStringLiteral("zrnPatch");
    return name;
}

} // namespace

const QStringList &PatchHostApplications()
{
    static const QStringList names{QStringLiteral("DECLDESK"), QStringLiteral("KELM32"),
                                   QStringLiteral("QXV")};
    return names;
}

QString TestSuffix()
{
    return ModuleTestSuffix();
}

QString PatchPackageName(const QString &internalName, const std::optional<TVersionRecord> &version)
{
    return QStringLiteral("%1%2@%3").arg(internalName, TestSuffix(),
                                         version ? FormatDayMonth(*version) : QStringLiteral("N/A"));
}

// A failed read becomes nullopt, so callers can tell an unknown version from one made of zeros.
std::optional<TVersionRecord> ProgramFileVersion()
{
    TVersionRecord version;
    if (!GetFileVersionRecord(GetModuleFileNameOf(QString()), version))
        return std::nullopt;
    return version;
}

// --- TPatchInfo -----------------------------------------------------------------------------------

TPatchInfo::TPatchInfo()
    : m_internalName(GetModuleVersionString(patchModuleName(), QStringLiteral("InternalName"))),
      m_fileVersion(GetModuleVersionString(patchModuleName(), QStringLiteral("FileVersion")))
{}

// Reads the program's version at each call, while the internal name and the module's file version
// are fixed in the constructor.
QString TPatchInfo::InfoName()
{
    return PatchPackageName(m_internalName, ProgramFileVersion());
}

HRESULT TPatchInfo::FormatShortVersion(const QString &version, QString *shortVersion)
{
    if (!shortVersion)
        return E_POINTER;
    const TVersionRecord v = ParseVersion(version);
    *shortVersion = QString::asprintf("%.2d.%.2d(%d)", v.minor, v.release, v.build);
    return S_OK;
}

// --- retiring the packages of earlier builds ------------------------------------------------------

void RetirePreviousPackages(const std::optional<TVersionRecord> &programVersion, IZRNConfig *config,
                            IUpdatePackages *packages,
                            const std::function<QString(const TVersionRecord &)> &packageName)
{
    if (!programVersion || !config)
        return;
    const QString stored = config->ReadString(patchSection(), QStringLiteral("CurrentVersion"), QString());
    // An equal version ends here, so an ordinary start without an update hands over nothing. An
    // empty stored value counts as lower than a real version.
    if (!zrnupdate::IsVersionGreater(FormatVersion(*programVersion), stored))
        return;
    // Leaves before the version is stored, so a later start with the update service present still
    // does the work.
    if (!packages)
        return;
    // Only the build part is counted down; the other three stay. Build 3 gives 2 and 1 and the
    // remaining rounds do nothing; build 12 gives 11 down to 4.
    TVersionRecord earlier = *programVersion;
    for (int i = 0; i < 8; ++i) {
        if (earlier.build < 2)
            continue;
        --earlier.build;
        packages->Package(7, packageName(earlier));
    }
    // Also reached when the build is 1 and no package was handed over, so the check above ends the
    // next call early.
    config->WriteString(patchSection(), QStringLiteral("CurrentVersion"), FormatVersion(*programVersion));
}

// --- TZRNPatchManager -----------------------------------------------------------------------------

TZRNPatchManager::~TZRNPatchManager()
{
    // The event calls back into this object through a plain pointer, so it is detached before the
    // object goes.
    if (m_serviceConnect)
        m_serviceConnect->Detach();
}

void TZRNPatchManager::Initialize()
{
    Name = QStringLiteral("Модуль установки исправлений");
    Version = QStringLiteral("1.0");
}

HRESULT TZRNPatchManager::Connect(IZRNServer *server)
{
    const HRESULT result = TZRNModule::Connect(server);
    ComPtr<IUpdateManager> update;
    // A host without the update manager is no error: the result of the base class is returned, but
    // neither the package entry nor the event is made.
    if (!Server || !Supports(Server.get(), update))
        return result;
    m_info = TModuleInfo::Make<TPatchInfo>(Server.get());
    update->RegisterModuleInfo(static_cast<IModuleInfo *>(m_info.get()));
    m_serviceConnect =
        TZRNEvent::Create(QStringLiteral("SERVICECONNECT"), &TZRNPatchManager::onServiceConnect, this);
    return result;
}

void TZRNPatchManager::onServiceConnect(TZRNEvent &)
{
    // The services are looked up when the event fires, not in Connect. Either may be null;
    // RetirePreviousPackages checks both.
    const ComPtr<IZRNConfig> config = HostService<IZRNConfig>();
    const ComPtr<IUpdatePackages> packages = HostService<IUpdatePackages>();
    const QString internalName = m_info ? m_info->InternalName() : QString();
    RetirePreviousPackages(
        ProgramFileVersion(), config.get(), packages.get(),
        [&internalName](const TVersionRecord &version) { return PatchPackageName(internalName, version); });
}

// --- TPatchAutoload -------------------------------------------------------------------------------

bool TPatchAutoload::DoAutoload(IZRNServer *server)
{
    ComPtr<IZRNAppInfo> app;
    if (!server || !Supports(server, app))
        return false;
    QString name;
    app->GetInternalName(&name);
    if (!PatchHostApplications().contains(name))
        return false;
    ComPtr<IZRNModule> module;
    // Success needs both a good result code and a module that was really handed out.
    return SUCCEEDED(server->CreateModule(CLSID_ZRNPatchManager, module.put())) && module;
}

} // namespace zrnpatch
