// SPDX-License-Identifier: GPL-3.0-or-later
// The free-form editor's editing, offscreen: its actions, menus and keys, the
// one undo history of text and fields, the body's rules, foreign content
// through the buffer, tables, the label order, Word files and field drags.
#include "pymodules/zrnxmldocs/freedoc/fdactions.h"
#include "pymodules/zrnxmldocs/freedoc/fddrag.h"
#include "pymodules/zrnxmldocs/freedoc/fdediting.h"
#include "pymodules/zrnxmldocs/freedoc/fdforeign.h"
#include "pymodules/zrnxmldocs/freedoc/fdtables.h"
#include "pymodules/zrnxmldocs/freedoc/fdundo.h"
#include "pymodules/zrnxmldocs/freedoc/freedoc.h"

#include "framework/menus/tbitem.h"
#include "platform/com/comptr.h"
#include "services/python/pybridge.h"
#include "services/tools/officeconverter.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/qtapp.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QClipboard>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextTable>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

namespace {

// Each suite's SetUpTestSuite runs this. The two folders go to the front of sys.path before the
// imports below them; as each insert is at index 0, plib ends up ahead of DLLs when neither was
// there. The names FreeDocument and XmlOwner must stay in the script's globals, because open()
// later evaluates expressions that use them.
const char *const s_editingControllerScript = R"(
import os, sys
for folder in ('DLLs', 'plib'):
    path = os.path.join(os.environ['DECLDESK_BIN_DIR'], folder)
    if path not in sys.path:
        sys.path.insert(0, path)
import zrnxmldocs
from gtd.modules.xmldocs.freedoc import FreeDocument
from gtd.modules.xmldocs.document import XmlOwner
)";

// Types the text into the widget key by key, as the keyboard does.
void fdeType(QWidget *widget, const QString &text)
{
    // Each character goes out as its own press and release, so the undo history sees separate
    // letters. The key code is Key_unknown and the letter travels in the event's text, which lets
    // Cyrillic through the same path as Latin. sendEvent delivers at once, so the widget has
    // handled the text when this returns and no event loop turn is needed.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &release);
    }
}

