// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/freedoc/fdactions.h"

#include "framework/menus/tbitem.h"
#include "pymodules/zrnxmldocs/freedoc/fdediting.h"
#include "pymodules/zrnxmldocs/freedoc/fdundo.h"
#include "pymodules/zrnxmldocs/freedoc/freedoc.h"

#include <QtCore/QMetaObject>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QTextBlock>
#include <QtGui/QTextTable>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <map>

// ---- one action ----

TFreeDocAction::TFreeDocAction(QObject *owner, const QString &name, const QString &category,
                               const QString &caption)
    : QAction(caption, owner), m_category(category)
{
    setObjectName(name);
    // The keys work while the focus is in the window or in one of its children. That needs the
    // action to be added to the window, which TFreeDocActionList::Add does.
    setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(this, &QAction::triggered, this, [this] { Run(); });
}

void TFreeDocAction::SetShortCut(const QKeySequence &key)
{
    m_shortCut = key;
    applyKeys();
}

void TFreeDocAction::SetExtraKeys(const QList<QKeySequence> &keys)
{
    m_extraKeys = keys;
    applyKeys();
}

// The main key goes first, because QAction::shortcut() returns the first of the list. Undo gets
// Ctrl+Z and then Alt+Backspace. An empty main key is left out, so the first extra key takes its
// place.
void TFreeDocAction::applyKeys()
{
    QList<QKeySequence> keys;
    if (!m_shortCut.isEmpty())
        keys.append(m_shortCut);
    keys += m_extraKeys;
    setShortcuts(keys);
}

// The common way in for keys, pop-up entries and the items of the main menu. The action finds its
// list through the "FdList" property and is updated by the list's rules; without a list its own
// Update runs. An action that the update leaves disabled does nothing.
void TFreeDocAction::Run()
{
    // the state may be older than the last change: the update decides
    if (auto *list = qobject_cast<TFreeDocActionList *>(property("FdList").value<QObject *>()))
        list->UpdateAction(this);
    else if (Update)
        Update(this);
    if (isEnabled() && Execute)
        Execute(this);
}

// ---- the list ----

TFreeDocActionList::TFreeDocActionList(QWidget *window, const QString &name)
    : QObject(window), m_window(window)
{
    setObjectName(name);
}

// The action belongs to the window, not to the list. It goes into m_actions, which the searches
// and updates use, and into m_entries, which also holds the separators and so gives the order in
// the menu. The order of the Add calls is thus the order the user sees.
TFreeDocAction *TFreeDocActionList::Add(const QString &name, const QString &category, const QString &caption,
                                        const QKeySequence &shortcut, const TFreeDocAction::THandler &update,
                                        const TFreeDocAction::THandler &execute, int tag)
{
    auto *action = new TFreeDocAction(m_window, name, category, caption);
    // Stored as a plain QObject pointer, and the readers use the same type before they cast;
    // another type here would make them find no list.
    action->setProperty("FdList", QVariant::fromValue(static_cast<QObject *>(this)));
    action->Update = update;
    action->Execute = execute;
    action->SetTag(tag);
    action->SetShortCut(shortcut);
    m_window->addAction(action);
    m_actions.append(action);
    m_entries.append(action);
    return action;
}

void TFreeDocActionList::AddSeparator(const QString &category)
{
    // a separator is an entry without an action, remembered by its category
    m_entries.append(nullptr);
    m_separatorCategories.append(category);
}

TFreeDocAction *TFreeDocActionList::Find(const QString &name) const
{
    for (TFreeDocAction *a : m_actions)
        if (a->Name() == name)
            return a;
    return nullptr;
}

// The caption must match exactly, with its ampersand: "&Отменить" is found, "Отменить" is not. The
// first match wins.
TFreeDocAction *TFreeDocActionList::FindByCaption(const QString &caption) const
{
    const int i = IndexByCaption(caption);
    return i >= 0 ? m_actions.at(i) : nullptr;
}

int TFreeDocActionList::IndexByCaption(const QString &caption) const
{
    for (int i = 0; i < m_actions.size(); ++i)
        if (m_actions.at(i)->text() == caption)
            return i;
    return -1;
}

