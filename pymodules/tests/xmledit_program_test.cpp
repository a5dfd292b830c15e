// SPDX-License-Identifier: GPL-3.0-or-later
// The plain XML tree editor as the broker reaches it: "Перейти в документ" of
// a box 54 panel of an open declaration, linked to a document of the XML
// document base whose DOCTYPE names editor 1. Run under Xvfb
// (QT_QPA_PLATFORM=xcb) the screenshots show the program's fonts.
#include "pymodules/zrnxmldocs/pyxmledit.h"

#include "declaration/tests/program_fixture.h"
#include "declaration/windows/gtdwindow.h"
#include "framework/controls/gpanel.h"
#include "pymodules/zrnxmldocs/xmldataset.h"
#include "tests/support/screenshot.h"

#include <QtCore/QDir>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

namespace {

// Runs in the program's own script engine. It creates the table only if it is absent and deletes
// doc-7 before inserting it, so a database that already holds the row does no harm. The schema
// check is replaced by one fixed error on /ESADout_CU/Number, and show.save_document by a wrapper
// that notes the id and then really saves. The insert leaves DMODIFY null, so a true second item
// from stored() proves a later write.
const char *const xmlEditProgramFixture = R"(
import sqlite3, zrnxmldocs, zrndbmanager
from gtd import db
from gtd.modules.xmldocs import show
con = sqlite3.connect(zrndbmanager.get_config('Велокс', 'sqlite.file', ''))
con.execute('CREATE TABLE IF NOT EXISTS "xmlbase2" ("DOCID" TEXT, "DOCNAME" TEXT, "DOCTYPE" TEXT, "XML" TEXT, '
            '"DMODIFY" TEXT)')
con.commit()
con.close()
con = db.connect('Велокс')
cur = con.cursor()
cur.execute('DELETE FROM "xmlbase2" WHERE "DOCID" = ?', ('doc-7',))
cur.execute('INSERT INTO "xmlbase2" ("DOCID", "DOCNAME", "DOCTYPE", "XML") VALUES (?, ?, ?, ?)', ('doc-7',
    'Спецификация', '1',
    '<ESADout_CU xmlns="urn:customs.ru:Information:CustomsDocuments:ESADout_CU:5.23.0">'
    '<Number>12</Number><Seller>ООО Ромашка</Seller>'
    '<Goods><Name>Стол</Name><Qty>1</Qty></Goods><Goods><Name>Стул</Name><Qty>4</Qty></Goods>'
    '<Goods><Name>Шкаф</Name><Qty>2</Qty></Goods></ESADout_CU>'))
con.commit()
con.close()
# the album schema's check, as the exchange part of the program answers it
import _system
_system.validate_xml = lambda text, schema: [(1, '/ESADout_CU/Number', 'элемент не ожидается')]
saves = []
_save = show.save_document
def counted(docid, text, *rest):
    saves.append(docid)
    return _save(docid, text, *rest)
show.save_document = counted
def stored():
    con = db.connect('Велокс')
    row = con.execute('SELECT "XML", "DMODIFY" FROM "xmlbase2" WHERE "DOCID" = ?', ('doc-7',)).fetchone()
    con.close()
    return [row[0], row[1] is not None]
)";

class XmlEditBox54Program : public ProgramRunTest
{
};

// The panel's context menu as a right click opens it, "Перейти в документ" chosen.
void XmlEditChooseGoToDocument(QWidget *panel)
{
    // Queued before the signal is emitted: a menu run with exec() keeps control until it closes,
    // and the zero timer is what gets a turn inside that loop.
    QTimer::singleShot(0, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *menu = qobject_cast<QMenu *>(w); menu && menu->objectName() == u"UnlinkPopup") {
                QAction *open = menu->findChild<QAction *>(QStringLiteral("miArchive"));
                ASSERT_NE(open, nullptr);
                EXPECT_EQ(open->text(), QStringLiteral("Перейти в документ"));
                EXPECT_TRUE(open->isEnabled());
                open->trigger();
                // trigger() runs the action without a click, so the menu does not go away by
                // itself and has to be closed here.
                menu->close();
            }
    });
    Q_EMIT panel->customContextMenuRequested(QPoint(5, 5));
}

