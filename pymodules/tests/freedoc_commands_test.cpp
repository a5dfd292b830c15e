// SPDX-License-Identifier: GPL-3.0-or-later
// The free-form editor's commands: the table dialogs with their setters,
// getters and clamps; on a window with a recording controller the signature
// rows, the calendar and the phrases of the fields, the text styles, the
// table commands with their update rules, and the document text afterwards.
#include "framework/menus/tbitem.h"
#include "pymodules/zrnxmldocs/freedoc/fdactions.h"
#include "pymodules/zrnxmldocs/freedoc/fdcommands.h"
#include "pymodules/zrnxmldocs/freedoc/fdfind.h"
#include "pymodules/zrnxmldocs/freedoc/fdtablecmds.h"
#include "pymodules/zrnxmldocs/freedoc/fdtabledialogs.h"
#include "pymodules/zrnxmldocs/freedoc/freedoc.h"

#include "tests/support/dialoganswers.h"
#include "tests/support/qtapp.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextTable>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QToolBar>

#include <gtest/gtest.h>

namespace {

// ---- the dialogs ----

TEST(FreeDocCommandsDialogs, CountEditsClampAndRefuseWhatIsNotANumber)
{
    // This dialog is used because it hands out its count editor, so one test covers both ways a
    // count arrives: through the setter, which clamps, and through key strokes, which the editor
    // filters.
    TfrmInsertRowsCols dialog;
    TFdCountEdit *edit = dialog.CountEdit();
    EXPECT_EQ(dialog.Count(), 1);
    // Each pair is the value given and the value kept. 0 and -5 rise to 1, 1025 drops to 1024, and
    // 1024 and 77 pass unchanged, so both ends of the range 1 to 1024 are themselves allowed.
    for (const auto &[given, kept] : {std::pair{0, 1}, {-5, 1}, {1024, 1024}, {1025, 1024}, {77, 77}}) {
        dialog.SetCount(given);
        EXPECT_EQ(dialog.Count(), kept) << given;
    }
    // typed text: letters and a fifth digit are refused
    edit->selectAll();
    // Real key events are needed here, because SetCount would go round the filter for typed
    // characters. The x is dropped and the digits join to 12; interpretText turns the typed text
    // into the value before Count is read.
    QTest::keyClicks(edit, QStringLiteral("1x2"));
    edit->interpretText();
    EXPECT_EQ(edit->Count(), 12);
    edit->selectAll();
    // Only the range is checked for the run of nines. How many digits the editor takes and how it
    // corrects them may change, but the result has to stay between 1 and 1024.
    QTest::keyClicks(edit, QStringLiteral("99999"));
    edit->interpretText();
    EXPECT_LE(edit->Count(), 1024);
    EXPECT_GE(edit->Count(), 1);
    // Everything is selected first, so an accepted letter would replace the number. With no digit
    // typed, the count still may not fall below 1.
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("abc"));
    edit->interpretText();
    EXPECT_GE(edit->Count(), 1);
}

TEST(FreeDocCommandsDialogs, InsertTableBareModeGivesNoCaptionHeaderOrFooter)
{
    TfrmInsertTable dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Вставка таблицы"));
    EXPECT_EQ(dialog.ColumnCount(), 2);
    EXPECT_EQ(dialog.RowCount(), 2);
    EXPECT_EQ(dialog.FooterBox()->text(), QStringLiteral("&Нижний  колонтитул таблицы"));
    dialog.SetColumnCount(3);
    // The row count has the same ceiling as the count editor of the rows and columns dialog: 2000
    // is kept as 1024.
    dialog.SetRowCount(2000);
    dialog.SetCaptionChecked(true);
    dialog.SetHeaderChecked(true);
    EXPECT_EQ(dialog.ColumnCount(), 3);
    EXPECT_EQ(dialog.RowCount(), 1024);
    EXPECT_TRUE(dialog.WithCaption());
    EXPECT_TRUE(dialog.WithHeader());
    EXPECT_FALSE(dialog.WithFooter());
    // one box disabled: none of the three counts
    dialog.FooterBox()->setEnabled(false);
    // The caption box is still ticked at this point. WithCaption gives false because the answer
    // also depends on the other boxes being enabled, not on the caption's tick alone.
    EXPECT_FALSE(dialog.WithCaption());
    // The footer box is enabled again so that the false answers further down can come from bare
    // mode alone.
    dialog.FooterBox()->setEnabled(true);
    dialog.SetBare(true);
    EXPECT_FALSE(dialog.CaptionBox()->isChecked());
    EXPECT_FALSE(dialog.CaptionBox()->isEnabled());
    // The setter is called after bare mode was switched on. WithCaption must stay false all the
    // same, so a caller may preset the ticks and the mode in either order.
    dialog.SetCaptionChecked(true);
    EXPECT_FALSE(dialog.WithCaption());
    EXPECT_FALSE(dialog.WithHeader());
}

TEST(FreeDocCommandsDialogs, RowsColsModeSetsCaptionAndSides)
{
    TfrmInsertRowsCols dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Добавить Строки"));
    EXPECT_EQ(dialog.FirstButton()->text(), QStringLiteral("С&верху"));
    EXPECT_TRUE(dialog.FirstSide());
    // The side is moved off its default before the mode changes. The check after the switch then
    // shows that changing between rows and columns relabels the buttons but keeps the side chosen.
    dialog.SetFirstSide(false);
    dialog.SetColumnsMode(true);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Добавить Столбцы"));
    EXPECT_EQ(dialog.FirstButton()->text(), QStringLiteral("С&лева"));
    EXPECT_EQ(dialog.SecondButton()->text(), QStringLiteral("С&права"));
    EXPECT_FALSE(dialog.FirstSide());
    // the same mode again changes nothing
    dialog.setWindowTitle(QStringLiteral("x"));
    // The foreign title is a probe. Had the setter done its work again for an unchanged mode, it
    // would have written the columns title over the "x".
    dialog.SetColumnsMode(true);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("x"));
}

TEST(FreeDocCommandsDialogs, SplitCellsShowsTheGroupOfItsButtonAndOriginalNeedsATick)
{
    TfrmSplitCells dialog;
    // isVisible is false for every child of a window that is not shown, so the group checks below
    // need the dialog on the screen.
    dialog.show();
    EXPECT_EQ(dialog.Mode(), 0);
    EXPECT_EQ(dialog.ColumnCount(), 2);
    EXPECT_EQ(dialog.RowCount(), 2);
    EXPECT_FALSE(dialog.MergeBox()->isChecked());
    EXPECT_TRUE(dialog.CountGroup()->isVisible());
    EXPECT_FALSE(dialog.OriginalGroup()->isVisible());
    // never merged: no way back into original cells
    EXPECT_FALSE(dialog.OriginalButton()->isEnabled());
    // The mode for original cells can't be set while its button is disabled, so the dialog stays
    // in mode 0, the split by count.
    dialog.SetMode(1);
    EXPECT_EQ(dialog.Mode(), 0);
    // One of the two choices is enough to enable the button: rows are ticked here and columns stay
    // unticked.
    dialog.SetOriginalRows(true);
    EXPECT_TRUE(dialog.OriginalButton()->isEnabled());
    EXPECT_TRUE(dialog.OriginalRows());
    EXPECT_FALSE(dialog.OriginalColumns());
    dialog.OriginalButton()->click();
    EXPECT_EQ(dialog.Mode(), 1);
    EXPECT_FALSE(dialog.CountGroup()->isVisible());
    EXPECT_TRUE(dialog.OriginalGroup()->isVisible());
    // unticking the last choice takes the button away again
    dialog.OriginalRowsBox()->setChecked(false);
    // The dialog was in mode 1 a moment ago. Losing the last original choice disables the button
    // and must also bring the mode back to 0, or the dialog would report a choice the user can no
    // longer see as available.
    EXPECT_FALSE(dialog.OriginalButton()->isEnabled());
    EXPECT_EQ(dialog.Mode(), 0);
    // The merge box is disabled before it is set. MergeFirst then has to give false, so a caller
    // needn't ask whether the box was enabled.
    dialog.SetMergeEnabled(false);
    dialog.SetMergeFirst(true);
    EXPECT_FALSE(dialog.MergeFirst());
}

TEST(FreeDocCommandsDialogs, TableToTextChoicesAndTheirDisabledBits)
{
    TfrmCnvTableToTxt dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Преобразование в текст"));
    const QString chars = TfrmCnvTableToTxt::SeparatorChars();
    // This is an assertion that stops the test, since front() and back() below may not be called
    // on an empty string.
    ASSERT_EQ(chars.size(), 31);
    EXPECT_EQ(chars.front(), u';');
    EXPECT_EQ(chars.back(), u')');
    EXPECT_EQ(dialog.CharList()->count(), 31);
    EXPECT_EQ(dialog.SeparatorKind(), 0);
    EXPECT_EQ(dialog.LineBreakMode(), 0);
    EXPECT_FALSE(dialog.CharList()->isEnabled());
    // The character list is usable only with the "other" separator; with the default kind 0 it was
    // disabled just above.
    dialog.SetSeparatorKind(TfrmCnvTableToTxt::skOther);
    EXPECT_TRUE(dialog.CharList()->isEnabled());
    dialog.SetSeparatorChar(u'-');
    EXPECT_EQ(dialog.SeparatorChar(), u'-');
    dialog.SetSeparatorChar(u'Ж'); // not in the list: the first entry
    EXPECT_EQ(dialog.SeparatorChar(), u';');
    // a click stores the button's tag
    dialog.SeparatorButton(1)->click();
    EXPECT_EQ(dialog.SeparatorKind(), 1);
    dialog.LineBreakButton(2)->click();
    EXPECT_EQ(dialog.LineBreakMode(), 2);
    // a disabled choice gives way to the first enabled one of its group
    dialog.SetDisabledChoices(TfrmCnvTableToTxt::dcParagraph | TfrmCnvTableToTxt::dcTab);
    // The kinds run paragraph 0, tab 1, space 2, other 3. With the first two disabled, asking for
    // paragraph passes over tab as well and lands on space. The group stays enabled because space
    // and other are left.
    dialog.SetSeparatorKind(TfrmCnvTableToTxt::skParagraph);
    EXPECT_EQ(dialog.SeparatorKind(), TfrmCnvTableToTxt::skSpace);
    EXPECT_FALSE(dialog.SeparatorButton(0)->isEnabled());
    EXPECT_TRUE(dialog.SeparatorGroup()->isEnabled());
    // a group whose choices are all disabled is disabled; its button is selected anyway
    dialog.SetDisabledChoices(TfrmCnvTableToTxt::dcIgnore | TfrmCnvTableToTxt::dcKeep |
                              TfrmCnvTableToTxt::dcReplace);
    // All three line break choices are disabled here, so there is no enabled one to fall back on.
    // The setter then keeps what it is given, which is why lbKeep is read back although its button
    // can't be clicked.
    EXPECT_FALSE(dialog.LineBreakGroup()->isEnabled());
    dialog.SetLineBreakMode(TfrmCnvTableToTxt::lbKeep);
    EXPECT_EQ(dialog.LineBreakMode(), TfrmCnvTableToTxt::lbKeep);
    EXPECT_TRUE(dialog.LineBreakButton(1)->isChecked());
    QFont font(QStringLiteral("Liberation Serif"), 17);
    dialog.SetListFont(font);
    EXPECT_EQ(dialog.ListFont().pointSize(), 17);
}

// ---- the window ----

const char *const s_commandsScript = R"(
import os, sys
for folder in ('DLLs', 'plib'):
    path = os.path.join(os.environ['DECLDESK_BIN_DIR'], folder)
    if path not in sys.path:
        sys.path.insert(0, path)
import zrnxmldocs
from gtd.modules.xmldocs.freedoc import FreeDocument
from gtd.modules.xmldocs.document import XmlOwner

class Cmd(FreeDocument):
    def __init__(self, version=9, pick='Принято', base=True):
        super().__init__(version=version)
        self.calls = []
        self.pick = pick
        self.base = base
    @property
    def fd_base_tree(self):
        return self._root if self.base else None
    def datachange(self, node):
        self.calls.append(('datachange', node.getlocalname(), node.value))
        super().datachange(node)
    def select_frase(self, node):
        self.calls.append(('select_frase', node.getlocalname()))
        if self.pick is None:
            return False
        node.set_value(self.pick)
        return True
    def append_frase(self, node):
        self.calls.append(('append_frase', node.getlocalname(), node.value))
    def names(self, what):
        return [c[1:] for c in self.calls if c[0] == what]
)";

