// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "browser/browser_global.h"
#include "browser/cefbridge.h"
#include "framework/windows/zrn_window.h"
#include "platform/modulekit/zrn_cefintf.h"
#include "services/app/zrn_appwindowintf.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtWebEngineCore/QWebEngineLoadingInfo>
#include <QtWebEngineWidgets/QWebEngineView>

class QSplitter;
class TCEFRequestInterceptor;
class QWebEngineProfile;

// The proxy the browser windows use: "Настройки\Прочие" "httpProxy" and, only
// when that is set, "httpProxyPort", "httpProxyUsername" and "httpProxyPassword"
// (the password kept in the protected store).
struct TBrowserProxy
{
    bool set = false;
    QString host;
    int port = 0;
    QString user;
    QString password;
};
BROWSER_EXPORT TBrowserProxy ReadBrowserProxy(IZRNConfig *config);

// The family pages get for "Tahoma": the font itself when installed, else
// the installed font the system puts in its place, after it in the list.
BROWSER_EXPORT QString BrowserPageFontFamily();
// The page font size in points: 10, or percent × 10 / 100 with the size enlargement on.
BROWSER_EXPORT int BrowserPageFontSize();

// The view of a browser window: hands the keys the page leaves alone to its window.
class BROWSER_EXPORT TCEFView : public QWebEngineView
{
    Q_OBJECT

public:
    using QWebEngineView::QWebEngineView;
    std::function<bool(QKeyEvent *)> OnKey;
    std::function<void(QContextMenuEvent *)> OnContextMenu;
    void DefaultContextMenu(QContextMenuEvent *event) { QWebEngineView::contextMenuEvent(event); }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
};

// The embeddable window that shows one browser page. Docked into an
// application window or a document area like any TZRNWindow; the page talks
// to it through the bridge (results, messages, "#1#" and the other dialogs),
// host code drives it through its interfaces. Every wait ends on its
// answer, a load failure, the window's close or the browser's wait time.
// Main thread only.
class BROWSER_EXPORT TCEFWindow : public TZRNWindow,
                                  public ICEFPageClient,
                                  public IZRNCEFCallbackHolder,
                                  public IZRNCEFWindow,
                                  public IZRNCEFWindowExec,
                                  public IZRNCEFWindowReload,
                                  public IZRNCEFWindowResult,
                                  public IZRNCEFWindowClose,
                                  public IZRNCloseQuery
{
    Q_OBJECT

public:
    TCEFWindow(const QString &url, bool runCloseHandlers, bool privateContext, IUnknown *context,
               IZRNCEFCallback *callback = nullptr, QWidget *owner = nullptr);
    ~TCEFWindow() override;

    // IUnknown: the window's use count.
    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return TZRNWindow::AddRef(); }
    ULONG Release() override { return TZRNWindow::Release(); }

    // IZRNCEFCallbackHolder
    HRESULT GetCallback(IZRNCEFCallback **callback) override;
    HRESULT SetCallback(IZRNCEFCallback *callback) override;
    // IZRNCEFWindow, IZRNCEFWindowExec, IZRNCEFWindowReload
    HRESULT PrintPage() override;
    HRESULT SaveAsPDF() override;
    void LoadURL(const QString &url) override;
    void GetURL(QString *url) override;
    void ExecuteScriptAsync(const QString &script) override;
    void ExecuteScript(const QString &script) override;
    HRESULT SetHTML(const QString &html) override;
    HRESULT ExecuteScriptWait(const QString &script, QString *result, QString *errorName,
                              QString *errorMessage) override;
    HRESULT ExecuteGlobal(const QString &functionName, const QVariant &params, bool wait, QString *result,
                          QString *reserved, QString *error) override;
    HRESULT Reload() override;
    // IZRNCEFWindowResult: SetResult is the window's virtual result step.
    HRESULT GetResultText(QString *text) override;
    HRESULT SetResult(int code, const QString &text) override;
    // IZRNCEFWindowClose: runs once; the page's close handlers first when asked.
    HRESULT CloseBrowser(bool runCloseHandlers) override;
    // IZRNCloseQuery
    bool CanClose() override { return m_alive; }

    // The items ExecuteGlobal hands the page (the event name and the function first).
    static QJsonArray ExecuteGlobalItems(const QString &eventName, const QString &functionName,
                                         const QVariant &params);
    // The address SetHTML loads for a file.
    static QString LocalFileAddress(const QString &path);

    // The virtual operations of the browser window.
    virtual void LoadInitialPage();
    virtual void DoLoadEnd(int httpStatus);
    virtual void DoLoadError(int errorCode, const QString &errorText, const QString &failedUrl);
    virtual void RunPythonCode(const QString &code);
    void BeforeHide() override;

    void ShowDevTools();
    void HideDevTools();
    bool DevToolsVisible() const;

    // Waits until the browser exists and no load is under way; false after the wait time.
    bool WaitLoaded();
    // A wrapped script's result (ScriptResult), its error in ErrorName/ErrorMessage.
    QString RunWrappedScript(const QString &script);

    // The event names of the window.
    QString LoadEventName() const { return QStringLiteral("INTERNAL_CHROME_EVENT_%1").arg(m_windowNumber); }
    QString CloseEventName() const
    {
        return QStringLiteral("INTERNAL_CHROME_CLOSE_EVENT_%1").arg(m_windowNumber);
    }
    QString ResultEventName() const { return QStringLiteral("EVENT_RESULT_%1").arg(m_windowNumber); }
    // The exchange block of zrn_set_result(result, hwnd, vid) in this window's pages.
    QString SyncResultName(int vid) const
    {
        return QStringLiteral("ZRN_SYNC_EVENT_%1_%2").arg(m_windowNumber).arg(vid);
    }

    int WindowNumber() const { return m_windowNumber; }
    bool Alive() const { return m_alive; }
    bool Closing() const { return m_closing; }
    QWebEngineView *View() const { return m_view; }
    TCEFPage *Page() const { return m_page; }
    IZRNCEFCallback *Callback() const { return m_callback.get(); }
    int CallbackOptions() const { return m_callbackOptions; }
    const QString &ScriptResult() const { return m_scriptResult; }
    const QString &ResultText() const { return m_resultText; }
    const QString &ErrorName() const { return m_errorName; }
    const QString &ErrorMessage() const { return m_errorMessage; }
    bool ShowsOwnHTML() const { return m_showsOwnHtml; }
    QString PDFKind = QStringLiteral("XML");
    bool OpenPDFAfterExport = false;
    QString PDFFileName;

