// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/modulekit/zrnmodule.h"
#include "services/services_global.h"

// The program's internet settings for other modules.
COM_INTERFACE(IInternetSettings, IUnknown, "{D8C89F3A-6918-44AC-B4DC-7CDECB304B51}");
struct IInternetSettings : IUnknown
{
    virtual BOOL IsAvailable() = 0;
    virtual BOOL GetUseProxy() = 0;
    virtual QString GetProxyUser() = 0;
    virtual QString GetProxyPassword() = 0;
    virtual QString GetProxyHost() = 0;
    virtual QString GetProxyPort() = 0;
    virtual QString GetReserved1() = 0;
    virtual QString GetReserved2() = 0;
    virtual QString GetReserved3() = 0;
    virtual int GetTimeout() = 0; // milliseconds
    virtual int GetReservedFlag1() = 0;
    virtual int GetReservedFlag2() = 0;
};

inline constexpr GUID CLSID_ZRNInternet = MakeGUID("{2F4B8BE1-02BB-4894-9437-E06E83AC102D}");

// "Модуль доступа к функциям интернета": the proxy and time-out of
// "Настройки\Прочие" through the server's configuration, and the settings
// section "Интернет". Registered as the host class "TZRNInternet".
class SERVICES_EXPORT TZRNInternet : public TZRNModule, public IInternetSettings
{
public:
    void Initialize() override;

    // IUnknown of the module object
    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        return TZRNModule::QueryInterface(iid, object);
    }
    ULONG AddRef() override { return TZRNModule::AddRef(); }
    ULONG Release() override { return TZRNModule::Release(); }

    BOOL IsAvailable() override { return 1; }
    BOOL GetUseProxy() override;
    QString GetProxyUser() override;
    QString GetProxyPassword() override;
    QString GetProxyHost() override;
    QString GetProxyPort() override;
    QString GetReserved1() override { return QString(); }
    QString GetReserved2() override { return QString(); }
    QString GetReserved3() override { return QString(); }
    int GetTimeout() override;
    int GetReservedFlag1() override { return 0; }
    int GetReservedFlag2() override { return 0; }

protected:
    HRESULT DoConnect() override;
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;

private:
    QString setting(const QString &key, const QString &defaultValue);
};

// Registers "TZRNInternet" among the host's internal classes.
SERVICES_EXPORT void RegisterInternetModuleClass();
