// SPDX-License-Identifier: GPL-3.0-or-later
// The plain XML tree editor (editor types other than 3 and 4) with the
// program's document model and small script doubles: rows and navigators,
// inline tables through the table managers, cell editors, node buttons,
// "Свойства поля", the node finder and bad scripts.
#include "pymodules/zrnxmldocs/pyxmledit.h"

#include "declaration/tests/program_fixture.h"
#include "framework/controls/cald.h"
#include "framework/menus/tbitem.h"
#include "pymodules/zrnxmldocs/pynodebutton.h"
#include "pymodules/zrnxmldocs/xmldataset.h"
#include "pymodules/zrnxmldocs/zrnxml_tablemanager.h"

#include <QtTest/QTest>
#include <QtCore/QTimer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace {

// Script doubles over the program's document model.
const char *const xmlEditFixture = R"(
import zrnxmldocs as z
from gtd.modules.xmldocs import document as d, tablemanager as tmm
log = []
_set_value = d.XmlNode.set_value
def _logged(self, value, *rest):
    log.append(('set_value', self.getlocalname(), value, rest))
    return _set_value(self, value, *rest)
d.XmlNode.set_value = _logged

class Ed(d.XmlEditor):
    def get_node_type(self, n):
        return self._doc.types.get(n.getlocalname(), 0) if n is not None else 0
    def get_node_memo(self, n):
        return n is not None and n.getlocalname() in self._doc.memos

class Button:
    def __init__(self, caption, handled=False, dropdown=False):
        self.caption, self.hint, self.enabled = caption, 'подсказка ' + caption, True
        self.handled, self.dropdown, self.node = handled, dropdown, None
    def get_dropdownmenu(self):
        return None
    def set_document_button(self, b):
        self.native = b
    def doclick(self, text):
        log.append(('doclick', self.caption, text))
        return self.handled
    def set_node(self, n):
        self.node = n

class Errors(d.XmlErrors):
    def is_node_customerror(self, n): return n is not None and n.getlocalname() == 'Number'
    def is_node_error(self, n): return n is not None and n.getlocalname() == 'Name'
    def is_node_required_ok(self, n): return n is not None and n.getlocalname() == 'Qty'
    def is_node_required_to_show(self, n): return n is not None and n.getlocalname() in ('Invoice', 'Goods', 'Name')

class Doc(d.XmlDocument):
    def __init__(self, std=None, nodata=True, buttons=None, fail_after=None, types=None, memos=(),
                 tableview=(), errors=None, kind=1):
        d.XmlDocument.__init__(self, editor_type=kind)
        self.editor = Ed(self)
        self.std, self._nodata, self.buttons = std, nodata, dict(buttons or {})
        self.fail_after, self.types, self.memos, self.tableview = fail_after, dict(types or {}), memos, tableview
        self.errors, self.added, self.saves = errors, 0, 0
    @property
    def nodata(self):
        return self._nodata
    def get_error_list(self, *args):
        if self.errors == 'none':
            return None
        return Errors(self) if self.errors == 'strips' else d.XmlDocument.get_error_list(self, *args)
    def get_stdbutton(self, command):
        return self.std is None or command in self.std
    def get_node_tableview(self, name):
        return name in self.tableview
    def addelement(self, node):
        self.added += 1
        if self.fail_after is not None and self.added > self.fail_after:
            raise ValueError('сбой addelement')
        return True
    def add_nodebutton(self, node, flag):
        queue = self.buttons.get(node.getlocalname())
        return queue.pop(0) if queue else None
    def select_nsi(self, node):
        log.append(('select_nsi', node.getlocalname()))
    def save_preferences(self):
        self.saves += 1
    def visible_print(self, name):
        return name == 'Qty'

class Item:
    """A menu description of the scripts."""
    def __init__(self, caption, items=()):
        self.caption = self.init_caption = caption
        self.items = list(items)
        self.shortcut, self.imageindex, self.init_hint = '', -1, ''
        self.init_enabled, self.init_visible, self.init_checked = True, True, False
        self.displaymode = self.groupindex = self.clicked = 0
    @property
    def itemcount(self):
        return len(self.items)
    def getitem(self, i):
        return self.items[i]
    def doclick(self, item):
        self.clicked += 1

INVOICE = ('<Invoice><Number>12</Number><Day>2024-03-05</Day><Empty/><Stamp/>'
           '<Goods><Name>Стол</Name><Qty>1</Qty></Goods><Goods><Name>Стул</Name><Qty>4</Qty></Goods>'
           '<Goods><Name>Шкаф</Name><Qty>2</Qty></Goods><Note>a</Note><Note>b</Note></Invoice>')
def show(doc, text=INVOICE):
    z.showxml(doc, d.XmlOwner(), text, 0)
    return doc
)";

// The tests work inside run() and look rows and panels up by element name, so they do not depend
// on the order in which the tree lists them. State passes between C++ and the scripts through
// script globals, chiefly doc, the document shown last, and log, the calls noted by the doubles.
class XmlEditProgram : public ProgramRunTest
{
protected:
    // Stores the main window before the body runs, because open() asks it for the current window,
    // and loads the doubles first, so Doc, Item, INVOICE and an empty log are there for the body.
    void run(const std::function<void(TfmMain *)> &body)
    {
        RunDeclarationProgram(m_dialogs, {}, [&](TfmMain *main) {
            m_main = main;
            RunScriptTextOrThrow(QString::fromUtf8(xmlEditFixture));
            body(main);
        });
    }
    // Shows the document made by the script text and answers its window.
    TfmXMLEdit *open(const QString &doc)
    {
        // The text becomes the whole argument list of show(): "Doc()" alone takes INVOICE, while
        // "Doc(), '<R/>'" brings its own XML. The document stays in the global doc for later
        // script lines. The answer is null if another kind of window is current, so callers check
        // it.
        RunScriptTextOrThrow(QStringLiteral("doc = show(%1)").arg(doc));
        ProcessPendingEvents();
        return dynamic_cast<TfmXMLEdit *>(m_main->CurrentWindow());
    }
    static QVariant eval(const QString &text) { return EvalScriptTextOrThrow(text); }
    static TZRNTreeRow *row(TfmXMLEdit *edit, const QString &name, int nth = 0)
    {
        // The countdown stands last in the condition, so it runs for matching rows only: nth 0
        // gives the first match, nth 1 passes over one. Rows that hold an inline table are left
        // out, since the element's own row is wanted. Null means no match.
        for (TZRNTreeRow *r : edit->Tree()->AllRows())
            if (r->Data() && !r->Data()->TableRow && r->Data()->LocalName == name && nth-- == 0)
                return r;
        return nullptr;
    }
    static int rowCount(TfmXMLEdit *edit, const QString &name)
    {
        int n = 0;
        // Only rows with Cycle set count, so an element that does not repeat gives 0 and a
        // repeating one is expected to give 1 however many records it has.
        for (TZRNTreeRow *r : edit->Tree()->AllRows())
            n += r->Data() && r->Data()->Cycle && r->Data()->LocalName == name ? 1 : 0;
        return n;
    }
    static int panelOf(TfmXMLEdit *edit, const QString &name)
    {
        // Turns an element name into the panel index that NavigatorClick, NavigatorButton and
        // NodeButtons take; -1 stands for no panel.
        for (int i = 0; i < edit->Panels().size(); ++i)
            if (edit->Panels()[i]->GetNode() == row(edit, name))
                return i;
        return -1;
    }
    // Column 1 is the value. Column 0 is the caption, where a repeating element carries its record
    // numbers, as in "Goods (1/3)".
    static QString text(TfmXMLEdit *edit, const QString &name, int column = 1)
    {
        return edit->TreeGetText(row(edit, name), column);
    }
    // Each entry comes as its Python repr, so a whole call is compared as one string, quotes
    // included. In a set_value entry the last item is the tuple of extra arguments, () when there
    // were none.
    QStringList log() { return eval(QStringLiteral("[repr(e) for e in log]")).toStringList(); }

