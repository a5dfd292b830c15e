// SPDX-License-Identifier: GPL-3.0-or-later
// The XML tree grid's editing side, offscreen: node editors over the cells of
// fake documents, the big text panel, the floating nested grid, the settings
// editors, keys, messages, navigation and paths.
#include "pymodules/tests/xmltreefakes.h"
#include "pymodules/zrnxmldocs/bigmemoeditor.h"
#include "pymodules/zrnxmldocs/xnodecontrols.h"
#include "pymodules/zrnxmldocs/xnodeeditors.h"
#include "pymodules/zrnxmldocs/zrn_xmltree.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStatusBar>

#include <gtest/gtest.h>

namespace {

// What the editors call beyond the showing side's fakes; every write is logged.
const char *const editingScript = R"(
log = []
def _set_value(self, value, *rest):
    log.append((self.nm, value) + tuple(rest))
    self.value = '' if value is None else value
N.set_value = _set_value
def _set_node_desc(self, desc, short, supershort):
    log.append(('desc', desc, short, supershort))
Ed.set_node_desc = _set_node_desc

class EditDoc(Doc):
    def __init__(self, root):
        Doc.__init__(self, root)
        self.enum = {}; self.pick_answer = True; self.prop_inits = {}; self.changes = 0
    def get_enumeration_text(self, n):
        self._check('enum')
        return '\r\n'.join(self.enum.get(n.nm, {}).values())
    def get_enumeration_value(self, n, key): return self.enum.get(n.nm, {}).get(key, '')
    def get_enumeration_key(self, n, text):
        return next((k for k, v in self.enum.get(n.nm, {}).items() if v == text), '')
    def _check(self, what):
        if what in getattr(self, 'raise_in', ()):
            raise ValueError('сбой ' + what)
    def edit_node_change(self, n):
        self.changes += 1
        return False
    def select_nsi(self, n):
        log.append(('select_nsi', n.nm))
        if self.pick_answer:
            n.value = 'выбрано'
        return self.pick_answer
    def set_node_prop(self, name, key, value, *default):
        log.append(('prop', name, key, value) + tuple(default))
    def set_node_one_pref(self, name, key, value):
        Doc.set_node_one_pref(self, name, key, value)
        if key == 'required':
            (self.required.add if value else self.required.discard)(name)
            log.append(('pref', name, key, value))
        if key == 'viewtype':
            log.append(('pref', name, key, value))
    def set_node_visible(self, name, value):
        log.append(('visible', name, value))
    def get_node_prop_init(self, name): return self.prop_inits.get(name, '')
    def set_node_prop_init(self, name, text):
        self.prop_inits[name] = text
        log.append(('init', name, text))
    def get_node_prop(self, name, key, default): return default
    def initvalues(self, node, flag): pass
    def save_fieldprop(self, *args): pass
    def get_node_bool_attr(self, name, key, value, default): return default == 'True'
)";

using TRow = TZRNXmlTree::TRow;

// Fixture shared by the tests. A test hands Python source for `root` to show(), which builds the
// document and owner in the script's globals and opens a grid over them; the test then drives the
// grid with real key and mouse events and compares what the Python side logged. Since nothing runs
// an event loop, posted work happens only when pump() is called, which keys(), type() and open()
// do themselves.
class XmlTreeEditing : public ::testing::Test
{
protected:
    // The order matters: the editing script patches N and Ed and derives EditDoc from Doc, so the
    // script that defines those names has to run first. A failed engine start is a fatal
    // assertion, after which the test framework skips the test body but still calls TearDown.
    void SetUp() override
    {
        ASSERT_TRUE(StartPythonEngine(m_wp.path(QStringLiteral("prog")))) << PythonStartError().toStdString();
        RunScriptTextOrThrow(QString::fromUtf8(XmlTreeFakeScript));
        RunScriptTextOrThrow(QString::fromUtf8(editingScript));
        // Counts the waits between clipboard attempts instead of sleeping. The lambda holds a
        // pointer to this fixture, so it must not stay installed beyond the test.
        TXClipboard::Pause = [this](int) { ++m_pauses; };
    }
    // The hooks of TXClipboard are static, and tests assign lambdas to them that capture the
    // fixture or locals of a test body. They are put back after each test, before those captures
    // could be called again.
    void TearDown() override { TXClipboard::Reset(); }

    // A grid showing `view` of the document made of the script `root` (the path: the root, or given).
    std::unique_ptr<TZRNXmlTree> show(const QString &root, TXTreeViewType view, TXTreeXPath2 path = {})
    {
        // The document and owner are rebound after the caller's script has run, so a `doc` or
        // `owner` attribute set inside that script is lost; set such state after show() returns.
        // The log is emptied last, so a test starts counting from the opening of its grid.
        RunScriptTextOrThrow(root + QStringLiteral("\ndoc = EditDoc(root)\nowner = Owner()\nlog.clear()\n"));
        // The scripts here name their root element r, so an empty path means that root at position
        // 0. Table views need a path of their own that ends with the repeating name at position
        // -1.
        if (path.IsEmpty())
            path.Add(QStringLiteral("r"), 0);
        // Opening is separate so that a test can bind `doc` and `owner` itself, as the one over
        // the program's own document model does.
        return open(view, path);
    }
    // A grid showing `view` of the script's `doc` and `owner`.
    std::unique_ptr<TZRNXmlTree> open(TXTreeViewType view, const TXTreeXPath2 &path)
    {
        // The grid takes the Python objects that the two names are bound to at this moment.
        // Rebinding `doc` later does not reach a grid already open, while changing an attribute of
        // the same object does.
        auto g = std::make_unique<TZRNXmlTree>();
        g->DocumentObject = EvalScriptObjectOrThrow(QStringLiteral("doc"));
        g->OwnerObject = EvalScriptObjectOrThrow(QStringLiteral("owner"));
        g->MainTree = true;
        g->SetShowOptional(true);
        // A fixed size and a shown widget give the geometry checks and mouse positions something
        // definite to work with. This comes before ShowPath so that the rows are laid out for that
        // size.
        g->resize(800, 600);
        g->show();
        g->ShowPath(view, path);
        // Qt's item views put layout off until later; forcing it here lets a test call
        // visualRect() straight away.
        g->doItemsLayout();
        pump();
        return g;
    }
    static void pump()
    {
        // Handling one event, or destroying an object, may post further events, hence several
        // rounds. Deferred deletions are asked for by type because Qt holds them back from a plain
        // sendPostedEvents() when control has not returned to an event loop. After a pump, an
        // editor that was closed may be gone, so fetch it again from EditLink().
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Depth-first search below `row`, a parent before its children, so the first match in document
    // order wins. Rows of kind xnkTableHost are passed over even when their name fits. The grid
    // owns the returned row: after Reload() the pointer is dead and the search must be repeated.
    // Null when nothing matches.
    static TRow *find(TRow *row, const QString &name, int skip = 0)
    {
        for (auto &child : row->Children) {
            if (child->Data.LocalName == name && child->Data.Kind != xnkTableHost && skip-- == 0)
                return child.get();
            if (TRow *found = find(child.get(), name, skip))
                return found;
        }
        return nullptr;
    }
    // Evaluates the script's list at the moment of the call; entries written later need another
    // call.
    static QVariantList log() { return EvalScriptTextOrThrow(QStringLiteral("log")).toList(); }
    // Builds the shape in which a logged Python tuple arrives: a list, with None as an invalid
    // QVariant. The length counts too, because set_value logs its extra arguments as passed: a
    // text writes five members, a time four and a date-time just the name and value.
    static QVariantList entry(std::initializer_list<QVariant> values) { return QVariantList(values); }
    // Gives an empty string for no editor, so a comparison fails with a readable message instead
    // of a crash. The meta object yields the class of the actual object, not of the pointer.
    static QString className(const TCustomXNodeEditor *editor)
    {
        return editor ? QString::fromLatin1(editor->metaObject()->className()) : QString();
    }
    // Keys to a widget, then what they posted.
    static void keys(QWidget *w, Qt::Key key, Qt::KeyboardModifiers mods = {})
    {
        // The click is delivered at once, but what it posts, such as moving on or opening another
        // editor, happens in the pump. The widget may be destroyed by then, so do not use `w`
        // afterwards unless the editor is known to stay.
        QTest::keyClick(w, key, mods);
        pump();
    }
    // Characters typed (any letters: the test library maps ASCII only).
    static void type(QWidget *w, const QString &text)
    {
        // The characters go one by one to the same widget, with a pump after each. If a character
        // makes the grid replace its editor, it has to be the last one of the text, as with the
        // single "f" that overflows a memo.
        for (const QChar c : text) {
            const ushort u = c.toUpper().unicode();
            // Qt's key codes for printable ASCII equal the upper-case character, so "q" becomes
            // 0x51, Key_Q. Space is named apart because the range test starts above 32. Other
            // letters, such as Cyrillic ones, get Key_unknown and are carried by the event's text
            // alone.
            const int key = u < 128 && u > 32 ? int(u) : u == 32 ? int(Qt::Key_Space) : int(Qt::Key_unknown);
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(w, &press);
            pump();
        }
    }

    TTestWorkplace m_wp;
    // Takes the place of the user at message boxes: texts() lists what was shown, answer() sets
    // the reply to a question.
    TDialogAnswers m_dialogs;
    // Number of waits the clipboard code asked for in this test.
    int m_pauses = 0;
};

// The same field is edited three times: changed and left with Esc, unchanged and left with Enter,
// then changed while the handler reloads the grid. The log shows what was written, `changed` what
// was reported, and the two need not agree.
TEST_F(XmlTreeEditing, EscKeepsWhatWasTypedAndEnterMovesOn)
{
    // The doubled backslashes leave the escapes to Python, so the value holds a real Tab and the
    // control characters 1 and 2. The Tab becomes one space and the pair of control characters
    // another, which gives "x y z".
    auto g = show(
        QStringLiteral("root = N('r', kids=[N('a', 'x\\ty\\x01\\x02z', ml=20, req=True), N('b', 'b0')])"),
        xvtFlow);
    QList<QString> changed;
    g->OnNodeChanged = [&](const TPyObject &node) {
        changed << node.callMethod(QStringLiteral("getlocalname")).str();
    };
    TRow *a = find(g->RootRow(), QStringLiteral("a"));
    TRow *b = find(g->RootRow(), QStringLiteral("b"));
    ASSERT_TRUE(g->EditNode(a, 1));
    auto *edit = qobject_cast<TXEdit *>(g->EditLink()->Edit());
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->text(), QStringLiteral("x y z"))
        << "a Tab and a run of control characters show one space";
    EXPECT_EQ(edit->MaxLength(), 20);
    EXPECT_EQ(edit->selectedText(), edit->text());
    // The editor opens with its whole text selected, so typing replaces the old value rather than
    // adding to it.
    type(edit, QStringLiteral("new"));
    keys(edit, Qt::Key_Escape);
    EXPECT_FALSE(g->IsEditing());
    // a required field writes with its flag; Esc stores exactly as Enter does
    EXPECT_EQ(log(), QVariantList({entry({"a", "new", QVariant(), true, false})}));
    EXPECT_EQ(changed, QList<QString>({"a"}));