// The separators before the entry are counted, and the count is the index of the category. With
// undo, redo, separator, cut, separator, entry 4 has one separator before it and takes the second
// category. An index past the end gives an empty string.
QString TFreeDocActionList::SeparatorCategory(int entry) const
{
    int n = 0;
    for (int i = 0; i < entry && i < m_entries.size(); ++i)
        if (!m_entries.at(i))
            ++n;
    return m_separatorCategories.value(n);
}

// The list's OnUpdate comes first; when it returns true the action is settled and its own Update
// is skipped.
void TFreeDocActionList::UpdateAction(TFreeDocAction *action)
{
    if (OnUpdate && OnUpdate(action))
        return;
    if (action->Update)
        action->Update(action);
}

void TFreeDocActionList::UpdateAll()
{
    for (TFreeDocAction *a : m_actions)
        UpdateAction(a);
}

// ---- the families ----

namespace {

std::multimap<int, TFreeDocActionFamily> &fdActionFamilies()
{
    // A static inside the function is made on first use, so a family can register during the
    // static initialisation of any source file. The multimap keeps the families sorted by order
    // number and, for equal numbers, in the order of registration.
    static std::multimap<int, TFreeDocActionFamily> families;
    return families;
}

// The order of the menus in the bar. Categories that are not named here follow in the order in
// which the actions bring them.
const char *const s_fdCategories[] = {"Правка", "Таблица", "Формат", "Сервис", "Метки"};

// The action that stands for a category's menu itself.
QString fdMenuAction(const QString &category)
{
    if (category == QStringLiteral("Таблица"))
        return QStringLiteral("actTable");
    if (category == QStringLiteral("Метки"))
        return QStringLiteral("actLabe");
    return QString();
}

// A menu shows while something in it shows; the host's "Сервис", which the window's joins, always.
void fdFollowEntries(TTBCustomItem *menu, bool keep)
{
    // Submenus are settled before they are counted, so a submenu whose entries are all hidden does
    // not keep its parent visible. Separators do not count.
    bool any = false;
    for (int i = 0; i < menu->Count(); ++i) {
        TTBCustomItem *item = menu->Item(i);
        if (item->IsSubmenu())
            fdFollowEntries(item, false);
        any = any || (!item->IsSeparator() && item->Visible());
    }
    // A menu tied to an action also needs that action visible: hiding "actLabe" hides its menu
    // whatever the entries are. With keep set, neither condition matters.
    auto *own = menu->property("FdAction").value<TFreeDocAction *>();
    const bool visible = keep || (any && (!own || own->isVisible()));
    if (menu->Visible() != visible)
        menu->SetVisible(visible);
}

} // namespace

bool RegisterFreeDocActionFamily(int order, const TFreeDocActionFamily &install)
{
    // The constant result lets a registration stand as the initialiser of a static variable. A
    // window reads the families once, in Install, so a later registration does not reach windows
    // that are already installed.
    fdActionFamilies().emplace(order, install);
    return true;
}

// ---- the window's actions ----

TFreeDocActions::TFreeDocActions(TfmFreeDoc *window)
    : QObject(window), m_window(window),
      m_main(new TFreeDocActionList(window, QStringLiteral("aclsFDMainActions"))),
      m_small(new TFreeDocActionList(window, QStringLiteral("aclsFDSmallActions"))),
      m_richPopup(new QMenu(window)), m_controlPopup(new QMenu(window))
{
    setObjectName(QStringLiteral("FreeDocActions"));
    m_richPopup->setObjectName(QStringLiteral("tbpmRichEdit"));
    m_controlPopup->setObjectName(QStringLiteral("tbpmControlEdit"));
    // Only the main list has this hook; the actions of the small list go straight to their own
    // Update.
    m_main->OnUpdate = [this](TFreeDocAction *a) { return aclsFDMainActionsUpdate(a); };
}

TFreeDocActions::~TFreeDocActions() = default;

TFreeDocAction *TFreeDocActions::Action(const QString &name) const
{
    // The main list is searched first, so it wins when both lists hold the same name.
    TFreeDocAction *a = m_main->Find(name);
    return a ? a : m_small->Find(name);
}

