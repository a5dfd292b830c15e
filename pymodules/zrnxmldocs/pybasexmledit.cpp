// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/pybasexmledit.h"

#include "framework/core/imagelist.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/menus/tbitem.h"
#include "framework/windows/dockpanel.h"
#include "platform/error/zrnerror.h"
#include "pymodules/common/pyevents.h"
#include "pymodules/zrnxmldocs/pymenumanager.h"
#include "services/app/zrn_appwindowintf.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtWidgets/QToolBar>

#include <limits>

namespace {

// Wraps an object for a script call's argument list. A null object becomes an empty QVariant; a
// none object is not null and goes through wrapped.
QVariant baseEditObject(const TPyObject &object)
{
    return object.isNull() ? QVariant() : QVariant::fromValue(object);
}

} // namespace

// A null owner is stored as none, so the later owner tests need only isNone(). The edit button
// starts hidden, and SetReadOnly decides when it shows.
TfmBaseXMLEdit::TfmBaseXMLEdit(QWidget *owner, bool newFlag, const TPyObject &documentObject,
                               const TPyObject &ownerObject)
    : TfmDetailedDocument(owner, nullptr), m_documentObject(documentObject), m_errorList(TPyObject::none()),
      m_ownerObject(ownerObject.isNull() ? TPyObject::none() : ownerObject), m_newFlag(newFlag)
{
    setObjectName(QStringLiteral("fmBaseXMLEdit"));
    setWindowTitle(QStringLiteral("Базовый XML редактор"));
    m_editorImages = new TImageList(16, 16, this);
    m_editorImages->setObjectName(QStringLiteral("EditorImages"));
    m_forceEditItem = new TTBItem(ToolbarItems(), QStringLiteral("Изменить документ"));
    m_forceEditItem->setObjectName(QStringLiteral("ForceEditItem"));
    m_forceEditItem->SetVisible(false);
    m_forceEditItem->OnClick = [this](QObject *) { ForceEditItemClick(); };
    ToolbarItems()->Add(m_forceEditItem);
}

TfmBaseXMLEdit::~TfmBaseXMLEdit() = default;

// The document-save interface is answered here with a reference added for the caller, who must
// release it. Other interface ids, and a null result pointer, go to the base class.
HRESULT TfmBaseXMLEdit::QueryInterface(REFIID iid, void **object)
{
    if (object && iid == IID_IXMLDocumentSave) {
        *object = static_cast<IXMLDocumentSave *>(this);
        AddRef();
        return S_OK;
    }
    return TfmDetailedDocument::QueryInterface(iid, object);
}

// init_xml runs first, and its returned text is what the window loads; the description and nd are
// read from the script object after that call. The read-only state is settled before
// DocumentLoaded gets the text.
void TfmBaseXMLEdit::LoadDocument(const QString &xmlText, bool newFlag)
{
    const QString text = m_documentObject.callMethod(QStringLiteral("init_xml"), {xmlText, newFlag}).str();
    SetCaptionPart(cpNodeDesc, m_documentObject.callMethod(QStringLiteral("get_node_desc")).str());
    const QString application = qEnvironmentVariable("ZRNAPPINFO_NAME").toLower();
    const TPyObject nd = PyReadMember(m_documentObject, QStringLiteral("nd"));
    // the application "kelm32" never shows the declaration
    if (!nd.isNone() && application != QLatin1String("kelm32") && !nd.str().isEmpty())
        SetCaptionPart(cpDeclaration, QStringLiteral("Декларация %1").arg(nd.str()));
    SetReadOnly(DocumentIsLocked());
    DocumentLoaded(text, newFlag);
}

// Sets one slot of the caption and rebuilds the whole. The list grows with empty parts on demand:
// index 2 on an empty list appends three, then fills the third. The index must not be negative.
void TfmBaseXMLEdit::SetCaptionPart(int index, const QString &text)
{
    while (m_captionParts.size() <= index)
        m_captionParts.append(QString());
    m_captionParts[index] = text;
    updateCaption();
}

// Empty parts are skipped together with their separator, so the parts "A", "" and "C" show as "A -
// C".
void TfmBaseXMLEdit::updateCaption()
{
    QStringList shown;
    for (const QString &part : std::as_const(m_captionParts))
        if (!part.isEmpty())
            shown.append(part);
    SetCaption(shown.join(QStringLiteral(" - ")));
    // the application window composes its caption from the active window's
    ComPtr<IWindowCaption> title;
    if (Context() && Supports(Context(), title)) {
        QString base;
        title->GetCaption(&base);
        // The text is written back unchanged; the call is made for the recomposition it brings,
        // not for a new text.
        title->SetCaption(base);
    }
}