    TfmMain *m_main = nullptr;
};

TEST(TreeSchemeColor, KindsGiveTheirColours)
{
    // Written out as a number, so the result does not depend on the desktop's palette. Without the
    // flag each channel is cut to 93 %: 255 gives 237.15, so 0xED, and 225 gives 209.25, so 0xD1.
    const QColor infoBk(0xFF, 0xFF, 0xE1);
    EXPECT_EQ(TreeSchemeColor(0, true), infoBk);
    EXPECT_EQ(TreeSchemeColor(0, false), QColor(0xED, 0xED, 0xD1)) << "each channel 7 % darker";
    EXPECT_EQ(TreeSchemeColor(2, false), TreeSchemeColor(0, false));
    EXPECT_EQ(TreeSchemeColor(3, false), QColor(0x80, 0, 0));
    EXPECT_EQ(TreeSchemeColor(4, false), QColor(0x84, 0x82, 0x84));
    EXPECT_EQ(TreeSchemeColor(6, false), QColor(0xFF, 0, 0));
    EXPECT_EQ(TreeSchemeColor(7, false), QColor(0x0E, 0x1C, 0x59));
    EXPECT_EQ(TreeSchemeColor(12, false), QColor(0xFF, 0xFF, 0xFF));
}

TEST(TMyDateTimePicker, AnEmptyCheckBoxKeepsTheDateAndStillTellsTheChange)
{
    TMyDateTimePicker picker;
    picker.ShowCheckbox = true;
    const QDateTime shown(QDate(2024, 3, 5), QTime(10, 0));
    picker.setDateTime(shown);
    int changes = 0;
    // Attached after the first setDateTime, so the count starts at 0 whatever that call reports.
    picker.OnChange = [&changes] { ++changes; };
    // The first argument is the state of the box. With false the 1999 date is dropped and the
    // shown one stays, yet OnChange fires, since clearing the box changes the value for the owner.
    picker.DateTimeNotified(false, QDateTime(QDate(1999, 1, 1), QTime(0, 0)));
    EXPECT_EQ(picker.dateTime(), shown);
    EXPECT_FALSE(picker.Checked());
    EXPECT_EQ(changes, 1);
    // With the box checked the date is taken over. The count goes from 1 to 2, so each
    // notification tells the owner once.
    picker.DateTimeNotified(true, QDateTime(QDate(2025, 1, 2), QTime(3, 4)));
    EXPECT_EQ(picker.dateTime(), QDateTime(QDate(2025, 1, 2), QTime(3, 4)));
    EXPECT_EQ(changes, 2);
}

// The property editors on a row of their own: what ending and cancelling leave.
TEST(TCustomPropEditor, EndingMarksChangesByTrimmedTextAndCancelWritesNothing)
{
    // A bare tree is enough here: the editors need a row with a TPropRecord and a second column to
    // sit in, but no document and no main window.
    TZRNTree tree;
    tree.AddColumn(QString(), 100);
    tree.AddColumn(QString(), 200);
    tree.resize(400, 200);
    // OriginalValue and Value start out equal and Changed is not touched, so a Changed flag seen
    // later was set by an editor. The row shares ownership of the record, which therefore outlives
    // this lambda.
    const auto rowOf = [&tree](const QString &value) {
        TZRNTreeRow *row = tree.AddChild(nullptr);
        auto record = std::make_shared<TPropRecord>();
        record->OriginalValue = record->Value = value;
        record->Kind = 2;
        row->Record = record;
        return row;
    };
    // PrepareEdit ties the editor to its row and column and must come before BeginEdit. The tests
    // then end or cancel on the editor itself, not through the tree, and may prepare the same
    // editor again.
    const auto edit = [&tree](TCustomPropEditor &editor, TZRNTreeRow *row) {
        EXPECT_TRUE(editor.PrepareEdit(&tree, row, 1));
        EXPECT_TRUE(editor.BeginEdit());
    };
    {
        // The original is " 12 " and the new text "12". Trimmed they are equal, so Changed stays
        // false, although Value does take the new text without blanks.
        TZRNTreeRow *row = rowOf(QStringLiteral(" 12 "));
        TPropText text;
        text.Create();
        edit(text, row);
        qobject_cast<QLineEdit *>(text.Edit())->setText(QStringLiteral("12"));
        text.EndEdit();
        EXPECT_FALSE(row->RecordAs<TPropRecord>()->Changed) << "blanks do not count";
        EXPECT_EQ(row->RecordAs<TPropRecord>()->Value, QStringLiteral("12"));
        // The second round starts from the "12" just stored; the typed "99" must be gone after the
        // cancel.
        edit(text, row);
        qobject_cast<QLineEdit *>(text.Edit())->setText(QStringLiteral("99"));
        text.CancelEdit();
        EXPECT_EQ(row->RecordAs<TPropRecord>()->Value, QStringLiteral("12")) << "Esc leaves the value";
    }
    {
        TZRNTreeRow *row = rowOf(QStringLiteral("yes"));
        TPropBoolean flag;
        // Set before Create, so that the box is built with two states only.
        flag.AllowGrayed = false;
        flag.Create();
        edit(flag, row);
        EXPECT_EQ(qobject_cast<QCheckBox *>(flag.Edit())->checkState(), Qt::Checked);
        // Nobody touched the box, yet ending writes its state back as "true". That differs from
        // the original "yes", so the row counts as changed.
        flag.EndEdit();
        EXPECT_EQ(row->RecordAs<TPropRecord>()->Value, QStringLiteral("true"));
        EXPECT_TRUE(row->RecordAs<TPropRecord>()->Changed);
    }
    {
        TZRNTreeRow *row = rowOf(QString());
        TPropTime time;
        time.CreateForTree(&tree);
        edit(time, row);
        // The time box cannot show an empty value, so ending the edit on an empty row stores
        // midnight instead of leaving the text empty.
        time.EndEdit();
        EXPECT_EQ(row->RecordAs<TPropRecord>()->Value, QStringLiteral("00:00:00")) << "midnight for no time";
    }
}

