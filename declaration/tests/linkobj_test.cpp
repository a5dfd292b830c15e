// SPDX-License-Identifier: GPL-3.0-or-later
// The document links of grid rows and the exporters of the XML documents module.
#include "data/client/cdstable.h"
#include "declaration/pickers/linkobj.h"
#include "framework/grids/dbgrid.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "services/python/pybridge.h"
#include "tests/support/dialoganswers.h"

#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyledItemDelegate>

#include <gtest/gtest.h>

namespace {

// UNIQ, NAME and the link fields with the suffix "_P"; `rows` rows.
std::unique_ptr<TcdsTable> LinkTable(int rows, bool withKey = true)
{
    auto t = std::make_unique<TcdsTable>();
    t->TableName = QStringLiteral("LINKS");
    // Without the key the table has no UNIQ field at all, so the same flag also guards the write
    // to UNIQ in the row loop.
    if (withKey)
        t->AddField<TIntegerField>(QStringLiteral("UNIQ"));
    t->AddField<TStringField>(QStringLiteral("NAME"), 20);
    // The five names end in the suffix that the tests pass to TLinkObj as its last argument; with
    // another suffix the link fields would not be found.
    for (const char *name : {"DOCID_P", "DOCIDTYPE_P", "ARCHID_P", "ARCHDOCID_P", "ARCHINVDOCID_P"})
        t->AddField<TStringField>(QLatin1String(name), 36);
    t->CreateDataSet();
    // UNIQ counts from 1 like RecNo, so row 2 has the key 2. With `rows` equal to 0 the loop is
    // skipped and the table is created empty. The link fields are left unset, so the rows start
    // out unlinked.
    for (int i = 1; i <= rows; ++i) {
        t->Append();
        if (withKey)
            t->FieldByName(QStringLiteral("UNIQ"))->SetAsInteger(i);
        t->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("row %1").arg(i));
        t->Post();
    }
    // Appending leaves the cursor on the last row. Tests that read the current row straight away,
    // such as the one expecting the key "1", rely on starting at the first.
    t->First();
    return t;
}

// Stands in for a set of search results. The test sets how many alternatives there are and reads
// back which keys the link object asked for.
class TFakeResults : public TLinkResults
{
public:
    int count = 0;
    QStringList keys;
    int ResultCount(const QString &key) override
    {
        keys << key;
        return count;
    }
    bool LinkDocument(const QString &key) override
    {
        // Both methods write to the same list, so a link request gets a prefix: a count query for
        // row 1 leaves "1", a link request leaves "link 1".
        keys << QStringLiteral("link ") + key;
        return true;
    }
};

// Connects a three-row table, a data source and a grid for the TLinkObj of each test. The table is
// declared before the source and the grid, so it is destroyed after both of them; a link made in a
// test body is gone before the fixture is.
class LinkObj : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The call hands back the selection function that was set before, and TearDown puts it
        // back. The lambda captures the fixture, so it must not stay installed after the test.
        m_saved = SetLinkDocumentSelection(
            [this](const QString &kind, const QString &field, const QString &text, int option, TDataSet *) {
                // One line per request, kind, field, text and option: make() leads to "OPIS
                // DOCID_P text 3". Returning true reports that a document was chosen.
                selections << QStringLiteral("%1 %2 %3 %4").arg(kind, field, text).arg(option);
                return true;
            });
        source.SetDataSet(table.get());
        grid.SetDataSource(&source);
        // Starts from a known single column, so the column counts of 2 with a link object and 1
        // without it follow from the link column alone.
        grid.ClearColumns();
        grid.AddColumn(QStringLiteral("NAME"));
        grid.resize(400, 200);
    }
    void TearDown() override { SetLinkDocumentSelection(std::move(m_saved)); }
    // Builds the object on the fixture's current table and grid. The texts and the 3 given here
    // come back in the recorded selection, so changing them changes what the menu test expects.
    std::unique_ptr<TLinkObj> make(const QString &key = QStringLiteral("UNIQ"))
    {
        return std::make_unique<TLinkObj>(QStringLiteral("OPIS"), QStringLiteral("text"), 3, table.get(),
                                          &grid, true, nullptr, 0, key, QStringLiteral("_P"));
    }
    // Writes to the current row and posts at once, without moving the cursor. A caller who wants
    // another row has to move there first.
    void set(const char *field, const QString &value)
    {
        table->Edit();
        table->FieldByName(QLatin1String(field))->SetAsString(value);
        table->Post();
    }
    QString text(const char *field) { return table->FieldByName(QLatin1String(field))->AsString(); }

    std::unique_ptr<TcdsTable> table = LinkTable(3);
    TDataSource source;
    TDBGridEh grid;
    QStringList selections;
    TDialogAnswers answers;