// A document without an owner is not locked. Otherwise the owner's can_update_document is read
// afresh on each call, and anything but true counts as locked.
bool TfmBaseXMLEdit::DocumentIsLocked() const
{
    if (m_ownerObject.isNone())
        return false;
    return !PyReadMember(m_ownerObject, QStringLiteral("can_update_document")).isTrue();
}

// Records the state and shows it in the caption for every document, but reaches the script only
// for a locked one. A locked document loads with true, which shows the button; a click passes
// false, which hides it again, so the button leads one way, into editing.
void TfmBaseXMLEdit::SetReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    SetCaptionPart(cpReadOnly, readOnly ? QStringLiteral("ТОЛЬКО ДЛЯ ЧТЕНИЯ") : QString());
    if (DocumentIsLocked()) {
        m_forceEditItem->SetEnabled(readOnly);
        m_forceEditItem->SetVisible(readOnly);
        m_forceEditItem->SetChecked(!readOnly);
        // Set before ApplyReadOnly, which hands the script the owner and not the flag: script code
        // reading this attribute then finds the new state.
        if (!m_ownerObject.isNone())
            m_ownerObject.setAttr(QStringLiteral("readonly_modified"), !readOnly);
        ApplyReadOnly(readOnly);
    } else {
        m_forceEditItem->SetEnabled(false);
        m_forceEditItem->SetVisible(false);
    }
}

void TfmBaseXMLEdit::ApplyReadOnly(bool)
{
    m_documentObject.callMethod(QStringLiteral("DoSetDocIsReadOnly"), {baseEditObject(m_ownerObject)});
}