    // Enter stores and moves on to the next cell (Tab); unchanged text reports no change
    ASSERT_TRUE(g->EditNode(a, 1));
    keys(g->EditLink()->Edit(), Qt::Key_Return);
    EXPECT_EQ(g->FocusedRow(), b);
    EXPECT_EQ(changed.size(), 1);
    // The unchanged text is written all the same, making a second log entry, while the change
    // handler stays at one call. Count log entries to check storing and handler calls to check
    // change detection.
    EXPECT_EQ(log().size(), 2);

    // regression: a window reloading the grid on the change freed the rows under the running editor
    g->OnNodeChanged = [&](const TPyObject &) { g->Reload(); };
    // The handler now reloads inside the store, so EndEditNode() has to finish without touching
    // the rows it started from.
    ASSERT_TRUE(g->EditNode(find(g->RootRow(), QStringLiteral("a")), 1));
    type(g->EditLink()->Edit(), QStringLiteral("again"));
    EXPECT_TRUE(g->EndEditNode());
    pump();
    EXPECT_FALSE(g->IsEditing());
    EXPECT_EQ(log().last().toList().value(1).toString(), QStringLiteral("again"));
    // Without this the next stored edit would reload the grid again and free the row looked up
    // below.
    g->OnNodeChanged = nullptr;
    // The reload built new rows, so the earlier pointer to b can no longer be used.
    b = find(g->RootRow(), QStringLiteral("b"));
    g->FocusCell(b, 1);

    // a printable key on the focused cell starts the edit with that character
    keys(g.get(), Qt::Key_Q);
    ASSERT_TRUE(g->IsEditing());
    EXPECT_EQ(qobject_cast<TXEdit *>(g->EditLink()->Edit())->text(), QStringLiteral("q"));
    g->EndEditNode();

    // the settings view: Enter moves down one row
    auto s = show(QStringLiteral("root = N('r', kids=[N('a', ml=300, memo=True), N('b')])"), xvtSettings);
    s->DesignMode = true;
    TRow *sa = find(s->RootRow(), QStringLiteral("a"));
    // In the settings view column 0 edits the element's short description, whatever the element's
    // own type: a is a memo field, yet a one-line description editor opens.
    ASSERT_TRUE(s->EditNode(sa, 0));
    EXPECT_EQ(className(s->EditLink()), QStringLiteral("TXSettingsShortDescEditor"));
    keys(s->EditLink()->Edit(), Qt::Key_Return);
    EXPECT_FALSE(s->IsEditing());
    EXPECT_EQ(s->FocusedRow(), find(s->RootRow(), QStringLiteral("b")));
}

TEST_F(XmlTreeEditing, EachCellGetsTheEditorOfItsKindAndType)
{
    // The fields cover the inputs to the choice of editor. The dt number picks the date, number,
    // time and yes/no editors; m and m2 share a length limit and differ in the line break of the
    // value; p and q are both repeatable and differ in having one or two occurrences.
    auto g = show(
        QStringLiteral("root = N('r', kids=[N('t'), N('d', dt=1), N('n', dt=2), N('i', dt=3), N('dt', dt=4),"
                       " N('tm', dt=5), N('yn', dt=6), N('e', enum=True), N('m', 'abc', ml=300),"
                       " N('m2', 'a\\r\\nb', ml=300), N('p', 'x', cy=True, mo=5), N('q', 'x', cy=True, mo=5),"
                       " N('q', 'y', cy=True, mo=5), N('cv', 'v', kids=[N('k', '1')], sc=True)])"),
        xvtFlow);
    const QList<std::pair<const char *, const char *>> cases = {
        {"t", "TTextXNodeEditor"},          {"d", "TDateXNodeEditor"},
        {"n", "TNumericXNodeEditor"},       {"i", "TIntegerXNodeEditor"},
        {"dt", "TDateTimeXNodeEditor"},     {"tm", "TTimeXNodeEditor"},
        {"yn", "TBoolListXNodeEditor"},     {"e", "TEnumXNodeEditor"},
        {"m", "TTextXNodeEditor"},          {"m2", "TBigMemoXNodeEditor"},
        {"p", "TTextXNodeEditor"},          {"q", "TXTreeFormLessXNodeEditor"},
        {"cv", "TXTreeFormLessXNodeEditor"}};
    for (const auto &[name, editor] : cases) {
        TRow *row = find(g->RootRow(), QString::fromLatin1(name));
        ASSERT_TRUE(row) << name;
        // CreateEditor() is called without starting an edit, and the editor it returns is
        // destroyed at the end of the statement. The grid's state stays the same from one case to
        // the next.
        EXPECT_EQ(className(g->CreateEditor(row, 1).get()), QString::fromLatin1(editor)) << name;
    }
    TRow *q = find(g->RootRow(), QStringLiteral("q"));
    EXPECT_FALSE(g->EditsInPlace(q, 1)) << "two values open the nested table";
    EXPECT_TRUE(g->EditsInPlace(find(g->RootRow(), QStringLiteral("p")), 1)) << "one value edits in place";
    EXPECT_EQ(g->NestedViewType(q, 1), xvtTableV1);
    const TXTreeXPath2 path = g->PathOfCell(xvtTableV1, q, 1);
    ASSERT_EQ(path.Count(), 2);
    EXPECT_EQ(path.Names(1), QStringLiteral("q"));
    // Position -1 names the table of all occurrences rather than one of them, the same form the
    // table tests pass to show().
    EXPECT_EQ(path.Positions(1), -1);

    // a read-only single-line field is not edited; a read-only memo with a line break opens to be looked at
    RunScriptTextOrThrow(QStringLiteral("owner.ro = True"));
    auto ro = show(QStringLiteral("root = N('r', kids=[N('t', 'x'), N('m2', 'a\\r\\nb', ml=300)])\n"
                                  "owner = Owner()\nowner.ro = True"),
                   xvtFlow);
    ro->OwnerObject = EvalScriptObjectOrThrow(QStringLiteral("owner"));
    // show() bound `owner` to a new object after running its script, so the flag is set on that
    // object now. The grid holds the same object and sees it without a reload, because the check
    // is made when the edit starts.
    RunScriptTextOrThrow(QStringLiteral("owner.ro = True"));
    EXPECT_FALSE(ro->EditNode(find(ro->RootRow(), QStringLiteral("t")), 1));
    ASSERT_TRUE(ro->EditNode(find(ro->RootRow(), QStringLiteral("m2")), 1));
    EXPECT_EQ(className(ro->EditLink()), QStringLiteral("TBigMemoXNodeEditor"));
    // The panel opens for reading, with its memo locked; the cancel below must then leave the log
    // empty.
    EXPECT_TRUE(static_cast<TBigMemoXNodeEditor *>(ro->EditLink())->Memo()->isReadOnly());
    ro->CancelEditNode();
    // regression: a read-only control wrote its unchanged text into the read-only document
    EXPECT_TRUE(log().isEmpty());
}

// A value already at its limit gets one more character. The cell editor cannot hold it, so the
// edit moves to the panel, which may exceed the limit and says so in its status line.
TEST_F(XmlTreeEditing, AnOverflowingMemoReopensInThePanelWithTheCharacter)
{
    auto g = show(QStringLiteral("root = N('r', kids=[N('m', 'abcde', ml=5, memo=True), N('b')])"), xvtFlow);
    TRow *m = find(g->RootRow(), QStringLiteral("m"));
    ASSERT_EQ(m->Data.Kind, xnkMemo);
    ASSERT_TRUE(g->EditNode(m, 1));
    QWidget *edit = g->EditLink()->Edit();
    // The editor opens with the text selected. End drops the selection and puts the caret last;
    // otherwise the "f" would replace "abcde" and nothing would overflow.
    QTest::keyClick(edit, Qt::Key_End);
    // The sixth character passes the limit of 5 and swaps the editor, so `edit` is not used below
    // this line.
    type(edit, QStringLiteral("f"));
    ASSERT_EQ(className(g->EditLink()), QStringLiteral("TBigMemoXNodeEditor"));
    auto *panel = static_cast<TBigMemoXNodeEditor *>(g->EditLink());
    EXPECT_EQ(panel->Memo()->Text(), QStringLiteral("abcdef"));
    EXPECT_TRUE(g->IsGrayed());
    EXPECT_EQ(panel->StatusLimit(), QStringLiteral("Макс. длина: 5 симв."));
    EXPECT_EQ(panel->StatusText(), QStringLiteral("Текущая длина: 6"));
    EXPECT_EQ(panel->Panel()->Caption()->text(), QStringLiteral("Кратко m"));
    // keys while the panel lies over the grayed grid do nothing there
    keys(g.get(), Qt::Key_Delete);
    // Neither Delete nor a printable key may act on the cell underneath, where they would
    // otherwise clear it or start another edit.
    keys(g.get(), Qt::Key_X);
    EXPECT_EQ(g->EditLink(), panel);
    // Esc in the panel saves its size, leaves the cell and keeps the text
    keys(panel->Memo(), Qt::Key_Escape);
    EXPECT_FALSE(g->IsEditing());
    EXPECT_FALSE(g->IsGrayed());
    // the in-cell edit ended (storing) before the panel opened
    EXPECT_EQ(log(), QVariantList({entry({"m", "abcde", QVariant(), false, false}),
                                   entry({"m", "abcdef", QVariant(), false, false})}));
    EXPECT_TRUE(EvalScriptTextOrThrow(QStringLiteral("('m', 'width') in doc.prefs")).toBool());
    EXPECT_EQ(g->FocusedRow(), find(g->RootRow(), QStringLiteral("b")));
}

