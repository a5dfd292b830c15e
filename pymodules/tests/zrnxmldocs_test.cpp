// SPDX-License-Identifier: GPL-3.0-or-later
// The XML documents module as the scripts reach it: imported by a script of
// the running program, its functions called from script text with fake
// document, owner, list and menu objects.
#include "pymodules/zrnxmldocs/zrnxmldocs.h"

#include "declaration/tests/program_fixture.h"
#include "framework/core/hostserver.h"
#include "framework/menus/tbitem.h"
#include "pymodules/zrnxmldocs/pybasexmledit.h"
#include "pymodules/zrnxmldocs/pydocumentselect.h"
#include "pymodules/zrnxmldocs/xml_view.h"
#include "data/intf/zrn_dbmanagerintf.h"

#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>

#include <gtest/gtest.h>

namespace {

// The script side of the tests: documents, owners, menus and lists.
const char *const xmlDocsScript = R"(
import zrnxmldocs as z

class Owner:
    def __init__(self, can=True):
        self.can_update_document = can
        self.readonly_modified = None

class Item:
    def __init__(self, caption, items=()):
        self.caption = caption
        self.init_caption = caption
        self.items = list(items)
        self.shortcut = ''
        self.imageindex = -1
        self.init_enabled = True
        self.init_visible = True
        self.init_checked = False
        self.init_hint = ''
        self.displaymode = 0
        self.groupindex = 0
        self.clicked = 0
    @property
    def itemcount(self):
        return len(self.items)
    def getitem(self, i):
        return self.items[i]
    def doclick(self, item):
        self.clicked += 1

class Doc:
    def __init__(self, nd=None, kind=1, select=False, menu=None, fail=None):
        self.nd = nd
        self.kind = kind
        self.select = select
        self.menu = menu
        self.fail = fail
        self.saved = []
        self.readonly_calls = 0
        self.event = None
        self.errors = []
        self.deinit = 0
    def get_select_mode(self):
        return self.select
    def get_editor_type(self):
        if self.fail:
            raise ValueError(self.fail)
        return self.kind
    def init_xml(self, xml, new):
        return 'loaded:' + xml
    def get_node_desc(self):
        return 'Инвойс'
    def DoSetDocIsReadOnly(self, owner):
        self.readonly_calls += 1
    def get_error_list(self, identity, previous, node, alternate):
        self.errors.append((identity, previous, node, alternate))
        return ['e%d' % len(self.errors)]
    def init_gui(self, zero, event):
        self.event = event
    def deinit_gui(self):
        self.deinit += 1
    def get_mainmenu(self, owner):
        return self.menu
    def get_maintoolbar(self, owner):
        return None
    def savedocument(self, text, owner, new):
        self.saved.append((text, new))
)";

// The tree editor's place taken by the least editor: the base window with a text.
class TTestXmlEdit : public TfmBaseXMLEdit
{
public:
    // The document's XML is not among the arguments: the text reaches the editor later through
    // DocumentLoaded.
    TTestXmlEdit(QWidget *owner, bool newFlag, const TPyObject &document, const TPyObject &ownerObject)
        : TfmBaseXMLEdit(owner, newFlag, document, ownerObject)
    {}
    // Whatever was loaded is handed back unchanged, so the text that `savedocument` records can be
    // predicted exactly.
    void GetDocumentText(QString *text) override { *text = m_text; }
    // The text is what the document's `init_xml` answered, not the XML given to showxml: '<a/>'
    // arrives here as "loaded:<a/>".
    void DocumentLoaded(const QString &text, bool) override { m_text = text; }
    // Counts the notifications only; the list itself is read through ErrorList.
    void ErrorListChanged() override { ++m_errorsChanged; }

    QString m_text;
    int m_errorsChanged = 0;
};

QVariant eval(const QString &text)
{
    // A script error leaves as an exception, so a test that expects one must catch it.
    return EvalScriptTextOrThrow(text);
}

// Runs the whole program for each test and gives the body a script namespace with the module as
// `z` and the fake classes. Checks placed after `run` see the state once the program has stopped;
// those inside see it alive.
class XmlDocsProgram : public ProgramRunTest
{
protected:
    // Runs the program, imports the module through a script and the fakes, then `body`.
    void run(const std::function<void(TfmMain *)> &body)
    {
        // The fakes are defined before the body starts, and their first statement imports the
        // module. A test that must change something ahead of the import therefore cannot use this
        // helper.
        RunDeclarationProgram(m_dialogs, {}, [&](TfmMain *main) {
            RunScriptTextOrThrow(QString::fromUtf8(xmlDocsScript));
            body(main);
        });
    }
    // Installs the test editor for the tree kind for the length of the test.
    void useTestEditor()
    {
        // The factory is looked up for a document of the tree kind, so this has to be called
        // before a script opens one. The lambda passes its arguments straight on to the base
        // class's Create, which builds the test editor without a parent.
        m_previous =
            SetXmlEditorFactory(TXmlEditorKind::Tree, [](bool newFlag, const TPyObject &doc,
                                                         const TPyObject &owner, const QString &xml) {
                return ComPtr<IZRNWindow>(
                    TfmBaseXMLEdit::Create<TTestXmlEdit>(nullptr, newFlag, doc, owner, xml)->AsWindow());
            });
    }
    void TearDown() override
    {
        if (m_previous)
            SetXmlEditorFactory(TXmlEditorKind::Tree, {});
        ProgramRunTest::TearDown();
    }

