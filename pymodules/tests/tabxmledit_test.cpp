// SPDX-License-Identifier: GPL-3.0-or-later
// The tabbed XML editor as the broker reaches it: a linked document's request
// to the main window opens a document of the XML document base in
// "Редактирование документа", with the program's own document model.
#include "pymodules/zrnxmldocs/pytabxmledit.h"

#include "declaration/pickers/linkobj.h"
#include "declaration/tests/program_fixture.h"
#include "framework/windows/dockpanel.h"
#include "pymodules/zrnxmldocs/xsderrors.h"
#include "pymodules/zrnxmldocs/zrnxmldocs.h"
#include "services/config/zrn_configmanager.h"
#include "services/startup/startup.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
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
        // F1 in the grid: the window's help topic; the navigation panel above, the log hidden
        edit->Grid()->setFocus();
        QString helpFile;
        int command = 0, data = 0;
        ASSERT_TRUE(edit->GetHelpContext(helpFile, command, data));
        EXPECT_EQ(data, 9000);
        ASSERT_NE(edit->findChild<QWidget *>(QStringLiteral("pNav")), nullptr);
        EXPECT_EQ(edit->findChild<QWidget *>(QStringLiteral("pNav"))->height(),
                  23 * edit->ScalePercent() / 100);
        EXPECT_TRUE(edit->findChild<QWidget *>(QStringLiteral("mLog"))->isHidden());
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
        if (!qEnvironmentVariable("TABXML_SHOT").isEmpty())
            main->grab().save(qEnvironmentVariable("TABXML_SHOT"));
        EXPECT_EQ(edit->SelectedTab()->ViewType, xvtTableV1);
        EXPECT_EQ(edit->Grid()->ViewType(), xvtTableV1);

        // a row added and the last one deleted: the document changes, the version moves on
        using TRow = TZRNXmlTree::TRow;
        std::vector<TRow *> rows;
        for (TRow *row : edit->Grid()->VisibleRows())
            if (edit->Grid()->IsTableRow(row))
                rows.push_back(row);
        ASSERT_EQ(rows.size(), 3u);
        // the cell popup of a table row: the row commands and the table's Excel load
        ASSERT_TRUE(edit->BuildCellPopup(edit->Grid(), rows[1], 1));
        for (const char *name : {"pmiAddTableRowLast", "pmiCloneTableRowBefore", "pmiDeleteTableRow",
                                 "pmiLoadTableFromExcel", "pmiNodeProperty"})
            EXPECT_TRUE(edit->PopupAction(QLatin1String(name))->isVisible()) << name;
        EXPECT_FALSE(edit->PopupAction(QStringLiteral("pmiDeleteSelectedTableRows"))->isVisible())
            << "one row selected";
        EXPECT_FALSE(edit->PopupAction(QStringLiteral("pmiSelectFromDict"))->isVisible());
        EXPECT_TRUE(edit->PopupAction(QStringLiteral("pmiLoadTableFromExcel"))
                        ->text()
                        .startsWith(QStringLiteral("Загрузить из Excel в таблицу \"")));
        // the scripts' items for the cell's element follow the plain ones, and go with the next popup
        RunScriptTextOrThrow(QStringLiteral(
            "from gtd.modules.xmldocs.document import XmlDocument\n"
            "class Item:\n"
            "    def __init__(self, caption, items=()):\n"
            "        self.caption = self.init_caption = caption\n"
            "        self.items = list(items)\n"
            "        self.shortcut, self.imageindex, self.init_hint = '', -1, ''\n"
            "        self.init_enabled, self.init_visible, self.init_checked = True, True, False\n"
            "        self.displaymode = self.groupindex = 0\n"
            "    itemcount = property(lambda self: len(self.items))\n"
            "    def getitem(self, i): return self.items[i]\n"
            "    def doclick(self, item): pass\n"
            "asked = []\n"
            "def _popup(self, node, hasselectfromdict=False):\n"
            "    asked.append((node.getlocalname(), hasselectfromdict))\n"
            "    return Item('', [Item('Печать ' + node.getlocalname())])\n"
            "_plain_popup = XmlDocument.get_popupmenu\n"
            "XmlDocument.get_popupmenu = _popup\n"));
        const auto scriptItems = [&] {
            QStringList texts;
            for (QAction *action : edit->CellPopup()->actions())
                if (action->text().startsWith(u"Печать "))
                    texts << action->text();
            return texts;
        };
        ASSERT_TRUE(edit->BuildCellPopup(edit->Grid(), rows[1], 1));
        ASSERT_TRUE(edit->BuildCellPopup(edit->Grid(), rows[1], 2));
        RunScriptTextOrThrow(QStringLiteral("XmlDocument.get_popupmenu = _plain_popup"));
        EXPECT_NE(edit->PopupMenuManager(), nullptr);
        EXPECT_EQ(scriptItems(), QStringList{QStringLiteral("Печать Qty")}) << "the last popup's only";
        EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("asked")).toList(),
                  (QVariantList{QVariantList{"Name", false}, QVariantList{"Qty", false}}));
        ASSERT_TRUE(edit->BuildCellPopup(edit->Grid(), rows[1], 1));
        EXPECT_TRUE(scriptItems().isEmpty());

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