// Follows one field with a line limit through the panel, back to the cell, to the panel again and
// through maximising, then opens a field without a line limit for comparison.
TEST_F(XmlTreeEditing, ThePanelShowsLimitsAndRemembersItsSize)
{
    auto g =
        show(QStringLiteral(
                 "root = N('r', kids=[N('m', 'one', ml=40, mo=3, memo=True), N('z', 'a', memo=True, mo=0)])"),
             xvtFlow);
    TRow *m = find(g->RootRow(), QStringLiteral("m"));
    // The message is only queued here; Qt takes ownership of the event. The current cell is set
    // before pump() delivers it, so the panel opens for m. The second opening does the two steps
    // the other way round with the same result.
    QCoreApplication::postEvent(g.get(), new TXTreeMessage(XTreeOpenMemoMessage, 4, 0));
    g->setCurrentIndex(g->IndexOf(m, 1));
    pump();
    auto *panel = dynamic_cast<TBigMemoXNodeEditor *>(g->EditLink());
    ASSERT_TRUE(panel);
    // Three lines of 40 characters: 3 * 40 = 120 for the whole text.
    EXPECT_EQ(panel->GetMaxLength(), 120);
    EXPECT_EQ(panel->StatusLimit(), QStringLiteral("Макс. число строк: 3 по 40 симв."));
    EXPECT_EQ(panel->StatusText(), QStringLiteral("Строк: 1. Общая длина: 3. Строка 1 - cамая длинная: 3."));
    const QColor normal = panel->Memo()->palette().color(QPalette::Base);
    panel->Memo()->SetText(QStringLiteral("1\r\n22\r\n3\r\n4"));
    EXPECT_EQ(panel->StatusText(), QStringLiteral("Строк: 4. Общая длина: 11. Строка 2 - cамая длинная: 2."));
    EXPECT_NE(panel->Memo()->palette().color(QPalette::Base), normal) << "a fourth line is over the limit";
    // 41 characters are far below the total of 120, so the colour changes because of the limit for
    // a single line.
    panel->Memo()->SetText(QString(41, QLatin1Char('x')));
    EXPECT_NE(panel->Memo()->palette().color(QPalette::Base), normal) << "so is a 41st character";
    panel->Memo()->SetText(QString(40, QLatin1Char('x')));
    EXPECT_EQ(panel->Memo()->palette().color(QPalette::Base), normal);
    // Alt+Enter without a line break: back to the cell's own editor, caret at the end
    keys(panel->Memo(), Qt::Key_Return, Qt::AltModifier);
    ASSERT_EQ(className(g->EditLink()), QStringLiteral("TTextXNodeEditor"));
    auto *edit = qobject_cast<TXEdit *>(g->EditLink()->Edit());
    EXPECT_EQ(edit->text(), QString(40, QLatin1Char('x')));
    // The text comes back unselected with the caret after its last character, so the user can type
    // on without replacing it.
    EXPECT_EQ(edit->cursorPosition(), 40);
    EXPECT_FALSE(edit->hasSelectedText());
    // Alt+Enter in the cell opens the panel again with a new line
    keys(edit, Qt::Key_Return, Qt::AltModifier);
    panel = dynamic_cast<TBigMemoXNodeEditor *>(g->EditLink());
    ASSERT_TRUE(panel);
    // Opening from the cell adds the line break the user asked for, and that break is what keeps
    // the next Alt+Enter in the panel.
    EXPECT_EQ(panel->Memo()->Text(), QString(40, QLatin1Char('x')) + QStringLiteral("\r\n"));
    // with a line break Alt+Enter only swallows the key
    keys(panel->Memo(), Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(g->EditLink(), panel);
    // maximised, closed, reopened: maximised again with the size it had before
    const QSize before = panel->Panel()->size();
    panel->Maximize();
    EXPECT_EQ(panel->Panel()->size(), g->size());
    EXPECT_EQ(panel->Panel()->Buttons(),
              QList<TXJvCapBtn::TStyle>({TXJvCapBtn::capRestore, TXJvCapBtn::capClose}));
    panel->Close();
    pump();
    EXPECT_FALSE(g->IsEditing());
    // The sign carries the maximised state and the amount the width to restore: a panel 400 wide
    // closed while maximised is saved as -400. Code reading this preference has to take both from
    // the one number.
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("doc.prefs[('m', 'width')]")).toInt(), -before.width());
    g->setCurrentIndex(g->IndexOf(m, 1));
    QCoreApplication::postEvent(g.get(), new TXTreeMessage(XTreeOpenMemoMessage, 4, 0));
    pump();
    panel = dynamic_cast<TBigMemoXNodeEditor *>(g->EditLink());
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->Maximized());
    panel->Restore();
    EXPECT_EQ(panel->Panel()->size(), before);
    g->CancelEditNode();

    // no line limit: no status line and no length limit
    g->setCurrentIndex(g->IndexOf(find(g->RootRow(), QStringLiteral("z")), 1));
    QCoreApplication::postEvent(g.get(), new TXTreeMessage(XTreeOpenMemoMessage, 4, 0));
    pump();
    panel = dynamic_cast<TBigMemoXNodeEditor *>(g->EditLink());
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->Panel()->findChild<QStatusBar *>());
    EXPECT_EQ(panel->Memo()->MaxLength(), 0);
    g->CancelEditNode();
}

// Keys are sent one at a time so that each passes the editor's filter. The stored values are the
// filtered texts, not numbers.
TEST_F(XmlTreeEditing, NumbersFilterTheirCharacters)
{
    auto g = show(QStringLiteral("root = N('r', kids=[N('n', dt=2), N('i', dt=3)])"), xvtFlow);
    ASSERT_TRUE(g->EditNode(find(g->RootRow(), QStringLiteral("n")), 1));
    QWidget *n = g->EditLink()->Edit();
    // Traced: "-1" is accepted, the comma turns into a point, "5" is accepted, the following point
    // and comma are refused because there is one already, "x" is refused, and "2" is accepted,
    // which leaves "-1.52".
    type(n, QStringLiteral("-1,5.,x2"));
    EXPECT_EQ(qobject_cast<TXEdit *>(n)->text(), QStringLiteral("-1.52"))
        << "a second point and letters are refused";
    keys(n, Qt::Key_Tab);
    EXPECT_FALSE(g->IsEditing()) << "Tab stores and moves on without editing";
    ASSERT_EQ(g->FocusedRow(), find(g->RootRow(), QStringLiteral("i")));
    ASSERT_TRUE(g->EditNode(g->FocusedRow(), 1));
    QWidget *i = g->EditLink()->Edit();
    ASSERT_EQ(className(g->EditLink()), QStringLiteral("TIntegerXNodeEditor"));
    type(i, QStringLiteral("+1.2a3"));
    // The integer editor takes a leading sign and digits and drops the point as well as the
    // letter.
    EXPECT_EQ(qobject_cast<TXEdit *>(i)->text(), QStringLiteral("+123"));
    g->EndEditNode();
    // The plus sign is stored as typed; the text is not normalised on the way to the document.
    EXPECT_EQ(log(), QVariantList({entry({"n", "-1.52", QVariant(), false, false}),
                                   entry({"i", "+123", QVariant(), false, false})}));
}

// Each field is stored through its own control, and the log shows the forms: a date-time as a
// value, a time as text, an emptied control as None. `changes` tells a real change from a mere
// store.
TEST_F(XmlTreeEditing, DatesTimesAndTheEmptyDateTime)
{
    auto g =
        show(QStringLiteral("root = N('r', kids=[N('dt', datetime.datetime(2020, 5, 6, 7, 8, 9), dt=4),"
                            " N('de', '', dt=4), N('tm', datetime.time(10, 11, 12), dt=5), N('te', '', dt=5),"
                            " N('d', datetime.date(2021, 1, 2), dt=1)])"),
             xvtFlow);
    int changes = 0;
    g->OnNodeChanged = [&](const TPyObject &) { ++changes; };
    // Delete blanks a date-time; a digit shows the full format again; Delete then stores None
    ASSERT_TRUE(g->EditNode(find(g->RootRow(), QStringLiteral("dt")), 1));
    auto *picker = qobject_cast<TXDateTimePicker *>(g->EditLink()->Edit());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->Value(), QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9)));
    keys(picker, Qt::Key_Delete);
    // The blank state shows in the picker's format, which is what the test can observe; typing a
    // digit brings the full format back.
    EXPECT_EQ(picker->Format(), QStringLiteral("gg"));
    keys(picker, Qt::Key_1);
    EXPECT_EQ(picker->Format(), QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    keys(picker, Qt::Key_Delete);
    g->EndEditNode();
    // The date-time is passed to set_value without further arguments, so the entry has two members
    // where the other types have more.
    EXPECT_EQ(log().last().toList(), entry({"dt", QVariant()}));
    EXPECT_EQ(changes, 1);
    // an empty date-time cell shows the current moment and stores it
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    ASSERT_TRUE(g->EditNode(find(g->RootRow(), QStringLiteral("de")), 1));
    g->EndEditNode();
    const QVariantList stored = log().last().toList();
    EXPECT_GE(stored.value(1).toDateTime(), before);
    // Opening and closing an empty date-time cell counts as a change although no key was pressed,
    // since the control's starting value is stored.
    EXPECT_EQ(changes, 2);
    // a time left unchanged reports no change; an empty time cell gets the current time of day
    ASSERT_TRUE(g->EditNode(find(g->RootRow(), QStringLiteral("tm")), 1));
    g->EndEditNode();
    EXPECT_EQ(log().last().toList(), entry({"tm", "10:11:12", QVariant(), false}));
    EXPECT_EQ(changes, 2);
    ASSERT_TRUE(g->EditNode(find(g->RootRow(), QStringLiteral("te")), 1));
    g->EndEditNode();
    // The stored text must lie less than five seconds back. If midnight falls between the two
    // readings the difference is negative, which passes as well.
    EXPECT_EQ(QTime::fromString(log().last().toList().value(1).toString(), QStringLiteral("HH:mm:ss"))
                      .secsTo(QTime::currentTime()) < 5,
              true);
    // regression: an emptied date control wrote the day 0 (30.12.1899); it writes None
    ASSERT_TRUE(g->EditNode(find(g->RootRow(), QStringLiteral("d")), 1));
    auto *date = qobject_cast<TXJvDateEdit *>(g->EditLink()->Edit());
    ASSERT_TRUE(date);
    EXPECT_EQ(date->text(), QStringLiteral("02.01.2021"));
    date->clear();
    g->EndEditNode();
    EXPECT_EQ(log().last().toList(), entry({"d", QVariant(), QVariant(), false}));
    // a text that is no date is refused with a message, the edit going on
    ASSERT_TRUE(g->EditNode(find(g->RootRow(), QStringLiteral("d")), 1));
    date = qobject_cast<TXJvDateEdit *>(g->EditLink()->Edit());
    // The text is set directly because the day does not exist: February 2021 has 28 days. The
    // refusal leaves the control in place, so the same pointer is used for the corrected date.
    date->setText(QStringLiteral("31.02.2021"));
    EXPECT_FALSE(g->EndEditNode());
    EXPECT_TRUE(g->IsEditing());
    EXPECT_TRUE(m_dialogs.texts().contains(QStringLiteral("«31.02.2021» не является датой")));
    date->setText(QStringLiteral("03.02.2021"));
    EXPECT_TRUE(g->EndEditNode());
    EXPECT_EQ(log().last().toList().value(1).toDateTime().date(), QDate(2021, 2, 3));
}