private:
    TLinkDocumentSelection m_saved;
};

} // namespace

// The type decides before the id: "X" gives the loaded caption with or without an id, while an id
// with type "A" is shown as linked and two empty values as not linked.
TEST(LinkStateCaption, NamesTheStateOfTheLink)
{
    EXPECT_EQ(LinkStateCaption(QString(), QString()), QStringLiteral(" (не привязан)"));
    EXPECT_EQ(LinkStateCaption(QStringLiteral("id"), QStringLiteral("A")), QStringLiteral(" (привязан)"));
    EXPECT_EQ(LinkStateCaption(QString(), QStringLiteral("X")), QStringLiteral(" (загружено)"));
    EXPECT_EQ(LinkStateCaption(QStringLiteral("id"), QStringLiteral("X")), QStringLiteral(" (загружено)"));
}

// One row of the table below: the first four members are the input for the current row and the
// link object, the last three are the expected look. An icon of -1 goes with the unlinked cell.
struct TLinkLookCase
{
    const char *docId;
    const char *type;
    // When set, the three archive key fields are filled with a dummy value, independently of the
    // document id.
    bool archiveKeys;
    bool direction;
    const char *word;
    int icon;
    bool red;
};

class LinkObjLook : public LinkObj, public ::testing::WithParamInterface<TLinkLookCase>
{
};

TEST_P(LinkObjLook, DrawsTheKindOfTheLinkedDocument)
{
    const TLinkLookCase &c = GetParam();
    // Built here and not with make(), because the direction flag, the sixth argument, varies from
    // case to case.
    TLinkObj link(QStringLiteral("OPIS"), QString(), 0, table.get(), &grid, c.direction, nullptr, 0,
                  QStringLiteral("UNIQ"), QStringLiteral("_P"));
    set("DOCID_P", QString::fromLatin1(c.docId));
    set("DOCIDTYPE_P", QString::fromLatin1(c.type));
    if (c.archiveKeys)
        for (const char *key : {"ARCHID_P", "ARCHDOCID_P", "ARCHINVDOCID_P"})
            set(key, QStringLiteral("k"));
    // The look is taken after the fields are posted, so it has to be worked out from the row as it
    // is now and not from the state at construction.
    const TLinkObj::TLinkCellLook look = link.CellLook();
    EXPECT_EQ(look.Word, QString::fromUtf8(c.word));
    EXPECT_EQ(int(look.Icon), c.icon);
    EXPECT_EQ(look.Red, c.red);
}

// Type "A" is red with the direction flag and plain without it, whereas "B" is red without it.
// Archive keys alone, with no document id, are enough for the archive word and icon 1. "X" shares
// that icon but has its own word and is red.
INSTANTIATE_TEST_SUITE_P(Kinds, LinkObjLook,
                         ::testing::Values(TLinkLookCase{"", "", false, false, "Привязать", -1, false},
                                           TLinkLookCase{"d", "", false, false, "Документ", 0, false},
                                           TLinkLookCase{"d", "A", false, true, "Архив", 1, true},
                                           TLinkLookCase{"d", "A", false, false, "Архив", 1, false},
                                           TLinkLookCase{"d", "B", false, false, "Архив", 1, true},
                                           TLinkLookCase{"", "", true, false, "Архив", 1, false},
                                           TLinkLookCase{"d", "G", false, false, "Скан", 2, false},
                                           TLinkLookCase{"d", "X", false, false, "Загружено", 1, true}));

TEST_F(LinkObj, MakesAFrozenLinkColumnAndGivesTheGridBackWhenDestroyed)
{
    // Kept for comparison: the link object installs its own delegate and must give this very one
    // back. The inner block ends the object's life before the checks that follow it.
    QAbstractItemDelegate *previous = grid.itemDelegate();
    {
        auto link = make();
        ASSERT_NE(link->LinkColumn(), nullptr);
        EXPECT_EQ(link->LinkColumn()->TitleCaption(), QStringLiteral("Ссылка"));
        EXPECT_EQ(link->LinkColumn()->Index(), 0);
        EXPECT_EQ(link->LinkColumn()->FieldName(), QStringLiteral("DOCID_P"));
        EXPECT_TRUE(link->LinkColumn()->ReadOnly());
        EXPECT_EQ(grid.ColumnCount(), 2);
        EXPECT_EQ(grid.property("FrozenCols").toInt(), 1);
        EXPECT_NE(grid.itemDelegate(), previous);
        // Only a surface to paint on; its pixels are not compared. The painter is declared after
        // the image and so ends before it, as QPainter requires.
        QImage image(200, 20, QImage::Format_ARGB32);
        QPainter painter(&image);
        link->DrawLinkCell(painter, QRect(0, 0, 80, 20), true); // draws without a linked row
    }
    EXPECT_EQ(grid.itemDelegate(), previous);
    EXPECT_EQ(grid.ColumnCount(), 1) << "the link's own column goes with it";
    EXPECT_EQ(grid.property("FrozenCols").toInt(), 0);
}