// Runs once per window. The order matters: the families find the editing actions already present,
// and the menus are built from the finished list, so an action added afterwards gets no menu item.
void TFreeDocActions::Install()
{
    if (m_installed)
        return;
    m_installed = true;
    addEditActions();
    for (const auto &[order, install] : fdActionFamilies())
        install(m_window, this);
    buildMenus();
    // the keys find the actions' state as the focus left it
    connect(qApp, &QApplication::focusChanged, this, [this] { PostUpdateUI(); });
    UpdateUI();
}

// The actions are updated before the menus, because the items copy the visibility of their actions
// and fdFollowEntries counts what is visible. Clearing the flag first cancels a posted update that
// has not run yet, as this call does its work.
void TFreeDocActions::UpdateUI()
{
    m_updatePosted = false;
    m_main->UpdateAll();
    m_small->UpdateAll();
    UpdateStyleChecks();
    for (const auto &menu : m_menus)
        fdFollowEntries(menu.second, menu.first == QStringLiteral("Сервис"));
}

// Joins several requests into one update: three focus changes within one event give one timer and
// one UpdateUI. If UpdateUI has been called directly in between, the timer finds the flag cleared
// and does nothing.
void TFreeDocActions::PostUpdateUI()
{
    if (m_updatePosted)
        return;
    m_updatePosted = true;
    QTimer::singleShot(0, this, [this] {
        if (m_updatePosted)
            UpdateUI();
    });
}

void TFreeDocActions::UpdateStyleChecks()
{
    if (OnUpdateStyleChecks)
        OnUpdateStyleChecks(m_window);
}

// True means that the action is settled and its own Update must not run, which here is the case
// for hidden actions. The category is compared without outer spaces and without case.
bool TFreeDocActions::aclsFDMainActionsUpdate(TFreeDocAction *action)
{
    const QString category = action->Category().trimmed();
    if (category.compare(QStringLiteral("Формат"), Qt::CaseInsensitive) == 0) {
        // Bold and italic exist below format version 9: a document of version 8 shows them, one of
        // version 9 does not. Other actions of the category keep the visibility they have.
        if (action->Name() == QLatin1String("actFormatFontBold") ||
            action->Name() == QLatin1String("actFormatFontItalic"))
            action->setVisible(m_window->FormatVersion() < 9);
        return !action->isVisible();
    }
    if (category.compare(QStringLiteral("Метки"), Qt::CaseInsensitive) == 0) {
        // A negative value hides all label actions; 0 already shows them. The "go to current"
        // entry of the pop-up menu asks for exactly 1.
        action->setVisible(m_window->HasLabels() >= 0);
        return !action->isVisible();
    }
    return false;
}

void TFreeDocActions::actMainMenuExecute(QObject *sender)
{
    // a plain action of the window does nothing; an item of the host's menu refreshes
    if (!sender || qobject_cast<TFreeDocAction *>(sender))
        return;
    // The second pass goes through the menu items and updates the actions they carry, at any
    // depth.
    UpdateUI();
    for (const auto &menu : m_menus)
        UpdateItemActions(menu.second);
}

void TFreeDocActions::UpdateItemActions(TTBCustomItem *container)
{
    if (!container)
        return;
    // Descends into each item, also those without an action, since the entries below them may have
    // one.
    for (int i = 0; i < container->Count(); ++i) {
        TTBCustomItem *item = container->Item(i);
        if (auto *action = item->property("FdAction").value<TFreeDocAction *>())
            if (auto *list =
                    qobject_cast<TFreeDocActionList *>(action->property("FdList").value<QObject *>()))
                list->UpdateAction(action);
        UpdateItemActions(item);
    }
}

void TFreeDocActions::UpdateItemActions(QMenu *container)
{
    if (!container)
        return;
    for (QAction *a : container->actions()) {
        if (auto *action = qobject_cast<TFreeDocAction *>(a))
            if (auto *list =
                    qobject_cast<TFreeDocActionList *>(action->property("FdList").value<QObject *>()))
                list->UpdateAction(action);
        // A plain entry has no menu and passes null, which ends the recursion at the check above.
        UpdateItemActions(a->menu());
    }
}

TTBCustomItem *TFreeDocActions::MenuOf(const QString &category) const
{
    for (const auto &menu : m_menus)
        if (menu.first == category)
            return menu.second;
    return nullptr;
}