// Two editors built on the same list control. The yes/no list picks by letter in two alphabets;
// the enumeration list chooses between lying in the cell and dropping below it according to its
// texts.
TEST_F(XmlTreeEditing, YesNoLettersAndTheEnumerationsTwoLayouts)
{
    auto g = show(QStringLiteral("root = N('r', kids=[N('yn', 'TRUE', dt=6), N('e', 'B', enum=True),"
                                 " N('long', '1', enum=True)])"),
                  xvtFlow);
    TRow *yn = find(g->RootRow(), QStringLiteral("yn"));
    ASSERT_TRUE(g->EditNode(yn, 1));
    auto *list = qobject_cast<TXJvImageListBox *>(g->EditLink()->Edit());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->currentRow(), 0) << "\"TRUE\" in other letters is no yes";
    g->EndEditNode();
    // Every round opens the editor again, so each letter is tested as the first key of an edit.
    // Latin and Cyrillic letters are both accepted, and either case of the same letter gives the
    // same answer.
    for (const QString &letter : QStringList{"n", "N", "f", "F", "0", "н", "Н", "y", "Д", "t", "1"}) {
        ASSERT_TRUE(g->EditNode(yn, 1));
        type(g->EditLink()->Edit(), letter);
        g->EndEditNode();
        // The yes keys of the list are y, the Cyrillic Д, t and 1; the others must store "false".
        const bool yes = QStringLiteral("yДt1").contains(letter);
        EXPECT_EQ(log().last().toList().value(1).toString(),
                  yes ? QStringLiteral("true") : QStringLiteral("false"))
            << letter.toStdString();
    }
    // The texts are set while the grid is already open. That works because the editor asks the
    // document for the enumeration when it is created.
    RunScriptTextOrThrow(QStringLiteral("doc.enum = {'e': {'A': 'Аа', 'B': 'Бб', 'C': 'Аа'},"
                                        " 'long': {'1': 'Очень длинный текст', '2': 'Второй текст'}}"));
    TRow *e = find(g->RootRow(), QStringLiteral("e"));
    ASSERT_TRUE(g->EditNode(e, 1));
    list = qobject_cast<TXJvImageListBox *>(g->EditLink()->Edit());
    // Keys A and C share one text, so three keys give two rows. Going back from text to key finds
    // the first match, which is why choosing that row stores A.
    ASSERT_EQ(list->count(), 2) << "sorted, a repeated text once";
    EXPECT_TRUE(list->Horizontal) << "short texts that fit stand in the row";
    EXPECT_EQ(list->selectedItems().value(0)->text(), QStringLiteral("Бб"));
    const QRect cell = g->visualRect(g->IndexOf(e, 1));
    // In the row layout the list is a child of the viewport and its centre lies inside the cell.
    EXPECT_EQ(list->parentWidget(), g->viewport());
    EXPECT_TRUE(cell.contains(list->geometry().center()));
    list->setCurrentRow(0);
    list->item(0)->setSelected(true);
    keys(list, Qt::Key_Escape);
    EXPECT_EQ(log().last().toList(), entry({"e", "A", QVariant(), false, false})) << "Esc keeps the choice";
    ASSERT_TRUE(g->EditNode(find(g->RootRow(), QStringLiteral("long")), 1));
    list = qobject_cast<TXJvImageListBox *>(g->EditLink()->Edit());
    EXPECT_FALSE(list->Horizontal);
    // The long texts do not fit in the row, so the list stands upright and starts at or below the
    // cell's bottom edge, while still lying entirely within its parent.
    EXPECT_GE(list->y(), g->visualRect(g->IndexOf(find(g->RootRow(), QStringLiteral("long")), 1)).bottom());
    EXPECT_TRUE(QRect(QPoint(), list->parentWidget()->size()).contains(list->geometry()));
    g->CancelEditNode();
}

// Shows the step from one value to two: p is edited in the cell until Alt+Enter adds an
// occurrence, and from then on the same cell opens a nested table. From here there are two grids,
// each with its own focus and editor.
TEST_F(XmlTreeEditing, AltEnterAddsAnOccurrenceAndTheNestedGridEditsIt)
{
    auto g = show(QStringLiteral("root = N('r', kids=[N('p', 'x', cy=True, mo=5), N('z')])"), xvtFlow);
    TRow *p = find(g->RootRow(), QStringLiteral("p"));
    ASSERT_TRUE(g->EditNode(p, 1));
    keys(g->EditLink()->Edit(), Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("len([k for k in root.kids if k.nm == 'p'])")).toInt(), 2);
    ASSERT_EQ(className(g->EditLink()), QStringLiteral("TXTreeFormLessXNodeEditor"));
    auto *editor = static_cast<TXTreeFormLessXNodeEditor *>(g->EditLink());
    TZRNXmlTree *nested = editor->NestedTree();
    ASSERT_TRUE(nested);
    EXPECT_TRUE(nested->Floating);
    EXPECT_EQ(nested->ViewType(), xvtTableV1);
    EXPECT_TRUE(g->IsGrayed());
    EXPECT_FALSE(nested->IsGrayed());
    EXPECT_TRUE(editor->OverCell()) << "a one-column table lies over its cell";
    ASSERT_TRUE(nested->IsEditing()) << "the new last occurrence is edited";
    // Index 0 is the table's header, so the rows count from 1 and the second occurrence has index
    // 2.
    EXPECT_EQ(nested->FocusedRow()->Index(), 2);
    // inside the parent: the nested grid is kept within the outer grid
    EXPECT_TRUE(QRect(QPoint(), g->size()).contains(nested->geometry()));
    type(nested->EditLink()->Edit(), QStringLiteral("y"));
    // Esc works one level at a time: this one stores the text and closes the editor inside the
    // nested grid, and the next one, sent to the nested grid itself, ends the outer edit.
    keys(nested->EditLink()->Edit(), Qt::Key_Escape);
    EXPECT_EQ(log().last().toList(), entry({"p", "y", QVariant(), false, false}));
    // Esc in the nested grid ends the outer edit
    keys(nested, Qt::Key_Escape);
    EXPECT_FALSE(g->IsEditing());
    EXPECT_FALSE(g->IsGrayed());
    // two occurrences: Alt+Enter has nothing to add, a click on the text opens the nested grid
    TRow *z = find(g->RootRow(), QStringLiteral("z"));
    ASSERT_TRUE(g->EditNode(z, 1));
    keys(g->EditLink()->Edit(), Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(className(g->EditLink()), QStringLiteral("TTextXNodeEditor")) << "z does not repeat";
    g->CancelEditNode();
    const QRect pRect = g->visualRect(g->IndexOf(p, 1));
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, pRect.center());
    pump();
    EXPECT_EQ(className(g->EditLink()), QStringLiteral("TXTreeFormLessXNodeEditor"));
    g->CancelEditNode();
}

// Settings columns used here by number: 0 is the short description, 5 required, 8 visibility, 10
// the view kind, 15 the default value and 16 the value. Writes go to preferences and properties of
// the element, so the log entries begin with their own tags instead of a field name.
TEST_F(XmlTreeEditing, SettingsEditorsAndToggles)
{
    auto s = show(QStringLiteral("root = N('r', kids=[N('a', 'v'), N('e', 'A', enum=True), N('t', "
                                 "kids=[N('in', kids=[N('y')] * 2, cy=True)],"
                                 " cy=True)])"),
                  xvtSettings);
    int settingsChanged = 0;
    s->OnSettingsChanged = [&](TZRNXmlTree *) { ++settingsChanged; };
    TRow *a = find(s->RootRow(), QStringLiteral("a"));
    // the short description: cleared, it writes empty; the next load shows the description
    s->DesignMode = true;
    ASSERT_TRUE(s->EditNode(a, 0));
    auto *edit = qobject_cast<TXEdit *>(s->EditLink()->Edit());
    EXPECT_EQ(edit->text(), QStringLiteral("Кратко a"));
    edit->clear();
    s->EndEditNode();
    // The full description is passed back unchanged, and both shorter forms are emptied together.
    EXPECT_EQ(log().last().toList(), entry({"desc", "Описание a", "", ""}));
    ASSERT_TRUE(s->EditNode(a, 0));
    EXPECT_EQ(qobject_cast<TXEdit *>(s->EditLink()->Edit())->text(), QStringLiteral("Описание a"));
    s->CancelEditNode();
    // the view kind: inside a repeating parent only the hidden tables; "* " marks the automatic kind
    TRow *in = find(s->RootRow(), QStringLiteral("in"));
    ASSERT_TRUE(s->EditNode(in, 10));
    auto *list = qobject_cast<TXJvImageListBox *>(s->EditLink()->Edit());
    ASSERT_EQ(list->count(), 2);
    // The number of the view kind travels in the item's user data, so the text can carry the star
    // without disturbing the choice.
    EXPECT_EQ(list->item(0)->data(Qt::UserRole).toInt(), 5);
    EXPECT_EQ(list->item(1)->data(Qt::UserRole).toInt(), 6);
    const int automatic = in->Data.DefaultViewType;
    for (int i = 0; i < list->count(); ++i)
        EXPECT_EQ(list->item(i)->text().startsWith(QStringLiteral("* ")),
                  list->item(i)->data(Qt::UserRole).toInt() == automatic);
    const int loaded = in->Data.Kind;
    // Picks whichever of the two kinds is not set, since choosing the present one writes nothing.
    // Items stand in order of kind, 5 and then 6, so `other - 5` is the row: kind 6 gives item 1.
    const int other = loaded == 5 ? 6 : 5;
    list->clearSelection();
    list->item(other - 5)->setSelected(true);
    keys(list, Qt::Key_Return);
    EXPECT_FALSE(s->IsEditing());
    // The last member is the default handed over with the new kind, here the automatic one.
    EXPECT_EQ(log().last().toList(), entry({"prop", "in", "viewtype", other, automatic}));
    // the kind already set writes nothing
    const qsizetype before = log().size();
    ASSERT_TRUE(s->EditNode(in, 10));
    keys(s->EditLink()->Edit(), Qt::Key_Escape);
    EXPECT_EQ(log().size(), before);
    TRow *t = find(s->RootRow(), QStringLiteral("t"));
    ASSERT_TRUE(s->EditNode(t, 10));
    // The outer t has no repeating parent, so it is offered all four kinds, not just the two for
    // hidden tables.
    EXPECT_EQ(qobject_cast<TXJvImageListBox *>(s->EditLink()->Edit())->count(), 4);
    s->CancelEditNode();

    // "required" toggled twice by clicks: true, then false, the whole grid read again each time
    s->DesignMode = false;
    s->doItemsLayout();
    log().clear();
    const QPoint required = s->visualRect(s->IndexOf(a, 5)).center();
    QTest::mouseClick(s->viewport(), Qt::LeftButton, {}, required);
    pump();
    EXPECT_TRUE(a->Data.Required);
    QTest::mouseClick(s->viewport(), Qt::LeftButton, {}, required);
    pump();
    EXPECT_FALSE(a->Data.Required);
    const QVariantList written = log();
    ASSERT_GE(written.size(), 2);
    // The last two entries are compared because other preferences may be logged in between or
    // before.
    EXPECT_EQ(written[written.size() - 2].toList(), entry({"pref", "a", "required", true}));
    EXPECT_EQ(written.last().toList(), entry({"pref", "a", "required", false}));
    EXPECT_EQ(settingsChanged, 2);
    // a hidden element's setting is refused with the message
    RunScriptTextOrThrow(QStringLiteral("doc.hidden = {'a'}"));
    // The row caches the element's state, so after changing the document the row has to be read
    // again before the toggle can see that a is hidden.
    s->ReinitNode(a, false);
    const qsizetype count = log().size();
    s->ToggleSetting(a, 5);
    EXPECT_EQ(log().size(), count);
    EXPECT_TRUE(m_dialogs.texts().contains(QStringLiteral("Вы не можете изменить свойство скрытого поля!")));
    // the visibility column is changeable on a hidden element and writes set_node_visible
    s->ToggleSetting(a, 8);
    EXPECT_EQ(log().last().toList(), entry({"visible", "a", true}));
    // regression: the default value of an enumerated element was written into the document's value
    RunScriptTextOrThrow(QStringLiteral("doc.enum = {'e': {'A': 'Аа', 'B': 'Бб'}}\ndoc.inits = {'e': 'A'}"));
    TRow *e = find(s->RootRow(), QStringLiteral("e"));
    s->ReinitNode(e, false);
    ASSERT_TRUE(s->EditNode(e, 15));
    ASSERT_EQ(className(s->EditLink()), QStringLiteral("TEnumXNodeEditor"));
    auto *choices = qobject_cast<TXJvImageListBox *>(s->EditLink()->Edit());
    EXPECT_EQ(choices->selectedItems().value(0)->text(), QStringLiteral("Аа"));
    choices->setCurrentRow(1);
    choices->item(1)->setSelected(true);
    s->EndEditNode();
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("doc.inits['e']")).toString(), QStringLiteral("B"));
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("root.kids[1].value")).toString(), QStringLiteral("A"));
    // a double click on the value column copies its text as it stands
    const QRect value = s->visualRect(s->IndexOf(a, 16));
    QTest::mouseDClick(s->viewport(), Qt::LeftButton, {}, value.center());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), s->CellText(a, 16));
}