TEST_F(LinkObj, MenuFollowsTheLinkAndTheFlags)
{
    // The current row is unlinked and no click handler is set, so linking is offered while
    // unlinking, the archive and the properties are disabled. The item states are read after
    // UpdateMenu, which has to be called again after each change to the row or the flags.
    auto link = make();
    link->UpdateMenu();
    EXPECT_TRUE(link->LinkItem()->isEnabled());
    EXPECT_FALSE(link->UnlinkItem()->isEnabled());
    EXPECT_FALSE(link->ArchiveItem()->isEnabled());
    EXPECT_FALSE(link->ChooseItem()->isVisible());
    EXPECT_FALSE(link->PropertiesItem()->isEnabled());
    int properties = 0;
    // Setting the handler enables the item at once; no UpdateMenu call stands between this and the
    // check.
    link->SetOnClick([&properties] { ++properties; });
    EXPECT_TRUE(link->PropertiesItem()->isEnabled());
    link->PropertiesItem()->trigger();
    EXPECT_EQ(properties, 1);

    set("DOCID_P", QStringLiteral("scan"));
    set("DOCIDTYPE_P", QStringLiteral("G"));
    link->UpdateMenu();
    EXPECT_FALSE(link->ArchiveItem()->isEnabled()) << "a scan is neither opened nor edited";
    EXPECT_FALSE(link->EditItem()->isEnabled());
    EXPECT_TRUE(link->UnlinkItem()->isEnabled());
    EXPECT_TRUE(link->LinkItem()->isChecked());

    set("DOCIDTYPE_P", QString());
    link->NoNavigate = true;
    link->UpdateMenu();
    EXPECT_FALSE(link->ArchiveItem()->isEnabled());
    // The row still has its document id and now an empty type, so with the flag cleared the edit
    // item comes back. That shows the flag, not the row, had held the archive item disabled.
    link->NoNavigate = false;
    link->UpdateMenu();
    EXPECT_TRUE(link->EditItem()->isEnabled());

    // Checked in both states of the row: with a document the flag disables unlinking, and once the
    // id is emptied it disables linking.
    link->CanEdit = false;
    link->UpdateMenu();
    EXPECT_FALSE(link->UnlinkItem()->isEnabled());
    set("DOCID_P", QString());
    link->UpdateMenu();
    EXPECT_FALSE(link->LinkItem()->isEnabled());
    bool linked = false;
    link->OnLinked = [&linked] { linked = true; };
    // CanEdit is still false and the link item disabled, yet the double click reaches the
    // selection function. Its true result then makes OnLinked run. The list holds one entry, so no
    // earlier step of this test asked for a selection.
    link->GridDblClick();
    EXPECT_EQ(selections, QStringList{QStringLiteral("OPIS DOCID_P text 3")}) << "the selection decides";
    EXPECT_TRUE(linked);
}

TEST_F(LinkObj, UnlinkingClearsTheArchiveKeysOfEverySelectedRow)
{
    auto link = make();
    // Fills the link fields of all three rows, so that a row left alone by Unlink can be told from
    // a cleared one.
    for (int i = 0; i < 3; ++i) {
        for (const char *key : {"DOCID_P", "DOCIDTYPE_P", "ARCHID_P", "ARCHDOCID_P", "ARCHINVDOCID_P"})
            set(key, QStringLiteral("k"));
        table->Next();
    }
    table->First();
    // Rows 1 and 3 are selected while the cursor stands on row 2. Row 2 must keep its link, which
    // shows that a selection takes precedence over the current row.
    grid.SelectRecNos({1, 3});
    table->SetRecNo(2);
    link->Unlink();
    EXPECT_EQ(table->RecNo(), 2) << "back on the remembered row";
    EXPECT_TRUE(link->IsLinked());
    EXPECT_TRUE(grid.SelectedRecNos().isEmpty());
    table->First();
    EXPECT_FALSE(link->IsLinked());
    EXPECT_TRUE(text("ARCHINVDOCID_P").isEmpty());
    table->Last();
    EXPECT_FALSE(link->IsLinked());

    // ALT+BKSP in the link column unlinks the current row without the menu
    table->SetRecNo(2);
    // The shortcut belongs to the link column, so that column has to be the selected one before
    // the key is sent. No rows are selected any more, so the current row 2 is the target.
    grid.SetSelectedIndex(link->LinkColumn()->Index());
    QTest::keyClick(&grid, Qt::Key_Backspace, Qt::AltModifier);
    EXPECT_FALSE(link->IsLinked());
    EXPECT_FALSE(link->Menu()->isVisible());
}

