// SPDX-License-Identifier: GPL-3.0-or-later
// The tabbed XML editor as the broker reaches it: a linked document's request
// to the main window opens a document of the XML document base in
// "Редактирование документа", with the program's own document model.
#include "pymodules/zrnxmldocs/pytabxmledit.h"

#include "declaration/pickers/linkobj.h"
#include "declaration/tests/program_fixture.h"
#include "pymodules/zrnxmldocs/xsderrors.h"
#include "pymodules/zrnxmldocs/zrnxmldocs.h"

#include <QtTest/QTest>
#include <QtWidgets/QTableWidget>

#include <gtest/gtest.h>

namespace {

// A small document of the base: a form with a repeating table of goods.
const char *const fixtureScript = R"(
import sqlite3, zrnxmldocs, zrndbmanager
from gtd import db
# the table as the module makes it at its first import in the process
con = sqlite3.connect(zrndbmanager.get_config('Велокс', 'sqlite.file', ''))
con.execute('CREATE TABLE IF NOT EXISTS "xmlbase2" ("DOCID" TEXT, "DOCNAME" TEXT, "XML" TEXT, "DMODIFY" TEXT)')
con.commit()
con.close()
con = db.connect('Велокс')
cur = con.cursor()
cur.execute('DELETE FROM "xmlbase2" WHERE "DOCID" = ?', ('doc-1',))
cur.execute('INSERT INTO "xmlbase2" ("DOCID", "DOCNAME", "XML") VALUES (?, ?, ?)', ('doc-1', 'Инвойс',
    '<Invoice><Number>12</Number><Seller>ООО Ромашка</Seller>'
    '<Goods><Name>Стол</Name><Qty>1</Qty></Goods><Goods><Name>Стул</Name><Qty>4</Qty></Goods>'
    '<Goods><Name>Шкаф</Name><Qty>2</Qty></Goods></Invoice>'))
con.commit()
con.close()
def stored():
    con = db.connect('Велокс')
    row = con.execute('SELECT "XML", "DMODIFY" FROM "xmlbase2" WHERE "DOCID" = ?', ('doc-1',)).fetchone()
    con.close()
    return [row[0], row[1] is not None]
)";

class TabXmlEditProgram : public ProgramRunTest
{
protected:
    void run(const std::function<void(TfmMain *)> &body)
    {
        RunDeclarationProgram(m_dialogs, {}, [&](TfmMain *main) {
            RunScriptTextOrThrow(QString::fromUtf8(fixtureScript));
            body(main);
        });
    }
    // The box 54 panel's "Перейти в документ": the request to the main window.
    TfmTabXMLEdit *openLinked(TfmMain *main, const QString &docId)
    {
        EXPECT_TRUE(PostLinkedDocument(docId));
        for (int i = 0; i < 50; ++i) {
            QTest::qWait(10);
            if (auto *edit = dynamic_cast<TfmTabXMLEdit *>(main->CurrentWindow()))
                return edit;
        }
        return nullptr;
    }
    static QString tabText(TfmTabXMLEdit *edit, int i) { return edit->TabBar()->tabText(i); }
};

