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

#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QTextBlock>
#include <QtGui/QTextTable>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

namespace {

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
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &release);
    }
}

class FreeDocEditingFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartPythonEngine(qEnvironmentVariable("DECLDESK_BIN_DIR")))
            << PythonStartError().toStdString();
        RunScriptTextOrThrow(QString::fromUtf8(s_editingControllerScript));
    }
    void TearDown() override
    {
        for (ComPtr<IZRNWindow> &w : m_windows)
            w = nullptr;
        ProcessPendingEvents();
    }
    TfmFreeDoc *open(const QString &body = QString(), int version = 9)
    {
        RunScriptTextOrThrow(QStringLiteral("c = FreeDocument(version=%1)").arg(version));
        auto *window = TfmBaseXMLEdit::Create<TfmFreeDoc>(nullptr, false, EvalScriptObjectOrThrow("c"),
                                                          EvalScriptObjectOrThrow("XmlOwner()"), QString());
        m_windows.push_back(ComPtr<IZRNWindow>(window->AsWindow()));
        window->resize(900, 600);
        window->show();
        window->CreateItemManagers(nullptr);
        ProcessPendingEvents();
        if (!body.isNull())
            window->LoadXML(doc(body), 2, false);
        ProcessPendingEvents();
        return window;
    }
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
        w->FindHeadAndSign(2, &head, &sign);
        const QList<TRVItem> items = w->Editor()->Items();
        for (int i = head + 1; i < (sign >= 0 ? sign : items.size()); ++i) {
            const TRVItem &item = items.at(i);
            const QString text = item.Kind == TRVItemKind::Table ? QStringLiteral("|")
                                 : item.Kind == TRVItemKind::Tab ? QStringLiteral("\t")
                                                                 : item.Text;
            if (item.ParaStart || lines.isEmpty())
                lines.append(text);
            else
                lines.last() += text;
        }
        return lines.join(u'\n');
    }
    static TFreeDocAction *act(TfmFreeDoc *w, const char *name)
    {
        TFreeDocAction *a = w->Actions()->Action(QLatin1String(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
    static bool enabled(TfmFreeDoc *w, const char *name)
    {
        TFreeDocAction *a = act(w, name);
        w->Actions()->MainActions()->UpdateAction(a);
        return a->isEnabled();
    }
    // The action as a key or a menu runs it: its state brought up to date first.
    static void run(TfmFreeDoc *w, const char *name)
    {
        TFreeDocAction *a = act(w, name);
        w->Actions()->MainActions()->UpdateAction(a);
        a->trigger();
        ProcessPendingEvents();
    }
    static void selectAllOfEditor(TfmFreeDoc *w)
    {
        QTextCursor cursor(w->Editor()->document());
        cursor.setPosition(0);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        w->Editor()->setTextCursor(cursor);
        w->Editor()->setFocus();
    }
    static void caretAt(TfmFreeDoc *w, int position)
    {
        QTextCursor cursor(w->Editor()->document());
        cursor.setPosition(position);
        w->Editor()->setTextCursor(cursor);
        w->Editor()->setFocus();
    }
    static int find(TfmFreeDoc *w, const QString &text)
    {
        return static_cast<int>(w->Editor()->document()->toPlainText().indexOf(text));
    }

    std::vector<ComPtr<IZRNWindow>> m_windows;
    TDialogAnswers m_dialogs;
};

const char *const s_threeParas = "<TextSection><TextPara>one</TextPara><TextPara>two</TextPara>"
                                 "<TextPara>three</TextPara></TextSection>";

// ---- actions and menus ----

using FreeDocEditingActions = FreeDocEditingFixture;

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
        EXPECT_EQ(list->FindByCaption(QString::fromUtf8(k.caption)), a);
    }
    EXPECT_EQ(list->IndexByCaption(QStringLiteral("нет такого")), -1);
    // find next and replace are listed, hidden and without handlers
    EXPECT_FALSE(act(w, "actEditFindNext")->isVisible());
    EXPECT_FALSE(act(w, "actEditReplace")->isVisible());
    // the window's menu "Правка" carries the actions and follows their state
    TTBCustomItem *edit = w->Actions()->MenuOf(QStringLiteral("Правка"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->Caption().remove(u'&'), QStringLiteral("Правка"));
    EXPECT_GE(w->MainMenu()->IndexOf(edit), 0);
    TTBCustomItem *undoItem = nullptr;
    for (int i = 0; i < edit->Count(); ++i)
        if (edit->Item(i)->objectName() == QLatin1String("tbiEditUndo"))
            undoItem = edit->Item(i);
    ASSERT_NE(undoItem, nullptr);
    EXPECT_FALSE(undoItem->Enabled()) << "nothing to undo yet";
    caretAt(w, find(w, QStringLiteral("two")));
    w->Editor()->textCursor().insertText(QStringLiteral("x"));
    w->UpdateUI();
    EXPECT_TRUE(undoItem->Enabled());
    // a click on the item runs the action
    undoItem->Click();
    EXPECT_EQ(bodyText(w), QStringLiteral("one\ntwo\nthree"));
}

TEST_F(FreeDocEditingActions, TheListWideUpdateHidesFormatAndLabelActions)
{
    for (const int version : {8, 9}) {
        TfmFreeDoc *w = open(QString::fromUtf8(s_threeParas), version);
        TFreeDocActionList *list = w->Actions()->MainActions();
        int ownUpdates = 0;
        const auto count = [&ownUpdates](TFreeDocAction *) { ++ownUpdates; };
        list->Add(QStringLiteral("actFormatFontBold"), QStringLiteral("Формат"), QStringLiteral("Ж"),
                  QKeySequence(), count);
        TFreeDocAction *label = list->Add(QStringLiteral("actLabelProbe"), QStringLiteral(" метки "),
                                          QStringLiteral("метка"), QKeySequence(), count);
        list->UpdateAll();
        EXPECT_EQ(list->Find(QStringLiteral("actFormatFontBold"))->isVisible(), version < 9) << version;
        EXPECT_FALSE(label->isVisible()) << "labels unknown";
        const int hiddenUpdates = ownUpdates;
        w->SetHasLabels(0);
        list->UpdateAll();
        EXPECT_TRUE(label->isVisible());
        // an invisible action skips its own update
        EXPECT_EQ(ownUpdates - hiddenUpdates, version < 9 ? 2 : 1) << version;
    }
}

TEST_F(FreeDocEditingActions, ReadOnlyDisablesEditingButCopyAndSelectAllStay)
{
    TfmFreeDoc *w = open(QString::fromUtf8(s_threeParas));
    caretAt(w, find(w, QStringLiteral("two")));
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
    name->setFocus();
    fdeType(name, QStringLiteral("Счёт 12"));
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
    w->LoadXML(doc(QString::fromUtf8(s_threeParas) + QStringLiteral("<!--2=invoice.xls-->") +
                   QStringLiteral("<TextSection><TextPara>data</TextPara></TextSection>")),
               2, true);
    const auto captions = [w] {
        QStringList out;
        for (QAction *a : w->Actions()->RichEditPopup()->actions())
            out.append(a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    };
    caretAt(w, find(w, QStringLiteral("two")));
    ASSERT_TRUE(w->Actions()->BuildRichEditPopup(w->Editor()->viewport(), QPoint(5, 5)));
    const QStringList text = captions();
    ASSERT_GE(text.size(), 7);
    EXPECT_EQ(
        text.mid(0, 7),
        (QStringList{QStringLiteral("&Вырезать"), QStringLiteral("&Копировать"), QStringLiteral("Вст&авить"),
                     QStringLiteral("Ре&жим простой вставки"), QStringLiteral("&Удалить"),
                     QStringLiteral("-"), QStringLiteral("В&ыделить всё")}));
    EXPECT_TRUE(text.contains(QStringLiteral("Найти &далее")));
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
    caretAt(w, items.at(label).Start + 1);
    ASSERT_TRUE(w->Actions()->BuildRichEditPopup(w->Editor()->viewport(), QPoint(5, 5)));
    EXPECT_FALSE(captions().contains(QStringLiteral("&Вырезать")));
    EXPECT_FALSE(captions().contains(QStringLiteral("Найти &далее")));
    EXPECT_EQ(captions().last(), QStringLiteral("В&ыделить всё"));
    // a signature row's small button opens no menu
    QWidget *button = w->SignRows().first()->findChild<QAbstractButton *>();
    ASSERT_NE(button, nullptr);
    const QPoint on = button->mapTo(w->Editor()->viewport(), QPoint(3, 3));
    EXPECT_FALSE(w->Actions()->BuildRichEditPopup(w->Editor()->viewport(), on));
    EXPECT_TRUE(w->Actions()->RichEditPopup()->isEmpty());
}

// ---- tables ----

struct TCaptionCase
{
    const char *name;
    const char *items; // T text, C caption text, t tab, | table; "^" before an item starts a paragraph
    int table;         // the table's item
    int first;
    int last;
};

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
        item.ParaStart = start || *p == '|';
        start = *p == '|';
        item.Kind = *p == 't' ? TRVItemKind::Tab : *p == '|' ? TRVItemKind::Table : TRVItemKind::Text;
        item.Style = *p == 'C' ? 2 : 0;
        item.Text = QStringLiteral("x");
        items.append(item);
    }
    return items;
}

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

