// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/menus/tbview.h"

#include "framework/core/imagelist.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QAction>
#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QWidgetAction>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

bool viewIsMenu(const QWidget *host)
{
    return qobject_cast<const QMenu *>(host) != nullptr;
}

// Whether an item below `item` has a shortcut: its action must exist from the
// start, or its key would do nothing.
bool subItemsHaveShortCut(const TTBCustomItem *item)
{
    for (int i = 0; i < item->Count(); ++i)
        if (item->Item(i)->ShortCut() || subItemsHaveShortCut(item->Item(i)))
            return true;
    return false;
}

// The commands that run now: a command may run a modal window, whose event
// loop rebuilds menus (a window hidden and shown again merges its items anew).
// The actions and menus dropped meanwhile are still in use by the command's
// own trigger and by Qt's menu code below it, so they go only once the
// outermost command has returned, and then through the event loop.
int s_runningCommands = 0;

std::vector<QPointer<QObject>> &droppedDuringCommands()
{
    static std::vector<QPointer<QObject>> s_dropped;
    return s_dropped;
}

// Frees an action or menu of a level now, or after the running commands.
void dropActionObject(QObject *object)
{
    if (!object)
        return;
    if (s_runningCommands == 0) {
        delete object;
        return;
    }
    if (auto *menu = qobject_cast<QMenu *>(object))
        menu->hide();
    droppedDuringCommands().emplace_back(object);
}

// Runs an item's command as the click of its action.
void runItemCommand(TTBCustomItem *item)
{
    ++s_runningCommands;
    const auto done = qScopeGuard([] {
        if (--s_runningCommands > 0)
            return;
        for (const QPointer<QObject> &object : std::exchange(droppedDuringCommands(), {}))
            if (object)
                object->deleteLater();
    });
    item->Click();
}

} // namespace

// One menu level: the actions of the sub-items of one item in one widget.
// Every level of the tree has its entries, so that it follows its item. The
// top level and the levels right below it are built at once; a deeper one
// makes only the actions whose keys must work (and the sub-menus that lead to
// them) until it is built: when the menu above it opens (so that a sub-menu
// is whole before its place and size are reckoned), when its own menu opens,
// or when ActionFor or MenuFor asks. A built level stays built.
struct TTBItemView::TLevel
{
    struct TEntry
    {
        QPointer<TTBCustomItem> item;
        // Children of the host, which may free them first when it goes. A
        // sub-menu's action is the menu's own.
        QPointer<QAction> action;
        QPointer<QMenu> menu; // the sub-menu
        std::unique_ptr<TLevel> child;
        bool submenu = false;
        bool separator = false;
        bool blank = false;
        bool made = false; // the action is made
        // What the action shows now, so that an update sets only what changed.
        int shortCut = 0;
        QString hint;
    };

    TLevel(TTBCustomItem *owner, TLevel *up) : item(owner), parent(up)
    {
        if (!item)
            return;
        connection = QObject::connect(item, &TTBCustomItem::ItemChanged, item,
                                      [this](TTBItemChange change, int index, TTBCustomItem *changed) {
                                          itemChanged(change, index, changed);
                                      });
        fill();
    }
    ~TLevel()
    {
        QObject::disconnect(connection);
        QObject::disconnect(showConnection);
        clear();
    }

    void fill()
    {
        entries.reserve(item->Count());
        for (int i = 0; i < item->Count(); ++i)
            entries.push_back(makeEntry(item->Item(i)));
    }

    // Gives the level its widget: the view's host for the top level (built at
    // once), the sub-menu for the others.
    void attach(QWidget *widget)
    {
        host = widget;
        if (!host)
            return;
        if (parent)
            if (auto *menu = qobject_cast<QMenu *>(widget))
                showConnection = QObject::connect(menu, &QMenu::aboutToShow, menu, [this] { opened(); });
        if (!parent) {
            opened(); // the host shows the top level's sub-menus: they are whole from the start
            return;
        }
        if (wanted || parent->open)
            build();
        else
            makeNeeded();
    }