// Shared base of the window tests. open() makes a window on a fresh script document and m_windows
// keeps it alive to the end of the test; the static helpers then place the caret, run actions by
// name and read the body back as items or as text. The suite aliases further down reuse this class
// unchanged, and the parameterized suites with a window derive from it.
class FreeDocEditingFixture : public ::testing::Test
{
protected:
    // GoogleTest calls this before the first test of each suite, and the aliases make several
    // suites of this one class, so it runs repeatedly in one process. The script's check of
    // sys.path keeps the folders from being added again by the later runs.
    static void SetUpTestSuite()
    {
        // A failed ASSERT returns from this function, so the script is not run on an engine that
        // did not start, and the engine's own error text is in the report.
        ASSERT_TRUE(StartPythonEngine(qEnvironmentVariable("DECLDESK_BIN_DIR")))
            << PythonStartError().toStdString();
        RunScriptTextOrThrow(QString::fromUtf8(s_editingControllerScript));
    }
    // Drops the references while the application is still in a known state, then lets pending
    // events run, so that what the release has queued is handled here and not in the middle of the
    // next test.
    void TearDown() override
    {
        for (ComPtr<IZRNWindow> &w : m_windows)
            w = nullptr;
        ProcessPendingEvents();
    }
    // Returns a raw pointer that stays valid because m_windows holds a reference until TearDown; a
    // test may therefore open several windows and go on using the earlier ones. A null body leaves
    // the document as it was created, while any other string is wrapped by doc() and loaded. The
    // version goes to the script document; tests pass 8 to get the rules that differ from version
    // 9.
    TfmFreeDoc *open(const QString &body = QString(), int version = 9)
    {
        // The script name c is reused by each call. The window is given the object that c stands
        // for at that moment, so the line that creates the window must follow this one directly.
        RunScriptTextOrThrow(QStringLiteral("c = FreeDocument(version=%1)").arg(version));
        auto *window = TfmBaseXMLEdit::Create<TfmFreeDoc>(nullptr, false, EvalScriptObjectOrThrow("c"),
                                                          EvalScriptObjectOrThrow("XmlOwner()"), QString());
        m_windows.push_back(ComPtr<IZRNWindow>(window->AsWindow()));
        window->resize(900, 600);
        window->show();
        window->CreateItemManagers(nullptr);
        // Showing the window and creating its item managers queue work; it is finished here,
        // before the XML comes in, and the second call below does the same for what loading has
        // queued.
        ProcessPendingEvents();
        // The test is isNull and not isEmpty: the default argument means no loading, while an
        // empty but non-null string would load a document whose body has nothing in it.
        if (!body.isNull())
            window->LoadXML(doc(body), 2, false);
        ProcessPendingEvents();
        return window;
    }
    // Wraps body markup into a whole document, with an empty head before it and an empty sign
    // block after it. The argument goes in as XML and is not escaped, so a caller passes complete
    // elements and comments, and a plain text with an angle bracket would break the document.
    static QString doc(const QString &body)
    {
        return QStringLiteral("<FreeDoc><DocumentID>11111111-2222-3333-4444-555555555555</DocumentID>"
                              "<DocumentHead/><DocumentBody>%1</DocumentBody><DocumentSign/></FreeDoc>")
            .arg(body);
    }
    // The body's texts, a paragraph a line ("|" for a table).
    static QString bodyText(TfmFreeDoc *w)
    {
        QStringList lines;
        int head = -1;
        int sign = -1;
        // The two blocks are items of the editor like the rest, and the body is what lies strictly
        // between them. For a head at 0, three paragraphs and the sign at 4, the loop visits 1 to
        // 3. Without a head it starts at 0, and without a sign block it runs to the end.
        w->FindHeadAndSign(2, &head, &sign);
        const QList<TRVItem> items = w->Editor()->Items();
        for (int i = head + 1; i < (sign >= 0 ? sign : items.size()); ++i) {
            const TRVItem &item = items.at(i);
            const QString text = item.Kind == TRVItemKind::Table ? QStringLiteral("|")
                                 : item.Kind == TRVItemKind::Tab ? QStringLiteral("\t")
                                                                 : item.Text;
            // An item that does not start a paragraph continues the last line, so the items a, tab
            // and b come out as one line with a tab in it. The check for an empty list opens a
            // line even if the first body item does not start a paragraph, since last() needs an
            // element.
            if (item.ParaStart || lines.isEmpty())
                lines.append(text);
            else
                lines.last() += text;
        }
        return lines.join(u'\n');
    }
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. An unknown
    // name is therefore reported with its text and null goes back to the caller.
    static TFreeDocAction *act(TfmFreeDoc *w, const char *name)
    {
        TFreeDocAction *a = w->Actions()->Action(QLatin1String(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
    // isEnabled() tells what the last update left behind, so the action is updated first and the
    // answer fits the present caret, selection, focus and clipboard.
    static bool enabled(TfmFreeDoc *w, const char *name)
    {
        TFreeDocAction *a = act(w, name);
        w->Actions()->MainActions()->UpdateAction(a);
        return a->isEnabled();
    }
    // The action as a key or a menu runs it: its state brought up to date first.
    static void run(TfmFreeDoc *w, const char *name)
    {
        // The order matters: a QAction that was explicitly disabled ignores trigger(), so a state
        // left from an earlier selection could swallow the command. The pending events are then
        // run, so a test can look at the result of queued work right away.
        TFreeDocAction *a = act(w, name);
        w->Actions()->MainActions()->UpdateAction(a);
        a->trigger();
        ProcessPendingEvents();
    }
    // Selects from position 0 to the very end, which takes in the head and sign blocks. The action
    // actEditSelectAll is different: it selects the body alone. Tests use this wider selection to
    // show that the two blocks survive a delete or a paste.
    static void selectAllOfEditor(TfmFreeDoc *w)
    {
        QTextCursor cursor(w->Editor()->document());
        cursor.setPosition(0);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        w->Editor()->setTextCursor(cursor);
        w->Editor()->setFocus();
    }
    // A new cursor has no anchor apart from its position, so this also clears a selection. The
    // position is one of the text document, as find() or an item's Start gives it. Focus goes to
    // the editor because the edit commands act on a field when a field has it.
    static void caretAt(TfmFreeDoc *w, int position)
    {
        QTextCursor cursor(w->Editor()->document());
        cursor.setPosition(position);
        w->Editor()->setTextCursor(cursor);
        w->Editor()->setFocus();
    }
    static int find(TfmFreeDoc *w, const QString &text)
    {
        // toPlainText() replaces paragraph and table boundary characters one for one, so an index
        // in it is also a cursor position. The first occurrence counts, and a missing text gives
        // -1, which is no place for a caret. Texts looked up this way have to be unique in the
        // document.
        return static_cast<int>(w->Editor()->document()->toPlainText().indexOf(text));
    }
    // The body's first table.
    static QTextTable *tableOf(TfmFreeDoc *w)
    {
        // The pointer belongs to the text document as it is now. Splitting, pasting and undo may
        // build the table anew, so tests call this again after such a step instead of keeping the
        // old pointer.
        for (const TRVItem &item : w->Editor()->Items())
            if (item.Kind == TRVItemKind::Table)
                return item.Table;
        return nullptr;
    }
    static QString cellText(QTextTable *t, int r, int c)
    {
        // Takes the text between the cell's first and last cursor position. For a cell with
        // several paragraphs, selectedText() puts U+2029 between them and not a newline; the cells
        // compared here hold one paragraph each.
        QTextCursor range = t->cellAt(r, c).firstCursorPosition();
        range.setPosition(t->cellAt(r, c).lastCursorPosition().position(), QTextCursor::KeepAnchor);
        return range.selectedText();
    }

    // Owns the windows that open() returns as raw pointers. TearDown nulls the entries and leaves
    // the vector's size alone, which is enough because GoogleTest makes a new fixture object for
    // each test.
    std::vector<ComPtr<IZRNWindow>> m_windows;
    TDialogAnswers m_dialogs;
};

const char *const s_threeParas = "<TextSection><TextPara>one</TextPara><TextPara>two</TextPara>"
                                 "<TextPara>three</TextPara></TextSection>";

// ---- actions and menus ----

using FreeDocEditingActions = FreeDocEditingFixture;

// Checks the chain from action to menu: each action's caption, keys and category, the menu that
// carries it, and the menu item that follows its state and runs it. The checks start from a
// freshly loaded document, so that undo is still disabled when the item is first read.
TEST_F(FreeDocEditingActions, TheEditActionsHaveTheirKeysCaptionsAndMenus)
{
    TfmFreeDoc *w = open(QString::fromUtf8(s_threeParas));
    TFreeDocActionList *list = w->Actions()->MainActions();
    EXPECT_EQ(list->objectName(), QStringLiteral("aclsFDMainActions"));
    EXPECT_EQ(w->Actions()->SmallActions()->objectName(), QStringLiteral("aclsFDSmallActions"));
    struct TKeys
    {
        const char *name;
        const char *caption;
        QList<QKeySequence> keys;
    };
    // The key lists are compared with their order. The first key is the one the menu shows: undo
    // has Ctrl+Z and then Alt+Backspace, and its item must read as the caption, a tab and Ctrl+Z.
    // An empty list means that the action must have no key.
    const TKeys table[] = {
        {"actEditUndo", "&Отменить", {QKeySequence("Ctrl+Z"), QKeySequence("Alt+Backspace")}},
        {"actEditRedo",
         "Вернут&ь",
         {QKeySequence("Ctrl+Y"), QKeySequence("Shift+Alt+Backspace"), QKeySequence("Shift+Ctrl+Z")}},
        {"actEditCut", "&Вырезать", {QKeySequence("Ctrl+X"), QKeySequence("Shift+Del")}},
        {"actEditCopy", "&Копировать", {QKeySequence("Ctrl+C"), QKeySequence("Ctrl+Ins")}},
        {"actEditPaste", "Вст&авить", {QKeySequence("Ctrl+V"), QKeySequence("Shift+Ins")}},
        {"actEditPasteSimple", "Ре&жим простой вставки", {}},
        {"actEditDelete", "&Удалить", {QKeySequence("Ctrl+Del")}},
        {"actEditSelectAll", "В&ыделить всё", {QKeySequence("Ctrl+A")}},
    };
    for (const TKeys &k : table) {
        TFreeDocAction *a = act(w, k.name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), QString::fromUtf8(k.caption)) << k.name;
        EXPECT_EQ(a->shortcuts(), k.keys) << k.name;
        EXPECT_EQ(a->Category(), QStringLiteral("Правка"));
        // The lookup takes the caption with its ampersand, exactly as the action holds it, and
        // must give back this very action, so two actions in the list may not share one of these
        // captions.
        EXPECT_EQ(list->FindByCaption(QString::fromUtf8(k.caption)), a);
    }
    EXPECT_EQ(list->IndexByCaption(QStringLiteral("нет такого")), -1);
    // find next and replace are listed, hidden and without handlers
    EXPECT_FALSE(act(w, "actEditFindNext")->isVisible());
    EXPECT_FALSE(act(w, "actEditReplace")->isVisible());
    // the window's menu "Правка" carries the actions and follows their state
    TTBCustomItem *edit = w->Actions()->MenuOf(QStringLiteral("Правка"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->Caption(), QStringLiteral("Правка"));
    // a menu shows while something in it shows: labels are unknown yet
    TTBCustomItem *labels = w->Actions()->MenuOf(QStringLiteral("Метки"));
    ASSERT_NE(labels, nullptr);
    EXPECT_FALSE(labels->Visible());
    EXPECT_TRUE(edit->Visible());
    EXPECT_GE(w->MainMenu()->IndexOf(edit), 0);
    // The item is found by its object name, which is the action's name with tbi in place of act.
    // The caption would not do as a plain key, because it also carries the shortcut after a tab.
    TTBCustomItem *undoItem = nullptr;
    for (int i = 0; i < edit->Count(); ++i)
        if (edit->Item(i)->objectName() == QLatin1String("tbiEditUndo"))
            undoItem = edit->Item(i);
    ASSERT_NE(undoItem, nullptr);
    EXPECT_EQ(undoItem->Caption(), QStringLiteral("&Отменить\tCtrl+Z"));
    EXPECT_FALSE(undoItem->Enabled()) << "nothing to undo yet";
    caretAt(w, find(w, QStringLiteral("two")));
    // The insertion goes through a text cursor and not through a key, and is still one step of the
    // undo history. UpdateUI is then called directly, so the item's state can be read without
    // waiting for an update to come by itself.
    w->Editor()->textCursor().insertText(QStringLiteral("x"));
    w->UpdateUI();
    EXPECT_TRUE(undoItem->Enabled());
    // a click on the item runs the action
    undoItem->Click();
    EXPECT_EQ(bodyText(w), QStringLiteral("one\ntwo\nthree"));
}

TEST_F(FreeDocEditingActions, TheListWideUpdateHidesFormatAndLabelActions)
{
    // Both versions run the same steps with different expectations: the format action shows below
    // version 9 only, while the label action depends on nothing but whether labels are known.
    for (const int version : {8, 9}) {
        TfmFreeDoc *w = open(QString::fromUtf8(s_threeParas), version);
        TFreeDocActionList *list = w->Actions()->MainActions();
        // One counter serves both added actions, so differences of it tell how many of the two had
        // their own update run by one pass over the list.
        int ownUpdates = 0;
        const auto count = [&ownUpdates](TFreeDocAction *) { ++ownUpdates; };
        list->Add(QStringLiteral("actFormatFontBold"), QStringLiteral("Формат"), QStringLiteral("Ж"),
                  QKeySequence(), count);
        // The category has spaces around it and a small first letter on purpose: it must still
        // count as the label category, the same as the menu's own name with a capital.
        TFreeDocAction *label = list->Add(QStringLiteral("actLabelProbe"), QStringLiteral(" метки "),
                                          QStringLiteral("метка"), QKeySequence(), count);
        list->UpdateAll();
        EXPECT_EQ(list->Find(QStringLiteral("actFormatFontBold"))->isVisible(), version < 9) << version;
        EXPECT_FALSE(label->isVisible()) << "labels unknown";
        // Taken between the two passes, so that the first one does not count. In version 8 the
        // second pass updates both actions and the difference is 2; in version 9 the format action
        // is still hidden, only the label action is updated, and the difference is 1.
        const int hiddenUpdates = ownUpdates;
        // Even the value 0 makes the state of the labels known, and that alone brings the label
        // action into view.
        w->SetHasLabels(0);
        list->UpdateAll();
        EXPECT_TRUE(label->isVisible());
        // an invisible action skips its own update
        EXPECT_EQ(ownUpdates - hiddenUpdates, version < 9 ? 2 : 1) << version;
    }
}

// First makes the conditions under which the actions are enabled, and checks that they are, so
// that the later disabled state can come from read-only alone. Redo is missing from the first list
// because nothing has been undone by then.
TEST_F(FreeDocEditingActions, ReadOnlyDisablesEditingButCopyAndSelectAllStay)
{
    TfmFreeDoc *w = open(QString::fromUtf8(s_threeParas));
    caretAt(w, find(w, QStringLiteral("two")));
    // Gives undo something to take back. The selection of the word one, set next, enables cut,
    // copy and delete, and the text on the clipboard enables paste.
    w->Editor()->textCursor().insertText(QStringLiteral("x"));
    QTextCursor cursor = w->Editor()->textCursor();
    cursor.setPosition(find(w, QStringLiteral("one")));
    cursor.setPosition(find(w, QStringLiteral("one")) + 3, QTextCursor::KeepAnchor);
    w->Editor()->setTextCursor(cursor);
    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    for (const char *name : {"actEditUndo", "actEditCut", "actEditPaste", "actEditDelete", "actEditCopy",
                             "actEditSelectAll", "actEditPasteSimple"})
        EXPECT_TRUE(enabled(w, name)) << name;
    w->ApplyReadOnly(true);
    for (const char *name :
         {"actEditUndo", "actEditRedo", "actEditCut", "actEditPaste", "actEditDelete", "actEditPasteSimple"})
        EXPECT_FALSE(enabled(w, name)) << name;
    EXPECT_TRUE(enabled(w, "actEditCopy"));
    EXPECT_TRUE(enabled(w, "actEditSelectAll"));
    // the keys of the editor do nothing either
    QTest::keyClick(w->Editor(), Qt::Key_Delete);
    QTest::keyClick(w->Editor(), Qt::Key_A);
    EXPECT_EQ(bodyText(w), QStringLiteral("one\nxtwo\nthree"));
}

TEST_F(FreeDocEditingActions, CopyInAFieldTakesOnlyItsSelection)
{
    TfmFreeDoc *w = open(QString::fromUtf8(s_threeParas));
    auto *name = qobject_cast<TNvCustomEdit *>(w->HeadPanel()->FieldByName(QStringLiteral("DocumentName")));
    // The edit commands pick their target by focus. With the focus in this field they work on its
    // selection and leave the body alone, which the last check of the test confirms.
    name->setFocus();
    fdeType(name, QStringLiteral("Счёт 12"));
    // In this text the first word takes places 0 to 3, the space 4 and the digits 5 and 6, so
    // start 5 with length 2 selects 12. Copying leaves the selection standing, which is why cut
    // can follow without selecting again and leaves the word with its space.
    name->setSelection(5, 2);
    ASSERT_TRUE(enabled(w, "actEditCopy"));
    run(w, "actEditCopy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("12"));
    // cut and delete work on the field's selection
    run(w, "actEditCut");
    EXPECT_EQ(name->text(), QStringLiteral("Счёт "));
    name->setSelection(0, 4);
    run(w, "actEditDelete");
    EXPECT_EQ(name->text(), QStringLiteral(" "));
    EXPECT_EQ(bodyText(w), QStringLiteral("one\ntwo\nthree")) << "the body is untouched";
}

TEST_F(FreeDocEditingActions, ThePopupIsRebuiltForTextLabelsAndTheSignButtons)
{
    TfmFreeDoc *w = open(QString::fromUtf8(s_threeParas) + QStringLiteral("<!--2=invoice.xls-->") +
                         QStringLiteral("<TextSection><TextPara>data</TextPara></TextSection>"));
    // open() loads with false as its last argument. The same body is loaded again with true, as
    // the other tests that look for label items do, because the test needs the comment in the XML
    // to become a label in the editor.
    w->LoadXML(doc(QString::fromUtf8(s_threeParas) + QStringLiteral("<!--2=invoice.xls-->") +
                   QStringLiteral("<TextSection><TextPara>data</TextPara></TextSection>")),
               2, true);
    // Reads the popup anew on each call, since the menu is emptied and filled again for each place
    // it is asked for. A separator is written as a dash, which makes its position checkable along
    // with the captions.
    const auto captions = [w] {
        QStringList out;
        for (QAction *a : w->Actions()->RichEditPopup()->actions())
            out.append(a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    };
    // filled once when the window is first shown, before any opening
    ASSERT_FALSE(w->Actions()->RichEditPopup()->isEmpty());
    EXPECT_EQ(captions().value(0), QStringLiteral("&Вырезать"));
    caretAt(w, find(w, QStringLiteral("two")));
    // Builds the menu for the caret's place without opening it and returns whether there is a menu
    // to show. The point lies in the viewport's corner, away from the sign block's buttons, which
    // have a rule of their own below.
    ASSERT_TRUE(w->Actions()->BuildRichEditPopup(w->Editor()->viewport(), QPoint(5, 5)));
    const QStringList text = captions();
    ASSERT_GE(text.size(), 7);
    EXPECT_EQ(
        text.mid(0, 7),
        (QStringList{QStringLiteral("&Вырезать"), QStringLiteral("&Копировать"), QStringLiteral("Вст&авить"),
                     QStringLiteral("Ре&жим простой вставки"), QStringLiteral("&Удалить"),
                     QStringLiteral("-"), QStringLiteral("В&ыделить всё")}));
    EXPECT_TRUE(text.contains(QStringLiteral("Найти &далее")));
    // Commands that do not apply are left out, and a separator could then end up next to another
    // one or last in the menu. Both are excluded here for the text menu as a whole, not only for
    // the seven entries compared above.
    for (int i = 1; i < text.size(); ++i)
        EXPECT_FALSE(text.at(i) == u'-' && text.at(i - 1) == u'-') << "no separator after a separator";
    EXPECT_NE(text.last(), QStringLiteral("-"));
    // on a file label: the label's commands and "Select all" only
    int label = -1;
    const QList<TRVItem> items = w->Editor()->Items();
    for (int i = 0; i < items.size(); ++i)
        if (items.at(i).Kind == TRVItemKind::Label)
            label = i;
    ASSERT_GT(label, 0);
    // One place past the label's start puts the caret inside the label's text. At the start itself
    // it would stand on the border with what comes before.
    caretAt(w, items.at(label).Start + 1);
    ASSERT_TRUE(w->Actions()->BuildRichEditPopup(w->Editor()->viewport(), QPoint(5, 5)));
    EXPECT_FALSE(captions().contains(QStringLiteral("&Вырезать")));
    EXPECT_FALSE(captions().contains(QStringLiteral("Найти &далее")));
    EXPECT_EQ(captions().last(), QStringLiteral("В&ыделить всё"));
    // a signature row's small button opens no menu
    QWidget *button = w->SignRows().first()->findChild<QAbstractButton *>();
    ASSERT_NE(button, nullptr);
    // The popup is asked for in viewport coordinates, so a point just inside the button is mapped
    // there. The answer must be false, and the menu must be empty too, so that entries of the
    // label built before do not remain in it.
    const QPoint on = button->mapTo(w->Editor()->viewport(), QPoint(3, 3));
    EXPECT_FALSE(w->Actions()->BuildRichEditPopup(w->Editor()->viewport(), on));
    EXPECT_TRUE(w->Actions()->RichEditPopup()->isEmpty());
}

// ---- tables ----

struct TCaptionCase
{
    // One case for FindTableCaption: a shape string, the index of the table in it and the expected
    // first and last index of the caption's items. The pair -1 and -1 means that the table has no
    // caption.
    const char *name;
    const char *items; // T text, C caption text, t tab, | table; "^" before an item starts a paragraph
    int table;         // the table's item
    int first;
    int last;
};

// Turns a shape into items without an editor or a window. The caret sign only marks the next item
// as a paragraph start and is no item itself, so it does not count in the indexes: in T^Ctt|T the
// items are T 0, C 1, tabs 2 and 3, the table 4 and T 5.
QList<TRVItem> captionItems(const char *shape)
{
    QList<TRVItem> items;
    bool start = true;
    for (const char *p = shape; *p; ++p) {
        if (*p == '^') {
            start = true;
            continue;
        }
        TRVItem item;
        // A table always starts a paragraph, and so does whatever follows it, which is why the
        // flag is set again after a table and cleared after other items. The shapes therefore need
        // no mark around the table sign.
        item.ParaStart = start || *p == '|';
        start = *p == '|';
        item.Kind = *p == 't' ? TRVItemKind::Tab : *p == '|' ? TRVItemKind::Table : TRVItemKind::Text;
        // Style 2 is the caption text style in the table of styles the test uses, and tabs and
        // plain text get the base style 0. The search has nothing else to go by here, since each
        // item has the same text.
        item.Style = *p == 'C' ? 2 : 0;
        item.Text = QStringLiteral("x");
        items.append(item);
    }
    return items;
}

// Derives from the plain parameterized test and not from the window fixture: the search works on a
// list of items and a style table, so no window and no script engine are needed.
class FreeDocEditingTableCaption : public ::testing::TestWithParam<TCaptionCase>
{
};

TEST_P(FreeDocEditingTableCaption, IsTheCaptionRunBeforeTheTable)
{
    const TCaptionCase &c = GetParam();
    const TRVStyle style = TRVStyle::FreeDoc();
    const QPair<int, int> found = FindTableCaption(captionItems(c.items), style, c.table);
    EXPECT_EQ(found, qMakePair(c.first, c.last)) << c.items;
}

// Tabs count differently by their side. In T^ttC|T the leading tabs belong to the caption and the
// result is 1 to 3, while in T^Ctt|T the trailing ones are passed over and it is 1 to 1. One plain
// item in the paragraph is enough to make it no caption. A table that is the last item gets none
// either, even with caption text right before it.
const TCaptionCase s_captionCases[] = {
    {"CaptionRightBefore", "T^C|T", 2, 1, 1},          {"TabsAfterTheCaptionAreSkipped", "T^Ctt|T", 4, 1, 1},
    {"LeadingTabsBelongToTheRun", "T^ttC|T", 4, 1, 3}, {"TwoCaptionItemsInOneParagraph", "T^CC|T", 3, 1, 2},
    {"PlainTextIsNoCaption", "T^T|T", 2, -1, -1},      {"MixedParagraphIsNoCaption", "T^TC|T", 3, -1, -1},
    {"TheFirstItemHasNone", "|T", 0, -1, -1},          {"TheLastItemHasNone", "T^C|", 2, -1, -1},
};
INSTANTIATE_TEST_SUITE_P(Cases, FreeDocEditingTableCaption, ::testing::ValuesIn(s_captionCases),
                         [](const auto &info) { return std::string(info.param.name); });

using FreeDocEditingTables = FreeDocEditingFixture;

// Splits a table across a merged area, undoes it, and splits the restored table again at its edge.
// Table pointers are fetched again after each change, because a split or an undo may leave the
// earlier ones behind.
TEST_F(FreeDocEditingTables, SplitTableKeepsEachPartOfAMergedAreaAndOneUndoJoinsThemAgain)
{
    // four rows; the first column's cell of rows 2 and 3 is merged across the split before row 3
    TfmFreeDoc *w = open(QStringLiteral("<Table cols=\"2\"><TableBody>"
                                        "<TableRow><TableCell><TextPara>a1</TextPara></"
                                        "TableCell><TableCell><TextPara>b1</TextPara></TableCell></TableRow>"
                                        "<TableRow><TableCell "
                                        "morerows=\"2\"><TextPara>m</TextPara></"
                                        "TableCell><TableCell><TextPara>b2</TextPara></TableCell></TableRow>"
                                        "<TableRow><TableCell><TextPara>b3</TextPara></TableCell></TableRow>"
                                        "<TableRow><TableCell><TextPara>a4</TextPara></"
                                        "TableCell><TableCell><TextPara>b4</TextPara></TableCell></TableRow>"
                                        "</TableBody></Table>"));
    QList<TRVItem> items = w->Editor()->Items();
    QTextTable *table = nullptr;
    for (const TRVItem &item : items)
        if (item.Kind == TRVItemKind::Table)
            table = item.Table;
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rows(), 4);
    const QString before = w->BuildXMLText(0);
    QTextTable *made = nullptr;
    // Rows count from 0 and the table has 4, so both 4 and -1 lie outside. A refused split must
    // also leave the output pointer alone, which is still null after both calls.
    EXPECT_FALSE(SplitTable(w->Editor(), table, &made, QStringLiteral("Table9"), false, 4))
        << "outside the table";
    EXPECT_FALSE(SplitTable(w->Editor(), table, &made, QStringLiteral("Table9"), false, -1));
    EXPECT_EQ(made, nullptr);
    // The given row becomes the first of the new table: rows 0 and 1 stay, rows 2 and 3 move. The
    // merged cell covers rows 1 and 2, so it is cut, and both tables must show its text in a cell
    // that spans a single row.
    ASSERT_TRUE(SplitTable(w->Editor(), table, &made, QStringLiteral("Table9"), false, 2));
    ASSERT_NE(made, nullptr);
    items = w->Editor()->Items();
    // Stops at the first table, because there are two now and the upper one is to be compared with
    // the new one in made.
    for (const TRVItem &item : items)
        if (item.Kind == TRVItemKind::Table) {
            table = item.Table;
            break;
        }
    EXPECT_EQ(table->rows(), 2);
    EXPECT_EQ(made->rows(), 2);
    EXPECT_EQ(RVTableTag(made), QStringLiteral("Table9"));
    EXPECT_EQ(cellText(table, 1, 0), QStringLiteral("m"));
    EXPECT_EQ(cellText(made, 0, 0), QStringLiteral("m")) << "each table keeps its part of the merged area";
    EXPECT_EQ(cellText(made, 0, 1), QStringLiteral("b3"));
    EXPECT_EQ(cellText(made, 1, 0), QStringLiteral("a4"));
    EXPECT_EQ(table->cellAt(1, 0).rowSpan(), 1);
    // a paragraph between the two tables; one undo brings the one table back
    EXPECT_EQ(bodyText(w), QStringLiteral("|\n\n|"));
    // The split moves rows, divides a merged area and adds a table and a paragraph, and still has
    // to be one step. Comparing the XML shows that the merged area and the table's own data came
    // back, which the texts alone would not show.
    run(w, "actEditUndo");
    EXPECT_EQ(w->BuildXMLText(0), before);
    // row 0 counts as 1; a split after the undo (which put the merged area back) works as the first
    items = w->Editor()->Items();
    for (const TRVItem &item : items)
        if (item.Kind == TRVItemKind::Table)
            table = item.Table;
    // Splitting before row 0 would leave the upper table empty, so it is treated as row 1 and
    // gives 1 and 3 rows. The true argument asks for a page break, which is checked on the new
    // table's format. The call also gives made a new value, as the table it pointed to went with
    // the undo.
    ASSERT_TRUE(SplitTable(w->Editor(), table, &made, QStringLiteral("Table10"), true, 0));
    items = w->Editor()->Items();
    QList<QTextTable *> tables;
    for (const TRVItem &item : items)
        if (item.Kind == TRVItemKind::Table)
            tables.append(item.Table);
    ASSERT_EQ(tables.size(), 2);
    EXPECT_EQ(tables.first()->rows(), 1);
    EXPECT_EQ(made, tables.last());
    EXPECT_EQ(made->rows(), 3);
    EXPECT_EQ(made->format().pageBreakPolicy(), QTextFormat::PageBreak_AlwaysBefore);
}

} // namespace

// ---- foreign content ----

namespace {

// The items of a document as "kind:text@style/para", style names from the window's table.
QString fdeDescribe(TfmFreeDoc *w, const QList<TRVItem> &items)
{
    // Puts the items into one string, so that a whole document can be compared in a single check
    // and a mismatch shows at a glance. A paragraph start has a caret sign in front; a title reads
    // like ^T:text@TitleText/Title. Items of other kinds than table, tab and label, such as the
    // head and sign blocks, fall under T.
    QStringList out;
    const TRVStyle *style = w->Style();
    for (const TRVItem &item : items) {
        QString kind = item.Kind == TRVItemKind::Table   ? QStringLiteral("|")
                       : item.Kind == TRVItemKind::Tab   ? QStringLiteral("tab")
                       : item.Kind == TRVItemKind::Label ? QStringLiteral("label")
                                                         : QStringLiteral("T");
        // A table is described by its size only, without a paragraph mark or style names, and its
        // cells are left out. A case that cares about cell content has to look at the table
        // itself.
        if (item.Kind == TRVItemKind::Table) {
            out.append(QStringLiteral("|%1x%2").arg(item.Table->rows()).arg(item.Table->columns()));
            continue;
        }
        // The names come through value(), which gives a default entry for an index outside the
        // list, so an item with an unknown style shows an empty name in the comparison instead of
        // stopping the test.
        out.append(QStringLiteral("%1%2:%3@%4/%5")
                       .arg(item.ParaStart ? QStringLiteral("^") : QString(), kind, item.Text,
                            style->TextStyles.value(item.Style).Name,
                            style->ParaStyles.value(item.Para).Name));
    }
    return out.join(QStringLiteral(" "));
}

// One conversion: the foreign HTML, the version of the document that takes it, and the expected
// items in the form that fdeDescribe writes. The version matters because bold text is treated
// differently below 9.
struct TConvertCase
{
    const char *name;
    const char *html;
    int version;
    const char *expected;
};

} // namespace

// Joins the window fixture with a parameter, since the conversion needs a real window for its
// styles, its buffer editor and its settings.
class FreeDocEditingConvert : public FreeDocEditingFixture, public ::testing::WithParamInterface<TConvertCase>
{
};

TEST_P(FreeDocEditingConvert, ForeignItemsTakeTheDocumentsStyles)
{
    const TConvertCase &c = GetParam();
    TfmFreeDoc *w = open(QString(), c.version);
    // The foreign HTML is read into an editor of its own, so the document's body is not touched by
    // Qt's own reading of the markup. The window's second editor, prepared as a buffer, receives
    // the converted items.
    std::unique_ptr<TRichViewEdit> source(NewBufferEditor(w->Editor(), nullptr, true));
    source->document()->setHtml(QString::fromUtf8(c.html));
    TRichViewEdit *target = PrepareBuffer(w->Editor(), w->RVE2());
    // Starts from the window's settings and then fixes the bullet and the indents, so the expected
    // texts do not depend on what a user's settings say.
    TFdConvertSettings settings = FdConvertSettingsOf(w);
    settings.Bullet = '*';
    settings.BulletIndent = 0;
    settings.LevelIndent = 32;
    settings.TextIndent = 32;
    TRVInserter at(target->document(), w->Style(), 0);
    ASSERT_TRUE(
        ConvertForeignItems(*w, source->document(), at, QString(), false, 0, -1, settings, false, false));
    // The inserter is finished before the target is read, because the comparison is about the
    // completed buffer and not about a state in between.
    at.Finish();
    EXPECT_EQ(fdeDescribe(w, RVItems(target->document())).toStdString(), std::string(c.expected));
}

// Whether a paragraph becomes a title depends on its neighbours: centred bold text is a title
// before text but a caption before a table, and larger text is a title before smaller text. Bold
// in version 9 becomes base text, so x and y have equal styles and merge into one item, while
// version 8 keeps two. With a bullet indent of 0 the first list level starts at the marker and the
// second gets one space before it.
const TConvertCase s_convertCases[] = {
    {"CentredBoldBeforeTextIsATitle", "<p align=center><b>Договор</b></p><p>Стороны</p>", 9,
     "^T:Договор@TitleText/Title ^T:Стороны@BaseText/Left"},
    {"CentredBoldBeforeATableIsItsCaption",
     "<p align=center><b>Товары</b></p><table><tr><td>1</td><td>2</td></tr></table><p>after</p>", 9,
     "^T:Товары@TableCaption/Caption table |1x2 ^T:after@BaseText/Left"},
    {"BiggerTextBeforeSmallerIsATitle",
     "<p><span style=\"font-size:16pt\">Раздел</span></p><p><span style=\"font-size:10pt\">текст</span></p>",
     9, "^T:Раздел@TitleText/Title ^T:текст@BaseText/Left"},
    {"PlainParagraphsStayBaseText", "<p>one</p><p>two</p>", 9, "^T:one@BaseText/Left ^T:two@BaseText/Left"},
    {"TabsBecomeTabItems", "<p style=\"white-space:pre\">a&#9;b</p>", 9,
     "^T:a@BaseText/Left tab:@BaseText/Left T:b@BaseText/Left"},
    {"BoldBeforeVersion9KeepsABoldStyle", "<p>x<b>y</b></p>", 8, "^T:x@BaseText/Left T:y@BaseText Bold/Left"},
    {"BoldFromVersion9IsBaseText", "<p>x<b>y</b></p>", 9, "^T:xy@BaseText/Left"},
    {"BulletsGetTheMarkerTheLevelIndentAndTheTextIndent", "<ul><li>one<ul><li>two</li></ul></li></ul>", 9,
     "^T:* one@BaseText/Left ^T: * two@BaseText/Left"},
    {"NumbersKeepTheirOwnText", "<ol><li>first</li><li>second</li></ol>", 9,
     "^T:1. first@BaseText/Left ^T:2. second@BaseText/Left"},
};
INSTANTIATE_TEST_SUITE_P(Cases, FreeDocEditingConvert, ::testing::ValuesIn(s_convertCases),
                         [](const auto &info) { return std::string(info.param.name); });

using FreeDocEditingForeign = FreeDocEditingFixture;

TEST_F(FreeDocEditingForeign, HtmlPastesInTheDocumentsStylesAndOneUndoTakesItBack)
{
    TfmFreeDoc *w = open(QString::fromUtf8(s_threeParas));
    const QString before = w->BuildXMLText(0);
    // The clipboard takes ownership of the data object, so it is not deleted here. It offers both
    // HTML and plain text, which lets the same content serve both kinds of paste in this test.
    auto *data = new QMimeData;
    data->setHtml(QStringLiteral("<p align=center><b>Счёт</b></p><p style=\"color:red\"><i>строка</i></p>"));
    data->setText(QStringLiteral("Счёт\nстрока"));
    QGuiApplication::clipboard()->setMimeData(data);
    caretAt(w, find(w, QStringLiteral("two")));
    run(w, "actEditPaste");
    // The caret stood at the start of the word two. The first pasted paragraph takes a line of its
    // own, and the last one joins the text after the caret, so its word and two share a line.
    EXPECT_EQ(bodyText(w), QStringLiteral("one\nСчёт\nстрокаtwo\nthree"));
    const QList<TRVItem> items = w->Editor()->Items();
    QStringList styles;
    for (const TRVItem &item : items)
        if (item.Kind == TRVItemKind::Text)
            styles.append(w->Style()->TextStyles.value(item.Style).Name);
    // Four entries and not five, because the last pasted word and two have equal styles and form
    // one item. The head and sign blocks are not of the Text kind and so do not show up here. The
    // red colour and the italics of the HTML leave no trace.
    EXPECT_EQ(styles, (QStringList{"BaseText", "TitleText", "BaseText", "BaseText"}));
    run(w, "actEditUndo");
    EXPECT_EQ(w->BuildXMLText(0), before);
    // simple paste takes the plain text only
    run(w, "actEditPasteSimple");
    EXPECT_TRUE(w->Settings().SimplePaste);
    caretAt(w, find(w, QStringLiteral("two")));
    run(w, "actEditPaste");
    EXPECT_EQ(bodyText(w), QStringLiteral("one\nСчёт\nстрокаtwo\nthree"));
    for (const TRVItem &item : w->Editor()->Items()) {
        if (item.Kind == TRVItemKind::Text) {
            EXPECT_EQ(item.Style, 0) << item.Text.toStdString();
        }
    }
}

TEST_F(FreeDocEditingForeign, ThePastesRefusalsAndOneLineTitles)
{
    TfmFreeDoc *w =
        open(QStringLiteral("<TextSection><SectionName>Title</SectionName><TextPara>body</TextPara>"
                            "</TextSection>"));
    const QString before = w->BuildXMLText(0);
    // an empty clipboard pastes nothing
    QGuiApplication::clipboard()->clear();
    caretAt(w, find(w, QStringLiteral("body")));
    run(w, "actEditPaste");
    EXPECT_EQ(w->BuildXMLText(0), before);
    // several lines into a title: one line, spaces for the breaks
    QGuiApplication::clipboard()->setText(QStringLiteral("a\r\nb\nc"));
    caretAt(w, find(w, QStringLiteral("Title")) + 2);
    ASSERT_EQ(w->Editor()->textCursor().charFormat().intProperty(rvpTextStyle), 1);
    run(w, "actEditPaste");
    EXPECT_EQ(bodyText(w), QStringLiteral("Tia b ctle\nbody"));
    // a read-only document takes nothing
    w->ApplyReadOnly(true);
    // Taken after the document was locked, so the comparison is about the two paste calls alone.
    // They go past the action, whose disabled state would have stopped them earlier, and so test
    // the refusal in the paste code itself.
    const QString locked = w->BuildXMLText(0);
    EXPECT_FALSE(InsertMimeData(w, QGuiApplication::clipboard()->mimeData(), fdpfText | fdpfNative));
    w->Editing()->PasteNow();
    EXPECT_EQ(w->BuildXMLText(0), locked);
}

TEST_F(FreeDocEditingForeign, ASelectionOverTheBlocksReplacesOnlyTheBody)
{
    TfmFreeDoc *w = open(QString::fromUtf8(s_threeParas));
    auto *data = new QMimeData;
    data->setHtml(QStringLiteral("<p>new</p>"));
    QGuiApplication::clipboard()->setMimeData(data);
    // The selection runs over the head block, the body and the sign block. The paste has to narrow
    // it to the body: both panels must still exist and the three paragraphs must be replaced by
    // the pasted one.
    selectAllOfEditor(w);
    ASSERT_TRUE(PasteThroughBuffer(w, w->Editing()->PasteFlags()));
    EXPECT_NE(w->HeadPanel(), nullptr);
    EXPECT_NE(w->SignPanel(), nullptr);
    EXPECT_EQ(bodyText(w), QStringLiteral("new"));
}

TEST_F(FreeDocEditingForeign, TheDocumentsOwnFormatKeepsStylesAndLabels)
{
    TfmFreeDoc *w = open(QString());
    // Loads with labels turned into items, which open() does not do, and then tells the window
    // that it has labels. The body now holds a title, a text, a label and another text, which
    // covers the kinds that a plain text copy would lose.
    w->LoadXML(doc(QStringLiteral(
                   "<TextSection><SectionName>Раздел</SectionName><TextPara>текст</TextPara>"
                   "</TextSection><!--1=a.xls--><TextSection><TextPara>данные</TextPara></TextSection>")),
               2, true);
    w->SetHasLabels(1);
    selectAllOfEditor(w);
    w->Editing()->IsWholeBodySelected();
    w->Editor()->copy();
    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    // Without this format the paste below would go through HTML or plain text, so the test stops
    // here and lists the formats that were offered.
    ASSERT_TRUE(copied->hasFormat(QLatin1String(FreeDocMimeType)))
        << copied->formats().join(u' ').toStdString();
    EXPECT_TRUE(
        QString::fromUtf8(copied->data(QLatin1String(FreeDocMimeType))).contains(QStringLiteral("Раздел")));
    // pasted at the body's end: the title stays a title, the label a label
    const QList<TRVItem> items = w->Editor()->Items();
    // The last item is the sign block, so the one before it is the body's last item and its end is
    // the end of the body. The copy lands after the original, and each title and label must then
    // be there twice.
    caretAt(w, items.at(items.size() - 2).End);
    run(w, "actEditPaste");
    int titles = 0;
    int labels = 0;
    for (const TRVItem &item : w->Editor()->Items()) {
        titles += item.Kind == TRVItemKind::Text && item.Style == 1 ? 1 : 0;
        labels += item.Kind == TRVItemKind::Label ? 1 : 0;
    }
    EXPECT_EQ(titles, 2);
    EXPECT_EQ(labels, 2) << fdeDescribe(w, w->Editor()->Items()).toStdString();
}

TEST_F(FreeDocEditingForeign, ATableGoesBelowTheCellOrIntoEverySelectedCell)
{
    const QString twoByTwo = QStringLiteral(
        "<Table "
        "cols=\"2\"><TableBody><TableRow><TableCell><TextPara>a</TextPara></TableCell><TableCell><TextPara>b"
        "</TextPara></TableCell></TableRow><TableRow><TableCell><TextPara>c</TextPara></TableCell><TableCell>"
        "<TextPara>d</TextPara></TableCell></TableRow></TableBody></Table>");
    // Holds the foreign content in both parts. Each part makes a new one for its own window, as
    // the buffer editor is created from that window's editor.
    std::unique_ptr<TRichViewEdit> view;
    // a one-table view into one cell: its rows go below that cell's row
    {
        TfmFreeDoc *w = open(twoByTwo);
        view.reset(NewBufferEditor(w->Editor(), nullptr, true));
        view->document()->setHtml(
            QStringLiteral("<table><tr><td>x</td><td>y</td></tr><tr><td>z</td><td>w</td></tr></table>"));
        QTextTable *t = tableOf(w);
        // The caret is in the first row and in the second column. The pasted rows go below this
        // row and start at the first column all the same: the order becomes a b, x y, z w, c d,
        // and no table is nested in the cell.
        caretAt(w, t->cellAt(0, 1).firstCursorPosition().position());
        ASSERT_TRUE(InsertForeignContent(w, view.get(), QString(), false, fdimNormal, true));
        t = tableOf(w);
        ASSERT_EQ(t->rows(), 4);
        EXPECT_EQ(cellText(t, 0, 0), QStringLiteral("a"));
        EXPECT_EQ(cellText(t, 1, 0), QStringLiteral("x"));
        EXPECT_EQ(cellText(t, 2, 1), QStringLiteral("w"));
        EXPECT_EQ(cellText(t, 3, 0), QStringLiteral("c"));
    }
    // a 1 x 1 table into a 2 x 2 selection: its content in all four
    {
        TfmFreeDoc *w = open(twoByTwo);
        view.reset(NewBufferEditor(w->Editor(), nullptr, true));
        view->document()->setHtml(QStringLiteral("<table><tr><td>q</td></tr></table>"));
        QTextTable *t = tableOf(w);
        QTextCursor cells(w->Editor()->document());
        cells.setPosition(t->cellAt(0, 0).firstCursorPosition().position());
        cells.setPosition(t->cellAt(1, 1).firstCursorPosition().position(), QTextCursor::KeepAnchor);
        w->Editor()->setTextCursor(cells);
        // Qt reports a complex selection when a cursor covers several table cells. Without this
        // check the test could pass through the single caret path, where the rule for a 1 x 1
        // table does not apply.
        ASSERT_TRUE(w->Editor()->textCursor().hasComplexSelection());
        ASSERT_TRUE(InsertForeignContent(w, view.get(), QString(), false, fdimNormal, true));
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ(cellText(tableOf(w), r, c), QStringLiteral("q")) << r << c;
        // The single cell is a pattern for the selected cells and not a row to insert, so the
        // table keeps its two rows.
        EXPECT_EQ(tableOf(w)->rows(), 2);
    }
}

// Both sides have merged cells. The document's table has a cell that covers the place of the new
// row, and the pasted table has a second row that consists of nothing but the spans from the
// first.
TEST_F(FreeDocEditingForeign, AMergedTableTakesFreeRowsAndLeavesOutRowsOnlySpansCover)
{
    // the first column's cell of rows 1 and 2 is merged across the place of the new rows (below row 1)
    TfmFreeDoc *w =
        open(QStringLiteral("<Table cols=\"2\"><TableBody>"
                            "<TableRow><TableCell morerows=\"2\"><TextPara>m</TextPara></TableCell>"
                            "<TableCell><TextPara>b1</TextPara></TableCell></TableRow>"
                            "<TableRow><TableCell><TextPara>b2</TextPara></TableCell></TableRow>"
                            "</TableBody></Table>"));
    QTextTable *t = tableOf(w);
    ASSERT_EQ(t->cellAt(0, 0).rowSpan(), 2);
    // HTML's row spans leave a row without cells of its own: it is no row of the paste
    std::unique_ptr<TRichViewEdit> view(NewBufferEditor(w->Editor(), nullptr, true));
    // Both cells span two rows and the second row has no cell of its own. Taking Qt's row count
    // would paste two rows; one is expected, which makes three rows in all.
    view->document()->setHtml(
        QStringLiteral("<table><tr><td rowspan=2>x</td><td rowspan=2>y</td></tr><tr></tr>"
                       "</table>"));
    caretAt(w, t->cellAt(0, 1).firstCursorPosition().position());
    ASSERT_TRUE(InsertForeignContent(w, view.get(), QString(), false, fdimNormal, true));
    t = tableOf(w);
    ASSERT_EQ(t->rows(), 3) << "one row pasted";
    // the merged area was cut at the new row: the row is free and takes the pasted cells
    EXPECT_EQ(t->cellAt(0, 0).rowSpan(), 1);
    EXPECT_EQ(cellText(t, 0, 0), QStringLiteral("m"));
    EXPECT_EQ(t->cellAt(1, 0).row(), 1);
    EXPECT_EQ(cellText(t, 1, 0), QStringLiteral("x"));
    EXPECT_EQ(cellText(t, 1, 1), QStringLiteral("y"));
    EXPECT_EQ(t->cellAt(2, 0).row(), 2);
    EXPECT_EQ(cellText(t, 2, 1), QStringLiteral("b2"));
}

TEST_F(FreeDocEditingForeign, PastingIntoACaptionsMiddleMakesItsFirstPartATitle)
{
    TfmFreeDoc *w = open(QStringLiteral(
        "<Table "
        "cols=\"1\"><TableName>Перечень</TableName><TableBody><TableRow><TableCell><TextPara>1</TextPara>"
        "</TableCell></TableRow></TableBody></Table>"));
    // Three letters into the caption. Its style is checked first, because the rule under test
    // applies to caption text, style 2, and not to plain text that happens to stand before a
    // table.
    caretAt(w, find(w, QStringLiteral("Перечень")) + 3);
    ASSERT_EQ(w->Editor()->textCursor().charFormat().intProperty(rvpTextStyle), 2);
    std::unique_ptr<TRichViewEdit> view(NewBufferEditor(w->Editor(), nullptr, true));
    view->document()->setHtml(QStringLiteral("<p>вставка</p>"));
    ASSERT_TRUE(InsertForeignContent(w, view.get(), QString(), false, fdimNormal, true));
    QStringList described;
    for (const TRVItem &item : w->Editor()->Items())
        if (item.Kind == TRVItemKind::Text)
            described.append(item.Text + u'@' + QString::number(item.Style));
    // The part before the caret is no longer next to the table, so it becomes a title, style 1.
    // The pasted text is base text, and the rest still stands right before the table and stays its
    // caption with style 2.
    EXPECT_EQ(described,
              (QStringList{QStringLiteral("Пер@1"), QStringLiteral("вставка@0"), QStringLiteral("ечень@2")}));

    // the caret on the table (its empty line after it): the table's caption becomes a title
    w = open(
        QStringLiteral("<Table cols=\"1\"><TableName>Перечень</TableName><TableBody><TableRow><TableCell>"
                       "<TextPara>1</TextPara></TableCell></TableRow></TableBody></Table><TextSection>"
                       "<TextPara></TextPara><TextPara>end</TextPara></TextSection>"));
    QList<TRVItem> items = w->Editor()->Items();
    int table = -1;
    for (int i = 0; i < items.size(); ++i)
        if (items.at(i).Kind == TRVItemKind::Table)
            table = i;
    ASSERT_GT(table, 0);
    // The starting condition: the item right before the table is its caption. Otherwise a title in
    // the result would prove nothing about the change from caption to title.
    ASSERT_EQ(FindTableCaption(items, *w->Style(), table).first, table - 1);
    // The position after the table's last one is the start of the following line. A block length
    // of 1 means that the line holds nothing but its own end, so the caret stands on the empty
    // line that belongs to the case.
    caretAt(w, items.at(table).Table->lastPosition() + 1);
    ASSERT_EQ(w->Editor()->textCursor().block().length(), 1) << fdeDescribe(w, items).toStdString();
    ASSERT_TRUE(InsertForeignContent(w, view.get(), QString(), false, fdimNormal, true));
    items = w->Editor()->Items();
    // The whole document in order: the head block, the former caption as a title, the table, the
    // pasted text on the line that was empty, the old text and the sign block. The blocks appear
    // as T because fdeDescribe has no mark of its own for them.
    EXPECT_EQ(
        fdeDescribe(w, items),
        QStringLiteral("^T:@DocText/DocHeadSign ^T:Перечень@TitleText/Title |1x1 ^T:вставка@BaseText/Left "
                       "^T:end@BaseText/Left ^T:@DocText/DocHeadSign"));
}

TEST_F(FreeDocEditingForeign, RebuildInLabelOrderMovesTheBlocksOrLeavesTheDocumentAsItWas)
{
    TfmFreeDoc *w = open(QString());
    w->LoadXML(doc(QStringLiteral("<!--1=a.xls--><TextSection><TextPara>A</TextPara></TextSection>"
                                  "<!--2=b.xls--><TextSection><TextPara>B</TextPara></TextSection>"
                                  "<!--3=c.xls--><TextSection><TextPara>C</TextPara></TextSection>")),
               2, true);
    QStringList names;
    // The function takes labels as a name, an equals sign and a text. The name part must be the
    // label's tag in the document; the text after it is filled with a dummy, and the order still
    // has to be found.
    for (const TRVItem &item : w->Editor()->Items())
        if (item.Kind == TRVItemKind::Label)
            names.append(item.Tag + QStringLiteral("=x"));
    ASSERT_EQ(names.size(), 3);
    const QString before = w->BuildXMLText(0);
    // a failure midway: as it was, one undo step and nothing to redo
    RebuildFailAfterForTests() = 1;
    EXPECT_FALSE(RebuildInLabelOrder(w, {names.at(2), names.at(0), names.at(1)}, names));
    RebuildFailAfterForTests() = -1;
    EXPECT_EQ(w->BuildXMLText(0), before);
    // The restoration must not leave the half-done order behind as something to redo, for a user
    // could then bring it back with one key.
    EXPECT_FALSE(w->Undo()->CanRedo());
    EXPECT_FALSE(RebuildInLabelOrder(w, {QStringLiteral("#nothing=1")}, names)) << "an unknown label";
    EXPECT_EQ(w->BuildXMLText(0), before);
    EXPECT_FALSE(RebuildInLabelOrder(w, {}, names));
    // the order given
    ASSERT_TRUE(RebuildInLabelOrder(w, {names.at(2), names.at(0), names.at(1)}, names));
    QString order;
    // The body's texts are single letters, so the length tells them apart from other text items,
    // and their sequence gives the order of the blocks.
    for (const TRVItem &item : w->Editor()->Items())
        if (item.Kind == TRVItemKind::Text && item.Text.size() == 1)
            order += item.Text;
    EXPECT_EQ(order, QStringLiteral("CAB"));
    run(w, "actEditUndo");
    EXPECT_EQ(w->BuildXMLText(0), before);
}

// ---- Word files ----

class FreeDocEditingWord : public ::testing::Test
{
protected:
    // The program's path is held outside the test, behind a reference, so what one test sets would
    // reach the next. Clearing it puts back the normal search for the converter.
    void TearDown() override { OfficeConverterProgram().clear(); }
    QString script(const QString &body)
    {
        // Writes a small shell program that stands in for the office converter. The file is closed
        // before its path is returned, so its whole text is on disk when another process runs it,
        // and it gets the owner's execute right. Each call overwrites the same file, so the latest
        // behaviour is the one in force.
        const QString path = m_dir.filePath(QStringLiteral("office.sh"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    QString file(const QString &name, const QByteArray &bytes)
    {
        // Writes the bytes as they are and replaces a file of the same name. The QFile closes
        // itself when it goes out of scope, so the content is complete for the caller.
        const QString path = m_dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    QTemporaryDir m_dir;
};

// Goes through the results of WordToRtf in the order of its checks: -1 without a source file, -2
// without a converter, -3 when the converter fails, -4 when it runs out of time and 0 on success.
// The steps share one source and one target, so the order matters: the target may not exist before
// the last step.
TEST_F(FreeDocEditingWord, TheCodesOfTheConversion)
{
    const QString source = file(QStringLiteral("letter.txt"), "Письмо\n");
    const QString target = m_dir.filePath(QStringLiteral("letter.rtf"));
    QString error;
    EXPECT_EQ(WordToRtf(m_dir.filePath(QStringLiteral("none.docx")), target, &error), -1);
    // the converter missing
    OfficeConverterProgram() = m_dir.filePath(QStringLiteral("no-soffice"));
    EXPECT_FALSE(WordCanConvert());
    EXPECT_EQ(WordToRtf(source, target, &error), -2);
    EXPECT_FALSE(error.isEmpty());
    // it reports a failure
    OfficeConverterProgram() =
        script(QStringLiteral("echo 'Error: source file could not be loaded'; exit 1"));
    // A program that exists and may be run counts as able to convert, even though it will fail.
    // The failure is seen in the run itself, and the text it printed must come back in the error.
    EXPECT_TRUE(WordCanConvert());
    EXPECT_EQ(WordToRtf(source, target, &error), -3);
    EXPECT_TRUE(error.contains(QStringLiteral("could not be loaded"))) << error.toStdString();
    // it hangs: stopped at its time limit
    OfficeConverterProgram() = script(QStringLiteral("sleep 30"));
    // The program would sleep for 30 seconds and the limit is 500 milliseconds, so the call has to
    // end it and come back. The next line also covers the earlier failures: none of them may leave
    // a file at the target.
    EXPECT_EQ(WordToRtf(source, target, &error, 500), -4);
    EXPECT_FALSE(QFile::exists(target));
    // it works: the file it makes replaces an older target
    file(QStringLiteral("letter.rtf"), "old");
    // The loop looks for --outdir among the arguments and takes the one after it as the folder, so
    // the call must hand the folder over in this form. The backslashes pass two readers: C++
    // leaves two, and printf makes one of them, so the file starts with the RTF signature and not
    // with a carriage return.
    OfficeConverterProgram() = script(
        QStringLiteral("out=\"\"; while [ $# -gt 0 ]; do [ \"$1\" = --outdir ] && out=\"$2\"; shift; done; "
                       "printf '{\\\\rtf1 ok}' > \"$out/letter.rtf\""));
    EXPECT_EQ(WordToRtf(source, target, &error), 0) << error.toStdString();
    EXPECT_EQ(IsRtfFile(target), 1);
}

// Separates a file that cannot be read, -1, from one that is read but is no RTF, 0. The signature
// is accepted in capitals too. A file cut off within the signature and an empty one both give 0,
// so a short read is not an error.
TEST_F(FreeDocEditingWord, IsRtfFileReadsTheSignature)
{
    EXPECT_EQ(IsRtfFile(m_dir.filePath(QStringLiteral("none.rtf"))), -1);
    EXPECT_EQ(IsRtfFile(file(QStringLiteral("a.rtf"), "{\\RTF1 x}")), 1);
    EXPECT_EQ(IsRtfFile(file(QStringLiteral("b.rtf"), "{\\rt")), 0);
    EXPECT_EQ(IsRtfFile(file(QStringLiteral("c.doc"), "PK\x03\x04")), 0);
    EXPECT_EQ(IsRtfFile(file(QStringLiteral("d.rtf"), "")), 0);
}

TEST_F(FreeDocEditingWord, LibreOfficeTurnsAWordDocumentIntoRtf)
{
    if (FindOfficeConverter().isEmpty())
        GTEST_SKIP() << "LibreOffice is needed (tools/install-deps.sh)";
    const QString source = file(QStringLiteral("note.txt"), "Накладная 5\n");
    const QString target = m_dir.filePath(QStringLiteral("out/note.rtf"));
    // The target lies in a folder of its own, which has to exist before the conversion. The time
    // limit of two minutes leaves room for a slow first start of the office program.
    QDir().mkpath(m_dir.filePath(QStringLiteral("out")));
    QString error;
    ASSERT_EQ(WordToRtf(source, target, &error, 120000), 0) << error.toStdString();
    EXPECT_EQ(IsRtfFile(target), 1);
}

// ---- the one undo history ----

using FreeDocEditingUndo = FreeDocEditingFixture;

namespace {

TNvCustomEdit *fdeField(TfmFreeDoc *w, const char *name, int row = -1)
{
    // A negative row means the head block, any other the sign row of that number. value() gives
    // null for a row that does not exist and the cast gives null for a field of another class, so
    // the result is null in both cases and a bad name or row does not crash here.
    TNvPanel *panel = row < 0 ? w->HeadPanel() : w->SignRows().value(row);
    return panel ? qobject_cast<TNvCustomEdit *>(panel->FieldByName(QLatin1String(name))) : nullptr;
}

} // namespace

// Interleaves text steps and field steps to show that one history holds both in the order they
// happened. Going back takes Y, then the letters c, b and a one at a time, then X: five commands
// for three places of typing.
TEST_F(FreeDocEditingUndo, TypingInAFieldGoesBackAndForthALetterACommandAmongTheTextsSteps)
{
    TfmFreeDoc *w = open(QString::fromUtf8(s_threeParas));
    // a text step, then the letters of a field, then another text step
    caretAt(w, find(w, QStringLiteral("one")));
    fdeType(w->Editor(), QStringLiteral("X"));
    TNvCustomEdit *name = fdeField(w, "DocumentName");
    name->setFocus();
    fdeType(name, QStringLiteral("abc"));
    // The three letters share one record in one group, and yet each undo below takes back a single
    // letter. The number of records is therefore not the number of undo commands.
    ASSERT_EQ(w->Undo()->UndoList().back()->Items.size(), 1u) << "one typing record";
    caretAt(w, find(w, QStringLiteral("three")));
    fdeType(w->Editor(), QStringLiteral("Y"));
    EXPECT_EQ(bodyText(w), QStringLiteral("Xone\ntwo\nYthree"));
    run(w, "actEditUndo");
    EXPECT_EQ(bodyText(w), QStringLiteral("Xone\ntwo\nthree"));
    for (const char *left : {"ab", "a", ""}) {
        run(w, "actEditUndo");
        EXPECT_EQ(name->text(), QLatin1String(left));
        // The caret was last put into the body, so the focus was in the editor before these
        // commands. Undoing a field step has to move it back into the field that changes.
        EXPECT_TRUE(name->hasFocus()) << "the field takes the focus back";
        EXPECT_EQ(bodyText(w), QStringLiteral("Xone\ntwo\nthree"));
    }
    run(w, "actEditUndo");
    EXPECT_EQ(bodyText(w), QStringLiteral("one\ntwo\nthree"));
    EXPECT_FALSE(w->Undo()->CanUndo());
    run(w, "actEditRedo");
    EXPECT_EQ(bodyText(w), QStringLiteral("Xone\ntwo\nthree"));
    for (const char *back : {"a", "ab", "abc"}) {
        run(w, "actEditRedo");
        EXPECT_EQ(name->text(), QLatin1String(back));
    }
    run(w, "actEditRedo");
    EXPECT_EQ(bodyText(w), QStringLiteral("Xone\ntwo\nYthree"));
    EXPECT_FALSE(w->Undo()->CanRedo());
    // Ctrl+Z in the field is the same command
    name->setFocus();
    // The focus is in the field, but the newest step is the Y in the body, so the first Ctrl+Z
    // changes the body and leaves the field as it is. The second reaches the field's letters and
    // takes the c. QLineEdit's own undo must not answer the key, or the field would change first.
    QTest::keyClick(name, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(bodyText(w), QStringLiteral("Xone\ntwo\nthree"));
    QTest::keyClick(name, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(name->text(), QStringLiteral("ab"));
}

// Describes one edit of a field: the text before, the selection or the caret, the action, the text
// after, and the kind and number of records it must leave. The selection is given by its start and
// its end, not by a length.
struct TRecordCase
{
    const char *name;
    const char *before;
    int selStart; // -1 no selection; the caret
    int selEnd;
    int caret;
    const char *action; // "type:x", "paste:x", "backspace", "delete", "cut", "clear"
    const char *after;
    int records; // the group's items
    int firstAction;
};

class FreeDocEditingRecord : public FreeDocEditingFixture, public ::testing::WithParamInterface<TRecordCase>
{
};

TEST_P(FreeDocEditingRecord, AChangeIsRecordedByItsKindAndOneUndoPutsTheTextBack)
{
    const TRecordCase &c = GetParam();
    TfmFreeDoc *w = open(QString::fromUtf8(s_threeParas));
    TNvCustomEdit *field = fdeField(w, "OrganizationName");
    field->setFocus();
    // Setting the text prepares the field and may not count as the user's edit, so the history is
    // cleared after it. The group found at the end then comes from the tested action.
    field->setText(QString::fromUtf8(c.before));
    w->Undo()->Clear();
    if (c.selStart >= 0)
        field->setSelection(c.selStart, c.selEnd - c.selStart);
    else
        field->setCursorPosition(c.caret);
    // Typing, pasting and the two delete keys go through key events, as from the keyboard. Cut and
    // clear call the field's own methods, the way the commands reach them. The text after the
    // colon, from place 5 for typing and 6 for pasting, is what goes in.
    const QString action = QString::fromUtf8(c.action);
    if (action.startsWith(QLatin1String("type:"))) {
        fdeType(field, action.mid(5));
    } else if (action.startsWith(QLatin1String("paste:"))) {
        QGuiApplication::clipboard()->setText(action.mid(6));
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    } else if (action == QLatin1String("backspace")) {
        QTest::keyClick(field, Qt::Key_Backspace);
    } else if (action == QLatin1String("delete")) {
        QTest::keyClick(field, Qt::Key_Delete);
    } else if (action == QLatin1String("cut")) {
        field->CutSelection();
    } else if (action == QLatin1String("clear")) {
        field->ClearSelection();
    }
    ASSERT_EQ(field->text(), QString::fromUtf8(c.after));
    ASSERT_FALSE(w->Undo()->UndoList().empty());
    const TNVUndoInfos &group = *w->Undo()->UndoList().back();
    EXPECT_EQ(group.Type, fdutField);
    EXPECT_EQ(group.Caption, QStringLiteral("OrganizationName"));
    ASSERT_EQ(static_cast<int>(group.Items.size()), c.records);
    // Replacing a selection leaves two records in one group, with the removal first. The check of
    // the first record fixes this order; the undo and redo below then show that the pair moves as
    // one.
    EXPECT_EQ(group.Items.front()->Action, c.firstAction);
    run(w, "actEditUndo");
    EXPECT_EQ(field->text(), QString::fromUtf8(c.before));
    run(w, "actEditRedo");
    EXPECT_EQ(field->text(), QString::fromUtf8(c.after));
}

// The kind of record depends on the place: a letter typed at the end is a typing record, while one
// typed in the middle is an inserted piece. Pasting bc over 123 in a123d gives abcd with two
// records, the removal and the insertion. A plain removal gives one record, no matter which key or
// command caused it.
const TRecordCase s_recordCases[] = {
    {"TypingAtTheEnd", "ab", -1, -1, 2, "type:c", "abc", 1, fdiaTyping},
    {"TypingInTheMiddleInsertsOne", "ac", -1, -1, 1, "type:b", "abc", 1, fdiaInsertSubstring},
    {"PasteOverASelection", "a123d", 1, 4, 0, "paste:bc", "abcd", 2, fdiaDeleteSubstring},
    {"PasteAtTheCaret", "ad", -1, -1, 1, "paste:bc", "abcd", 1, fdiaInsertSubstring},
    {"TypingOverASelectionGivesTheSelectionBack", "a123d", 1, 4, 0, "type:x", "axd", 2, fdiaDeleteSubstring},
    {"Backspace", "abc", -1, -1, 2, "backspace", "ac", 1, fdiaDeleteSubstring},
    {"BackspaceOverASelection", "abcd", 1, 3, 0, "backspace", "ad", 1, fdiaDeleteSubstring},
    {"DeleteKey", "abc", -1, -1, 0, "delete", "bc", 1, fdiaDeleteSubstring},
    {"Cut", "abcd", 0, 2, 0, "cut", "cd", 1, fdiaDeleteSubstring},
    {"Clear", "abcd", 2, 4, 0, "clear", "ab", 1, fdiaDeleteSubstring},
};
INSTANTIATE_TEST_SUITE_P(Cases, FreeDocEditingRecord, ::testing::ValuesIn(s_recordCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FreeDocEditingUndo, SignFieldsKeepGroupsApartAndAGoneRowTakesItsRecordsAlong)
{
    TfmFreeDoc *w = open(QString::fromUtf8(s_threeParas));
    // A new document already has one sign row, so this makes two. Both have a field called
    // PersonSurname, and the object names have to differ, because groups are told apart by that
    // name.
    w->AddSignRow(w->SignPanel());
    ASSERT_EQ(w->SignRows().size(), 2);
    TNvCustomEdit *first = fdeField(w, "PersonSurname", 0);
    TNvCustomEdit *second = fdeField(w, "PersonSurname", 1);
    ASSERT_NE(first->objectName(), second->objectName()) << "the caption carries the row's suffix";
    first->setFocus();
    fdeType(first, QStringLiteral("Ив"));
    second->setFocus();
    fdeType(second, QStringLiteral("Пе"));
    // two fields, two groups
    int fieldGroups = 0;
    for (const auto &g : w->Undo()->UndoList())
        fieldGroups += g->Type == fdutField ? 1 : 0;
    EXPECT_EQ(fieldGroups, 2);
    // the second row goes: its records with it, so that undo writes into no freed field
    delete w->SignRows().last();
    ProcessPendingEvents();
    fieldGroups = 0;
    for (const auto &g : w->Undo()->UndoList())
        fieldGroups += g->Type == fdutField ? 1 : 0;
    EXPECT_EQ(fieldGroups, 1);
    run(w, "actEditUndo");
    EXPECT_EQ(first->text(), QStringLiteral("И"));
}

TEST_F(FreeDocEditingUndo, APanelOrFieldMovedToAnotherParentTakesItsRecordsAlong)
{
    TfmFreeDoc *w = open(QString::fromUtf8(s_threeParas));
    w->AddSignRow(w->SignPanel());
    TNvCustomEdit *first = fdeField(w, "PersonSurname", 0);
    TNvCustomEdit *second = fdeField(w, "PersonSurname", 1);
    // Counts the field groups under one field's name, so that the two rows can be followed
    // separately while one of them moves.
    const auto groupsOf = [w](const QString &name) {
        int n = 0;
        for (const auto &g : w->Undo()->UndoList())
            n += g->Type == fdutField && g->Caption == name ? 1 : 0;
        return n;
    };
    first->setFocus();
    fdeType(first, QStringLiteral("Ив"));
    second->setFocus();
    fdeType(second, QStringLiteral("Пе"));
    ASSERT_EQ(groupsOf(first->objectName()), 1);
    ASSERT_EQ(groupsOf(second->objectName()), 1);
    // a row set on the parent it has keeps its records; one moved to another parent loses them
    TNvPanel *row = w->SignRows().last();
    // The parent is the same before and after, so nothing has left the document and the records
    // must stay. This keeps the clean-up from being tied to the mere call of setParent.
    row->setParent(row->parentWidget());
    EXPECT_EQ(groupsOf(second->objectName()), 1);
    QWidget elsewhere;
    QWidget *sign = row->parentWidget();
    row->setParent(&elsewhere);
    EXPECT_EQ(groupsOf(second->objectName()), 0);
    EXPECT_EQ(groupsOf(first->objectName()), 1) << "the other row's records stay";
    // Put back before the test ends, because a widget's children are deleted along with it and the
    // local widget goes out of scope at the end of this function. The parent had to be kept in a
    // variable before the move.
    row->setParent(sign);
    // a field taken out of its panel goes the same way, its previous text forgotten
    first->setParent(&elsewhere);
    EXPECT_EQ(groupsOf(first->objectName()), 0);
    // The previous text is what the next change would be compared with. If it stayed, an edit made
    // in the new place could be recorded against a text from the old one.
    EXPECT_EQ(first->PreviousText, QString());
    EXPECT_FALSE(w->Undo()->CanUndo() && w->Undo()->NextUndoIsField());
}

TEST_F(FreeDocEditingUndo, WithALimitOfZeroNothingIsRecordedAndUntypedGroupsGo)
{
    TfmFreeDoc *w = open(QString::fromUtf8(s_threeParas));
    TFreeDocUndo *undo = w->Undo();
    // A limit of 0 turns recording off and must not stop the typing itself, as the field's text
    // shows. With -1 recording starts again, and the one letter d gives two entries: a mark and
    // the group.
    undo->SetLimit(0);
    TNvCustomEdit *name = fdeField(w, "DocumentName");
    name->setFocus();
    fdeType(name, QStringLiteral("abc"));
    EXPECT_TRUE(undo->UndoList().empty());
    EXPECT_EQ(name->text(), QStringLiteral("abc"));
    undo->SetLimit(-1);
    fdeType(name, QStringLiteral("d"));
    ASSERT_EQ(undo->UndoList().size(), 2u) << "a mark and the group";
    // an untyped group (the blocks built) leaves the list
    auto untyped = std::make_unique<TNVUndoInfos>();
    untyped->Type = fdutNone;
    untyped->Items.push_back(std::make_unique<TNVEdUndoTypingInfo>());
    undo->UndoList().push_back(std::move(untyped));
    EXPECT_FALSE(undo->FieldUndoAllowed());
    undo->DropUntypedGroups();
    EXPECT_TRUE(undo->FieldUndoAllowed());
    EXPECT_EQ(undo->UndoList().back()->Type, fdutField);
}

// ---- the body's rules ----

using FreeDocEditingRules = FreeDocEditingFixture;

TEST_F(FreeDocEditingRules, HeadToSignDeleteLeavesOneEmptyLeftParagraphAndOneUndoRestores)
{
    TfmFreeDoc *w =
        open(QString::fromUtf8(s_threeParas) +
             QStringLiteral("<Table cols=\"1\"><TableBody><TableRow><TableCell><TextPara>t</TextPara>"
                            "</TableCell></TableRow></TableBody></Table>"));
    const QString before = w->BuildXMLText(0);
    // Three ways to the same result: the Delete key over everything, the delete action over
    // everything, and the Delete key over the body alone. The undo at the end of each round brings
    // the document back, so the next round starts from the same state.
    for (const int way : {0, 1, 2}) {
        selectAllOfEditor(w);
        if (way == 2)
            run(w, "actEditSelectAll"); // the body alone, as Ctrl+A selects it
        if (way == 1)
            run(w, "actEditDelete");
        else
            QTest::keyClick(w->Editor(), Qt::Key_Delete);
        const QList<TRVItem> items = w->Editor()->Items();
        // The three items are the head block, one empty paragraph with style 0 for text and
        // paragraph, and the sign block. The empty paragraph is required, since the caret needs a
        // place between the two blocks.
        ASSERT_EQ(items.size(), 3) << fdeDescribe(w, items).toStdString();
        EXPECT_EQ(items.at(0).Tag, QStringLiteral("DocumentHead"));
        EXPECT_EQ(items.at(1).Text, QString());
        EXPECT_EQ(items.at(1).Para, 0);
        EXPECT_EQ(items.at(1).Style, 0);
        EXPECT_EQ(items.at(2).Tag, QStringLiteral("DocumentSign"));
        run(w, "actEditUndo");
        EXPECT_EQ(w->BuildXMLText(0), before);
    }
}

TEST_F(FreeDocEditingRules, TheBlocksRefuseTypingAndEnterKeepsCaptionsApart)
{
    TfmFreeDoc *w = open(QStringLiteral(
        "<TextSection><TextPara>body</TextPara></TextSection><Table cols=\"1\">"
        "<TableName>Перечень</TableName><TableBody><TableRow><TableCell><TextPara>1"
        "</TextPara></TableCell></TableRow></TableBody></Table><TextSection><TextPara>after</TextPara>"
        "</TextSection>"));
    const QString before = w->BuildXMLText(0);
    // a selection that reaches into the head block takes no typing (the caret never stands on a block)
    QTextCursor over(w->Editor()->document());
    over.setPosition(0);
    // The selection starts in the head block and ends two letters into the body. On a selection of
    // body text alone these keys would replace or remove it; here the part in the block makes the
    // editor refuse all three.
    over.setPosition(find(w, QStringLiteral("body")) + 2, QTextCursor::KeepAnchor);
    w->Editor()->setTextCursor(over);
    w->Editor()->setFocus();
    EXPECT_FALSE(w->Editing()->EditAllowed());
    QTest::keyClick(w->Editor(), Qt::Key_A);
    QTest::keyClick(w->Editor(), Qt::Key_Return);
    QTest::keyClick(w->Editor(), Qt::Key_Backspace);
    EXPECT_EQ(w->BuildXMLText(0), before);
    // a read-only document drops the edits
    w->ApplyReadOnly(true);
    caretAt(w, find(w, QStringLiteral("body")));
    EXPECT_FALSE(w->Editing()->EditAllowed());
    w->ApplyReadOnly(false);
    // Enter at a caption's start: a paragraph before the caption
    caretAt(w, find(w, QStringLiteral("Перечень")));
    QTest::keyClick(w->Editor(), Qt::Key_Return);
    EXPECT_EQ(bodyText(w), QStringLiteral("body\n\nПеречень\n|\nafter"));
    const QList<TRVItem> items = w->Editor()->Items();
    // The items are now the head, body, an empty paragraph, the caption at 3, the table at 4,
    // after and the sign block. So size minus 3 is the table, and the caption must still be found
    // as its neighbour after Enter.
    EXPECT_EQ(FindTableCaption(items, *w->Style(), items.size() - 3), qMakePair(3, 3));
    // Shift+Tab in the first cell puts the caret before the table, Tab in the last after it
    QTextTable *table = items.at(items.size() - 3).Table;
    caretAt(w, table->cellAt(0, 0).firstCursorPosition().position());
    QTest::keyClick(w->Editor(), Qt::Key_Backtab, Qt::ShiftModifier);
    ProcessPendingEvents();
    EXPECT_FALSE(w->Editor()->textCursor().currentTable());
    // The item before the table is the caption, and the caret lands one place after its start and
    // not at the start itself.
    EXPECT_EQ(w->Editor()->textCursor().position(), items.at(items.size() - 4).Start + 1) << "placement 2";
    // Tab in the last cell leaves the table; Tab between cells moves to the next one
    caretAt(w, table->cellAt(0, 0).firstCursorPosition().position());
    QTest::keyClick(w->Editor(), Qt::Key_Tab);
    ProcessPendingEvents();
    EXPECT_FALSE(w->Editor()->textCursor().currentTable());
    EXPECT_EQ(bodyText(w), QStringLiteral("body\n\nПеречень\n|\nafter")) << "no tab went into the cell";
}

TEST_F(FreeDocEditingRules, ACaptionsParagraphGivenAnotherStyleTypesBaseText)
{
    TfmFreeDoc *w =
        open(QStringLiteral("<TextSection><TextPara>body</TextPara></TextSection><Table cols=\"1\">"
                            "<TableName>Перечень</TableName><TableBody><TableRow><TableCell><TextPara>1"
                            "</TextPara></TableCell></TableRow></TableBody></Table>"));
    // Lists the texts with their style numbers and leaves out empty ones. A change of style in the
    // middle of a word shows as a split of the item, which is what this test looks for.
    const auto texts = [w] {
        QStringList out;
        for (const TRVItem &item : w->Editor()->Items())
            if (item.Kind == TRVItemKind::Text && !item.Text.isEmpty())
                out.append(item.Text + u'@' + QString::number(item.Style));
        return out;
    };
    // clicked into from the body, the caption takes caption text
    caretAt(w, find(w, QStringLiteral("body")));
    caretAt(w, find(w, QStringLiteral("Перечень")) + 3);
    fdeType(w->Editor(), QStringLiteral("Z"));
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("body@0"), QStringLiteral("ПерZечень@2")}));
    // its paragraph made a plain one: what is typed there is base text, the caption's text stays
    w->Editing()->ApplyStyleConversion(100, true);
    EXPECT_EQ(w->Editor()->textCursor().charFormat().intProperty(rvpTextStyle), 0);
    fdeType(w->Editor(), QStringLiteral("Q"));
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("body@0"), QStringLiteral("ПерZ@2"), QStringLiteral("Q@0"),
                                    QStringLiteral("ечень@2")}));
    // while the window loads nothing is changed
    w->BeginLoading();
    caretAt(w, find(w, QStringLiteral("ечень")) + 1);
    w->Editing()->ApplyStyleConversion(103, true);
    EXPECT_EQ(w->Editor()->textCursor().charFormat().intProperty(rvpTextStyle), 2);
    w->EndLoading();
}

TEST_F(FreeDocEditingRules, LeftAndRightAtTheBodysEndsGoIntoTheBlocksFields)
{
    struct TArrowCase
    {
        const char *name;
        const char *body;
    };
    // In the second body a table stands at each end, so the first and the last place of the body
    // lie inside cells. The keys must treat them the same way as the ends of plain paragraphs.
    const TArrowCase cases[] = {
        {"text", "<TextSection><TextPara>one</TextPara><TextPara>two</TextPara></TextSection>"},
        {"tables",
         "<Table cols=\"1\"><TableBody><TableRow><TableCell><TextPara>t1</TextPara></TableCell></TableRow>"
         "</TableBody></Table><Table cols=\"1\"><TableBody><TableRow><TableCell><TextPara>t2</TextPara>"
         "</TableCell></TableRow></TableBody></Table>"},
    };
    for (const TArrowCase &c : cases) {
        SCOPED_TRACE(c.name);
        TfmFreeDoc *w = open(QString::fromUtf8(c.body));
        const QList<TRVItem> items = w->Editor()->Items();
        int head = -1;
        int sign = -1;
        w->FindHeadAndSign(2, &head, &sign);
        ASSERT_GE(head, 0);
        ASSERT_GT(sign, head + 1);
        // Left at the body's first place: the head's last field, the caret at its end
        const TRVItem &first = items.at(head + 1);
        // A table's first place is inside its first cell, so it is taken from the table and not
        // from the item's start. Left from here must go to the head block's last field in its tab
        // order, which puts the two ends next to each other.
        caretAt(w, first.Kind == TRVItemKind::Table ? first.Table->firstPosition() : first.Start);
        QTest::keyClick(w->Editor(), Qt::Key_Left);
        ProcessPendingEvents();
        const QList<QWidget *> headOrder = w->HeadPanel()->TabOrderList();
        ASSERT_FALSE(headOrder.isEmpty());
        EXPECT_EQ(QApplication::focusWidget(), headOrder.last());
        // The field at the end of the tab order need not be a line edit, so the caret is checked
        // only when it is one. Coming from the right, it has to stand behind the last character.
        if (auto *field = qobject_cast<QLineEdit *>(headOrder.last())) {
            EXPECT_EQ(field->cursorPosition(), field->text().size());
        }
        // Right at the body's last place: the sign block's first field, the caret at its start
        const TRVItem &last = items.at(sign - 1);
        caretAt(w, last.Kind == TRVItemKind::Table ? last.Table->lastCursorPosition().position() : last.End);
        QTest::keyClick(w->Editor(), Qt::Key_Right);
        ProcessPendingEvents();
        const QList<QWidget *> signOrder = w->SignPanel()->TabOrderList();
        ASSERT_FALSE(signOrder.isEmpty());
        EXPECT_EQ(QApplication::focusWidget(), signOrder.first());
        if (auto *field = qobject_cast<QLineEdit *>(signOrder.first())) {
            EXPECT_EQ(field->cursorPosition(), 0);
        }
        // with Shift the keys select in the body as the editor does
        caretAt(w, last.Kind == TRVItemKind::Table ? last.Table->lastCursorPosition().position() - 1
                                                   : last.End - 1);
        QTest::keyClick(w->Editor(), Qt::Key_Right, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), w->Editor());
    }
}

TEST_F(FreeDocEditingRules, TabOutOfATablesLastCellGoesToTheLineBelowOrIntoTheSignBlock)
{
    const QString table =
        QStringLiteral("<Table cols=\"2\"><TableBody><TableRow><TableCell><TextPara>a</TextPara>"
                       "</TableCell><TableCell><TextPara>b</TextPara></TableCell></TableRow>"
                       "</TableBody></Table>");
    // text below the table: the caret at the start of the line right below it
    {
        TfmFreeDoc *w =
            open(table + QStringLiteral("<TextSection><TextPara>p1</TextPara><TextPara>p2</TextPara>"
                                        "</TextSection>"));
        // The caret is in the last cell of a one-row table with two columns. Tab has to leave the
        // table here instead of adding a row, and the next place is the start of the paragraph
        // right below.
        caretAt(w, tableOf(w)->cellAt(0, 1).firstCursorPosition().position());
        QTest::keyClick(w->Editor(), Qt::Key_Tab);
        ProcessPendingEvents();
        EXPECT_EQ(w->Editor()->textCursor().position(), find(w, QStringLiteral("p1")));
    }
    // the table is the body's last item: Tab leaves it for the sign block's field below the caret
    {
        // Without any text around it the table touches both blocks. Tab then has no line below to
        // go to and enters the sign block, and Shift+Tab from the first cell enters the head block
        // in the same way.
        TfmFreeDoc *w = open(table);
        QTextTable *t = tableOf(w);
        caretAt(w, t->cellAt(0, 1).firstCursorPosition().position());
        QTest::keyClick(w->Editor(), Qt::Key_Tab);
        ProcessPendingEvents();
        auto *field = qobject_cast<TNvCustomEdit *>(QApplication::focusWidget());
        ASSERT_NE(field, nullptr);
        EXPECT_TRUE(IsInside(field, w->SignPanel())) << field->objectName().toStdString();
        // Shift+Tab in the first cell of the body's first table: into the head block
        caretAt(w, t->cellAt(0, 0).firstCursorPosition().position());
        QTest::keyClick(w->Editor(), Qt::Key_Backtab, Qt::ShiftModifier);
        ProcessPendingEvents();
        field = qobject_cast<TNvCustomEdit *>(QApplication::focusWidget());
        ASSERT_NE(field, nullptr);
        EXPECT_TRUE(IsInside(field, w->HeadPanel())) << field->objectName().toStdString();
    }
}

TEST_F(FreeDocEditingRules, StyleConversionsFollowTheirCodes)
{
    // Version 8 is used because its documents still have bold and italic text; from version 9 on
    // the format actions are hidden.
    TfmFreeDoc *w = open(QString::fromUtf8(s_threeParas), 8);
    TFreeDocEditing *rules = w->Editing();
    TRVStyle *style = w->Style();
    TFreeDocActionList *list = w->Actions()->MainActions();
    TFreeDocAction *bold = list->Find(QStringLiteral("actFormatFontBold"));
    // The conversion looks at the checked state of these two actions by name. They are added if
    // the list does not have them, so that the test can set the states itself.
    if (!bold)
        bold = list->Add(QStringLiteral("actFormatFontBold"), QStringLiteral("Формат"), QStringLiteral("Ж"));
    TFreeDocAction *italic = list->Find(QStringLiteral("actFormatFontItalic"));
    if (!italic)
        italic =
            list->Add(QStringLiteral("actFormatFontItalic"), QStringLiteral("Формат"), QStringLiteral("К"));
    bold->setCheckable(true);
    italic->setCheckable(true);
    // The base style with italics and without bold. Applying bold to it is expected to give bold
    // alone, so the two attributes replace each other and do not add up.
    const int italicStyle = style->StyleWith(0, false, true);
    bold->setChecked(true);
    const int boldOverItalic = rules->ConvertTextStyle(italicStyle, 1, false);
    EXPECT_TRUE(style->TextStyles.at(boldOverItalic).Bold);
    EXPECT_FALSE(style->TextStyles.at(boldOverItalic).Italic)
        << "bold applied to italic text gives bold alone";
    bold->setChecked(false);
    EXPECT_EQ(rules->ConvertTextStyle(boldOverItalic, 1, false), 0) << "bold off: the base style again";
    italic->setChecked(true);
    EXPECT_TRUE(style->TextStyles.at(rules->ConvertTextStyle(0, 2, false)).Italic);
    // protected styles stay; the fixed codes
    EXPECT_EQ(rules->ConvertTextStyle(2, 1, false), 2);
    EXPECT_EQ(rules->ConvertTextStyle(3, 2, false), 3);
    EXPECT_EQ(rules->ConvertTextStyle(5, 100, false), 0);
    EXPECT_EQ(rules->ConvertTextStyle(0, 101, false), 1);
    EXPECT_EQ(rules->ConvertTextStyle(0, 102, false), 2);
    EXPECT_EQ(rules->ConvertTextStyle(4, 103, false), 4);
    EXPECT_EQ(rules->ConvertParaStyle(4, 100), 0);
    EXPECT_EQ(rules->ConvertParaStyle(0, 103), 3);
    // Codes 1, 2 and 3 align a paragraph left, centred and right. The needed style is looked for
    // first and made if there is none, so asking twice must give the same number and the table
    // does not grow with each use.
    const int right = rules->ConvertParaStyle(0, 3);
    EXPECT_EQ(style->ParaStyles.at(right).Align, Qt::AlignRight);
    EXPECT_EQ(rules->ConvertParaStyle(0, 3), right) << "an equal style is reused";
    EXPECT_EQ(rules->ConvertParaStyle(6, 2), 6) << "a protected paragraph style stays";
    EXPECT_EQ(style->ParaStyles.at(rules->ConvertParaStyle(0, 2)).Align, Qt::AlignHCenter);
    EXPECT_EQ(rules->ConvertParaStyle(3, 1), FindParaStyleLike(*style, 3, Qt::AlignLeft));
}

// ---- dragging field text ----

using FreeDocEditingDrag = FreeDocEditingFixture;

TEST(FreeDocEditingDropSource, OffersTextAndAScrapFileAndEndsAsTheDropWent)
{
    TNVDropTextSource source(nullptr);
    source.Text = QStringLiteral("Иванов");
    EXPECT_EQ(source.Formats(), (QStringList{QStringLiteral("text/plain"), QStringLiteral("text/uri-list")}));
    EXPECT_EQ(QString::fromUtf8(source.RenderData(QStringLiteral("text/plain"))), QStringLiteral("Иванов"));
    // A URI list ends its lines with a line break, which would become part of the address, so it
    // is trimmed before it is taken apart.
    const QUrl url(QString::fromUtf8(source.RenderData(QStringLiteral("text/uri-list"))).trimmed());
    EXPECT_EQ(QFileInfo(url.toLocalFile()).fileName(), QStringLiteral("Text Scrap File.txt"));
    QFile scrap(url.toLocalFile());
    ASSERT_TRUE(scrap.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(scrap.readAll()), QStringLiteral("Иванов"));
    EXPECT_TRUE(source.RenderData(QStringLiteral("image/png")).isEmpty());
    // Two formats are there already and 25 are offered, more than fit. The surplus must be dropped
    // quietly and the list must stay at its limit.
    for (int i = 0; i < 25; ++i)
        source.AddFormat(QStringLiteral("x/%1").arg(i));
    EXPECT_EQ(source.Formats().size(), TNVDropSource::MaxFormats) << "a 21st format has no effect";
    // the end of the drag: results and the optimized move
    QList<QPair<int, bool>> after;
    source.OnAfterDrop = [&after](TNVDropSource *, int result, bool optimized) {
        after.append({result, optimized});
    };
    // Only copying is allowed for now. A result or an effect outside the allowed set counts as no
    // drop, and when both are offered ContinueDrag falls back to the one that is allowed.
    source.Dragtypes = fddeCopy;
    EXPECT_EQ(source.Finish(Qt::MoveAction), fddrCancelled) << "a move outside the drag types is no drop";
    EXPECT_EQ(source.ContinueDrag(fddeMove), -1);
    EXPECT_EQ(source.ContinueDrag(fddeCopy | fddeMove), fddeCopy);
    source.Dragtypes = fddeCopy | fddeMove;
    EXPECT_EQ(source.Finish(Qt::IgnoreAction), fddrCancelled);
    // Tells the source that the target has already moved the text itself. The end is then reported
    // as an optimized move, so the source knows that nothing is left to delete. The copy that
    // follows is not optimized, although this value is still set.
    source.PerformedDropEffect = fddeMove;
    EXPECT_EQ(source.Finish(Qt::MoveAction), fddrMoved);
    EXPECT_EQ(source.Finish(Qt::CopyAction), fddrCopied);
    // One entry for each of the four calls of Finish, in order. The handler is called for
    // cancelled drags as well, so clean-up in it can rely on being reached.
    EXPECT_EQ(after,
              (QList<QPair<int, bool>>{
                  {fddrCancelled, false}, {fddrCancelled, false}, {fddrMoved, true}, {fddrCopied, false}}));
}

TEST_F(FreeDocEditingDrag, DropsIntoFieldsMoveTextAndDatesAndOneUndoTakesBothBack)
{
    TfmFreeDoc *w = open(QString::fromUtf8(s_threeParas));
    TFreeDocDrag *drag = w->Drag();
    TNvCustomEdit *name = fdeField(w, "DocumentName");
    TNvCustomEdit *org = fdeField(w, "OrganizationName");
    auto *date = qobject_cast<TNvDateEdit *>(fdeField(w, "DocumentDate"));
    ASSERT_NE(date, nullptr);
    name->setText(QStringLiteral("Счёт поставщика"));
    org->setText(QStringLiteral("ООО"));
    // The two texts set above are preparation. With the history cleared, the single undo below can
    // only refer to the drop and the removal at the source.
    w->Undo()->Clear();
    // the drag of "поставщика" from the name into the organization's end
    name->setSelection(5, 10);
    TNVDropTextSource *source = drag->DropSource();
    source->SourceControl = name;
    source->Text = name->selectedText();
    // These two numbers say which part of the source field goes away after a move: the ten letters
    // from place 5, which are the selected word. The field's present selection may have changed by
    // the time the drag ends.
    source->SelStart = 5;
    source->SelLength = 10;
    source->PerformedDropEffect = fddeNone;
    TNVDropData data(source);
    // A point close to the right edge lies behind the short text, so the drop place is its end.
    // The dropped word is added without a space, which is why the expected text is built by
    // removing the one between the two words.
    const QPoint end(org->width() - 3, org->height() / 2);
    EXPECT_EQ(drag->DropOnField(org, &data, end), fddeMove);
    EXPECT_EQ(org->text(), QStringLiteral("ООО поставщика").remove(3, 1));
    // The result is a move that was not optimized, so it is now up to the source to remove its
    // text. Together with the insertion this has to be one step in the history.
    drag->DropSourceAfterDrop(source, fddrMoved, false);
    EXPECT_EQ(name->text(), QStringLiteral("Счёт "));
    run(w, "actEditUndo");
    EXPECT_EQ(name->text(), QStringLiteral("Счёт поставщика"));
    EXPECT_EQ(org->text(), QStringLiteral("ООО")) << "one undo takes the drop and the move back";
    // a field's selection onto a point inside itself: nothing changes
    name->setSelection(5, 10);
    source->SourceControl = name;
    // The x of the first eight characters plus a little lies between places 5 and 15, inside the
    // selection. A move onto itself must change nothing, so the effect is none.
    EXPECT_EQ(drag->DropOnField(name, &data,
                                QPoint(QFontMetrics(name->font()).horizontalAdvance(name->text().left(8)) + 3,
                                       name->height() / 2)),
              fddeNone);
    // moving a word inside one field to a point after it
    name->setText(QStringLiteral("ab cd ef"));
    name->setSelection(0, 3);
    source->SourceControl = name;
    source->Text = QStringLiteral("ab ");
    // The word with its space goes behind the last letter, and the removal in front shifts the
    // target place. The result is cd efab with the space at the end; a place that was not adjusted
    // would be three too far.
    EXPECT_EQ(drag->DropOnField(name, &data, QPoint(name->width() - 3, name->height() / 2)), fddeMove);
    EXPECT_EQ(name->text(), QStringLiteral("cd efab "));
    EXPECT_EQ(source->PerformedDropEffect, fddeMove) << "the source is told it was moved here";
    // dates: a date sets the field, other text changes nothing
    source->SourceControl = nullptr;
    QMimeData text;
    text.setText(QStringLiteral("17.05.2024"));
    EXPECT_EQ(drag->DropOnField(date, &text, QPoint(3, 3)), fddeMove);
    EXPECT_EQ(date->GetDate(), QDate(2024, 5, 17));
    EXPECT_EQ(date->selectedText(), date->text());
    text.setText(QStringLiteral("завтра"));
    EXPECT_EQ(drag->DropOnField(date, &text, QPoint(3, 3)), fddeNone);
    EXPECT_EQ(date->GetDate(), QDate(2024, 5, 17));
    // files dragged over a field are the editor's and the import's: no mark, not taken
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.xls"))});
    QDragEnterEvent enter(QPoint(3, 3), Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton,
                          Qt::NoModifier);
    // True means that the event has been dealt with, not that the drop is welcome. The files are
    // left unaccepted and no mark is set, so they can go on to whoever takes files.
    EXPECT_TRUE(drag->FieldDragEvent(org, &enter));
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_EQ(drag->DropMarkField(), nullptr);
    // text over a field: the mark stands in it
    QMimeData plain;
    plain.setText(QStringLiteral("x"));
    QDragEnterEvent over(QPoint(3, 3), Qt::CopyAction | Qt::MoveAction, &plain, Qt::LeftButton,
                         Qt::NoModifier);
    EXPECT_TRUE(drag->FieldDragEvent(org, &over));
    EXPECT_TRUE(over.isAccepted());
    EXPECT_EQ(drag->DropMarkField(), org);
    QDragLeaveEvent leave;
    // Leaving the field has to take the mark away, or a drag that ends elsewhere would leave it
    // standing there.
    drag->FieldDragEvent(org, &leave);
    EXPECT_EQ(drag->DropMarkField(), nullptr);
    // read-only: nothing
    w->ApplyReadOnly(true);
    text.setText(QStringLiteral("x"));
    EXPECT_EQ(drag->DropOnField(org, &text, QPoint(3, 3)), fddeNone);
}

TEST_F(FreeDocEditingDrag, NoTextIsDroppedOnATablesBorderInTheBody)
{
    TfmFreeDoc *w = open(QStringLiteral("<TextSection><TextPara>before</TextPara></TextSection><Table "
                                        "cols=\"2\"><TableBody><TableRow><TableCell>"
                                        "<TextPara>a</TextPara></TableCell><TableCell><TextPara>b</"
                                        "TextPara></TableCell></TableRow></TableBody>"
                                        "</Table><TextSection><TextPara>after</TextPara></TextSection>"));
    QTextTable *table = tableOf(w);
    ASSERT_NE(table, nullptr);
    TRichViewEdit *editor = w->Editor();
    // The layout gives the table's place in the coordinates of the document, while events and
    // cursorForPosition() use those of the viewport. The scroll offset is subtracted below to get
    // from one to the other.
    const QRectF box = editor->document()->documentLayout()->frameBoundingRect(table);
    const QPoint scroll(editor->horizontalScrollBar()->value(), editor->verticalScrollBar()->value());
    QMimeData data;
    data.setText(QStringLiteral("moved"));
    // the drag enters the editor (Qt sends the moves to the widget that took the enter)
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    // A move event counts only after the widget has taken the enter, so the enter is sent and its
    // acceptance is checked first. Otherwise the refusals below could come from a drag that never
    // began.
    QApplication::sendEvent(editor->viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    // Sends one move and tells whether text could be dropped there. An accepted event with the
    // ignore action is still a refusal, so both are looked at.
    const auto dragOver = [&](const QPoint &at) {
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor->viewport(), &move);
        return move.isAccepted() && move.dropAction() != Qt::IgnoreAction;
    };
    // the table's right border: the editor's drop place is after the table
    const QPoint border = QPoint(qRound(box.right()) - 1, qRound(box.center().y())) - scroll;
    // The point lies one pixel inside the right border, where Qt would put the text after the
    // table. This confirms that the case really is the one to be refused.
    ASSERT_EQ(editor->cursorForPosition(border).position(), table->lastPosition() + 1);
    EXPECT_FALSE(dragOver(border));
    EXPECT_TRUE(w->Drag()->DropAtTableBorder(border));
    // inside a cell and in the paragraph after the table the text goes in
    EXPECT_TRUE(dragOver(editor->cursorRect(table->cellAt(0, 0).firstCursorPosition()).center()));
    QTextCursor next(editor->document());
    // The same text position that the border point gave, but now as a point in the line below the
    // table. It must be allowed, so the rule goes by the point on the screen and not by the
    // position in the text.
    next.setPosition(table->lastPosition() + 1);
    const QPoint below = editor->cursorRect(next).center();
    EXPECT_FALSE(w->Drag()->DropAtTableBorder(below));
    EXPECT_TRUE(dragOver(below));
    // the drop itself is refused there too: the document stays
    const QString before = w->BuildXMLText(0);
    // The drop is sent straight to the border, without relying on the refused move before it. The
    // document's XML was taken just before, so the comparison covers the drop alone.
    QDropEvent drop(border, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor->viewport(), &drop);
    EXPECT_EQ(w->BuildXMLText(0), before);
}