// A table of `cols` columns and `rows` rows, the cells named by letter and row.
QString commandsTable(int cols, int rows, const QString &name = QString(), const QString &prefix = QString())
{
    // Columns are lettered from A and rows numbered from 1, while cellAt counts both from 0:
    // cellAt(2, 0) of an unprefixed table holds "A3". The names show the tests where a cell went
    // after rows or columns moved.
    QString xml = QStringLiteral("<Table cols=\"%1\">").arg(cols);
    // An empty name leaves the element out, so the table has no caption at all. The name and the
    // prefix go into the XML as they are and must not hold markup characters.
    if (!name.isEmpty())
        xml += QStringLiteral("<TableName>%1</TableName>").arg(name);
    xml += QStringLiteral("<TableBody>");
    for (int r = 1; r <= rows; ++r) {
        xml += QStringLiteral("<TableRow>");
        for (int c = 0; c < cols; ++c)
            xml += QStringLiteral("<TableCell><TextPara>%1%2%3</TextPara></TableCell>")
                       .arg(prefix, QChar(u'A' + c), QString::number(r));
        xml += QStringLiteral("</TableRow>");
    }
    return xml + QStringLiteral("</TableBody></Table>");
}

QString commandsDoc(const QString &body, int signers = 3)
{
    // The three surnames repeat when more signers are asked for, so a fourth would carry the first
    // one's name. With 0 signers the document has no DocumentSign element.
    QString signs;
    const char *const names[] = {"Петров", "Иванов", "Сидоров"};
    for (int i = 0; i < signers; ++i)
        signs += QStringLiteral("<DocumentSign><PersonSurname>%1</PersonSurname></DocumentSign>")
                     .arg(QString::fromUtf8(names[i % 3]));
    // The body and the signers are filled in by one call of arg, which replaces both markers in a
    // single pass. A percent sign followed by a digit inside the body is therefore not taken for a
    // marker.
    return QStringLiteral("<FreeDoc><DocumentID>11111111-2222-3333-4444-555555555555</DocumentID>"
                          "<DocumentHead><DocumentName>Письмо</DocumentName>"
                          "<DocumentDate>2024-05-17</DocumentDate></DocumentHead>"
                          "<DocumentBody>%1</DocumentBody>%2</FreeDoc>")
        .arg(body, signs);
}

// The Python engine and the script's classes are set up once for a suite, while windows and
// controllers are made anew by each call of open. The helpers below work on m_window, the window
// opened last, and scripts reach its controller under the name c.
class FreeDocCommands : public ::testing::Test
{
protected:
    // The two parameterized fixtures derive from this one and form suites of their own, so this
    // runs more than once in a process. Starting the engine and running the script have to bear
    // the repetition.
    static void SetUpTestSuite()
    {
        // The script text reads the same environment variable for its module folders, so it has to
        // be set both for the engine's start and for the imports that follow.
        ASSERT_TRUE(StartPythonEngine(qEnvironmentVariable("DECLDESK_BIN_DIR")))
            << PythonStartError().toStdString();
        RunScriptTextOrThrow(QString::fromUtf8(s_commandsScript));
    }
    void TearDown() override
    {
        // Some of these callbacks capture local variables of the test body by reference. Those
        // variables are gone by now, so the callbacks are removed before events are processed,
        // when one might still be called.
        SetFdDialogRunner(nullptr);
        SetFdDatePicker(nullptr);
        // The references are dropped first and the event loop runs afterwards, so that work posted
        // by the closing windows is finished while the fixture's members still exist.
        for (ComPtr<IZRNWindow> &w : m_windows)
            w = nullptr;
        ProcessPendingEvents();
    }
    TfmFreeDoc *open(const QString &body, const QString &controller = QStringLiteral("Cmd()"),
                     int signers = 3)
    {
        // The controller is given as a Python expression such as "Cmd(version=8)" and bound to c.
        // A second call in the same test binds c to the new controller, so later eval calls no
        // longer speak of the first window's.
        RunScriptTextOrThrow(QStringLiteral("c = %1").arg(controller));
        auto *window = TfmBaseXMLEdit::Create<TfmFreeDoc>(nullptr, false, EvalScriptObjectOrThrow("c"),
                                                          EvalScriptObjectOrThrow("XmlOwner()"),
                                                          commandsDoc(body, signers));
        // The reference kept in m_windows holds the window until TearDown. The plain pointer
        // returned to the test and the one in m_window rely on it.
        m_windows.push_back(ComPtr<IZRNWindow>(window->AsWindow()));
        // A size, a shown window and a round of events are needed before the tests look at focus,
        // at the position of signature rows or at the visibility of buttons.
        window->resize(900, 700);
        window->show();
        ProcessPendingEvents();
        m_window = window;
        return window;
    }
    // Python lists and tuples come back as nested QVariantLists, which is the form the comparisons
    // with recorded calls are written in.
    static QVariant eval(const QString &text) { return EvalScriptTextOrThrow(text); }
    QList<QTextTable *> tables() const
    {
        // The tables come in the order of the editor's items, so at(0) is the topmost one. The
        // pointers belong to the document: after a command that splits, converts or deletes a
        // table the list has to be fetched again.
        QList<QTextTable *> found;
        for (const TRVItem &item : m_window->Editor()->Items())
            if (item.Kind == TRVItemKind::Table)
                found.append(item.Table);
        return found;
    }
    // The caret into a cell; with `toRow`/`toCol` a selection of cells.
    void caretIn(QTextTable *table, int row, int col, int toRow = -1, int toCol = -1)
    {
        QTextCursor cursor = table->cellAt(row, col).firstCursorPosition();
        // Row 0 is a valid end of a selection, so -1 means "no selection". The anchor stays in the
        // first cell; once the position lies in another cell, Qt treats the selection as a
        // rectangle of cells rather than as running text.
        if (toRow >= 0)
            cursor.setPosition(table->cellAt(toRow, toCol).lastCursorPosition().position(),
                               QTextCursor::KeepAnchor);
        m_window->Editor()->setTextCursor(cursor);
    }
    // The caret into the body paragraph that holds `text`, at `offset`.
    void caretAt(const QString &text, int offset = 0)
    {
        // The search starts at the top of the document and ignores case, so the first match
        // counts, in a table cell too. Choose a text that doesn't occur earlier in another form.
        const QTextCursor found = m_window->Editor()->document()->find(text);
        // A failed assertion leaves only this helper; the test goes on with the caret where it
        // was.
        ASSERT_FALSE(found.isNull()) << text.toStdString();
        QTextCursor cursor(m_window->Editor()->document());
        // A fresh cursor is placed by position, because the one returned by find carries the found
        // text as its selection, and many commands treat a selection and a bare caret differently.
        cursor.setPosition(found.selectionStart() + offset);
        m_window->Editor()->setTextCursor(cursor);
    }
    QString bodyText() const
    {
        // The XML is built from the window's present state, not from the last save, so a command's
        // effect can be read at once.
        const QString text = m_window->BuildXMLText(0);
        const qsizetype from = text.indexOf(QStringLiteral("<DocumentBody"));
        const qsizetype to = text.indexOf(QStringLiteral("</DocumentBody>"));
        // If there is no closing tag, the length becomes -1 and mid returns everything from the
        // opening tag to the end.
        return text.mid(from, to < 0 ? -1 : to - from);
    }
    static QString cellText(QTextTable *table, int row, int col)
    {
        // For a position covered by a merged cell, cellAt gives that merged cell, so its text is
        // returned for all the positions it spans. Several paragraphs come back joined by Qt's
        // paragraph separator character, not by a line feed.
        const QTextTableCell cell = table->cellAt(row, col);
        QTextCursor cursor = cell.firstCursorPosition();
        cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
        return cursor.selectedText();
    }
    // Answers the next dialog: `fill` sets it up, the answer is OK unless it says false.
    template <typename D> void answerDialog(std::function<bool(D *)> fill)
    {
        // The cast checks that the command opened the kind of dialog the test expects. Any other
        // kind fails the test and is answered as cancelled, since d && fill(d) is false. EXPECT is
        // used because ASSERT can't return from a function that gives a bool.
        SetFdDialogRunner([fill](QDialog *dialog) {
            auto *d = qobject_cast<D *>(dialog);
            EXPECT_NE(d, nullptr) << dialog->objectName().toStdString();
            return d && fill(d);
        });
    }

    std::vector<ComPtr<IZRNWindow>> m_windows;
    TfmFreeDoc *m_window = nullptr;
    // Takes the place of the user for message boxes: answer sets the reply beforehand, while texts
    // and shown tell afterwards what was asked and how often.
    TDialogAnswers m_dialogs;
};

// ---- signature rows ----

TEST_F(FreeDocCommands, SignRowsAreAddedAndDeletedWithTheFocusOnTheRowThatTookThePlace)
{
    TfmFreeDoc *window = open(QStringLiteral("<TextSection><TextPara>Текст.</TextPara></TextSection>"));
    ASSERT_EQ(window->SignRows().size(), 3);
    ASSERT_TRUE(FdSignAppendEnabled(*window));
    FdSignAppend(*window);
    ASSERT_EQ(window->SignRows().size(), 4);
    // The rows on the screen and the nodes in the controller's tree have to grow together; a row
    // without its node would show a signer that is never saved.
    EXPECT_EQ(eval(QStringLiteral("c.fd_base_tree.getitemcountbyname('DocumentSign')")), QVariant(4));
    EXPECT_TRUE(window->SignRows().at(3)->FieldByIndex(0)->hasFocus()) << "the new row takes the focus";
    EXPECT_FALSE(window->Saved());
    // a middle row: its follower's first field takes the focus
    QList<TNvPanel *> rows = window->SignRows();
    // The focus goes to the surname on purpose. Deletion works on the row that holds the focus,
    // whichever field it is in, whereas afterwards the follower's first field is focused.
    FocusFieldAt(rows.at(1)->FieldByName(QStringLiteral("PersonSurname")), 0);
    ASSERT_TRUE(FdSignDeleteEnabled(*window));
    FdSignDelete(*window);
    ASSERT_EQ(window->SignRows().size(), 3);
    // The list was taken before the deletion, so index 2 still means the follower, although the
    // window now counts it as its second row.
    EXPECT_TRUE(rows.at(2)->FieldByIndex(0)->hasFocus());
    // QRect::bottom() is the last pixel row inside the panel. Adding 1 gives the first one below
    // it, so the follower must touch the first row without a gap.
    EXPECT_EQ(rows.at(2)->y(), rows.at(0)->geometry().bottom() + 1) << "the rows below move up";
    EXPECT_EQ(static_cast<TNvCustomEdit *>(rows.at(2)->FieldByName(QStringLiteral("PersonSurname")))->text(),
              QStringLiteral("Сидоров"));
    // the last row: the new last row's first field
    rows = window->SignRows();
    // The list has been read again: it holds the first and third signers of the document and then
    // the empty row added at the start. Deleting the last takes that empty one, which is why two
    // named signers are left in the XML.
    FocusFieldAt(rows.at(2)->FieldByIndex(2), 0);
    FdSignDelete(*window);
    ASSERT_EQ(window->SignRows().size(), 2);
    EXPECT_TRUE(rows.at(1)->FieldByIndex(0)->hasFocus());
    const QString text = window->BuildXMLText(0);
    EXPECT_EQ(text.count(QStringLiteral("<DocumentSign>")), 2) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<PersonSurname>Петров</PersonSurname>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<PersonSurname>Сидоров</PersonSurname>")));
    EXPECT_FALSE(text.contains(QStringLiteral("Иванов")));
    // the text has no focus in a row: nothing to delete
    window->Editor()->setFocus();
    EXPECT_FALSE(FdSignDeleteEnabled(*window));
}

TEST_F(FreeDocCommands, TheRowButtonAsksAndTheLastRowTakesTheBlockWithIt)
{
    TfmFreeDoc *window = open(QStringLiteral("<TextSection><TextPara>Текст.</TextPara></TextSection>"),
                              QStringLiteral("Cmd()"), 2);
    TNvPanel *first = window->SignRows().at(0);
    // the row's own button
    m_dialogs.answer(idNo);
    first->findChild<QToolButton *>(QStringLiteral("sbtDocSignRowDelete_1"))->click();
    EXPECT_EQ(m_dialogs.texts(), QStringList{QStringLiteral("Удалить текущую подпись ?")});
    ASSERT_EQ(window->SignRows().size(), 2) << "No leaves the rows";
    // the focus stays in the head while a row goes by its button
    QWidget *name = window->HeadPanel()->FieldByName(QStringLiteral("DocumentName"));
    // Unlike FdSignDelete, which moves the focus to a neighbouring row, deleting through a row's
    // button must leave the user in the field being edited.
    FocusFieldAt(name, 0);
    m_dialogs.answer(idYes);
    FdSignRowDelete(*window, first);
    ASSERT_EQ(window->SignRows().size(), 1);
    EXPECT_TRUE(name->hasFocus());
    // the only row: the block goes, its nodes with it
    m_dialogs.answer(idYes);
    FdSignRowDelete(*window, window->SignRows().at(0));
    // The events are processed before the panel is looked for, so that anything the removal has
    // put off is done by then.
    ProcessPendingEvents();
    EXPECT_EQ(window->SignPanel(), nullptr);
    EXPECT_FALSE(FdSignRemoveAllEnabled(*window));
    // The block is also an item of the editor, standing last in the document. When it goes, the
    // last item has to be text again, with no empty place left for the panel.
    EXPECT_EQ(window->Editor()->Items().last().Kind, TRVItemKind::Text);
    EXPECT_FALSE(window->BuildXMLText(0).contains(QStringLiteral("<PersonSurname>")));
    // adding again builds the block with the document's first signer
    FdSignAppend(*window);
    // FdSignAppend has rebuilt the block with a single row; the block's own button adds the
    // second. Both ways of adding are thus run one after the other.
    window->SignPanel()->findChild<QToolButton *>(QStringLiteral("sbtDocSignRowAppend"))->click();
    ASSERT_EQ(window->SignRows().size(), 2) << "the block's own button";
    FocusFieldAt(window->SignRows().at(1)->FieldByIndex(0), 0);
    FdSignDelete(*window);
    ASSERT_NE(window->SignPanel(), nullptr);
    ASSERT_EQ(window->SignRows().size(), 1);
    EXPECT_EQ(window->Editor()->Items().last().Tag, QStringLiteral("DocumentSign"));
    // Removing all signers leaves one empty node in the tree, and the rebuilt block takes that
    // node over. Two rows less one therefore make a count of 1; had the block added a node of its
    // own, there would be 2.
    EXPECT_EQ(eval(QStringLiteral("c.fd_base_tree.getitemcountbyname('DocumentSign')")), QVariant(1));
    auto *surname =
        static_cast<TNvCustomEdit *>(window->SignRows().at(0)->FieldByName(QStringLiteral("PersonSurname")));
    // Typing into the rebuilt row and finding the name in the XML shows that the new fields are
    // bound to a node of the tree the text is built from.
    surname->setText(QStringLiteral("Кузнецов"));
    EXPECT_TRUE(window->BuildXMLText(0).contains(QStringLiteral("<PersonSurname>Кузнецов</PersonSurname>")));
}