    // An entry whose action must exist before its menu opens: a key works
    // only through an action in a menu that leads to the host. None while the
    // view holds its sub-menus: a key pressed then makes them all first.
    bool needed(const TEntry &e) const
    {
        return e.item && !heldByView() && (e.item->ShortCut() || (e.submenu && subItemsHaveShortCut(e.item)));
    }

    bool heldByView() const
    {
        const TLevel *top = this;
        while (top->parent)
            top = top->parent;
        return top->held;
    }

    // The first made action after entry `i`, or null.
    QAction *actionAfter(size_t i) const
    {
        for (size_t j = i + 1; j < entries.size(); ++j)
            if (entries[j].made && entries[j].action)
                return entries[j].action;
        return nullptr;
    }

    // Makes entry `i` and puts it in its place.
    void make(size_t i)
    {
        realize(entries[i]);
        show(entries[i], actionAfter(i));
    }

    // The needed entries of a level that has just got its menu (which holds
    // nothing of it yet).
    void makeNeeded()
    {
        for (TEntry &e : entries)
            if (!e.made && needed(e)) {
                realize(e);
                show(e, nullptr);
            }
    }

    void build()
    {
        if (built || !item || !host)
            return;
        built = true;
        // next: the first made entry after i, whose action the ones before it go before
        size_t next = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].made)
                continue;
            if (next <= i) {
                next = i + 1;
                while (next < entries.size() && !(entries[next].made && entries[next].action))
                    ++next;
            }
            realize(entries[i]);
            show(entries[i], next < entries.size() ? entries[next].action.data() : nullptr);
        }
    }

    size_t indexOf(const TLevel *child) const
    {
        size_t i = 0;
        while (i < entries.size() && entries[i].child.get() != child)
            ++i;
        return i;
    }

    // Entry `i` must have its action; the levels above make this level's menu first.
    void want(size_t i)
    {
        if (i >= entries.size() || entries[i].made)
            return;
        if (!host && parent) // which makes the needed entries here too
            parent->want(parent->indexOf(this));
        if (host && !entries[i].made)
            make(i);
    }

    // Builds the level, and makes its entry in the levels above.
    void require()
    {
        if (built)
            return;
        wanted = true; // the parent's making of this level's menu builds it
        if (!host && parent)
            parent->want(parent->indexOf(this));
        build();
    }

    // The view lets go of its sub-menus: what a question made meanwhile (a
    // sub-menu and the way to it) gets the entries whose keys must work.
    void releaseHeld()
    {
        if (host && !built)
            for (size_t i = 0; i < entries.size(); ++i)
                if (!entries[i].made && needed(entries[i]))
                    make(i);
        for (TEntry &e : entries)
            if (e.child)
                e.child->releaseHeld();
    }

    // The menu opens: the sub-menus' levels are built too (and those of
    // sub-menus added later), so that each knows its size before it pops up.
    void opened()
    {
        open = true;
        build();
        for (TEntry &e : entries)
            if (e.child)
                e.child->build();
    }

    void release(TEntry &e)
    {
        e.child.reset();
        if (auto *bar = qobject_cast<QMenuBar *>(host); bar && e.action)
            if (auto *corner = qobject_cast<QToolButton *>(bar->cornerWidget(Qt::TopRightCorner));
                corner && corner->defaultAction() == e.action) {
                corner->hide();
                bar->setCornerWidget(nullptr, Qt::TopRightCorner);
                dropActionObject(corner);
            }
        if (host && e.action)
            host->removeAction(e.action);
        if (e.menu)
            dropActionObject(e.menu); // and its action with it
        else
            dropActionObject(e.action);
    }

    void clear()
    {
        for (TEntry &e : entries)
            release(e);
        entries.clear();
    }

    // The host is being destroyed, and with it everything the levels made
    // (each a descendant of it): nothing is taken out or freed one by one,
    // which had each sub-menu lay itself out again for every action it lost,
    // and no later change of the items reaches the levels.
    void forsake()
    {
        QObject::disconnect(connection);
        QObject::disconnect(showConnection);
        for (TEntry &e : entries) {
            if (e.child)
                e.child->forsake();
            e.action.clear();
            e.menu.clear();
        }
    }

    // Puts an entry's action into the host before `before` (at the end when null).
    void show(TEntry &e, QAction *before)
    {
        if (!e.action)
            return;
        if (showInCorner(e))
            return;
        host->insertAction(before, e.action);
        if (auto *toolbar = qobject_cast<QToolBar *>(host); toolbar && e.menu)
            if (auto *button = qobject_cast<QToolButton *>(toolbar->widgetForAction(e.action)))
                button->setPopupMode(e.item->ItemStyle() & tbisCombo ? QToolButton::MenuButtonPopup
                                                                     : QToolButton::InstantPopup);
    }

    bool inCorner(const TEntry &e) const
    {
        return qobject_cast<QMenuBar *>(host) && !parent && e.item && (e.item->Options() & tboRightCorner) &&
               !e.submenu && !e.separator;
    }

    // An item of a menu bar's right corner: a tool button for its action,
    // shown while the action is.
    bool showInCorner(TEntry &e)
    {
        auto *bar = qobject_cast<QMenuBar *>(host);
        if (!inCorner(e))
            return false;
        auto *button = new QToolButton(bar);
        button->setObjectName(e.item->objectName());
        button->setAutoRaise(true);
        button->setDefaultAction(e.action);
        button->setVisible(e.action->isVisible());
        QObject::connect(e.action, &QAction::changed, button,
                         [button, action = e.action] { button->setVisible(action && action->isVisible()); });
        bar->setCornerWidget(button, Qt::TopRightCorner);
        return true;
    }

    void rebuild()
    {
        const bool wasBuilt = built;
        clear();
        built = false;
        if (!item)
            return;
        fill();
        if (wasBuilt)
            build();
        else if (host)
            makeNeeded();
        else
            for (size_t i = 0; i < entries.size(); ++i)
                if (needed(entries[i])) {
                    want(i);
                    break;
                }
    }

    // One item inserted or deleted changes only its own entry: rebuilding the
    // level for each would cost a menu built item by item the square of its size.
    bool inserted(int index, TTBCustomItem *changed)
    {
        if (!item || index < 0 || index > int(entries.size()) || int(entries.size()) != item->Count() - 1 ||
            item->Item(index) != changed)
            return false;
        if (!built) {
            entries.insert(entries.begin() + index, makeEntry(changed));
            if (needed(entries[index]))
                want(index);
            return true;
        }
        if (!host)
            return false;
        QAction *before = nullptr;
        for (auto it = entries.begin() + index; it != entries.end() && !before; ++it)
            before = it->action;
        if (!before && index < int(entries.size()))
            return false;
        auto e = entries.insert(entries.begin() + index, makeEntry(changed));
        realize(*e);
        show(*e, before);
        return true;
    }

    // An item moved to `index`: its entry (and its action) moves there alone.
    bool moved(int index, TTBCustomItem *changed)
    {
        if (!item || index < 0 || index >= int(entries.size()) || int(entries.size()) != item->Count())
            return false;
        auto from =
            std::find_if(entries.begin(), entries.end(), [&](const TEntry &e) { return e.item == changed; });
        if (from == entries.end())
            return false;
        TEntry e = std::move(*from);
        entries.erase(from);
        entries.insert(entries.begin() + index, std::move(e));
        for (int i = 0; i < int(entries.size()); ++i)
            if (entries[size_t(i)].item != item->Item(i))
                return false; // another change came with it
        TEntry &m = entries[size_t(index)];
        if (m.made && m.action && host && !inCorner(m)) {
            host->removeAction(m.action);
            show(m, actionAfter(size_t(index)));
        }
        return true;
    }

    // An item that became another kind of item (a separator, a sub-menu):
    // its entry alone is made again.
    bool remade(TEntry &e, TTBCustomItem *changed)
    {
        const size_t i = size_t(&e - entries.data());
        const bool made = e.made;
        if ((made || built) && !host)
            return false;
        release(e);
        entries[i] = makeEntry(changed);
        if (made || built)
            make(i);
        else if (needed(entries[i]))
            want(i);
        return true;
    }

    bool deleted(int index, TTBCustomItem *changed)
    {
        if (!item || index < 0 || index >= int(entries.size()) || int(entries.size()) != item->Count() + 1 ||
            (entries[index].item && entries[index].item != changed))
            return false;
        release(entries[index]);
        entries.erase(entries.begin() + index);
        return true;
    }

    // The entry of an item, without its action.
    TEntry makeEntry(TTBCustomItem *sub)
    {
        TEntry e;
        e.item = sub;
        e.separator = sub->IsSeparator();
        e.submenu = sub->IsSubmenu() && !e.separator;
        e.blank = e.separator && sub->Blank();
        if (e.submenu)
            e.child = std::make_unique<TLevel>(sub, this);
        return e;
    }

    // Makes an entry's action (and sub-menu) and sets it up from the item.
    void realize(TEntry &e)
    {
        TTBCustomItem *sub = e.item;
        if (!sub)
            return;
        e.made = true;
        if (e.blank) {
            // A separator that takes room but draws nothing.
            auto *action = new QWidgetAction(host);
            auto *spacer = new QWidget;
            if (viewIsMenu(host))
                spacer->setFixedHeight((QFontMetrics(host->font()).height() * 2 + 2) / 3);
            else
                spacer->setFixedSize(6, 6);
            action->setDefaultWidget(spacer);
            e.action = action;
        } else if (e.submenu) {
            // avoid: an action of our own, whose setMenu costs more than the menu's action
            e.menu = new QMenu(sub->Caption(), host);
            e.menu->setObjectName(sub->objectName());
            e.action = e.menu->menuAction();
            QPointer<TTBCustomItem> guard(sub);
            QObject::connect(e.menu, &QMenu::aboutToShow, e.menu, [guard] {
                if (guard)
                    guard->DoPopup(guard, false);
            });
        } else if (e.separator) {
            e.action = new QAction(host);
            e.action->setSeparator(true);
        } else {
            e.action = new QAction(sub->Caption(), host);
        }
        if (!e.separator) {
            QPointer<TTBCustomItem> guard(sub);
            QPointer<QAction> action = e.action;
            QObject::connect(action, &QAction::triggered, action, [guard, action] {
                if (!guard)
                    return;
                runItemCommand(guard);
                if (guard && action && action->isCheckable())
                    action->setChecked(guard->Checked());
            });
        }
        update(e);
        if (e.child)
            e.child->attach(e.menu);
    }

    void update(TEntry &e)
    {
        TTBCustomItem *sub = e.item;
        if (!sub || !e.action)
            return;
        e.action->setVisible(sub->Visible());
        e.action->setEnabled(sub->Enabled());
        // avoid: naming an action makes its extra data even when the name stays empty
        if (const QString name = sub->objectName(); name != e.action->objectName())
            e.action->setObjectName(name);
        if (e.separator)
            return;
        e.action->setText(sub->Caption());
        // "short|long": the short part is the tool tip, the long one the
        // status line's text; a hint without "|" serves as both.
        if (const QString hint = sub->Hint(); hint != e.hint) {
            const qsizetype bar = hint.indexOf(u'|');
            e.action->setToolTip(bar < 0 ? hint : hint.left(bar));
            e.action->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
            e.hint = hint;
        }
        e.action->setCheckable(sub->Checked());
        e.action->setChecked(sub->Checked());
        if (sub->ShortCut() != e.shortCut) {
            e.shortCut = sub->ShortCut();
            e.action->setShortcut(ShortCutToKeySequence(e.shortCut));
        }
        QIcon icon;
        const int mode = sub->DisplayMode();
        const bool textOnly = mode == nbdmTextOnly || (mode == nbdmTextOnlyInMenus && viewIsMenu(host));
        if (!textOnly)
            if (TImageList *images = sub->EffectiveImages())
                icon = images->Icon(sub->ImageIndex());
        // an icon set tells the host of a change even when it stays empty
        if (!icon.isNull() || !e.action->icon().isNull())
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
            if (!moved(index, changed))
                rebuild();
            return;
        default:
            break;
        }
        TEntry *e = index >= 0 && index < int(entries.size()) && entries[index].item == changed
                        ? &entries[index]
                        : nullptr;
        for (auto it = entries.begin(); it != entries.end() && !e; ++it)
            if (it->item == changed)
                e = &*it;
        if (!e)
            return;
        const bool separator = changed->IsSeparator();
        if (separator != e->separator || (changed->IsSubmenu() && !separator) != e->submenu ||
            (separator && changed->Blank()) != e->blank) {
            // another kind of item: another kind of action
            if (!remade(*e, changed))
                rebuild();
            return;
        }
        if (e->made)
            update(*e);
        else if (needed(*e))
            want(size_t(e - entries.data()));
    }

    // The entry of an item at or below this level, and its level.
    TEntry *locate(const TTBCustomItem *target, TLevel **level)
    {
        for (TEntry &e : entries) {
            if (e.item == target) {
                *level = this;
                return &e;
            }
            if (e.child)
                if (TEntry *found = e.child->locate(target, level))
                    return found;
        }
        return nullptr;
    }

    QPointer<TTBCustomItem> item;
    QPointer<QWidget> host;
    TLevel *parent = nullptr; // owns this level through one of its entries
    std::vector<TEntry> entries;
    bool built = false;
    bool wanted = false; // to be built when it gets its menu
    bool open = false;   // its menu has opened: its sub-menus are built as they come
    bool held = false;   // the top level of a view that holds its sub-menus
    QMetaObject::Connection connection;
    QMetaObject::Connection showConnection;
};

