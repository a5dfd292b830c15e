// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/menus/editmenu_func.h"

#include "framework/grids/dbgrid.h"
#include "framework/grids/gridutils.h"
#include "framework/menus/tbitem.h"
#include "framework/menus/zrn_menus.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/encoding/codepage.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QMimeData>
#include <QtCore/QThread>
#include <QtGui/QAction>
#include <QtGui/QBitmap>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QTextEdit>

#include <memory>

namespace {

// Puts the editing commands on Qt menus and tool bar menus and runs them on the control that has
// the keyboard focus. One table feeds the three insert functions; an item carries its command as a
// tag, and a click passes through EditCommandClick to RunEditCommand. The focus is looked up again
// for each state query and each command, so the menus hold no target. Grids with tag 10 use their
// own clipboard methods, text editors use Qt's, and other controls get a key press. The clipboard
// functions add a Russian locale entry beside the text.
struct TEditMenuCommand
{
    // Kept on the finished item and read back by editTagOf; it is the only link from an item to
    // its command.
    int tag;
    const char *caption;
    const char *shortCut;
    const char *alternate; // nullptr: no shortcut on the hidden item
    const char *glyph;     // nullptr: no image
};

// The order of the rows is the order of the items in the menus.
const TEditMenuCommand s_editCommands[] = {
    {ecCopy, "Копировать", "Ctrl+C", "Ctrl+Ins", "BMP_EDIT_COPY"},
    {ecCut, "Вырезать", "Ctrl+X", "Shift+Del", "BMP_EDIT_CUT"},
    {ecPaste, "Вставить", "Ctrl+V", "Shift+Ins", "BMP_EDIT_PASTE"},
    {ecSelectAll, "Выделить все", "Ctrl+A", "Ctrl+A", nullptr},
    {ecDeleteContents, "Удалить содержимое", "Shift+Del", nullptr, nullptr},
};

QString editCaption(const TEditMenuCommand &c)
{
    return QString::fromUtf8(c.caption);
}

// Tells the hidden twin from the visible item, as in "Вырезать 2". The delete command has no
// second shortcut and keeps its plain caption.
QString editAlternateCaption(const TEditMenuCommand &c)
{
    return c.tag == ecDeleteContents ? editCaption(c) : editCaption(c) + QStringLiteral(" 2");
}

// The glyph cache: bitmap resources by name, loaded once for the process.
// A missing resource gives a null pixmap (the item has no image).
QPixmap editGlyph(const char *name)
{
    static QHash<QString, QPixmap> s_cache;
    if (!name)
        return QPixmap();
    const QString key = QString::fromLatin1(name);
    auto it = s_cache.find(key);
    if (it == s_cache.end()) {
        QPixmap pixmap;
        // The .bmp file is tried only when the .png did not load.
        for (const char *ext : {".png", ".bmp"})
            if (pixmap.isNull())
                pixmap.load(QStringLiteral(":/images/") + key + QString::fromLatin1(ext));
        if (!pixmap.isNull()) {
            // The top-left pixel's colour is the transparent one.
            QImage image = pixmap.toImage().scaled(16, 16);
            // The pixmap is remade from the scaled image because a mask must have the same size as
            // its pixmap. The scaling does not smooth, so the key colour is not blended with its
            // neighbours and still matches exactly.
            pixmap = QPixmap::fromImage(image);
            pixmap.setMask(QBitmap::fromImage(image.createMaskFromColor(image.pixel(0, 0))));
        }
        // A failed load is stored too, so a missing resource is looked for only once.
        it = s_cache.insert(key, pixmap);
    }
    return it.value();
}

// Finds the command of a clicked object: the tag of the tool bar item behind an action, the item's
// own tag, or the "Tag" property that editMakeAction sets. The answer is 0 when there is no source
// item, no property or no sender.
int editTagOf(QObject *sender)
{
    if (auto *action = dynamic_cast<TZRN_TBAction *>(sender))
        return action->Source() ? action->Source()->Tag() : 0;
    if (auto *item = qobject_cast<TTBCustomItem *>(sender))
        return item->Tag();
    return sender ? sender->property("Tag").toInt() : 0;
}

// Holds only while the ec constants run without foreign values from ecCopy to ecDeleteContents.
bool editIsCommand(int tag)
{
    return tag >= ecCopy && tag <= ecDeleteContents;
}

QAction *editMakeAction(QObject *context, QMenu *menu, const TEditMenuCommand &c)
{
    auto *action = new QAction(editCaption(c), menu);
    action->setShortcut(QKeySequence(QString::fromLatin1(c.shortCut)));
    action->setProperty("Tag", c.tag);
    const QPixmap glyph = editGlyph(c.glyph);
    if (!glyph.isNull())
        action->setIcon(QIcon(glyph));
    // The connection ends when the context object is destroyed; without a context the menu takes
    // that part.
    QObject::connect(action, &QAction::triggered, context ? context : menu,
                     [action] { EditCommandClick(action); });
    return action;
}

// Makes either the visible item or its hidden twin, which has the same tag and image and is there
// to carry the second shortcut.
TTBCustomItem *editMakeItem(QObject *context, TTBCustomItem *parent, const TEditMenuCommand &c, bool hidden)
{
    auto *item = new TTBItem(parent, hidden ? editAlternateCaption(c) : editCaption(c));
    const char *keys = hidden ? c.alternate : c.shortCut;
    item->SetShortCut(keys ? TextToShortCut(QString::fromLatin1(keys)) : 0);
    item->SetTag(c.tag);
    item->SetVisible(!hidden);
    const QPixmap glyph = editGlyph(c.glyph);
    if (!glyph.isNull()) {
        // The image list belongs to the item, so it goes away with it.
        auto *images = new TImageList(16, 16, item);
        item->SetImages(images);
        item->SetImageIndex(images->Add(glyph));
    }
    QPointer<QObject> owner(context);
    item->OnClick = [owner](QObject *sender) {
        (void)owner;
        EditCommandClick(sender);
    };
    return item;
}

// ---- the focused control ----

QWidget *editFocused()
{
    return QApplication::focusWidget();
}

// The clipboard grid: a grid with tag 10 that allows copying; for copy,
// cut and delete it must also have a selection.
TDBGridEh *editClipboardGrid(QWidget *focus, bool needSelection)
{
    // The cast gives null for a null focus as well, so callers may pass the focus untested.
    auto *grid = qobject_cast<TDBGridEh *>(focus);
    if (!grid || grid->Tag() != 10 || !(grid->EditActions() & geaCopyEh))
        return nullptr;
    if (needSelection && grid->SelectionType() == gstNone)
        return nullptr;
    return grid;
}

// A text edit control, else the in-place editor of a grid that is editing.
QWidget *editTextEditor(QWidget *focus)
{
    if (!focus)
        return nullptr;
    if (qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus) ||
        qobject_cast<QPlainTextEdit *>(focus))
        return focus;
    if (auto *grid = qobject_cast<TDBGridEh *>(focus))
        return grid->InplaceEditor();
    return nullptr;
}

