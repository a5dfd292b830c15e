// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/windows/toolframe.h"

#include "framework/grids/dbgrid.h"
#include "framework/grids/gridutils.h"
#include "framework/menus/editmenu_func.h"
#include "framework/core/imagelist.h"
#include "framework/menus/tbitem.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace {

// Gives a document frame its edit menu and grid search, answers its additional interfaces and
// opens other windows after a delay. The constructor builds the menu, and CreateItemManagers then
// sends the frame FocusFirstEvent, which event() answers by focusing the first usable control.
// ShowWindowDeferred leaves the window kind in a static that DelayedAction reads when
// ShowWindowAction arrives. The colour setting and the find dialog are statics too, so installing
// one affects all frames that use it afterwards.
int s_toolFrameKind = 0;
// An empty function here or in the next variable means nothing is installed, and the default
// behaviour applies.
TfrToolFrame::TColorSetting s_selectedRecordColor;
TfrToolFrame::TGridFindDialog s_gridFindDialog;

} // namespace

TfrToolFrame::TfrToolFrame(QWidget *owner, IUnknown *context) : TfmDetailedDocument(owner, context)
{
    setObjectName(QStringLiteral("frToolFrame"));
    m_menuImages = new TImageList(16, 16, this);
    m_menuImages->setObjectName(QStringLiteral("menuImages"));
    MainMenu()->SetImages(m_menuImages);
    ToolbarItems()->SetImages(m_menuImages);
    m_editItems = new TTBSubmenuItem(MainMenu(), QStringLiteral("Правка"));
    m_editItems->setObjectName(QStringLiteral("mEditItems"));
    MainMenu()->Add(m_editItems);
    // The states of the edit commands are computed when the menu opens, so they need no update on
    // focus or selection changes.
    m_editItems->OnPopup = [this](TTBCustomItem *, bool) { mEditItemsClick(); };
    m_findInGrid = new TTBItem(MainMenu(), QStringLiteral("Поиск"));
    m_findInGrid->setObjectName(QStringLiteral("mFindInGrid"));
    m_findInGrid->SetShortCut(TextToShortCut(u"Ctrl+F"));
    // Starts hidden; FindInGridItem() gives access to the item for showing it.
    m_findInGrid->SetVisible(false);
    m_findInGrid->OnClick = [this](QObject *) { mFindInGridClick(); };
    MainMenu()->Add(m_findInGrid);
    m_created = true;
    InsertEditSubmenuItems(this, m_editItems);
    // Reaches only the grids that exist by now. Grids a derived class creates later need another
    // call to get the colour.
    ApplyGridHighlight();
}

HRESULT TfrToolFrame::QueryInterface(REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    // Each interface has its own base subobject, so the cast must name the requested one before
    // the pointer goes into void.
    if (iid == IID_IWindowClassName)
        *object = static_cast<IWindowClassName *>(this);
    else if (iid == IID_IDocumentName)
        *object = static_cast<IDocumentName *>(this);
    else if (iid == IID_IZRNUpdatable)
        *object = static_cast<IZRNUpdatable *>(this);
    else if (iid == IID_IActiveControl)
        *object = static_cast<IActiveControl *>(this);
    else
        return TfmDetailedDocument::QueryInterface(iid, object);
    AddRef();
    return S_OK;
}

HRESULT TfrToolFrame::GetClassName(QString *text)
{
    if (!text)
        return E_POINTER;
    *text = WindowClassName();
    return S_OK;
}

HRESULT TfrToolFrame::GetDocumentName(QString *text)
{
    if (!text)
        return E_POINTER;
    *text = DocumentName();
    return S_OK;
}

HRESULT TfrToolFrame::BeginUpdate()
{
    // A flag and not a counter: after two BeginUpdate calls, one EndUpdate ends the update.
    m_updating = true;
    return S_OK;
}

HRESULT TfrToolFrame::EndUpdate()
{
    m_updating = false;
    return S_OK;
}

HRESULT TfrToolFrame::IsUpdating()
{
    // S_FALSE is a success code too, so callers must compare with S_OK; SUCCEEDED is true for both
    // answers.
    return m_updating ? S_OK : S_FALSE;
}

HRESULT TfrToolFrame::GetActiveControl(QWidget **control)
{
    if (!control)
        return E_POINTER;
    *control = focusWidget();
    return S_OK;
}

HRESULT TfrToolFrame::SetActiveControl(QWidget *control)
{
    // A control outside the frame, and the frame itself, are ignored without an error.
    if (control && isAncestorOf(control))
        control->setFocus();
    return S_OK;
}