TEST_F(LinkObj, AClickOpensTheMenuOnlyUnderAnUnlinkedCell)
{
    auto link = make();
    grid.show();
    grid.SetSelectedIndex(link->LinkColumn()->Index());
    link->GridCellClick();
    EXPECT_TRUE(link->Menu()->isVisible());
    // Hidden by hand, so the next visibility check can only see a menu opened by the second click.
    link->Menu()->hide();
    set("DOCID_P", QStringLiteral("d"));
    link->GridCellClick();
    EXPECT_FALSE(link->Menu()->isVisible()) << "a linked cell is only selected";
}

TEST_F(LinkObj, TheResultsOfferAlternativesByTheRowsKey)
{
    auto link = make();
    // Shared ownership lets the test go on changing the count and reading the keys after the link
    // object has been given the results.
    auto results = std::make_shared<TFakeResults>();
    link->SetValue(results);
    // The counts cover the Russian plural forms: 1 takes the singular, 3 the form for few, 5 the
    // form for many. With 0 the cell falls back to the word of an unlinked row, and the choose
    // item is hidden.
    for (auto [count, word] :
         {std::pair{3, "3 варианта"}, {5, "5 вариантов"}, {1, "1 вариант"}, {0, "Привязать"}}) {
        results->count = count;
        EXPECT_EQ(link->CellLook().Word, QString::fromUtf8(word));
        link->UpdateMenu();
        EXPECT_EQ(link->ChooseItem()->isVisible(), count >= 1);
    }
    EXPECT_EQ(results->keys.value(0), QStringLiteral("1")) << "the UNIQ of the current row";
    // The loop ended with a count of 0, and the fake is still asked to link, with the key of row
    // 1.
    link->ChooseFromResults();
    EXPECT_TRUE(results->keys.contains(QStringLiteral("link 1")));
}

TEST(LinkObjResults, AResultsObjectWithoutItsKeyFieldOffersNothing)
{
    auto table = LinkTable(1, false);
    TDataSource source;
    source.SetDataSet(table.get());
    TDBGridEh grid;
    grid.SetDataSource(&source);
    TLinkObj link(QStringLiteral("OPIS"), QString(), 0, table.get(), &grid, false, nullptr, 0,
                  QStringLiteral("UNIQ"), QStringLiteral("_P"));
    auto results = std::make_shared<TFakeResults>();
    // The fake would offer four alternatives, so the 0 expected from ResultCount comes from the
    // link object finding no key field, not from the results.
    results->count = 4;
    link.SetValue(results);
    EXPECT_EQ(link.ResultCount(), 0);
    EXPECT_EQ(link.CellLook().Word, QStringLiteral("Привязать"));
    link.ChooseFromResults();
    EXPECT_TRUE(results->keys.contains(QStringLiteral("link "))) << "asked with an empty key, no crash";
}

TEST(LinkObjMissingFields, ATableWithoutLinkFieldsGetsNoColumnAndNoCrash)
{
    TcdsTable table;
    table.AddField<TStringField>(QStringLiteral("NAME"), 20);
    table.CreateDataSet();
    TDataSource source;
    source.SetDataSet(&table);
    TDBGridEh grid;
    grid.SetDataSource(&source);
    // Neither the key field "ID" nor the link fields exist in this table. The calls below have to
    // return normally with nothing to read or write, and the menu must not offer unlinking.
    TLinkObj link(QStringLiteral("OPIS"), QString(), 0, &table, &grid, false, nullptr, 0,
                  QStringLiteral("ID"), QString());
    EXPECT_EQ(link.LinkColumn(), nullptr);
    EXPECT_FALSE(link.IsLinked());
    link.Unlink();
    link.Link();
    link.UpdateMenu();
    EXPECT_FALSE(link.UnlinkItem()->isEnabled());
}