// Makes a menu item that follows the action: caption, enabled, checked and hint are copied now and
// after each change of the action. The action stays the single place where state is set; a value
// set on the item directly lasts until the next change.
TTBCustomItem *TFreeDocActions::mirror(TTBCustomItem *parent, TFreeDocAction *action)
{
    const bool submenu = action->OpensSubmenu();
    TTBCustomItem *item = submenu ? static_cast<TTBCustomItem *>(new TTBSubmenuItem(parent, action->text()))
                                  : new TTBItem(parent, action->text());
    // The first three characters of the action's name are replaced: "actEditCut" becomes
    // "tbiEditCut", and "actEditDocSign", which opens a submenu, becomes "tbsiEditDocSign".
    item->setObjectName((submenu ? QStringLiteral("tbsi") : QStringLiteral("tbi")) + action->Name().mid(3));
    item->setProperty("FdAction", QVariant::fromValue(action));
    const QPointer<TTBCustomItem> guard(item);
    const auto follow = [guard, action] {
        if (!guard)
            return;
        // the keys beside the caption, as a menu shows them
        const QKeySequence key = action->ShortCut();
        // The key follows a tab, so undo reads "&Отменить", tab, "Ctrl+Z". A submenu shows no key.
        guard->SetCaption(key.isEmpty() || guard->IsSubmenu()
                              ? action->text()
                              : action->text() + u'\t' + key.toString(QKeySequence::NativeText));
        guard->SetEnabled(action->isEnabled());
        // The visibility of a submenu also depends on its entries, so it is left to
        // fdFollowEntries.
        if (!guard->IsSubmenu())
            guard->SetVisible(action->isVisible());
        guard->SetChecked(action->isChecked());
        guard->SetHint(action->toolTip());
    };
    follow();
    // The item is the context of the connection, so Qt drops the connection when the item is
    // destroyed.
    connect(action, &QAction::changed, item, follow);
    if (submenu) {
        item->OnPopup = [this](TTBCustomItem *sender, bool) { actMainMenuExecute(sender); };
    } else {
        item->OnClick = [action](QObject *) { action->Run(); };
    }
    parent->Add(item);
    return item;
}

// Makes one menu per category, fills the menus from the entries of the main list, and adds those
// that got something to the window's main menu.
void TFreeDocActions::buildMenus()
{
    TTBCustomItem *root = m_window->MainMenu();
    QStringList order;
    for (const char *c : s_fdCategories)
        order.append(QString::fromUtf8(c));
    for (TFreeDocAction *a : m_main->Actions())
        if (!a->Category().isEmpty() && !order.contains(a->Category()))
            order.append(a->Category());
    for (const QString &category : order) {
        // the plain caption: a menu of the host's of that name takes the entries in
        auto *menu = new TTBSubmenuItem(root, category);
        // This action controls the visibility of the whole menu; for the same reason it gets no
        // entry of its own in the loop below.
        if (TFreeDocAction *own = m_main->Find(fdMenuAction(category)))
            menu->setProperty("FdAction", QVariant::fromValue(own));
        menu->setObjectName(QStringLiteral("tbsm") + category);
        menu->OnPopup = [this](TTBCustomItem *sender, bool) { actMainMenuExecute(sender); };
        m_menus.append({category, menu});
    }
    QHash<QString, TTBCustomItem *> made;
    const QList<TFreeDocAction *> &entries = m_main->Entries();
    for (int i = 0; i < entries.size(); ++i) {
        TFreeDocAction *a = entries.at(i);
        if (!a) {
            TTBCustomItem *menu = MenuOf(m_main->SeparatorCategory(i));
            // Skipped at the start of a menu and after another separator, so a category with
            // nothing before its separator does not begin with a line.
            if (menu && menu->Count() > 0 && !menu->Item(menu->Count() - 1)->IsSeparator())
                menu->Add(new TTBSeparatorItem(menu));
            continue;
        }
        if (a->Name() == fdMenuAction(a->Category()))
            continue; // the category's menu itself
        // A parent must stand before its children in the list, as only items already made are
        // found. An unknown or later parent puts the entry directly into the menu of its category.
        TTBCustomItem *parent =
            a->ParentName().isEmpty() ? MenuOf(a->Category()) : made.value(a->ParentName());
        if (!parent)
            parent = MenuOf(a->Category());
        if (parent)
            made.insert(a->Name(), mirror(parent, a));
    }
    // menus without entries stay out of the host's bar
    for (const auto &menu : m_menus)
        if (menu.second->Count() > 0)
            root->Add(menu.second);
}