    TXmlEditorFactory m_previous;
};

TEST_F(XmlDocsProgram, AScriptImportGivesTheFunctionsAndTheTables)
{
    run([&](TfmMain *) {
        // Each entry pairs the function's name with its docstring, so a mismatch below can be
        // reported by name.
        const QVariantList docs =
            eval(QStringLiteral("[(n, getattr(z, n).__doc__) for n in ('showlist', 'showxml', "
                                "'showxmlsource', 'select_from_menu', 'showdecllist', 'get_current', "
                                "'show_text', 'find_node', 'excel_to_fd')]"))
                .toList();
        const QStringList expected = {"show xml docs list",
                                      "show xml file",
                                      "show xml source",
                                      "select menuitem from menu via window",
                                      "show list of documents for gtd",
                                      QString(),
                                      QString(),
                                      QString(),
                                      QString()};
        // Fatal, because the loop indexes both lists by the same position.
        ASSERT_EQ(docs.size(), expected.size());
        for (qsizetype i = 0; i < docs.size(); ++i)
            EXPECT_EQ(docs[i].toList().value(1).toString(), expected[i])
                << docs[i].toList().value(0).toString().toStdString();

        // the six tables of the XML document base exist in the database "Велокс"
        const ComPtr<IDBManager2> manager = HostService<IDBManager2>();
        ASSERT_TRUE(manager);
        for (const char *table : {"xmlbase2", "labels", "labeldocs", "decl_archid", "xfrase", "xfrasecfg"})
            EXPECT_TRUE(manager->TableExists(QStringLiteral("Велокс"), QLatin1String(table))) << table;

        // Zero stands for no node and answers False, whereas an unknown nonzero handle raises, as
        // the table below expects.
        EXPECT_EQ(eval(QStringLiteral("z.find_node(0, None)")), QVariant(false));
        // Only the type is checked: with no list open the answer is still a string and not None.
        EXPECT_EQ(eval(QStringLiteral("type(z.get_current()).__name__")), QVariant(QStringLiteral("str")));
        // handles the module never gave out, and wrong argument forms
        const QList<QPair<QString, QString>> bad = {
            {"z.find_node(987654, None)", "RuntimeError"},
            {"z.showxmlsource('<a/>', 987654)", "RuntimeError"},
            {"z.showxml(Doc(), Owner(), '<a/>', 987654)", "RuntimeError"},
            {"z.showxml(Doc(), Owner())", "TypeError"},
            {"z.showxml(Doc(), Owner(), 5)", "TypeError"},
            {"z.find_node('1', None)", "TypeError"},
            {"z.showxmlsource(b'<a/>')", "TypeError"},
            {"z.excel_to_fd(None, None)", "TypeError"}};
        for (const auto &[call, type] : bad) {
            // If the call raises nothing, ADD_FAILURE notes it and the loop goes on to the next
            // form. The exception's script type is compared, which separates a bad handle
            // (RuntimeError) from a wrong argument form (TypeError).
            try {
                RunScriptTextOrThrow(call);
                ADD_FAILURE() << call.toStdString() << " raised nothing";
            } catch (const EPythonError &e) {
                EXPECT_EQ(e.type(), type) << call.toStdString();
            }
        }
        // the free-form editor's Excel import answers its code and text through the result object
        RunScriptTextOrThrow(QStringLiteral("class S:\n    def set_err_msg(self, t):\n        self.t = t\n"
                                            "s = S()\nr = z.excel_to_fd('a.xlsx', None, s)\n"
                                            "q = S()\nr2 = z.excel_to_fd('', None, q)\n"));
        // Class S declares no `result_code`, so reading it works only because the module set the
        // attribute. The text comes through `set_err_msg`. Two separate objects keep the missing
        // file and the empty name apart; both give False and -1 but different texts.
        EXPECT_EQ(eval(QStringLiteral("(r, s.result_code, s.t, r2, q.result_code, q.t)")),
                  QVariant(QVariantList{false, -1, QStringLiteral("Не найден файл: a.xlsx"), false, -1,
                                        QStringLiteral("Файл не задан")}));
        // a script's own error in a function other than showxml reaches the script
        RunScriptTextOrThrow(
            QStringLiteral("class Bad:\n    def get_select_mode(self):\n        return False\n"
                           "    def get_result(self):\n        raise KeyError('нет')\n"));
        // The script's exception must arrive with its own type, KeyError, not wrapped in another.
        // Contrast showxml, whose script failures end in a message box.
        try {
            RunScriptTextOrThrow(QStringLiteral("z.showdecllist(Bad(), 0)"));
            ADD_FAILURE() << "showdecllist passed the error by";
        } catch (const EPythonError &e) {
            EXPECT_EQ(e.type(), QStringLiteral("KeyError"));
        }
        EXPECT_FALSE(TZrnXmlDocs::Instance().DesignMode);
    });
    // the program's stop let the module drop its server
    EXPECT_EQ(TZrnXmlDocs::Instance().Host.HostServer(), nullptr);
}

