// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"
#include "platform/modulekit/zrn_cefintf.h"
#include "reference/reference_global.h"

#include <QtCore/QString>

#include <functional>
#include <vector>

class QObject;
class TZRNWindow;

// Named links, the page callbacks of the embedded browser and the Python
// documents of the nomenclature. Main thread only.

// --- named links ---

COM_INTERFACE(IZRNUrl, IUnknown, "{457FCC21-23FA-41E9-A10C-6E0C50B36DD3}");
struct IZRNUrl : IUnknown
{
    virtual HRESULT GetUrl(QString *url) = 0;
    virtual bool Execute() = 0;
    // True when the text is the link's name exactly (letter case counts).
    virtual bool Matches(const QString &text) = 0;
};

COM_INTERFACE(IZRNUrlManager, IUnknown, "{057EE789-4AB9-4B41-A2F2-29AE2A28B0EF}");
struct IZRNUrlManager : IUnknown
{
    virtual HRESULT Register(IUnknown *link) = 0;
    // Runs the first link registered under the name: S_OK when it ran,
    // E_FAIL when it failed or no link has the name.
    virtual HRESULT Open(const QString &name) = 0;
};

// A link that does nothing when run.
class REFERENCE_EXPORT TZRNUrl : public TInterfacedObject<IZRNUrl>
{
public:
    explicit TZRNUrl(const QString &url) : m_url(url) {}
    HRESULT GetUrl(QString *url) override;
    bool Execute() override { return false; }
    bool Matches(const QString &text) override { return text == m_url; }

private:
    QString m_url;
};

// A link that opens a window in the host's window manager; false without one.
class REFERENCE_EXPORT TZRNUrlWindow : public TZRNUrl
{
public:
    // Makes the window (no owner, no context); may be empty in subclasses that run otherwise.
    using TWindowClass = std::function<TZRNWindow *()>;
    TZRNUrlWindow(const QString &url, TWindowClass windowClass)
        : TZRNUrl(url), m_class(std::move(windowClass))
    {}
    bool Execute() override;

protected:
    TWindowClass m_class;
};

class REFERENCE_EXPORT TZRNUrlManager final : public TInterfacedObject<IZRNUrlManager>
{
public:
    HRESULT Register(IUnknown *link) override;
    HRESULT Open(const QString &name) override;

private:
    std::vector<ComPtr<IUnknown>> m_links;
};

// The program's one link manager; the nomenclature's "tnved" is registered on first use.
REFERENCE_EXPORT IZRNUrlManager *UrlManager();

// --- page callbacks of the embedded browser ---

class REFERENCE_EXPORT TZRNCEFCallback : public TInterfacedObject<IZRNCEFCallback>
{
public:
    void OnJsDialog(QObject *, QObject *, const QString &, int, const QString &, const QString &, QObject *,
                    bool &, bool &) override
    {}
    void OnLoadEnd(QObject *, QObject *, QObject *, int) override {}
    void OnLoadError(QObject *, QObject *, QObject *, int, const QString &, const QString &) override {}
    int GetValue() override { return Value; }
    void OnProcessMessage(QObject *, QObject *, int, QObject *, bool &handled) override { handled = false; }

protected:
    int Value = 0;
};

class REFERENCE_EXPORT TZRNCEFCallbackParams final : public TZRNCEFCallback, public IZRNCEFCallbackParams
{
public:
    explicit TZRNCEFCallbackParams(int flags) : m_flags(flags) {}
    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return TZRNCEFCallback::AddRef(); }
    ULONG Release() override { return TZRNCEFCallback::Release(); }
    HRESULT GetFlags(int *flags) override;

private:
    int m_flags;
};

// --- the Python documents ---

// The decision search: imports "tnved.htmldoc" (else "gtd.modules.tnved.htmldoc"),
// shows its document for the window and answers whether the user chose a
// code. Any error answers false and shows nothing.
REFERENCE_EXPORT bool ShowDecisionSearch(bool flag1, bool flag2, quintptr window);
REFERENCE_EXPORT bool IsTnvedHtmlDocAvailable();
// The code the open document shows; false without a document or a code.
// `version` changes only when the document tells its version.
REFERENCE_EXPORT bool GetDocumentCurrentCode(int &version, QString &code);
// The requirements check is offered when its module says it can run and the
// decision search is there too.
REFERENCE_EXPORT bool CanGis();
REFERENCE_EXPORT bool IsGisAvailable();
// Shows the requirements check; its errors reach the caller (EPythonError).
REFERENCE_EXPORT bool ShowGisDocument(quintptr window);
// Drops the current document (at program end).
REFERENCE_EXPORT void ReleaseTnvedHtmlDocuments();