TTBItemView::TTBItemView(TTBCustomItem *root, QWidget *host) : QObject(host), m_root(root), m_host(host)
{
    setObjectName(QStringLiteral("itemView"));
    if (root)
        root->SetParentComponent(host);
    m_top = std::make_unique<TLevel>(root, nullptr);
    m_top->attach(host);
    // emitted before the host deletes its children (this view among them)
    if (host)
        connect(host, &QObject::destroyed, this, [this] {
            if (m_top)
                m_top->forsake();
        });
}

TTBItemView::~TTBItemView()
{
    if (m_held && qApp)
        qApp->removeEventFilter(this);
}

void TTBItemView::HoldSubmenus()
{
    if (m_held || !m_top || !qApp) // without the application's events no press could make them
        return;
    m_held = true;
    m_top->open = false; // the sub-menus that join now make nothing yet
    m_top->held = true;
    qApp->installEventFilter(this);
}

void TTBItemView::BuildSubmenus()
{
    if (!m_held)
        return;
    m_held = false;
    if (qApp)
        qApp->removeEventFilter(this);
    if (!m_top)
        return;
    m_top->held = false;
    if (!m_top->host)
        return;
    m_top->opened(); // each sub-menu whole, with the needed entries of those below it
    m_top->releaseHeld();
}

bool TTBItemView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        BuildSubmenus(); // before the press reaches anything that could open a menu
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

QAction *TTBItemView::ActionFor(const TTBCustomItem *item) const
{
    TLevel *level = nullptr;
    TLevel::TEntry *e = m_top ? m_top->locate(item, &level) : nullptr;
    if (!e)
        return nullptr;
    level->require();
    return e->action.data();
}

QMenu *TTBItemView::MenuFor(const TTBCustomItem *item) const
{
    TLevel *level = nullptr;
    TLevel::TEntry *e = m_top ? m_top->locate(item, &level) : nullptr;
    if (!e)
        return nullptr;
    level->require();
    if (e->child)
        e->child->require();
    return e->menu.data();
}

TTBItemView *TTBItemView::ViewOf(const QWidget *host)
{
    return host ? host->findChild<TTBItemView *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}