TEST_F(XmlDocsProgram, DesignModeFollowsTheFirstArgument)
{
    // The program is run directly and not through `run`, because that helper would import the
    // module before the parameters could be changed.
    RunDeclarationProgram(m_dialogs, {}, [&](TfmMain *) {
        const QStringList params = ProgramParams();
        SetProgramParams(QStringList{QStringLiteral("JQZ")} + params);
        RunScriptTextOrThrow(QStringLiteral("import zrnxmldocs"));
        // The parameters are put back right after the import and before the check, so the mode
        // seen below is the one taken at import time.
        SetProgramParams(params);
        EXPECT_TRUE(TZrnXmlDocs::Instance().DesignMode);
    });
}

TEST_F(XmlDocsProgram, TheSourceViewShowsTheTextAndSavesItAsXml)
{
    run([&](TfmMain *main) {
        QTemporaryDir folder;
        struct TCase
        {
            QString text;     // as the script gives it
            QString shown;    // in the view
            QByteArray saved; // the file's bytes
        };
        const QString body = QStringLiteral("<Документ>Привет</Документ>");
        // The first two cases show and save the same UTF-8 text, the second losing its U+FEFF
        // mark. The third starts with the characters U+00FF and U+00FE; they are hidden too, but
        // the text is saved as UTF-16 without a mark. The body has 27 characters, so that file
        // holds 54 bytes, against 49 in UTF-8.
        const QList<TCase> cases = {
            {body, body, body.toUtf8()},
            {QChar(0xFEFF) + body, body, body.toUtf8()},
            {QStringLiteral("\u00FF\u00FE") + body, body,
             QByteArray(reinterpret_cast<const char *>(body.utf16()), body.size() * 2)},
        };
        for (qsizetype i = 0; i < cases.size(); ++i) {
            // The text is stored in the script's globals as a value. Pasting it into script source
            // could alter the leading marks that these cases are about.
            EvalScriptObjectOrThrow(QStringLiteral("globals()"))
                .callMethod(QStringLiteral("__setitem__"), {QStringLiteral("text"), cases[i].text});
            EXPECT_EQ(eval(QStringLiteral("z.showxmlsource(text)")), QVariant(true));
            // Pending events are handled first so that the new window has become the current one
            // before it is looked up.
            ProcessPendingEvents();
            auto *view = dynamic_cast<TfmXMLView *>(main->CurrentWindow());
            ASSERT_NE(view, nullptr) << i;
            EXPECT_EQ(view->windowTitle(), QStringLiteral("Просмотр XML документа"));
            EXPECT_EQ(view->ShownText(), cases[i].shown) << i;
            const QString name = folder.filePath(QStringLiteral("doc%1").arg(i));
            // The given name has no extension, and the file is then looked for under the name with
            // .xml added. The answer must be set before the save is started.
            m_dialogs.answerFile(name);
            view->SaveItemClick();
            QFile written(name + QStringLiteral(".xml"));
            ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << i;
            EXPECT_EQ(written.readAll(), cases[i].saved) << i;
        }
        // a name with its own extension stays as it is
        auto *view = dynamic_cast<TfmXMLView *>(main->CurrentWindow());
        ASSERT_NE(view, nullptr);
        const QString named = folder.filePath(QStringLiteral("doc.txt"));
        m_dialogs.answerFile(named);
        view->SaveItemClick();
        EXPECT_TRUE(QFile::exists(named));
        EXPECT_FALSE(QFile::exists(named + QStringLiteral(".xml")));
        // Several views were opened one after another, yet a single close leaves no source view
        // current: each new one took the place of the one before.
        view->CloseItemClick();
        ProcessPendingEvents();
        EXPECT_EQ(dynamic_cast<TfmXMLView *>(main->CurrentWindow()), nullptr);
    });
}