TEST_F(FreeDocCommands, RemovingTheBlockKeepsTheCaretAndReadOnlyDisablesEverySignAction)
{
    TfmFreeDoc *window =
        open(QStringLiteral("<TextSection><TextPara>Текст письма.</TextPara></TextSection>"));
    caretAt(QStringLiteral("письма"));
    // The signature block stands after the text, so removing it must not shift any position before
    // it. The caret is compared as a plain document position.
    const int caret = window->Editor()->textCursor().position();
    ASSERT_TRUE(FdSignRemoveAllEnabled(*window));
    FdSignRemoveAll(*window);
    ProcessPendingEvents();
    EXPECT_EQ(window->SignPanel(), nullptr);
    EXPECT_EQ(window->Editor()->textCursor().position(), caret);
    EXPECT_TRUE(window->Editor()->hasFocus());
    EXPECT_EQ(eval(QStringLiteral("c.fd_base_tree.getitemcountbyname('DocumentSign')")), QVariant(1))
        << "the base keeps one empty signer";
    window->ApplyReadOnly(true);
    // The command is called directly, past its disabled action, since it has to refuse by itself
    // in a read-only window.
    FdSignAppend(*window);
    EXPECT_EQ(window->SignPanel(), nullptr);
    EXPECT_FALSE(FdSignAppendEnabled(*window));
    // The window is made writable for a moment only to get a row back; without one, the read-only
    // checks on deleting and removing would pass for lack of anything to delete.
    window->ApplyReadOnly(false);
    FdSignAppend(*window);
    window->ApplyReadOnly(true);
    FocusFieldAt(window->SignRows().at(0)->FieldByIndex(0), 0);
    EXPECT_FALSE(FdSignDeleteEnabled(*window));
    EXPECT_FALSE(FdSignRemoveAllEnabled(*window));
    FdSignRowDelete(*window, window->SignRows().at(0));
    EXPECT_EQ(window->SignRows().size(), 1) << "nothing asked, nothing deleted";
}

// ---- the calendar and the phrases ----

TEST_F(FreeDocCommands, F4OpensTheCalendarOnDateFieldsAndF3TheirPhrasesOnTextFields)
{
    TfmFreeDoc *window = open(QString());
    auto *date = static_cast<TNvDateEdit *>(window->HeadPanel()->FieldByName(QStringLiteral("DocumentDate")));
    QWidget *number = window->HeadPanel()->FieldByName(QStringLiteral("DocumentNumber"));
    FocusFieldAt(date, 0);
    // With a null second argument the command works on the field that has the focus. The date
    // field offers the calendar and no phrases, a text field the reverse.
    EXPECT_TRUE(FdSelectFromDictEnabled(*window, nullptr));
    EXPECT_FALSE(FdFraseEnabled(*window, nullptr));
    QDate offered;
    // The picker gets the date through a pointer and returns whether the user agreed. Returning
    // false stands for cancelling, so the field must keep its date although the current one was
    // offered.
    SetFdDatePicker([&](QDate *d) {
        offered = *d;
        return false;
    });
    FdSelectFromDict(*window, nullptr);
    EXPECT_EQ(offered, QDate(2024, 5, 17));
    EXPECT_EQ(date->GetDate(), QDate(2024, 5, 17)) << "cancelled";
    // the date already shown leaves the modified flag as it was
    date->setModified(false);
    // OK without a change of date: the field must not count as modified, or merely looking at the
    // calendar would make the document ask to be saved.
    SetFdDatePicker([](QDate *) { return true; });
    FdSelectFromDict(*window, nullptr);
    EXPECT_FALSE(date->isModified());
    SetFdDatePicker([](QDate *d) {
        *d = QDate(2025, 1, 31);
        return true;
    });
    FdSelectFromDict(*window, nullptr);
    EXPECT_EQ(date->GetDate(), QDate(2025, 1, 31));
    EXPECT_TRUE(date->isModified());
    EXPECT_TRUE(window->BuildXMLText(0).contains(QStringLiteral("<DocumentDate>2025-01-31</DocumentDate>")));
    // a text field: phrases, no calendar
    FocusFieldAt(number, 0);
    EXPECT_FALSE(FdSelectFromDictEnabled(*window, nullptr));
    EXPECT_TRUE(FdFraseEnabled(*window, nullptr));
    // The recorded calls are emptied so that the comparisons below see just what the phrase
    // commands cause.
    RunScriptTextOrThrow(QStringLiteral("c.calls.clear()"));
    FdSelectFromFrase(*window, nullptr);
    EXPECT_EQ(static_cast<TNvEdit *>(number)->text(), QStringLiteral("Принято"));
    // The whole list is compared, so the change must be reported exactly once. The controller's
    // set_value alone doesn't report it; the window does so after select_frase returns True.
    EXPECT_EQ(
        eval(QStringLiteral("c.names('datachange')")),
        QVariant(QVariantList{QVariantList{QStringLiteral("DocumentNumber"), QStringLiteral("Принято")}}));
    FdAddToFrase(*window, nullptr);
    EXPECT_EQ(
        eval(QStringLiteral("c.names('append_frase')")),
        QVariant(QVariantList{QVariantList{QStringLiteral("DocumentNumber"), QStringLiteral("Принято")}}));
    // a refused pick changes nothing
    RunScriptTextOrThrow(QStringLiteral("c.pick = None; c.calls.clear()"));
    // With no phrase to pick, select_frase returns False. The window then must not report a
    // change, because the node still holds its old value.
    FdSelectFromFrase(*window, nullptr);
    EXPECT_EQ(eval(QStringLiteral("c.names('datachange')")), QVariant(QVariantList{}));
    // the fields' menu opened on another field acts on that field
    auto *name = static_cast<TNvEdit *>(window->HeadPanel()->FieldByName(QStringLiteral("DocumentName")));
    RunScriptTextOrThrow(QStringLiteral("c.pick = 'Письмо-ответ'"));
    // The focus is still in the number field while the menu is opened on the name. The position is
    // given in screen coordinates, as for a real click.
    name->OnContextMenu(name, name->mapToGlobal(QPoint(2, 2)));
    QMenu *menu = window->Actions()->ControlEditPopup();
    QAction *frase = nullptr;
    for (QAction *a : menu->actions())
        if (a->text() == QStringLiteral("Выбрать из списка фраз"))
            frase = a;
    // The entry is looked up by its caption; stopping here avoids a call through a null pointer if
    // the caption changes.
    ASSERT_NE(frase, nullptr);
    EXPECT_TRUE(frase->isEnabled());
    frase->trigger();
    menu->hide();
    // The phrase lands in the field the menu belongs to, while the focused number field keeps its
    // earlier phrase. This is what sets the menu apart from F3.
    EXPECT_EQ(static_cast<TNvEdit *>(name)->text(), QStringLiteral("Письмо-ответ"));
    EXPECT_EQ(static_cast<TNvEdit *>(number)->text(), QStringLiteral("Принято"));
    window->ApplyReadOnly(true);
    EXPECT_FALSE(FdFraseEnabled(*window, nullptr));
    FocusFieldAt(date, 0);
    EXPECT_FALSE(FdSelectFromDictEnabled(*window, nullptr));
}

TEST_F(FreeDocCommands, WithoutAPhraseBaseF3AndCtrlF3DoNothing)
{
    // With base=False the controller's fd_base_tree is None. The call list has to stay empty, so
    // the commands give up before they reach select_frase or append_frase, and no message is
    // shown.
    TfmFreeDoc *window = open(QString(), QStringLiteral("Cmd(base=False)"));
    auto *name = static_cast<TNvEdit *>(window->HeadPanel()->FieldByName(QStringLiteral("DocumentName")));
    FocusFieldAt(name, 0);
    FdSelectFromFrase(*window, nullptr);
    FdAddToFrase(*window, nullptr);
    EXPECT_EQ(eval(QStringLiteral("c.calls")), QVariant(QVariantList{}));
    EXPECT_EQ(name->text(), QStringLiteral("Письмо"));
    EXPECT_TRUE(m_dialogs.texts().isEmpty());
}

// ---- text styles ----

TEST_F(FreeDocCommands, TitleBeforeATableIsItsCaptionAndWordsInAParagraphBecomeOneOfTheirOwn)
{
    TfmFreeDoc *window = open(
        QStringLiteral("<TextSection><TextPara>Перед таблицей</TextPara></TextSection>") +
        commandsTable(2, 2) + QStringLiteral("<TextSection><TextPara>Один два три</TextPara></TextSection>"));
    caretAt(QStringLiteral("Перед"));
    EXPECT_TRUE(FdStyleTextEnabled(*window, 1));
    // The pair holds the tick of ordinary text first and that of the title second. A caption ticks
    // the title entry as well, as the second comparison shows.
    EXPECT_EQ(FdStyleChecks(*window), qMakePair(true, false));
    FdStyleText(*window, 1);
    caretAt(QStringLiteral("Перед"), 2);
    // The text styles are 0 for ordinary, 1 for a title and 2 for a table's caption. The same
    // command gives 2 here because a table follows the paragraph directly; its paragraph style is
    // then 5 instead of a title's 3.
    EXPECT_EQ(FdCurrentTextStyle(*window), 2) << "a caption, not a title";
    EXPECT_EQ(window->Editor()->textCursor().block().blockFormat().intProperty(rvpParaStyle), 5);
    EXPECT_EQ(FdStyleChecks(*window), qMakePair(false, true));
    EXPECT_TRUE(bodyText().contains(QStringLiteral("<TableName>Перед таблицей</TableName>")))
        << bodyText().toStdString();
    // a few words in the middle: three paragraphs, the middle one a title; one undo joins them
    QTextDocument *document = window->Editor()->document();
    const int blocks = document->blockCount();
    QTextCursor words = document->find(QStringLiteral("два"));
    window->Editor()->setTextCursor(words);
    ASSERT_TRUE(FdStyleTextEnabled(*window, 1));
    FdStyleText(*window, 1);
    // "Один два три" becomes "Один ", "два" and " три": one paragraph turned into three makes two
    // more blocks. The spaces stay with the outer parts.
    EXPECT_EQ(document->blockCount(), blocks + 2);
    const QTextBlock title = document->find(QStringLiteral("два")).block();
    EXPECT_EQ(title.text(), QStringLiteral("два"));
    EXPECT_EQ(title.blockFormat().intProperty(rvpParaStyle), 3);
    EXPECT_EQ(title.begin().fragment().charFormat().intProperty(rvpTextStyle), 1);
    EXPECT_EQ(title.previous().text(), QStringLiteral("Один "));
    // The two splits and the change of style have to form one undo step; otherwise a single undo
    // would leave the sentence in pieces.
    window->Undo()->Undo();
    EXPECT_EQ(document->blockCount(), blocks);
    EXPECT_EQ(document->find(QStringLiteral("два")).block().text(), QStringLiteral("Один два три"));
}

