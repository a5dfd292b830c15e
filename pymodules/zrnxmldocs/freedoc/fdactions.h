// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How a file adds an action family: it registers an installer once per process,
//   static const bool s_fdMyActions = RegisterFreeDocActionFamily(200, &AddMyActions);
// and the installer calls TFreeDocActionList::Add on the window's MainActions() (or SmallActions()).
// Every action shows in the window's menu of its category ("Правка", "Таблица", "Формат", "Сервис",
// "Метки"; another category gets a menu of its own after those) in the order added, under the action
// named by SetParentName when it has one; the editor's pop-up takes the entries it lists by action name.

#include "pymodules/pymodules_global.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtGui/QAction>
#include <QtGui/QKeySequence>

#include <functional>

class QMenu;
class QWidget;
class TTBCustomItem;
class TfmFreeDoc;
class TFreeDocActions;

// One action of the window: a QAction with its category, tag, extra keys and
// its update and execute handlers (the sending action is their argument).
class FREEDOC_EXPORT TFreeDocAction : public QAction
{
    Q_OBJECT

public:
    using THandler = std::function<void(TFreeDocAction *)>;
    TFreeDocAction(QObject *owner, const QString &name, const QString &category, const QString &caption);

    QString Name() const { return objectName(); }
    QString Category() const { return m_category; }
    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }
    // The action whose sub-menu holds this one (empty: the category's menu).
    QString ParentName() const { return m_parent; }
    void SetParentName(const QString &name) { m_parent = name; }
    // Keys beside the shortcut ("Alt+BkSp" and the like); they run the action too.
    QList<QKeySequence> ExtraKeys() const { return m_extraKeys; }
    void SetExtraKeys(const QList<QKeySequence> &keys);
    QKeySequence ShortCut() const { return m_shortCut; }
    void SetShortCut(const QKeySequence &key);
    // An action that opens a sub-menu (its entries are the actions naming it as parent).
    bool OpensSubmenu() const { return m_submenu; }
    void SetOpensSubmenu(bool on) { m_submenu = on; }

    THandler Update;
    THandler Execute;
    // The update, then the execute handler when the action stays enabled.
    void Run();

private:
    void applyKeys();

    QString m_category;
    QString m_parent;
    int m_tag = 0;
    bool m_submenu = false;
    QKeySequence m_shortCut;
    QList<QKeySequence> m_extraKeys;
};

// An action list: the actions in the order added, the list-wide update run
// before each action's own (it answers true when the update is handled, and
// the action's own update is then skipped).
class FREEDOC_EXPORT TFreeDocActionList : public QObject
{
    Q_OBJECT

public:
    TFreeDocActionList(QWidget *window, const QString &name);

    // A new action owned by the window; the shortcut and extra keys work
    // while the focus is in the window.
    TFreeDocAction *Add(const QString &name, const QString &category, const QString &caption,
                        const QKeySequence &shortcut = QKeySequence(),
                        const TFreeDocAction::THandler &update = nullptr,
                        const TFreeDocAction::THandler &execute = nullptr, int tag = 0);
    // A separator in the category's menu after what is there.
    void AddSeparator(const QString &category);
    TFreeDocAction *Find(const QString &name) const;
    TFreeDocAction *FindByCaption(const QString &caption) const;
    // The index of the first action of that caption; -1 when none.
    int IndexByCaption(const QString &caption) const;
    const QList<TFreeDocAction *> &Actions() const { return m_actions; }
    // Separators are null entries.
    const QList<TFreeDocAction *> &Entries() const { return m_entries; }
    // The category of the separator at that entry.
    QString SeparatorCategory(int entry) const;

    std::function<bool(TFreeDocAction *)> OnUpdate;
    // The list-wide update, then the action's own.
    void UpdateAction(TFreeDocAction *action);
    void UpdateAll();

private:
    QWidget *m_window;
    QList<TFreeDocAction *> m_actions;
    QList<TFreeDocAction *> m_entries;
    QStringList m_separatorCategories;
};

// An installer of an action family; families run in the order of `order`.
using TFreeDocActionFamily = std::function<void(TfmFreeDoc *window, TFreeDocActions *actions)>;
FREEDOC_EXPORT bool RegisterFreeDocActionFamily(int order, const TFreeDocActionFamily &install);

// The window's actions, menus and pop-up menus.
class FREEDOC_EXPORT TFreeDocActions : public QObject
{
    Q_OBJECT

public:
    explicit TFreeDocActions(TfmFreeDoc *window);
    ~TFreeDocActions() override;

    TfmFreeDoc *Window() const { return m_window; }
    TFreeDocActionList *MainActions() const { return m_main; }
    TFreeDocActionList *SmallActions() const { return m_small; }
    TFreeDocAction *Action(const QString &name) const;
    // The editor's pop-up and the fields' pop-up.
    QMenu *RichEditPopup() const { return m_richPopup; }
    QMenu *ControlEditPopup() const { return m_controlPopup; }

    // Runs the families and builds the window's menus (once).
    void Install();
    // All actions, then the style ticks.
    void UpdateUI();
    // UpdateUI once the events in hand are done.
    void PostUpdateUI();
    // The hook of the text-style ticks (the text-style family sets it).
    std::function<void(TfmFreeDoc *)> OnUpdateStyleChecks;
    void UpdateStyleChecks();
    // The list-wide update of the main list.
    bool aclsFDMainActionsUpdate(TFreeDocAction *action);
    // The sub-menu actions: from a menu item of the host's main menu, UpdateUI
    // and the update of the window's menu items.
    void actMainMenuExecute(QObject *sender);
    // The update of every action below a menu item, sub-menus included.
    void UpdateItemActions(TTBCustomItem *container);
    void UpdateItemActions(QMenu *container);
    // The window's menus merged into the host's while it is docked.
    TTBCustomItem *MenuOf(const QString &category) const;

    // Rebuilds the editor's pop-up for a point of `over` (a rich editor of the
    // window); false when it is not to open (a signature row's button).
    bool BuildRichEditPopup(QWidget *over, const QPoint &pos);
    // The fields' pop-up for a field.
    void BuildControlEditPopup();

private:
    void buildMenus();
    TTBCustomItem *mirror(TTBCustomItem *parent, TFreeDocAction *action);
    void addEditActions();

    TfmFreeDoc *m_window;
    TFreeDocActionList *m_main;
    TFreeDocActionList *m_small;
    QMenu *m_richPopup;
    QMenu *m_controlPopup;
    QList<QPair<QString, TTBCustomItem *>> m_menus;
    bool m_installed = false;
    bool m_updatePosted = false;
};

// A pop-up entry for the action (a sub-menu with its children when `submenu`),
// or without an action a separator unless the menu is empty or ends with one;
// null for a null parent or a separator left out.
FREEDOC_EXPORT QAction *AddPopupItem(QMenu *parent, QAction *action, int index, bool submenu);