TEST_F(XmlDocsProgram, ScriptFailuresAreShownAndTheOwnerComesBack)
{
    run([&](TfmMain *) {
        qsizetype mark = 0;
        // Gives the messages that appeared after `mark`. The mark is captured by reference, so
        // moving it before each step is enough to look at that step alone.
        const auto since = [&] { return m_dialogs.texts().mid(mark); };
        // a script member that raises is shown, not passed on; a None document likewise
        mark = m_dialogs.texts().size();
        // The failure is raised in `get_editor_type`, before any editor exists. The call returns
        // None and the box shows the bare exception text, without type or traceback.
        EXPECT_EQ(eval(QStringLiteral("z.showxml(Doc(fail='нет документа'), None, '<a/>') is None")),
                  QVariant(true));
        EXPECT_EQ(since(), QStringList{QStringLiteral("нет документа")});
        mark = m_dialogs.texts().size();
        // The number of boxes is what matters here: one message and no exception, which would have
        // left this line.
        RunScriptTextOrThrow(QStringLiteral("z.showxml(None, None, '<a/>')"));
        EXPECT_EQ(since().size(), 1);
    });
}

TEST_F(XmlDocsProgram, TheEditorBaseKeepsToTheDocumentProtocol)
{
    useTestEditor();
    run([&](TfmMain *main) {
        // captions: the declaration piece, the description, the read-only mark
        struct TCaption
        {
            QString nd;  // script text
            QString app; // ZRNAPPINFO_NAME
            QString owner;
            QString caption;
        };
        // A caption is built from up to three pieces joined by " - ". The declaration piece needs
        // a number that is neither None nor empty and is dropped when the application name is
        // KELM32. The read-only mark appears only for an owner that forbids updating; with no
        // owner at all the document counts as editable.
        const QList<TCaption> captions = {
            {"'10005000/010124/0000001'", "", "Owner()", "Декларация 10005000/010124/0000001 - Инвойс"},
            {"None", "", "Owner()", "Инвойс"},
            {"''", "", "Owner()", "Инвойс"},
            {"'10005000/010124/0000001'", "KELM32", "Owner()", "Инвойс"},
            {"'1'", "", "Owner(False)", "Декларация 1 - Инвойс - ТОЛЬКО ДЛЯ ЧТЕНИЯ"},
            {"None", "", "Owner(False)", "Инвойс - ТОЛЬКО ДЛЯ ЧТЕНИЯ"},
            {"None", "", "None", "Инвойс"}};
        for (const TCaption &c : captions) {
            // Set for each row, even to an empty value, so that KELM32 from one row does not
            // affect the next.
            qputenv("ZRNAPPINFO_NAME", c.app.toUtf8());
            RunScriptTextOrThrow(
                QStringLiteral("d = Doc(nd=%1)\nz.showxml(d, %2, '<a/>')\n").arg(c.nd, c.owner));
            auto *edit = dynamic_cast<TTestXmlEdit *>(main->CurrentWindow());
            ASSERT_NE(edit, nullptr) << c.caption.toStdString();
            EXPECT_EQ(edit->windowTitle(), c.caption);
            // The item that forces editing is offered only where the owner has locked the
            // document, and the document's `DoSetDocIsReadOnly` is called once in that same case.
            EXPECT_EQ(edit->ForceEditItem()->Visible(), c.owner == QLatin1String("Owner(False)"));
            EXPECT_EQ(eval(QStringLiteral("d.readonly_calls")).toInt(),
                      c.owner == QLatin1String("Owner(False)") ? 1 : 0);
        }
        qunsetenv("ZRNAPPINFO_NAME");
        EXPECT_TRUE(m_dialogs.texts().isEmpty()) << m_dialogs.texts().join(u'\n').toStdString();

        // a locked document opened for editing
        RunScriptTextOrThrow(QStringLiteral("d = Doc()\no = Owner(False)\nz.showxml(d, o, '<a/>', 0, 1)\n"));
        // The trailing arguments of the call above are a zero handle and the new-document flag,
        // which the save checks further down depend on.
        auto *edit = dynamic_cast<TTestXmlEdit *>(main->CurrentWindow());
        ASSERT_NE(edit, nullptr);
        // A reference of the test's own, so that `edit` does not dangle when the main window lets
        // go of the editor below.
        const ComPtr<IZRNWindow> keep(edit->AsWindow());
        EXPECT_EQ(edit->m_text, QStringLiteral("loaded:<a/>"));
        // The fake owner starts with None, so False shows that opening the document has already
        // written to it.
        EXPECT_EQ(eval(QStringLiteral("o.readonly_modified")), QVariant(false));
        // Forcing the edit removes the mark from the caption, hides the item, sets the owner's
        // flag to True and calls `DoSetDocIsReadOnly` a second time.
        edit->ForceEditItemClick();
        EXPECT_EQ(edit->windowTitle(), QStringLiteral("Инвойс"));
        EXPECT_FALSE(edit->ForceEditItem()->Visible());
        EXPECT_EQ(eval(QStringLiteral("(o.readonly_modified, d.readonly_calls)")),
                  QVariant(QVariantList{true, 2}));

        // the error list: fetched whole when docked, again on the scripts' event with an empty name
        EXPECT_EQ(eval(QStringLiteral("[e[1:] for e in d.errors]")),
                  QVariant(QVariantList{QVariantList{QVariant(), QVariant(), QVariant()}}));
        // The identity differs from run to run, so it is left out of the comparison above and only
        // checked for being nonzero.
        EXPECT_NE(eval(QStringLiteral("d.errors[0][0]")).toLongLong(),
                  0); // the application window's identity
        // Both calls answer True, but only the empty name leads to another fetch: the document
        // ends with two requests, and the editor gets one notification.
        EXPECT_EQ(eval(QStringLiteral("(d.event.run('', None), d.event.run('other', 1))")),
                  QVariant(QVariantList{true, true}));
        EXPECT_EQ(eval(QStringLiteral("len(d.errors)")).toInt(), 2);
        EXPECT_EQ(edit->m_errorsChanged, 1);
        // The fake numbers its answers, so 'e2' proves that the list of the second fetch replaced
        // the first.
        EXPECT_EQ(edit->ErrorList().str(), QStringLiteral("['e2']"));

        // saved once per change, the new-document flag only the first time
        edit->BeforeLeave();
        // The second leave finds nothing to save. The first one saved although nothing had been
        // edited, since a freshly opened document counts as unsaved.
        edit->BeforeLeave();
        EXPECT_EQ(eval(QStringLiteral("d.saved")), QVariant(QVariantList{QVariantList{"loaded:<a/>", true}}));
        // Marks the document as changed, so that leaving it through the main window saves it
        // again, this time with the flag False. Removing the window also calls `deinit_gui` once.
        edit->DocumentChanged();
        main->ShowWindow(nullptr);
        ProcessPendingEvents();
        EXPECT_EQ(eval(QStringLiteral("(d.saved[1:], d.deinit)")),
                  QVariant(QVariantList{QVariantList{QVariantList{"loaded:<a/>", false}}, 1}));
    });
}