TEST_F(FreeDocCommands, TitleLengthTablesAndOrdinaryText)
{
    const QString long250(250, u'ж');
    TfmFreeDoc *window =
        open(QStringLiteral("<TextSection><TextPara>%1ж</TextPara><TextPara>Обычный&#x9;второй</TextPara>"
                            "<TextPara>конец</TextPara></TextSection>")
                 .arg(long250) +
             commandsTable(2, 2));
    // The paragraph holds 251 letters, one more than the text searched for. The found selection is
    // dropped by going to its start and then stretched to the full 251.
    QTextCursor cursor = window->Editor()->document()->find(long250);
    cursor.setPosition(cursor.selectionStart());
    cursor.setPosition(cursor.position() + 251, QTextCursor::KeepAnchor);
    window->Editor()->setTextCursor(cursor);
    EXPECT_FALSE(FdStyleTextEnabled(*window, 1)) << "251 characters";
    EXPECT_TRUE(FdStyleTextEnabled(*window, 0));
    // Moving the end back by one leaves exactly 250 selected, the longest text that may become a
    // title.
    cursor.setPosition(cursor.position() - 1, QTextCursor::KeepAnchor);
    window->Editor()->setTextCursor(cursor);
    EXPECT_TRUE(FdStyleTextEnabled(*window, 1)) << "250 characters";
    // without a selection only in the item that starts the paragraph
    caretAt(QStringLiteral("второй"), 2);
    // The tab in the paragraph divides it into separate items. With a bare caret a title is
    // offered only in the first of them, so "второй" refuses and "Обычный" accepts.
    EXPECT_FALSE(FdStyleTextEnabled(*window, 1));
    caretAt(QStringLiteral("Обычный"), 3);
    EXPECT_TRUE(FdStyleTextEnabled(*window, 1));
    FdStyleText(*window, 1);
    EXPECT_EQ(FdCurrentTextStyle(*window), 1);
    // The position is worked out afresh from the text, since making the title may put the
    // paragraph at another place in the document. The caret must still be 3 letters into the word.
    EXPECT_EQ(window->Editor()->textCursor().position(),
              window->Editor()->document()->find(QStringLiteral("Обычный")).selectionStart() + 3)
        << "the caret goes back";
    // "Обычный" on the title: text and paragraph both ordinary
    FdStyleText(*window, 0);
    caretAt(QStringLiteral("Обычный"), 1);
    EXPECT_EQ(FdCurrentTextStyle(*window), 0);
    EXPECT_EQ(window->Editor()->textCursor().block().blockFormat().intProperty(rvpParaStyle), 0);
    // in a cell: no title, ordinary text is
    caretIn(tables().at(0), 0, 0);
    EXPECT_FALSE(FdStyleTextEnabled(*window, 1));
    EXPECT_TRUE(FdStyleTextEnabled(*window, 0));
    window->ApplyReadOnly(true);
    EXPECT_FALSE(FdStyleTextEnabled(*window, 0));
    // Starting from true shows that the output is written even when the function returns false;
    // otherwise an action could keep an old tick in a read-only window.
    bool checked = true;
    EXPECT_FALSE(FdFontStyleEnabled(*window, 1, &checked));
    EXPECT_FALSE(checked);
}

TEST_F(FreeDocCommands, BoldOnItalicTextGivesBoldWithoutItalicBeforeVersion9)
{
    TfmFreeDoc *window =
        open(QStringLiteral("<TextSection><TextPara style=\"Italic\">наклонно</TextPara></TextSection>"),
             QStringLiteral("Cmd(version=8)"));
    window->CreateItemManagers(nullptr);
    window->Editor()->setTextCursor(window->Editor()->document()->find(QStringLiteral("наклонно")));
    bool checked = false;
    // Code 1 is bold and 2 is italic. The function returns whether the command is available and
    // gives the tick separately.
    ASSERT_TRUE(FdFontStyleEnabled(*window, 2, &checked));
    EXPECT_TRUE(checked);
    ASSERT_TRUE(FdFontStyleEnabled(*window, 1, &checked));
    EXPECT_FALSE(checked);
    window->Actions()->Action(QStringLiteral("actFormatFontBold"))->trigger();
    // The selection is replaced by a caret inside the word, so the ticks below are read from the
    // text itself.
    caretAt(QStringLiteral("наклонно"), 2);
    ASSERT_TRUE(FdFontStyleEnabled(*window, 1, &checked));
    EXPECT_TRUE(checked);
    // The two styles exclude each other: setting bold on italic text must remove the italic tick,
    // as the XML holds a single style name for the paragraph.
    FdFontStyleEnabled(*window, 2, &checked);
    EXPECT_FALSE(checked);
    EXPECT_TRUE(bodyText().contains(QStringLiteral("<TextPara style=\"Bold\">наклонно</TextPara>")))
        << bodyText().toStdString();
}

// ---- tables ----

TEST_F(FreeDocCommands, InsertingATableGivesItsCaptionHeadAndFootRows)
{
    TfmFreeDoc *window =
        open(QStringLiteral("<TextSection><TextPara>Текст</TextPara><TextPara/></TextSection>") +
             commandsTable(2, 2));
    const int counter = window->TableCounter();
    // an empty paragraph: no paragraph before the caption
    QTextBlock empty = window->Editor()->document()->find(QStringLiteral("Текст")).block().next();
    // A block's length includes its separator, so 1 means an empty paragraph. That matters here,
    // because an empty paragraph is used for the caption instead of being left above it.
    ASSERT_EQ(empty.length(), 1);
    QTextCursor cursor(empty);
    window->Editor()->setTextCursor(cursor);
    ASSERT_TRUE(FdTableInsertEnabled(*window));
    const int blocksBefore = window->Editor()->document()->blockCount();
    // The command presets the dialog with a caption and a header but no footer. The row count
    // entered covers the body only; head and foot rows come on top of it.
    answerDialog<TfrmInsertTable>([](TfrmInsertTable *d) {
        EXPECT_TRUE(d->CaptionBox()->isChecked());
        EXPECT_TRUE(d->HeaderBox()->isChecked());
        EXPECT_FALSE(d->FooterBox()->isChecked());
        d->SetColumnCount(3);
        d->SetRowCount(4);
        d->SetFooterChecked(true);
        return true;
    });
    ASSERT_TRUE(FdTableInsert(*window));
    EXPECT_EQ(window->TableCounter(), counter + 1);
    QTextTable *table = tables().at(0);
    // Four body rows, one head row and one foot row make 6. Silver marks the head and foot rows,
    // so rows 0 and 5 must be silver and those between them not.
    EXPECT_EQ(table->rows(), 6);
    EXPECT_EQ(table->columns(), 3);
    for (int r = 0; r < 6; ++r)
        EXPECT_EQ(FdCellIsSilver(table->cellAt(r, 1)), r == 0 || r == 5) << r;
    // The table's tag and its caption use the same number, the counter after it was raised by one.
    EXPECT_EQ(RVTableTag(table), QStringLiteral("Table%1").arg(counter + 1));
    const QTextBlock caption = window->Editor()->textCursor().block();
    EXPECT_EQ(caption.text(), QStringLiteral("Таблица %1").arg(counter + 1)) << "the caret on the caption";
    EXPECT_EQ(caption.previous().text(), QStringLiteral("Текст"));
    // The caption isn't stored in the table: it is the paragraph directly above, and this function
    // finds it there. The position it gives must be that of the caption's first character.
    EXPECT_EQ(FdTableCaptionStart(window->Editor(), table), caption.position());
    Q_UNUSED(blocksBefore)
    const QString body = bodyText();
    EXPECT_TRUE(body.contains(QStringLiteral("<TableName>Таблица %1</TableName>").arg(counter + 1)))
        << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("<TableHead>")));
    EXPECT_TRUE(body.contains(QStringLiteral("<TableFoot>")));
    // inside a non-empty paragraph the caption starts a paragraph of its own
    caretAt(QStringLiteral("Текст"), 5);
    // The dialog is left with its default 2 rows and no header, so the new table has just those 2
    // and its first row is not silver. It stands above the earlier ones and is therefore at(0).
    answerDialog<TfrmInsertTable>([](TfrmInsertTable *d) {
        d->SetHeaderChecked(false);
        return true;
    });
    ASSERT_TRUE(FdTableInsert(*window));
    EXPECT_EQ(window->Editor()->textCursor().block().text(), QStringLiteral("Таблица %1").arg(counter + 2));
    EXPECT_EQ(window->Editor()->textCursor().block().previous().text(), QStringLiteral("Текст"));
    EXPECT_EQ(tables().at(0)->rows(), 2);
    EXPECT_FALSE(FdCellIsSilver(tables().at(0)->cellAt(0, 0)));
    // in a table: no insertion; cancelled: nothing
    caretIn(tables().at(0), 0, 0);
    EXPECT_FALSE(FdTableInsertEnabled(*window));
    caretAt(QStringLiteral("Текст"));
    const QString before = bodyText();
    answerDialog<TfrmInsertTable>([](TfrmInsertTable *) { return false; });
    // Cancelling must not use up a table number either, as the counter check below shows;
    // otherwise the captions would skip numbers.
    EXPECT_FALSE(FdTableInsert(*window));
    EXPECT_EQ(bodyText(), before);
    EXPECT_EQ(window->TableCounter(), counter + 2);
}

TEST_F(FreeDocCommands, RowsAndColumnsAreAddedSelectedAndDeleted)
{
    TfmFreeDoc *window = open(QStringLiteral("<TextSection><TextPara>Перед</TextPara></TextSection>") +
                              commandsTable(2, 3, QStringLiteral("Товары")));
    QTextTable *table = tables().at(0);
    // The first row is turned into a head row by its colour alone, since silver is how the window
    // tells such rows apart.
    RVSetCellColor(table, table->cellAt(0, 0), QColor(0xC0, 0xC0, 0xC0));
    RVSetCellColor(table, table->cellAt(0, 1), QColor(0xC0, 0xC0, 0xC0));
    caretIn(table, 1, 1);
    ASSERT_TRUE(FdTableRowsColsEnabled(*window));
    // two columns to the right: the head row reaches into them
    answerDialog<TfrmInsertRowsCols>([](TfrmInsertRowsCols *d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Добавить Столбцы"));
        d->SetCount(2);
        d->SetFirstSide(false);
        return true;
    });
    ASSERT_TRUE(FdTableRowsCols(*window, fdrcInsertCols));
    // Two columns and two new ones make 4. The new cells of the head row have to be silver too, or
    // the row would be neither wholly head nor wholly body.
    ASSERT_EQ(table->columns(), 4);
    EXPECT_TRUE(FdCellIsSilver(table->cellAt(0, 2)));
    EXPECT_TRUE(FdCellIsSilver(table->cellAt(0, 3)));
    EXPECT_FALSE(FdCellIsSilver(table->cellAt(1, 3)));
    EXPECT_EQ(cellText(table, 1, 1), QStringLiteral("B2"));
    // a row above the caret's
    caretIn(table, 2, 0);
    // This variant asks nothing and adds a single row. It takes index 2, the caret's row, and
    // pushes the row of "A3" down to index 3.
    ASSERT_TRUE(FdTableRowsCols(*window, fdrcInsertRowAbove));
    EXPECT_EQ(table->rows(), 4);
    EXPECT_EQ(cellText(table, 2, 0), QString());
    EXPECT_EQ(cellText(table, 3, 0), QStringLiteral("A3"));
    for (int c = 0; c < 4; ++c) {
        const QTextCursor made = table->cellAt(2, c).firstCursorPosition();
        // An empty new cell must carry the paragraph style property explicitly; a block without it
        // would not count as one of the window's own styles.
        EXPECT_TRUE(made.blockFormat().hasProperty(rvpParaStyle)) << "an ordinary paragraph";
        EXPECT_EQ(made.blockCharFormat().intProperty(rvpTextStyle), 0);
    }
    EXPECT_TRUE(table->cellAt(1, 3).firstCursorPosition().blockFormat().hasProperty(rvpParaStyle));
    // selecting columns changes nothing in the document
    const QString before = bodyText();
    caretIn(table, 1, 1, 2, 2);
    // The selection covered rows 1 and 2 in columns 1 and 2. Selecting columns keeps the columns
    // and stretches the rows over the whole table, so it then starts at row 0 with 4 rows.
    FdTableRowsCols(*window, fdrcSelectCols);
    TFdTableBounds b;
    ASSERT_TRUE(FdSelectionBounds(window->Editor(), &b));
    EXPECT_EQ(b.Row, 0);
    EXPECT_EQ(b.Rows, 4);
    EXPECT_EQ(b.Col, 1);
    EXPECT_EQ(b.Cols, 2);
    EXPECT_EQ(bodyText(), before);
    // deleting those columns, then one row; a cancelled dialog changes nothing
    ASSERT_TRUE(FdTableRowsCols(*window, fdrcDeleteCols));
    EXPECT_EQ(table->columns(), 2);
    // Columns 1 and 2 were the original second column and the first of the two added ones. What
    // stands at index 1 now is the other added column, which is empty.
    EXPECT_EQ(cellText(table, 1, 1), QString());
    caretIn(table, 2, 0);
    ASSERT_TRUE(FdTableRowsCols(*window, fdrcDeleteRows));
    EXPECT_EQ(table->rows(), 3);
    answerDialog<TfrmInsertRowsCols>([](TfrmInsertRowsCols *) { return false; });
    EXPECT_FALSE(FdTableRowsCols(*window, fdrcInsertRows));
    EXPECT_EQ(table->rows(), 3);
    // all rows: the table goes with its caption, one undo brings both back
    caretIn(table, 0, 0, 2, 0);
    // The selection takes in all three rows but only the first column, which is enough for
    // deleting rows. With no row left, the table itself and its caption paragraph have to go.
    ASSERT_TRUE(FdTableRowsCols(*window, fdrcDeleteRows));
    EXPECT_TRUE(tables().isEmpty());
    EXPECT_FALSE(bodyText().contains(QStringLiteral("Товары"))) << bodyText().toStdString();
    EXPECT_TRUE(bodyText().contains(QStringLiteral("Перед")));
    // The table and its caption are removed as one step, so one undo has to bring back both.
    window->Undo()->Undo();
    ASSERT_EQ(tables().size(), 1);
    EXPECT_TRUE(bodyText().contains(QStringLiteral("<TableName>Товары</TableName>")))
        << bodyText().toStdString();
    // outside a table, or read-only: disabled
    caretAt(QStringLiteral("Перед"));
    EXPECT_FALSE(FdTableRowsColsEnabled(*window));
    // The command checks its own precondition and returns false outside a table, even when called
    // without asking whether it is enabled.
    EXPECT_FALSE(FdTableRowsCols(*window, fdrcInsertRowAbove));
    caretIn(tables().at(0), 0, 0);
    window->ApplyReadOnly(true);
    EXPECT_FALSE(FdTableRowsColsEnabled(*window));
    EXPECT_FALSE(FdTableDeleteEnabled(*window));
    EXPECT_TRUE(FdTableSelectCellContentEnabled(*window)) << "also read-only";
}