// The document model's errors and tabs opened by hand: the album schema named
// by the namespace (its check stubbed), "Список ошибок" docked and an error's
// element found in its tab; tabs of occurrences after a deletion.
TEST_F(TabXmlEditProgram, SchemaErrorsAreListedAndFoundAndTabsFollowDeletions)
{
    run([&](TfmMain *main) {
        RunScriptTextOrThrow(QStringLiteral(
            "import zrnxmldocs as z\n"
            "from gtd.modules.xmldocs.document import XmlDocument, XmlOwner\n"
            "ns = 'urn:customs.ru:Information:CustomsDocuments:ESADout_CU:5.23.0'\n"
            "asked = []\n"
            "def check(text, schema):\n"
            "    asked.append(schema)\n"
            "    return [(1, '/ESADout_CU/Goods[2]/Name', 'нет наименования'),\n"
            "            (1, '/ESADout_CU/Goods[1]/Qty', 'не число'), (1, '/ESADout_CU/Number', 'пусто')]\n"
            "doc = XmlDocument(validate=check)\n"
            "z.showxml(doc, XmlOwner(), '<ESADout_CU "
            "xmlns=\"%s\"><Number/><Goods><Name>a</Name><Qty>x</Qty></Goods>'\n"
            "          "
            "'<Goods><Name/><Qty>2</Qty></Goods><Goods><Name>c</Name><Qty>3</Qty></Goods></ESADout_CU>' % "
            "ns, 0)\n"));
        auto *edit = dynamic_cast<TfmTabXMLEdit *>(main->CurrentWindow());
        ASSERT_NE(edit, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("asked[0]")).toString(),
                  QStringLiteral("ESADout_CU.xsd"));
        edit->CheckXsdClick();
        auto *errors = edit->WindowDock()->findChild<TfmXSDErrors *>();
        ASSERT_NE(errors, nullptr);
        EXPECT_TRUE(edit->WindowDock()->isVisibleTo(edit));
        EXPECT_EQ(errors->ErrorQty()->text(), QStringLiteral("Количество ошибок: 3."));
        ASSERT_EQ(errors->Grid()->rowCount(), 3);
        EXPECT_EQ(errors->Grid()->item(0, 2)->text(), QStringLiteral("нет наименования"));
        EXPECT_EQ(errors->Grid()->item(0, 0)->background().color(), QColor(255, 146, 73));
        // Enter on an error inside the table of goods: the form of the root holds it
        errors->Grid()->setCurrentCell(0, 1);
        QTest::keyClick(errors->Grid(), Qt::Key_Return);
        QTest::qWait(20);
        const std::optional<TXTreeXPath2> focused = edit->Grid()->GetCurrentPath();
        EXPECT_EQ(edit->SelectedTab(), edit->DefaultTab());
        ASSERT_TRUE(focused);
        EXPECT_EQ(focused->Names(focused->Count() - 1), QStringLiteral("Name"));
        EXPECT_EQ(focused->Positions(1), 1) << "the second occurrence of Goods";

        // tabs of the second and third occurrences; the pending one deleted before its selection
        const auto goods = [](int position) {
            TXTreeXPath2 path;
            path.Add(QStringLiteral("ESADout_CU"), 0);
            path.Add(QStringLiteral("Goods"), position);
            return path;
        };
        TXmlTabBarItem *second = edit->FindOrAddTab(xvtFlow, goods(1));
        TXmlTabBarItem *third = edit->FindOrAddTab(xvtFlow, goods(2));
        EXPECT_EQ(edit->FindOrAddTab(xvtFlow, goods(2)), third) << "the same view twice is one tab";
        edit->PostSelectTab(second);
        edit->TabBar()->DeleteTab(edit->TabBar()->IndexOf(second));
        QTest::qWait(20);
        EXPECT_EQ(edit->PendingTab(), nullptr);
        EXPECT_EQ(edit->SelectedTab(), edit->DefaultTab());
        // the first occurrence deleted: the third's tab now shows the second position
        TXmlTabBarItem *firstTab = edit->FindOrAddTab(xvtFlow, goods(0));
        const TPyObject first =
            EvalScriptObjectOrThrow(QStringLiteral("doc.root_node().getbyindex('Goods', 0)"));
        edit->Grid()->OnBeforeDeleteNode(first);
        EXPECT_EQ(edit->TabBar()->IndexOf(firstTab), -1);
        EXPECT_EQ(third->RootPath.Positions(1), 1);
        EXPECT_EQ(edit->TabBar()->count(), 3);
    });
}

