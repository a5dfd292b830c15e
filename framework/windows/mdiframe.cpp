// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/windows/mdiframe.h"

#include "framework/grids/dbcontrols.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/gridutils.h"
#include "framework/menus/tbitem.h"
#include "framework/util/strutils.h"
#include "framework/windows/balloonhint.h"
#include "framework/core/hostserver.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QAction>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>

#include <vector>

namespace {

// Turns document services into events, and finds and focuses the control that shows a given field.
// FocusField stores the request and ApplyPendingFocus resolves it, first through the registry of
// control names and then through FindFieldControl. It keeps the control in m_lastControl and
// starts a delayed action, in which DelayedAction shows the balloon or double-clicks a caption
// panel. CreateItemManagers takes the status and lock interfaces from the context and
// FreeItemManagers releases them, so their users test for null. The registry is one static list
// shared by all frames.
struct TMdiControlNameEntry
{
    QString fieldName, windowName, controlName;
};

// The program's control-name registry, filled by the declaration windows at start.
std::vector<TMdiControlNameEntry> &mdiControlNames()
{
    // Built on the first call, so registration does not depend on the order in which static
    // objects are initialised.
    static std::vector<TMdiControlNameEntry> s_entries;
    return s_entries;
}

} // namespace

TfrMDIFrame::TfrMDIFrame(QWidget *owner, IUnknown *context) : TfrToolFrame(owner, context)
{
    setObjectName(QStringLiteral("frMDIFrame"));
    m_balloon = new TBalloonHint(this);
    m_balloon->SetDefaultBalloonPosition(3);
}

TfrMDIFrame::~TfrMDIFrame()
{
    // The balloon is a Qt child and is deleted later, by the base destructor, so it can still be
    // cancelled here.
    m_balloon->CancelHint();
}

HRESULT TfrMDIFrame::QueryInterface(REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IZRNWindowKind)
        *object = static_cast<IZRNWindowKind *>(this);
    else if (iid == IID_IFocusField)
        *object = static_cast<IFocusField *>(this);
    else
        return TfrToolFrame::QueryInterface(iid, object);
    // The caller receives a counted reference; requests passed to the base return earlier and are
    // not counted here.
    AddRef();
    return S_OK;
}

HRESULT TfrMDIFrame::SetWindowKind(int kind)
{
    m_windowKind = kind;
    return S_OK;
}

HRESULT TfrMDIFrame::FocusField(const QString &fieldName, const QString &tableName, int value)
{
    // The request is stored first because ApplyPendingFocus reads it from the members. The result
    // is S_OK even when no control shows the field.
    m_pendingField = fieldName;
    m_pendingTable = tableName;
    m_pendingValue = value;
    ApplyPendingFocus();
    return S_OK;
}

// ---- virtual operations ----

void TfrMDIFrame::RememberRecord(TDataSet *table)
{
    // Cleared before the checks, so a null or closed table leaves an empty list and not the
    // previous record. A field CODE holding 12 is stored as "CODE=12".
    m_remembered.clear();
    if (!table || !table->Active())
        return;
    for (int i = 0; i < table->FieldCount(); ++i)
        m_remembered.append(table->Fields(i)->FieldName() + QLatin1Char('=') + table->Fields(i)->AsString());
}

void TfrMDIFrame::UpdateControlStates(bool, bool)
{
    HideBalloonHint();
}

void TfrMDIFrame::DeclBlockAssigned(IZRNDeclBlock *lock)
{
    if (!lock)
        return;
    lock->ApplyDeclBlocked(lock->GetDeclBlocked(QString()));
    // The state is asked for again, so the hook gets the value that holds after ApplyDeclBlocked.
    DeclBlockChanged(lock->GetDeclBlocked(QString()));
}

// ---- document services ----

HRESULT TfrMDIFrame::Print(QObject *)
{
    if (OnPrint)
        OnPrint(nullptr);
    return S_OK;
}

HRESULT TfrMDIFrame::Output(QObject *sender)
{
    // The handler gets the frame in place of the caller's object, and null if there was none; the
    // other three services pass null in either case.
    if (OnOutput)
        OnOutput(sender ? this : nullptr);
    return S_OK;
}

