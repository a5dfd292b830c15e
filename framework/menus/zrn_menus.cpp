// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/menus/zrn_menus.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "framework/core/imagelist.h"
#include "framework/menus/tbview.h"
#include "framework/core/windowhandles.h"
#include "framework/core/zrn_hostintf.h"
#include "platform/db/dberrors.h"
#include "platform/error/zrnerror.h"
#include "platform/memory/processend.h"

#include <QtGui/QAction>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolBar>

namespace {

// Runs a handler; its error is shown, a silent abort is not, nothing passes on.
template <typename Body> void menuGuard(Body &&body)
{
    // Each call has its own try block, so when a caller loops over several actions, one that
    // throws does not keep the later ones from running. EAbort is caught ahead of std::exception
    // so that the general branch cannot claim it and show a message.
    try {
        body();
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowErrorMsg(QStringLiteral("Unknown error"));
    }
}

// Exactly 1 counts as true. Other nonzero values, such as -1 or 2, read as false, so callers must
// pass 1 to switch something on.
bool menuFlag(int value)
{
    return value == 1;
}

// Climbs from the item through its parents and stops at the first one whose parent component is a
// tool bar. That also finds the bar for an item deep in a sub-menu. A null item gives null.
QToolBar *menuToolbarOf(const TTBCustomItem *item)
{
    for (const TTBCustomItem *i = item; i; i = i->Parent())
        if (auto *toolbar = qobject_cast<QToolBar *>(i->ParentComponent()))
            return toolbar;
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// TZRN_TBItem

TZRN_TBItem::TZRN_TBItem(QObject *owner) : TTBCustomItem(owner)
{
    SetKind(1);
}

void TZRN_TBItem::SetKind(int kind)
{
    // Kind 0 is a sub-menu, 2 a separator, and other values a plain selectable item. The separator
    // replaces the selectable flags instead of adding to them.
    m_kind = kind;
    int style = tbisSelectable | tbisRedrawOnSelChange | tbisRedrawOnMouseOverChange;
    if (kind == 0)
        style |= tbisSubmenu | tbisSubitemsEditable;
    else if (kind == 2)
        style = tbisSeparator | tbisClicksTransparent;
    // Of the old style only the combo flag survives. AddItem and AddPreparedItem rely on that when
    // they turn a parent into kind 0: a drop-down combo set earlier is kept.
    SetItemStyle((ItemStyle() & tbisCombo) | style);
}

void TZRN_TBItem::Click()
{
    TTBCustomItem::Click();
    // Hold the wrappers, so that an action releasing one cannot free the item under us.
    QList<ComPtr<TZRNActionItem>> wrappers;
    // The loop below runs over this copy, so a handler may add or drop wrappers without upsetting
    // it. A wrapper added meanwhile is not called in this round.
    for (TZRNActionItem *w : m_clickList)
        wrappers.append(ComPtr<TZRNActionItem>(w));
    for (const ComPtr<TZRNActionItem> &w : wrappers) {
        // Read only when its turn comes, so an action replaced by an earlier handler is already
        // the new one. The local reference keeps the action alive if its own handler sets another
        // on the wrapper.
        ComPtr<IZRNAction> action(w->Action());
        if (!action)
            continue;
        menuGuard([&] { OleCheck(action->Execute(static_cast<IZRNItemClick *>(w.get()))); });
    }
}

void TZRN_TBItem::DoPopup(TTBCustomItem *sender, bool fromLink)
{
    TTBCustomItem::DoPopup(sender, fromLink);
    QList<ComPtr<TZRNActionItem>> wrappers;
    for (TZRNActionItem *w : m_popupList)
        wrappers.append(ComPtr<TZRNActionItem>(w));
    for (const ComPtr<TZRNActionItem> &w : wrappers) {
        // Only actions that also answer IZRNPopupAction take part. The result of Popup is dropped,
        // whereas Click checks the one from Execute.
        ComPtr<IZRNPopupAction> popup = ComPtr<IZRNAction>(w->Action()).As<IZRNPopupAction>();
        if (popup)
            menuGuard([&] { popup->Popup(static_cast<IZRNItemClick *>(w.get())); });
    }
}

// ---------------------------------------------------------------------------
// TZRNActionItem

TZRNActionItem::TZRNActionItem(TTBCustomItem *item, IZRNWindowManager *owner) : m_item(item), m_owner(owner)
{
    // A wrapper made for no item starts out in the detached state: it registers nowhere, and its
    // reads and writes return E_FAIL.
    if (!m_item)
        return;
    if (auto *own = qobject_cast<TZRN_TBItem *>(m_item)) {
        // Several wrappers may stand for one item. The count tells how many live, and the lists
        // keep them in order of creation, which is the order in which Click and DoPopup run their
        // actions.
        ++own->m_refCount;
        own->m_clickList.append(this);
        own->m_popupList.append(this);
    }
    // The lambda has no context object, so Qt does not end this connection when the wrapper dies.
    // The destructor must do so through m_watch.
    m_watch = QObject::connect(m_item, &TTBCustomItem::Destroying, [this] { detach(); });
}

TZRNActionItem::~TZRNActionItem()
{
    // Done before the delete below, so that the end of the item cannot call detach on a wrapper
    // that is itself being destroyed.
    QObject::disconnect(m_watch);
    if (m_item && !m_item->IsDestroying())
        if (auto *own = qobject_cast<TZRN_TBItem *>(m_item)) {
            own->m_clickList.removeOne(this);
            own->m_popupList.removeOne(this);
            // The last wrapper to go deletes a TZRN_TBItem, and with it the entry in the menu.
            // Whoever wants such an item to stay must therefore hold a wrapper. Items of other
            // classes are only borrowed and are never deleted here.
            if (--own->m_refCount == 0)
                delete own;
        }
    m_action = nullptr;
    m_owner = nullptr;
}

void TZRNActionItem::detach()
{
    // The wrapper itself lives on for its holders. With m_item null the destructor leaves the
    // item's lists and count alone.
    m_item = nullptr;
    QObject::disconnect(m_watch);
}

// A detached wrapper fails every operation without touching an item.
template <typename T, typename Getter> HRESULT TZRNActionItem::read(T *out, Getter get) const
{
    // The item is checked before the pointer, so a detached wrapper returns E_FAIL even for a null
    // out. On either failure nothing is written to out.
    if (!m_item)
        return E_FAIL;
    if (!out)
        return E_POINTER;
    *out = get(m_item);
    return S_OK;
}

template <typename Setter> HRESULT TZRNActionItem::write(Setter set)
{
    // S_OK means that the setter ran, not that something changed. SetImageListHandle with an
    // unknown handle and SetGroupIndex on an item already grouped both return it.
    if (!m_item)
        return E_FAIL;
    set(m_item);
    return S_OK;
}

HRESULT TZRNActionItem::GetEnabled(int *value)
{
    return read(value, [](TTBCustomItem *i) { return i->Enabled() ? 1 : 0; });
}

HRESULT TZRNActionItem::SetEnabled(int value)
{
    return write([value](TTBCustomItem *i) { i->SetEnabled(menuFlag(value)); });
}

HRESULT TZRNActionItem::GetVisible(int *value)
{
    return read(value, [](TTBCustomItem *i) { return i->Visible() ? 1 : 0; });
}

HRESULT TZRNActionItem::SetVisible(int value)
{
    return write([value](TTBCustomItem *i) {
        i->SetVisible(menuFlag(value));
        // A tool bar's root item shows and hides the tool bar.
        if (!i->Parent())
            if (auto *toolbar = qobject_cast<QToolBar *>(i->ParentComponent()))
                toolbar->setVisible(i->Visible());
    });
}

HRESULT TZRNActionItem::GetChecked(int *value)
{
    return read(value, [](TTBCustomItem *i) { return i->Checked() ? 1 : 0; });
}

HRESULT TZRNActionItem::SetChecked(int value)
{
    return write([value](TTBCustomItem *i) { i->SetChecked(menuFlag(value)); });
}

HRESULT TZRNActionItem::GetCaption(QString *caption)
{
    return read(caption, [](TTBCustomItem *i) { return i->Caption(); });
}

HRESULT TZRNActionItem::SetCaption(const QString &caption)
{
    return write([&caption](TTBCustomItem *i) { i->SetCaption(caption); });
}

HRESULT TZRNActionItem::GetShortCut(int *shortCut)
{
    return read(shortCut, [](TTBCustomItem *i) { return i->ShortCut(); });
}

HRESULT TZRNActionItem::SetShortCut(int shortCut)
{
    // Only the low 16 bits are passed on: 0x10070 becomes 0x0070.
    return write([shortCut](TTBCustomItem *i) { i->SetShortCut(shortCut & 0xFFFF); });
}

HRESULT TZRNActionItem::GetImageListHandle(quintptr *imageList)
{
    return read(imageList, [](TTBCustomItem *i) {
        TImageList *images = i->EffectiveImages();
        return images ? images->Handle() : quintptr(0);
    });
}

HRESULT TZRNActionItem::SetImageListHandle(quintptr imageList)
{
    return write([this, imageList](TTBCustomItem *i) {
        QObject *object = nullptr;
        // The handle is resolved through the window manager. Handle 0, a missing manager, a failed
        // lookup or an object that is no TImageList leaves the item's present list in place, so
        // passing 0 does not clear it.
        if (imageList != 0 && m_owner && m_owner->GetImageList(imageList, &object) == S_OK)
            if (auto *images = qobject_cast<TImageList *>(object))
                i->SetImages(images);
    });
}

HRESULT TZRNActionItem::GetImageIndex(int *index)
{
    return read(index, [](TTBCustomItem *i) { return i->ImageIndex(); });
}

HRESULT TZRNActionItem::SetImageIndex(int index)
{
    return write([index](TTBCustomItem *i) { i->SetImageIndex(index); });
}

HRESULT TZRNActionItem::GetAction(IZRNAction **action)
{
    // Detach hands the caller a reference of its own, which the caller must release. Without an
    // action the result is S_OK with a null pointer.
    return read(action, [this](TTBCustomItem *) { return ComPtr<IZRNAction>(m_action).Detach(); });
}

HRESULT TZRNActionItem::SetAction(IZRNAction *action)
{
    // The wrapper needs its own reference: merge passes an action whose only other holder is a
    // temporary that ends with the statement.
    return write([this, action](TTBCustomItem *) { m_action = action; });
}

HRESULT TZRNActionItem::GetDisplayMode(int *mode)
{
    return read(mode, [](TTBCustomItem *i) { return i->DisplayMode(); });
}

HRESULT TZRNActionItem::SetDisplayMode(int mode)
{
    return write([mode](TTBCustomItem *i) { i->SetDisplayMode(mode); });
}

HRESULT TZRNActionItem::GetGroupIndex(int *index)
{
    return read(index, [](TTBCustomItem *i) { return i->GroupIndex(); });
}

HRESULT TZRNActionItem::SetGroupIndex(int index)
{
    return write([index](TTBCustomItem *i) {
        // A group is given once. Later calls on an item with a nonzero group do nothing, so
        // SourceItemChanged can repeat the call at each change without sorting the menu again.
        if (i->GroupIndex() != 0)
            return;
        i->SetGroupIndex(index);
        TTBCustomItem *parent = i->Parent();
        if (!parent)
            return;
        // A stable bubble sort by group index: 0 stays in front, higher ones collect behind.
        // A pass that moves nothing ends it: the passes after it would move nothing either
        // (a merge sets the index of every item it adds, each a whole sort of the menu).
        const int n = parent->Count();
        // Groups 0, 20, 30, 10 show the course: the first pass, going from the back, moves 10
        // before 30 and then before 20, giving 0, 10, 20, 30. The second pass moves nothing and
        // ends the loop. The strict comparison leaves items of equal group in their order.
        for (int pass = 0; pass < n; ++pass) {
            bool moved = false;
            for (int j = n - 1; j > 0; --j)
                if (parent->Item(j)->GroupIndex() < parent->Item(j - 1)->GroupIndex()) {
                    parent->Move(j, j - 1);
                    moved = true;
                }
            if (!moved)
                break;
        }
    });
}

HRESULT TZRNActionItem::GetHint(QString *hint)
{
    return read(hint, [](TTBCustomItem *i) { return i->Hint(); });
}

HRESULT TZRNActionItem::SetHint(const QString &hint)
{
    return write([&hint](TTBCustomItem *i) { i->SetHint(hint); });
}

ComPtr<IZRNActionItem> TZRNActionItem::AddItem(const QString &caption)
{
    if (!m_item)
        return nullptr;
    // An item that already has the caption is reused, and the caller gets a further wrapper for
    // it. For a new item the caption decides only the kind, and setting it is left to the caller,
    // as SourceItemChanged does for mirrors.
    TTBCustomItem *found = nullptr;
    for (int i = 0; i < m_item->Count() && !found; ++i)
        if (m_item->Item(i)->Caption() == caption)
            found = m_item->Item(i);
    if (!found) {
        auto *item = new TZRN_TBItem(m_item);
        item->SetOptions(item->Options() | tboShowHint);
        item->SetBlank(false);
        item->SetKind(caption == u"-" ? 2 : 1);
        m_item->Add(item);
        found = item;
    }
    // For a new item this is the first wrapper, and the item lasts only as long as it has one. A
    // caller that drops the result at once loses the item again.
    ComPtr<IZRNActionItem> wrapper = MakeCom<TZRNActionItem>(found, m_owner.get());
    if (auto *own = qobject_cast<TZRN_TBItem *>(m_item))
        own->SetKind(0);
    return wrapper;
}

ComPtr<IZRNActionItem> TZRNActionItem::AddPreparedItem(const QString &caption, int kind,
                                                       const std::function<void(IZRNActionItem *)> &prepare)
{
    if (!m_item)
        return nullptr;
    // A caption already taken gives null, just as a detached wrapper does. merge then turns to
    // AddItem, which returns the existing item, so a source menu with the same caption as a host
    // menu is merged into it.
    for (int i = 0; i < m_item->Count(); ++i)
        if (m_item->Item(i)->Caption() == caption)
            return nullptr;
    auto *item = new TZRN_TBItem(m_item);
    item->SetOptions(item->Options() | tboShowHint);
    item->SetBlank(false);
    item->SetKind(kind);
    ComPtr<IZRNActionItem> wrapper = MakeCom<TZRNActionItem>(item, m_owner.get());
    // Runs while the item is not yet in the parent. SetGroupIndex then finds no parent and only
    // stores the group, and the place is worked out once below.
    if (prepare)
        prepare(wrapper.get());
    // Where SetGroupIndex's stable sort would take an item added last: after
    // every item of its group or a lower one. A parent out of that order is
    // sorted as SetGroupIndex sorts it.
    const int group = item->GroupIndex();
    bool sorted = true;
    // The count means that no later group has been found yet. With groups 0, 10, 10, 20 and a new
    // item of group 10, the first higher group is at index 3, so the item goes there, behind its
    // own group. If none is higher, it goes to the end.
    int place = m_item->Count();
    for (int i = 0; i < m_item->Count(); ++i) {
        if (i > 0 && m_item->Item(i)->GroupIndex() < m_item->Item(i - 1)->GroupIndex())
            sorted = false;
        if (place == m_item->Count() && m_item->Item(i)->GroupIndex() > group)
            place = i;
    }
    if (sorted) {
        m_item->Insert(place, item);
    } else {
        // With groups 0, 20, 10, for example, no single place is right, so the item is added last
        // and the whole parent is sorted.
        m_item->Add(item);
        const int n = m_item->Count();
        for (int pass = 0; pass < n; ++pass)
            for (int j = n - 1; j > 0; --j)
                if (m_item->Item(j)->GroupIndex() < m_item->Item(j - 1)->GroupIndex())
                    m_item->Move(j, j - 1);
    }
    if (auto *own = qobject_cast<TZRN_TBItem *>(m_item))
        own->SetKind(0);
    return wrapper;
}

// The pointer returned is borrowed and valid only while the caller holds the item. Null for
// another implementation of the interface tells merge to go through AddItem alone.
TZRNActionItem *TZRNActionItem::WrapperOf(IZRNActionItem *item)
{
    if (!item)
        return nullptr;
    if (auto *wrapper = dynamic_cast<TZRNActionItem *>(item))
        return wrapper;
    // a root's part answers the interfaces of the wrapper it belongs to
    ComPtr<IZRNItemClick> click;
    return Supports(item, click) ? dynamic_cast<TZRNActionItem *>(click.get()) : nullptr;
}

// The combo flag belongs to the host's own items and to the pack's sub-menu items.
static bool menuHasComboFlag(const TTBCustomItem *item)
{
    return qobject_cast<const TZRN_TBItem *>(item) || qobject_cast<const TTBSubmenuItem *>(item);
}

HRESULT TZRNActionItem::GetDropdownCombo(int *value)
{
    return read(value,
                [](TTBCustomItem *i) { return menuHasComboFlag(i) && (i->ItemStyle() & tbisCombo) ? 1 : 0; });
}

HRESULT TZRNActionItem::SetDropdownCombo(int value)
{
    return write([value](TTBCustomItem *i) {
        // For other kinds of item the call changes nothing and still returns S_OK, and
        // GetDropdownCombo reads 0 for them.
        if (menuHasComboFlag(i))
            i->SetItemStyle(menuFlag(value) ? i->ItemStyle() | tbisCombo : i->ItemStyle() & ~tbisCombo);
    });
}

int TZRNActionItem::GetCount()
{
    return m_item ? m_item->Count() : 0;
}

ComPtr<IZRNActionItem> TZRNActionItem::GetItem(int index)
{
    if (!m_item || !m_item->Item(index))
        return nullptr;
    // Each call makes a new wrapper, which counts towards the item's life like the others. The
    // action belongs to a wrapper and not to the item, so GetAction on this one does not give an
    // action set through another.
    return MakeCom<TZRNActionItem>(m_item->Item(index), m_owner.get());
}

HRESULT TZRNActionItem::Click()
{
    if (!m_item)
        return E_FAIL;
    // The click may destroy the item or release this wrapper. The guarded pointer turns null in
    // the first case, which ends the method at the cast below. The extra reference covers the
    // second, as the last wrapper would delete the item.
    QPointer<TTBCustomItem> item(m_item);
    ComPtr<TZRNActionItem> keep(this);
    item->Click();
    auto *own = qobject_cast<TZRN_TBItem *>(item.data());
    if (!own || own->Kind() != 0 || !own->Enabled())
        return S_OK;
    // A sub-menu shown in a tool bar drops down under its button.
    QToolBar *toolbar = menuToolbarOf(own);
    TTBItemView *view = TTBItemView::ViewOf(toolbar);
    if (!view)
        return S_OK;
    // Both calls make the action and the menu if the view has not done so yet.
    QAction *action = view->ActionFor(own);
    QMenu *menu = view->MenuFor(own);
    // Null when the action has no button on the bar itself, as for a sub-menu inside another menu.
    // Nothing drops down then.
    QWidget *button = action ? toolbar->widgetForAction(action) : nullptr;
    // popup returns at once and does not wait for the menu to close, so the caller goes on while
    // it is open.
    if (menu && button)
        menu->popup(button->mapToGlobal(button->rect().bottomLeft()));
    return S_OK;
}

// ---------------------------------------------------------------------------
// Actions

TZRN_TBAction::TZRN_TBAction(TTBCustomItem *source) : m_source(source) {}

HRESULT TZRN_TBAction::Execute(IUnknown *)
{
    // The handler is copied before the call, so it may replace OnClick while it runs. It receives
    // this action as its argument, not the source item, and because the guard shows its errors the
    // caller gets S_OK regardless.
    if (m_source && m_source->OnClick) {
        const auto handler = m_source->OnClick;
        menuGuard([&] { handler(this); });
    }
    return S_OK;
}

HRESULT TZRN_TBAction::Popup(IZRNItemClick *)
{
    // Here the handler receives the source item and not the mirror that opened, so code written
    // for the source menu works unchanged in the host.
    if (m_source && m_source->OnPopup) {
        const auto handler = m_source->OnPopup;
        TTBCustomItem *source = m_source;
        menuGuard([&] { handler(source, true); });
    }
    return S_OK;
}

TZRNNotifyEventAction::TZRNNotifyEventAction(THandler handler) : m_handler(std::move(handler)) {}

HRESULT TZRNNotifyEventAction::Execute(IUnknown *)
{
    if (m_handler)
        menuGuard([&] { m_handler(this); });
    return S_OK;
}

// ---------------------------------------------------------------------------
// TZRNItemManager

TZRNItemManager::TZRNItemManager(IZRNActionItem *destination, TTBCustomItem *root, IZRNWindowManager *owner,
                                 QObject *parent)
    : QObject(parent), m_owner(owner), m_root(root)
{
    // Cleared by Unmerge, so that the end of the root followed by the destructor takes the merge
    // apart only once.
    m_merged = true;
    if (root)
        merge(destination, root);
}

TZRNItemManager::~TZRNItemManager()
{
    // In a process that leaves without its teardown the host's menus stay to
    // its end, unseen: the mirrors stay in them rather than being taken out
    // one by one (each removal lays the host menu out again).
    if (ProcessLeavesWithoutTeardown()) {
        // Detach gives up the pointer without releasing it. Were the list to go with its
        // references, the last wrappers would delete their host items.
        for (ComPtr<IZRNActionItem> &mirror : m_destinations)
            (void)mirror.Detach();
        return;
    }
    Unmerge();
}

void TZRNItemManager::watch(TTBCustomItem *source)
{
    // merge calls this for every source item it visits, the root and the leaves included. The root
    // has no mirror, so DestinationOf finds nothing for it and a change of the root itself is
    // dropped.
    m_connections.append(connect(source, &TTBCustomItem::ItemChanged, this,
                                 [this](TTBItemChange change, int, TTBCustomItem *item) {
                                     switch (change) {
                                     case TTBItemChange::Invalidate:
                                     case TTBItemChange::InvalidateAndResize:
                                     case TTBItemChange::RecreateViewers:
                                     case TTBItemChange::NameChanged:
                                     case TTBItemChange::SubMenuImagesChanged:
                                         SourceItemChanged(item);
                                         break;
                                     default:
                                         break; // insertions and deletions are not mirrored
                                     }
                                 }));
    // m_sources holds plain pointers, so an item must leave the list before it is gone.
    m_connections.append(connect(source, &TTBCustomItem::Destroying, this,
                                 [this](TTBCustomItem *item) { sourceDestroyed(item); }));
}

void TZRNItemManager::merge(IZRNActionItem *destination, TTBCustomItem *source)
{
    if (!destination)
        return;
    // Registered before the children are mirrored, since SourceItemChanged passes image lists as
    // handles and SetImageListHandle looks them up in the manager. The list is noted once per
    // registration, so Unmerge can give back as many.
    if (TImageList *images = source->Images(); images && m_owner) {
        m_owner->RegisterImageList(images->Handle(), images->Height(), images->Width());
        m_imageLists.append(images);
    }
    watch(source);
    TZRNActionItem *host = TZRNActionItem::WrapperOf(destination);
    for (int i = 0; i < source->Count(); ++i) {
        TTBCustomItem *sub = source->Item(i);
        // Separators go by "-", which selects kind 2 whatever caption the source carries.
        const QString caption = sub->IsSeparator() ? QStringLiteral("-") : sub->Caption();
        const auto mirrorOf = [this, sub](IZRNActionItem *mirror) {
            // The two lists run in parallel: the same index names a source and its mirror. The
            // pair must be in place before SourceItemChanged, which finds the mirror through it.
            m_sources.append(sub);
            m_destinations.append(ComPtr<IZRNActionItem>(mirror));
            mirror->SetAction(MakeCom<TZRN_TBAction>(sub).get());
            SourceItemChanged(sub);
        };
        // A new host item comes whole: a sub-menu when its source has items
        // (as their AddItem would make it), its state and group already set.
        ComPtr<IZRNActionItem> mirror;
        if (host)
            mirror = host->AddPreparedItem(caption, sub->Count() > 0 ? 0 : caption == u"-" ? 2 : 1, mirrorOf);
        if (!mirror) {
            mirror = destination->AddItem(caption);
            // A refusal ends this level, and the remaining items of the source menu are not
            // mirrored.
            if (!mirror)
                break;
            mirrorOf(mirror.get());
        }
        // Called for leaves too, where it registers the item's own images and watches it for
        // changes.
        merge(mirror.get(), sub);
    }
}

IZRNActionItem *TZRNItemManager::DestinationOf(const TTBCustomItem *source) const
{
    const qsizetype i = m_sources.indexOf(const_cast<TTBCustomItem *>(source));
    return i < 0 ? nullptr : m_destinations[i].get();
}

void TZRNItemManager::SourceItemChanged(TTBCustomItem *source)
{
    IZRNActionItem *d = DestinationOf(source);
    if (!d)
        return;
    // A separator's mirror keeps its caption and hint untouched, but takes over the state below,
    // such as visibility and group.
    if (!source->IsSeparator()) {
        d->SetCaption(source->Caption());
        d->SetHint(source->Hint());
    }
    if (auto *sub = qobject_cast<TTBSubmenuItem *>(source))
        d->SetDropdownCombo(sub->DropdownCombo() ? 1 : 0);
    d->SetGroupIndex(source->GroupIndex());
    d->SetChecked(source->Checked() ? 1 : 0);
    d->SetEnabled(source->Enabled() ? 1 : 0);
    d->SetVisible(source->Visible() ? 1 : 0);
    d->SetShortCut(source->ShortCut());
    d->SetImageIndex(source->ImageIndex());
    TImageList *images = source->EffectiveImages();
    // When the source has no images the handle is 0, and the mirror keeps the list it had.
    d->SetImageListHandle(images ? images->Handle() : 0);
    d->SetDisplayMode(source->DisplayMode());
}

void TZRNItemManager::sourceDestroyed(TTBCustomItem *source)
{
    // Without the root the whole merge ends. The end of another source item takes only its own
    // mirror out.
    if (source == m_root) {
        Unmerge();
        return;
    }
    const qsizetype i = m_sources.indexOf(source);
    if (i < 0)
        return;
    m_sources.removeAt(i);
    m_destinations.removeAt(i); // releases the mirror
}

void TZRNItemManager::Unmerge()
{
    if (!m_merged)
        return;
    m_merged = false;
    // The connections go first, so that no change of a source reaches the lists while they are
    // taken apart.
    for (const QMetaObject::Connection &c : std::exchange(m_connections, {}))
        disconnect(c);
    // Unregistering needs an interface that the manager may not offer, and then the lists stay
    // registered. Lists already destroyed are skipped, as their handle can no longer be read.
    if (ComPtr<IZRNImageListRegistry> registry = m_owner.As<IZRNImageListRegistry>())
        for (const QPointer<TImageList> &images : m_imageLists)
            if (images)
                registry->UnregisterImageList(images->Handle());
    m_imageLists.clear();
    // Emptied before the mirrors are released. Should their release lead back here, DestinationOf
    // finds nothing and does not index the list being given up.
    m_sources.clear();
    // Host items made for the merge go with their last holder.
    const QList<ComPtr<IZRNActionItem>> destinations = std::exchange(m_destinations, {});
}
