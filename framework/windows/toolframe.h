// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/windows/zrn_detaileddocument.h"

#include <QtGui/QColor>

#include <functional>

class TImageList;
class TTBSubmenuItem;
class TTBItem;
class TDBGridEh;

// A detailed document with the "Правка" edit menu, the find command
// "Поиск" (Ctrl+F), an update bracket (IZRNUpdatable), the selected-record
// colour for its grids and opening another window by kind after a short
// delay. Main thread.
class FRAMEWORK_EXPORT TfrToolFrame : public TfmDetailedDocument,
                                      public IWindowClassName,
                                      public IDocumentName,
                                      public IZRNUpdatable,
                                      public IActiveControl
{
    Q_OBJECT

public:
    static constexpr QEvent::Type FocusFirstEvent = static_cast<QEvent::Type>(QEvent::User + 0x40A);
    static constexpr int ShowWindowAction = 1000;

    TfrToolFrame(QWidget *owner, IUnknown *context);

    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return TfmDetailedDocument::AddRef(); }
    ULONG Release() override { return TfmDetailedDocument::Release(); }

    HRESULT GetClassName(QString *text) override;
    HRESULT GetDocumentName(QString *text) override;
    HRESULT BeginUpdate() override;
    HRESULT EndUpdate() override;
    HRESULT IsUpdating() override;
    HRESULT GetActiveControl(QWidget **control) override;
    HRESULT SetActiveControl(QWidget *control) override;

    // The virtual operations added here, behind the interfaces above.
    virtual QString DocumentName() { return QStringLiteral("Неизвестный документ"); }
    virtual QString WindowClassName() { return QString::fromLatin1(metaObject()->className()); }

    void CreateItemManagers(IUnknown *context) override;
    void DelayedAction(int code) override;

    // Opens the window of `kind` through the context's IZRNShowWindow after
    // the delayed action; the kind is shared by all tool frames (the last wins).
    static void ShowWindowDeferred(TfrToolFrame *window, int kind);
    static void ClearSubmenu(TTBCustomItem *submenu);

    void mEditItemsClick();
    void mFindInGridClick();
    // Gives the frame's grids the selected-record colour unless it is the default.
    void ApplyGridHighlight();

    TImageList *MenuImages() const { return m_menuImages; }
    TTBSubmenuItem *EditItems() const { return m_editItems; }
    TTBItem *FindInGridItem() const { return m_findInGrid; }
    bool Updating() const { return m_updating; }

    // The selected-record colour setting "ЦветВыделеннойЗаписи" (installed by
    // the host's settings; invalid: the default, the grids keep their own).
    using TColorSetting = std::function<QColor()>;
    static TColorSetting SetSelectedRecordColorSetting(TColorSetting setting);
    // The find dialog of a grid, started with a text: the one the program
    // installs, else a plain non-modal one. Returns the previous dialog.
    using TGridFindDialog = std::function<void(TDBGridEh *grid, const QString &text)>;
    static TGridFindDialog SetGridFindDialog(TGridFindDialog dialog);
    static void ShowGridFindDialog(TDBGridEh *grid, const QString &text);

protected:
    bool event(QEvent *event) override;

private:
    TImageList *m_menuImages;
    TTBSubmenuItem *m_editItems;
    TTBItem *m_findInGrid;
    bool m_created = false;
    bool m_updating = false;
};