void TfmBaseXMLEdit::ForceEditItemClick()
{
    try {
        SetReadOnly(!m_readOnly);
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
}

void TfmBaseXMLEdit::DeleteItemClick()
{
    try {
        m_documentObject.callMethod(QStringLiteral("deletedocument"), {baseEditObject(m_ownerObject)});
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
        // After a failed deletion the window manager is not asked to show anything else.
        return;
    }
    ComPtr<IZRNWindowManager> manager;
    if (Context() && Supports(Context(), manager))
        manager->ShowWindow(nullptr);
}

void TfmBaseXMLEdit::UpdateErrorList(const TPyObject &node, bool whole, bool alternate)
{
    DoUpdateErrorList(node, whole, alternate);
}

// Passes the current list for a partial update or an empty value for a whole one, and keeps the
// answer as the base of the next partial update. The node goes third, or fourth with `alternate`:
// node N with both flags set gives identity, empty, empty, N. Without a context the identity is 0.
void TfmBaseXMLEdit::DoUpdateErrorList(const TPyObject &node, bool whole, bool alternate)
{
    qlonglong identity = 0;
    ComPtr<IZRNIdentity> owner;
    if (Context() && Supports(Context(), owner))
        identity = owner->GetIdentity();
    const QVariant given = node.isNull() || node.isNone() ? QVariant() : QVariant::fromValue(node);
    m_errorList = m_documentObject.callMethod(
        QStringLiteral("get_error_list"), {identity, whole ? QVariant() : baseEditObject(m_errorList),
                                           alternate ? QVariant() : given, alternate ? given : QVariant()});
}

TPyObject TfmBaseXMLEdit::GetEditor() const
{
    return PyReadMember(m_documentObject, QStringLiteral("editor"));
}

TPyObject TfmBaseXMLEdit::GetEditRoot() const
{
    return PyReadMember(m_documentObject, QStringLiteral("edit_root"));
}

bool TfmBaseXMLEdit::ShowRootElement() const
{
    return PyReadMember(m_documentObject, QStringLiteral("show_root_element")).isTrue();
}

// Only an event with an empty name rebuilds the list. The rebuild comes before ErrorListChanged,
// so whoever reacts there finds the new list.
bool TfmBaseXMLEdit::errorsEvent(const QString &eventName)
{
    if (eventName.isEmpty()) {
        UpdateErrorList(TPyObject(), true, false);
        ErrorListChanged();
    }
    return true;
}

// The image list is registered before the main menu is built, because the menu manager takes its
// handle. The script's init_gui then receives the event callback, and a whole error list follows.
void TfmBaseXMLEdit::CreateItemManagers(IUnknown *context)
{
    TfmDetailedDocument::CreateItemManagers(context);
    int images = -1;
    ComPtr<IZRNWindowManager> manager;
    if (context && Supports(context, manager)) {
        const quintptr handle = m_editorImages->Handle();
        manager->RegisterImageList(handle, m_editorImages->Height(), m_editorImages->Width());
        // The menu manager takes the handle as an int. A handle above 2147483647 would be cut to a
        // wrong value, so -1 stays in its place.
        if (handle <= static_cast<quintptr>(std::numeric_limits<int>::max()))
            images = static_cast<int>(handle);
    }
    const QVariant owner = baseEditObject(m_ownerObject);
    ComPtr<IZRNMainMenu> mainMenu;
    if (context && Supports(context, mainMenu)) {
        const TPyObject description = m_documentObject.callMethod(QStringLiteral("get_mainmenu"), {owner});
        m_mainMenuManager.reset(description.isNone()
                                    ? nullptr
                                    : new TPyMenuManager(description, images, context, mainMenu.get()));
    }
    const TPyObject toolbar = m_documentObject.callMethod(QStringLiteral("get_maintoolbar"), {owner});
    // The toolbar belongs to this window, not to the context as the main menu does, and it gets -1
    // for its images.
    ComPtr<IZRNToolbar> own;
    if (!toolbar.isNone() && Supports(static_cast<IZRNWindow *>(this), own))
        m_toolbarManager = std::make_unique<TPyMenuManager>(toolbar, -1, context, own.get());
    // The script may keep the callback longer than the window lives. The guarded pointer is then
    // null, and the callback answers true without touching the window.
    const QPointer<TfmBaseXMLEdit> self(this);
    const QVariant event = CreatePyEventVariant(
        [self](const QString &name, const QVariant &) { return self ? self->errorsEvent(name) : true; });
    m_documentObject.callMethod(QStringLiteral("init_gui"), {0, event});
    UpdateErrorList(TPyObject(), true, false);
    ComPtr<IZRNBarsVisibility> bars;
    if (context && Supports(context, bars))
        bars->SetBarsVisibility(3, 0);
}

void TfmBaseXMLEdit::FreeItemManagers()
{
    TfmDetailedDocument::FreeItemManagers();
    try {
        m_documentObject.callMethod(QStringLiteral("deinit_gui"));
    } catch (const EZRNError &e) {
        // the window is leaving; there is no caller left to hand the error to
        ShowErrorMsg(e.message());
    }
    // The menu managers are released in event(), once control is back in the event loop, so a call
    // still running inside one of them can finish first. Qt owns the posted event. An error from
    // deinit_gui is caught above, so this line is still reached.
    QCoreApplication::postEvent(this, new QEvent(FreeMenuManagersEvent));
}

bool TfmBaseXMLEdit::event(QEvent *event)
{
    if (event->type() == FreeMenuManagersEvent) {
        m_mainMenuManager.reset();
        m_toolbarManager.reset();
        return true;
    }
    return TfmDetailedDocument::event(event);
}

HRESULT TfmBaseXMLEdit::SaveDocument()
{
    // at the interface the script's error is shown, never thrown
    return ComGuard(
        [this] {
            saveDocument();
            return S_OK;
        },
        [](const QString &text) { ShowErrorMsg(text); });
}

// Saves at most once successfully; later calls return at once. Errors are thrown on to
// SaveDocument, which shows them.
void TfmBaseXMLEdit::saveDocument()
{
    if (m_saved)
        return;
    // Set before the script runs, so a save asked for again during the call does not start a
    // second one.
    m_saved = true;
    QString text;
    try {
        // a text that cannot be made refuses the save; the next leave tries again
        GetDocumentText(&text);
        m_documentObject.callMethod(QStringLiteral("savedocument"),
                                    {text, baseEditObject(m_ownerObject), m_newFlag});
    } catch (...) {
        m_saved = false; // not saved: the next leave tries again
        throw;
    }
    // Cleared only after success: a new document whose save failed is still passed as new at the
    // next try.
    m_newFlag = false;
}

// The result of SaveDocument is not looked at, so a failed save shows its error and does not stop
// the leaving here.
void TfmBaseXMLEdit::BeforeLeave()
{
    TfmDetailedDocument::BeforeLeave();
    SaveDocument();
}

// The qualified calls run the base class's own versions even where a subclass overrides them. The
// base is given a null window before its BeforeHide runs.
void TfmBaseXMLEdit::BeforeHide()
{
    TfmDetailedDocument::ShowWindow(static_cast<IZRNWindow *>(nullptr));
    TfmDetailedDocument::BeforeHide();
}