// ---- the pop-up menus ----

QAction *AddPopupItem(QMenu *parent, QAction *action, int index, bool submenu)
{
    (void)index;
    if (!parent)
        return nullptr;
    // A null action asks for a separator. It is skipped in an empty menu and after another
    // separator, so callers may ask for one between groups without checking what was added.
    if (!action) {
        const QList<QAction *> present = parent->actions();
        if (present.isEmpty() || present.last()->isSeparator())
            return nullptr;
        return parent->addSeparator();
    }
    // The submenu starts empty and takes the caption and the enabled state as they are now. The
    // caller fills it through the menu() of the returned action.
    if (submenu) {
        auto *menu = parent->addMenu(action->text());
        menu->setObjectName(QStringLiteral("tbsi") + action->objectName().mid(3));
        menu->menuAction()->setEnabled(action->isEnabled());
        return menu->menuAction();
    }
    // The action itself is added, not a copy, so the entry shows its current state and triggers it
    // directly.
    parent->addAction(action);
    return action;
}

namespace {

// The rich editor under a widget of the window, or null.
TRichViewEdit *fdRichEditOf(QWidget *w)
{
    // The walk starts with the widget itself, so the editor passed directly is found too.
    for (; w; w = w->parentWidget())
        if (auto *editor = qobject_cast<TRichViewEdit *>(w))
            return editor;
    return nullptr;
}

} // namespace

// Rebuilds the menu for the place of the text cursor: in a table, on a label, or elsewhere. The
// result tells whether there is something to open.
bool TFreeDocActions::BuildRichEditPopup(QWidget *over, const QPoint &pos)
{
    QMenu *menu = m_richPopup;
    menu->clear();
    const auto add = [this, menu](const char *name) {
        // A name that neither list knows is skipped, so the menu also works when the family that
        // would add the action is not registered.
        if (TFreeDocAction *a = Action(QString::fromLatin1(name)))
            AddPopupItem(menu, a, 1, false);
    };
    const auto separator = [menu] { AddPopupItem(menu, nullptr, 1, false); };
    // Comes before the entries, because the choice between merge and split below reads the enabled
    // state.
    UpdateUI();
    add("actEditCut");
    add("actEditCopy");
    add("actEditPaste");
    add("actEditPasteSimple");
    add("actEditDelete");
    separator();
    add("actEditSelectAll");
    // a signature row's small button opens no menu
    bool onButton = false;
    if (TRichViewEdit *editor = fdRichEditOf(over)) {
        const QPoint at = over->mapTo(editor->viewport(), pos);
        QWidget *child = editor->viewport()->childAt(at);
        if (qobject_cast<QAbstractButton *>(child)) {
            onButton = true;
            menu->clear();
            return false;
        }
    }
    TRichViewEdit *editor = m_window->Editor();
    const QTextCursor cursor = editor->textCursor();
    bool labels = false;
    if (QTextTable *table = cursor.currentTable()) {
        (void)table;
        separator();
        // A read-only document does not offer the selection of the cell.
        if (!m_window->IsReadOnly()) {
            add("actTableSelectCellSelectAll");
            separator();
        }
        add("actTableInsertColLeft");
        add("actTableInsertColRight");
        separator();
        add("actTableInsertRowAbove");
        add("actTableInsertRowBelow");
        separator();
        add("actTableDeleteCols");
        add("actTableDeleteRows");
        separator();
        // The alignment entries are picked by the start of their name and a tag from 1 to 9, then
        // sorted by tag. Separators before 4 and 7 make three groups: 1 to 3, 4 to 6 and 7 to 9.
        if (TFreeDocAction *align = Action(QStringLiteral("actTableCellAlign"))) {
            QAction *entry = AddPopupItem(menu, align, 1, true);
            QMenu *sub = entry->menu();
            QList<TFreeDocAction *> nine;
            for (TFreeDocAction *a : m_main->Actions())
                if (a != align && a->Name().startsWith(QLatin1String("actTableCellAlign")) && a->Tag() >= 1 &&
                    a->Tag() <= 9)
                    nine.append(a);
            std::sort(nine.begin(), nine.end(),
                      [](TFreeDocAction *x, TFreeDocAction *y) { return x->Tag() < y->Tag(); });
            for (TFreeDocAction *a : nine) {
                if (a->Tag() == 4 || a->Tag() == 7)
                    AddPopupItem(sub, nullptr, 1, false);
                AddPopupItem(sub, a, 1, false);
            }
            separator();
        }
        // One of the two is shown: merge when the selection allows it, otherwise split, even if
        // split is disabled.
        TFreeDocAction *merge = Action(QStringLiteral("actTableMergeCells"));
        if (merge && merge->isEnabled())
            add("actTableMergeCells");
        else
            add("actTableSplitCells");
        add("actTableSplitTable");
    } else if (m_window->Editing()->CurrentItemIsLabel()) {
        labels = true;
        // On a label the entries added so far are replaced by the label commands, and the flag
        // keeps the find commands out. A table is tested first, so a label inside a table cell
        // gets the table menu.
        menu->clear();
        add("actLabelGotoPrev");
        add("actLabelGotoNext");
        separator();
        add("actLabelDelete");
        add("actLabelDeleteAll");
        separator();
        add("actLabelSelect");
        add("actLabeListSort");
        separator();
        add("actEditSelectAll");
    } else {
        separator();
        add("actTableInsert");
    }
    if (!labels) {
        separator();
        add("actEditFind");
        add("actEditFindNext");
        add("actEditReplace");
    }
    // Offered beside a label, not on one: the document must have labels, and the cursor must stand
    // on neither a control nor a label.
    if (m_window->HasLabels() == 1 && !onButton && !m_window->Editing()->CurrentItemIsControl() &&
        !m_window->Editing()->CurrentItemIsLabel()) {
        separator();
        add("actLabeGotoCurrent");
    }
    return !menu->isEmpty();
}

