// SPDX-License-Identifier: GPL-3.0-or-later
// The window's actions of the commands beside editing: the signature rows,
// the calendar and the phrases of the fields, find, the text styles and the
// tables, each with its update and execute handler; the families of one
// handler pair are told apart by the action's tag.
#include "framework/menus/tbitem.h"
#include "pymodules/zrnxmldocs/freedoc/fdactions.h"
#include "pymodules/zrnxmldocs/freedoc/fdcommands.h"
#include "pymodules/zrnxmldocs/freedoc/fdfind.h"
#include "pymodules/zrnxmldocs/freedoc/fdtablecmds.h"
#include "pymodules/zrnxmldocs/freedoc/freedoc.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

namespace {

// Adds an action to the main list and marks it as the opener of a sub-menu. Children are not
// passed in: they attach later by giving this action's name to SetParentName, so the name must
// match exactly. With a null parent the entry stays directly in its category's menu.
TFreeDocAction *fdCmdSubmenu(TFreeDocActions *actions, const char *name, const char *category,
                             const char *caption, const char *parent)
{
    TFreeDocAction *s = actions->MainActions()->Add(QLatin1String(name), QString::fromUtf8(category),
                                                    QString::fromUtf8(caption));
    s->SetOpensSubmenu(true);
    if (parent)
        s->SetParentName(QLatin1String(parent));
    // The sender is passed on so that actMainMenuExecute can tell what the command came from. No
    // Update is set here; a caller that needs one assigns it to the returned action, as the cell
    // alignment sub-menu does.
    s->Execute = [actions](TFreeDocAction *sender) { actions->actMainMenuExecute(sender); };
    return s;
}

// Fills two lists: the menu entries in the main list, and the commands of the sign block's own
// buttons in the small list. The buttons go through actions rather than calling the commands
// directly, so a click passes the same enabled check as any other run.
void fdAddSignActions(TfmFreeDoc *w, TFreeDocActions *actions)
{
    TFreeDocActionList *main = actions->MainActions();
    const QString edit = QStringLiteral("Правка");
    // The helper captures by reference because it is used only inside this function. The handlers
    // given to it outlive the call, so they copy the window pointer; the actions are owned by that
    // window and do not outlast it.
    const auto add = [&](const char *name, const char *caption, const TFreeDocAction::THandler &update,
                         const TFreeDocAction::THandler &execute) {
        main->Add(QLatin1String(name), edit, QString::fromUtf8(caption), QKeySequence(), update, execute)
            ->SetParentName(QStringLiteral("actEditDocSign"));
    };
    add(
        "actEditDocSignAppend", "Добавить",
        [w](TFreeDocAction *s) { s->setEnabled(FdSignAppendEnabled(*w)); },
        [w](TFreeDocAction *) { FdSignAppend(*w); });
    add(
        "actEditDocSignDelete", "Удалить", [w](TFreeDocAction *s) { s->setEnabled(FdSignDeleteEnabled(*w)); },
        [w](TFreeDocAction *) { FdSignDelete(*w); });
    add(
        "actEditDocSignRemoveAll", "Убрать все",
        [w](TFreeDocAction *s) { s->setEnabled(FdSignRemoveAllEnabled(*w)); },
        [w](TFreeDocAction *) { FdSignRemoveAll(*w); });
    // the row buttons' list
    TFreeDocActionList *small = actions->SmallActions();
    // The row buttons depend only on the read-only state, unlike the menu entries above, which
    // each ask a rule of their own.
    const auto rowUpdate = [w](TFreeDocAction *s) { s->setEnabled(!w->IsReadOnly()); };
    small->Add(QStringLiteral("actDocSignRowAppend"), QString(), QStringLiteral("Добавить подпись"),
               QKeySequence(), rowUpdate, [w](TFreeDocAction *) { FdSignAppend(*w); });
    // The handler takes only the action, so the row to delete travels in the dynamic property
    // FdRow. When the property is unset the cast yields null, and that null is what
    // FdSignRowDelete receives.
    small->Add(QStringLiteral("actDocSignRowDelete"), QString(), QStringLiteral("Удалить подпись"),
               QKeySequence(), rowUpdate, [w](TFreeDocAction *s) {
                   FdSignRowDelete(*w, qobject_cast<TNvPanel *>(s->property("FdRow").value<QObject *>()));
               });
    // the sign block's buttons run them, the delete button naming its row
    w->OnSignRowAppend = [actions](TfmFreeDoc *) {
        // Run calls the update first and executes only if the action stays enabled, so a click in
        // a read-only window appends nothing.
        if (TFreeDocAction *a = actions->Action(QStringLiteral("actDocSignRowAppend")))
            a->Run();
    };
    w->OnSignRowDelete = [actions](TfmFreeDoc *, TNvPanel *row) {
        if (TFreeDocAction *a = actions->Action(QStringLiteral("actDocSignRowDelete"))) {
            // Must be set before Run, as the execute handler reads the row from here. It is stored
            // as a plain QObject pointer, the type the handler asks for.
            a->setProperty("FdRow", QVariant::fromValue<QObject *>(row));
            a->Run();
            // An invalid QVariant removes the property. The row may be gone after the command, so
            // its pointer must not stay on the action, nor be picked up by a later run.
            a->setProperty("FdRow", QVariant());
        }
    };
}

// These handlers hand the action itself to the commands as the sender. The two phrase entries
// share one enabled rule, so choosing a phrase (F3) and adding one (Ctrl+F3) are switched on and
// off together.
void fdAddFieldActions(TfmFreeDoc *w, TFreeDocActions *actions)
{
    TFreeDocActionList *main = actions->MainActions();
    const QString edit = QStringLiteral("Правка");
    main->AddSeparator(edit);
    main->Add(
        QStringLiteral("actEditSelectFromDict"), edit, QStringLiteral("Выбрать из справочника"),
        QKeySequence(Qt::Key_F4), [w](TFreeDocAction *s) { s->setEnabled(FdSelectFromDictEnabled(*w, s)); },
        [w](TFreeDocAction *s) { FdSelectFromDict(*w, s); });
    main->Add(
        QStringLiteral("actEditSelectFromFrase"), edit, QStringLiteral("Выбрать из списка фраз"),
        QKeySequence(Qt::Key_F3), [w](TFreeDocAction *s) { s->setEnabled(FdFraseEnabled(*w, s)); },
        [w](TFreeDocAction *s) { FdSelectFromFrase(*w, s); });
    main->Add(
        QStringLiteral("actEditAddToFrase"), edit, QStringLiteral("Добавить в список фраз"),
        QKeySequence(Qt::CTRL | Qt::Key_F3), [w](TFreeDocAction *s) { s->setEnabled(FdFraseEnabled(*w, s)); },
        [w](TFreeDocAction *s) { FdAddToFrase(*w, s); });
}

void fdAddFindActions(TfmFreeDoc *w, TFreeDocActions *actions)
{
    TFreeDocActionList *main = actions->MainActions();
    const auto update = [w](TFreeDocAction *s) { s->setEnabled(FdFindEnabled(*w)); };
    main->AddSeparator(QStringLiteral("Правка"));
    main->Add(QStringLiteral("actEditFind"), QStringLiteral("Правка"), QStringLiteral("&Найти..."),
              QKeySequence(QStringLiteral("Ctrl+F")), update, [w](TFreeDocAction *) { FdFindOpen(*w); });
}

// The window's tool bar: bold and italic, then the label "Стиль текста:" and
// the two styles as text. A button clicked ticks its action at once; the
// ticks are worked out again once the click is done, whatever it changed.
void fdAddFormatToolbar(TfmFreeDoc *w, TFreeDocActions *actions)
{
    // The four actions shown here must already be in the main list: the helper below uses the
    // result of Action() without a null test. That is why fdAddFormatActions calls this function
    // only after its two loops.
    QToolBar *bar = w->Toolbar();
    const auto button = [&](const char *name) {
        TFreeDocAction *a = actions->Action(QLatin1String(name));
        bar->addAction(a);
        // Qt flips a checkable action's tick before it emits triggered, so the tick may not match
        // the text after the command. PostUpdateUI waits until the events in hand are done and
        // then sets the ticks from the document's real state.
        QObject::connect(a, &QAction::triggered, actions, &TFreeDocActions::PostUpdateUI);
        QWidget *shown = bar->widgetForAction(a);
        // Replaces the three-letter prefix: actFormatFontBold gives a button named
        // tbiFormatFontBold. An action name without a three-letter prefix would lose part of its
        // name here.
        shown->setObjectName(QStringLiteral("tbi") + a->Name().mid(3));
        return shown;
    };
    QFont bold = bar->font();
    bold.setBold(true);
    button("actFormatFontBold")->setFont(bold);
    QFont italic = bar->font();
    italic.setItalic(true);
    button("actFormatFontItalic")->setFont(italic);
    // the separator goes with bold and italic (documents of version 9 on have neither)
    QAction *separator = bar->addSeparator();
    TFreeDocAction *boldAction = actions->Action(QStringLiteral("actFormatFontBold"));
    // Any change of the bold action, not only of its visibility, runs this, which is harmless as
    // the same value is simply set again. Italic is not watched, so the separator relies on both
    // being shown and hidden together. The separator is the context object, so the connection ends
    // with it.
    QObject::connect(boldAction, &QAction::changed, separator,
                     [separator, boldAction] { separator->setVisible(boldAction->isVisible()); });
    auto *label = new QLabel(QStringLiteral("Стиль текста:"), bar);
    label->setObjectName(QStringLiteral("lblStyleText"));
    label->setContentsMargins(4, 0, 4, 0);
    bar->addWidget(label);
    button("actFormatStyleBase");
    button("actFormatStyleTitle");
}

void fdAddFormatActions(TfmFreeDoc *w, TFreeDocActions *actions)
{
    TFreeDocActionList *main = actions->MainActions();
    const QString format = QStringLiteral("Формат");
    // bold and italic: one pair of handlers, the code is the tag
    const auto fontUpdate = [w](TFreeDocAction *s) {
        bool checked = false;
        s->setEnabled(FdFontStyleEnabled(*w, s->Tag(), &checked));
        s->setChecked(checked);
    };
    const auto fontExecute = [w](TFreeDocAction *s) {
        // Tested before the tick is flipped, so a read-only window keeps its tick unchanged.
        if (w->IsReadOnly())
            return;
        // Under Run the update has just set the tick to the state reported for the document, so
        // the flip starts from there: for text that is not bold the update gives false, this line
        // gives true, and FdFontStyle is then called with 1.
        s->setChecked(!s->isChecked());
        FdFontStyle(*w, s->Tag());
    };
    for (const auto &[name, caption, tag] : {std::tuple{"actFormatFontBold", "Полу&жирный", 1},
                                             std::tuple{"actFormatFontItalic", "&Курсив", 2}}) {
        TFreeDocAction *a = main->Add(QLatin1String(name), format, QString::fromUtf8(caption), QKeySequence(),
                                      fontUpdate, fontExecute, tag);
        // Needed for the tick set by the update to be shown.
        a->setCheckable(true);
    }
    main->AddSeparator(format);
    // Sets only the enabled state. The ticks of the two styles come from OnUpdateStyleChecks
    // below, which UpdateUI runs after the updates of all actions.
    const auto styleUpdate = [w](TFreeDocAction *s) { s->setEnabled(FdStyleTextEnabled(*w, s->Tag())); };
    const auto styleExecute = [w](TFreeDocAction *s) { FdStyleText(*w, s->Tag()); };
    for (const auto &[name, caption, tag] : {std::tuple{"actFormatStyleBase", "Обычный", 0},
                                             std::tuple{"actFormatStyleTitle", "Заголовок", 1}}) {
        TFreeDocAction *a = main->Add(QLatin1String(name), format, QString::fromUtf8(caption), QKeySequence(),
                                      styleUpdate, styleExecute, tag);
        a->setCheckable(true);
    }
    fdAddFormatToolbar(w, actions);
    // Both ticks come from a single FdStyleChecks call, the first for the base style and the
    // second for the title. No action group ties the two, so each is set explicitly, including
    // back to false.
    actions->OnUpdateStyleChecks = [actions](TfmFreeDoc *window) {
        const QPair<bool, bool> checks = FdStyleChecks(*window);
        if (TFreeDocAction *base = actions->Action(QStringLiteral("actFormatStyleBase")))
            base->setChecked(checks.first);
        if (TFreeDocAction *title = actions->Action(QStringLiteral("actFormatStyleTitle")))
            title->setChecked(checks.second);
    };
}

void fdAddTableActions(TfmFreeDoc *w, TFreeDocActions *actions)
{
    TFreeDocActionList *main = actions->MainActions();
    const QString table = QStringLiteral("Таблица");
    // Entries go under actTable unless another parent is named. The action is returned so that a
    // caller can go on to set it up, as the alignment loop does with setCheckable.
    const auto add = [&](const char *name, const char *caption, const TFreeDocAction::THandler &update,
                         const TFreeDocAction::THandler &execute, int tag = 0,
                         const char *parent = "actTable") -> TFreeDocAction * {
        TFreeDocAction *a = main->Add(QLatin1String(name), table, QString::fromUtf8(caption), QKeySequence(),
                                      update, execute, tag);
        a->SetParentName(QLatin1String(parent));
        return a;
    };
    // Turns a plain rule function into an update handler. Rule and window are captured by value
    // because the handler is called long after this function has returned.
    const auto enable = [w](bool (*rule)(TfmFreeDoc &)) {
        return [w, rule](TFreeDocAction *s) { s->setEnabled(rule(*w)); };
    };
    // The generic parameter accepts any routine callable with the window; whatever it returns is
    // dropped.
    const auto run = [w](auto routine) { return [w, routine](TFreeDocAction *) { routine(*w); }; };
    add("actTableInsert", "Вставить &таблицу...", enable(FdTableInsertEnabled), run(FdTableInsert));
    main->AddSeparator(table);
    // the rows and columns: one pair of handlers, the code by the sender
    const auto rowColUpdate = enable(FdTableRowsColsEnabled);
    // Zero and below are ignored: FdActionCodeOf gives -1 when no action matches the sender and 0
    // for an action added without a tag. The fdrc codes used as tags below must therefore be
    // positive.
    const auto rowColExecute = [w](TFreeDocAction *s) {
        const int code = FdActionCodeOf(*w, s);
        if (code > 0)
            FdTableRowsCols(*w, code);
    };
    add("actTableInsertColLeft", "Добавить столбец с&лева", rowColUpdate, rowColExecute, fdrcInsertColLeft);
    add("actTableInsertColRight", "Добавить столбец с&права", rowColUpdate, rowColExecute,
        fdrcInsertColRight);
    add("actTableInsertCols", "Добавить столбцы", rowColUpdate, rowColExecute, fdrcInsertCols);
    add("actTableInsertRowAbove", "Добавить строку &выше", rowColUpdate, rowColExecute, fdrcInsertRowAbove);
    add("actTableInsertRowBelow", "Добавить строку &ниже", rowColUpdate, rowColExecute, fdrcInsertRowBelow);
    add("actTableInsertRows", "Добавить строки", rowColUpdate, rowColExecute, fdrcInsertRows);
    main->AddSeparator(table);
    fdCmdSubmenu(actions, "actTableSelect", "Таблица", "&Выделить", "actTable");
    add("actTableSelectTable", "В&ыделить таблицу", enable(FdTableSelectTableEnabled),
        run(FdTableSelectTable), 0, "actTableSelect");
    add("actTableSelectCell", "Выделить &ячейку", enable(FdTableSelectCellEnabled), run(FdTableSelectCell), 0,
        "actTableSelect");
    add("actTableSelectCellSelectAll", "В&ыделить всё в ячейке", enable(FdTableSelectCellContentEnabled),
        run(FdTableSelectCellContent), 0, "actTableSelect");
    add("actTableSelectCols", "Выделить столб&цы", rowColUpdate, rowColExecute, fdrcSelectCols,
        "actTableSelect");
    add("actTableSelectRows", "Выделить стро&ки", rowColUpdate, rowColExecute, fdrcSelectRows,
        "actTableSelect");
    add("actTableDeleteCols", "Удалить ст&олбцы", rowColUpdate, rowColExecute, fdrcDeleteCols);
    add("actTableDeleteRows", "Удалить ст&роки", rowColUpdate, rowColExecute, fdrcDeleteRows);
    add("actTableDeleteTable", "&Удалить таблицу", enable(FdTableDeleteEnabled), run(FdTableDelete));
    main->AddSeparator(table);
    add("actTableMergeCells", "О&бъединить ячейки", enable(FdTableMergeEnabled), run(FdTableMerge));
    add("actTableSplitCells", "Р&азбить ячейки...", enable(FdTableSplitCellsEnabled), run(FdTableSplitCells));
    // the nine alignments: one pair of handlers, ticks by the first selected cell
    TFreeDocAction *align =
        fdCmdSubmenu(actions, "actTableCellAlign", "Таблица", "Выравнивание в ячейке", "actTable");
    // The opener stands for no single alignment, so it asks with code 0 and uses only the enabled
    // answer. The tick is discarded, as this action is not checkable.
    align->Update = [w](TFreeDocAction *s) {
        bool checked = false;
        s->setEnabled(FdTableCellAlignEnabled(*w, 0, &checked));
    };
    const auto alignUpdate = [w](TFreeDocAction *s) {
        bool checked = false;
        s->setEnabled(FdTableCellAlignEnabled(*w, FdActionCodeOf(*w, s), &checked));
        s->setChecked(checked);
    };
    // Only the codes 1 to 9 given out by the loop below get through, which also stops the 0 and -1
    // that FdActionCodeOf can return.
    const auto alignExecute = [w](TFreeDocAction *s) {
        const int code = FdActionCodeOf(*w, s);
        if (code >= 1 && code <= 9)
            FdTableCellAlign(*w, code);
    };
    // The position in this table decides the alignment code, so reordering the rows would change
    // what each entry does. A new caption must also differ from the others in the main list, since
    // FdActionCodeOf may look an action up by its caption.
    const char *const alignments[][2] = {{"actTableCellAlignTopLeft", "Сверху по &левому краю"},
                                         {"actTableCellAlignTopCenter", "Сверху по &центру"},
                                         {"actTableCellAlignTopRight", "Сверху по &правому краю"},
                                         {"actTableCellAlignMiddleLeft", "По&середине по левому краю"},
                                         {"actTableCellAlignMiddleCenter", "Посере&дине по центру"},
                                         {"actTableCellAlignMiddleRight", "Посередине по пра&вому краю"},
                                         {"actTableCellAlignBottomLeft", "С&низу по левому краю"},
                                         {"actTableCellAlignBottomCenter", "Сни&зу по центру"},
                                         {"actTableCellAlignBottomRight", "Снизу по право&му краю"}};
    for (int i = 0; i < 9; ++i) {
        // Separates the top, middle and bottom groups: one separator goes in before the fourth
        // entry and one before the seventh.
        if (i == 3 || i == 6)
            main->AddSeparator(table);
        // The code is the index plus one: index 0, top left, gets 1; index 4, middle center, gets
        // 5; index 8, bottom right, gets 9.
        add(alignments[i][0], alignments[i][1], alignUpdate, alignExecute, i + 1, "actTableCellAlign")
            ->setCheckable(true);
    }
    add("actTableSplitTable", "&Разбить таблицу", enable(FdTableSplitEnabled), run(FdTableSplit));
    fdCmdSubmenu(actions, "actTableConvert", "Таблица", "Преобразовать", "actTable");
    add("actTableConvertRowsToHeadFoot", "Колонтиту&л", enable(FdTableRowsToHeadFootEnabled),
        run(FdTableRowsToHeadFoot), 0, "actTableConvert");
    add("actTableConvertHeadFootToRows", "Обы&чная строка", enable(FdTableHeadFootToRowsEnabled),
        run(FdTableHeadFootToRows), 0, "actTableConvert");
    add("actTableConvertTableToText", "Та&блицу в текст", enable(FdTableToTextEnabled), run(FdTableToText), 0,
        "actTableConvert");
    main->AddSeparator(table);
    // Uses the enabled rule of Find, not one of the table rules, because it searches for a table
    // instead of working on a selected one.
    add(
        "actTableNextFind", "Найти следующую", [w](TFreeDocAction *s) { s->setEnabled(FdFindEnabled(*w)); },
        run(FdNextTable));
}

// The calls are in menu order: entries of one category appear in the order added, so in "Правка"
// the signature rows come first, then the field commands, then find.
void fdAddCommandActions(TfmFreeDoc *w, TFreeDocActions *actions)
{
    fdAddSignActions(w, actions);
    fdAddFieldActions(w, actions);
    fdAddFindActions(w, actions);
    fdAddFormatActions(w, actions);
    fdAddTableActions(w, actions);
}

// Runs during static initialization, so the family is registered before a window installs its
// actions. The constant exists only to make that call happen; 200 places the family among the
// others by order.
const bool s_fdCommandActions = RegisterFreeDocActionFamily(200, &fdAddCommandActions);

} // namespace

// Finds the command code for a sender that may be one of the window's actions or an item of the
// host's menu. Returns the tag, or -1 when the sender is null, of another type, without a caption,
// or matches no action.
int FdActionCodeOf(TfmFreeDoc &window, QObject *sender)
{
    // Must come before the QAction test, since a TFreeDocAction is a QAction too. Its tag is
    // exact, while the caption search cannot tell apart two actions with the same caption.
    if (auto *action = qobject_cast<TFreeDocAction *>(sender))
        return action->Tag();
    // an item of the host's main menu: the action of that caption
    QString caption;
    if (auto *item = qobject_cast<TTBCustomItem *>(sender))
        caption = item->Caption();
    else if (auto *action = qobject_cast<QAction *>(sender))
        caption = action->text();
    if (caption.isEmpty())
        return -1;
    // Only the main list is searched, so the sign block's row actions are not found this way. An
    // action found without a tag gives 0, which callers have to treat apart from a real code.
    TFreeDocAction *found = window.Actions()->MainActions()->FindByCaption(caption);
    return found ? found->Tag() : -1;
}