HRESULT TfrMDIFrame::Check(QObject *)
{
    if (OnCheck)
        OnCheck(nullptr);
    return S_OK;
}

HRESULT TfrMDIFrame::Find(QObject *)
{
    if (OnFind)
        OnFind(nullptr);
    return S_OK;
}

HRESULT TfrMDIFrame::GetCaption(QString *text)
{
    if (!text)
        return E_POINTER;
    *text = DocumentName();
    // Without a current declaration the caption is the document name alone. Name "Report", number
    // "12" and abbreviation "AB" give "Report - 12 - AB".
    if (ComPtr<ICurrentDeclaration> current = HostService<ICurrentDeclaration>()) {
        QString number, abbreviation;
        current->GetDeclarationNumber(&number);
        current->GetDeclarationAbbreviation(&abbreviation);
        *text = JoinNonEmptyArray(QStringLiteral(" - "), {*text, number, abbreviation});
    }
    return S_OK;
}

void TfrMDIFrame::CreateItemManagers(IUnknown *context)
{
    // The base call already moves the focus to the first control, so focus handlers that run now
    // may find m_status and m_declBlock still null.
    TfrToolFrame::CreateItemManagers(context);
    Supports(context, m_status);
    Supports(context, m_declBlock);
    // Called even when the context offers no lock interface, so an override must accept null.
    DeclBlockAssigned(m_declBlock.get());
}

void TfrMDIFrame::FreeItemManagers()
{
    TfrToolFrame::FreeItemManagers();
    m_status = nullptr;
    m_declBlock = nullptr;
}

void TfrMDIFrame::SetStatusText(const QString &text)
{
    if (m_status)
        m_status->SetStatusText(text);
}

bool TfrMDIFrame::IsDeclBlocked()
{
    // Without a lock interface the declaration counts as not blocked.
    return m_declBlock && m_declBlock->GetDeclBlocked(QString());
}

void TfrMDIFrame::ShowBalloonHint(QWidget *control, const QString &text, const QString &title, int icon)
{
    // ActivateHint takes the icon before the title, the reverse of this method's order.
    m_balloon->ActivateHint(control, text, icon, title, 8000);
}

void TfrMDIFrame::HideBalloonHint()
{
    m_balloon->CancelHint();
}

void TfrMDIFrame::FocusControl(QWidget *control)
{
    // isVisible is false when a parent is hidden, so a control on a hidden page is left alone.
    if (!control || !control->isEnabled() || !control->isVisible() || control->focusPolicy() == Qt::NoFocus)
        return;
    control->setFocus(Qt::OtherFocusReason);
    // setFocus sends nothing when the control already has the focus; the posted event makes its
    // focus-in handling run in that case too. The event queue takes ownership, hence the heap
    // allocation.
    QCoreApplication::postEvent(control, new QFocusEvent(QEvent::FocusIn, Qt::OtherFocusReason));
}

void TfrMDIFrame::GetFieldControlName(const QString &field, QString &name)
{
    QWidget *control = nullptr;
    name = FindFieldControl(this, field, QString(), control) ? control->objectName() : QString();
}

void TfrMDIFrame::SetItemsEnabled(bool value, const QList<QObject *> &items)
{
    // Objects that are neither menu items nor actions are skipped, so mixed lists are allowed.
    for (QObject *o : items) {
        if (auto *item = qobject_cast<TTBCustomItem *>(o))
            item->SetEnabled(value);
        else if (auto *action = qobject_cast<QAction *>(o))
            action->setEnabled(value);
    }
}

void TfrMDIFrame::SetItemsVisible(bool value, const QList<QObject *> &items)
{
    for (QObject *o : items) {
        if (auto *item = qobject_cast<TTBCustomItem *>(o))
            item->SetVisible(value);
        else if (auto *action = qobject_cast<QAction *>(o))
            action->setVisible(value);
    }
}

void TfrMDIFrame::RegisterControlNames(const QStringList &fieldNames, const QString &windowName,
                                       const QString &controlName)
{
    // Duplicates are not checked: a lookup returns the entry registered first, and a later one for
    // the same field and window has no effect.
    for (const QString &field : fieldNames)
        mdiControlNames().push_back({field, windowName, controlName});
}