// The document's answer decides what happens after F4: false keeps the focus and reports nothing,
// true reports the change and moves on, an exception becomes a message. In each case the grid must
// come out of its grayed state.
TEST_F(XmlTreeEditing, F4PicksAValueAndMovesOn)
{
    auto g = show(QStringLiteral("root = N('r', kids=[N('s', 'old', select=True), N('after')])"), xvtFlow);
    QStringList changed;
    g->OnNodeChanged = [&](const TPyObject &node) {
        changed << node.callMethod(QStringLiteral("getlocalname")).str();
    };
    TRow *s = find(g->RootRow(), QStringLiteral("s"));
    // an answer of false changes nothing
    RunScriptTextOrThrow(QStringLiteral("doc.pick_answer = False"));
    g->FocusCell(s, 1);
    keys(g.get(), Qt::Key_F4);
    EXPECT_EQ(g->FocusedRow(), s);
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_FALSE(g->IsGrayed());
    RunScriptTextOrThrow(QStringLiteral("doc.pick_answer = True"));
    // F4 from the cell's editor: the edit ends, the pick is made, the focus moves on
    ASSERT_TRUE(g->EditNode(s, 1));
    keys(g->EditLink()->Edit(), Qt::Key_F4);
    EXPECT_FALSE(g->IsEditing());
    // One pick is reported twice: first for the element itself, then for its parent r.
    EXPECT_EQ(changed, QStringList({"s", "r"}));
    EXPECT_EQ(g->FocusedRow(), find(g->RootRow(), QStringLiteral("after")));
    EXPECT_EQ(g->CellText(s, 1), QStringLiteral("выбрано"));
    // a pick that raises shows the error and leaves the grid usable
    RunScriptTextOrThrow(QStringLiteral("def bad(n):\n    raise ValueError('справочник недоступен')\n"
                                        "doc.select_nsi = bad\n"));
    g->FocusCell(s, 1);
    keys(g.get(), Qt::Key_F4);
    EXPECT_TRUE(m_dialogs.texts().contains(QStringLiteral("справочник недоступен")));
    EXPECT_FALSE(g->IsGrayed());
}

