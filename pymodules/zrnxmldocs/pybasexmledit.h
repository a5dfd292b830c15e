// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/windows/zrn_detaileddocument.h"
#include "pymodules/pymodules_global.h"
#include "pymodules/zrnxmldocs/xmldocsintf.h"
#include "services/python/pybridge.h"

#include <QtCore/QEvent>
#include <QtCore/QStringList>

#include <memory>

class TImageList;
class TPyMenuManager;
class TTBItem;

// The base of the XML editor windows (tree, tabbed, free-form). The window
// does not know the XML: the scripts keep the document as Python objects, the
// document object and the owner object, and the window calls their members by
// name (the protocol below). It shows the caption pieces, the read-only state
// with its "Изменить документ" item, the scripts' menus while docked, and
// saves the document once per change when it leaves its context. Make one
// with Create<T>, which runs InitEditor and LoadDocument on the finished
// object. Main thread.
//
// Document object: init_xml(text, new) -> text, get_node_desc() -> text,
// nd (read), DoSetDocIsReadOnly(owner), get_error_list(identity, errors, node,
// node), init_gui(0, event), deinit_gui(), get_mainmenu(owner),
// get_maintoolbar(owner), savedocument(text, owner, new),
// deletedocument(owner), editor, edit_root, show_root_element (read).
// Owner object: can_update_document (read), readonly_modified (set).
// Python errors of these calls propagate as EPythonError.
class XMLDOCS_EXPORT TfmBaseXMLEdit : public TfmDetailedDocument, public IXMLDocumentSave
{
    Q_OBJECT

public:
    // Frees the script menus after the handler that asked for it has returned.
    static constexpr QEvent::Type FreeMenuManagersEvent = static_cast<QEvent::Type>(QEvent::User + 1147);

    // The pieces of the caption.
    enum { cpDeclaration = 0, cpNodeDesc = 1, cpReadOnly = 2 };

    template <typename T>
    static T *Create(QWidget *owner, bool newFlag, const TPyObject &documentObject,
                     const TPyObject &ownerObject, const QString &xmlText)
    {
        auto *window = new T(owner, newFlag, documentObject, ownerObject);
        try {
            window->InitEditor();
            window->LoadDocument(xmlText, newFlag);
        } catch (...) {
            delete window;
            throw;
        }
        return window;
    }

    ~TfmBaseXMLEdit() override;

    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return TfmDetailedDocument::AddRef(); }
    ULONG Release() override { return TfmDetailedDocument::Release(); }

    // ---- virtual operations of the editors ----
    virtual void GetDocumentText(QString *text) { text->clear(); }
    virtual void InitEditor() {}
    virtual void DocumentLoaded(const QString &text, bool newFlag)
    {
        (void)text;
        (void)newFlag;
    }
    virtual void ErrorListChanged() {}
    // get_error_list with the owner's identity (see UpdateErrorList).
    virtual void DoUpdateErrorList(const TPyObject &node, bool whole, bool alternate);
    // Base: DoSetDocIsReadOnly(owner) on the document object.
    virtual void ApplyReadOnly(bool readOnly);

    // ---- operations ----
    void LoadDocument(const QString &xmlText, bool newFlag);
    QString GetCaptionPart(int index) const { return m_captionParts.value(index); }
    void SetCaptionPart(int index, const QString &text);
    bool GetReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly);
    // True when the owner object answers can_update_document false.
    bool DocumentIsLocked() const;
    void UpdateErrorList(const TPyObject &node, bool whole, bool alternate);
    TPyObject GetEditor() const;
    TPyObject GetEditRoot() const;
    bool ShowRootElement() const;
    void ForceEditItemClick();
    void DeleteItemClick();
    // IXMLDocumentSave: savedocument once per change; a script error is shown
    // (E_FAIL) and the next call tries again.
    HRESULT SaveDocument() override;
    // The editors clear the saved state whenever the user changes the document.
    void DocumentChanged() { m_saved = false; }

    // ---- state ----
    const TPyObject &DocumentObject() const { return m_documentObject; }
    const TPyObject &OwnerObject() const { return m_ownerObject; }
    const TPyObject &ErrorList() const { return m_errorList; }
    bool NewFlag() const { return m_newFlag; }
    bool Saved() const { return m_saved; }
    TTBItem *ForceEditItem() const { return m_forceEditItem; }
    TImageList *EditorImages() const { return m_editorImages; }
    TPyMenuManager *MainMenuManager() const { return m_mainMenuManager.get(); }
    TPyMenuManager *ToolbarManager() const { return m_toolbarManager.get(); }

    // ---- framework operations ----
    void CreateItemManagers(IUnknown *context) override;
    void FreeItemManagers() override;
    void BeforeLeave() override;
    void BeforeHide() override;

protected:
    TfmBaseXMLEdit(QWidget *owner, bool newFlag, const TPyObject &documentObject,
                   const TPyObject &ownerObject);
    bool event(QEvent *event) override;

private:
    void updateCaption();
    void saveDocument();
    bool errorsEvent(const QString &eventName);

    TPyObject m_documentObject;
    TPyObject m_errorList;
    std::unique_ptr<TPyMenuManager> m_mainMenuManager;
    std::unique_ptr<TPyMenuManager> m_toolbarManager;
    TPyObject m_ownerObject;
    bool m_newFlag = false;
    bool m_saved = false;
    bool m_readOnly = false;
    QStringList m_captionParts;
    TTBItem *m_forceEditItem = nullptr;
    TImageList *m_editorImages = nullptr;
    ComPtr<IZRNActionItem> m_ownToolbar; // the window's tool bar as the scripts' menus see it
};