bool TfrMDIFrame::FindRegisteredControl(const QString &fieldName, const QString &windowName,
                                        QString &controlName)
{
    for (const TMdiControlNameEntry &e : mdiControlNames())
        if (e.windowName.compare(windowName, Qt::CaseInsensitive) == 0 &&
            e.fieldName.compare(fieldName, Qt::CaseInsensitive) == 0) {
            controlName = e.controlName;
            return true;
        }
    controlName.clear();
    return false;
}

bool TfrMDIFrame::IsCaptionPanel(QWidget *control)
{
    // A control without the property yields an invalid variant, which reads as false; null is no
    // caption panel either.
    return control && (control->inherits("TGPanel") || control->property("captionPanel").toBool());
}

void TfrMDIFrame::DoubleClickPanel(QWidget *panel)
{
    const QPointF at(panel->width() / 2.0, panel->height() / 2.0);
    QMouseEvent click(QEvent::MouseButtonDblClick, at, panel->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack.
    QCoreApplication::sendEvent(panel, &click);
}

// ---- the focus request ----

void TfrMDIFrame::ApplyPendingFocus()
{
    // Runs even without a pending field, so each request refreshes the states, and the base
    // version hides an old balloon.
    UpdateControlStates(IsDeclBlocked(), true);
    if (m_pendingField.isEmpty())
        return;
    QWidget *target = nullptr;
    QString name;
    // The frame's object name is the window name in the registry. A registered name with no
    // matching child leaves target null, and the search by field and table follows.
    if (FindRegisteredControl(m_pendingField, objectName(), name))
        target = findChild<QWidget *>(name);
    if (!target)
        FindFieldControl(this, m_pendingField, m_pendingTable, target);
    if (target) {
        // The hook runs before the focus moves, so an override can prepare the dataset's part of
        // the window.
        FocusDataset(GetControlDataset(target));
        if (IsCaptionPanel(target)) {
            // The panel is not focused here; its double click waits for the delayed action.
            m_lastControl = target;
            StartDelayedAction(CaptionPanelAction);
        } else {
            if (auto *grid = qobject_cast<TDBGridEh *>(target)) {
                grid->setFocus(Qt::OtherFocusReason);
                // A grid shows many fields, so the column of the requested one is selected as
                // well.
                if (TColumnEh *column = FindGridColumn(grid, m_pendingField))
                    grid->SetSelectedIndex(column->Index());
            } else {
                FocusControl(target);
            }
            m_lastControl = target;
            StartDelayedAction(FocusControlAction);
        }
    }
    // A request is used up by one attempt, whether or not a control was found.
    m_pendingField.clear();
}

void TfrMDIFrame::DelayedAction(int code)
{
    TfrToolFrame::DelayedAction(code);
    // m_lastControl is a QPointer, so a control deleted during the delay reads as null and is
    // skipped.
    if (code == FocusControlAction && m_lastControl) {
        if (ComPtr<IControlMessage> locator = HostService<IControlMessage>()) {
            QString text;
            int icon = 0;
            // A locator without a message for the control leaves the balloon hidden.
            if (locator->GetControlMessage(&text, &icon) == S_OK)
                ShowBalloonHint(m_lastControl, text, QStringLiteral("Контроль:"), icon);
        }
    } else if (code == CaptionPanelAction && IsCaptionPanel(m_lastControl)) {
        DoubleClickPanel(m_lastControl);
    }
}

// ---- keys ----

void TfrMDIFrame::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    // The base goes first and may set key to 0, which marks it as handled and skips the steps
    // below.
    TfrToolFrame::FormKeyDown(key, shift);
    QWidget *active = focusWidget();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (IsCaptionPanel(active)) {
            DoubleClickPanel(active);
            key = 0;
            return;
        }
        // Grids, memos and item views keep Enter for themselves; from other controls it moves on
        // like Tab.
        if (!GridOfControl(active) && !qobject_cast<TDBMemo *>(active) &&
            !qobject_cast<QAbstractItemView *>(active)) {
            key = 0;
            focusNextChild();
            return;
        }
    }
    // For a control that belongs to a grid, such as a cell editor, the key goes to the grid.
    if (key != 0)
        HandleGridKey(GridOfControl(active) ? GridOfControl(active) : active, key, shift);
}