// The callers only test the result for being empty. A text editor answers with its real selection,
// and an in-place editor is asked before the grid that holds it.
QString editSelectedText(QWidget *focus)
{
    if (QWidget *editor = editTextEditor(focus)) {
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            return line->selectedText();
        if (auto *text = qobject_cast<QTextEdit *>(editor))
            return text->textCursor().selectedText();
        if (auto *plain = qobject_cast<QPlainTextEdit *>(editor))
            return plain->textCursor().selectedText();
    }
    if (auto *grid = qobject_cast<TDBGridEh *>(focus)) {
        // Without a text editor the whole current cell counts as selected, but only while at most
        // one record is selected; with two or more the result is empty.
        if (grid->SelectedRecNos().size() <= 1)
            if (TField *f = grid->SelectedField())
                return f->DisplayText();
    }
    return QString();
}

// Looks at the current cell whatever the number of selected records, so Copy stays enabled where
// editSelectedText gives nothing because several are selected.
bool editGridFieldNotEmpty(QWidget *focus)
{
    auto *grid = qobject_cast<TDBGridEh *>(focus);
    TField *f = grid ? grid->SelectedField() : nullptr;
    return f && !f->IsNull() && !f->DisplayText().isEmpty();
}

bool editCanModify(QWidget *focus)
{
    // A clipboard grid counts as modifiable at once; the read-only test below is for text editors.
    if (editClipboardGrid(focus, false))
        return true;
    QWidget *editor = editTextEditor(focus);
    if (!editor)
        return false;
    // The line edit of a combo box is its child, so the parents are searched too: text in a box
    // that is not editable must not be changed.
    for (QWidget *w = editor; w; w = w->parentWidget())
        if (auto *combo = qobject_cast<QComboBox *>(w))
            if (!combo->isEditable())
                return false;
    // An editor without a readOnly property counts as writable.
    const QVariant readOnly = editor->property("readOnly");
    return !(readOnly.isValid() && readOnly.toBool());
}