// The new cells take their format from a neighbour (a silver foot row, an
// aligned cell) and are reset to ordinary ones, the rows being made in two steps.
TEST_F(FreeDocCommands, AddedRowsAreOrdinaryWhateverTheirNeighbours)
{
    TfmFreeDoc *window = open(commandsTable(2, 4));
    QTextTable *table = tables().at(0);
    // The neighbours are made special in three ways before rows are added: a silver foot row, a
    // cell aligned to the bottom and a merged cell. Each could hand its format on to the new
    // cells.
    const QColor silver(0xC0, 0xC0, 0xC0);
    RVSetCellColor(table, table->cellAt(3, 0), silver);
    RVSetCellColor(table, table->cellAt(3, 1), silver);
    RVSetCellVAlign(table->cellAt(2, 1), Qt::AlignBottom);
    table->mergeCells(1, 0, 2, 1); // A2 over A3
    TRVStyle *style = window->Editor()->Style();
    const auto expectOrdinary = [&](int row, int col) {
        const QTextTableCell cell = table->cellAt(row, col);
        // If the position were covered by a merged cell, cellAt would return a cell that starts
        // elsewhere. The two assertions make sure that the cell examined really begins here.
        ASSERT_EQ(cell.row(), row);
        ASSERT_EQ(cell.column(), col);
        const QTextCursor at = cell.firstCursorPosition();
        EXPECT_EQ(at.blockFormat(), style->BlockFormat(0)) << row << ',' << col;
        QTextCharFormat chars = at.blockCharFormat();
        // The object index ties a format to an object of this document and is no part of the
        // style. It would make equal formats compare as different.
        chars.clearProperty(QTextFormat::ObjectIndex);
        EXPECT_EQ(chars, style->CharFormat(0)) << row << ',' << col;
        EXPECT_FALSE(FdCellIsSilver(cell));
        EXPECT_EQ(RVCellVAlign(cell), Qt::Alignment()) << "no alignment of its own";
        EXPECT_EQ(cellText(table, row, col), QString());
    };
    // Adds rows through the dialog from a given cell, above or below it. Each use is one command
    // and so one undo step.
    const auto addRows = [&](int row, int col, int count, bool above) {
        caretIn(table, row, col);
        answerDialog<TfrmInsertRowsCols>([count, above](TfrmInsertRowsCols *d) {
            d->SetCount(count);
            d->SetFirstSide(above);
            return true;
        });
        ASSERT_TRUE(FdTableRowsCols(*window, fdrcInsertRows));
    };
    // inside the merged cell: it spans the three new rows too
    addRows(1, 1, 3, false);
    // Four rows and three new ones make 7. The merged cell covered 2 rows and the new ones fall
    // inside it, so it now covers 5; in rows 2 to 4 only the second column has cells of its own to
    // check.
    ASSERT_EQ(table->rows(), 7);
    EXPECT_EQ(table->cellAt(1, 0).rowSpan(), 5);
    for (int r = 2; r <= 4; ++r)
        expectOrdinary(r, 1);
    // "B3" was in row 2 and moves down by three to row 5, keeping its bottom alignment, while the
    // rows inserted above it must not have taken that over.
    EXPECT_EQ(cellText(table, 5, 1), QStringLiteral("B3"));
    EXPECT_EQ(RVCellVAlign(table->cellAt(5, 1)), Qt::AlignBottom);
    // above and below the silver foot row, the first one in a single step
    addRows(6, 0, 1, true);
    addRows(7, 1, 2, false);
    ASSERT_EQ(table->rows(), 10);
    // One row above the foot row takes index 6 and pushes the foot to 7; two more below it take 8
    // and 9. The foot row itself has to stay silver.
    for (int r : {6, 8, 9})
        for (int c = 0; c < 2; ++c)
            expectOrdinary(r, c);
    EXPECT_TRUE(FdCellIsSilver(table->cellAt(7, 0)));
    EXPECT_EQ(cellText(table, 7, 1), QStringLiteral("B4"));
    // each insertion is one undo step
    window->Undo()->Undo();
    // Three insertions need three undos. One step more for any of them would leave the table above
    // its original 4 rows.
    window->Undo()->Undo();
    window->Undo()->Undo();
    EXPECT_EQ(table->rows(), 4);
    EXPECT_EQ(table->cellAt(1, 0).rowSpan(), 2);
}

TEST_F(FreeDocCommands, MergedCellsSplitBackIntoTheirCellsAndByCount)
{
    TfmFreeDoc *window = open(commandsTable(4, 3));
    QTextTable *table = tables().at(0);
    caretIn(table, 0, 0, 1, 2);
    ASSERT_TRUE(FdTableMergeEnabled(*window));
    ASSERT_TRUE(FdTableMerge(*window));
    QTextTableCell merged = table->cellAt(0, 0);
    // The selection ran from row 0, column 0 to row 1, column 2, which makes 2 rows and 3 columns.
    // In the XML the attribute morerows holds the number of rows covered, 2.
    EXPECT_EQ(merged.rowSpan(), 2);
    EXPECT_EQ(merged.columnSpan(), 3);
    EXPECT_TRUE(bodyText().contains(QStringLiteral("morerows=\"2\""))) << bodyText().toStdString();
    // After merging, the selection lies within a single cell, and one cell can't be merged any
    // further.
    EXPECT_FALSE(FdTableMergeEnabled(*window)) << "one cell";
    ASSERT_TRUE(FdTableSplitCellsEnabled(*window));
    answerDialog<TfrmSplitCells>([](TfrmSplitCells *d) {
        // The window knows that this cell was merged before, so the way back is open in both
        // directions. The merge box is disabled because there is only one cell to begin with.
        EXPECT_TRUE(d->OriginalButton()->isEnabled());
        EXPECT_TRUE(d->OriginalRows());
        EXPECT_TRUE(d->OriginalColumns());
        EXPECT_FALSE(d->MergeBox()->isEnabled());
        d->SetMode(1);
        return true;
    });
    ASSERT_TRUE(FdTableSplitCells(*window));
    // Every position must again be the start of its own cell; a span left over would make cellAt
    // report another origin.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(table->cellAt(r, c).row(), r);
            EXPECT_EQ(table->cellAt(r, c).column(), c);
        }
    // a cell never merged: no original cells; 1 by 1 with the merge box only merges
    caretIn(table, 2, 0);
    answerDialog<TfrmSplitCells>([](TfrmSplitCells *d) {
        EXPECT_FALSE(d->OriginalButton()->isEnabled());
        return false;
    });
    EXPECT_FALSE(FdTableSplitCells(*window));
    caretIn(table, 2, 0, 2, 1);
    // One column by one row with merging first amounts to a plain merge: two cells become one that
    // spans 2 columns, and the table keeps its 4.
    answerDialog<TfrmSplitCells>([](TfrmSplitCells *d) {
        d->SetColumnCount(1);
        d->SetRowCount(1);
        d->SetMergeFirst(true);
        return true;
    });
    ASSERT_TRUE(FdTableSplitCells(*window));
    EXPECT_EQ(table->cellAt(2, 0).columnSpan(), 2);
    EXPECT_EQ(table->columns(), 4);
    // one cell into three columns: the other rows span them
    caretIn(table, 1, 3);
    answerDialog<TfrmSplitCells>([](TfrmSplitCells *d) {
        d->SetColumnCount(3);
        d->SetRowCount(1);
        return true;
    });
    ASSERT_TRUE(FdTableSplitCells(*window));
    // The last column is replaced by three, so 4 become 6. The cell above stretches over all three
    // to keep the grid whole, and the text "D2" stays in the first piece.
    EXPECT_EQ(table->columns(), 6);
    EXPECT_EQ(table->cellAt(0, 3).columnSpan(), 3);
    EXPECT_EQ(table->cellAt(1, 3).columnSpan(), 1);
    EXPECT_EQ(table->cellAt(1, 5).column(), 5);
    EXPECT_EQ(cellText(table, 1, 3), QStringLiteral("D2"));
}

// A merged cell split by a number of columns and rows: the lines it spans go
// to the pieces, lines are added when they are too few, and the cells of the
// other lines span the lines added.
struct TFdSplitCase
{
    const char *name;
    // Indexes of the last cell of the merged block, counted from 0 and included: 1, 2 means rows 0
    // and 1 in columns 0 to 2.
    int toRow, toCol; // the cells merged first, from A1
    // Columns come first, as in the dialog. A case named by rows and columns, such as three by
    // two, therefore holds 2 and then 3.
    int cols, rows;   // the split
    // The whole table after the split, in the notation of grid.
    const char *expected;
};

// Writes a table as one line of text, so that a case can state the position, text, colour and span
// of every cell in a single comparison.
class FreeDocCommandsSplitCells : public FreeDocCommands, public ::testing::WithParamInterface<TFdSplitCase>
{
protected:
    // Row by row the cells that start there: the first two letters of their text ("-" when
    // empty), "*" when silver, "(rows x columns)" when merged; " | " between the rows.
    static QString grid(QTextTable *table)
    {
        QStringList rows;
        for (int r = 0; r < table->rows(); ++r) {
            QStringList cells;
            for (int c = 0; c < table->columns(); ++c) {
                const QTextTableCell cell = table->cellAt(r, c);
                // Positions covered by a merged cell are left out, because cellAt gives the same
                // cell for all of them. A row that lies entirely under spans becomes an empty
                // entry between the bars.
                if (cell.row() != r || cell.column() != c)
                    continue;
                QString text = cellText(table, r, c).left(2);
                if (text.isEmpty())
                    text = QStringLiteral("-");
                if (FdCellIsSilver(cell))
                    text += u'*';
                if (cell.rowSpan() > 1 || cell.columnSpan() > 1)
                    text += QStringLiteral("(%1x%2)").arg(cell.rowSpan()).arg(cell.columnSpan());
                cells.append(text);
            }
            rows.append(cells.join(u' '));
        }
        return rows.join(QStringLiteral(" | "));
    }
};

TEST_P(FreeDocCommandsSplitCells, TheLinesGoToThePiecesAndTheOtherLinesSpanTheNewOnes)
{
    const TFdSplitCase &c = GetParam();
    TfmFreeDoc *window = open(commandsTable(4, 3));
    QTextTable *table = tables().at(0);
    // a silver head row: the merged cell and all its pieces are silver
    for (int col = 0; col < 4; ++col)
        RVSetCellColor(table, table->cellAt(0, col), QColor(0xC0, 0xC0, 0xC0));
    // Taken after the head row was coloured, since the colouring is not undone below; only the
    // merge and the split are.
    const QString before = bodyText();
    caretIn(table, 0, 0, c.toRow, c.toCol);
    ASSERT_TRUE(FdTableMerge(*window));
    answerDialog<TfrmSplitCells>([&c](TfrmSplitCells *d) {
        d->SetMode(0);
        d->SetColumnCount(c.cols);
        d->SetRowCount(c.rows);
        return true;
    });
    ASSERT_TRUE(FdTableSplitCells(*window));
    EXPECT_EQ(grid(table).toStdString(), c.expected);
    // one undo step; undoing the merge too gives the table back
    window->Undo()->Undo();
    window->Undo()->Undo();
    EXPECT_EQ(bodyText(), before);
}