// regression: a save the script refused counted as done, and the document was never saved
TEST_F(XmlDocsProgram, ARefusedSaveIsTriedAgainAtTheNextLeave)
{
    useTestEditor();
    run([&](TfmMain *main) {
        RunScriptTextOrThrow(QStringLiteral("class Refusing(Doc):\n"
                                            "    refuse = True\n"
                                            "    def savedocument(self, text, owner, new):\n"
                                            "        if self.refuse:\n"
                                            "            self.refuse = False\n"
                                            "            raise IOError('диск занят')\n"
                                            "        Doc.savedocument(self, text, owner, new)\n"
                                            "d = Refusing()\nz.showxml(d, Owner(), '<a/>', 0, 1)\n"));
        auto *edit = dynamic_cast<TTestXmlEdit *>(main->CurrentWindow());
        ASSERT_NE(edit, nullptr);
        const ComPtr<IZRNWindow> keep(edit->AsWindow());
        // The script raises on this first attempt only, because it clears its own switch before
        // raising. The error is shown in a box, and the editor must go on counting the document as
        // unsaved.
        edit->BeforeLeave();
        EXPECT_TRUE(m_dialogs.texts().contains(QStringLiteral("диск занят")));
        EXPECT_FALSE(edit->Saved());
        edit->BeforeLeave();
        // The second attempt still carries the new-document flag as True: a refused save must not
        // use it up, or the script would take a new document for an existing one.
        EXPECT_EQ(eval(QStringLiteral("d.saved")), QVariant(QVariantList{QVariantList{"loaded:<a/>", true}}));
    });
}

