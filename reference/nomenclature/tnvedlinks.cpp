// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/tnvedlinks.h"

#include "framework/core/hostserver.h"
#include "framework/windows/zrn_window.h"
#include "platform/modulekit/zrn_tlb.h"
#include "services/python/pybridge.h"

#include <QtCore/QDebug>

HRESULT TZRNUrl::GetUrl(QString *url)
{
    if (!url)
        return E_POINTER;
    *url = m_url;
    return S_OK;
}

bool TZRNUrlWindow::Execute()
{
    // The manager and the factory are checked before a window is made, so none is created that
    // could not be shown.
    const ComPtr<IZRNWindowManager> manager = HostService<IZRNWindowManager>();
    if (!manager || !m_class)
        return false;
    TZRNWindow *window = m_class();
    if (!window)
        return false;
    const ComPtr<IZRNWindow> shown(window->AsWindow());
    manager->ShowWindow(shown.get());
    return true;
}

HRESULT TZRNUrlManager::Register(IUnknown *link)
{
    // Links are kept in order of registration with no check for duplicates, and that order decides
    // which one Open picks.
    m_links.emplace_back(link);
    return S_OK;
}

HRESULT TZRNUrlManager::Open(const QString &name)
{
    for (const ComPtr<IUnknown> &entry : m_links) {
        ComPtr<IZRNUrl> link;
        // The first link that matches settles the answer: if its Execute returns false, the result
        // is E_FAIL and later matches are not tried.
        if (entry && Supports(entry, link) && link->Matches(name))
            return link->Execute() ? S_OK : E_FAIL;
    }
    return E_FAIL;
}

IZRNUrlManager *UrlManager()
{
    static const ComPtr<TZRNUrlManager> s_manager = MakeCom<TZRNUrlManager>();
    // The static keeps its reference, so the pointer is borrowed and callers must not release it
    // without an AddRef of their own.
    return s_manager.get();
}

HRESULT TZRNCEFCallbackParams::QueryInterface(REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    if (iid == IIDOf<IZRNCEFCallbackParams>) {
        // The reference added here belongs to the caller. Other identifiers go to the base class.
        AddRef();
        *object = static_cast<IZRNCEFCallbackParams *>(this);
        return S_OK;
    }
    return TZRNCEFCallback::QueryInterface(iid, object);
}

HRESULT TZRNCEFCallbackParams::GetFlags(int *flags)
{
    if (!flags)
        return E_POINTER;
    *flags = m_flags;
    return S_OK;
}

// --- the Python documents ---

namespace {

TPyObject &TnvedHtmlDocModule()
{
    static TPyObject s_module;
    return s_module;
}

// The document that ShowDecisionSearch and ShowGisDocument put here is the one
// GetDocumentCurrentCode asks, so the three must share this slot.
TPyObject &CurrentHtmlDocument()
{
    static TPyObject s_document;
    return s_document;
}

TPyObject ImportTnvedHtmlDoc()
{
    try {
        return TPyObject::import(QStringLiteral("tnved.htmldoc"));
    } catch (const EPythonError &) {
        // The second module path is tried only when the first import fails; an error from this one
        // reaches the caller.
        return TPyObject::import(QStringLiteral("gtd.modules.tnved.htmldoc"));
    }
}

TPyObject ImportGisModule()
{
    return TPyObject::import(QStringLiteral("gtd.modules.zrn_gis.gis_main"));
}

// Automation Booleans: true is -1.
qlonglong TnvedAutomationBool(bool value)
{
    return value ? -1 : 0;
}

} // namespace

bool IsTnvedHtmlDocAvailable()
{
    if (!PythonAvailable())
        return false;
    try {
        ImportTnvedHtmlDoc();
        return true;
    } catch (const EZRNError &) {
        return false;
    }
}

bool ShowDecisionSearch(bool flag1, bool flag2, quintptr window)
{
    if (!PythonAvailable())
        return false;
    bool chosen = false;
    try {
        TnvedHtmlDocModule() = ImportTnvedHtmlDoc();
        // The document is stored before it is shown, so that GetDocumentCurrentCode can find it
        // while "show" runs. The flags travel as -1 or 0.
        CurrentHtmlDocument() = TnvedHtmlDocModule().callMethod(
            QStringLiteral("get_html"),
            {TnvedAutomationBool(flag1), TnvedAutomationBool(flag2), qlonglong(window)});
        CurrentHtmlDocument().callMethod(QStringLiteral("show"), {true});
        chosen = !CurrentHtmlDocument().callMethod(QStringLiteral("get_selected_code")).str().isEmpty();
    } catch (const EZRNError &e) {
        qWarning().noquote() << "decision search:" << e.message();
        chosen = false;
    }
    // Reached after success and after a caught error alike, so GetDocumentCurrentCode answers
    // false from here on.
    CurrentHtmlDocument() = TPyObject();
    return chosen;
}

bool GetDocumentCurrentCode(int &version, QString &code)
{
    const TPyObject document = CurrentHtmlDocument();
    if (document.isNull() || document.isNone())
        return false;
    code = document.callMethod(QStringLiteral("get_current_code")).str();
    if (code.isEmpty())
        return false;
    // The version is optional: a document without this method leaves the caller's value as it was,
    // and the answer is still true.
    if (document.hasAttr(QStringLiteral("get_current_version")))
        version = int(document.callMethod(QStringLiteral("get_current_version")).toVariant().toLongLong());
    return true;
}

bool CanGis()
{
    if (!PythonAvailable())
        return false;
    try {
        return ImportGisModule().callMethod(QStringLiteral("can_gis")).isTrue();
    } catch (const EZRNError &) {
        return false;
    }
}

bool IsGisAvailable()
{
    // When CanGis says no, the document module is not imported at all.
    return CanGis() && IsTnvedHtmlDocAvailable();
}

// Nothing is caught here, so errors pass to the caller. The document stays current after the
// return, until another replaces it or ReleaseTnvedHtmlDocuments clears it.
bool ShowGisDocument(quintptr window)
{
    const TPyObject module = ImportGisModule();
    CurrentHtmlDocument() = module.callMethod(QStringLiteral("get_html"), {qlonglong(window)});
    CurrentHtmlDocument().callMethod(QStringLiteral("show"), {true});
    return true;
}

void ReleaseTnvedHtmlDocuments()
{
    // Empty objects are assigned to drop both references now instead of when the statics are
    // destroyed at exit.
    CurrentHtmlDocument() = TPyObject();
    TnvedHtmlDocModule() = TPyObject();
}