// Two columns into three: one column is missing, so it is added and "B2" and "B3" span 2. Three
// columns into two: nothing is added and the first piece takes two of the three. Two rows and one
// column into three rows and two columns: both a row and a column are added, so the cells beside
// the second row span 2 rows and "A3" spans 2 columns.
const TFdSplitCase s_splitCases[] = {
    {"TwoByThreeBackIntoSix", 1, 2, 3, 2, "A1* -* -* D1* | -* -* -* D2 | A3 B3 C3 D3"},
    {"TwoColumnsIntoThree", 0, 1, 3, 1, "A1* -* -* C1* D1* | A2 B2(1x2) C2 D2 | A3 B3(1x2) C3 D3"},
    {"ThreeColumnsIntoTwo", 0, 2, 2, 1, "A1*(1x2) -* D1* | A2 B2 C2 D2 | A3 B3 C3 D3"},
    {"TwoRowsIntoThreeByTwo", 1, 0, 2, 3,
     "A1* -* B1* C1* D1* | -* -* B2(2x1) C2(2x1) D2(2x1) | -* -* | A3(1x2) B3 C3 D3"},
};
INSTANTIATE_TEST_SUITE_P(Cases, FreeDocCommandsSplitCells, ::testing::ValuesIn(s_splitCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FreeDocCommands, CellAlignmentTicksAndKeepsTheSelection)
{
    TfmFreeDoc *window = open(commandsTable(3, 2));
    QTextTable *table = tables().at(0);
    // one word selected in a cell: its paragraphs centred, the word still selected, no vertical change
    QTextCursor word = table->cellAt(0, 1).firstCursorPosition();
    // The selection stays inside one cell, so this is a selection of text and not of cells. The
    // command then works on its paragraphs and leaves the cell's vertical alignment alone.
    word.setPosition(word.position() + 2, QTextCursor::KeepAnchor);
    window->Editor()->setTextCursor(word);
    // The tick starts as true to prove that the function clears it when no cell is selected.
    bool checked = true;
    ASSERT_TRUE(FdTableCellAlignEnabled(*window, 2, &checked));
    EXPECT_FALSE(checked) << "no cell selected: nothing ticked";
    ASSERT_TRUE(FdTableCellAlign(*window, 2));
    EXPECT_EQ(table->cellAt(0, 1).firstCursorPosition().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
    EXPECT_EQ(window->Editor()->textCursor().selectedText(), QStringLiteral("B1"));
    // The untouched cell beside it serves as the measure: if both have the same vertical
    // alignment, the command changed only the horizontal one.
    EXPECT_EQ(RVCellVAlign(table->cellAt(0, 1)), RVCellVAlign(table->cellAt(0, 0)));
    // three cells: bottom right, and the entry is ticked
    caretIn(table, 1, 0, 1, 2);
    ASSERT_TRUE(FdTableCellAlign(*window, 9));
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(RVCellVAlign(table->cellAt(1, c)), Qt::AlignBottom);
        EXPECT_EQ(table->cellAt(1, c).firstCursorPosition().blockFormat().alignment() &
                      Qt::AlignHorizontal_Mask,
                  Qt::AlignRight);
    }
    FdTableCellAlignEnabled(*window, 9, &checked);
    EXPECT_TRUE(checked);
    // A tick needs both directions to match. Code 8 differs from 9, so it has to stay unticked
    // although the cells have an alignment set.
    FdTableCellAlignEnabled(*window, 8, &checked);
    EXPECT_FALSE(checked);
    EXPECT_TRUE(bodyText().contains(QStringLiteral("valign=\"Bottom\""))) << bodyText().toStdString();
    window->ApplyReadOnly(true);
    EXPECT_FALSE(FdTableCellAlignEnabled(*window, 9, &checked));
    EXPECT_FALSE(checked);
}

TEST_F(FreeDocCommands, SplittingATableAndItsHeadAndFootRows)
{
    TfmFreeDoc *window = open(commandsTable(2, 5, QStringLiteral("Товары")));
    QTextTable *table = tables().at(0);
    const int counter = window->TableCounter();
    // all rows selected: no split
    caretIn(table, 0, 0, 4, 1);
    // With every row selected there would be nothing left for the other table.
    EXPECT_FALSE(FdTableSplitEnabled(*window));
    // the middle row cannot be a head row; the first two can, then the third
    caretIn(table, 2, 0);
    // Head rows have to form an unbroken run from the top and foot rows from the bottom. Row 2 of
    // 5 touches neither edge nor a silver row, so it can be neither.
    EXPECT_FALSE(FdTableRowsToHeadFootEnabled(*window));
    caretIn(table, 0, 0, 1, 1);
    ASSERT_TRUE(FdTableRowsToHeadFootEnabled(*window));
    ASSERT_TRUE(FdTableRowsToHeadFoot(*window));
    EXPECT_TRUE(FdCellIsSilver(table->cellAt(1, 1)));
    caretIn(table, 2, 0);
    // Rows 0 and 1 are head rows now, so row 2 borders on the head and may join it.
    EXPECT_TRUE(FdTableRowsToHeadFootEnabled(*window));
    // the first of two head rows stays while the second is one; the second may go
    caretIn(table, 0, 0);
    // Taking row 0 out would leave row 1 as a head row below an ordinary one, so head rows can be
    // given back only from the inner end.
    EXPECT_FALSE(FdTableHeadFootToRowsEnabled(*window));
    caretIn(table, 1, 0);
    ASSERT_TRUE(FdTableHeadFootToRowsEnabled(*window));
    ASSERT_TRUE(FdTableHeadFootToRows(*window));
    EXPECT_FALSE(FdCellIsSilver(table->cellAt(1, 0)));
    EXPECT_TRUE(FdCellIsSilver(table->cellAt(0, 0)));
    // the caret in the first row: split after it
    caretIn(table, 0, 1);
    ASSERT_TRUE(FdTableSplitEnabled(*window));
    // A split normally falls before the caret's row. In row 0 that would leave an empty upper
    // table, so it falls after the row instead: 1 row above and 4 below.
    ASSERT_TRUE(FdTableSplit(*window));
    const QList<QTextTable *> both = tables();
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(both.at(0)->rows(), 1);
    EXPECT_EQ(both.at(1)->rows(), 4);
    // The lower part counts as a new table and takes the next number, while the upper one keeps
    // its caption. The caret goes along into the lower part.
    EXPECT_EQ(RVTableTag(both.at(1)), QStringLiteral("Table%1").arg(counter + 1));
    EXPECT_EQ(window->TableCounter(), counter + 1);
    EXPECT_EQ(FdCaretTable(window->Editor()), both.at(1));
    EXPECT_EQ(cellText(both.at(1), 0, 0), QStringLiteral("A2"));
    const QString body = bodyText();
    EXPECT_EQ(body.count(QStringLiteral("<Table ")), 2) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("<TableName>Товары</TableName>")));
    window->Undo()->Undo();
    EXPECT_EQ(tables().size(), 1) << "one undo step";
}

// Removing the rows of the merged cell at once once broke Qt's layout of the table (a crash).
TEST_F(FreeDocCommands, ASplitRowCrossedByAMergedCellMovesUpToItsFirstRow)
{
    open(commandsTable(2, 5));
    QTextTable *table = tables().at(0);
    TfmFreeDoc *window = m_window;
    caretIn(table, 1, 0, 2, 0);
    ASSERT_TRUE(FdTableMerge(*window));
    caretIn(table, 2, 1);
    // The caret stands in row 2, in the middle of the cell merged from rows 1 and 2. The split
    // moves up to before row 1, which leaves 1 row above and 4 below with the span of 2 intact.
    ASSERT_TRUE(FdTableSplit(*window));
    ASSERT_EQ(tables().size(), 2);
    EXPECT_EQ(tables().at(0)->rows(), 1);
    EXPECT_EQ(tables().at(1)->rows(), 4);
    EXPECT_EQ(tables().at(1)->cellAt(0, 0).rowSpan(), 2) << "the merged cell goes whole";
}

struct TFdToTextCase
{
    const char *name;
    // The separator between cells: 0 a new paragraph, 1 a tab, 2 a space, 3 the character chosen
    // in the list.
    int kind;
    // What happens to line breaks inside a cell: 0 drops them, 1 keeps them as paragraphs, 2 puts
    // a space in their place.
    int mode;
    const char *expected; // the body paragraphs, "|" between them
};

class FreeDocCommandsToText : public FreeDocCommands, public ::testing::WithParamInterface<TFdToTextCase>
{
};

TEST_P(FreeDocCommandsToText, SeparatorsAndLineBreaksOfTheCells)
{
    const TFdToTextCase &c = GetParam();
    // the first cell holds two lines
    const QString table =
        QStringLiteral("<Table cols=\"3\"><TableBody><TableRow>"
                       "<TableCell><TextPara>a1</TextPara><TextPara>a2</TextPara></TableCell>"
                       "<TableCell><TextPara>b</TextPara></TableCell>"
                       "<TableCell><TextPara>c</TextPara></TableCell></TableRow><TableRow>"
                       "<TableCell><TextPara>d</TextPara></TableCell>"
                       "<TableCell><TextPara>e</TextPara></TableCell>"
                       "<TableCell><TextPara>f</TextPara></TableCell></TableRow></TableBody>"
                       "</Table>");
    TfmFreeDoc *window = open(QStringLiteral("<TextSection><TextPara>до</TextPara></TextSection>") + table +
                              QStringLiteral("<TextSection><TextPara>после</TextPara></TextSection>"));
    // The caret is in a single cell of the second row, without a selection of rows. The whole
    // table is converted then, and the first row has to appear in the text too.
    caretIn(tables().at(0), 1, 1);
    ASSERT_TRUE(FdTableToTextEnabled(*window));
    answerDialog<TfrmCnvTableToTxt>([&](TfrmCnvTableToTxt *d) {
        // The dialog by itself starts with the paragraph separator; the command presets a hyphen,
        // so these two checks concern the command.
        EXPECT_EQ(d->SeparatorKind(), TfrmCnvTableToTxt::skOther);
        EXPECT_EQ(d->SeparatorChar(), u'-');
        d->SetSeparatorKind(c.kind);
        d->SetLineBreakMode(c.mode);
        return true;
    });
    ASSERT_TRUE(FdTableToText(*window));
    EXPECT_TRUE(tables().isEmpty());
    QStringList paragraphs;
    // Empty paragraphs are passed over, and so is the one that holds nothing but an embedded
    // object, which Qt's text shows as the object replacement character. What is left is the
    // readable text.
    for (QTextBlock b = window->Editor()->document()->begin(); b.isValid(); b = b.next())
        if (!b.text().isEmpty() && b.text() != QString(QChar::ObjectReplacementCharacter))
            paragraphs.append(b.text());
    // The paragraphs before and after the table belong to the comparison, so text joined to a
    // neighbour or put in the wrong place fails as well.
    EXPECT_EQ(paragraphs.join(u'|'), QStringLiteral("до|%1|после").arg(QString::fromUtf8(c.expected)));
    EXPECT_FALSE(bodyText().contains(QStringLiteral("<Table"))) << bodyText().toStdString();
}

// In the cell with the lines a1 and a2, keeping breaks gives "a1|a2-b-c": only the break inside
// the cell makes a paragraph, and the next cell follows its last line. Dropping them gives "a1a2",
// with no space in between. Each table row still ends its paragraph, whichever separator is used.
const TFdToTextCase s_toText[] = {
    {"HyphenIgnore", 3, 0, "a1a2-b-c|d-e-f"},   {"HyphenKeep", 3, 1, "a1|a2-b-c|d-e-f"},
    {"HyphenReplace", 3, 2, "a1 a2-b-c|d-e-f"}, {"ParagraphIgnore", 0, 0, "a1a2|b|c|d|e|f"},
    {"ParagraphKeep", 0, 1, "a1|a2|b|c|d|e|f"}, {"ParagraphReplace", 0, 2, "a1 a2|b|c|d|e|f"},
    {"Tab", 1, 0, "a1a2\tb\tc|d\te\tf"},        {"Space", 2, 0, "a1a2 b c|d e f"},
};

