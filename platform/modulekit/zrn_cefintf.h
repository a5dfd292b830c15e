// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/modulekit/zrn_tlb.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

class QObject;

// The embedded browser as other components see it: the callbacks a page's
// owner gives a browser window, the browser window's own interfaces and the
// browser manager the host offers through its server. Header only; the
// browser library (browser/) answers them. Main thread only.

// --- the owner's callbacks ---

// The browser window reports its page's events to whoever opened the page.
// `window` is the host's browser window (TCEFWindow), `browser` its page
// (QWebEnginePage), `frame` the frame (the page again where frames are not
// told apart), `message` a TCEFProcessMessage (browser/cefbridge.h).
COM_INTERFACE(IZRNCEFCallback, IUnknown, "{4A6B1A67-72A1-4EB3-9B03-CFF4678BD63E}");
struct IZRNCEFCallback : IUnknown
{
    virtual void OnJsDialog(QObject *window, QObject *browser, const QString &origin, int dialogType,
                            const QString &message, const QString &defaultPrompt, QObject *callback,
                            bool &suppressMessage, bool &result) = 0;
    virtual void OnLoadEnd(QObject *window, QObject *browser, QObject *frame, int httpStatus) = 0;
    virtual void OnLoadError(QObject *window, QObject *browser, QObject *frame, int errorCode,
                             const QString &errorText, const QString &failedUrl) = 0;
    virtual int GetValue() = 0;
    virtual void OnProcessMessage(QObject *window, QObject *browser, int sourceProcess, QObject *message,
                                  bool &handled) = 0;
};

COM_INTERFACE(IZRNCEFCallbackParams, IUnknown, "{245FB3F9-B213-4F98-AE2D-F1429FD137A5}");
struct IZRNCEFCallbackParams : IUnknown
{
    // Bit 0: the page keeps its own fonts.
    virtual HRESULT GetFlags(int *flags) = 0;
};

// Hears the page's console.
COM_INTERFACE(IZRNCEFConsoleSink, IUnknown, "{D7DEBBE8-2B7A-48DD-A016-9007F22FB95E}");
struct IZRNCEFConsoleSink : IUnknown
{
    virtual void ConsoleMessage(const QString &text) = 0;
};

// Serves requests of the page itself. The browser window asks twice: first
// while the request starts (`job` null), where `handled` set means the
// provider takes it over (the request then goes to the program's scheme);
// then with `job` (a QWebEngineUrlRequestJob of the program's scheme), which
// the provider answers, `handled` set when it did. `resourceType` is the
// runtime's kind of request (13 an XML HTTP request), `request` its address.
COM_INTERFACE(IZRNCEFResourceProvider, IUnknown, "{8C5C646C-4AC9-4910-8F1A-4D5807B72FB2}");
struct IZRNCEFResourceProvider : IUnknown
{
    virtual void GetResourceHandler(QObject *window, QObject *browser, QObject *frame, int resourceType,
                                    const QString &request, QObject *job, bool &handled) = 0;
};

// Lets pages of other origins send the owner their messages
// (zrn_sendmessage), and nothing else of the program's functions.
COM_INTERFACE(IZRNCEFMessageOrigins, IUnknown, "{6E0B7D8C-31A4-4B52-9F0E-2C7A51D4E9B3}");
struct IZRNCEFMessageOrigins : IUnknown
{
    virtual bool AcceptsMessagesFrom(const QString &origin) = 0;
};

// --- the browser window ---

COM_INTERFACE(IZRNCEFCallbackHolder, IUnknown, "{B2D392F2-A506-422C-AB07-00900F405AD2}");
struct IZRNCEFCallbackHolder : IUnknown
{
    virtual HRESULT GetCallback(IZRNCEFCallback **callback) = 0;
    virtual HRESULT SetCallback(IZRNCEFCallback *callback) = 0;
};

// The six operations every browser window interface starts with.
struct IZRNCEFWindowBase : IUnknown
{
    // The program's print of the page (its own print dialog).
    virtual HRESULT PrintPage() = 0;
    // The page to a PDF file the user chooses, with the page settings of the window's kind.
    virtual HRESULT SaveAsPDF() = 0;
    // Waits for the current load to end, then loads the address.
    virtual void LoadURL(const QString &url) = 0;
    virtual void GetURL(QString *url) = 0;
    virtual void ExecuteScriptAsync(const QString &script) = 0;
    // Runs the script and waits; its result stays in the window.
    virtual void ExecuteScript(const QString &script) = 0;
};

COM_INTERFACE(IZRNCEFWindow, IUnknown, "{E96A80F5-0698-4780-8CF5-A460706DBBE0}");
struct IZRNCEFWindow : IZRNCEFWindowBase
{
    // The text shown as the page ("HTML документ"); E_FAIL without a browser.
    virtual HRESULT SetHTML(const QString &html) = 0;
};
// The same method table under its second identifier.
inline constexpr GUID IID_IZRNCEFWindow2 = MakeGUID("{23035B82-1059-49B2-BA2C-2F9FCE282E8C}");