// --- the exporters ---

class XmlDocsExport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString bin = qEnvironmentVariable("DECLDESK_BIN_DIR");
        // A fatal failure here skips the test body, but TearDown still runs, which is why it
        // checks for Python first.
        ASSERT_TRUE(StartPythonEngine(bin)) << PythonStartError().toStdString();
        // The interpreter lives on between tests while SetUp runs for each of them; the check
        // keeps the folder from being added to the path twice.
        RunScriptTextOrThrow(QStringLiteral("import sys\nif '%1' not in sys.path: sys.path.insert(0, '%1')\n")
                                 .arg(bin + QStringLiteral("/plib")));
        // The fake module is entered both in sys.modules and as an attribute of its package, so an
        // import and a plain attribute access find the same object. Its call list is created anew
        // in each SetUp, so the tests do not see one another's entries.
        RunScriptTextOrThrow(
            QStringLiteral("import sys, types\n"
                           "import gtd.modules.xmldocs\n"
                           "m = types.ModuleType('gtd.modules.xmldocs.importfrom')\n"
                           "m.calls = []\n"
                           "class _E:\n"
                           "    def startunload(self): m.calls.append('start')\n"
                           "    def starttable(self, t): m.calls.append('table ' + t)\n"
                           "    def startrecord(self, t): m.calls.append('record ' + t)\n"
                           "    def setfield(self, t, f, v): m.calls.append('%s.%s=%s' % (t, f, v))\n"
                           "    def endunload(self): m.calls.append('end')\n"
                           "m.tir = lambda: _E()\n"
                           "m.nothing = lambda: None\n"
                           "sys.modules['gtd.modules.xmldocs.importfrom'] = m\n"
                           "gtd.modules.xmldocs.importfrom = m\n"));
    }
    void TearDown() override
    {
        if (!PythonAvailable())
            return;
        // Undoes both registrations. The default given to pop lets this pass when SetUp stopped
        // before entering the module.
        RunScriptTextOrThrow(
            QStringLiteral("import sys\nsys.modules.pop('gtd.modules.xmldocs.importfrom', None)\n"
                           "import gtd.modules.xmldocs\n"
                           "gtd.modules.xmldocs.__dict__.pop('importfrom', None)\n"));
    }
    QStringList calls()
    {
        return EvalScriptTextOrThrow(
                   QStringLiteral("__import__('sys').modules['gtd.modules.xmldocs.importfrom'].calls"))
            .toStringList();
    }
};

TEST_F(XmlDocsExport, HandsTheMastersRowAndEveryDetailRow)
{
    auto master = LinkTable(2);
    // Moves the master off its first row, so that UNIQ=2 in the result can only come from the
    // current row.
    master->Last();
    auto detail = LinkTable(0);
    EXPECT_TRUE(XmlDocsHasFunction(QStringLiteral("tir")));
    EXPECT_FALSE(XmlDocsHasFunction(QStringLiteral("absent")));
    ASSERT_TRUE(XmlDocsImport(QStringLiteral("tir"), master.get(), detail.get()));
    const QStringList got = calls();
    EXPECT_EQ(got.first(), QStringLiteral("start"));
    EXPECT_EQ(got.value(1), QStringLiteral("table TIR"));
    EXPECT_EQ(got.value(2), QStringLiteral("record TIR"));
    EXPECT_EQ(got.value(3), QStringLiteral("TIR.UNIQ=2")) << "the master's current row, names upper-case";
    // The master has two rows but gives one record, unlike the detail, whose rows are all handed
    // over in the next test.
    EXPECT_EQ(got.count(QStringLiteral("record TIR")), 1);
    EXPECT_EQ(got.value(got.size() - 2), QStringLiteral("table TIR_D")) << "an empty detail: no record";
    EXPECT_EQ(got.last(), QStringLiteral("end"));

    // The function exists in the module but returns None where an exporter object is expected, and
    // the import reports that as false.
    EXPECT_FALSE(XmlDocsImport(QStringLiteral("nothing"), master.get(), detail.get())) << "None: no exporter";
}

TEST_F(XmlDocsExport, EveryRowOfTheDetailIsARecord)
{
    auto master = LinkTable(1);
    auto detail = LinkTable(3);
    ASSERT_TRUE(XmlDocsImport(QStringLiteral("tir"), master.get(), detail.get()));
    // The detail's name is the function name in upper case with "_D" added, and its three rows
    // give three records.
    EXPECT_EQ(calls().count(QStringLiteral("record TIR_D")), 3);
}