// Two occurrences of t share one host row that contains a nested grid. Focus is kept in both
// grids: the outer one stands on the host row while the nested one stands on its own row. Keys
// must go to the grid that has the focus, hence the changing first argument of keys().
TEST_F(XmlTreeEditing, TabShiftTabAndPageDownCrossNestedGrids)
{
    auto g = show(QStringLiteral("root = N('r', kids=[N('a', '1'), N('t', kids=[N('c1', 'x')], cy=True),"
                                 " N('t', kids=[N('c1', 'y')], cy=True), N('z', '2')])"),
                  xvtFlow);
    TRow *a = find(g->RootRow(), QStringLiteral("a"));
    TRow *z = find(g->RootRow(), QStringLiteral("z"));
    TRow *host = find(g->RootRow(), QStringLiteral("t"));
    ASSERT_TRUE(host && host->Data.NestedTree);
    TZRNXmlTree *nested = host->Data.NestedTree;
    g->FocusCell(a, 1);
    keys(g.get(), Qt::Key_Tab);
    EXPECT_EQ(g->FocusedRow(), host);
    ASSERT_TRUE(nested->FocusedRow());
    EXPECT_EQ(nested->FocusedRow()->Index(), 1) << "the nested table's first row";
    keys(nested, Qt::Key_Tab);
    EXPECT_EQ(nested->FocusedRow()->Index(), 2);
    keys(nested, Qt::Key_Tab);
    EXPECT_EQ(g->FocusedRow(), z) << "past its last cell: the host's next cell";
    EXPECT_FALSE(nested->FocusedRow()) << "the nested grid left loses its focused row";
    // Shift+Tab into the host row: the nested table's last cell
    keys(g.get(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(g->FocusedRow(), host);
    ASSERT_TRUE(nested->FocusedRow());
    EXPECT_EQ(nested->FocusedRow()->Index(), 2);
    // Page Down on the nested grid's last row, already shown, hands the focus to the host
    keys(nested, Qt::Key_PageDown);
    EXPECT_EQ(g->FocusedRow(), z);
    // Up into the host row: the nested table's bottom row
    keys(g.get(), Qt::Key_Up);
    EXPECT_EQ(g->FocusedRow(), host);
    ASSERT_TRUE(nested->FocusedRow());
    EXPECT_EQ(nested->FocusedRow()->Index(), 2);
}

TEST_F(XmlTreeEditing, GoToPathInEveryView)
{
    const QString doc = QStringLiteral("root = N('r', kids=[N('a', '1'), N('b', '2')])");
    TXTreeXPath2 b;
    b.Add(QStringLiteral("r"), 0);
    b.Add(QStringLiteral("b"), 0);
    // The last name exists in the grid but the first one does not, so the path as a whole lies
    // outside it.
    TXTreeXPath2 outside;
    outside.Add(QStringLiteral("x"), 0);
    outside.Add(QStringLiteral("b"), 0);
    for (TXTreeViewType view : {xvtFlow, xvtSettings}) {
        auto g = show(doc, view);
        g->GoToPath(b);
        pump();
        ASSERT_TRUE(g->FocusedRow()) << view;
        EXPECT_EQ(g->FocusedRow()->Data.LocalName, QStringLiteral("b")) << view;
        // The settings view puts the focus on the name column, the form on the value column.
        EXPECT_EQ(g->FocusedColumn(), view == xvtSettings ? 0 : 1);
        if (view == xvtFlow) {
            const std::optional<TXTreeXPath2> current = g->GetCurrentPath();
            ASSERT_TRUE(current);
            EXPECT_TRUE(current->SameAs(b, true));
        }
        // a path outside the grid's element: the first changeable cell
        g->GoToPath(outside);
        pump();
        ASSERT_TRUE(g->FocusedRow());
        // In the settings view the element shown has a row of its own and comes first; in the form
        // the first changeable cell belongs to its first field.
        EXPECT_EQ(g->FocusedRow()->Data.LocalName,
                  view == xvtSettings ? QStringLiteral("r") : QStringLiteral("a"));
    }
    // table V1: the row at its position, the column by the next level's name
    TXTreeXPath2 table;
    table.Add(QStringLiteral("r"), 0);
    table.Add(QStringLiteral("row"), -1);
    auto t = show(QStringLiteral("root = N('r', kids=rows('row', 3))"), xvtTableV1, table);
    TXTreeXPath2 cell;
    cell.Add(QStringLiteral("r"), 0);
    cell.Add(QStringLiteral("row"), 2);
    cell.Add(QStringLiteral("f1"), 0);
    t->GoToPath(cell);
    pump();
    ASSERT_TRUE(t->FocusedRow());
    // Positions count from 0, so position 2 is the third row.
    EXPECT_EQ(t->FocusedRow()->Data.NatIndex, 2);
    // Column 0 has no record, so a view column is one more than its place in ColumnRecords().
    EXPECT_EQ(t->ColumnRecords()[size_t(t->FocusedColumn() - 1)]->LocalName, QStringLiteral("f1"));
    cell.SetPosition(1, 7);
    t->GoToPath(cell);
    EXPECT_EQ(t->FocusedRow()->Data.NatIndex, 2) << "a position past the end takes the last row";
    // the table's status: its caption, the row's place among the rows
    t->FocusCell(t->RootRow()->Children.front()->Children[2].get(), 1);
    EXPECT_TRUE(t->StatusText().startsWith(QStringLiteral("%1 (2 из 3): ").arg(t->ElementCaption())))
        << t->StatusText().toStdString();
    // table VR: title rows by level, then the row and column
    TXTreeXPath2 levels;
    levels.Add(QStringLiteral("r"), 0);
    levels.Add(QStringLiteral("g"), -1);
    levels.Add(QStringLiteral("row"), -1);
    auto vr = show(
        QStringLiteral("root = N('r', kids=[N('g', kids=rows('row', 2), cy=True), N('g', kids=rows('row', 2),"
                       " cy=True)])"),
        xvtTableVR, levels);
    TXTreeXPath2 deep;
    deep.Add(QStringLiteral("r"), 0);
    deep.Add(QStringLiteral("g"), 1);
    deep.Add(QStringLiteral("row"), 1);
    deep.Add(QStringLiteral("f1"), 0);
    vr->GoToPath(deep);
    pump();
    ASSERT_TRUE(vr->FocusedRow());
    // The path asks for the second g and its second row, so the parent must be the second title
    // row and the row's position within that group 1.
    EXPECT_EQ(vr->FocusedRow()->Parent, vr->RootRow()->Children[1].get());
    EXPECT_EQ(vr->FocusedRow()->Data.NatIndex, 1);
    EXPECT_EQ(vr->ColumnRecords()[size_t(vr->FocusedColumn() - 1)]->LocalName, QStringLiteral("f1"));
}

TEST_F(XmlTreeEditing, ScriptErrorsAreShownAndTheGridStaysUsable)
{
    auto g = show(QStringLiteral("root = N('r', kids=[N('e', 'A', enum=True), N('m', 'a\\r\\nb', ml=300),"
                                 " N('t', 'x'), N('s', 'x')])"),
                  xvtFlow);
    // The faults are planted after the grid has opened, as loading it calls some of the same
    // functions. Each field fails at another stage: e and m while the editor is prepared, t while
    // its text is loaded, and s while it is stored.
    RunScriptTextOrThrow(QStringLiteral(
        "def bad(*a):\n    raise ValueError('сбой скрипта')\n"
        "doc.raise_in = {'enum'}\nroot.kids[1].get_maxoccurs = bad\nroot.kids[2].getviewvalue = bad\n"
        "root.kids[3].set_value = bad\n"));
    // prepare: the warning, no edit, the grid out of its grayed state
    for (const char *name : {"e", "m"}) {
        EXPECT_FALSE(g->EditNode(find(g->RootRow(), QString::fromLatin1(name)), 1)) << name;
        EXPECT_FALSE(g->IsEditing());
        EXPECT_FALSE(g->IsGrayed()) << name;
    }
    // The failure is shown once, not again for each further call made while the edit is given up.
    EXPECT_EQ(m_dialogs.texts().count(QStringLiteral("сбой enum")), 1);
    // load: the error, no edit, nothing written
    EXPECT_FALSE(g->EditNode(find(g->RootRow(), QStringLiteral("t")), 1));
    EXPECT_TRUE(log().isEmpty());
    // store: on Enter the edit goes on with what was typed; on Esc it is dropped
    TRow *s = find(g->RootRow(), QStringLiteral("s"));
    ASSERT_TRUE(g->EditNode(s, 1));
    type(g->EditLink()->Edit(), QStringLiteral("typed"));
    // A failed store on Enter keeps the editor open with the typed text, so nothing is lost; Esc
    // tries to store too, but gives the text up when that fails, so the user can always get out.
    keys(g->EditLink()->Edit(), Qt::Key_Return);
    ASSERT_TRUE(g->IsEditing());
    EXPECT_EQ(qobject_cast<TXEdit *>(g->EditLink()->Edit())->text(), QStringLiteral("typed"));
    keys(g->EditLink()->Edit(), Qt::Key_Escape);
    EXPECT_FALSE(g->IsEditing());
    EXPECT_GE(m_dialogs.texts().count(QStringLiteral("сбой скрипта")), 3);
    // a path that names nothing in the grid
    TXTreeXPath2 nowhere;
    nowhere.Add(QStringLiteral("r"), 0);
    nowhere.Add(QStringLiteral("zz"), 3);
    EXPECT_NO_THROW(g->GoToPath(nowhere));
}

// Replaces the clipboard with functions that fail or return prepared text, so the retry count and
// the cleaning can be checked without the system clipboard.
TEST_F(XmlTreeEditing, ClipboardRetriesTenTimesAndCleansWhatIsPasted)
{
    auto g = show(QStringLiteral("root = N('r', kids=[N('t', 'abc')])"), xvtFlow);
    ASSERT_TRUE(g->EditNode(find(g->RootRow(), QStringLiteral("t")), 1));
    auto *edit = qobject_cast<TXEdit *>(g->EditLink()->Edit());
    int puts = 0;
    TXClipboard::Put = [&](const QString &) {
        ++puts;
        throw EZRNError(QStringLiteral("занят"));
    };
    edit->selectAll();
    keys(edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(puts, 10);
    // Ten attempts and ten waits: the pause follows each failed attempt, the last one included.
    EXPECT_EQ(m_pauses, 10);
    EXPECT_TRUE(m_dialogs.texts().contains(XClipboardCopyError));
    keys(edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("abc")) << "a failed cut removes nothing";
    // The failing read must leave the selected text alone, as the failed cut did.
    TXClipboard::Take = []() -> QString { throw EZRNError(QStringLiteral("занят")); };
    keys(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(m_dialogs.texts().contains(XClipboardPasteError));
    EXPECT_EQ(edit->text(), QStringLiteral("abc"));
    // a pasted text loses its line breaks, Tabs and control characters in a single-line box
    TXClipboard::Take = [] {
        // The literal is split because a hex escape takes as many hex digits as follow: written
        // together, \x01c would be one character and the letter c would vanish.
        return QStringLiteral("a\tb\r\n\x01"
                              "c");
    };
    edit->selectAll();
    keys(edit, Qt::Key_V, Qt::ControlModifier);
    // The Tab gives one space, and the line break together with the control character next to it
    // gives one more.
    EXPECT_EQ(edit->text(), QStringLiteral("a b c"));
    // the memo keeps them as lines
    TXMemo memo;
    memo.Paste();
    // The memo keeps the line break, so the control character after it is a run of its own and
    // becomes the space that begins the second line.
    EXPECT_EQ(memo.Text(), QStringLiteral("a b\r\n c"));
    // the mouse wheel over an editor: one diagnostic text a message
    QStringList diagnostics;
    g->OnDiagnostic = [&](TZRNXmlTree *, const QString &text) { diagnostics << text; };
    // The wheel event goes to the editor widget, yet the text arrives at the grid's handler, so
    // the editor has to pass the message on.
    QWheelEvent wheel(QPointF(2, 2), edit->mapToGlobal(QPointF(2, 2)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(edit, &wheel);
    EXPECT_EQ(diagnostics, QStringList({"DoProcessMessage: WM_MOUSEWHEEL"}));
    g->CancelEditNode();
}

TEST_F(XmlTreeEditing, TheFloatingGridFitsTheOuterGridAndStaysOpenWhenLeft)
{
    auto g = show(QStringLiteral("root = N('r', kids=[N('z'), N('p', 'x', cy=True, mo=99)] + "
                                 "[N('p', str(i), cy=True, mo=99) for i in range(60)])"),
                  xvtFlow);
    // The outer grid is made low on purpose: 61 rows cannot fit in 240 pixels, so the nested grid
    // has to be cut to its height.
    g->resize(500, 240);
    pump();
    TRow *p = find(g->RootRow(), QStringLiteral("p"));
    EXPECT_EQ(g->StatusText(), QString());
    g->FocusCell(p, 1);
    // The total counts all occurrences: the first p and the 60 from the loop.
    EXPECT_EQ(g->StatusText(), QStringLiteral("Описание p (всего: 61)"));
    ASSERT_TRUE(g->EditNode(p, 1));
    auto *editor = dynamic_cast<TXTreeFormLessXNodeEditor *>(g->EditLink());
    ASSERT_TRUE(editor);
    TZRNXmlTree *nested = editor->NestedTree();
    EXPECT_EQ(nested->height(), g->height()) << "taller content is limited to the outer grid";
    EXPECT_LE(nested->geometry().bottom(), g->height() - 1) << "and lifted inside it";
    ASSERT_TRUE(editor->CloseButton());
    EXPECT_EQ(editor->CloseButton()->geometry().right(), nested->width() - 1);
    // its title row drags it with the mouse
    nested->doItemsLayout();
    TRow *title = nested->VisibleRows().front();
    ASSERT_EQ(title->Data.Kind, xnkTableTitle) << "a floating table shows its title row";
    const QPoint grip = nested->visualRect(nested->ShownIndex(title)).center();
    const QPoint start = nested->pos();
    // Builds the mouse events by hand to control position and pressed buttons. The global position
    // is worked out at each call, so it follows the nested grid as the drag moves it.
    const auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, nested->viewport()->mapToGlobal(at), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(nested->viewport(), &event);
    };
    mouse(QEvent::MouseButtonPress, grip, Qt::LeftButton);
    mouse(QEvent::MouseMove, grip + QPoint(-30, -20), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, grip + QPoint(-30, -20), Qt::NoButton);
    // The release is sent at the same local point after the grid has already moved, so this also
    // shows that releasing adds no movement. The nested grid is as high as the outer one, so the
    // shift upwards takes it over the top edge: dragging is not held inside.
    EXPECT_EQ(nested->pos(), start + QPoint(-30, -20));
    // leaving the nested grid does not end the edit; its close button does
    g->setFocus();
    nested->clearFocus();
    pump();
    EXPECT_TRUE(g->IsEditing());
    // After this click the editor and its nested grid are on their way out; neither pointer is
    // used again.
    editor->CloseButton()->click();
    pump();
    EXPECT_FALSE(g->IsEditing());
    EXPECT_FALSE(g->IsGrayed());
}

TEST_F(XmlTreeEditing, ClicksCursorsAndWhatIsNotBuiltYet)
{
    auto g = show(
        QStringLiteral(
            "root = N('r', kids=[N('ro', 'x'), N('m', 'a\\r\\nb', ml=300), N('g', kids=[N('k', '1')])])\n"
            "doc = EditDoc(root)\ndoc.readonly = {'ro'}"),
        xvtFlow);
    // Set again because show() has put a new document in place of the one made in the script.
    RunScriptTextOrThrow(QStringLiteral("doc.readonly = {'ro'}"));
    g->ReinitNode(g->RootRow(), true);
    // Rows take over the read-only state when they are read, so the grid is loaded again before
    // the rows are looked up.
    g->Reload();
    g->doItemsLayout();
    TRow *ro = find(g->RootRow(), QStringLiteral("ro"));
    TRow *m = find(g->RootRow(), QStringLiteral("m"));
    ASSERT_TRUE(ro->Data.ReadOnly);
    const QPoint roCell = g->visualRect(g->IndexOf(ro, 1)).center();
    const QPoint memoCell = g->visualRect(g->IndexOf(m, 1)).center();
    // a read-only value cell: the default cursor, and clicks start nothing
    QTest::mouseMove(g->viewport(), roCell);
    // The attribute tells that no cursor was set on the viewport, which is the same as the default
    // one.
    EXPECT_FALSE(g->viewport()->testAttribute(Qt::WA_SetCursor));
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, roCell);
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, roCell);
    pump();
    EXPECT_FALSE(g->IsEditing());
    // a memo with a line break opens in the panel: the hand, and a click opens it
    QTest::mouseMove(g->viewport(), memoCell);
    EXPECT_EQ(g->viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, memoCell);
    pump();
    EXPECT_EQ(className(g->EditLink()), QStringLiteral("TBigMemoXNodeEditor"));
    g->CancelEditNode();
    // a double click on a group row opens it in its own tab
    std::optional<std::pair<TXTreeViewType, TXTreeXPath2>> opened;
    g->OnOpenPath = [&](TZRNXmlTree *, TXTreeViewType view, const TXTreeXPath2 &path) {
        opened = {view, path};
    };
    TRow *group = find(g->RootRow(), QStringLiteral("g"));
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->IndexOf(group, 1)).center());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->first, xvtFlow);
    EXPECT_EQ(opened->second.Names(opened->second.Count() - 1), QStringLiteral("g"));
    // Delete clears a single-line field or memo without a question; Insert adds no row outside tables
    RunScriptTextOrThrow(
        QStringLiteral("Ed.clear_node = lambda self, n: log.append(('clear', n.nm))\nlog.clear()"));
    g->FocusCell(m, 1);
    const qsizetype asked = m_dialogs.texts().size();
    keys(g.get(), Qt::Key_Insert);
    keys(g.get(), Qt::Key_Delete);
    // A single entry answers for both keys: Delete cleared m and Insert left no trace.
    EXPECT_EQ(log(), QVariantList{entry({QStringLiteral("clear"), QStringLiteral("m")})});
    EXPECT_EQ(m_dialogs.texts().size(), asked);
}