INSTANTIATE_TEST_SUITE_P(Cases, FreeDocCommandsToText, ::testing::ValuesIn(s_toText),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FreeDocCommands, MiddleRowsToTextLeaveTwoTablesAndTheCaptionByItsLength)
{
    TfmFreeDoc *window =
        open(QStringLiteral("<TextSection><TextPara>Таблица товаров</TextPara></TextSection>") +
             commandsTable(2, 5));
    // the caption made by hand, then the rows 2 and 3 (of 1 to 5)
    caretAt(QStringLiteral("Таблица товаров"));
    FdStyleText(*window, 1);
    QTextTable *table = tables().at(0);
    // Gives a position of 0 or more only if the paragraph above the table really is its caption;
    // the later checks on the caption depend on that.
    ASSERT_GE(FdTableCaptionStart(window->Editor(), table), 0);
    const int counter = window->TableCounter();
    caretIn(table, 1, 0, 2, 1);
    answerDialog<TfrmCnvTableToTxt>([](TfrmCnvTableToTxt *) { return true; });
    ASSERT_TRUE(FdTableToText(*window));
    const QList<QTextTable *> both = tables();
    // Rows 1 and 2 of five leave row 0 above and two rows below. The lower part becomes a table of
    // its own with the next number, just as after a split.
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(both.at(0)->rows(), 1);
    EXPECT_EQ(both.at(1)->rows(), 2);
    EXPECT_EQ(cellText(both.at(1), 0, 0), QStringLiteral("A4"));
    EXPECT_EQ(RVTableTag(both.at(1)), QStringLiteral("Table%1").arg(counter + 1));
    const QString body = bodyText();
    // The default hyphen joins the cells into "A2-B2". It has to stand between the two remaining
    // tables, which the positions of "A1" and "A4" in the XML show.
    const qsizetype a2 = body.indexOf(QStringLiteral("A2-B2"));
    EXPECT_GT(a2, body.indexOf(QStringLiteral("A1")));
    EXPECT_LT(a2, body.indexOf(QStringLiteral("A4")));
    EXPECT_TRUE(body.contains(QStringLiteral("<TableName>Таблица товаров</TableName>")))
        << "the caption stays";
    // only some columns selected: the whole table; its short caption becomes a title
    caretIn(tables().at(0), 0, 0);
    answerDialog<TfrmCnvTableToTxt>([](TfrmCnvTableToTxt *) { return true; });
    ASSERT_TRUE(FdTableToText(*window));
    ASSERT_EQ(tables().size(), 1);
    caretAt(QStringLiteral("Таблица товаров"), 1);
    // With its table gone, the paragraph can't remain a caption. Its 15 characters fit the length
    // allowed for a title, so it changes from style 2 to style 1.
    EXPECT_EQ(FdCurrentTextStyle(*window), 1);
    // a cancelled dialog changes nothing
    caretIn(tables().at(0), 0, 0);
    const QString before = bodyText();
    answerDialog<TfrmCnvTableToTxt>([](TfrmCnvTableToTxt *) { return false; });
    EXPECT_FALSE(FdTableToText(*window));
    EXPECT_EQ(bodyText(), before);
}

TEST_F(FreeDocCommands, ALongCaptionBecomesOrdinaryText)
{
    const QString caption(260, u'к');
    TfmFreeDoc *window =
        open(QStringLiteral("<TextSection><TextPara>%1</TextPara></TextSection>").arg(caption) +
             commandsTable(2, 2));
    // a caption longer than the reader makes
    QTextCursor select = window->Editor()->document()->find(caption);
    // The style is set directly because FdStyleText isn't offered for more than 250 characters.
    // The next assertion confirms that the paragraph did become the table's caption.
    FdConvertTextStyle(*window, select, 102);
    QTextTable *table = tables().at(0);
    ASSERT_GE(FdTableCaptionStart(window->Editor(), table), 0);
    caretIn(table, 0, 0);
    answerDialog<TfrmCnvTableToTxt>([](TfrmCnvTableToTxt *) { return true; });
    ASSERT_TRUE(FdTableToText(*window));
    caretAt(caption, 3);
    // At 260 characters the caption is too long for a title, so it falls back to ordinary text,
    // both in its characters and in its paragraph.
    EXPECT_EQ(FdCurrentTextStyle(*window), 0);
    EXPECT_EQ(window->Editor()->textCursor().block().blockFormat().intProperty(rvpParaStyle), 0);
}

// ---- find ----