TEST_F(XmlDocsProgram, HeldCtrlExchangesTheTreeAndTabbedEditors)
{
    useTestEditor();
    run([&](TfmMain *main) {
        // The key is pressed and not released, because showxml has to find it held while it
        // chooses the editor.
        QTest::keyPress(main->windowHandle(), Qt::Key_Control, Qt::ControlModifier);
        // Releases the key on each way out of the body, including the early return of a failed
        // ASSERT, so that later tests do not run with Ctrl held.
        const auto release =
            qScopeGuard([main] { QTest::keyRelease(main->windowHandle(), Qt::Key_Control); });
        // Without this check a platform that ignores the simulated key would show up as a wrong
        // choice of editor.
        ASSERT_TRUE(QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier);
        // the tabbed kind opens the tree editor, the tree kind the tabbed one
        RunScriptTextOrThrow(QStringLiteral("z.showxml(Doc(kind=4), Owner(), '<a/>')"));
        // Kind 4 would normally open the tabbed editor; the test editor, registered for the tree
        // kind, appears in its place.
        EXPECT_NE(dynamic_cast<TTestXmlEdit *>(main->CurrentWindow()), nullptr);
        SetXmlEditorFactory(
            TXmlEditorKind::Tabbed,
            [](bool, const TPyObject &, const TPyObject &, const QString &) -> ComPtr<IZRNWindow> {
                // Throwing is enough to prove that this factory was chosen: showxml turns the
                // error into a message box, and the text is recognised there.
                throw EZRNError(QStringLiteral("Редактор с закладками"));
            });
        const auto tabbed = qScopeGuard([] { SetXmlEditorFactory(TXmlEditorKind::Tabbed, {}); });
        const qsizetype mark = m_dialogs.texts().size();
        RunScriptTextOrThrow(QStringLiteral("z.showxml(Doc(kind=1), Owner(), '<a/>')"));
        EXPECT_EQ(m_dialogs.texts().mid(mark), QStringList{"Редактор с закладками"});
    });
}

TEST_F(XmlDocsProgram, TheDocumentsMenusComeAndGoWithItsWindow)
{
    useTestEditor();
    run([&](TfmMain *main) {
        // Reads the top level of the main menu only, so the entries inside 'Документ XML' are not
        // compared.
        const auto captions = [main] {
            QStringList list;
            TTBCustomItem *root = main->MainMenuRoot();
            for (int i = 0; i < root->Count(); ++i)
                list.append(root->Item(i)->Caption());
            return list;
        };
        // the captions while a document without menus is shown
        RunScriptTextOrThrow(QStringLiteral("z.showxml(Doc(), Owner(), '<a/>')"));
        ProcessPendingEvents();
        // Taken with an editor already open, so that menus belonging to the editor window itself
        // are part of the reference and only the document's own make a difference.
        const QStringList before = captions();
        RunScriptTextOrThrow(QStringLiteral(
            "m = Item('root', [Item('Документ XML', [Item('Проверить'), Item('-'), Item('Отправить')])])\n"
            "d = Doc(menu=m)\nz.showxml(d, Owner(), '<a/>')\n"));
        ProcessPendingEvents();
        // regression: an item the host appended for a script item kept no caption
        QStringList with = captions();
        // `removeAll` both counts and removes: the document's menu must be there exactly once, and
        // what remains must equal the earlier list, order included.
        EXPECT_EQ(with.removeAll(QStringLiteral("Документ XML")), 1);
        EXPECT_EQ(with, before);
        // the next document takes the first one's place: its menu goes, though the script keeps it
        RunScriptTextOrThrow(QStringLiteral("z.showxml(Doc(), Owner(), '<a/>')"));
        ProcessPendingEvents();
        EXPECT_EQ(captions(), before);
        // The replaced document has been told to let go of its interface, exactly once.
        EXPECT_EQ(eval(QStringLiteral("d.deinit")).toInt(), 1);
        // the scripts close the window through the handle showxml gave them
        RunScriptTextOrThrow(QStringLiteral("d = Doc()\nz.showxml(d, Owner(), '<a/>')\nimport _system\n"
                                            "_system.close_window(d.iwindow)\n"));
        ProcessPendingEvents();
        // The handle was stored in the document's `iwindow` by showxml. Closing through it takes
        // the ordinary way out, so the document is also saved, once.
        EXPECT_EQ(dynamic_cast<TTestXmlEdit *>(main->CurrentWindow()), nullptr);
        EXPECT_EQ(eval(QStringLiteral("len(d.saved)")).toInt(), 1);
        // an empty menu places nothing
        RunScriptTextOrThrow(QStringLiteral("d = Doc(menu=Item('root'))\nz.showxml(d, Owner(), '<a/>')\n"));
        ProcessPendingEvents();
        // The root item exists but has no children, so nothing is added to the menu bar, not even
        // an empty entry.
        EXPECT_EQ(captions(), before);
        EXPECT_TRUE(m_dialogs.texts().isEmpty()) << m_dialogs.texts().join(u'\n').toStdString();
    });
}