// One window and one document serve all the steps, so each relies on the state left by those
// before it: the table is opened and hidden again before the tree rows are edited, and the save
// comes last.
TEST_F(XmlEditBox54Program, GoingToTheLinkedDocumentOpensTheTwoColumnEditor)
{
    RunDeclarationProgram(m_dialogs, {}, [&](TfmMain *main) {
        RunScriptTextOrThrow(QString::fromUtf8(xmlEditProgramFixture));
        TfmGTD *sheet = OpenNewImportDeclaration(main);
        ASSERT_NE(sheet, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        TDataSet *reg = dm->decl_reg;
        reg->Edit();
        // Set between Edit and Post, so that the register already holds the link when the panel's
        // menu is asked for.
        reg->FieldByName(QStringLiteral("G54DOCID_P"))->SetAsString(QStringLiteral("doc-7"));
        reg->Post();
        QWidget *panel = sheet->Panel(QStringLiteral("G54_2"));
        ASSERT_NE(panel, nullptr);
        XmlEditChooseGoToDocument(panel);
        TfmXMLEdit *edit = nullptr;
        // The window may appear only after control has come back, so events are run for up to 100
        // times 10 ms, about a second. The cast gives null for any other kind of window, which
        // keeps the loop going.
        for (int i = 0; i < 100 && !edit; ++i) {
            QTest::qWait(10);
            edit = dynamic_cast<TfmXMLEdit *>(main->CurrentWindow());
        }
        ASSERT_NE(edit, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_TRUE(m_dialogs.texts().isEmpty()) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(edit->GetCaptionPart(TfmBaseXMLEdit::cpNodeDesc), QStringLiteral("Спецификация"));
        EXPECT_TRUE(edit->isVisible());

        // the repeating element once, as a navigator with its record numbers
        TZRNTreeRow *goods = nullptr;
        TZRNTreeRow *number = nullptr;
        int goodsRows = 0;
        // Three Goods elements must give one row with Cycle set, hence the count next to the
        // pointer. Data is tested first because a row may have none.
        for (TZRNTreeRow *row : edit->Tree()->AllRows()) {
            if (row->Data() && row->Data()->LocalName == u"Goods" && row->Data()->Cycle) {
                goods = row;
                ++goodsRows;
            }
            if (row->Data() && row->Data()->LocalName == u"Number")
                number = row;
        }
        ASSERT_NE(goods, nullptr);
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(goodsRows, 1);
        EXPECT_EQ(edit->TreeGetText(goods, 0), QStringLiteral("Goods (1/3)"));
        // the album's schema finds these elements wrong: the error strip on their rows
        EXPECT_EQ(edit->ErrorStripColor(number), QColor(215, 151, 152));
        // Goods is the one repeating element of this document, so its navigator is panel 0, the
        // index the clicks below use.
        ASSERT_EQ(edit->Panels().size(), 1);
        EXPECT_TRUE(edit->Panels()[0]->GetPanel()->isVisible());
        // the inline table through the program's table manager
        edit->NavigatorClick(0, 0);
        // Command 0 switches the table. The same click further down hides it, while the object
        // stays and can still be asked.
        TSubGrid *table = edit->GridOf(goods->Data()->Dataset);
        ASSERT_NE(table, nullptr);
        EXPECT_TRUE(table->IsShown());
        EXPECT_EQ(table->Grid()->RootNode()->ChildCount(), 3);
        EXPECT_EQ(table->Grid()->OnGetText(table->Grid()->RootNode()->Child(2), 1), QStringLiteral("Шкаф"));

        const QString folder = ScreenshotFolder(QDir::tempPath() + QStringLiteral("/xmledit-artifacts"));
        // A fixed size and a run of the pending events let layout and painting settle before the
        // picture is taken.
        main->resize(1400, 900);
        ProcessPendingEvents();
        EXPECT_TRUE(SaveWidgetScreenshot(main, folder + QStringLiteral("/xmledit-table.png")));
        edit->NavigatorClick(0, 0);
        EXPECT_FALSE(table->IsShown());

        // F11 on a value row: "Свойства поля"
        edit->Tree()->SetFocusedCell(number, 1);
        QString asked;
        // The hook takes the place of the dialog's modal run, so the window can be inspected
        // without user input. Title and path go into one string: if the hook is never called,
        // asked stays empty and the comparison fails.
        FieldPropertiesRunner() = [&](TfmFldProp *dialog) {
            dialog->show();
            ProcessPendingEvents();
            asked = dialog->windowTitle() + u'|' +
                    dialog->RowText(dialog->RowByCaption(QStringLiteral("Путь")), 1);
            SaveWidgetScreenshot(dialog, folder + QStringLiteral("/xmledit-fldprop.png"));
            dialog->TBItem2Click();
            return false;
        };
        // A variable, not a literal, because FormKeyDown takes the key by reference and may change
        // it.
        int key = Qt::Key_F11;
        edit->FormKeyDown(key, {});
        // The lambda refers to local variables, so the hook is emptied before they go out of
        // scope.
        FieldPropertiesRunner() = nullptr;
        EXPECT_EQ(asked, QStringLiteral("Свойства поля|Number"));

        // a value typed into the cell, then the window saves once when it leaves
        edit->Tree()->SetFocusedCell(number, 1);
        ASSERT_TRUE(edit->Tree()->IsEditing());
        auto *editor = dynamic_cast<TCustomNodeEditor *>(edit->Tree()->EditLink());
        ASSERT_NE(editor, nullptr);
        auto *box = qobject_cast<QLineEdit *>(editor->Edit());
        ASSERT_NE(box, nullptr);
        // This changes only the edit box; the value reaches the document when EndEditNode closes
        // the editor.
        box->setText(QStringLiteral("13"));
        edit->Tree()->EndEditNode();
        EXPECT_TRUE(SaveWidgetScreenshot(main, folder + QStringLiteral("/xmledit-tree.png")));
        // The first call saves the change. The second finds nothing new, so the wrapper must have
        // counted one save, not two.
        edit->BeforeLeave();
        edit->BeforeLeave();
        EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("len(saves)")).toInt(), 1);
        const QVariantList stored = EvalScriptTextOrThrow(QStringLiteral("stored()")).toList();
        // The text starts after the opening bracket, so it matches with or without a namespace
        // prefix: both <Number>13</Number> and <x:Number>13</x:Number> contain it.
        EXPECT_TRUE(stored.value(0).toString().contains(QStringLiteral("Number>13</")))
            << stored.value(0).toString().toStdString();
        EXPECT_TRUE(stored.value(1).toBool());
    });
}

} // namespace