// A table of three occurrences: rows added and deleted through the dataset,
// the last occurrence replaced rather than removed, clearing and moving.
TEST_F(XmlTreeEditing, TableRowsComeAndGoAndElementsMove)
{
    // The hook logs the value of the row's first field, which identifies the deleted row after it
    // is gone.
    RunScriptTextOrThrow(QStringLiteral(
        "Ed.clear_table = lambda self, n, name: log.append(('clear_table', name))\n"
        "EditDoc.before_delete_node = lambda self, n: log.append(('before', n.kids[0].value))"));
    TXTreeXPath2 path;
    path.Add(QStringLiteral("r"), 0);
    path.Add(QStringLiteral("t"), -1);
    auto g = show(QStringLiteral("root = N('r', kids=rows('t', 3))"), xvtTableV1, path);
    QList<QString> events;
    g->OnNodeCreated = [&](const TPyObject &) { events << QStringLiteral("created"); };
    g->OnBeforeDeleteNode = [&](const TPyObject &) { events << QStringLiteral("before"); };
    g->OnAfterDeleteNode = [&](const TPyObject &) { events << QStringLiteral("after"); };
    // Collected afresh on each call, because inserting and deleting changes the rows; do not keep
    // the result across such a step.
    const auto tableRows = [&] {
        std::vector<TRow *> rows;
        for (TRow *row : g->VisibleRows())
            if (g->IsTableRow(row))
                rows.push_back(row);
        return rows;
    };
    const auto count = [] { return EvalScriptTextOrThrow(QStringLiteral("len(root.kids)")).toInt(); };
    ASSERT_EQ(tableRows().size(), 3u);
    // deleting the last of three moves the focus to the second
    g->FocusCell(tableRows()[2], 1);
    g->DeleteRow(tableRows()[2], true);
    EXPECT_EQ(count(), 2);
    ASSERT_EQ(tableRows().size(), 2u);
    EXPECT_EQ(g->FocusedRow(), tableRows()[1]);
    EXPECT_EQ(events, (QList<QString>{"before", "after"}));
    EXPECT_EQ(log().value(0).toList(), entry({QStringLiteral("before"), QStringLiteral("v2")}));
    // a copy before the first row, an empty row at the end
    events.clear();
    // The second argument asks for a place before the given row, the third for a copy instead of
    // an empty row.
    ASSERT_NE(g->InsertRow(tableRows()[0], true, true), nullptr);
    ASSERT_NE(g->InsertRow(tableRows()[0], false, false), nullptr);
    // From v0, v1: the copy in front gives v0, v0, v1, and the empty row goes to the end although
    // the first row was passed.
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("[k.kids[0].value for k in root.kids]")).toStringList(),
              (QStringList{"v0", "v0", "v1", ""}));
    EXPECT_EQ(events.count(QStringLiteral("created")), 2);
    // a row whose element left the dataset: the message and nothing deleted
    TRow *first = tableRows()[0];
    // The element is taken out behind the grid's back, leaving three, while the grid still shows
    // its row; `gone` keeps the Python object alive. The deletion must notice this and leave the
    // three alone.
    RunScriptTextOrThrow(QStringLiteral("gone = root.kids.pop(0)"));
    g->DeleteRow(first, true);
    EXPECT_TRUE(m_dialogs.texts().contains(QStringLiteral("Cant position XmlDS")));
    EXPECT_EQ(count(), 3);
    // deleting the only row leaves one empty row
    auto one = show(QStringLiteral("root = N('r', kids=rows('t', 1))"), xvtTableV1, path);
    std::vector<TRow *> only;
    for (TRow *row : one->VisibleRows())
        if (one->IsTableRow(row))
            only.push_back(row);
    ASSERT_EQ(only.size(), 1u);
    one->DeleteRow(only[0], true);
    // The count alone would also fit a deletion that did nothing; the empty value checked next
    // shows that the occurrence was replaced.
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("root.kids[0].kids[0].value")).toString(), QString());
}

TEST_F(XmlTreeEditing, ClearingATableAsksAndMovingWritesOnlyTheMovedPositions)
{
    RunScriptTextOrThrow(
        QStringLiteral("Ed.clear_table = lambda self, n, name: log.append(('clear_table', name))"));
    auto g = show(
        QStringLiteral("root = N('r', kids=[N('a', '1'), N('p', 'x', cy=True, mo=5), N('p', 'y', cy=True, "
                       "mo=5)])"),
        xvtFlow);
    TRow *p = find(g->RootRow(), QStringLiteral("p"));
    ASSERT_NE(p, nullptr);
    // The answer is set before the call because the question is asked, and answered, inside
    // ClearCell(). Two occurrences make p a table, and that is why it asks at all.
    m_dialogs.answer(idNo);
    g->ClearCell(p, 1);
    EXPECT_TRUE(log().isEmpty()) << "refused: nothing cleared";
    m_dialogs.answer(idYes);
    g->ClearCell(p, 1);
    EXPECT_EQ(log(), QVariantList{entry({QStringLiteral("clear_table"), QStringLiteral("p")})});
    EXPECT_TRUE(
        m_dialogs.texts().contains(QStringLiteral("Вы действительно хотите удалить все данные из таблицы?")));

    auto s = show(QStringLiteral("root = N('r', kids=[N('a', '1'), N('b', '2'), N('c', '3')])"), xvtSettings);
    TRow *top = s->RootRow()->Children.front().get();
    ASSERT_EQ(top->Children.size(), 3u);
    TRow *a = top->Children[0].get();
    TRow *b = top->Children[1].get();
    TRow *c = top->Children[2].get();
    // onto itself, or just before its own next sibling: refused
    EXPECT_FALSE(s->CanMove(a, a, 1));
    // The place 1 means before the target. Since a already stands directly before b, that move
    // would change nothing.
    EXPECT_FALSE(s->CanMove(a, b, 1));
    EXPECT_TRUE(s->CanMove(a, c, 1));
    EXPECT_FALSE(s->CanMove(a, b, 2)) << "only before and after";
    s->MoveElement(c, true);
    // Moving c up one place turns a, b, c into a, c, b. Position 0 still belongs to a, so it is
    // not written again; c takes 1 and b takes 2.
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("doc.written")).toList(),
              (QVariantList{QVariantList{"c", "position", 1}, QVariantList{"b", "position", 2}}));
    QStringList order;
    for (auto &child : s->RootRow()->Children.front()->Children)
        order << child->Data.LocalName;
    EXPECT_EQ(order, (QStringList{"a", "c", "b"}));
}

// Goes through a whole drag with mouse events, then calls DropRow() directly for the refusals and
// the failing script, where the result code matters.
TEST_F(XmlTreeEditing, RowsDraggedInTheSettingsViewMoveAmongTheirSiblingsOnly)
{
    auto s =
        show(QStringLiteral("root = N('r', kids=[N('a', kids=[N('x', '1')]), N('b', '2'), N('c', '3')])"),
             xvtSettings);
    TRow *top = s->RootRow()->Children.front().get();
    ASSERT_EQ(top->Children.size(), 3u);
    // the simple elements sort before the complex one
    TRow *b = top->Children[0].get();
    TRow *c = top->Children[1].get();
    TRow *a = top->Children[2].get();
    ASSERT_EQ(a->Data.LocalName, QStringLiteral("a"));
    const auto point = [&](TRow *row, bool upper) {
        // Two pixels from the top or bottom edge fall clearly into one half of the row, and the
        // half decides whether a drop lands before or after it.
        const QRect r = s->visualRect(s->IndexOf(row, 0));
        return QPoint(r.left() + 4, upper ? r.top() + 2 : r.bottom() - 2);
    };
    const auto shown = [&](TRow *row) {
        return !s->isRowHidden(row->ViewIndex, s->IndexOf(row->ViewParent));
    };
    ASSERT_TRUE(shown(find(s->RootRow(), QStringLiteral("x"))));
    // c pressed in its name column and dragged: the rows under its siblings leave the view
    QTest::mousePress(s->viewport(), Qt::LeftButton, {}, point(c, true));
    // A move with the left button held: no button changes state, so the button is none while the
    // pressed set contains the left one. Twenty pixels are far enough to count as a drag and not
    // as an unsteady click.
    QMouseEvent move(QEvent::MouseMove, QPointF(point(c, true) + QPoint(0, -20)),
                     s->viewport()->mapToGlobal(QPointF(point(c, true) + QPoint(0, -20))), Qt::NoButton,
                     Qt::LeftButton, {});
    QCoreApplication::sendEvent(s->viewport(), &move);
    ASSERT_EQ(s->DraggedRow(), c);
    ASSERT_NE(find(s->RootRow(), QStringLiteral("x")), nullptr);
    EXPECT_FALSE(shown(find(s->RootRow(), QStringLiteral("x"))));
    EXPECT_TRUE(shown(a));
    // dropped in the upper half of b: before it, positions written for the two rows
    QTest::mouseRelease(s->viewport(), Qt::LeftButton, {}, point(b, true));
    pump();
    EXPECT_EQ(s->DraggedRow(), nullptr);
    QStringList order;
    for (auto &child : s->RootRow()->Children.front()->Children)
        order << child->Data.LocalName;
    EXPECT_EQ(order, (QStringList{"c", "b", "a"}));
    // The order b, c, a becomes c, b, a. The last row keeps position 2 and is not written.
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("doc.written")).toList(),
              (QVariantList{QVariantList{"c", "position", 0}, QVariantList{"b", "position", 1}}));
    EXPECT_TRUE(shown(find(s->RootRow(), QStringLiteral("x")))) << "the view is whole again";

    // onto itself, onto a row of another level, just before its own next sibling: refused
    top = s->RootRow()->Children.front().get();
    TRow *first = top->Children[0].get();
    TRow *second = top->Children[1].get();
    // Empties the record of the successful drop, so the check below sees writes from the refused
    // ones alone.
    RunScriptTextOrThrow(QStringLiteral("doc.written.clear()"));
    EXPECT_EQ(s->DropRow(first, first, false), S_FALSE);
    EXPECT_EQ(s->DropRow(first, find(s->RootRow(), QStringLiteral("x")), false), S_FALSE);
    // The last argument chooses after (true) or before (false); c already stands before b, so
    // there is nothing to do.
    EXPECT_EQ(s->DropRow(first, second, false), S_FALSE);
    EXPECT_TRUE(EvalScriptTextOrThrow(QStringLiteral("doc.written")).toList().isEmpty());

    // a script failing in the move: E_UNEXPECTED, its message, the document's order shown
    RunScriptTextOrThrow(QStringLiteral("def _fail(name, key, value):\n"
                                        "    raise ValueError('позиция не записана')\n"
                                        "doc.set_node_one_pref = _fail"));
    // The same pair with `true` is a real move, so it reaches the failing script. The exception
    // comes back as a result code and a message and does not escape to the caller.
    EXPECT_EQ(s->DropRow(first, second, true), E_UNEXPECTED);
    EXPECT_TRUE(m_dialogs.texts().join('\n').contains(QStringLiteral("позиция не записана")));
    order.clear();
    for (auto &child : s->RootRow()->Children.front()->Children)
        order << child->Data.LocalName;
    EXPECT_EQ(order, (QStringList{"c", "b", "a"}));
}