TEST_F(XmlDocsProgram, SelectModeWindowsAreReusedAndReleased)
{
    useTestEditor();
    run([&](TfmMain *) {
        // The starting value -1 makes the check fail if the modal window never opens.
        int windowsInside = -1;
        QString title;
        // Set before the script runs, since showxml in select mode blocks until this window is
        // closed.
        WhenModal([&](QWidget *w) {
            windowsInside = static_cast<int>(TZrnXmlDocs::Instance().Managers.size());
            title = w->windowTitle();
            // a second call for the same object while the first is open reuses its window
            RunScriptTextOrThrow(QStringLiteral("z.showxml(d, Owner(), '<b/>')"));
            // Packs two counts into one number: the managers before the second call in the units
            // and those after it in the tens. One manager both times gives 1 + 10 = 11, while a
            // second window would give 21.
            windowsInside += 10 * static_cast<int>(TZrnXmlDocs::Instance().Managers.size());
            // Ends the modal loop, so that the outer showxml can return to the script.
            qobject_cast<QDialog *>(w)->done(1);
        });
        RunScriptTextOrThrow(QStringLiteral("d = Doc(select=True)\nr = z.showxml(d, Owner(), '<a/>')\n"));
        EXPECT_EQ(windowsInside, 11);
        EXPECT_TRUE(title.startsWith(QStringLiteral("Документы XML"))) << title.toStdString();
        EXPECT_TRUE(TZrnXmlDocs::Instance().Managers.isEmpty());
        // The handle stays stored in the document after the window has gone; it is only compared
        // here, not used.
        EXPECT_GT(eval(QStringLiteral("d.iwindow")).toInt(), 0);
        // the window goes also when the script's member fails inside
        RunScriptTextOrThrow(
            QStringLiteral("d = Doc(select=True, fail='сбой')\nz.showxml(d, Owner(), '<a/>')\n"));
        // The private window is released on the failing path as well, and the error is shown
        // instead of raised.
        EXPECT_TRUE(TZrnXmlDocs::Instance().Managers.isEmpty());
        EXPECT_TRUE(m_dialogs.texts().contains(QStringLiteral("сбой")));
    });
}

TEST_F(XmlDocsProgram, TheTypeDialogOffersTheMenusLeaves)
{
    run([&](TfmMain *) {
        RunScriptTextOrThrow(QStringLiteral("menu = Item('root', [Item('Счета', [Item('Инвойс'), Item('-'), "
                                            "Item('Проформа', [Item('Простая')])]),"
                                            " Item('-'), Item('Прочее')])\n"));
        QStringList shown;
        WhenModal([&](QWidget *w) {
            auto *dialog = qobject_cast<TfmDocumentSelect *>(w);
            ASSERT_NE(dialog, nullptr);
            // Lists the visible rows in one line. The texts are trimmed, so the comparison does
            // not depend on spaces around them.
            const auto lines = [dialog] {
                QStringList list;
                for (int i = 0; i < dialog->List()->count(); ++i)
                    list.append(dialog->List()->item(i)->text().trimmed());
                return list.join(u'|');
            };
            shown.append(lines());
            dialog->listDblClick(); // the first group opens, the selection on its first child
            shown.append(lines());
            // With the first group open the rows are Счета, Инвойс, Проформа and Прочее, so row 2
            // is the nested group; the separators take no row.
            dialog->List()->setCurrentRow(2);
            dialog->listDblClick(); // a group inside
            shown.append(lines());
            dialog->List()->setCurrentRow(0);
            dialog->listDblClick(); // closing the outer group closes what it holds
            shown.append(lines());
            // The group opens again and the selection moves to its first child, Инвойс, which is
            // why Enter on the next line chooses that leaf without a row being set. This last
            // state is not recorded, so `shown` has four entries.
            dialog->listDblClick();
            QTest::keyClick(dialog->List(), Qt::Key_Return); // Enter on the leaf "Инвойс"
        });
        // The function answers with the script's own menu item, so its attributes can be read
        // directly.
        EXPECT_EQ(eval(QStringLiteral("z.select_from_menu(menu).caption")),
                  QVariant(QStringLiteral("Инвойс")));
        EXPECT_EQ(shown, (QStringList{"Счета|Прочее", "Счета|Инвойс|Проформа|Прочее",
                                      "Счета|Инвойс|Проформа|Простая|Прочее", "Счета|Прочее"}));
        // no menu: nothing to choose
        WhenModal([](QWidget *w) {
            auto *dialog = qobject_cast<TfmDocumentSelect *>(w);
            // The value -1 stands for a window of another class and so cannot be mistaken for an
            // empty list.
            EXPECT_EQ(dialog ? dialog->List()->count() : -1, 0);
            qobject_cast<QDialog *>(w)->reject();
        });
        EXPECT_EQ(eval(QStringLiteral("z.select_from_menu(None) is None")), QVariant(true));
        // the text window closed by its close box answers False
        QString text;
        WhenModal([&](QWidget *w) {
            // The title and the text are copied while the window exists and are compared after the
            // call has returned.
            text = w->windowTitle() + u':' + w->findChild<QPlainTextEdit *>()->toPlainText();
            w->close();
        });
        EXPECT_EQ(eval(QStringLiteral("z.show_text('строка')")), QVariant(false));
        EXPECT_EQ(text, QStringLiteral("Текст XML:строка"));
    });
}