TEST_F(TabXmlEditProgram, TheLinkOfABox54PanelOpensTheDocumentOnItsTabs)
{
    run([&](TfmMain *main) {
        // a DOCID the base does not hold is said so, and no window opens
        EXPECT_EQ(openLinked(main, QStringLiteral("нет-такого")), nullptr);
        EXPECT_TRUE(m_dialogs.texts().contains(
            QStringLiteral("Документ нет-такого не найден в базе документов XML.")));

        TfmTabXMLEdit *edit = openLinked(main, QStringLiteral("doc-1"));
        ASSERT_NE(edit, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(edit->GetCaptionPart(TfmBaseXMLEdit::cpNodeDesc), QStringLiteral("Инвойс"));
        // the settings tab with its picture only, the default tab a form of the root
        ASSERT_EQ(edit->TabBar()->count(), 2);
        EXPECT_EQ(edit->SettingsTab()->ViewType, xvtSettings);
        EXPECT_TRUE(tabText(edit, 0).isEmpty());
        EXPECT_EQ(edit->DefaultTab()->ViewType, xvtFlow);
        EXPECT_EQ(edit->SelectedTab(), edit->DefaultTab());
        EXPECT_EQ(edit->Grid()->ViewType(), xvtFlow);
        EXPECT_EQ(edit->DataVersion(), 1);
        // Ctrl+Tab wraps at both ends; the fixed tabs never close
        int key = Qt::Key_Tab;
        edit->FormKeyDown(key, Qt::ControlModifier);
        EXPECT_EQ(key, 0);
        EXPECT_EQ(edit->SelectedTab(), edit->SettingsTab());
        key = Qt::Key_Backtab;
        edit->FormKeyDown(key, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(edit->SelectedTab(), edit->DefaultTab());
        EXPECT_FALSE(edit->CloseCurrentTab());
        EXPECT_EQ(edit->TabBar()->count(), 2);

        // the table of goods in a tab of its own; the same table twice reuses the tab
        TXTreeXPath2 goods;
        goods.Add(QStringLiteral("Invoice"), 0);
        goods.Add(QStringLiteral("Goods"), -1);
        edit->Grid()->OnOpenPath(edit->Grid(), xvtTableV1, goods);
        edit->Grid()->OnOpenPath(edit->Grid(), xvtTableV1, goods);
        QTest::qWait(20);
        ASSERT_EQ(edit->TabBar()->count(), 3);
        EXPECT_EQ(edit->SelectedTab()->ViewType, xvtTableV1);
        EXPECT_EQ(edit->Grid()->ViewType(), xvtTableV1);

        // a row added and the last one deleted: the document changes, the version moves on
        using TRow = TZRNXmlTree::TRow;
        std::vector<TRow *> rows;
        for (TRow *row : edit->Grid()->VisibleRows())
            if (edit->Grid()->IsTableRow(row))
                rows.push_back(row);
        ASSERT_EQ(rows.size(), 3u);
        const int version = edit->DataVersion();
        ASSERT_NE(edit->Grid()->InsertRow(rows[0], true, true), nullptr);
        EXPECT_GT(edit->DataVersion(), version);
        rows.clear();
        for (TRow *row : edit->Grid()->VisibleRows())
            if (edit->Grid()->IsTableRow(row))
                rows.push_back(row);
        ASSERT_EQ(rows.size(), 4u);
        edit->Grid()->DeleteRow(rows.back(), true);
        rows.clear();
        for (TRow *row : edit->Grid()->VisibleRows())
            if (edit->Grid()->IsTableRow(row))
                rows.push_back(row);
        EXPECT_EQ(rows.size(), 3u);

        // Esc closes the table's tab and selects the one before it
        key = Qt::Key_Escape;
        edit->FormKeyDown(key, {});
        EXPECT_EQ(key, 0);
        EXPECT_EQ(edit->TabBar()->count(), 2);
        EXPECT_EQ(edit->SelectedTab(), edit->DefaultTab());

        // "TAB Проверить по схеме" on a document without an album schema docks nothing
        const qsizetype mark = m_dialogs.texts().size();
        edit->CheckXsdClick();
        EXPECT_EQ(m_dialogs.texts().mid(mark),
                  QStringList{QStringLiteral("Документ не содержит структурных ошибок")});

        // the save writes the XML and DMODIFY back
        ASSERT_EQ(edit->SaveDocument(), S_OK);
        const QVariantList stored = EvalScriptTextOrThrow(QStringLiteral("stored()")).toList();
        EXPECT_TRUE(
            stored.value(0).toString().contains(QStringLiteral("<Qty>1</Qty></Goods><Goods><Name>Стол")))
            << stored.value(0).toString().toStdString();
        EXPECT_FALSE(stored.value(0).toString().contains(QStringLiteral("Шкаф")));
        EXPECT_TRUE(stored.value(1).toBool());
    });
}

} // namespace