// The menu for the edit fields. An empty string in the list stands for a separator.
void TFreeDocActions::BuildControlEditPopup()
{
    QMenu *menu = m_controlPopup;
    menu->clear();
    UpdateUI();
    for (const char *name :
         {"actEditCut", "actEditCopy", "actEditPaste", "actEditDelete", "", "actEditSelectAll", "",
          "actEditSelectFromDict", "actEditSelectFromFrase", "actEditAddToFrase"}) {
        if (!*name) {
            AddPopupItem(menu, nullptr, 1, false);
            continue;
        }
        if (TFreeDocAction *a = Action(QString::fromLatin1(name)))
            AddPopupItem(menu, a, 1, false);
    }
    const QList<QAction *> present = menu->actions();
    // When none of the last three actions exists, the separator before them would end the menu, so
    // it is taken off.
    if (!present.isEmpty() && present.last()->isSeparator())
        menu->removeAction(present.last());
}

// ---- the editing and clipboard actions ----

namespace {

// The field that has the focus, or null.
TNvCustomEdit *fdFocusedField(TfmFreeDoc *w)
{
    // The window's own focus widget comes first: Qt remembers it while another window is active,
    // so the command still reaches the field last used. The application's focus widget is asked
    // only when the window has none.
    QWidget *focus = w->focusWidget();
    if (!focus)
        focus = QApplication::focusWidget();
    return IsFieldWindow(focus) ? static_cast<TNvCustomEdit *>(focus) : nullptr;
}

bool fdEditorActive(TfmFreeDoc *w)
{
    // True only when the focus lies inside this window's own editor; without a focus widget the
    // editing commands for the body are off.
    QWidget *focus = w->focusWidget();
    return focus && fdRichEditOf(focus) == w->Editor();
}

} // namespace