TEST_F(XmlDocsProgram, ManagersAnswerTheirKindsAndIdentifiers)
{
    run([&](TfmMain *) {
        RunScriptTextOrThrow(
            QStringLiteral("class Lst:\n"
                           "    def __init__(self, current=None, name=3 * '?'):\n"
                           "        self.current = current\n        self.name = name\n"
                           "    def get_current(self):\n        return self.current\n"
                           "    def get_id(self):\n        return 42\n"
                           "    def mapname(self):\n        return self.name\n"
                           "    def get_result(self):\n        return ('result', self.name)\n"
                           "    def get_select_mode(self):\n        return False\n"));
        const auto list = [](const char *text) { return EvalScriptObjectOrThrow(QString::fromUtf8(text)); };
        TfmXMLList *window = CreateAppWindow<TfmXMLList>();
        // The window is hidden before it is deleted. The guard is declared ahead of the managers,
        // so it runs after they are released, and the window outlives the objects that were given
        // a pointer to it.
        const auto drop = qScopeGuard([window] {
            window->ShowWindow(nullptr);
            delete window;
        });
        QString base;
        window->GetCaption(&base);
        EXPECT_EQ(base, QStringLiteral("Документы XML"));
        auto *manager = static_cast<IZRNWindowManager *>(window);

        // A list without a current object gives an empty identifier. After SetObject the outer
        // list's current object is another list, whose number 42 comes back as the text "42".
        const ComPtr<TListAppManager> lists = MakeCom<TListAppManager>(list("Lst()"), 0, manager);
        EXPECT_EQ(lists->GetCurrentId(), QString());
        lists->SetObject(QVariant::fromValue(list("Lst(Lst())")));
        EXPECT_EQ(lists->GetCurrentId(), QStringLiteral("42"));
        EXPECT_EQ(lists->DefaultKind(), 10);

        // a documents manager that has a window to show for its kinds
        class TShowingDocs : public TDocsAppManager
        {
        public:
            using TDocsAppManager::TDocsAppManager;
            void CreateWindow(int &kind, ComPtr<IZRNWindow> &window) override
            {
                // Each request that gets as far as creating a window is noted, which lets the test
                // tell a refusal from a window that was made and dropped.
                kinds.append(kind);
                window = ComPtr<IZRNWindow>(
                    static_cast<IZRNWindow *>(new TfmXMLView(nullptr, QStringLiteral("<a/>"))));
            }
            QList<int> kinds;
        };
        const ComPtr<TShowingDocs> docs = MakeCom<TShowingDocs>(list("Lst()"), 1, manager);
        ComPtr<IUnknown> shown;
        // The kind -1 asks for the manager's default: the window is created for kind 0, and the
        // history holds 0 too.
        docs->ShowWindow(-1, shown.put());
        EXPECT_EQ(window->History()->GetCurrentData(), 0);
        // the same kind again through the current manager: refused while the list shows "???"
        docs->ShowWindow(0, shown.put());
        // The refusal comes before CreateWindow: the output is null, and `kinds` still has the
        // single entry of the first call.
        EXPECT_EQ(shown, nullptr);
        EXPECT_EQ(docs->kinds, QList<int>{0});
        EXPECT_TRUE(docs->CanShow(3));
        docs->SetObject(QVariant::fromValue(list("Lst(name='ДТ')")));
        EXPECT_TRUE(docs->CanShow(0));
        EXPECT_TRUE(lists->CanShow(10)); // not the current manager
        QString name;
        // Without a window kind there is a fixed name; any other number tried here is simply
        // written out, 7 as "7".
        docs->GetWindowName(-1, &name);
        EXPECT_EQ(name, QStringLiteral("I_NOWINDOW"));
        docs->GetWindowName(7, &name);
        EXPECT_EQ(name, QStringLiteral("7"));

        // showdecllist answers what the list answers; without select mode no private window stays
        EXPECT_EQ(eval(QStringLiteral("z.showdecllist(Lst(name='x'), 0)")),
                  QVariant(QVariantList{QStringLiteral("result"), QStringLiteral("x")}));
        EXPECT_TRUE(TZrnXmlDocs::Instance().Managers.isEmpty());
    });
}

} // namespace
