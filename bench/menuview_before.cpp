// SPDX-License-Identifier: GPL-3.0-or-later
// The menu view before the one-pass build (see menuview_before.h), word for word.
#include "bench/menuview_before.h"

#include "framework/menus/imagelist.h"
#include "framework/menus/tbitem.h"

#include <QtGui/QAction>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QWidgetAction>

#include <vector>

namespace {

// Keeps the actions of a menu, menu bar or tool bar in step with a tree of TTBCustomItem. A TLevel
// mirrors the sub-items of one item in one widget, and a sub-menu entry owns a further TLevel on
// its own QMenu, so the levels nest as the items do. Changes arrive through the ItemChanged
// signal: an insertion or deletion touches one entry, a property change refreshes one action, and
// whatever does not fit the recorded state rebuilds the level. In the other direction, a triggered
// action clicks its item and an opening menu calls the item's DoPopup.
bool viewIsMenu(const QWidget *host)
{
    return qobject_cast<const QMenu *>(host) != nullptr;
}

} // namespace

// One menu level: the actions of the sub-items of one item in one widget.
struct TBeforeItemView::TLevel
{
    // Ties one sub-item to what stands for it in the host. The Qt objects are held by guarded
    // pointers because the host, as their parent, may delete them first.
    struct TEntry
    {
        QPointer<TTBCustomItem> item;
        // Children of the host, which may free them first when it goes.
        QPointer<QAction> action;
        QPointer<QMenu> menu; // the sub-menu
        // Held on the heap because the level's signal connection captures its address, which must
        // stay the same when the entries vector moves its elements.
        std::unique_ptr<TLevel> child;
        // The three flags record the kind of action that was built. itemChanged() compares them
        // with the item to see whether the action can still be used.
        bool submenu = false;
        bool separator = false;
        bool blank = false;
    };

    // Fills the level at once. Without an item or a host it stays empty and unconnected.
    TLevel(TTBCustomItem *owner, QWidget *widget) : item(owner), host(widget)
    {
        if (!item || !host)
            return;
        // With the host as context, Qt drops the connection when the host is destroyed.
        connection = QObject::connect(item, &TTBCustomItem::ItemChanged, host,
                                      [this](TTBItemChange change, int index, TTBCustomItem *changed) {
                                          itemChanged(change, index, changed);
                                      });
        rebuild();
    }
    ~TLevel()
    {
        // Disconnected first, since the lambda holds a bare pointer to this level and must not be
        // called while the entries are being freed.
        QObject::disconnect(connection);
        clear();
    }

    // The child level goes first, while the menu it fills still exists. The action and the menu
    // are both deleted here because QAction::setMenu does not take ownership. Pointers already
    // cleared by Qt are harmless to delete.
    void release(TEntry &e)
    {
        e.child.reset();
        if (host && e.action)
            host->removeAction(e.action);
        delete e.action.data();
        delete e.menu.data();
    }

    void clear()
    {
        for (TEntry &e : entries)
            release(e);
        entries.clear();
    }

    // Puts an entry's action into the host before `before` (at the end when null).
    void show(TEntry &e, QAction *before)
    {
        host->insertAction(before, e.action);
        // A tool bar creates the button when the action is inserted, so the popup mode can be set
        // only after that. A combo item gets a separate arrow for its menu; for others the whole
        // button opens it.
        if (auto *toolbar = qobject_cast<QToolBar *>(host); toolbar && e.menu)
            if (auto *button = qobject_cast<QToolButton *>(toolbar->widgetForAction(e.action)))
                button->setPopupMode(e.item->ItemStyle() & tbisCombo ? QToolButton::MenuButtonPopup
                                                                     : QToolButton::InstantPopup);
    }

    // Makes all the entries first and then shows them in order, each appended at the end.
    void rebuild()
    {
        clear();
        if (!item || !host)
            return;
        for (int i = 0; i < item->Count(); ++i)
            entries.push_back(makeEntry(item->Item(i)));
        for (TEntry &e : entries)
            show(e, nullptr);
    }

    // One item inserted or deleted changes only its own entry: rebuilding the
    // level for each would cost a menu built item by item the square of its size.
    bool inserted(int index, TTBCustomItem *changed)
    {
        // The signal is expected after the item's own list has changed: with 3 entries here, the
        // item must now count 4 and have the new one at index. A mismatch returns false, and the
        // caller rebuilds.
        if (!item || !host || index < 0 || index > int(entries.size()) ||
            int(entries.size()) != item->Count() - 1 || item->Item(index) != changed)
            return false;
        QAction *before = nullptr;
        // Looks for the first action at or after the index that still exists, as the place to
        // insert before.
        for (auto it = entries.begin() + index; it != entries.end() && !before; ++it)
            before = it->action;
        // Entries follow but none has a live action, so the position is unknown; appending could
        // put the new item out of order.
        if (!before && index < int(entries.size()))
            return false;
        auto e = entries.insert(entries.begin() + index, makeEntry(changed));
        show(*e, before);
        return true;
    }

    // The counterpart of inserted(): 4 entries must face an item that now counts 3. An entry whose
    // item pointer is already null is accepted, as the deleted item may be gone by then.
    bool deleted(int index, TTBCustomItem *changed)
    {
        if (!item || !host || index < 0 || index >= int(entries.size()) ||
            int(entries.size()) != item->Count() + 1 ||
            (entries[index].item && entries[index].item != changed))
            return false;
        release(entries[index]);
        entries.erase(entries.begin() + index);
        return true;
    }