// Bad input: XML that is not well-formed is said so and opens nothing; a read-only
// owner offers no row commands and the model refuses to write.
// The default model takes the facets of the album schema the root's namespace
// names from the album tables the program carries; an unknown namespace has none.
TEST_F(TabXmlEditProgram, TheAlbumSchemaGivesTheElementsTheirFacets)
{
    run([&](TfmMain *) {
        RunScriptTextOrThrow(QStringLiteral(
            "from gtd.modules.xmldocs.document import XmlDocument\n"
            "def facts(namespace):\n"
            "    doc = XmlDocument()\n"
            "    doc.init_xml('<ESADout_CU "
            "xmlns=\"%s\"><DocumentID>1</DocumentID><ESADout_CUGoodsShipment>'\n"
            "        '<ESADout_CUGoods><GoodsDescription>x</GoodsDescription></ESADout_CUGoods>'\n"
            "        '</ESADout_CUGoodsShipment></ESADout_CU>' % namespace)\n"
            "    r = doc.root_node()\n"
            "    goods = r.getbyindex('ESADout_CUGoodsShipment', 0).getbyindex('ESADout_CUGoods', 0)\n"
            "    text = goods.getbyindex('GoodsDescription', 0)\n"
            "    number = r.getbyindex('DocumentID', 0)\n"
            "    return [number.get_maxlength(), doc.editor.get_node_required(number), "
            "goods.get_maxoccurs(),\n"
            "            doc.get_node_cycle(goods), text.get_maxoccurs(), text.get_maxlength(),\n"
            "            doc.editor.get_node_required(text)]\n"));
        EXPECT_EQ(
            EvalScriptTextOrThrow(
                QStringLiteral("facts('urn:customs.ru:Information:CustomsDocuments:ESADout_CU:5.23.0')"))
                .toList(),
            (QVariantList{36, true, -1, true, 4, 250, false}))
            << "the document number of the base type, the goods unbounded, the description 4 x 250";
        // another namespace, or another version of the album: none
        for (const char *other :
             {"urn:example:other", "urn:customs.ru:Information:CustomsDocuments:ESADout_CU:5.22.0"})
            EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("facts('%1')").arg(QLatin1String(other))).toList(),
                      (QVariantList{0, false, 1, false, 1, 0, false}))
                << other;
    });
}

