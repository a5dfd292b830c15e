// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/modulekit/modulesintf.h"
#include "services/services_global.h"

#include <QtCore/QString>

#include <functional>
#include <optional>

// Module information: the objects behind the program's component list and
// their auto-update switches, and the process-wide registry that holds them.

// The process-wide registry (borrowed; lives as long as the process). Locked
// per call, so information objects may register from any thread. Emptied at
// STOPSERVER when the services library has a server reference (SetHostFileServer).
SERVICES_EXPORT IModuleInfoRegistry *ModuleInfoRegistry();

// IModuleCheckA and IModuleCheckB share their operation names; these two let
// one object answer each with its own virtual.
struct TModuleInfoCheckA : IModuleCheckA
{
    bool Check() final { return CheckA(); }
    HRESULT Reset() final { return S_OK; }

protected:
    virtual bool CheckA() = 0;
};
template <> struct TComInterfaceTraits<TModuleInfoCheckA>
{
    static constexpr const GUID &iid = IID_IModuleCheckA;
    using Parent = IUnknown;
};

struct TModuleInfoCheckB : IModuleCheckB
{
    bool Check() final { return CheckB(); }
    HRESULT Reset() final { return S_OK; }

protected:
    virtual bool CheckB() = 0;
};
template <> struct TComInterfaceTraits<TModuleInfoCheckB>
{
    static constexpr const GUID &iid = IID_IModuleCheckB;
    using Parent = IUnknown;
};

// Base of every component's information object. Descendants answer
// InfoName/InfoComment/InfoVersion. Make one with Make<T>() so that it
// registers once fully constructed (its name is virtual).
class SERVICES_EXPORT TModuleInfo
    : public TInterfacedObject<IModuleInfo, IModuleShortVersion, IModuleInfoTag, IModuleAutoUpdate,
                               TModuleInfoCheckA, TModuleInfoCheckB>
{
public:
    // Creates T, registers it with the server's IModuleInfoRegistry (when the
    // server gives one) and takes the server's IZRNConfig.
    template <typename T, typename... Args> static ComPtr<T> Make(IZRNServer *server, Args &&...args)
    {
        ComPtr<T> info = MakeCom<T>(std::forward<Args>(args)...);
        info->RegisterWith(server);
        return info;
    }
    void RegisterWith(IZRNServer *server);

    // IModuleInfo
    HRESULT GetName(QString *name) final;
    HRESULT GetComment(QString *comment) final;
    HRESULT GetVersion(QString *version) final;
    bool IsInstalled() override { return true; }
    HRESULT Prepare() override { return E_NOTIMPL; }
    HRESULT NotifyUpdate(int) override { return E_NOTIMPL; }

    // IModuleShortVersion: "a.b.c.d" -> "cc.dd"; any other text comes back unchanged with S_FALSE.
    HRESULT FormatShortVersion(const QString &version, QString *shortVersion) override;

    // IModuleInfoTag
    int GetTag() override { return m_tag; }
    HRESULT SetTag(int tag) override;

    // IModuleAutoUpdate: the switch "Да"/"Нет" under "Настройки\Обновление\Обновлять",
    // ident = the component's name. Without a configuration: false, and nothing written (E_FAIL).
    bool GetAutoUpdate() override;
    HRESULT SetAutoUpdate(bool value) override;

protected:
    bool CheckB() override { return true; }
    bool CheckA() override { return true; }
    virtual QString InfoName() { return QString(); }
    virtual QString InfoComment() { return QString(); }
    virtual QString InfoVersion() { return QString(); }

private:
    ComPtr<IZRNConfig> m_config;
    int m_tag = 0;
};

// A component built into the host.
class SERVICES_EXPORT TBASEInfo : public TModuleInfo
{
public:
    HRESULT Prepare() override { return S_OK; }
    // Hands "comment: short version" and the kind to the version-status
    // service's target for this component; S_FALSE when there is none.
    HRESULT NotifyUpdate(int kind) override;
};

// "_TEST" when a file ".test" lies in the program folder, else empty.
SERVICES_EXPORT QString ModuleTestSuffix();

class SERVICES_EXPORT TAppInfo : public TBASEInfo
{
protected:
    QString InfoName() override;
    QString InfoComment() override;
    QString InfoVersion() override;
};

// The reference data. The version query stands for "select version from
// nsi_version" on the database manager: nullopt when it gives no dataset.
class SERVICES_EXPORT TNSIInfo : public TBASEInfo
{
public:
    using TVersionQuery = std::function<std::optional<QString>()>;
    explicit TNSIInfo(TVersionQuery query = {}) : m_query(std::move(query)) {}

protected:
    QString InfoName() override;
    QString InfoComment() override;
    QString InfoVersion() override;

private:
    TVersionQuery m_query;
};