    TEntry makeEntry(TTBCustomItem *sub)
    {
        TEntry e;
        e.item = sub;
        e.separator = sub->IsSeparator();
        // A separator is never treated as a sub-menu, even if the item reports both. itemChanged()
        // applies the same rule and must stay in line with this.
        e.submenu = sub->IsSubmenu() && !e.separator;
        e.blank = e.separator && sub->Blank();
        if (e.blank) {
            // A separator that takes room but draws nothing.
            auto *action = new QWidgetAction(host);
            auto *spacer = new QWidget;
            // In a menu the gap is two thirds of the font height, rounded up: a height of 16 gives
            // (32 + 2) / 3 = 11 pixels.
            if (viewIsMenu(host))
                spacer->setFixedHeight((QFontMetrics(host->font()).height() * 2 + 2) / 3);
            else
                spacer->setFixedSize(6, 6);
            action->setDefaultWidget(spacer);
            e.action = action;
        } else {
            e.action = new QAction(host);
            e.action->setSeparator(e.separator);
        }
        if (e.submenu) {
            e.menu = new QMenu(host);
            e.menu->setObjectName(sub->objectName());
            e.action->setMenu(e.menu);
            QPointer<TTBCustomItem> guard(sub);
            QObject::connect(e.menu, &QMenu::aboutToShow, e.menu, [guard] {
                if (guard)
                    guard->DoPopup(guard, false);
            });
            // Builds the whole subtree now, not when the menu opens. Changes made later, DoPopup's
            // included, arrive through the child level's own connection.
            e.child = std::make_unique<TLevel>(sub, e.menu);
        }
        if (!e.separator) {
            QPointer<TTBCustomItem> guard(sub);
            QAction *action = e.action;
            QObject::connect(action, &QAction::triggered, action, [guard, action] {
                if (!guard)
                    return;
                guard->Click();
                // Qt flips a checkable action before it reports the trigger, so the mark is set
                // back to what the item says after its click. The guard is tested again because
                // the click may have ended the item.
                if (guard && action->isCheckable())
                    action->setChecked(guard->Checked());
            });
        }
        update(e);
        return e;
    }

    void update(TEntry &e)
    {
        TTBCustomItem *sub = e.item;
        if (!sub || !e.action)
            return;
        e.action->setVisible(sub->Visible());
        e.action->setEnabled(sub->Enabled());
        e.action->setObjectName(sub->objectName());
        if (e.separator)
            return;
        e.action->setText(sub->Caption());
        // "short|long": the short part is the tool tip, the long one the
        // status line's text; a hint without "|" serves as both.
        const QString hint = sub->Hint();
        // For "Open|Open a file" the bar is at 4, so the tool tip is "Open" and the status text
        // "Open a file".
        const qsizetype bar = hint.indexOf(u'|');
        e.action->setToolTip(bar < 0 ? hint : hint.left(bar));
        e.action->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
        e.action->setCheckable(sub->Checked());
        e.action->setChecked(sub->Checked());
        e.action->setShortcut(ShortCutToKeySequence(sub->ShortCut()));
        // Stays empty for text-only items or when no image list applies, and setting it then
        // clears an earlier icon.
        QIcon icon;
        const int mode = sub->DisplayMode();
        const bool textOnly = mode == nbdmTextOnly || (mode == nbdmTextOnlyInMenus && viewIsMenu(host));
        if (!textOnly)
            if (TImageList *images = sub->EffectiveImages())
                icon = images->Icon(sub->ImageIndex());
        e.action->setIcon(icon);
        if (auto *toolbar = qobject_cast<QToolBar *>(host))
            if (auto *button = qobject_cast<QToolButton *>(toolbar->widgetForAction(e.action)))
                button->setToolButtonStyle(mode == nbdmImageAndText ? Qt::ToolButtonTextBesideIcon
                                                                    : Qt::ToolButtonFollowStyle);
    }

    void itemChanged(TTBItemChange change, int index, TTBCustomItem *changed)
    {
        switch (change) {
        case TTBItemChange::Inserted:
            if (!inserted(index, changed))
                rebuild();
            return;
        case TTBItemChange::Deleted:
            if (!deleted(index, changed))
                rebuild();
            return;
        case TTBItemChange::Moved:
            rebuild();
            return;
        default:
            break;
        }
        for (TEntry &e : entries) {
            if (e.item != changed)
                continue;
            const bool separator = changed->IsSeparator();
            // Compares the item's present kind with the one recorded by makeEntry(). The return
            // after the rebuild is essential, because the rebuild frees the entries this loop is
            // walking through.
            if (separator != e.separator || (changed->IsSubmenu() && !separator) != e.submenu ||
                (separator && changed->Blank()) != e.blank) {
                rebuild(); // another kind of item: another kind of action
                return;
            }
            update(e);
            return;
        }
    }

    // Searches depth first, an entry before its sub-menu. The pointer returned holds only until
    // the entries of that level change.
    const TEntry *find(const TTBCustomItem *target) const
    {
        for (const TEntry &e : entries) {
            if (e.item == target)
                return &e;
            if (e.child)
                if (const TEntry *found = e.child->find(target))
                    return found;
        }
        return nullptr;
    }

    QPointer<TTBCustomItem> item;
    QPointer<QWidget> host;
    std::vector<TEntry> entries;
    QMetaObject::Connection connection;
};

// The view is a child of the host and is freed with it, so callers need not keep it.
TBeforeItemView::TBeforeItemView(TTBCustomItem *root, QWidget *host) : QObject(host)
{
    if (root)
        root->SetParentComponent(host);
    m_top = std::make_unique<TLevel>(root, host);
}

// Defined here because destroying m_top needs the full definition of TLevel, which this file
// provides.
TBeforeItemView::~TBeforeItemView() = default;