// The stand-in of the window messages: the control's own command, else the key.
void editSendCommand(QWidget *focus, int command)
{
    // The focus must not be null, since the fallback below sends it an event; the callers test
    // this. Any command other than copy and cut is treated as paste.
    QWidget *editor = editTextEditor(focus);
    if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        command == ecCopy ? line->copy() : command == ecCut ? line->cut() : line->paste();
        return;
    }
    if (auto *text = qobject_cast<QTextEdit *>(editor)) {
        command == ecCopy ? text->copy() : command == ecCut ? text->cut() : text->paste();
        return;
    }
    if (auto *plain = qobject_cast<QPlainTextEdit *>(editor)) {
        command == ecCopy ? plain->copy() : command == ecCut ? plain->cut() : plain->paste();
        return;
    }
    const QKeySequence::StandardKey key = command == ecCopy  ? QKeySequence::Copy
                                          : command == ecCut ? QKeySequence::Cut
                                                             : QKeySequence::Paste;
    // The sequence is empty when the platform binds no key to the command, and seq[0] would then
    // have nothing to return.
    const QKeySequence seq(key);
    if (seq.isEmpty())
        return;
    const QKeyCombination combo = seq[0];
    QKeyEvent press(QEvent::KeyPress, combo.key(), combo.keyboardModifiers());
    QCoreApplication::sendEvent(focus, &press);
}

QClipboard *editOpenClipboard()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        throw EZRNError(QStringLiteral("Не могу инициализировать буфер обмена"));
    return clipboard;
}

} // namespace

// ---- inserting the items ----

void InsertEditMenuItems(QObject *context, QMenu *menu, bool atEnd)
{
    // Left null when atEnd is set or no action is visible; insertActions then appends the block.
    QAction *before = nullptr;
    if (!atEnd) {
        const QList<QAction *> actions = menu->actions();
        for (auto it = actions.rbegin(); it != actions.rend(); ++it)
            if ((*it)->isVisible()) {
                before = *it;
                break;
            }
    }
    // The block has a separator at both ends. Before the last visible action, Open, Save, Exit
    // becomes Open, Save, separator, the commands, separator, Exit.
    QList<QAction *> block;
    auto *first = new QAction(menu);
    first->setSeparator(true);
    block.append(first);
    for (const TEditMenuCommand &c : s_editCommands)
        block.append(editMakeAction(context, menu, c));
    auto *last = new QAction(menu);
    last->setSeparator(true);
    block.append(last);
    menu->insertActions(before, block);
}

void InsertEditMenuItemsTB(QObject *context, TTBCustomItem *menu, bool atEnd)
{
    // Starts as the append position and moves only when a visible item is found. With A, B and a
    // hidden C it becomes 1, so the block goes between A and B.
    int pos = menu->Count();
    if (!atEnd)
        for (int i = menu->Count() - 1; i >= 0; --i)
            if (menu->Item(i)->Visible()) {
                pos = i;
                break;
            }
    // Must be worked out before the inserts below, which change both pos and Count.
    const bool appended = pos == menu->Count();
    // An empty menu gets no leading separator.
    if (menu->Count() > 0)
        menu->Insert(pos++, new TTBSeparatorItem(menu));
    // Each command takes two places, the visible item and then its hidden twin, and pos moves past
    // both so that the table's order is kept.
    for (const TEditMenuCommand &c : s_editCommands) {
        menu->Insert(pos++, editMakeItem(context, menu, c, false));
        menu->Insert(pos++, editMakeItem(context, menu, c, true));
    }
    // Closes the block towards the item that follows it; a block asked for at the end has none.
    if (!atEnd) {
        if (appended)
            menu->Add(new TTBSeparatorItem(menu));
        else
            menu->Insert(pos, new TTBSeparatorItem(menu));
    }
}