const TCaptionCase s_captionCases[] = {
    {"CaptionRightBefore", "T^C|T", 2, 1, 1},          {"TabsAfterTheCaptionAreSkipped", "T^Ctt|T", 4, 1, 1},
    {"LeadingTabsBelongToTheRun", "T^ttC|T", 4, 1, 3}, {"TwoCaptionItemsInOneParagraph", "T^CC|T", 3, 1, 2},
    {"PlainTextIsNoCaption", "T^T|T", 2, -1, -1},      {"MixedParagraphIsNoCaption", "T^TC|T", 3, -1, -1},
    {"TheFirstItemHasNone", "|T", 0, -1, -1},          {"TheLastItemHasNone", "T^C|", 2, -1, -1},
};
INSTANTIATE_TEST_SUITE_P(Cases, FreeDocEditingTableCaption, ::testing::ValuesIn(s_captionCases),
                         [](const auto &info) { return std::string(info.param.name); });

using FreeDocEditingTables = FreeDocEditingFixture;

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
    EXPECT_FALSE(SplitTable(w->Editor(), table, &made, QStringLiteral("Table9"), false, 4))
        << "outside the table";
    EXPECT_FALSE(SplitTable(w->Editor(), table, &made, QStringLiteral("Table9"), false, -1));
    EXPECT_EQ(made, nullptr);
    ASSERT_TRUE(SplitTable(w->Editor(), table, &made, QStringLiteral("Table9"), false, 2));
    ASSERT_NE(made, nullptr);
    items = w->Editor()->Items();
    for (const TRVItem &item : items)
        if (item.Kind == TRVItemKind::Table) {
            table = item.Table;
            break;
        }
    EXPECT_EQ(table->rows(), 2);
    EXPECT_EQ(made->rows(), 2);
    EXPECT_EQ(RVTableTag(made), QStringLiteral("Table9"));
    const auto cellText = [](QTextTable *t, int r, int c) {
        QTextCursor range = t->cellAt(r, c).firstCursorPosition();
        range.setPosition(t->cellAt(r, c).lastCursorPosition().position(), QTextCursor::KeepAnchor);
        return range.selectedText();
    };
    EXPECT_EQ(cellText(table, 1, 0), QStringLiteral("m"));
    EXPECT_EQ(cellText(made, 0, 0), QStringLiteral("m")) << "each table keeps its part of the merged area";
    EXPECT_EQ(cellText(made, 0, 1), QStringLiteral("b3"));
    EXPECT_EQ(cellText(made, 1, 0), QStringLiteral("a4"));
    EXPECT_EQ(table->cellAt(1, 0).rowSpan(), 1);
    // a paragraph between the two tables; one undo brings the one table back
    EXPECT_EQ(bodyText(w), QStringLiteral("|\n\n|"));
    run(w, "actEditUndo");
    EXPECT_EQ(w->BuildXMLText(0), before);
    // row 0 counts as 1 (a table without merged cells: Qt 6.4 cannot lay out a table whose merged
    // cells an undo put back once its rows change again)
    w = open(QStringLiteral(
        "<Table cols=\"1\"><TableBody><TableRow><TableCell><TextPara>1</TextPara></TableCell>"
        "</TableRow><TableRow><TableCell><TextPara>2</TextPara></TableCell></TableRow><TableRow>"
        "<TableCell><TextPara>3</TextPara></TableCell></TableRow><TableRow><TableCell><TextPara>4"
        "</TextPara></TableCell></TableRow></TableBody></Table>"));
    items = w->Editor()->Items();
    for (const TRVItem &item : items)
        if (item.Kind == TRVItemKind::Table)
            table = item.Table;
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
