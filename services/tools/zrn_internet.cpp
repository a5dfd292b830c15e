// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/tools/zrn_internet.h"

#include "services/modules/appserver.h"
#include "services/tools/zrn_image.h"

// Gives other modules the proxy and time-out settings and adds a settings section with a picture.
// The object needs Initialize before use, then DoConnect registers the section. The getters go
// through setting(), which asks the server for its configuration on each call, so nothing is
// cached here.
void TZRNInternet::Initialize()
{
    Name = QStringLiteral("Модуль доступа к функциям интернета");
    Version = QStringLiteral("0.1");
    EventFlags |= efServerStart;
}

// Without a server or configuration the section is left out and the connection still succeeds.
HRESULT TZRNInternet::DoConnect()
{
    ComPtr<IZRNConfig> config;
    if (Server && SUCCEEDED(Server->QueryInterface(IID_IZRNConfig, config.putVoid())) && config) {
        const ComPtr<TZRNImage> image = TZRNImage::CreateFromResource(QStringLiteral("PNG_NETWORK"));
        config->RegisterSetting(QStringLiteral("Интернет"), image.As<IUnknown>().get(), nullptr);
    }
    return S_OK;
}

HRESULT TZRNInternet::QueryInterfaceMore(REFIID iid, void **object)
{
    if (iid == IID_IInternetSettings) {
        *object = static_cast<IInternetSettings *>(this);
        // The caller receives a counted reference and must release it.
        AddRef();
        return S_OK;
    }
    return TZRNModule::QueryInterfaceMore(iid, object);
}

// Falls back to defaultValue when the configuration cannot be reached, so the getters work before
// a server is set.
QString TZRNInternet::setting(const QString &key, const QString &defaultValue)
{
    ComPtr<IZRNConfig> config;
    if (!Server || FAILED(Server->QueryInterface(IID_IZRNConfig, config.putVoid())) || !config)
        return defaultValue;
    return config->ReadString(QStringLiteral("Настройки\\Прочие"), key, defaultValue);
}

BOOL TZRNInternet::GetUseProxy()
{
    // The comparison is exact: "да" or "1" count as no.
    return setting(QStringLiteral("ИнтернетИспользоватьПрокси"), QStringLiteral("Нет")) == u"Да";
}

QString TZRNInternet::GetProxyUser()
{
    return setting(QStringLiteral("httpProxyUsername"), QString());
}

QString TZRNInternet::GetProxyPassword()
{
    return setting(QStringLiteral("httpProxyPassword"), QString());
}

QString TZRNInternet::GetProxyHost()
{
    return setting(QStringLiteral("httpProxy"), QString());
}

QString TZRNInternet::GetProxyPort()
{
    return setting(QStringLiteral("httpProxyPort"), QString());
}

// The setting is in seconds: " 20 " gives 20000, while text that is not a number, such as "abc",
// gives 15000.
int TZRNInternet::GetTimeout()
{
    bool ok = false;
    const int seconds =
        setting(QStringLiteral("ИнтернетОжидание"), QStringLiteral("15")).trimmed().toInt(&ok);
    return (ok ? seconds : 15) * 1000;
}

void RegisterInternetModuleClass()
{
    static const ComPtr<TComObjectFactory> s_factory = MakeCom<TComObjectFactory>(CLSID_ZRNInternet, [] {
        auto object = MakeCom<TZRNInternet>();
        // Initialize must run here, as MakeCom only constructs the object.
        object->Initialize();
        return object.As<IUnknown>();
    });
    RegisterInternalClassFactory(CLSID_ZRNInternet, s_factory.get());
}