void InsertEditSubmenuItems(QObject *context, TTBCustomItem *submenu)
{
    // The commands go at the end of the submenu, so one separator from the earlier items is enough
    // and none is needed when it was empty.
    if (submenu->Count() > 0)
        submenu->Add(new TTBSeparatorItem(submenu));
    for (const TEditMenuCommand &c : s_editCommands) {
        submenu->Add(editMakeItem(context, submenu, c, false));
        submenu->Add(editMakeItem(context, submenu, c, true));
    }
}

// ---- states and commands ----

bool EditCommandEnabled(int command)
{
    QWidget *focus = editFocused();
    switch (command) {
    case ecCopy:
        // Either test is enough: the first covers selected text, the second a filled cell of a
        // grid.
        return focus && (!editSelectedText(focus).isEmpty() || editGridFieldNotEmpty(focus));
    case ecCut:
    case ecDeleteContents:
        // Both commands remove text, so they need a selection and a control that may be changed.
        return focus && !editSelectedText(focus).isEmpty() && editCanModify(focus);
    case ecPaste: {
        const QMimeData *mime =
            QGuiApplication::clipboard() ? QGuiApplication::clipboard()->mimeData() : nullptr;
        // Asks for text on the clipboard; a picture alone leaves Paste disabled.
        return mime && mime->hasText() && focus && editCanModify(focus);
    }
    case ecSelectAll: {
        if (!focus)
            return false;
        if (editTextEditor(focus))
            return true;
        auto *grid = qobject_cast<TDBGridEh *>(focus);
        // A grid without a text editor of its own can select everything only when it allows
        // several rows and is not editing.
        return grid && !grid->Editing() && grid->MultiSelect();
    }
    default:
        return false;
    }
}

void UpdateEditMenuStates(QObject *context, QObject *menu)
{
    (void)context;
    // A tool bar action stands for its source item, whose children are the ones to update. A null
    // source ends in an empty list below and changes nothing.
    if (auto *action = dynamic_cast<TZRN_TBAction *>(menu))
        menu = action->Source();
    if (auto *item = qobject_cast<TTBCustomItem *>(menu)) {
        // Only direct children are visited, and items with other tags keep their state. Hidden
        // twins are updated along with the visible items.
        for (int i = 0; i < item->Count(); ++i)
            if (editIsCommand(item->Item(i)->Tag()))
                item->Item(i)->SetEnabled(EditCommandEnabled(item->Item(i)->Tag()));
        return;
    }
    QList<QAction *> actions;
    if (auto *qmenu = qobject_cast<QMenu *>(menu))
        actions = qmenu->actions();
    else if (auto *qaction = qobject_cast<QAction *>(menu); qaction && qaction->menu())
        actions = qaction->menu()->actions();
    for (QAction *a : actions) {
        const int tag = a->property("Tag").toInt();
        if (editIsCommand(tag))
            a->setEnabled(EditCommandEnabled(tag));
    }
}

void EditCommandClick(QObject *sender)
{
    RunEditCommand(editTagOf(sender));
}