TEST(FreeDocCommandsFind, TheDialogMovesClearOfTheFoundText)
{
    struct
    {
        QRect dialog;
        QRect found;
        // Where the dialog is expected, with 1000 as the height to place it in. Both sides keep a
        // distance of 12: below a text at 60 with height 16 that gives 88; above a text at 850 it
        // gives 688, where a dialog 150 high ends at 838. The 900 high one fits on neither side.
        QPoint place;
    } const cases[] = {
        // near the bottom: above the text
        {QRect(100, 800, 300, 150), QRect(120, 850, 60, 16), QPoint(100, 850 - 4 - 158)},
        // near the top: below it
        {QRect(100, 10, 300, 150), QRect(120, 60, 60, 16), QPoint(100, 60 + 16 + 12)},
        // the dialog below the text's top prefers below when there is room
        {QRect(100, 420, 300, 150), QRect(120, 400, 60, 16), QPoint(100, 400 + 16 + 12)},
        // clear of the text already, or no room on either side: it stays
        {QRect(500, 400, 300, 150), QRect(120, 400, 60, 16), QPoint(500, 400)},
        {QRect(100, 100, 300, 900), QRect(120, 400, 60, 16), QPoint(100, 100)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FdFindDialogPlace(c.dialog, c.found, 1000), c.place) << c.dialog.y() << " " << c.found.y();
}

TEST_F(FreeDocCommands, FindWrapsAroundAsksFirstAndSaysWhenTheTextIsNotThere)
{
    TfmFreeDoc *window =
        open(QStringLiteral("<TextSection><TextPara>Первая строка</TextPara>"
                            "<TextPara>Вторая строка</TextPara></TextSection>") +
             commandsTable(2, 2) +
             QStringLiteral("<TextSection><TextPara>Третья Строка</TextPara></TextSection>"));
    ASSERT_TRUE(FdFindEnabled(*window));
    // a selection over two lines is not taken; one within a line is
    QTextCursor two = window->Editor()->document()->find(QStringLiteral("Первая"));
    two.setPosition(window->Editor()->document()->find(QStringLiteral("Вторая")).selectionEnd(),
                    QTextCursor::KeepAnchor);
    window->Editor()->setTextCursor(two);
    // A selection running over a paragraph's end can't be a text to search for, so the dialog
    // opens with an empty field.
    TFdFindDialog *dialog = FdFindOpen(*window);
    EXPECT_TRUE(dialog->FindText().isEmpty());
    EXPECT_TRUE(FdFindDialogShown(*window));
    dialog->reject();
    EXPECT_FALSE(FdFindDialogShown(*window));
    window->Editor()->setTextCursor(window->Editor()->document()->find(QStringLiteral("строка")));
    // Closing only hides the dialog, and opening it again returns the same object. That is why the
    // test may go on using the pointer it got first.
    EXPECT_EQ(FdFindOpen(*window), dialog) << "one dialog a window";
    EXPECT_EQ(dialog->FindText(), QStringLiteral("строка"));
    // downwards from the first: the second, then a cell's text, then the last line (case ignored)
    dialog->SetFindText(QStringLiteral("строка"));
    // The search begins after the present selection. The word in the first line is selected, so
    // the next match is the one in the second line.
    ASSERT_TRUE(FdFindNext(*window));
    EXPECT_EQ(window->Editor()->textCursor().block().text(), QStringLiteral("Вторая строка"));
    dialog->SetFindText(QStringLiteral("B2"));
    ASSERT_TRUE(FdFindNext(*window));
    EXPECT_NE(window->Editor()->textCursor().currentTable(), nullptr) << "found in a cell";
    dialog->SetFindText(QStringLiteral("строка"));
    // The last line spells the word with a capital letter; it is found because matching case is
    // off by default.
    ASSERT_TRUE(FdFindNext(*window));
    EXPECT_EQ(window->Editor()->textCursor().block().text(), QStringLiteral("Третья Строка"));
    // the end: the question; No leaves the caret and says it is not found
    const int caret = window->Editor()->textCursor().position();
    m_dialogs.answer(idNo);
    EXPECT_FALSE(FdFindNext(*window));
    // The order matters: the question comes first, and the message that the text wasn't found
    // follows only after No.
    EXPECT_EQ(m_dialogs.texts(),
              (QStringList{QStringLiteral("Достигнут конец документа. Продолжить поиск с начала?"),
                           QStringLiteral("Строка 'строка' не найдена.")}));
    EXPECT_EQ(window->Editor()->textCursor().position(), caret);
    // Yes: from the start again
    m_dialogs.answer(idYes);
    ASSERT_TRUE(FdFindNext(*window));
    EXPECT_EQ(window->Editor()->textCursor().block().text(), QStringLiteral("Первая строка"));
    // downwards from the start of the text: no question, the message alone
    QTextCursor start(window->Editor()->document()->find(QStringLiteral("Первая")));
    start.setPosition(start.selectionStart());
    window->Editor()->setTextCursor(start);
    dialog->SetFindText(QStringLiteral("нет такого"));
    const qsizetype shown = m_dialogs.shown().size();
    // Starting from the very beginning, the search has already seen the whole text, so asking to
    // go on from there would be pointless. One box appears, the message.
    EXPECT_FALSE(FdFindNext(*window));
    ASSERT_EQ(m_dialogs.shown().size(), shown + 1);
    EXPECT_EQ(m_dialogs.texts().last(), QStringLiteral("Строка 'нет такого' не найдена."));
    // upwards: the question names the start
    dialog->SetDown(false);
    dialog->SetFindText(QStringLiteral("Третья"));
    m_dialogs.answer(idYes);
    // The caret still stands at the start of the text, so an upward search meets the beginning at
    // once. After Yes it goes on from the end and finds the last line.
    ASSERT_TRUE(FdFindNext(*window));
    EXPECT_EQ(m_dialogs.texts().last(),
              QStringLiteral("Достигнуто начало документа. Продолжить поиск с конца?"));
    EXPECT_EQ(window->Editor()->textCursor().block().text(), QStringLiteral("Третья Строка"));
    // matching case and whole words
    dialog->SetDown(true);
    dialog->SetMatchCase(true);
    dialog->SetFindText(QStringLiteral("Строка"));
    // The search starts behind the word found before, in the same line. With case matched, only
    // the capitalised spelling in that line qualifies.
    ASSERT_TRUE(FdFindNext(*window));
    EXPECT_EQ(window->Editor()->textCursor().block().text(), QStringLiteral("Третья Строка"));
    dialog->SetMatchCase(false);
    dialog->SetWholeWord(true);
    dialog->SetFindText(QStringLiteral("стро"));
    window->Editor()->setTextCursor(start);
    m_dialogs.answer(idNo);
    // "стро" occurs in the text only as a part of longer words, so the whole-word option has to
    // reject every occurrence.
    EXPECT_FALSE(FdFindNext(*window));
}

TEST_F(FreeDocCommands, CtrlFInAFieldOpensTheFindDialog)
{
    TfmFreeDoc *window = open(QStringLiteral("<TextSection><TextPara>Текст</TextPara></TextSection>"));
    window->CreateItemManagers(nullptr);
    window->activateWindow();
    auto *name =
        static_cast<TNvCustomEdit *>(window->HeadPanel()->FieldByName(QStringLiteral("DocumentName")));
    name->setFocus();
    name->setCursorPosition(0);
    ProcessPendingEvents();
    ASSERT_TRUE(name->hasFocus());
    // The key goes to the field itself, since the question is whether a focused field lets the
    // shortcut through to the window.
    QTest::keyClick(name, Qt::Key_F, Qt::ControlModifier);
    ProcessPendingEvents();
    EXPECT_TRUE(FdFindDialogShown(*window));
    // The caret of the field stays at 0, so the field didn't act on the key as well.
    EXPECT_EQ(name->cursorPosition(), 0);
    FdFindOpen(*window)->reject();
}

TEST_F(FreeDocCommands, NextTableSkipsTheTableJustBelowTheCaret)
{
    TfmFreeDoc *window = open(QStringLiteral("<TextSection><TextPara>до</TextPara></TextSection>") +
                              commandsTable(2, 2, QString(), QStringLiteral("x")) +
                              QStringLiteral("<TextSection><TextPara>между</TextPara></TextSection>") +
                              commandsTable(2, 2, QString(), QStringLiteral("y")));
    caretAt(QStringLiteral("до"), 2);
    FdNextTable(*window);
    // The first table lies directly under the caret, so it is passed over. The caret stops at the
    // end of the paragraph before the second table, 5 letters into "между".
    EXPECT_EQ(window->Editor()->textCursor().block().text(), QStringLiteral("между"));
    EXPECT_EQ(window->Editor()->textCursor().position(),
              window->Editor()->textCursor().block().position() + 5)
        << "the end of the item before it";
    // from there no table follows but the one just below
    FdNextTable(*window);
    // The only table further down is the one directly below, which is skipped, so the caret has
    // nowhere to go and stays.
    EXPECT_EQ(window->Editor()->textCursor().block().text(), QStringLiteral("между"));
    caretIn(tables().at(0), 0, 0);
    FdNextTable(*window);
    EXPECT_EQ(window->Editor()->textCursor().block().text(), QStringLiteral("между"));
}

// ---- the actions ----

TEST_F(FreeDocCommands, ReadOnlyDisablesTheCommandsAndAMenuItemFindsItsActionByCaption)
{
    TfmFreeDoc *window =
        open(QStringLiteral("<TextSection><TextPara>Текст</TextPara></TextSection>") + commandsTable(3, 3));
    TFreeDocActions *actions = window->Actions();
    // A block of four cells is selected because merging needs more than one cell, while the other
    // commands in the list work with a selection too.
    caretIn(tables().at(0), 0, 0, 1, 1);
    // The actions take over their state only when UpdateUI is called, so it is repeated after each
    // change of the caret or of the read-only mode.
    actions->UpdateUI();
    for (const char *name :
         {"actTableInsertColLeft", "actTableInsertRows", "actTableDeleteRows", "actTableMergeCells",
          "actTableCellAlignBottomRight", "actTableSplitTable", "actTableConvertRowsToHeadFoot",
          "actTableConvertTableToText", "actTableDeleteTable", "actEditFind", "actTableNextFind",
          "actEditDocSignAppend", "actEditDocSignRemoveAll"})
        EXPECT_TRUE(actions->Action(QLatin1String(name))->isEnabled()) << name;
    EXPECT_EQ(actions->Action(QStringLiteral("actTableCellAlignTopLeft"))->isChecked(), true)
        << "cells that were never aligned stand at the top left";
    window->ApplyReadOnly(true);
    actions->UpdateUI();
    const QStringList stillOn = {QStringLiteral("actEditFind"), QStringLiteral("actTableNextFind"),
                                 QStringLiteral("actEditCopy"), QStringLiteral("actEditSelectAll")};
    for (TFreeDocAction *a : actions->MainActions()->Actions()) {
        // Entries that only open a sub-menu and hidden ones are left out, as are the four that
        // don't change the document: find, next table, copy and select all.
        if (a->OpensSubmenu() || !a->isVisible() || stillOn.contains(a->Name()))
            continue;
        EXPECT_FALSE(a->isEnabled()) << a->Name().toStdString();
        EXPECT_FALSE(a->isChecked() && a->Name().startsWith(QLatin1String("actTableCellAlign")))
            << a->Name().toStdString();
    }
    for (TFreeDocAction *a : actions->SmallActions()->Actions())
        EXPECT_FALSE(a->isEnabled()) << a->Name().toStdString();
    // an item of the host's menu: the action by its caption, none for an unknown one
    window->ApplyReadOnly(false);
    // An item of the host's menu has no link to the window's action, so its caption, accelerator
    // mark included, is the key. A caption that matches nothing gives -1, while an action of the
    // window gives its code directly.
    TTBItem known(nullptr, QStringLiteral("Снизу по право&му краю"));
    EXPECT_EQ(FdActionCodeOf(*window, &known), 9);
    TTBItem unknown(nullptr, QStringLiteral("Сбоку"));
    EXPECT_EQ(FdActionCodeOf(*window, &unknown), -1);
    EXPECT_EQ(FdActionCodeOf(*window, actions->Action(QStringLiteral("actTableInsertCols"))), fdrcInsertCols);
}

TEST_F(FreeDocCommands, TheStyleTicksFollowTheCaret)
{
    TfmFreeDoc *window =
        open(QStringLiteral("<TextSection><SectionName>Раздел</SectionName><TextPara>Текст</TextPara>"
                            "</TextSection>"));
    window->CreateItemManagers(nullptr);
    TFreeDocActions *actions = window->Actions();
    caretAt(QStringLiteral("Раздел"), 1);
    actions->UpdateUI();
    EXPECT_TRUE(actions->Action(QStringLiteral("actFormatStyleTitle"))->isChecked());
    EXPECT_FALSE(actions->Action(QStringLiteral("actFormatStyleBase"))->isChecked());
    // The controller is made without a version here and so takes the default 9, for which bold is
    // hidden.
    EXPECT_FALSE(actions->Action(QStringLiteral("actFormatFontBold"))->isVisible()) << "version 9";
    caretAt(QStringLiteral("Текст"), 1);
    actions->UpdateUI();
    EXPECT_FALSE(actions->Action(QStringLiteral("actFormatStyleTitle"))->isChecked());
    EXPECT_TRUE(actions->Action(QStringLiteral("actFormatStyleBase"))->isChecked());
}

TEST_F(FreeDocCommands, TheToolBarsButtonsFollowTheirActionsAndRunThem)
{
    TfmFreeDoc *window =
        open(QStringLiteral("<TextSection><TextPara>Обычные слова</TextPara><TextPara>Заглавие</TextPara>"
                            "</TextSection>"),
             QStringLiteral("Cmd(version=8)"));
    window->CreateItemManagers(nullptr);
    TFreeDocActions *actions = window->Actions();
    QToolBar *bar = window->Toolbar();
    // bold, italic, then the styles after their label
    QStringList order;
    // Labels are reached through their widgets and the other entries through their actions' names.
    // Separators and actions from outside the format group are passed over, so the order compared
    // is that of the text styles alone.
    for (QAction *a : bar->actions())
        if (auto *label = qobject_cast<QLabel *>(bar->widgetForAction(a)))
            order.append(label->text());
        else if (!a->isSeparator() && a->objectName().startsWith(QLatin1String("actFormat")))
            order.append(a->objectName());
    EXPECT_EQ(order, (QStringList{QStringLiteral("actFormatFontBold"), QStringLiteral("actFormatFontItalic"),
                                  QStringLiteral("Стиль текста:"), QStringLiteral("actFormatStyleBase"),
                                  QStringLiteral("actFormatStyleTitle")}));
    // A real mouse click is used instead of trigger, so that the button's own state takes part: a
    // hidden or disabled button fails here, and Qt switches the tick of the action as it does for
    // a user.
    const auto click = [&](const char *name) {
        QWidget *button = bar->widgetForAction(actions->Action(QLatin1String(name)));
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
        ProcessPendingEvents();
    };
    // a word bold: the text changes and the button stays down
    window->Editor()->setTextCursor(window->Editor()->document()->find(QStringLiteral("слова")));
    // The selection was set from code, so the actions are brought up to date first; a button still
    // disabled from before would swallow the click.
    actions->UpdateUI();
    click("actFormatFontBold");
    EXPECT_TRUE(bodyText().contains(QStringLiteral("style=\"Bold\">слова"))) << bodyText().toStdString();
    EXPECT_TRUE(actions->Action(QStringLiteral("actFormatFontBold"))->isChecked());
    // a paragraph a title: the ticks move over to "Заголовок"
    caretAt(QStringLiteral("Заглавие"));
    actions->UpdateUI();
    EXPECT_TRUE(actions->Action(QStringLiteral("actFormatStyleBase"))->isChecked());
    click("actFormatStyleTitle");
    EXPECT_TRUE(bodyText().contains(QStringLiteral("<SectionName>Заглавие</SectionName>")))
        << bodyText().toStdString();
    EXPECT_TRUE(actions->Action(QStringLiteral("actFormatStyleTitle"))->isChecked());
    EXPECT_FALSE(actions->Action(QStringLiteral("actFormatStyleBase"))->isChecked());
    // "Заголовок" once more on the title changes nothing, and its tick stays although Qt flipped it
    const QString before = bodyText();
    // Clicking a ticked button makes Qt remove the tick before the command runs. Since the
    // paragraph is a title already, the command changes nothing in the text but has to restore the
    // tick.
    click("actFormatStyleTitle");
    EXPECT_EQ(bodyText(), before);
    EXPECT_TRUE(actions->Action(QStringLiteral("actFormatStyleTitle"))->isChecked());
    // read-only: the buttons are disabled
    window->ApplyReadOnly(true);
    actions->UpdateUI();
    for (const char *name : {"actFormatFontBold", "actFormatStyleBase", "actFormatStyleTitle"})
        EXPECT_FALSE(bar->widgetForAction(actions->Action(QLatin1String(name)))->isEnabled()) << name;
    // from version 9 on bold and italic leave the tool bar
    TfmFreeDoc *nine = open(QStringLiteral("<TextSection><TextPara>Текст</TextPara></TextSection>"));
    // open has made the new window the current one and bound c to its controller, so the helpers
    // no longer refer to the first window from here on.
    nine->CreateItemManagers(nullptr);
    nine->Actions()->UpdateUI();
    ProcessPendingEvents(); // the tool bar lays out what the actions show
    EXPECT_FALSE(nine->Toolbar()
                     ->widgetForAction(nine->Actions()->Action(QStringLiteral("actFormatFontBold")))
                     ->isVisible());
    EXPECT_TRUE(nine->Toolbar()
                    ->widgetForAction(nine->Actions()->Action(QStringLiteral("actFormatStyleBase")))
                    ->isVisible());
}

// The body's edits, and the commands that change only formats, once left the
// default controller unmodified: leaving the document lost them.
TEST_F(FreeDocCommands, BodyEditsAndFormatOnlyCommandsReachTheSave)
{
    TfmFreeDoc *window =
        open(QStringLiteral("<TextSection><TextPara>Слово</TextPara></TextSection>") + commandsTable(2, 3),
             QStringLiteral("Cmd(version=8)"));
    window->CreateItemManagers(nullptr);
    QTextTable *table = tables().at(0);
    // The events are processed before saving so that notices still under way reach the controller
    // first. saved_text is empty until something is written, and the "or" turns Python's None into
    // an empty string.
    const auto save = [&] {
        ProcessPendingEvents();
        EXPECT_EQ(window->SaveDocument(), S_OK);
        return eval(QStringLiteral("c.saved_text or ''")).toString();
    };
    EXPECT_EQ(save(), QString()) << "nothing changed: nothing written";
    // bold, a head row, two cells to the bottom right: the controller hears of the body once
    window->Editor()->setTextCursor(window->Editor()->document()->find(QStringLiteral("Слово")));
    window->Actions()->Action(QStringLiteral("actFormatFontBold"))->trigger();
    // A change of format alone alters no characters, yet the window must count as unsaved straight
    // away.
    EXPECT_FALSE(window->Saved());
    caretIn(table, 0, 0);
    ASSERT_TRUE(FdTableRowsToHeadFoot(*window));
    caretIn(table, 1, 0, 1, 1);
    ASSERT_TRUE(FdTableCellAlign(*window, 9));
    ProcessPendingEvents();
    // Three commands changed the body, but the controller is told of it once: after the first
    // notice further ones are held back until the document is saved.
    EXPECT_EQ(eval(QStringLiteral("[n[0] for n in c.names('datachange')]")),
              QVariant(QVariantList{QStringLiteral("DocumentBody")}));
    QString text = save();
    EXPECT_TRUE(text.contains(QStringLiteral("<TextPara style=\"Bold\">Слово</TextPara>")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<TableHead>"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("valign=\"Bottom\""))) << text.toStdString();
    // selecting columns changes nothing; typing after the save is heard again
    FdTableRowsCols(*window, fdrcSelectCols);
    ProcessPendingEvents();
    // Selecting isn't editing: after the save the window still counts as saved.
    EXPECT_TRUE(window->Saved());
    caretAt(QStringLiteral("Слово"), 5);
    window->Editor()->textCursor().insertText(QStringLiteral(" ещё"));
    text = save();
    // The count is 2 in all, one notice before the first save and one after it. Saving therefore
    // has to arm the notice again, or later edits would go unheard.
    EXPECT_EQ(eval(QStringLiteral("len(c.names('datachange'))")), QVariant(2));
    EXPECT_TRUE(text.contains(QStringLiteral("ещё"))) << text.toStdString();
    // a letter typed over a selected letter changes no length, and is saved too
    QTextCursor over = window->Editor()->document()->find(QStringLiteral("ещё"));
    ASSERT_FALSE(over.isNull());
    over.setPosition(over.selectionStart());
    // Exactly one letter is selected, and the key typed replaces it. The length of the text stays
    // the same, so a change noticed only by length would be missed.
    over.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    window->Editor()->setTextCursor(over);
    QTest::keyClicks(window->Editor(), QStringLiteral("X"));
    EXPECT_FALSE(window->Saved());
    text = save();
    EXPECT_TRUE(text.contains(QStringLiteral("Xщё"))) << text.toStdString();
}

// A nested table's text once went missing in the conversion.
TEST_F(FreeDocCommands, ANestedTableBecomesLinesWithTabsBetweenItsCells)
{
    TfmFreeDoc *window = open(commandsTable(2, 1));
    QTextTable *table = tables().at(0);
    // The inner table is placed after the text "A1" in the first cell. Its cells are named n with
    // row and column counted from 0, so "n01" stands beside "n00".
    QTextCursor inner = table->cellAt(0, 0).lastCursorPosition();
    QTextTable *nested = inner.insertTable(2, 2);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            nested->cellAt(r, c).firstCursorPosition().insertText(QStringLiteral("n%1%2").arg(r).arg(c));
    caretIn(table, 0, 1);
    answerDialog<TfrmCnvTableToTxt>([](TfrmCnvTableToTxt *d) {
        // The outer cells are separated by paragraphs, so the tabs in the result can only come
        // from the inner table: its rows become lines and its cells are parted by tabs whatever
        // separator was chosen.
        d->SetSeparatorKind(TfrmCnvTableToTxt::skParagraph);
        return true;
    });
    ASSERT_TRUE(FdTableToText(*window));
    EXPECT_TRUE(tables().isEmpty());
    const QString plain = window->Editor()->document()->toPlainText();
    EXPECT_TRUE(plain.contains(QStringLiteral("n00\tn01\nn10\tn11"))) << plain.toStdString();
    // The outer cell after the nested table has to survive as well.
    EXPECT_TRUE(plain.contains(QStringLiteral("B1")));
}

} // namespace
