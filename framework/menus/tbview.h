// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"
#include "framework/menus/tbitem.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>

class QAction;
class QMenu;
class QWidget;

// Shows the sub-items of a root item as the actions of a menu bar, tool bar
// or menu (each sub-menu a QMenu), and keeps them in step with the items: a
// changed item updates its action at once, an inserted or deleted one adds or
// drops its own action, a moved one rebuilds its level. The sub-menus right
// below the host are whole from the start; a deeper one makes its actions when
// the menu above it opens, or when ActionFor or MenuFor asks, and before that
// only those whose keys must work. Clicking an action clicks its item; opening
// a sub-menu tells its item. A child of the host widget; the root is borrowed
// and becomes the host's item tree (its parent component). A host that goes
// takes the actions and menus with it; a view that goes alone takes them out
// of the host. A view told to hold its sub-menus (HoldSubmenus) treats those
// right below the host as the deeper ones until BuildSubmenus. Main thread.
class FRAMEWORK_EXPORT TTBItemView : public QObject
{
    Q_OBJECT

public:
    TTBItemView(TTBCustomItem *root, QWidget *host);
    ~TTBItemView() override;

    TTBCustomItem *Root() const { return m_root; }
    QWidget *Host() const { return m_host; }
    // The action and the sub-menu that show an item below the root (the
    // sub-menu with its actions), made now if need be; null when none.
    QAction *ActionFor(const TTBCustomItem *item) const;
    QMenu *MenuFor(const TTBCustomItem *item) const;

    // Until BuildSubmenus, the sub-menus right below the host make no actions
    // (nor those below them), for a window whose menus nobody opens before a
    // moment it knows; told before the items come. The first press of a key
    // or mouse button anywhere in the application makes them first, before
    // the press reaches a widget or a shortcut (Qt reckons a sub-menu's size
    // before it tells the menu that it opens, and a key works only through an
    // action that is there); a sub-menu's own opening, ActionFor and MenuFor
    // make what they show.
    void HoldSubmenus();
    void BuildSubmenus();
    bool SubmenusHeld() const { return m_held; }

    // The view of a host widget, or null.
    static TTBItemView *ViewOf(const QWidget *host);

    struct TLevel;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_held = false;
    QPointer<TTBCustomItem> m_root;
    QPointer<QWidget> m_host;
    std::unique_ptr<TLevel> m_top;
};