TEST_F(XmlEditProgram, RepeatingElementsShowOnceAsNavigatorsDisabledAtTheEnds)
{
    run([&](TfmMain *) {
        // The names in types get the kind that Ed.get_node_type answers, 0 for the rest. Here 1
        // makes a date row and 4 a date-time row, which is why the two empty elements look
        // different below.
        TfmXMLEdit *edit = open(QStringLiteral("Doc(types={'Day': 1, 'Empty': 1, 'Stamp': 4})"));
        ASSERT_NE(edit, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(edit->Tree()->ColumnText(0), QStringLiteral("Наименование элемента"));
        EXPECT_EQ(edit->Tree()->ColumnText(1), QStringLiteral("Значение элемента"));
        // INVOICE holds three Goods and two Note elements; each group must shrink to one row, and
        // both names must appear among the tables.
        EXPECT_EQ(rowCount(edit, QStringLiteral("Goods")), 1);
        EXPECT_EQ(rowCount(edit, QStringLiteral("Note")), 1);
        EXPECT_EQ(edit->TableNames(), (QStringList{"Goods", "Note"}));
        EXPECT_EQ(text(edit, QStringLiteral("Goods"), 0), QStringLiteral("Goods (1/3)"));
        EXPECT_EQ(text(edit, QStringLiteral("Note"), 0), QStringLiteral("Note (1/2)"));
        EXPECT_EQ(text(edit, QStringLiteral("Number")), QStringLiteral("12"));
        EXPECT_EQ(text(edit, QStringLiteral("Name")), QStringLiteral("Стол"));
        // a date as dd.mm.yyyy, an empty date as its mask; an empty date-time empty
        EXPECT_EQ(text(edit, QStringLiteral("Day")), QStringLiteral("05.03.2024"));
        EXPECT_EQ(text(edit, QStringLiteral("Empty")), QStringLiteral("  .  ."));
        EXPECT_EQ(text(edit, QStringLiteral("Stamp")), QString());
        // heights: the top group and navigators one and a half rows, a table row ten
        const int h = edit->RowHeight();
        // Integer division, in the test as in the expected height: a row height of 19 would give
        // 57 / 2 = 28.
        EXPECT_EQ(edit->MeasureRow(row(edit, QStringLiteral("Goods"))), 3 * h / 2);
        EXPECT_EQ(edit->MeasureRow(row(edit, QStringLiteral("Invoice"))), 3 * h / 2);
        EXPECT_EQ(edit->MeasureRow(row(edit, QStringLiteral("Number"))), h);

        // Looked up by name because the order of the panels is not part of what is tested; -1
        // would mean that the row got no panel.
        const int goods = panelOf(edit, QStringLiteral("Goods"));
        const int notes = panelOf(edit, QStringLiteral("Note"));
        ASSERT_GE(goods, 0);
        ASSERT_GE(notes, 0);
        // The commands, as the checks of this file show them: 0 switches the table, 1 goes to the
        // next record, 2 to the previous one, 3 adds, 4 deletes, 5 goes to the last, 6 to the
        // first, and 7 loads from Excel.
        for (int command : {0, 1, 2, 3, 4, 5, 6})
            EXPECT_NE(edit->NavigatorButton(goods, command), nullptr) << command;
        EXPECT_EQ(edit->NavigatorButton(goods, 7), nullptr) << "nodata hides the Excel load";
        EXPECT_EQ(edit->NavigatorButton(notes, 0), nullptr) << "no table for a simple repeating element";
        EXPECT_EQ(edit->NavigatorButton(goods, 3)->toolTip(), QStringLiteral("Добавить"));
        // Asks for the button anew on each call, so the state after a click is read and not one
        // remembered from before it.
        const auto enabled = [&](int command) { return edit->NavigatorButton(goods, command)->isEnabled(); };
        // The window opens on the first record, so "previous" and "first" have nowhere to go,
        // while "next" and "last" do.
        EXPECT_FALSE(enabled(2));
        EXPECT_FALSE(enabled(6));
        EXPECT_TRUE(enabled(1));
        EXPECT_TRUE(enabled(5));
        // The child rows exist once and show the current record, so moving from 1/3 to 2/3 must
        // also turn Name from Стол to Стул.
        edit->NavigatorClick(goods, 1);
        EXPECT_EQ(text(edit, QStringLiteral("Goods"), 0), QStringLiteral("Goods (2/3)"));
        EXPECT_EQ(text(edit, QStringLiteral("Name")), QStringLiteral("Стул"));
        EXPECT_TRUE(enabled(2));
        edit->NavigatorClick(goods, 1);
        EXPECT_FALSE(enabled(1)) << "on the last record";
        EXPECT_FALSE(enabled(5));
        // From record 3 straight back to 1, whose Qty is 1; single steps would have needed two
        // clicks.
        edit->NavigatorClick(goods, 6);
        EXPECT_EQ(text(edit, QStringLiteral("Qty")), QStringLiteral("1"));
        // a record added after the current one, then deleted again
        edit->NavigatorClick(goods, 3);
        // The new record stands right behind record 1 and becomes the current one, hence 2 of 4.
        // Added at the end it would read 4/4.
        EXPECT_EQ(text(edit, QStringLiteral("Goods"), 0), QStringLiteral("Goods (2/4)"));
        edit->NavigatorClick(goods, 4);
        // Only the total is checked; which record becomes current after a deletion is left open
        // here.
        EXPECT_TRUE(text(edit, QStringLiteral("Goods"), 0).endsWith(QStringLiteral("/3)")));
        // Adding and then deleting brings the count back to three, but the document still counts
        // as changed.
        EXPECT_FALSE(edit->Saved());
        // the simple repeating element shows its current value
        edit->NavigatorClick(notes, 5);
        // A simple repeating element keeps its value in a child row of the navigator row, not in
        // the row itself. The last of the two notes is "b".
        EXPECT_EQ(edit->TreeGetText(row(edit, QStringLiteral("Note"))->Child(0), 1), QStringLiteral("b"));
        // a click of no panel is ignored
        edit->NavigatorClick(99, 1);
        // Indices beyond both ends must be harmless: no record moves, and no message has been
        // shown in the whole test.
        edit->NavigatorClick(-1, 4);
        EXPECT_TRUE(m_dialogs.texts().isEmpty()) << m_dialogs.texts().join(u'\n').toStdString();
    });
}

TEST_F(XmlEditProgram, StandardButtonsFollowTheDocumentAndNodeButtonsTheirObjects)
{
    run([&](TfmMain *) {
        // Made before the window opens, since the Doc expression below names them. The two differ
        // in what doclick returns: True for b1, False for b2.
        RunScriptTextOrThrow(QStringLiteral(
            "b1, b2 = Button('Печать', handled=True, dropdown=True), Button('Меню', dropdown=True)\n"));
        // std limits the commands for which get_stdbutton agrees, and nodata=False lets the Excel
        // button in. add_nodebutton hands out one button per call from the queue for Goods and
        // then None, so both buttons are used up.
        TfmXMLEdit *edit =
            open(QStringLiteral("Doc(std={1, 2, 3, 7}, nodata=False, buttons={'Goods': [b1, b2]})"));
        ASSERT_NE(edit, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        const int goods = panelOf(edit, QStringLiteral("Goods"));
        // These commands are not in std, so they have no button, though Goods repeats and would
        // otherwise offer its table.
        for (int command : {0, 4, 5, 6})
            EXPECT_EQ(edit->NavigatorButton(goods, command), nullptr) << command;
        for (int command : {1, 2, 3, 7})
            EXPECT_NE(edit->NavigatorButton(goods, command), nullptr) << command;
        EXPECT_EQ(edit->NavigatorButton(goods, 7)->toolTip(), QStringLiteral("Загрузка из excel"));

        // The pointers are used again after a move to another record, so the buttons have to
        // survive that move.
        const QList<TNodeSpeedButton *> buttons = edit->NodeButtons(goods);
        ASSERT_EQ(buttons.size(), 2);
        EXPECT_EQ(buttons[0]->text(), QStringLiteral("Печать"));
        EXPECT_EQ(buttons[1]->toolTip(), QStringLiteral("подсказка Меню"));
        // The script object was given its element through set_node while the window was built,
        // before any click.
        EXPECT_EQ(eval(QStringLiteral("b1.node.getlocalname()")).toString(), QStringLiteral("Goods"));
        int shown = 0;
        // The hook counts the menus instead of opening them; a real popup would wait for the user.
        for (TNodeSpeedButton *b : buttons)
            b->ShowMenu = [&shown](QMenu *, const QPoint &) { ++shown; };
        // Both buttons have dropdown set, so what decides is the answer of doclick: True from b1
        // stops the menu, False from b2 lets it drop.
        buttons[0]->ClickProc();
        EXPECT_EQ(shown, 0) << "a handled click drops no menu";
        buttons[1]->ClickProc();
        EXPECT_EQ(shown, 1) << "an empty menu drops down all the same";
        EXPECT_TRUE(buttons[1]->PopupMenu()->actions().isEmpty());
        // the scripts reach the button through its wrapper
        RunScriptTextOrThrow(QStringLiteral("b2.native.ClickProc()"));
        // The wrapper handed over in set_document_button leads to the same native button, so the
        // same hook counts this click.
        EXPECT_EQ(shown, 2);
        // disabled after the next data change
        RunScriptTextOrThrow(QStringLiteral("b2.enabled = False"));
        edit->NavigatorClick(goods, 1);
        EXPECT_FALSE(buttons[1]->isEnabled());
        // The move also gives the button the new record through set_node. The second Goods is
        // current now, so its Name is Стул.
        EXPECT_EQ(eval(QStringLiteral("b2.node.getbyindex('Name').value")).toString(),
                  QStringLiteral("Стул"));
    });
}

TEST_F(XmlEditProgram, InlineTablesFillOnceFollowTheRecordAndHandBackTheirCell)
{
    run([&](TfmMain *) {
        // The methods are wrapped on the class before the window opens, because the table is
        // filled during opening. Two counters keep the full build by filltree apart from the later
        // refill of the records by fillrecords.
        RunScriptTextOrThrow(QStringLiteral("fills = []\n"
                                            "_fill = tmm.TableManager.filltree\n"
                                            "def counted(self):\n"
                                            "    fills.append(self.name)\n"
                                            "    return _fill(self)\n"
                                            "tmm.TableManager.filltree = counted\n"
                                            "refills = []\n"
                                            "_records = tmm.TableManager.fillrecords\n"
                                            "def recounted(self):\n"
                                            "    refills.append(self.name)\n"
                                            "    return _records(self)\n"
                                            "tmm.TableManager.fillrecords = recounted\n"));
        // get_node_tableview answers true for Goods, so its table is shown from the start, without
        // a click on command 0.
        TfmXMLEdit *edit = open(QStringLiteral("Doc(tableview={'Goods'})"));
        ASSERT_NE(edit, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        const auto fills = [] { return EvalScriptTextOrThrow(QStringLiteral("len(fills)")).toInt(); };
        const int goods = panelOf(edit, QStringLiteral("Goods"));
        // This dataset holds the current record that the tree, the navigator and the table all
        // follow, and it is also the key under which the window finds the table.
        TXMLDataset *dataset = row(edit, QStringLiteral("Goods"))->Data()->Dataset;
        TSubGrid *table = edit->GridOf(dataset);
        ASSERT_NE(table, nullptr);
        EXPECT_TRUE(table->IsShown());
        EXPECT_EQ(fills(), 1);
        // The button of command 0 is a toggle and has to agree with what is shown, also when the
        // table was opened by the document and not by a click.
        EXPECT_TRUE(edit->NavigatorButton(goods, 0)->isChecked());
        TZRNTree *grid = table->Grid();
        // Column 0 holds the record number, column 1 Name and column 2 Qty. The rows count from 0
        // but the shown numbers from 1, so child 2 reads "3".
        ASSERT_EQ(grid->ColumnCount(), 3);
        EXPECT_EQ(grid->ColumnText(1), QStringLiteral("Name"));
        ASSERT_EQ(grid->RootNode()->ChildCount(), 3);
        EXPECT_EQ(grid->OnGetText(grid->RootNode()->Child(1), 2), QStringLiteral("4"));
        EXPECT_EQ(grid->OnGetText(grid->RootNode()->Child(2), 0), QStringLiteral("3"));
        // the shown table replaces the record's rows
        EXPECT_FALSE(edit->Tree()->RowVisible(row(edit, QStringLiteral("Name"))));
        EXPECT_TRUE(edit->Tree()->RowVisible(table->GetNode()));
        EXPECT_EQ(edit->MeasureRow(table->GetNode()), 10 * edit->RowHeight());

        // the node finder goes into the shown table: the record and the element's column
        EXPECT_TRUE(edit->FindNode(QVariant::fromValue(
            EvalScriptTextOrThrow(QStringLiteral("doc.root_node().getbyindex('Goods', 1).getbyindex('Qty')"))
                .value<TPyObject>())));
        // The element asked for is the Qty of the Goods with index 1. RecNo also counts from 0, so
        // 1 is the second record, and column 2 is Qty.
        EXPECT_EQ(dataset->RecNo(), 1);
        EXPECT_EQ(grid->FocusedNode(), grid->RootNode()->Child(1));
        EXPECT_EQ(grid->FocusedColumn(), 2);
        // a click on the row header goes to the first data column and moves the record
        grid->SetFocusedCell(grid->RootNode()->Child(2), 0);
        // Column 0 has no element behind it, so the focus goes on to column 1. The record follows
        // the row: RecNo 2, which the caption shows as 3/3.
        EXPECT_EQ(grid->FocusedColumn(), 1);
        EXPECT_EQ(dataset->RecNo(), 2);
        EXPECT_EQ(text(edit, QStringLiteral("Goods"), 0), QStringLiteral("Goods (3/3)"));
        // hidden with the focus on Qty: the tree shows that element of the record
        grid->SetFocusedCell(grid->RootNode()->Child(2), 2);
        // Hiding has to hand the place over to the tree: its Qty row gets the focus and shows "2",
        // the value of the third record, which the table had current.
        edit->NavigatorClick(goods, 0);
        EXPECT_FALSE(table->IsShown());
        EXPECT_TRUE(edit->Tree()->RowVisible(row(edit, QStringLiteral("Qty"))));
        EXPECT_EQ(edit->Tree()->FocusedNode(), row(edit, QStringLiteral("Qty")));
        EXPECT_EQ(edit->Tree()->OnGetText(edit->Tree()->FocusedNode(), 1), QStringLiteral("2"));
        // shown again without a change of root: not filled again; a refresh fills it
        edit->NavigatorClick(goods, 0);
        EXPECT_TRUE(table->IsShown());
        // The count must stay at 1: the table is still built for the same root, so showing it
        // again reuses its rows. The focus returns to Qty, column 2, because the tree passes its
        // focused element in.
        EXPECT_EQ(fills(), 1);
        EXPECT_EQ(grid->FocusedColumn(), 2) << "the element handed in is focused in its column";
        // Refresh reads the records again but does not rebuild the columns: refills goes to 1 and
        // fills stays at 1.
        table->Refresh();
        EXPECT_EQ(fills(), 1);
        EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("len(refills)")).toInt(), 1) << "the records again";
        // a record the table does not show: column 1, false
        EXPECT_FALSE(table->FindNode(QVariant::fromValue(TPyObject())));
        // A failed search does not leave the focus where it was, on column 2, but puts it on the
        // first data column.
        EXPECT_EQ(grid->FocusedColumn(), 1);

        // Ctrl+Delete in the table, confirmed, deletes the current record
        m_dialogs.answer(idYes);
        // The answer is set beforehand, because the question is asked while the key press is still
        // being handled.
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        ProcessPendingEvents();
        EXPECT_TRUE(m_dialogs.texts().contains(QStringLiteral("Удалить текущую запись?")))
            << m_dialogs.texts().join(u'\n').toStdString();
        // Both counts go from 3 to 2: the record is gone from the dataset, and the grid has
        // dropped its row without a call from the test.
        EXPECT_EQ(dataset->RecordCount(), 2);
        EXPECT_EQ(grid->RootNode()->ChildCount(), 2) << "the table follows the deletion";

        // 125 %: the rows 18 * 125 / 100
        struct TTheme : TInterfacedObject<IThemeManager>
        {
            HRESULT NotifyWindows() override { return S_OK; }
            // The percentage comes back through the pointer and the result code only tells
            // success, as is usual for COM interfaces.
            HRESULT GetScalePercent(int *percent) override
            {
                *percent = 125;
                return S_OK;
            }
        };
        // The smart pointer keeps the theme object alive while the table uses it.
        const ComPtr<TTheme> theme = MakeCom<TTheme>();
        table->ApplyTheme(theme.get());
        EXPECT_EQ(table->Scale(), 125);
        // 18 * 125 / 100 is 22.5, and the integer division cuts it to 22.
        EXPECT_EQ(grid->DefaultNodeHeight, 22);
    });
}

TEST_F(XmlEditProgram, TheTableManagerCountsColumnsAsTheScriptsDo)
{
    run([&](TfmMain *) {
        // FakeTM notes what reaches the script side and builds a small table in filltree: two
        // button columns, three text columns, the last one hidden, and one element row. The
        // replaced create_table_manager keeps its arguments, except the first, in made and returns
        // this object.
        RunScriptTextOrThrow(QStringLiteral(R"(
class FakeTM:
    node = None
    def __init__(self): self.calls = []
    def set_treemanager(self, m): self.tm = m
    def set_showrequired(self, f): self.calls.append(('req', f))
    def filltree(self):
        self.calls.append('filltree')
        tm = self.tm
        tm.BeginUpdate()
        tm.ClearTree(True)
        tm.AddButtonColumn('a', 0)
        tm.AddButtonColumn('b', 1)
        for t in ('x', 'y', 'z'):
            tm.AddColumn(t, 30, t != 'z')
        tm.AddElement('e')
        tm.EndUpdate()
    def fillrecords(self): self.calls.append('fillrecords')
    def get_node_edit(self, r, c): self.calls.append(('edit', r, c))
    def can_node_edit(self, r, c): self.calls.append(('can', r, c)); return True
fake = FakeTM()
made = []
tmm_create = tmm.create_table_manager
tmm.create_table_manager = lambda *a: made.append(a[1:]) or fake
root = d.XmlDocument(); root.init_xml('<a><b/></a>'); root = root.root_node()
)"));
        const TPyObject root = EvalScriptTextOrThrow(QStringLiteral("root")).value<TPyObject>();
        TZRNTree grid;
        // The test owns the manager. It is declared after the grid it works on, so it is destroyed
        // first, while the grid still exists.
        std::unique_ptr<TTreeManager> manager(
            CreateSubTableManager(root, TPyObject::none(), TPyObject::none(), &grid, QStringLiteral("b")));
        // Put back before the checks, so a failing one cannot leave the replaced function in
        // place.
        RunScriptTextOrThrow(QStringLiteral("tmm.create_table_manager = tmm_create"));
        // The parent was passed as None, but the script receives a DummyManager in its place, so a
        // script can call its parent without testing for None.
        EXPECT_EQ(eval(QStringLiteral("[made[0][0], type(made[0][1]).__name__, made[0][2]]")).toList(),
                  (QVariantList{QStringLiteral("b"), QStringLiteral("DummyManager"), false}))
            << "name, the dummy manager as parent, show required off";
        EXPECT_FALSE(manager->getShowRequired());
        // The first call finds nothing built and runs filltree; the second finds the table in
        // place and only calls fillrecords. The list of calls below shows both in this order.
        manager->RecordChanged();
        manager->RecordChanged();
        // Button columns are counted apart from the grid's text columns, so five added columns
        // give 3 here and 2 there. Column 2 is z, the one added as not visible.
        EXPECT_EQ(grid.ColumnCount(), 3);
        EXPECT_EQ(manager->ButtonColumnCount(), 2);
        EXPECT_TRUE(grid.isColumnHidden(2));
        // Index 0 is the row that AddElement made. It must know its manager, and an index past the
        // last row gives null instead of failing.
        ASSERT_NE(manager->getnode(0), nullptr);
        EXPECT_EQ(manager->getnode(0)->Data()->Manager, manager.get());
        EXPECT_EQ(manager->getnode(1), nullptr);
        // The two calls count columns differently. For column 2, get_node_edit hands the script 1,
        // while can_node_edit hands it 2; the expected list has ('edit', 3, 1) and ('can', 3, 2).
        // Making them alike would change what the scripts receive.
        manager->get_node_edit(3, 2);
        manager->can_node_edit(3, 2);
        // The later change is told to the script as ('req', True). The initial false is not in the
        // list, because it went in as an argument when the manager was created.
        manager->setShowRequired(true);
        EXPECT_TRUE(manager->getShowRequired());
        EXPECT_EQ(
            eval(QStringLiteral("repr(fake.calls)")).toString(),
            QStringLiteral("['filltree', 'fillrecords', ('edit', 3, 1), ('can', 3, 2), ('req', True)]"));
        // The flag says whether the columns go too: false removes only the rows, so 3 columns
        // remain, and true leaves none.
        manager->ClearTree(false);
        EXPECT_EQ(grid.ColumnCount(), 3);
        EXPECT_EQ(manager->getnode(0), nullptr);
        manager->ClearTree(true);
        EXPECT_EQ(grid.ColumnCount(), 0);
        // The script object gets the element in its node attribute; the check with "is" asks for
        // the same Python object, not an equal one.
        manager->SetTableRoot(root);
        EXPECT_EQ(eval(QStringLiteral("fake.node is root")), QVariant(true));
    });
}

TEST_F(XmlEditProgram, CellEditorsWriteWhatTheUserChangedAndNothingOnCancel)
{
    run([&](TfmMain *) {
        // The kinds here are 4 for a date-time, 2 for a number and 6 for a yes/no value. memos
        // picks the rows with the many-line editor, and Plain has neither and gets the ordinary
        // one. The rows stand in the order of the XML, which the key checks at the end rely on.
        TfmXMLEdit *edit = open(QStringLiteral(
            "Doc(types={'Stamp': 4, 'Count': 2, 'Flag': 6}, memos={'Memo'}), "
            "'<R><Stamp/><Count>1</Count><Flag>yes</Flag><Memo>длинный</Memo><Plain>x</Plain></R>'"));
        ASSERT_NE(edit, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        TZRNTree *tree = edit->Tree();
        // An editor still open is ended first, so that whatever it writes lands in the log before
        // the log is emptied. Focusing may already start the editing; EditNode is called only if
        // it did not. The answer is null when the row has no cell editor.
        const auto editAt = [&](const char *name) {
            tree->EndEditNode();
            RunScriptTextOrThrow(QStringLiteral("del log[:]"));
            tree->SetFocusedCell(row(edit, QLatin1String(name)), 1);
            if (!tree->IsEditing())
                tree->EditNode(row(edit, QLatin1String(name)), 1);
            return tree->EditLink() ? dynamic_cast<TCustomNodeEditor *>(tree->EditLink()) : nullptr;
        };
        // opening and leaving an empty date-time cell writes nothing
        ASSERT_NE(dynamic_cast<TDateTimeEditor *>(editAt("Stamp")), nullptr);
        tree->EndEditNode();
        // Writing on leaving would put a value into an element the user only looked at, so the log
        // must stay empty.
        EXPECT_TRUE(log().isEmpty()) << log().join(u'\n').toStdString();
        // Esc drops the typing
        TCustomNodeEditor *plain = editAt("Plain");
        ASSERT_NE(dynamic_cast<TNodeEditor *>(plain), nullptr);
        qobject_cast<QLineEdit *>(plain->Edit())->setText(QStringLiteral("yy"));
        // Cancelling must neither call the script nor leave "yy" in the shown cell.
        tree->CancelEditNode();
        EXPECT_TRUE(log().isEmpty());
        EXPECT_EQ(text(edit, QStringLiteral("Plain")), QStringLiteral("x"));
        // Fetched again, because the earlier pointer belongs to an edit that has ended.
        plain = editAt("Plain");
        qobject_cast<QLineEdit *>(plain->Edit())->setText(QStringLiteral("zz"));
        tree->EndEditNode();
        // One entry means that ending the edit writes the value once; the empty tuple means that
        // no extra arguments are passed for an ordinary row.
        EXPECT_EQ(log(), QStringList{QStringLiteral("('set_value', 'Plain', 'zz', ())")});
        EXPECT_FALSE(edit->Saved());
        // a memo row's value goes with the three extra arguments
        TCustomNodeEditor *memoEditor = editAt("Memo");
        ASSERT_NE(dynamic_cast<TMemoEditor *>(memoEditor), nullptr);
        qobject_cast<QPlainTextEdit *>(memoEditor->Edit())->setPlainText(QStringLiteral("короткий"));
        tree->EndEditNode();
        EXPECT_EQ(log(),
                  QStringList{QStringLiteral("('set_value', 'Memo', 'короткий', (None, False, False))")});
        // a number: "," becomes ".", letters are dropped
        TCustomNodeEditor *count = editAt("Count");
        ASSERT_NE(dynamic_cast<TNumericEditor *>(count), nullptr);
        auto *box = qobject_cast<QLineEdit *>(count->Edit());
        box->clear();
        // Sent as single key presses, since it is the typing that is filtered: "1" stays, ","
        // turns into ".", "5" stays and "a" is dropped.
        QTest::keyClicks(box, QStringLiteral("1,5a"));
        EXPECT_EQ(box->text(), QStringLiteral("1.5"));
        // a yes/no row holding another text shows the grey state
        TCustomNodeEditor *flag = editAt("Flag");
        ASSERT_NE(dynamic_cast<TBooleanEditor *>(flag), nullptr);
        // In this editor "yes" gives the grey state, while in the TPropBoolean test, with grey
        // switched off, it gives a checked box.
        EXPECT_EQ(qobject_cast<QCheckBox *>(flag->Edit())->checkState(), Qt::PartiallyChecked);
        tree->EndEditNode();
        EXPECT_TRUE(log().isEmpty()) << "a text that is not yes or no stays unless the box is changed";
        flag = editAt("Flag");
        // Once the user sets the box, the old text is replaced by "true", not by "yes".
        qobject_cast<QCheckBox *>(flag->Edit())->setCheckState(Qt::Checked);
        tree->EndEditNode();
        EXPECT_EQ(log(), QStringList{QStringLiteral("('set_value', 'Flag', 'true', ())")});
        // Ctrl+Enter in a memo cell makes a new line and stays
        TCustomNodeEditor *memo = editAt("Memo");
        // Within this lambda the name hides the helper text(). The cursor goes to the end because
        // the line break is inserted where it stands.
        auto *text = qobject_cast<QPlainTextEdit *>(memo->Edit());
        ASSERT_NE(text, nullptr);
        text->moveCursor(QTextCursor::End);
        QTest::keyClick(text, Qt::Key_Return, Qt::ControlModifier);
        ProcessPendingEvents();
        EXPECT_EQ(text->toPlainText(), QStringLiteral("короткий\n"));
        // Without Ctrl, Enter would move on to another row, so an unmoved focus shows that the
        // editor kept the key for itself.
        EXPECT_EQ(tree->FocusedNode(), row(edit, QStringLiteral("Memo")));
        // Up in the grid goes to the previous value row
        tree->EndEditNode();
        // The key goes to the tree, so the memo editor, which would use Up itself, is closed
        // first. Flag stands directly above Memo.
        QTest::keyClick(tree, Qt::Key_Up);
        ProcessPendingEvents();
        EXPECT_EQ(tree->FocusedNode(), row(edit, QStringLiteral("Flag")));
        // Enter in a cell editor moves on to the next value row
        TCustomNodeEditor *first = editAt("Count");
        // The key goes to the edit box this time. Flag follows Count, and its editor must be open
        // at once, so a user can fill the rows by typing and Enter alone.
        QTest::keyClick(first->Edit(), Qt::Key_Return);
        ProcessPendingEvents();
        EXPECT_EQ(tree->FocusedNode(), row(edit, QStringLiteral("Flag")));
        EXPECT_TRUE(tree->IsEditing());
    });
}

TEST_F(XmlEditProgram, FieldPropertiesShowTheElementAndSaveEachGroupOnce)
{
    run([&](TfmMain *) {
        // Node overrides xsd_element, so only qty has a schema description; it wraps child 1 of
        // the first Goods, its Qty. The setters are replaced in a loop, and the outer lambda binds
        // k for each of them: without it every setter would report the last key, tableview.
        RunScriptTextOrThrow(QStringLiteral(R"(
class Xsd:
    attrs = {'minoccurs': '0', 'maxoccurs': 'unbounded'}
    def getbasetype(self): return {'basetype': 'string', 'maxlength': '10'}
class Node(d.XmlNode):
    def xsd_element(self): return Xsd()
doc = Doc()
doc.init_xml(INVOICE)
plain = doc.root_node().getbyindex('Number')
goods = doc.root_node().getbyindex('Goods')
qty = Node(doc, goods._el[1], goods)
sets = []
for key in ('visible', 'readonly', 'print', 'init', 'clone', 'required', 'tableview'):
    setattr(doc, 'set_node_' + key, (lambda k: lambda name, v: sets.append((k, name, v)))(key))
)"));
        // Fetches a script global by name as the object type the dialog's constructor takes.
        const auto pyobj = [](const char *name) {
            return EvalScriptTextOrThrow(QLatin1String(name)).value<TPyObject>();
        };
        const TPyObject doc = pyobj("doc");
        const TPyObject editor = pyobj("doc.editor");
        {
            // without a schema description: "Общие" and nothing to change
            TfmFldProp dialog(doc, editor, pyobj("plain"));
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Свойства поля"));
            ASSERT_EQ(dialog.Props()->RootNode()->ChildCount(), 1);
            EXPECT_EQ(dialog.RowText(dialog.RowByCaption(QStringLiteral("Путь")), 1),
                      QStringLiteral("Number"));
            // With no row that can be changed there is no first one to focus, and nothing that
            // could enable saving.
            EXPECT_EQ(dialog.FirstEditable(), nullptr);
            EXPECT_FALSE(dialog.SaveAction()->isEnabled());
        }
        TfmFldProp dialog(doc, editor, pyobj("qty"));
        // The children of the root are the groups in their shown order, so the comparison fixes
        // the order as well as the names.
        const QStringList groups = {dialog.RowText(dialog.Props()->RootNode()->Child(0), 0),
                                    dialog.RowText(dialog.Props()->RootNode()->Child(1), 0),
                                    dialog.RowText(dialog.Props()->RootNode()->Child(2), 0)};
        EXPECT_EQ(groups, (QStringList{"Общие", "XSD-элемент", "Изменяемые"}));
        EXPECT_NE(dialog.RowByCaption(QStringLiteral("Печатается")), nullptr) << "visible_print('Qty')";
        EXPECT_EQ(dialog.RowByCaption(QStringLiteral("Табличное отображение")), nullptr)
            << "a non-repeating element";
        EXPECT_EQ(dialog.RowText(dialog.RowByCaption(QStringLiteral("Открыто для редактирования")), 1),
                  QStringLiteral("Да"));
        dialog.show();
        ProcessPendingEvents();
        // Focused on showing, so the user can start typing; the check has to wait until the events
        // of show() have run.
        EXPECT_EQ(dialog.Props()->FocusedNode(), dialog.FirstEditable());
        // a change and the change back
        TZRNTreeRow *readOnly = dialog.RowByCaption(QStringLiteral("Только для чтения"));
        auto *record = readOnly->RecordAs<TPropRecord>();
        // Focuses the value cell, opens its editor if focusing did not, and answers the check box,
        // or null if the row has another kind of editor. It is called again for each change, since
        // the box belongs to one edit.
        const auto checkBoxOf = [&](TZRNTreeRow *r) -> QCheckBox * {
            dialog.Props()->SetFocusedCell(r, 1);
            if (!dialog.Props()->IsEditing())
                dialog.Props()->EditNode(r, 1);
            auto *editor = dynamic_cast<TCustomPropEditor *>(dialog.Props()->EditLink());
            return editor ? qobject_cast<QCheckBox *>(editor->Edit()) : nullptr;
        };
        QCheckBox *check = checkBoxOf(readOnly);
        ASSERT_NE(check, nullptr);
        check->setChecked(true);
        dialog.Props()->EndEditNode();
        // EnBtn sets the save command from the state of the rows; the test calls it directly after
        // each edit.
        dialog.EnBtn();
        EXPECT_TRUE(record->Changed);
        EXPECT_TRUE(dialog.SaveAction()->isEnabled());
        check = checkBoxOf(readOnly);
        ASSERT_NE(check, nullptr);
        check->setChecked(false);
        dialog.Props()->EndEditNode();
        dialog.EnBtn();
        // Changed compares with the original value and not with the last one, so setting the flag
        // and clearing it again leaves nothing to save.
        EXPECT_FALSE(record->Changed);
        EXPECT_FALSE(dialog.SaveAction()->isEnabled());
        // a flag row holding a text that is not a boolean is written as false
        TZRNTreeRow *required = dialog.RowByCaption(QStringLiteral("Требовать заполнения"));
        // Put into the record directly, since ending a check box edit would have turned it into a
        // boolean text. It shows how saving treats such a row: ('required', 'Qty', False).
        required->RecordAs<TPropRecord>()->Value = QStringLiteral("yes");
        required->RecordAs<TPropRecord>()->Changed = true;
        TZRNTreeRow *init = dialog.RowByCaption(QStringLiteral("Значение по умолчанию"));
        init->RecordAs<TPropRecord>()->Value = QStringLiteral("7");
        init->RecordAs<TPropRecord>()->Changed = true;
        // the window's close button asks; No leaves without saving
        dialog.EnBtn();
        // Given before close(), because the question is asked inside that call. The answer drops
        // no changes from the rows; they are still marked for the SaveChanges call below.
        m_dialogs.answer(idNo);
        dialog.close();
        EXPECT_TRUE(m_dialogs.texts().contains(QStringLiteral("Сохранить изменения?")));
        EXPECT_EQ(eval(QStringLiteral("len(sets)")).toInt(), 0);
        // The setters run in the order of the rows, not of the changes: the test marked required
        // first, but init is written first. The default value goes as text, the flag as a boolean.
        dialog.SaveChanges();
        EXPECT_EQ(eval(QStringLiteral("repr(sets)")).toString(),
                  QStringLiteral("[('init', 'Qty', '7'), ('required', 'Qty', False)]"));
        EXPECT_EQ(eval(QStringLiteral("doc.saves")).toInt(), 3) << "once for each group";

        // F4 on the default value of a date element: the calendar on the date typed, else today
        RunScriptTextOrThrow(QStringLiteral("doc.types = {'Qty': 1}"));
        // A new dialog, made after the kind of Qty was set to 1, a date, so that its default value
        // offers the calendar.
        TfmFldProp dates(doc, editor, pyobj("qty"));
        dates.show();
        ProcessPendingEvents();
        TZRNTreeRow *value = dates.RowByCaption(QStringLiteral("Значение по умолчанию"));
        // The first pair holds a date that can be read, so the calendar opens on it; the second
        // text is no date, so the calendar opens on today.
        for (const auto &[typed, shown] : {std::pair{QStringLiteral("05.03.2024"), QDate(2024, 3, 5)},
                                           std::pair{QStringLiteral("не дата"), QDate::currentDate()}}) {
            // The round before leaves an editor open. It is cancelled, not ended, so that its text
            // cannot overwrite the value set next.
            dates.Props()->CancelEditNode();
            value->RecordAs<TPropRecord>()->Value = typed;
            dates.Props()->SetFocusedCell(value, 1);
            QDate opened;
            // Registered before SelectFrom, which does not return until the calendar is closed.
            // The opening date is read first, then 2 January 2025 is chosen and accepted.
            WhenModal([&opened](QWidget *w) {
                if (auto *calendar = qobject_cast<TfmCald *>(w)) {
                    opened = calendar->Date();
                    calendar->SetDate(QDate(2025, 1, 2));
                    calendar->accept();
                }
            });
            dates.SelectFrom();
            ProcessPendingEvents();
            EXPECT_EQ(opened, shown) << typed.toStdString();
            // The chosen date comes back in the dd.mm.yyyy form, so 2025-01-02 reads 02.01.2025,
            // the same in both rounds.
            EXPECT_EQ(value->RecordAs<TPropRecord>()->Value, QStringLiteral("02.01.2025"));
            EXPECT_TRUE(dates.Props()->IsEditing()) << "editing starts again";
        }
    });
}

TEST_F(XmlEditProgram, FindNodeWalksTheRowsAndMovesTheRecords)
{
    run([&](TfmMain *) {
        TfmXMLEdit *edit = open(QStringLiteral("Doc()"));
        ASSERT_NE(edit, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        // Wraps the script's element in a QVariant, the form in which FindNode takes its argument.
        const auto node = [](const char *script) {
            return QVariant::fromValue(EvalScriptTextOrThrow(QLatin1String(script)).value<TPyObject>());
        };
        // The tree has one Qty row for all the Goods, so finding the element takes two steps: the
        // dataset moves to record 2, counted from 0, and only then does the focused row stand for
        // the wanted element and show its "2".
        EXPECT_TRUE(edit->FindNode(node("doc.root_node().getbyindex('Goods', 2).getbyindex('Qty')")));
        EXPECT_EQ(edit->Tree()->FocusedNode(), row(edit, QStringLiteral("Qty")));
        EXPECT_EQ(row(edit, QStringLiteral("Goods"))->Data()->Dataset->RecNo(), 2);
        EXPECT_EQ(edit->Tree()->OnGetText(edit->Tree()->FocusedNode(), 1), QStringLiteral("2"));
        // find_node of the module reaches the window the same way
        EXPECT_EQ(eval(QStringLiteral("z.find_node(doc.iwindow, doc.root_node().getbyindex('Number'))")),
                  QVariant(true));
        EXPECT_EQ(edit->Tree()->FocusedNode(), row(edit, QStringLiteral("Number")));
        // an element the rows do not hold; no element
        RunScriptTextOrThrow(
            QStringLiteral("other = d.XmlDocument(); other.init_xml('<Invoice><X/></Invoice>')"));
        // The element belongs to another document whose root has the same name, so a search going
        // by the root's name alone would not be enough to refuse it.
        EXPECT_FALSE(edit->FindNode(node("other.root_node().getbyindex('X')")));
        EXPECT_FALSE(edit->FindNode(QVariant()));

        // the context menu: the value commands on a value row, the scripts' items for the row's node
        RunScriptTextOrThrow(QStringLiteral(
            "doc.get_popupmenu = lambda node: Item('', [Item('Печать ' + node.getlocalname())])"));
        edit->Tree()->SetFocusedCell(row(edit, QStringLiteral("Day")), 1);
        TZRNTree *tree = edit->Tree();
        QString seen;
        // PopupNode is set only while the menu is up, so it is read in this signal. The menu is
        // not yet visible at this moment, so its closing is put off to the next turn of the event
        // loop.
        QObject::connect(edit->PopupMenu(), &QMenu::aboutToShow, edit, [&] {
            seen = tree->PopupNode() ? tree->PopupNode()->Data()->LocalName : QStringLiteral("-");
            QTimer::singleShot(0, edit->PopupMenu(), &QMenu::close);
        });
        // A real click at the centre of the cell, so the row is found from the mouse position.
        const QRect day = tree->CellRect(row(edit, QStringLiteral("Day")), 0);
        QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, day.center());
        EXPECT_EQ(seen, QStringLiteral("Day"));
        EXPECT_EQ(tree->PopupNode(), nullptr) << "none once the menu has closed";
        EXPECT_TRUE(edit->PopupItem(QStringLiteral("selectfromdictitem"))->Enabled());
        EXPECT_TRUE(edit->PopupItem(QStringLiteral("FldProp"))->Enabled());
        ASSERT_NE(edit->PopupMenuManager(), nullptr);
        bool printItem = false;
        // The actions are still in the menu after it has closed. The caption "Печать Day" also
        // proves that get_popupmenu was called with the clicked row's node.
        for (QAction *action : edit->PopupMenu()->actions())
            printItem = printItem || action->text() == u"Печать Day";
        EXPECT_TRUE(printItem);
    });
}

TEST_F(XmlEditProgram, StripsFiltersAndRequiredRowsFollowTheErrorList)
{
    run([&](TfmMain *) {
        // The Errors double marks Number as a custom error, Name as an error and Qty as a filled
        // required element, each with a colour of its own. Day is in none of the lists, and an
        // invalid QColor stands for no strip.
        TfmXMLEdit *edit = open(QStringLiteral("Doc(errors='strips')"));
        ASSERT_NE(edit, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(edit->ErrorStripColor(row(edit, QStringLiteral("Number"))), QColor(255, 146, 73));
        EXPECT_EQ(edit->ErrorStripColor(row(edit, QStringLiteral("Name"))), QColor(215, 151, 152));
        EXPECT_EQ(edit->ErrorStripColor(row(edit, QStringLiteral("Qty"))), QColor(189, 210, 173));
        EXPECT_FALSE(edit->ErrorStripColor(row(edit, QStringLiteral("Day"))).isValid());
        // the filters' hints
        EXPECT_TRUE(edit->AllFieldsFilter());
        // Hints are compared letter for letter, so a change of wording in the program has to be
        // made here too.
        EXPECT_EQ(edit->ShowAllItem()->Hint(), QStringLiteral("Показвать все поля"));
        edit->showAllItemClick();
        EXPECT_EQ(edit->ShowAllItem()->Hint(), QStringLiteral("Погасить лишние поля"));
        // The required-fields filter goes by the same double: Day is not in its lists and
        // disappears. Name is, together with Invoice and Goods, the rows above it that have to
        // stay for it to be seen.
        edit->ShowRequiredClick();
        EXPECT_EQ(edit->ShowRequiredItem()->Hint(),
                  QStringLiteral("Показывать только обязательные для заполнения поля"));
        EXPECT_FALSE(edit->Tree()->RowVisible(row(edit, QStringLiteral("Day"))))
            << "neither required nor wrong";
        EXPECT_TRUE(edit->Tree()->RowVisible(row(edit, QStringLiteral("Name")))) << "an error's row";

        // without an error list every row stays under the required-fields filter
        edit = open(QStringLiteral("Doc(errors='none')"));
        ASSERT_NE(edit, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        // Here get_error_list answers None, so there is nothing to judge the rows by; hiding them
        // all would leave the user an empty tree.
        edit->ShowRequiredClick();
        for (const char *name : {"Number", "Day", "Name", "Qty"})
            EXPECT_TRUE(edit->Tree()->RowVisible(row(edit, QLatin1String(name)))) << name;
    });
}

TEST_F(XmlEditProgram, BadScriptsLeaveTheRowsBuiltAndClicksWithoutARowDoNothing)
{
    run([&](TfmMain *) {
        // a script member raising while the tree builds: the rows so far stay, the error shows
        TfmXMLEdit *edit = open(QStringLiteral("Doc(fail_after=3)"));
        // The double raises once its count exceeds 3, that is on the fourth addelement call. The
        // window must still open, with the three rows accepted before that.
        ASSERT_NE(edit, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_TRUE(m_dialogs.texts().join(u'\n').contains(QStringLiteral("сбой addelement")))
            << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(edit->Tree()->AllRows().size(), 3u) << "Invoice, Number, Day";
        // a table manager without filltree: the error shows, the window stays
        RunScriptTextOrThrow(QStringLiteral("class NoFill:\n"
                                            "    def set_treemanager(self, m): pass\n"
                                            "tmm_create = tmm.create_table_manager\n"
                                            "tmm.create_table_manager = lambda *a: NoFill()\n"));
        // Remembers how many messages there were, so that the check below reads only those of the
        // next step and not the one from the failed build.
        const qsizetype mark = m_dialogs.texts().size();
        edit = open(QStringLiteral("Doc(tableview={'Goods'})"));
        // Put back before the first check, so that a failure here does not leave NoFill to the
        // windows opened later.
        RunScriptTextOrThrow(QStringLiteral("tmm.create_table_manager = tmm_create"));
        ASSERT_NE(edit, nullptr);
        EXPECT_TRUE(m_dialogs.texts().mid(mark).join(u'\n').contains(QStringLiteral("filltree")))
            << m_dialogs.texts().mid(mark).join(u'\n').toStdString();
        // commands with no row at hand
        edit = open(QStringLiteral("Doc()"));
        ASSERT_NE(edit, nullptr);
        // Takes the focus away, so that the commands below find no row.
        edit->Tree()->SetFocusedCell(nullptr, -1);
        RunScriptTextOrThrow(QStringLiteral("del log[:]"));
        edit->selectfromdictitemClick();
        edit->appendtodictitemClick();
        edit->FldPropClick();
        // Empty means that the dictionary command did not reach select_nsi with a missing node.
        EXPECT_TRUE(log().isEmpty());
        EXPECT_TRUE(edit->GetNodeObject(nullptr).isNull());
        // a click below the last row focuses nothing
        const QPoint below(5, edit->Tree()->viewport()->height() - 2);
        // The point is 2 pixels above the lower edge of the view, so it lies below the rows only
        // as long as they do not fill the height.
        QTest::mouseClick(edit->Tree()->viewport(), Qt::LeftButton, {}, below);
        EXPECT_EQ(edit->Tree()->FocusedNode(), nullptr);
        // a value typed into a read-only document: the script's refusal is shown, the grid goes on
        RunScriptTextOrThrow(
            QStringLiteral("doc = Doc()\nz.showxml(doc, d.XmlOwner(can_update=False), INVOICE, 0)"));
        // open() cannot be used here, because show() gives the document a default owner; this one
        // has can_update=False, so the window is fetched by hand.
        ProcessPendingEvents();
        edit = dynamic_cast<TfmXMLEdit *>(m_main->CurrentWindow());
        ASSERT_NE(edit, nullptr);
        TZRNTree *tree = edit->Tree();
        tree->SetFocusedCell(row(edit, QStringLiteral("Number")), 1);
        // Focusing may already have opened the editor; a second start is asked for only if it has
        // not.
        if (!tree->IsEditing())
            tree->EditNode(row(edit, QStringLiteral("Number")), 1);
        auto *number = dynamic_cast<TCustomNodeEditor *>(tree->EditLink());
        ASSERT_NE(number, nullptr);
        qobject_cast<QLineEdit *>(number->Edit())->setText(QStringLiteral("99"));
        const qsizetype before = m_dialogs.texts().size();
        // Enter ends the edit through the same path a user takes, so the refusal raised by the
        // script is met inside the key handling and has to be turned into a message there.
        QTest::keyClick(number->Edit(), Qt::Key_Return);
        ProcessPendingEvents();
        EXPECT_TRUE(m_dialogs.texts().mid(before).join(u'\n').contains(QStringLiteral("только для чтения")))
            << m_dialogs.texts().mid(before).join(u'\n').toStdString();
        // The refused "99" must not stay on the screen: the cell goes back to what the document
        // holds.
        EXPECT_EQ(text(edit, QStringLiteral("Number")), QStringLiteral("12"));
        // F4 on a value row calls select_nsi with its node
        RunScriptTextOrThrow(QStringLiteral("del log[:]"));
        edit->Tree()->SetFocusedCell(row(edit, QStringLiteral("Number")), 1);
        int key = Qt::Key_F4;
        edit->FormKeyDown(key, {});
        // A key set to 0 tells the caller that it has been used, so F4 gets no further handling.
        EXPECT_EQ(key, 0);
        EXPECT_EQ(log(), QStringList{QStringLiteral("('select_nsi', 'Number')")});
    });
}

} // namespace