COM_INTERFACE(IZRNCEFWindowExec, IUnknown, "{4D71C296-281B-4680-9374-F9C4045E50F7}");
struct IZRNCEFWindowExec : IZRNCEFWindowBase
{
    // The script's value as text; a script that throws (or does not parse)
    // gives its error's name and message and E_FAIL; so does a page that
    // does not answer in time (the error name "TimeoutError").
    virtual HRESULT ExecuteScriptWait(const QString &script, QString *result, QString *errorName,
                                      QString *errorMessage) = 0;
    // Calls the page's global function with the parameters (a list: its
    // items, else the one value), each as the page's text; with `wait` the
    // function's value comes back as `result`. E_FAIL with `error` set when
    // the page has no such function, it threw or did not answer in time.
    virtual HRESULT ExecuteGlobal(const QString &functionName, const QVariant &params, bool wait,
                                  QString *result, QString *reserved, QString *error) = 0;
};

COM_INTERFACE(IZRNCEFWindowReload, IUnknown, "{0B264CCD-EA6A-40B1-AE67-2F706632C517}");
struct IZRNCEFWindowReload : IZRNCEFWindowBase
{
    virtual HRESULT Reload() = 0;
};

COM_INTERFACE(IZRNCEFWindowResult, IUnknown, "{D5E5DCE9-49F1-477F-B8D0-6CBBBDCD612D}");
struct IZRNCEFWindowResult : IUnknown
{
    virtual HRESULT GetResultText(QString *text) = 0;
    // The page's result: the text is kept, the code ends the hosting window's modal loop.
    virtual HRESULT SetResult(int code, const QString &text) = 0;
};

COM_INTERFACE(IZRNCEFWindowClose, IUnknown, "{CB9FE0F9-765E-45FD-A8F0-8556A121CF71}");
struct IZRNCEFWindowClose : IUnknown
{
    virtual HRESULT CloseBrowser(bool runCloseHandlers) = 0;
};

// --- the browser manager ---

// Asked of the host's server. Without a running browser (the program started
// with "--nocef", or the start failed) every method answers E_FAIL.
COM_INTERFACE(IZRNCEFManager, IUnknown, "{32C3BE61-23C4-49FA-9DF0-62DB3E12A217}");
struct IZRNCEFManager : IUnknown
{
    // A web-application window for the address, not shown (the caller docks or shows it).
    virtual HRESULT CreateBrowserWindow(const QString &url, IZRNWindow **window,
                                        IZRNCEFCallback *callback) = 0;
    // The address in a modal application window; `code` is the window's result
    // (2 when the page was closed without one).
    virtual HRESULT ShowBrowserModal(const QString &url, int *code, IZRNCEFCallback *callback) = 0;
    // The page at the address printed to the PDF file; S_OK when the file was written.
    virtual HRESULT HtmlToPdf(const QString &url, const QString &pdfFile) = 0;
    // As ShowBrowserModal in a tool window; `text` is what the page handed back.
    // `options` and `name` are accepted and not used.
    virtual HRESULT ShowBrowserModalEx(const QString &url, int *code, QString *text, int options,
                                       const QString &name, IZRNCEFCallback *callback) = 0;
    // As CreateBrowserWindow with a profile of its own (no cache, no shared cookies).
    virtual HRESULT CreatePrivateBrowserWindow(const QString &url, IZRNWindow **window,
                                               IZRNCEFCallback *callback) = 0;
};
// The same method table under its other identifiers.
inline constexpr GUID IID_IZRNCEFManager1 = MakeGUID("{61087D5D-AE2C-4761-BA06-EC28DD38F6C9}");
inline constexpr GUID IID_IZRNCEFManager3 = MakeGUID("{5D90A36C-A9F8-4E88-98FA-4BDEDCE95082}");
// Answered by the manager with no methods, so that callers can test for it.
inline constexpr GUID IID_IZRNCEFPresence = MakeGUID("{9FE2EDF3-1CE2-4FB1-984F-C589D8AF639D}");

COM_INTERFACE(IZRNCEFTesting, IUnknown, "{B8F57A50-9FD4-4F0E-84FC-77F43B1A21C3}");
struct IZRNCEFTesting : IUnknown
{
    // Puts the menu "Тестирование" into the host's main menu.
    virtual HRESULT CreateTestMenu() = 0;
};

// The class of the browser manager module.
inline constexpr GUID CLSID_ZRNCEFManager = MakeGUID("{8260796F-0A1F-44FA-85C8-3F9B2C1541B8}");
