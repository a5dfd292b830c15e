// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "browser/browser_global.h"
#include "browser/cefxhr.h"
#include "browser/fsaintf.h"
#include "platform/modulekit/zrn_cefintf.h"

#include <QtCore/QStringList>

class TCEFWindow;

// The owner callbacks of the registry pages. The registry's scheme and host
// are the setting "Настройки\Прочие" "АдресРеестровФСА" (for example
// "https://registry.example"); while it is empty no registry page opens.
// A callback injects the program's scripts (the folder js beside the
// program) into the registry's pages only, takes over the page's requests to
// the registry's two programming-interface addresses only (GET, as the
// scripts send them; the runtime shows the program no request bodies), keeps
// the last answer for the scripts at the data address and passes the
// scripts' messages on to its listener. Main thread only.

// The registry's address from the settings: "scheme://host[:port]", empty
// when not set or not an http(s) address.
BROWSER_EXPORT QString FSARegistryAddress();

// The paths of the two registries.
struct TFSARegistryPaths
{
    const char *page;
    const char *api;
    const char *data;
};
inline constexpr TFSARegistryPaths FSADeclarationPaths{
    "/rds/declaration", "/api/v1/rds/common/declarations/get", "/rds/declaration/bvsget"};
inline constexpr TFSARegistryPaths FSACertificatePaths{
    "/rss/certificate", "/api/v1/rss/common/certificates/get", "/rss/certificate/bvsget"};

class BROWSER_EXPORT TFSACallback : public TInterfacedObject<IZRNCEFCallback, IXmlHttpListener,
                                                             IZRNCEFResourceProvider, IZRNCEFMessageOrigins>
{
public:
    // Made with its listener; the class's scripts collected from the program's folder.
    template <typename T> static ComPtr<T> Create(IFSAListener *listener)
    {
        ComPtr<T> callback(new T(listener));
        callback->CollectScripts(ScriptFolder(), callback->ScriptFiles);
        callback->Interactive = !callback->IsCheck();
        return callback;
    }
    template <typename T>
    static ComPtr<T> CreateForSearch(IFSAListener *listener, int value, const QString &searchText)
    {
        ComPtr<T> callback = Create<T>(listener);
        callback->SearchText = searchText;
        callback->CheckText = searchText;
        callback->Value = value;
        return callback;
    }
    // The folder the scripts lie in (js beside the program).
    static QString ScriptFolder();

    virtual QString GetSearchText() const { return SearchText; }

    // IZRNCEFCallback
    void OnJsDialog(QObject *, QObject *, const QString &, int, const QString &, const QString &, QObject *,
                    bool &, bool &) override
    {}
    void OnLoadEnd(QObject *window, QObject *browser, QObject *frame, int httpStatus) override;
    void OnLoadError(QObject *window, QObject *browser, QObject *frame, int errorCode,
                     const QString &errorText, const QString &failedUrl) override;
    int GetValue() override { return 0; }
    void OnProcessMessage(QObject *window, QObject *browser, int sourceProcess, QObject *message,
                          bool &handled) override;
    // IZRNCEFResourceProvider
    void GetResourceHandler(QObject *window, QObject *browser, QObject *frame, int resourceType,
                            const QString &request, QObject *job, bool &handled) override;
    // IXmlHttpListener
    void BeforeRequest(QObject *, QObject *, QObject *, TXmlHttpRequest *) override {}
    void AfterResponse(QObject *window, QObject *browser, QObject *frame, TXmlHttpRequest *request,
                       QNetworkReply *response, QIODevice *body) override;
    // IZRNCEFMessageOrigins: the registry's own pages.
    bool AcceptsMessagesFrom(const QString &origin) override;

    // Runs the scripts that exist in the frame (the browser window).
    virtual void InjectScripts(QObject *frame);
    // The base's scripts; a registry's own (js/fsa/fsa.js) after them.
    virtual void CollectScripts(const QString &folder, QStringList &list);
    // The registry's addresses: none in the base.
    virtual const TFSARegistryPaths *Paths() const { return nullptr; }
    virtual QString GetApiUrl() const;
    virtual QString GetDataUrl(const QString &request) const;
    virtual void RunSearch(QObject *window);
    virtual bool IsCheck() const { return false; }

    QStringList ScriptFiles;
    QByteArray Data;
    ComPtr<IFSAListener> Listener;
    QString SearchText;
    // The documents of a check, kept after the search started: its progress reports name them.
    QString CheckText;
    int Value = 0;
    bool Interactive = true;
    // The registry's address when the callback was made.
    QString Registry;

protected:
    explicit TFSACallback(IFSAListener *listener);
    // Whether the address is the registry's (scheme, host and port).
    bool onRegistry(const QUrl &url) const;
    // The page could not be shown: the warning and the end of a modal page, or the check's listener told.
    void registryUnavailable(QObject *window);
    // Calls the page's search with SearchText, which is then cleared (a later "ready" finds nothing).
    void StartSearchOnce(QObject *window);
};

// The declarations' registry.
class BROWSER_EXPORT TRDSCallback : public TFSACallback
{
public:
    const TFSARegistryPaths *Paths() const override { return &FSADeclarationPaths; }

protected:
    using TFSACallback::TFSACallback;
    friend class TFSACallback;
};

// The declarations' check: starts the search once, when the page is ready.
class BROWSER_EXPORT TRDSCheckCallback : public TRDSCallback
{
public:
    void RunSearch(QObject *window) override { StartSearchOnce(window); }
    bool IsCheck() const override { return true; }

protected:
    using TRDSCallback::TRDSCallback;
    friend class TFSACallback;
};

// The certificates' registry.
class BROWSER_EXPORT TRSSCallback : public TFSACallback
{
public:
    const TFSARegistryPaths *Paths() const override { return &FSACertificatePaths; }

protected:
    using TFSACallback::TFSACallback;
    friend class TFSACallback;
};

// The certificates' check: starts the search once, like the declarations' check.
class BROWSER_EXPORT TRSSCheckCallback : public TRSSCallback
{
public:
    void RunSearch(QObject *window) override { StartSearchOnce(window); }
    bool IsCheck() const override { return true; }

protected:
    using TRSSCallback::TRSSCallback;
    friend class TFSACallback;
};