void TfrToolFrame::CreateItemManagers(IUnknown *context)
{
    TfmDetailedDocument::CreateItemManagers(context);
    QEvent focusFirst(FocusFirstEvent);
    // Handled before sendEvent returns, so the event can live on the stack. The base has run
    // first, so controls it sets up can take the focus.
    QCoreApplication::sendEvent(this, &focusFirst);
}

bool TfrToolFrame::event(QEvent *event)
{
    if (event->type() == FocusFirstEvent) {
        // The first control in tab order that takes the focus.
        for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
            if (isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() &&
                w->isVisibleTo(this)) {
                w->setFocus(Qt::TabFocusReason);
                break;
            }
        // The event counts as handled even when no control can take the focus.
        return true;
    }
    return TfmDetailedDocument::event(event);
}

void TfrToolFrame::ShowWindowDeferred(TfrToolFrame *window, int kind)
{
    // The kind is stored even for a null window. If kind 5 is deferred for one frame and 7 for
    // another before either action runs, both open 7.
    s_toolFrameKind = kind;
    if (window)
        window->StartDelayedAction(ShowWindowAction);
}

void TfrToolFrame::DelayedAction(int code)
{
    if (code != ShowWindowAction) {
        TfmDetailedDocument::DelayedAction(code);
        return;
    }
    ComPtr<IZRNShowWindow> show;
    // A context without IZRNShowWindow opens nothing.
    if (Supports(Context(), show)) {
        ComPtr<IUnknown> window;
        // The returned reference is not needed and is released at the end of the block.
        show->ShowWindow(s_toolFrameKind, window.put());
    }
}

void TfrToolFrame::ClearSubmenu(TTBCustomItem *submenu)
{
    // Deleting an item takes it out of the submenu, which is what lowers Count() and ends the
    // loop. Going from the end keeps the remaining indexes unchanged.
    while (submenu && submenu->Count() > 0)
        delete submenu->Item(submenu->Count() - 1);
}

void TfrToolFrame::mEditItemsClick()
{
    UpdateEditMenuStates(this, m_editItems);
}

void TfrToolFrame::mFindInGridClick()
{
    // The focus is asked of the whole application, so the ancestor check keeps the command from
    // acting on a grid in another window.
    auto *grid = qobject_cast<TDBGridEh *>(QApplication::focusWidget());
    if (!grid || !isAncestorOf(grid))
        return;
    ShowGridFindDialog(grid, grid->EditorText());
}

TfrToolFrame::TColorSetting TfrToolFrame::SetSelectedRecordColorSetting(TColorSetting setting)
{
    // Returns the previous setting, so a caller can put it back later.
    return std::exchange(s_selectedRecordColor, std::move(setting));
}

void TfrToolFrame::ApplyGridHighlight()
{
    const QColor color = s_selectedRecordColor ? s_selectedRecordColor() : QColor();
    // An invalid colour covers both a missing setting and one that returns no colour.
    if (!color.isValid() || color == QApplication::palette().color(QPalette::Highlight))
        return; // the default: the grids keep their own highlight
    for (TDBGridEh *grid : findChildren<TDBGridEh *>())
        grid->SetHighlightColor(color);
}

TfrToolFrame::TGridFindDialog TfrToolFrame::SetGridFindDialog(TGridFindDialog dialog)
{
    return std::exchange(s_gridFindDialog, std::move(dialog));
}

void TfrToolFrame::ShowGridFindDialog(TDBGridEh *grid, const QString &text)
{
    if (s_gridFindDialog) {
        s_gridFindDialog(grid, text);
        return;
    }
    // The dialog belongs to the grid's top-level window and can outlive the grid, so the click
    // handler holds the grid by QPointer.
    auto *dialog = new QDialog(grid->window(), Qt::Tool);
    dialog->setObjectName(QStringLiteral("fmGridFind"));
    dialog->setWindowTitle(QStringLiteral("Поиск"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QHBoxLayout(dialog);
    auto *edit = new QLineEdit(text, dialog);
    edit->setObjectName(QStringLiteral("edFindText"));
    auto *next = new QPushButton(QStringLiteral("Найти далее"), dialog);
    next->setObjectName(QStringLiteral("btnFindNext"));
    // Enter in the text field then triggers the search.
    next->setDefault(true);
    layout->addWidget(edit);
    layout->addWidget(next);
    QPointer<TDBGridEh> target(grid);
    // Tells the first search from the following ones: FindInGrid gets false on the first click and
    // true afterwards. The handler's captures are const copies, so the flag lives on the heap and
    // is freed with the dialog.
    bool *started = new bool(false);
    QObject::connect(dialog, &QObject::destroyed, [started] { delete started; });
    QObject::connect(next, &QPushButton::clicked, dialog, [target, edit, started] {
        if (target)
            FindInGrid(target, edit->text(), *started);
        *started = true;
    });
    dialog->show();
}