void TFreeDocActions::addEditActions()
{
    TfmFreeDoc *w = m_window;
    const QString edit = QStringLiteral("Правка");
    const auto plain = [](TFreeDocAction *a, bool on) { a->setEnabled(on); };
    TFreeDocAction *a = nullptr;

    a = m_main->Add(
        QStringLiteral("actEditUndo"), edit, QStringLiteral("&Отменить"),
        QKeySequence(QStringLiteral("Ctrl+Z")),
        [w, plain](TFreeDocAction *s) { plain(s, !w->IsReadOnly() && w->Undo()->CanUndo()); },
        [w](TFreeDocAction *) {
            if (w->IsReadOnly())
                return;
            // The focus moves to the body only when the next step belongs to it; a step of a field
            // leaves the focus where it is. Redo does the same.
            if (!w->Undo()->NextUndoIsField())
                w->Editor()->setFocus(Qt::OtherFocusReason);
            w->Undo()->Undo();
        });
    a->SetExtraKeys({QKeySequence(QStringLiteral("Alt+Backspace"))});
    a = m_main->Add(
        QStringLiteral("actEditRedo"), edit, QStringLiteral("Вернут&ь"),
        QKeySequence(QStringLiteral("Ctrl+Y")),
        [w, plain](TFreeDocAction *s) { plain(s, !w->IsReadOnly() && w->Undo()->CanRedo()); },
        [w](TFreeDocAction *) {
            if (w->IsReadOnly())
                return;
            if (!w->Undo()->NextRedoIsField())
                w->Editor()->setFocus(Qt::OtherFocusReason);
            w->Undo()->Redo();
        });
    a->SetExtraKeys(
        {QKeySequence(QStringLiteral("Shift+Alt+Backspace")), QKeySequence(QStringLiteral("Shift+Ctrl+Z"))});
    m_main->AddSeparator(edit);

    // cut and delete: a field's selection, or the editor's
    const auto cutUpdate = [w, plain](TFreeDocAction *s) {
        // Shared by cut and delete. A focused field decides alone: if nothing is selected in it,
        // the commands are off even when the body has a selection.
        bool on = false;
        if (!w->IsReadOnly()) {
            if (TNvCustomEdit *field = fdFocusedField(w))
                on = !field->isReadOnly() && field->hasSelectedText();
            else if (fdEditorActive(w))
                on = w->Editor()->textCursor().hasSelection();
        }
        plain(s, on);
    };
    a = m_main->Add(QStringLiteral("actEditCut"), edit, QStringLiteral("&Вырезать"),
                    QKeySequence(QStringLiteral("Ctrl+X")), cutUpdate, [w](TFreeDocAction *) {
                        if (w->IsReadOnly())
                            return;
                        if (TNvCustomEdit *field = fdFocusedField(w))
                            field->CutSelection();
                        else
                            w->Editing()->CutOrDelete(true);
                    });
    a->SetExtraKeys({QKeySequence(QStringLiteral("Shift+Del"))});
    a = m_main->Add(
        QStringLiteral("actEditCopy"), edit, QStringLiteral("&Копировать"),
        QKeySequence(QStringLiteral("Ctrl+C")),
        [w, plain](TFreeDocAction *s) {
            // There is no read-only check, so copying works in a read-only document too.
            if (TNvCustomEdit *field = fdFocusedField(w))
                plain(s, field->hasSelectedText());
            else
                plain(s, fdEditorActive(w) && w->Editor()->textCursor().hasSelection());
        },
        [w](TFreeDocAction *) {
            if (TNvCustomEdit *field = fdFocusedField(w)) {
                field->copy();
                return;
            }
            w->Editor()->copy();
            SetClipboardLocale(1049);
        });
    a->SetExtraKeys({QKeySequence(QStringLiteral("Ctrl+Ins"))});
    // Shared by paste and the simple paste mode: the document must be writable, and the focused
    // field or else the active editor must be able to take the clipboard.
    const auto pasteAllowed = [w]() {
        if (w->IsReadOnly())
            return false;
        if (TNvCustomEdit *field = fdFocusedField(w))
            return !field->isReadOnly() && field->CanPaste();
        return fdEditorActive(w) && w->Editor()->canPaste();
    };
    a = m_main->Add(
        QStringLiteral("actEditPaste"), edit, QStringLiteral("Вст&авить"),
        QKeySequence(QStringLiteral("Ctrl+V")),
        [plain, pasteAllowed](TFreeDocAction *s) { plain(s, pasteAllowed()); },
        [w](TFreeDocAction *) {
            if (w->IsReadOnly())
                return;
            if (TNvCustomEdit *field = fdFocusedField(w))
                field->PasteText();
            else
                w->Editing()->Paste();
        });
    a->SetExtraKeys({QKeySequence(QStringLiteral("Shift+Ins"))});
    a = m_main->Add(
        QStringLiteral("actEditPasteSimple"), edit, QStringLiteral("Ре&жим простой вставки"), QKeySequence(),
        [w, plain, pasteAllowed](TFreeDocAction *s) {
            plain(s, pasteAllowed());
            s->setChecked(w->Settings().SimplePaste);
        },
        [w](TFreeDocAction *s) {
            // The setting is toggled and the check mark copied from it, not the other way round. A
            // trigger through Qt flips the mark of a checkable action before Run, while a main
            // menu item calls Run directly; both must end with the mark equal to the setting.
            w->Settings().SimplePaste = !w->Settings().SimplePaste;
            s->setChecked(w->Settings().SimplePaste);
            w->Editing()->ApplyPasteMode();
        });
    a->setCheckable(true);
    m_main->Add(QStringLiteral("actEditDelete"), edit, QStringLiteral("&Удалить"),
                QKeySequence(QStringLiteral("Ctrl+Del")), cutUpdate, [w](TFreeDocAction *) {
                    if (w->IsReadOnly())
                        return;
                    if (TNvCustomEdit *field = fdFocusedField(w))
                        field->ClearSelection();
                    else
                        w->Editing()->CutOrDelete(false);
                });
    m_main->AddSeparator(edit);
    m_main->Add(
        QStringLiteral("actEditSelectAll"), edit, QStringLiteral("В&ыделить всё"),
        QKeySequence(QStringLiteral("Ctrl+A")),
        [w, plain](TFreeDocAction *s) {
            // On while something is still unselected: 3 of 5 characters selected enables it, 5 of
            // 5 does not, and an empty field has nothing to select.
            if (TNvCustomEdit *field = fdFocusedField(w))
                plain(s, field->selectedText().size() < field->text().size());
            else
                plain(s, fdEditorActive(w) && !w->Editor()->document()->isEmpty());
        },
        [w](TFreeDocAction *) {
            if (TNvCustomEdit *field = fdFocusedField(w)) {
                field->selectAll();
                return;
            }
            // the body is selected once the key is done (the window's message)
            QMetaObject::invokeMethod(
                w,
                [guard = QPointer<TfmFreeDoc>(w)] {
                    if (guard)
                        guard->Editing()->SelectBody(false);
                },
                Qt::QueuedConnection);
        });
    // listed by the pop-up; their handlers come with the find family
    for (const auto &[name, caption, key] : {std::tuple{"actEditFindNext", "Найти &далее", "F3"},
                                             std::tuple{"actEditReplace", "&Заменить...", "Ctrl+H"}}) {
        // A name already in the list is kept, so the action is not entered twice. The families run
        // after this function and find these entries by name; until one shows them they stay
        // hidden, in the pop-up menus as well.
        if (m_main->Find(QLatin1String(name)))
            continue;
        TFreeDocAction *hidden = m_main->Add(QLatin1String(name), edit, QString::fromUtf8(caption),
                                             QKeySequence(QLatin1String(key)));
        hidden->setVisible(false);
    }
    // the sub-menu actions
    const auto submenu = [this](const char *name, const char *category, const char *caption) {
        TFreeDocAction *s =
            m_main->Add(QLatin1String(name), QString::fromUtf8(category), QString::fromUtf8(caption));
        // Makes mirror() build a submenu, which other actions join by giving this name as their
        // parent. Execute hands over the action itself, and actMainMenuExecute returns at once for
        // it; the refresh comes from opening the menu item.
        s->SetOpensSubmenu(true);
        s->Execute = [this](TFreeDocAction *sender) { actMainMenuExecute(sender); };
    };
    // "actTable" and "actLabe" stand for the menus of their categories and get no entry of their
    // own. The other two become submenus, which fdFollowEntries hides while they have no visible
    // entry.
    submenu("actTable", "Таблица", "&Таблица");
    submenu("actEditDocSign", "Правка", "Подписи");
    submenu("actServiceImportFromMSOffice", "Сервис", "&Импорт из MS Офис");
    submenu("actLabe", "Метки", "&Метки");
}