Q_SIGNALS:
    // The page's load ended (succeeded or failed).
    void LoadEnded(bool ok);
    void PdfPrinted(const QString &file, bool ok);

protected:
    // ICEFPageClient
    QJsonValue PageBridgeCall(const QString &operation, const QJsonArray &arguments) override;
    bool PageAlert(const QUrl &origin, const QString &message) override;
    bool PageMessagesAllowed(const QUrl &origin, const QUrl &pageUrl) override;
    bool PageDialog(const QUrl &origin, int type, const QString &message, const QString &defaultText,
                    QString *result) override;
    void PageConsole(const QString &message) override;

    // A page message (zrn_sendmessage), handled after the page's call returned.
    virtual void HandlePageMessage(const QString &name, const QVariantList &arguments);
    // A key the page left alone: true when consumed.
    virtual bool PageKey(QKeyEvent *event);
    // The page's context menu (the runtime's own unless a subclass builds one).
    virtual void PageContextMenu(QContextMenuEvent *event);
    QWidget *BrowserParent() const { return m_browserParent; }
    QString InitialURL;

private:
    friend class TCEFRequestInterceptor;
    void createBrowser();
    // Whether the owner takes the request over (IZRNCEFResourceProvider); then its new address.
    bool interceptRequest(int resourceType, const QUrl &url, QUrl *redirect);
    void loadingChanged(const QWebEngineLoadingInfo &info);
    void titleChanged(const QString &title);
    // Runs the script, waiting for its answer as the interfaces say.
    bool runAndWait(const QString &script, QVariant *answer, QString *failure);

    int m_windowNumber = 0;
    bool m_alive = true;
    bool m_closing = false;
    bool m_runCloseHandlers = false;
    bool m_privateContext = false;
    bool m_showsOwnHtml = false;
    int m_callbackOptions = 0;
    int m_loadFailures = 0;
    QString m_scriptResult, m_resultText, m_errorName, m_errorMessage;
    ComPtr<IZRNCEFCallback> m_callback;
    QTimer m_createTimer;
    QWidget *m_browserParent = nullptr;
    QSplitter *m_splitter = nullptr;
    QPointer<TCEFView> m_view;
    QPointer<TCEFPage> m_page;
    QPointer<QWebEngineView> m_devTools;
    TCEFRequestInterceptor *m_interceptor = nullptr;
    QPointer<QWebEngineView> m_closedView;
    QWebEngineProfile *m_privateProfile = nullptr;
    QStringList m_tempFiles;
};
