// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/util/zrn_version.h"
#include "platform/modulekit/zrnautoload.h"
#include "platform/modulekit/zrnevent.h"
#include "platform/modulekit/zrnmodule.h"
#include "services/modules/moduleinfo.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

struct IUpdatePackages;

namespace zrnpatch {

// {88E2B310-1A82-456C-BB59-45A474285A17}: the module object's class.
inline constexpr CLSID CLSID_ZRNPatchManager = MakeGUID("{88E2B310-1A82-456C-BB59-45A474285A17}");

// The application names of the hosts the patch package serves (the letter case counts).
const QStringList &PatchHostApplications();

// "_TEST" when a file ".test" lies in the program's folder, else empty.
QString TestSuffix();
// "<InternalName><test suffix>@<release>.<build>" ("%.2d.%.2d"), "N/A" after the
// at sign without a program version.
QString PatchPackageName(const QString &internalName, const std::optional<TVersionRecord> &version);
// The fixed file version of the program file; nullopt when it cannot be read.
std::optional<TVersionRecord> ProgramFileVersion();

// The patch package of the running build as module information: the package
// name for the current program version, "Пакет обновлений", and the version
// of the module file zrnPatch.
class TPatchInfo final : public TBASEInfo
{
public:
    TPatchInfo();
    const QString &InternalName() const { return m_internalName; }

    // "%.2d.%.2d(%d)" of the second, third and fourth part of the version.
    HRESULT FormatShortVersion(const QString &version, QString *shortVersion) override;

protected:
    QString InfoName() override;
    QString InfoComment() override { return QStringLiteral("Пакет обновлений"); }
    QString InfoVersion() override { return m_fileVersion; }

private:
    QString m_internalName;
    QString m_fileVersion;
};

// After the program was updated to a new build: hands the update service the
// package names of the eight builds before it (build numbers down to 1) and
// stores the program version as "CurrentVersion" of "Настройки\Обновление".
// Nothing when the version cannot be read, is not greater than the stored one,
// or the update module's package methods are missing. `packageName` makes the
// name of one program version.
void RetirePreviousPackages(const std::optional<TVersionRecord> &programVersion, IZRNConfig *config,
                            IUpdatePackages *packages,
                            const std::function<QString(const TVersionRecord &)> &packageName);

// The patch module's object: enters the patch package in the module list when
// the update module is there, and retires earlier packages on "SERVICECONNECT".
class TZRNPatchManager final : public TZRNModule
{
public:
    ~TZRNPatchManager() override;
    void Initialize() override;
    HRESULT Connect(IZRNServer *server) override;

    TPatchInfo *Info() const { return m_info.get(); }

private:
    void onServiceConnect(TZRNEvent &event);

    ComPtr<TPatchInfo> m_info;
    ComPtr<TZRNEvent> m_serviceConnect;
};

// The autoload object: makes the patch manager only in one of the hosts it serves.
class TPatchAutoload final : public TZRNAutoloader
{
protected:
    bool DoAutoload(IZRNServer *server) override;
};

} // namespace zrnpatch