// Resizing makes scroll bars come and go. The handlers append a word each, so the list shows both
// how often and in what order they were told.
TEST_F(XmlTreeEditing, LayoutNotificationsWaitForTheEndOfAnUpdate)
{
    auto g = show(QStringLiteral("root = N('r', kids=[N('f%d' % i, str(i)) for i in range(60)])"), xvtFlow);
    QStringList told;
    g->OnContentHeightChanged = [&](TZRNXmlTree *) { told << QStringLiteral("height"); };
    g->OnVertScrollBarChanged = [&](TZRNXmlTree *) { told << QStringLiteral("scroll"); };
    g->OnLayoutChanged = [&](TZRNXmlTree *) { told << QStringLiteral("layout"); };
    g->resize(800, 300);
    pump();
    told.clear();
    // the scroll bars change inside a nested update: nothing is told until its outer end, then once each
    g->BeginUpdate();
    g->BeginUpdate();
    g->resize(120, 3000);
    pump();
    // A second change within the same update; if notifications were queued one for one, each word
    // would appear twice at the end.
    g->resize(100, 2900);
    pump();
    EXPECT_TRUE(told.isEmpty()) << told.join(u' ').toStdString();
    // Only the inner update ends here, so the grid must stay silent until the count of open
    // updates is back to zero.
    g->EndUpdate();
    EXPECT_TRUE(told.isEmpty());
    g->EndUpdate();
    EXPECT_EQ(told, (QStringList{"height", "scroll", "layout"}));
    // outside an update at once; the vertical bar alone leaves the height untold
    told.clear();
    // The width stays at 100, so this brings back just the vertical bar.
    g->resize(100, 300);
    pump();
    EXPECT_EQ(told, (QStringList{"scroll", "layout"}));
}

TEST_F(XmlTreeEditing, WhatTheWindowsAskOfTheGrid)
{
    auto g = show(QStringLiteral("root = N('r', kids=[N('a', '1'), N('t', kids=[N('c1', 'x')], cy=True),"
                                 " N('t', kids=[N('c1', 'y')], cy=True), N('z', '2')])"),
                  xvtFlow);
    // A null grid is a valid question and is answered with no.
    EXPECT_FALSE(TZRNXmlTree::IsSettingsView(nullptr));
    EXPECT_FALSE(TZRNXmlTree::IsSettingsView(g.get()));
    EXPECT_TRUE(g->HasShownElement());
    TRow *a = find(g->RootRow(), QStringLiteral("a"));
    EXPECT_EQ(g->CellCaption(a, 1, false), a->Data.ShortDesc);
    EXPECT_EQ(g->CellCaption(a, 0, false), QString());
    EXPECT_EQ(g->RowIndexInTable(a), 0) << "not a table view";
    // an edit in the nested table of the host row: the host grid edits deep, not itself
    TRow *host = find(g->RootRow(), QStringLiteral("t"));
    ASSERT_TRUE(host && host->Data.NestedTree);
    TZRNXmlTree *nested = host->Data.NestedTree;
    QStringList diagnostics;
    nested->OnDiagnostic = [&](TZRNXmlTree *, const QString &text) { diagnostics << text; };
    g->FocusCell(a, 1);
    keys(g.get(), Qt::Key_Tab);
    ASSERT_TRUE(nested->FocusedRow());
    EXPECT_TRUE(diagnostics.isEmpty()) << "the host row is in view";
    ASSERT_TRUE(nested->EditNode(nested->FocusedRow(), nested->FocusedColumn()));
    EXPECT_FALSE(g->IsEditing());
    // The two questions differ on purpose: the outer grid has no editor of its own, but one is
    // open in the grid inside its host row.
    EXPECT_TRUE(g->IsEditingDeep());
    nested->CancelEditNode();
    EXPECT_FALSE(g->IsEditingDeep());
    // the host row below the host grid's client area: the offsets are told
    g->FocusCell(a, 1);
    // Leaves about the first 8 pixels of the host row visible, so moving the focus into the nested
    // table needs an offset, which is what gets reported.
    g->resize(800, g->visualRect(g->IndexOf(host, 1)).top() + 8);
    pump();
    keys(g.get(), Qt::Key_Tab);
    ASSERT_FALSE(diagnostics.isEmpty());
    EXPECT_TRUE(diagnostics.first().startsWith(QStringLiteral("AdjustParentOffset NR.Top = ")))
        << diagnostics.first().toStdString();
    EXPECT_TRUE(diagnostics.first().contains(QStringLiteral(", PClientH = %1").arg(g->viewport()->height())));

    // a table: the rows' places among the header and the rows, captions by the table's name
    TXTreeXPath2 table;
    table.Add(QStringLiteral("r"), 0);
    table.Add(QStringLiteral("row"), -1);
    auto t = show(QStringLiteral("root = N('r', kids=rows('row', 3))"), xvtTableV1, table);
    TRow *second = t->RootRow()->Children.front()->Children[2].get();
    // The place counts the header, so the second row is at 2, while the count of 3 is of the rows
    // alone.
    EXPECT_EQ(t->RowIndexInTable(second), 2);
    EXPECT_EQ(t->RowCountInTable(second), 3);
    EXPECT_EQ(t->CellCaption(second, 1, true), t->ElementCaption());
    EXPECT_EQ(t->CellCaption(second, 1, false), t->ElementCaption()) << "a column that does not repeat";
}

// The grid over the program's own document model rather than the fakes: every
// view, texts, states, painting, paths, table rows and a value written back.
TEST_F(XmlTreeEditing, TheProgramsDocumentModelAnswersEveryViewOfTheGrid)
{
    // The raw string keeps backslashes of a path intact, and both markers are filled by the one
    // arg() call. The membership test avoids adding the folder twice to an interpreter that
    // already has it.
    RunScriptTextOrThrow(QStringLiteral("import sys\nif r'%1' not in sys.path: sys.path.insert(0, r'%1')\n")
                             .arg(qEnvironmentVariable("DECLDESK_BIN_DIR") + QStringLiteral("/plib")));
    // Binds the same two global names that open() reads; show() is not used because it would put
    // the fake document in their place.
    RunScriptTextOrThrow(QStringLiteral(
        "from gtd.modules.xmldocs.document import XmlDocument, XmlOwner\n"
        "doc = XmlDocument()\n"
        "doc.init_xml('<Invoice><Number>12</Number><Seller>ООО Ромашка</Seller>'\n"
        "    '<Goods><Name>Стол</Name><Qty>1</Qty></Goods><Goods><Name>Стул</Name><Qty>4</Qty></Goods>'\n"
        "    '<Goods><Name>Шкаф</Name><Qty>2</Qty></Goods></Invoice>')\n"
        "owner = XmlOwner()\n"));
    const auto grid = [&](TXTreeViewType view, const TXTreeXPath2 &path) {
        auto g = open(view, path);
        // every cell's text, state and colours, and a picture of the whole grid
        for (TRow *row : g->VisibleRows())
            for (int c = 0; c < g->ColumnCount(); ++c) {
                // The results are dropped on purpose: calling these for each cell shows whether
                // the real model can answer them without an exception.
                g->CellText(row, c);
                g->CellState(row, c);
                g->CellBackground(row, c);
                g->CellHint(row, c);
            }
        // Grabbing renders the widget, so the painting code runs over the real data too.
        EXPECT_FALSE(g->grab().isNull());
        return g;
    };
    TXTreeXPath2 root;
    root.Add(QStringLiteral("Invoice"), 0);
    TXTreeXPath2 goods = root;
    goods.Add(QStringLiteral("Goods"), -1);

    auto settings = grid(xvtSettings, root);
    EXPECT_NE(find(settings->RootRow(), QStringLiteral("Goods")), nullptr);

    auto flow = grid(xvtFlow, root);
    TRow *number = find(flow->RootRow(), QStringLiteral("Number"));
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(flow->CellText(number, 1), QStringLiteral("12"));
    TXTreeXPath2 seller = root;
    seller.Add(QStringLiteral("Seller"), 0);
    flow->GoToPath(seller);
    pump();
    ASSERT_TRUE(flow->FocusedRow());
    EXPECT_EQ(flow->FocusedRow()->Data.LocalName, QStringLiteral("Seller"));
    const std::optional<TXTreeXPath2> current = flow->GetCurrentPath();
    ASSERT_TRUE(current);
    EXPECT_TRUE(current->SameAs(seller, true));
    // a value typed into the form reaches the document
    ASSERT_TRUE(flow->EditNode(number, 1));
    ASSERT_NE(flow->EditLink(), nullptr);
    QWidget *editor = flow->EditLink()->Edit();
    ASSERT_NE(editor, nullptr);
    // The old text "12" is selected when the editor opens, so the two digits replace it.
    type(editor, QStringLiteral("77"));
    ASSERT_TRUE(flow->EndEditNode());
    EXPECT_EQ(
        EvalScriptTextOrThrow(QStringLiteral("doc.root_node().getbyindex('Number', 0).value")).toString(),
        QStringLiteral("77"));

    // the table of goods: a row per occurrence, one added and one deleted in the document
    auto table = grid(xvtTableV1, goods);
    const auto tableRows = [&] {
        std::vector<TRow *> rows;
        for (TRow *row : table->VisibleRows())
            if (table->IsTableRow(row))
                rows.push_back(row);
        return rows;
    };
    ASSERT_EQ(tableRows().size(), 3u);
    EXPECT_EQ(table->CellText(tableRows()[1], 1), QStringLiteral("Стул"));
    // "Копировать строку в конец таблицы" on the first row copies that row (it copied the last one)
    ASSERT_NE(table->InsertRow(tableRows()[0], false, true), nullptr);
    ASSERT_EQ(tableRows().size(), 4u);
    // After the copy the third row is the Стул one: the document must then read Стол, Стол, Шкаф,
    // as checked below, with the copy directly behind its original.
    table->DeleteRow(tableRows()[2], true);
    EXPECT_EQ(tableRows().size(), 3u);
    // Reads the names from the document and not from the grid, so the checks cover what was really
    // changed.
    const QString names =
        QStringLiteral("[doc.root_node().getbyindex('Goods', i).getbyindex('Name', 0).value "
                       "for i in range(doc.root_node().getitemcountbyname('Goods'))]");
    EXPECT_EQ(EvalScriptTextOrThrow(names).toStringList(), (QStringList{"Стол", "Стол", "Шкаф"}));
    // an empty occurrence at the end goes after the last one
    ASSERT_NE(table->InsertRow(tableRows()[0], false, false), nullptr);
    EXPECT_EQ(EvalScriptTextOrThrow(names).toStringList(), (QStringList{"Стол", "Стол", "Шкаф", ""}));
    auto levels = grid(xvtTableVR, goods);
    EXPECT_FALSE(levels->VisibleRows().empty());
}

} // namespace