TEST_F(TabXmlEditProgram, BrokenXmlAndAReadOnlyOwner)
{
    run([&](TfmMain *main) {
        RunScriptTextOrThrow(QStringLiteral("import zrnxmldocs as z\n"
                                            "from gtd.modules.xmldocs.document import XmlDocument, XmlOwner\n"
                                            "z.showxml(XmlDocument(), XmlOwner(), '<a><b></a>', 0)\n"));
        EXPECT_EQ(dynamic_cast<TfmTabXMLEdit *>(main->CurrentWindow()), nullptr);
        ASSERT_FALSE(m_dialogs.texts().isEmpty());
        EXPECT_TRUE(m_dialogs.texts().last().startsWith(QStringLiteral("Документ XML не разобран")))
            << m_dialogs.texts().last().toStdString();

        RunScriptTextOrThrow(QStringLiteral("doc = XmlDocument()\n"
                                            "z.showxml(doc, XmlOwner(can_update=False), "
                                            "'<r><t><c>1</c></t><t><c>2</c></t></r>', 0)\n"));
        auto *edit = dynamic_cast<TfmTabXMLEdit *>(main->CurrentWindow());
        ASSERT_NE(edit, nullptr);
        EXPECT_TRUE(edit->GetReadOnly());
        EXPECT_EQ(edit->GetCaptionPart(TfmBaseXMLEdit::cpReadOnly), QStringLiteral("ТОЛЬКО ДЛЯ ЧТЕНИЯ"));
        TXTreeXPath2 table;
        table.Add(QStringLiteral("r"), 0);
        table.Add(QStringLiteral("t"), -1);
        edit->SelectTab(edit->FindOrAddTab(xvtTableV1, table));
        bool anyTableRow = false;
        for (TZRNXmlTree::TRow *row : edit->Grid()->VisibleRows())
            anyTableRow = anyTableRow || edit->Grid()->IsTableRow(row);
        EXPECT_FALSE(anyTableRow) << "no row commands for a read-only owner";
        EXPECT_THROW(RunScriptTextOrThrow(QStringLiteral(
                         "doc.root_node().getbyindex('t', 0).getbyindex('c', 0).set_value('9')")),
                     EPythonError);

        // the window scaled: the tab bar's five fonts by the same ratio, the tabs taller
        const qreal fontSize = edit->TabBar()->Painter().Font.pointSizeF();
        const qreal subtitleSize = edit->TabBar()->Painter().SelectedSubtitleFont.pointSizeF();
        const int tabHeight = edit->TabBar()->Painter().TabHeightFor(edit->TabBar());
        edit->SetScalePercent(edit->ScalePercent() * 3 / 2);
        EXPECT_DOUBLE_EQ(edit->TabBar()->Painter().Font.pointSizeF(), fontSize * 3 / 2);
        EXPECT_DOUBLE_EQ(edit->TabBar()->Painter().SelectedSubtitleFont.pointSizeF(), subtitleSize * 3 / 2);
        EXPECT_GT(edit->TabBar()->Painter().TabHeightFor(edit->TabBar()), tabHeight);

        // "ЦветВыделеннойЗаписи": a component-library colour, else the highlight colour
        const QColor highlight = QApplication::palette().color(QPalette::Highlight);
        ComPtr<IZRNConfig> config = MakeCom<TZRNConfigManager>(DefaultConfigKey()).As<IZRNConfig>();
        const std::pair<const char *, QColor> colours[] = {
            {"255", QColor(255, 0, 0)}, {"16711680", QColor(0, 0, 255)},
            {"красный", highlight},     {"", highlight},
            {"-16777203", highlight},
        };
        for (const auto &[text, colour] : colours) {
            config->WriteString(QStringLiteral("Настройки\\Прочие"), QStringLiteral("ЦветВыделеннойЗаписи"),
                                QString::fromUtf8(text));
            edit->CreateItemManagers(config.get());
            EXPECT_EQ(edit->SelectedRecordColor(), colour) << text;
            EXPECT_EQ(edit->Grid()->palette().color(QPalette::Highlight), colour) << text;
        }
    });
}

} // namespace

namespace {

// The tab bar's geometry: one or two text lines, captions cut to two thirds
// of the bar, the picture-only settings tab, the cross only on closable tabs.
TEST(XmlTabBar, TabsAreMeasuredByTheirLinesCaptionsPicturesAndCrosses)
{
    TXmlTabBar bar;
    bar.resize(300, 40);
    const TXmlTabBarPainter &p = bar.Painter();
    const int line = QFontMetrics(p.SelectedFont).height() + 2;
    const auto add = [&](const QString &caption, bool closable, bool subtitle) {
        auto item = std::make_unique<TXmlTabBarItem>();
        item->TabCaption = caption;
        item->Closable = closable;
        item->HasSubtitle = subtitle;
        item->ViewType = xvtFlow;
        return bar.AddTab(std::move(item), caption);
    };
    const int settings = add(QString(), false, false);
    bar.setTabIcon(settings, QIcon(QStringLiteral(":/xmldocs/settingstab.png")));
    EXPECT_EQ(p.TabHeightFor(&bar), line + 2);
    EXPECT_EQ(bar.tabRect(settings).width(), 3 + bar.iconSize().width() + 4);
    const int fixed = add(QStringLiteral("Товар"), false, false);
    const int open = add(QStringLiteral("Товар"), true, false);
    EXPECT_EQ(bar.tabRect(open).width() - bar.tabRect(fixed).width(), 12 + 4)
        << "the cross of a closable tab";
    const int wide = add(QString(200, u'Ш'), false, false);
    EXPECT_EQ(bar.tabRect(wide).width(), 300 * 2 / 3 + 2 * 4 + 3);
    add(QStringLiteral("Запись"), true, true);
    EXPECT_EQ(p.TabHeightFor(&bar), 2 * line + 2);
    QPixmap shot(bar.size());
    bar.render(&shot);
    EXPECT_EQ(bar.height(), 2 * line + 2 + 10);
}

} // namespace