void RunEditCommand(int command)
{
    QWidget *focus = editFocused();
    switch (command) {
    case ecCopy:
    case ecCut: {
        if (!focus)
            return; // no focused window: nothing, and no locale entry
        // While a grid edits a cell, Copy goes to the in-place editor through editSendCommand, so
        // the selected part of the cell's text is taken and not the grid's selection.
        TDBGridEh *grid = editClipboardGrid(focus, true);
        if (grid && (command == ecCut || !grid->Editing()))
            grid->CopySelection();
        else
            editSendCommand(focus, command);
        // Must follow the copy: it adds to what the clipboard holds now, and a later copy would
        // replace the entry.
        AddClipboardLocale();
        break;
    }
    case ecPaste: {
        if (!focus)
            return;
        // Pasting needs no selection. A grid that is editing pastes into its in-place editor
        // instead.
        TDBGridEh *grid = editClipboardGrid(focus, false);
        if (grid && !grid->Editing()) {
            TDataSet *ds = grid->DataSet();
            // An open but empty data set gets a new record first, so that the paste has a row to
            // fill.
            if (ds && ds->Active() && ds->IsEmpty())
                ds->Insert();
            grid->PasteFromClipboard();
        } else {
            editSendCommand(focus, command);
        }
        break;
    }
    case ecSelectAll: {
        if (!focus)
            return;
        // The editor comes first, so in a grid that is editing this selects the text of the cell
        // and not the rows.
        QWidget *editor = editTextEditor(focus);
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            line->selectAll();
        else if (auto *text = qobject_cast<QTextEdit *>(editor))
            text->selectAll();
        else if (auto *plain = qobject_cast<QPlainTextEdit *>(editor))
            plain->selectAll();
        else if (auto *grid = qobject_cast<TDBGridEh *>(focus)) {
            grid->ResetSelection();
            grid->SelectAllRows();
        }
        break;
    }
    case ecDeleteContents:
        // No focus test is needed here, as editClipboardGrid answers null for a null focus.
        if (TDBGridEh *grid = editClipboardGrid(focus, true))
            ClearSelectedCells(grid);
        break;
    default:
        break;
    }
}

// ---- the clipboard ----

QString ClipboardLocaleFormat()
{
    return QStringLiteral("application/x-decldesk-locale");
}

// Four bytes with the lowest first, so 19 04 00 00 reads as 0x00000419. The explicit length keeps
// the two zero bytes, at which a plain string would end.
QByteArray ClipboardLocaleValue()
{
    // The Russian locale (0x0419), whose ANSI code page is 1251.
    return QByteArray("\x19\x04\x00\x00", 4);
}

// Takes text in code page 1251 and offers it both decoded and as the original bytes. A null text
// or a size of zero or less puts an empty text on the clipboard.
void SetClipboardText(const char *text, int size)
{
    QClipboard *clipboard = editOpenClipboard();
    // Stops at the first zero byte or at size, whichever comes first: "abc", a zero and "def" with
    // size 7 give 3 bytes.
    const qsizetype length = text ? qstrnlen(text, size > 0 ? size : 0) : 0;
    const QByteArray bytes(text ? text : "", length);
    auto mime = std::make_unique<QMimeData>();
    mime->setText(DecodeCodePage(bytes, TCodePage::Cp1251));
    mime->setData(QStringLiteral("text/plain;charset=windows-1251"), bytes);
    mime->setData(ClipboardLocaleFormat(), ClipboardLocaleValue());
    // The clipboard takes ownership of the data, hence the release; until then the unique_ptr
    // frees it if something throws.
    clipboard->setMimeData(mime.release());
}

void CopyTextToClipboard(const QString &text)
{
    const QByteArray bytes = EncodeCodePage(text, TCodePage::Cp1251);
    // Throws EZRNError when there is no clipboard, before any data object is made.
    QClipboard *clipboard = editOpenClipboard();
    auto mime = std::make_unique<QMimeData>();
    mime->setText(text); // the 8-bit copy cannot hold every character; the text entry keeps them
    mime->setData(QStringLiteral("text/plain;charset=windows-1251"), bytes);
    mime->setData(ClipboardLocaleFormat(), ClipboardLocaleValue());
    clipboard->setMimeData(mime.release());
}

// Adds the locale entry to whatever is on the clipboard. Setting new data replaces the old as a
// whole, so the present formats are first copied into a new object.
void AddClipboardLocale()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        // Waits half a second and tries once more; if that fails too, editOpenClipboard throws.
        // The calling thread is blocked meanwhile.
        QThread::msleep(500);
        clipboard = editOpenClipboard();
    }
    const QMimeData *current = clipboard->mimeData();
    auto mime = std::make_unique<QMimeData>();
    if (current)
        for (const QString &format : current->formats())
            mime->setData(format, current->data(format));
    // Set after the copying, so it replaces a locale entry carried over from the old data. With
    // nothing on the clipboard it is the only entry.
    mime->setData(ClipboardLocaleFormat(), ClipboardLocaleValue());
    clipboard->setMimeData(mime.release());
}
