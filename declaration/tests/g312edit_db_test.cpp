// SPDX-License-Identifier: GPL-3.0-or-later
// The goods description editor of box 31 on a declaration stored in the
// workplace's SQLite database: groups and their 250-character slices, the
// numbering, moves, the summary, the modal loop, the adjustment's variant,
// the short goods reference and the permit documents of a row.
#include "declaration/goods/g312edit.h"
#include "declaration/goods/shortgoods.h"
#include "declaration/editors/valuechoice.h"
#include "declaration/model/dd.h"
#include "declaration/model/phrases.h"
#include "declaration/model/settingstypes.h"
#include "declaration/tests/dm_fixture.h"
#include "declaration/windows/gtdwindow.h"
#include "framework/controls/gpanel.h"

#include "framework/dialogs/dialogservice.h"
#include "framework/grids/dbgrid.h"
#include "framework/util/strutils.h"
#include "platform/db/dberrors.h"
#include "tests/support/expectthrow.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>

namespace {

// Drives the goods description editor on a stored declaration with four goods items, once on
// SQLite and once on PostgreSQL, chosen by the suite parameter. SetUp() replaces the editor's
// outside services with fakes and stores the declaration; a test then writes rows straight into
// the tables, opens the editor, works through its datasets and commands, and reads the tables back
// with column(). Dialogs get answers queued beforehand, and modal windows are run by functions the
// test installs. A derived fixture does the same for the tables of the adjustments.
const QString s_g312Nd = QStringLiteral("10702020/100125/0000312");

// The row texts of the preview as "G32G/UNIQ" (the print order is the print texts').
class TG312FakePrinter : public IG31RowPrinter
{
public:
    // Returns the maker field alone, so a preview text tells which rows it was built from.
    QString RowText(TDataSet *rows) override
    {
        return rows->FieldByName(QStringLiteral("G31_11"))->AsString();
    }
    QString Serials(int, int, int) override { return QString(); }
    QString PermitDocuments(const QString &) override { return QString(); }
    // The two separators differ so that the levels of a preview can be told apart: in "НОУТБУК 1;
    // 1: Ноутбуки, ACME" the semicolon ends the name and the comma stands inside group 1.
    QString ItemSeparator() override { return QStringLiteral("; "); }
    QString PartSeparator() override { return QStringLiteral(", "); }
    int GroupLimit() override { return 10; }
    int LengthLimit() override { return 0; }
};

class G312EditDb : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (GetParam())
            DECLDESK_REQUIRE_PG();
        // The whole set is saved before the first replacement and put back by TearDown(), so a
        // test may replace further services without restoring them itself.
        m_saved = G312Services();
        G312Services().CreateRowPrinter = [](const QString &, int) {
            return std::unique_ptr<IG31RowPrinter>(std::make_unique<TG312FakePrinter>());
        };
        // The text depends on the goods item's number alone. G312 is empty after SetUp(), so
        // finding "ТЕКСТ 1" there proves that the editor rebuilt the text of item 1.
        G312Services().GoodsDescriptionText = [](const QString &, int, int g32) {
            return QStringLiteral("ТЕКСТ %1").arg(g32);
        };
        G312Services().FillQuantityG315A = [](TDataSet *, int) {};
        G312Services().FillG42FromTovg = [](TDataSet *, int) {};
        // Records the points in the order they are asked for; the modal loop test compares the
        // list.
        G312Services().EditOutsidePoint = [this](int point) { points << point; };
        Tdm &m = *w.dm;
        m.Decl->Open();
        for (TcdsTable *t : {m.DCLDINFO, m.TOVG, m.tovg_sn, m.TOVG_G44, m.Decl_G44})
            if (!t->Active())
                t->Open();
        // Has to stay paired with the PopChangeLock() after the appends, so that the lock does not
        // reach into the tests.
        m.PushChangeLock(true);
        TDmWorkplace::append(m.Decl, {{QStringLiteral("ND"), s_g312Nd}, {QStringLiteral("TYP_DCL"), 10}});
        TDmWorkplace::append(m.decl_reg, {{QStringLiteral("ND"), s_g312Nd}});
        // Four items with different codes and names: item 1 gets the code 847130001 and the name
        // "НОУТБУК 1", which the window titles, previews and export lines expect. Items 2 to 4
        // serve the tests that change the item or export every one.
        for (int g32 = 1; g32 <= 4; ++g32)
            TDmWorkplace::append(m.Doblist,
                                 {{QStringLiteral("ND"), s_g312Nd},
                                  {QStringLiteral("G32"), g32},
                                  {QStringLiteral("G33"), QStringLiteral("84713000%1").arg(g32)},
                                  {QStringLiteral("G312C"), QStringLiteral("НОУТБУК %1").arg(g32)}});
        m.PopChangeLock();
        // Leaves the shared tables on the test's declaration and on goods item 1. Tests that read
        // or edit Doblist without a Locate() of their own depend on this position.
        ASSERT_TRUE(m.LocateDecl(s_g312Nd));
        ASSERT_TRUE(m.Doblist->Locate(QStringLiteral("G32"), 1));
    }
    void TearDown() override { G312Services() = m_saved; }

    // A characteristics row straight into the database.
    void row(int g32, int group, int uniq, const QString &maker = QString(), const QString &unit = QString(),
             double qty = 0)
    {
        // RECORDID is made of the goods item and UNIQ, without the group: row(1, 1, 2) gets
        // {R1-2}, the key by which a test links permit documents to the row. An empty unit is
        // written as NULL without quotes, any other one inside quotes, so that both fit the same
        // place of the statement.
        w.exec(w.dm->TOVG,
               QStringLiteral("INSERT INTO \"TOVG\" (\"ND\", \"G32\", \"G32G\", \"UNIQ\", \"RECORDID\", "
                              "\"G31_11\", \"CODE_EDI\", \"KOLVO\") VALUES ('%1', %2, %3, %4, '{R%2-%4}', "
                              "'%5', %6, %7)")
                   .arg(s_g312Nd)
                   .arg(g32)
                   .arg(group)
                   .arg(uniq)
                   .arg(maker, unit.isEmpty() ? QStringLiteral("NULL") : u'\'' + unit + u'\'')
                   .arg(qty));
    }
    void serial(int g32, int group, int uniq, const QString &sn)
    {
        // A serial is tied to its row by goods item, group and UNIQ, so the caller has to repeat
        // the numbers given to row(). The counter is raised before use, so the first serial of a
        // test gets UNIQSN 1.
        w.exec(w.dm->tovg_sn,
               QStringLiteral("INSERT INTO \"TOVG_SN\" (\"ND\", \"G32\", \"G32G\", \"UNIQ\", \"SN\", "
                              "\"UNIQSN\") VALUES ('%1', %2, %3, %4, '%5', %6)")
                   .arg(s_g312Nd)
                   .arg(g32)
                   .arg(group)
                   .arg(uniq)
                   .arg(sn)
                   .arg(++serialNumber));
    }
    int serialNumber = 0; // UNIQSN of the serials above, in the order they come
    void description(int g32, int group, const QString &text)
    {
        // Writes one record, hence one slice; a text for this helper should stay within 250
        // characters. NGR '31' and TYP_NGR 'G1' are the same pair that names the field of a group
        // description in the phrases test.
        w.exec(w.dm->DCLDINFO,
               QStringLiteral("INSERT INTO \"DCLDINFO\" (\"ND\", \"G32\", \"NGR\", \"TYP_NGR\", "
                              "\"G32G\", \"TEXT1\") VALUES ('%1', %2, '31', 'G1', %3, '%4')")
                   .arg(s_g312Nd)
                   .arg(g32)
                   .arg(group)
                   .arg(text));
    }
    // "G32G:column" of the item's rows of a table (of adjustment npp when
    // given), in the order G32G, then the column.
    QStringList column(const char *table, const char *name, int g32 = 1, int npp = 0)
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(w.dm->TOVG);
        q->ConvertQuotes = false;
        // With npp 0 no condition on NPP is added, as for the declaration's own tables; 2 adds AND
        // "NPP" = 2. Sorting by group and then by the column itself makes the result independent
        // of the order in which rows were stored, so group 3 with the makers D and C comes out as
        // 3:C, 3:D.
        q->SetSQLText(
            QStringLiteral("SELECT \"G32G\", \"%1\" FROM \"%2\" WHERE \"ND\" = :ND AND \"G32\" = :G32%3 "
                           "ORDER BY \"G32G\", \"%1\"")
                .arg(QLatin1String(name), QLatin1String(table),
                     npp ? QStringLiteral(" AND \"NPP\" = %1").arg(npp) : QString()));
        q->ParamByName(QStringLiteral("ND"))->SetValue(s_g312Nd);
        q->ParamByName(QStringLiteral("G32"))->SetValue(g32);
        q->Open();
        QStringList out;
        for (q->First(); !q->Eof(); q->Next())
            out << q->Fields(0)->AsString() + u':' + q->Fields(1)->AsString();
        return out;
    }
    // The declaration locked by another workplace; false when the lock service does not hold it.
    bool lockElsewhere()
    {
        Tdm &m = *w.dm;
        m.PushChangeLock(true);
        m.Decl->Edit();
        m.Decl->FieldByName(QStringLiteral("BLOCK"))->SetAsString(QStringLiteral("другое место"));
        m.Decl->Post();
        m.PopChangeLock();
        // The stored mark is not taken as proof of a lock. The tests skip themselves when this
        // answers false, since an unlocked declaration would fail their checks for another reason.
        return m.IsDeclBlocked(s_g312Nd);
    }
    // Takes the steps in the order used throughout: constructor, Construct2(), then
    // SetGoodsItem(), after which the item's rows are there. What the editor is to find must be in
    // the tables before the call. A test that needs a setting between the last two steps builds
    // the window itself.
    std::unique_ptr<TfmG312DCLEdit> open(int g32 = 1)
    {
        auto e = std::make_unique<TfmG312DCLEdit>(nullptr, s_g312Nd, 0, g32, true);
        e->Construct2();
        e->SetGoodsItem(g32);
        return e;
    }

    // the parameter: the database on the run's PostgreSQL server, else SQLite
    std::unique_ptr<TPgDataDatabase> pg =
        GetParam() && PgTestServerAvailable() ? std::make_unique<TPgDataDatabase>("g312_data_") : nullptr;
    // Declared after pg on purpose: members are built in this order and destroyed in reverse, so
    // the database object exists when the workplace is configured from it and outlives the
    // workplace. Without pg the workplace gets an empty function and stays on SQLite.
    TDmWorkplace w{pg ? pg->Configure() : std::function<void(IZRNConfig *)>{}};
    TDialogAnswers answers;
    TG312Services m_saved;
    QList<int> points;
};

TEST_P(G312EditDb, EmptyItemOpensEmptyAndFirstRowIsGroupOne)
{
    auto e = open();
    EXPECT_EQ(e->Rows()->RecordCount(), 0);
    EXPECT_TRUE(e->Groups()->IsEmpty());
    EXPECT_EQ(e->windowTitle(), QStringLiteral("Описание и характеристики товара (Товар 1 - 847130001)"));
    // Starts a record that is still being edited; it is in the table after Post(). The test sets
    // no numbers, so the 1:1 read back shows that the editor gave the first row of an empty item
    // group 1 and UNIQ 1.
    e->AddCharacteristic();
    e->Rows()->FieldByName(QStringLiteral("G31_11"))->SetAsString(QStringLiteral("ACME"));
    e->Rows()->Post();
    EXPECT_EQ(column("TOVG", "UNIQ"), QStringList{QStringLiteral("1:1")});
}

TEST_P(G312EditDb, NewRowsOpenGroupsJoinTheCurrentOneOrTakeTheFilter)
{
    row(1, 1, 1, QStringLiteral("A"));
    row(1, 2, 2, QStringLiteral("B"));
    auto e = open();
    e->AddCharacteristic(); // after the last row's group
    e->Rows()->Post();
    // The last row stood in group 2, so the appended one opens group 3.
    EXPECT_EQ(column("TOVG", "UNIQ"), (QStringList{"1:1", "2:2", "3:3"}));
    ASSERT_TRUE(e->Rows()->Locate(QStringLiteral("UNIQ"), 1));
    e->Rows()->Insert(); // inside the table: joins the group of its row
    e->Rows()->Post();
    // UNIQ counts through the whole goods item, not within a group: the row inserted into group 1
    // is that group's second but the item's fourth, hence 1:4.
    EXPECT_EQ(column("TOVG", "UNIQ"), (QStringList{"1:1", "1:4", "2:2", "3:3"}));
    e->SetGroupFilter(2);
    e->AddCharacteristic();
    e->Rows()->Post();
    // With the filter on 2 the new row joins group 2, although without a filter an appended row
    // would have opened group 4.
    EXPECT_EQ(column("TOVG", "UNIQ"), (QStringList{"1:1", "1:4", "2:2", "2:5", "3:3"}));
}

TEST_P(G312EditDb, GroupNumberBelowOneIsRefusedAndNothingIsStored)
{
    auto e = open();
    e->AddCharacteristic();
    e->Rows()->FieldByName(QStringLiteral("G32G"))->SetAsInteger(0);
    EXPECT_THROW_TEXT(e->Rows()->Post(), EInvalidGroupNumber, QStringLiteral("Некорректный номер группы"));
    // The refused Post() leaves the record in editing, so it is given up before the table is read.
    e->Rows()->Cancel();
    EXPECT_TRUE(column("TOVG", "UNIQ").isEmpty());
}

TEST_P(G312EditDb, LongDescriptionIsStoredInSlicesOf250AndReadBackJoined)
{
    row(1, 1, 1, QStringLiteral("A"));
    // 600 characters make slices of 250, 250 and 100. The letter changes exactly at the borders,
    // so a slice that is lost, doubled or joined in the wrong order changes the text read back.
    const QString text = QString(250, u'А') + QString(250, u'Б') + QString(100, u'В');
    {
        // The inner block ends this editor before the next one opens, so the text compared below
        // can come from the database alone and not from the window that wrote it.
        auto e = open();
        e->Groups()->Append();
        e->Groups()->FieldByName(QStringLiteral("G32G"))->SetAsInteger(1);
        e->Groups()->FieldByName(QStringLiteral("TEXT1"))->SetAsString(text);
        e->Groups()->Post();
        e->SaveGroups();
    }
    QStringList lengths;
    // Collects one "G32G:UNIQ" entry for each stored slice; just the number of entries is
    // compared, not the lengths.
    for (const QString &slice : column("DCLDINFO", "UNIQ"))
        lengths << slice;
    ASSERT_EQ(lengths.size(), 3);
    auto e = open();
    EXPECT_EQ(e->GetStoredGroupText(1, 1), text);
    ASSERT_TRUE(e->Groups()->Locate(QStringLiteral("G32G"), 1));
    EXPECT_EQ(e->Groups()->FieldByName(QStringLiteral("TEXT1"))->AsString(), text);
}

TEST_P(G312EditDb, DescriptiveLayoutMakesARowForADescribedGroupAndDropsGroupsWithoutRows)
{
    description(1, 1, QStringLiteral("Группа без строк"));
    auto e = open();
    // The fixture stored a description and no row, so the row found here was made by opening the
    // item in this layout.
    EXPECT_EQ(column("TOVG", "UNIQ"), QStringList{QStringLiteral("1:1")});
    // a group whose last row goes is not written back
    e->DeleteCharacteristic(false);
    e->SaveGroups();
    EXPECT_TRUE(column("DCLDINFO", "TEXT1").isEmpty());
}

TEST_P(G312EditDb, TableLayoutKeepsGroupsWithoutRowsAndAsksForUniqueNumbers)
{
    description(1, 1, QStringLiteral("Первая"));
    auto e = std::make_unique<TfmG312DCLEdit>(nullptr, s_g312Nd, 0, 1, true);
    e->Construct2();
    // Has to come before SetGoodsItem(): in the other layout, opening the item would already store
    // a row for the described group 1, and the check that TOVG is empty would fail.
    e->SetClassicLayout(true);
    e->SetGoodsItem(1);
    EXPECT_TRUE(column("TOVG", "UNIQ").isEmpty());
    // Answers are queued before the action that asks. Number 1 is taken by the stored group, and
    // after Yes the posted record carries the next free number, 2.
    answers.answer(idYes); // the duplicate number is mended
    e->Groups()->Append();
    e->Groups()->FieldByName(QStringLiteral("G32G"))->SetAsInteger(1);
    e->Groups()->FieldByName(QStringLiteral("TEXT1"))->SetAsString(QStringLiteral("Вторая"));
    e->Groups()->Post();
    EXPECT_EQ(e->Groups()->FieldByName(QStringLiteral("G32G"))->AsInteger(), 2);
    // Number 2 is now taken by the group just mended. After No the Post() ends in EAbort with the
    // record still in dsInsert, so it must be cancelled before SaveGroups() or the refused group
    // would still be open.
    answers.answer(idNo); // the post is refused, the record stays in editing
    e->Groups()->Append();
    e->Groups()->FieldByName(QStringLiteral("G32G"))->SetAsInteger(2);
    EXPECT_THROW(e->Groups()->Post(), EAbort);
    EXPECT_EQ(e->Groups()->State(), dsInsert);
    e->Groups()->Cancel();
    e->SaveGroups();
    EXPECT_EQ(column("DCLDINFO", "TEXT1"), (QStringList{"1:Первая", "2:Вторая"}));
}

TEST_P(G312EditDb, MovingAGroupDownExchangesRowsSerialsAndDescriptions)
{
    row(1, 1, 1, QStringLiteral("A"));
    row(1, 2, 2, QStringLiteral("B"));
    row(1, 3, 3, QStringLiteral("C"));
    // The serial stands on one side of the exchange only, while both groups have a description.
    // This covers a group that takes something along to a place where nothing comes back, and a
    // true exchange.
    serial(1, 2, 2, QStringLiteral("SN-B"));
    description(1, 2, QStringLiteral("Вторая"));
    description(1, 3, QStringLiteral("Третья"));
    auto e = open();
    ASSERT_TRUE(e->Groups()->Locate(QStringLiteral("G32G"), 2));
    e->MoveGroup(true);
    // Groups 2 and 3 change numbers: B goes to 3 and C to 2, while A in group 1 stays.
    EXPECT_EQ(column("TOVG", "G31_11"), (QStringList{"1:A", "2:C", "3:B"}));
    EXPECT_EQ(column("TOVG_SN", "SN"), QStringList{QStringLiteral("3:SN-B")});
    // Writes the window's group descriptions to DCLDINFO, so they are compared after it; rows and
    // serials are compared straight after the move.
    e->SaveGroups();
    EXPECT_EQ(column("DCLDINFO", "TEXT1"), (QStringList{"2:Третья", "3:Вторая"}));
    // the last group down: nothing
    ASSERT_TRUE(e->Groups()->Locate(QStringLiteral("G32G"), 3));
    e->MoveGroup(true);
    EXPECT_EQ(column("TOVG", "G31_11"), (QStringList{"1:A", "2:C", "3:B"}));
}

TEST_P(G312EditDb, FixingTheNumberingRenumbersGroupsInEveryTable)
{
    // The numbers have a gap before the first group and between the others. Texts carry the old
    // number, so the result shows which group became which: 2 becomes 1, 5 becomes 2 and 9 becomes
    // 3.
    for (int g : {2, 5, 9}) {
        row(1, g, g, QStringLiteral("R%1").arg(g));
        serial(1, g, g, QStringLiteral("S%1").arg(g));
        description(1, g, QStringLiteral("D%1").arg(g));
    }
    // Group 7 of goods item 2 must keep its number. If the two items were numbered together, it
    // would become 3, between 5 and 9.
    row(2, 7, 1, QStringLiteral("другой товар"));
    auto e = open();
    QStringList progress;
    THostShortcuts shortcuts;
    shortcuts.initProgress = [&](const QString &caption, int count) {
        progress << QStringLiteral("%1 %2").arg(caption).arg(count);
        return S_OK;
    };
    shortcuts.stepProgress = [&] {
        progress << QStringLiteral("step");
        return S_OK;
    };
    shortcuts.deinitProgress = [&] {
        progress << QStringLiteral("stop");
        return S_OK;
    };
    // The call returns the shortcuts in use before, and the guard puts them back on each way out
    // of the test. This matters because the new functions hold references to local variables that
    // are gone afterwards.
    const THostShortcuts saved = SetHostShortcuts(shortcuts);
    const auto restore = qScopeGuard([&] { SetHostShortcuts(saved); });
    e->FixNumbering(false);
    // The progress is opened with the number of groups, steps once for each of the three and is
    // closed once.
    EXPECT_EQ(progress, (QStringList{"Исправляем нумерацию 3", "step", "step", "step", "stop"}));
    EXPECT_EQ(column("TOVG", "G31_11"), (QStringList{"1:R2", "2:R5", "3:R9"}));
    EXPECT_EQ(column("TOVG_SN", "SN"), (QStringList{"1:S2", "2:S5", "3:S9"}));
    EXPECT_EQ(column("DCLDINFO", "TEXT1"), (QStringList{"1:D2", "2:D5", "3:D9"}));
    EXPECT_EQ(column("TOVG", "G31_11", 2), QStringList{QStringLiteral("7:другой товар")});
    EXPECT_EQ(e->GroupNumbers, (QStringList{"1", "2", "3"}));
}

TEST_P(G312EditDb, DeletingARowTakesItsSerialsAndLinksOnly)
{
    row(1, 1, 1, QStringLiteral("A"));
    row(1, 1, 2, QStringLiteral("B"));
    serial(1, 1, 1, QStringLiteral("SN-A"));
    serial(1, 1, 2, QStringLiteral("SN-B"));
    // Links name their row by RECORDID, where {R1-1} is what row(1, 1, 1) made, whereas serials
    // name it by group and UNIQ. Deleting a row therefore has to clean up by two different keys,
    // and both rows share group 1 so that a deletion by group alone would be noticed.
    for (const char *rec : {"{R1-1}", "{R1-2}"})
        w.exec(w.dm->TOVG_G44, QStringLiteral("INSERT INTO \"TOVG_G44\" (\"ND\", \"G32\", \"TOVGRECORDID\", "
                                              "\"G44RECORDID\") VALUES ('%1', 1, '%2', '{DOC}')")
                                   .arg(s_g312Nd, QLatin1String(rec)));
    auto e = open();
    ASSERT_TRUE(e->Rows()->Locate(QStringLiteral("UNIQ"), 1));
    EXPECT_EQ(e->CellText(QStringLiteral("G44")), QStringLiteral("1 документ"));
    e->DeleteCharacteristic(false);
    EXPECT_EQ(column("TOVG_SN", "SN"), QStringList{QStringLiteral("1:SN-B")});
    EXPECT_EQ(w.count(w.dm->TOVG_G44, s_g312Nd), 1);
    // The deleted row has left the preview too, with no refresh called by the test.
    EXPECT_FALSE(e->PrintPreview()->HasRow(1, 1));
    EXPECT_TRUE(e->PrintPreview()->HasRow(1, 2));
}

TEST_P(G312EditDb, PreviewFollowsTheRowsAndTheName)
{
    row(1, 1, 1, QStringLiteral("ACME"));
    description(1, 1, QStringLiteral("Ноутбуки"));
    auto e = open();
    e->RefreshPrintPreview();
    EXPECT_EQ(e->PreviewHtml(), QStringLiteral("<h4>НОУТБУК 1; 1: Ноутбуки, ACME</h4>"));
    // While the preview is hidden a posted row leaves its text as it was. Showing it again brings
    // the text up to date, with BETA in group 2, since the appended row opened a new group.
    e->SetShowPreview(false);
    e->AddCharacteristic();
    e->Rows()->FieldByName(QStringLiteral("G31_11"))->SetAsString(QStringLiteral("BETA"));
    e->Rows()->Post();
    EXPECT_EQ(e->PreviewHtml(), QStringLiteral("<h4>НОУТБУК 1; 1: Ноутбуки, ACME</h4>"));
    e->SetShowPreview(true);
    EXPECT_EQ(e->PreviewHtml(), QStringLiteral("<h4>НОУТБУК 1; 1: Ноутбуки, ACME; 2: BETA</h4>"));
}

TEST_P(G312EditDb, SummaryFromItsThreadShowsThreeUnitsAtMost)
{
    row(1, 1, 1, QStringLiteral("A"), QStringLiteral("796"), 2);
    row(1, 1, 2, QStringLiteral("B"), QStringLiteral("796"), 3);
    row(1, 1, 3, QStringLiteral("C"), QStringLiteral("166"), 1.5);
    row(1, 1, 4, QStringLiteral("D"), QStringLiteral("112"), 7);
    row(1, 1, 5, QStringLiteral("E"), QStringLiteral("006"), 9);
    row(1, 1, 6, QStringLiteral("F"), QString(), 100); // no unit: not summed
    auto e = open();
    // The job runs in its own thread and hands its result to the window as a posted event. Waiting
    // alone is therefore not enough: the events have to be delivered before the footers are read.
    e->WaitForSummary();
    QApplication::sendPostedEvents(e.get());
    EXPECT_FALSE(e->SummaryPending());
    ASSERT_EQ(e->SummaryFooters().size(), 3);
    QStringList values;
    for (const auto &f : e->SummaryFooters())
        values << f.Code + u'=' + f.Value;
    // Four units occur and three are shown, in the order of their codes: 006, 112 and 166. Unit
    // 796 with 2 + 3 = 5 comes fourth and is left out.
    EXPECT_EQ(values, (QStringList{"006=9", "112=7", "166=1.5"})) << values.join(u' ').toStdString();
    e->SetShowSummary(false);
    EXPECT_TRUE(e->SummaryFooters().isEmpty());
}

// An editor whose summary query can be broken: the job's failure.
class TG312FailingSummaryEdit : public TfmG312DCLEdit
{
public:
    using TfmG312DCLEdit::TfmG312DCLEdit;
    bool broken = false;

protected:
    QString CreateSummaryQuery(QList<QPair<QString, QVariant>> &values) override
    {
        const QString sql = TfmG312DCLEdit::CreateSummaryQuery(values);
        // The base builds the query and fills the values in either case; the added word makes the
        // statement fail when the job executes it, so the failure arises in the job and not in the
        // test's call.
        return broken ? sql + QStringLiteral(" GARBAGE") : sql;
    }
};

// A failed summary job is told once per window and leaves no footer of the
// earlier run (it was shown with the stale footers and told each time).
TEST_P(G312EditDb, FailedSummaryIsToldOnceAndLeavesNoFooters)
{
    row(1, 1, 1, QStringLiteral("A"), QStringLiteral("796"), 2);
    TG312FailingSummaryEdit e(nullptr, s_g312Nd, 0, 1, true);
    e.Construct2();
    e.SetGoodsItem(1);
    e.StartSummary();
    e.WaitForSummary();
    QApplication::sendPostedEvents(&e);
    // A good run comes first, so that there is a footer which the failed runs have to remove.
    ASSERT_EQ(e.SummaryFooters().size(), 1);
    // Counting from here leaves out what was told earlier. Two failed runs must add one message,
    // not two.
    const int told = answers.texts().size();
    e.broken = true;
    for (int run = 0; run < 2; ++run) {
        e.StartSummary();
        e.WaitForSummary();
        QApplication::sendPostedEvents(&e);
        EXPECT_FALSE(e.SummaryPending());
        EXPECT_TRUE(e.SummaryFooters().isEmpty());
    }
    ASSERT_EQ(answers.texts().size(), told + 1);
    EXPECT_TRUE(answers.texts().last().startsWith(QStringLiteral("Ошибка расчета суммарных характеристик")));
}

TEST_P(G312EditDb, SavingTheItemRebuildsG312AndDropsTheSupplementMark)
{
    auto e = open();
    Tdm &m = *w.dm;
    m.Doblist->Edit();
    m.Doblist->FieldByName(QStringLiteral("G312C"))
        ->SetAsString(QStringLiteral("НОУТБУК  СМ. ДОПОЛНЕНИЕ ещё"));
    m.Doblist->Post();
    e->SaveGoodsItem();
    // The mark goes together with the blanks before it and the word after it, so the name ends at
    // "НОУТБУК".
    EXPECT_EQ(m.Doblist->FieldByName(QStringLiteral("G312C"))->AsString(), QStringLiteral("НОУТБУК"));
    EXPECT_EQ(m.Doblist->FieldByName(QStringLiteral("G312"))->AsString(), QStringLiteral("ТЕКСТ 1"));
}

TEST_P(G312EditDb, LockedDeclarationIsReadOnlyAndSavesNothing)
{
    if (!lockElsewhere())
        GTEST_SKIP() << "the lock service holds no lock of another workplace here";
    Tdm &m = *w.dm;
    // Written by SQL, past the editor, so the lock does not stand in its way.
    row(1, 1, 1, QStringLiteral("A"));
    auto e = open();
    EXPECT_TRUE(e->DeclBlocked);
    EXPECT_TRUE(e->Rows()->ReadOnly());
    e->SaveGoodsItem();
    // The fake service would have put "ТЕКСТ 1" here; the field still being empty shows that the
    // save did nothing.
    EXPECT_TRUE(m.Doblist->FieldByName(QStringLiteral("G312"))->AsString().isEmpty());
}

TEST_P(G312EditDb, ModalLoopReturnsAfterTheSupplementEditorsAndEndsOnCancel)
{
    // One result for each showing of the window. The first three bring it back and 0 ends the
    // loop, which makes four showings; two points are asked for on the way. A fifth showing would
    // take from an empty list.
    QList<int> results{4, 5, 8, 0};
    int shown = 0;
    const TG312ModalRunner saved = SetG312ModalRunner([&](TfmG312DCLEdit *window) {
        ++shown;
        // The window is the current editor while it runs, and none is left once the loop has
        // ended.
        EXPECT_EQ(window, CurrentGoodsDescriptionEditor());
        return results.takeFirst();
    });
    const auto restore = qScopeGuard([&] { SetG312ModalRunner(saved); });
    EditGoodsDescription(1);
    EXPECT_EQ(shown, 4);
    EXPECT_EQ(points, (QList<int>{56, 81}));
    EXPECT_EQ(CurrentGoodsDescriptionEditor(), nullptr);
}

TEST_P(G312EditDb, ModalLoopWithoutSystemFormSaysSoAndLeavesNoWindow)
{
    // The result 10 leads the loop to ask for IZRNSystemForm, which is not supported here. The
    // exception leaves from inside the loop, so the window has to be given up on that path as
    // well.
    const TG312ModalRunner saved = SetG312ModalRunner([](TfmG312DCLEdit *) { return 10; });
    const auto restore = qScopeGuard([&] { SetG312ModalRunner(saved); });
    EXPECT_THROW_TEXT(EditGoodsDescription(1), EZRNError,
                      QStringLiteral("Интерфейс IZRNSystemForm не поддерживается"));
    EXPECT_EQ(CurrentGoodsDescriptionEditor(), nullptr);
}

TEST_P(G312EditDb, ModalLoopOpenedOnItemOneComesBackToItemOne)
{
    // Moves both the goods table and the window to item 4 before closing, as a user who walks
    // through the items would. Opened on item 1 the table returns to 1; opened on item 3 it stays
    // on 4.
    const TG312ModalRunner saved = SetG312ModalRunner([](TfmG312DCLEdit *window) {
        window->GetGoodsTable()->Locate(QStringLiteral("G32"), 4);
        window->SetGoodsItem(4);
        return 0;
    });
    const auto restore = qScopeGuard([&] { SetG312ModalRunner(saved); });
    EditGoodsDescription(1);
    EXPECT_EQ(w.dm->Doblist->FieldByName(QStringLiteral("G32"))->AsInteger(), 1);
    ASSERT_TRUE(w.dm->Doblist->Locate(QStringLiteral("G32"), 3));
    EditGoodsDescription(3);
    EXPECT_EQ(w.dm->Doblist->FieldByName(QStringLiteral("G32"))->AsInteger(), 4);
}

TEST_P(G312EditDb, StartRowBeyondTheRowsIsRefused)
{
    row(1, 1, 1, QStringLiteral("A"));
    // Shows the window before closing it. The item has one row and the start row asked for is 5,
    // and the error must come out through EditGoodsDescription() to the caller.
    const TG312ModalRunner saved = SetG312ModalRunner([](TfmG312DCLEdit *window) {
        window->show();
        return 0;
    });
    const auto restore = qScopeGuard([&] { SetG312ModalRunner(saved); });
    EXPECT_THROW_TEXT(EditGoodsDescription(1, 0, 5), EZRNError,
                      QStringLiteral("Не найдена запись с номером 5"));
}

TEST_P(G312EditDb, PermitDialogRewritesOnlyTheLinksOfTheDocumentsItShowed)
{
    Tdm &m = *w.dm;
    // The third document has kind 10, which is not among the kinds the dialog lists; the other two
    // are offered. The dialog must neither show {D3} nor touch its link.
    for (const auto &[id, kind] : {std::pair{"{D1}", "01"}, std::pair{"{D2}", "06"}, std::pair{"{D3}", "10"}})
        w.exec(m.Decl_G44,
               QStringLiteral("INSERT INTO \"Decl_g44\" (\"ND\", \"G32\", \"RECORDID\", \"GR_DOC\", "
                              "\"G441\", \"G442\") VALUES ('%1', 1, '%2', '%3', '0%3', 'N')")
                   .arg(s_g312Nd, QLatin1String(id), QLatin1String(kind)));
    // an earlier link to a document of a kind outside the list stays
    for (const char *doc : {"{D1}", "{D3}"})
        w.exec(m.TOVG_G44,
               QStringLiteral("INSERT INTO \"TOVG_G44\" (\"ND\", \"G32\", \"TOVGRECORDID\", \"G44RECORDID\") "
                              "VALUES ('%1', 1, '{ROW}', '%2')")
                   .arg(s_g312Nd, QLatin1String(doc)));
    QStringList shown;
    const TG44TovgRunner saved = SetG44TovgRunner([&](TfmG44tovg &dialog) {
        shown = dialog.DocumentIds;
        // Turns both marks round: the link to {D1} goes and one to {D2} comes. The number of links
        // is 2 before and after, so the returned {D2} is needed to prove the change, and the count
        // proves that {D3} was kept.
        dialog.SetMarked(QStringLiteral("{D1}"), false);
        dialog.SetMarked(QStringLiteral("{D2}"), true);
    });
    const auto restore = qScopeGuard([&] { SetG44TovgRunner(saved); });
    QString field;
    const QStringList codes = PermitDocumentCodes(false, field);
    EXPECT_EQ(EditRowPermitDocuments(s_g312Nd, 0, 1, field, codes, QStringLiteral("{ROW}")),
              QStringLiteral("{D2}"));
    EXPECT_EQ(shown, (QStringList{"{D1}", "{D2}"}));
    EXPECT_EQ(w.count(m.TOVG_G44, s_g312Nd), 2); // {D2} marked, {D3} kept
    // a field other than the two is refused before anything is read
    EXPECT_THROW(
        EditRowPermitDocuments(s_g312Nd, 0, 1, QStringLiteral("1=1 OR G441"), codes, QStringLiteral("{ROW}")),
        EZRNError);
}

TEST_P(G312EditDb, BoxPanelOfTheSheetOpensTheEditorAndTheSheetShowsTheNewText)
{
    row(1, 1, 1, QStringLiteral("ACME"));
    description(1, 1, QStringLiteral("Ноутбуки"));
    TfmGTD sheet(nullptr, nullptr);
    TGPanel *box31 = nullptr;
    // Takes the first panel tagged 31 and passes over later ones with the same tag.
    for (TGPanel *p : sheet.Panels())
        if (p->property("Tag").toInt() == 31 && !box31)
            box31 = p;
    ASSERT_TRUE(box31);
    QString title;
    // Stands in for the user while the window is modal. PanelClick() returns after this function
    // has run, so the local variables it refers to are still alive.
    const TG312ModalRunner saved = SetG312ModalRunner([&](TfmG312DCLEdit *e) {
        title = e->windowTitle();
        e->AddCharacteristic();
        e->Rows()->FieldByName(QStringLiteral("G31_11"))->SetAsString(QStringLiteral("BETA"));
        e->Rows()->Post();
        e->RefreshPrintPreview();
        // G312_SHOTS names a folder for a picture of the window
        if (const QString shots = qEnvironmentVariable("G312_SHOTS"); !shots.isEmpty()) {
            QDir().mkpath(shots);
            e->resize(1200, 760);
            e->show();
            QApplication::processEvents();
            e->grab().save(shots + QStringLiteral("/g312edit.png"));
        }
        return 0;
    });
    const auto restore = qScopeGuard([&] { SetG312ModalRunner(saved); });
    sheet.PanelClick(box31);
    EXPECT_EQ(title, QStringLiteral("Описание и характеристики товара (Товар 1 - 847130001)"));
    EXPECT_EQ(column("TOVG", "G31_11"), (QStringList{"1:ACME", "2:BETA"}));
    // The window was closed with 0 and the test saved nothing itself, yet the item has its rebuilt
    // text: opening through the sheet includes the saving.
    EXPECT_EQ(w.dm->Doblist->FieldByName(QStringLiteral("G312"))->AsString(), QStringLiteral("ТЕКСТ 1"));
}

// The adjustment's rows of goods item 1 in adjustments 1 and 2.
class G312KdtEditDb : public G312EditDb
{
protected:
    void kdtRow(int npp, int group, int uniq, const char *maker, const char *unit = "796")
    {
        // Makes a row of goods item 1 and one serial for it in the same adjustment. The serial's
        // text and UNIQSN both come from UNIQ: kdtRow(1, 2, 12, "B") gives the row {K1-12} and the
        // serial S12, so a serial can be traced back to its row after the groups have changed.
        w.exec(w.dm->kdt_tovg,
               QStringLiteral("INSERT INTO \"KDT_TOVG\" (\"ND\", \"NPP\", \"G32\", \"G32G\", \"UNIQ\", "
                              "\"RECORDID\", \"G31_11\", \"CODE_EDI\", \"KOLVO\") VALUES ('%1', %2, 1, "
                              "%3, %4, '{K%2-%4}', '%5', '%6', 1)")
                   .arg(s_g312Nd)
                   .arg(npp)
                   .arg(group)
                   .arg(uniq)
                   .arg(QLatin1String(maker), QLatin1String(unit)));
        w.exec(w.dm->kdt_tovg_sn,
               QStringLiteral("INSERT INTO \"KDT_TOVG_SN\" (\"ND\", \"NPP\", \"G32\", \"G32G\", "
                              "\"UNIQ\", \"SN\", \"UNIQSN\") VALUES ('%1', %2, 1, %3, %4, 'S%4', %4)")
                   .arg(s_g312Nd)
                   .arg(npp)
                   .arg(group)
                   .arg(uniq));
    }
    QStringList kdtColumn(const char *table, const char *name, int npp)
    {
        return column(table, name, 1, npp);
    }
    std::unique_ptr<TfmG312KDTEdit> openKdt(int npp)
    {
        Tdm &m = *w.dm;
        for (TcdsTable *t : {m.kdt, m.kdt_dob, m.kdt_tovg, m.kdt_tovg_sn, m.kdtdinfo, m.KDT_TOVG_G44})
            if (!t->Active())
                t->Open();
        // Both adjustments get their records whichever one is opened, so the other has a complete
        // set of its own that must stay untouched. The inserts use fixed keys, so this helper is
        // meant for one call in a test.
        for (int n : {1, 2}) {
            w.exec(m.kdt, QStringLiteral("INSERT INTO \"kdt\" (\"ND\", \"NPP\") VALUES ('%1', %2)")
                              .arg(s_g312Nd)
                              .arg(n));
            w.exec(m.kdt_dob, QStringLiteral("INSERT INTO \"Kdt_dob\" (\"ND\", \"NPP\", \"G32\", \"G312C\") "
                                             "VALUES ('%1', %2, 1, 'КДТ')")
                                  .arg(s_g312Nd)
                                  .arg(n));
        }
        // The records were inserted by SQL, past the open table, so it is read again before one of
        // them is located.
        m.kdt->Reload();
        EXPECT_TRUE(m.kdt->Locate(QStringLiteral("ND;NPP"), QVariantList{s_g312Nd, npp}));
        m.kdt_dob->Reload();
        EXPECT_TRUE(m.kdt_dob->Locate(QStringLiteral("ND;NPP;G32"), QVariantList{s_g312Nd, npp, 1}));
        auto e = std::make_unique<TfmG312KDTEdit>(nullptr, s_g312Nd, npp, 1, true);
        e->Construct2();
        e->SetGoodsItem(1);
        return e;
    }
};

TEST_P(G312KdtEditDb, MovesDeletesAndSumsOnlyTheAdjustmentsRows)
{
    for (int npp : {1, 2}) {
        // UNIQ is the table's auto-increment key: unique over the adjustments
        kdtRow(npp, 1, npp * 10 + 1, "A", "796");
        kdtRow(npp, 2, npp * 10 + 2, "B", "166");
        kdtRow(npp, 3, npp * 10 + 3, "C", "112");
        kdtRow(npp, 3, npp * 10 + 4, "D", "006");
    }
    auto e = openKdt(1);
    EXPECT_NE(e->InfoSnapshot(), nullptr);
    e->WaitForSummary();
    QApplication::sendPostedEvents(e.get());
    EXPECT_EQ(e->SummaryFooters().size(), 4); // every unit of an adjustment, not only three
    // the one-statement exchange gives what the declaration's two statements give
    ASSERT_TRUE(e->Groups()->IsEmpty());
    // Group 2 has one row and group 3 has two. Renumbering 2 to 3 and then 3 to 2 would throw the
    // three together; the right result has B in 3 and both C and D in 2. Adjustment 2, with the
    // same groups, must not change.
    e->SwapGroupNumbers(2, 3);
    EXPECT_EQ(kdtColumn("KDT_TOVG", "G31_11", 1), (QStringList{"1:A", "2:C", "2:D", "3:B"}));
    EXPECT_EQ(kdtColumn("KDT_TOVG_SN", "SN", 1), (QStringList{"1:S11", "2:S13", "2:S14", "3:S12"}));
    EXPECT_EQ(kdtColumn("KDT_TOVG", "G31_11", 2), (QStringList{"1:A", "2:B", "3:C", "3:D"}));
    // Loads the rows again after the exchange, so that the deletion below works on the numbers now
    // stored.
    e->OpenCharacteristics();
    ASSERT_TRUE(e->Rows()->Locate(QStringLiteral("UNIQ"), 11));
    e->DeleteCharacteristic(false);
    EXPECT_EQ(kdtColumn("KDT_TOVG_SN", "SN", 1), (QStringList{"2:S13", "2:S14", "3:S12"}));
    EXPECT_EQ(kdtColumn("KDT_TOVG_SN", "SN", 2).size(), 4);
    // leaving the item registers the corrections and drops the snapshots
    int registered = 0;
    // Counts the calls over two savings. The first registers for points 166 and 167 and drops the
    // snapshots, so the second finds nothing to compare and the count stays at 2.
    G312Services().RegisterRecordCorrections = [&](TDataSet *, int npp, int point, const TGoodsDigestList &) {
        EXPECT_EQ(npp, 1);
        EXPECT_TRUE(point == 166 || point == 167);
        ++registered;
    };
    e->SaveGoodsItem();
    e->SaveGoodsItem();
    EXPECT_EQ(registered, 2);
    EXPECT_EQ(e->RowsSnapshot(), nullptr);
}

// The adjustment's rows are read-only while the declaration is locked (they
// were left writable, so edits of a locked declaration could be stored).
TEST_P(G312KdtEditDb, LockedDeclarationKeepsTheAdjustmentsRowsReadOnly)
{
    if (!lockElsewhere())
        GTEST_SKIP() << "the lock service holds no lock of another workplace here";
    kdtRow(1, 1, 1, "A");
    auto e = openKdt(1);
    EXPECT_TRUE(e->DeclBlocked);
    ASSERT_TRUE(e->Rows());
    EXPECT_TRUE(e->Rows()->ReadOnly());
}

TEST_P(G312EditDb, ShortGoodsRefusesAnItemAlreadyThere)
{
    if (!dd || !dd->G33)
        GTEST_SKIP() << "no secondary documents module";
    AddToShortGoods(QStringLiteral("8471300001"), QStringLiteral("НОУТБУК"), QStringLiteral("доп"));
    // Refused although the additional text differs from that of the first record: code and name
    // together decide whether an item is already there.
    EXPECT_THROW_TEXT(AddToShortGoods(QStringLiteral("8471300001"), QStringLiteral("НОУТБУК"), QString()),
                      EZRNError, QStringLiteral("Внимание! Товар уже находится в списке!"));
    // the same code with another name is another record
    AddToShortGoods(QStringLiteral("8471300001"), QStringLiteral("ПЛАНШЕТ"), QString());
    // Chooses as a user would, by leaving the window's dataset on a record and accepting. The
    // record located is the one whose additional text is "доп".
    const TShortGoodsRunner saved = SetShortGoodsRunner([](TfmG33 &window) {
        window.DataSet()->Locate(QStringLiteral("G312"), QStringLiteral("НОУТБУК"));
        return int(QDialog::Accepted);
    });
    const auto restore = qScopeGuard([&] { SetShortGoodsRunner(saved); });
    ASSERT_TRUE(SelectShortGoods());
    EXPECT_EQ(ShortGoodsChoice().Text, QStringLiteral("доп"));
    // Puts the chosen text into G312OUTSIDE of the current goods item, which is item 1 from
    // SetUp(), and has G312 rebuilt.
    ApplyShortGoodsText();
    EXPECT_EQ(w.dm->Doblist->FieldByName(QStringLiteral("G312OUTSIDE"))->AsString(), QStringLiteral("доп"));
    EXPECT_EQ(w.dm->Doblist->FieldByName(QStringLiteral("G312"))->AsString(), QStringLiteral("ТЕКСТ 1"));
}

// F4 (and Enter on a dialog cell) goes by the column: each dialog cell opens its
// editor with the row's key, a unit column takes the chosen code, a plain column
// asks the scripts' handlers, else the point's code picker; F3 on G44 is the
// permit dialog, elsewhere phrases.
TEST_P(G312EditDb, CellDispatchGoesByTheColumnAndPhrasesAreKeptPerField)
{
    // Goods item, group and UNIQ are 1, 2 and 7, all different, so that exchanged arguments would
    // show in "1/2/7". The 1 in front of them is the comparison of the declaration number, written
    // as a number.
    row(1, 2, 7, QStringLiteral("ИЗДЕЛИЕ"), QStringLiteral("796"));
    QStringList calls;
    G312Services().EditSerialNumbers = [&](QWidget *, const QString &nd, int, int g32, int g32g, int uniq) {
        calls << QStringLiteral("serials %1 %2/%3/%4").arg(nd == s_g312Nd).arg(g32).arg(g32g).arg(uniq);
    };
    G312Services().EditWoodInfo = [&](QWidget *, TcdsTable *rows) {
        calls << QStringLiteral("wood %1").arg(rows->FieldByName(QStringLiteral("UNIQ"))->AsInteger());
    };
    // Code and name come in by reference: the service sees the row's present unit, 796, and what
    // it leaves there is taken into the row when it returns true.
    G312Services().SelectUnit = [&](QString &code, QString &name) {
        calls << QStringLiteral("unit from ") + code;
        code = QStringLiteral("166");
        name = QStringLiteral("КГ");
        return true;
    };
    auto e = open();
    TDBGridEh *grid = e->RowsGrid();
    // Finds a column by selecting one after another until the editor names the wanted field. On
    // failure the last column stays selected, so the result has to be checked before a command is
    // sent.
    const auto select = [&](const QString &name) {
        for (int i = 0; i < grid->ColumnCount(); ++i) {
            grid->SetSelectedIndex(i);
            if (e->ControlFieldName(grid) == name)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(select(QStringLiteral("SERIALS")));
    e->SelectFromDictionaryCommand(grid);
    ASSERT_TRUE(select(QStringLiteral("WOOD")));
    e->SelectFromDictionaryCommand(grid);
    ASSERT_TRUE(select(QStringLiteral("CODE_EDI")));
    e->SelectFromDictionaryCommand(grid);
    EXPECT_EQ(calls, (QStringList{"serials 1 1/2/7", "wood 7", "unit from 796"}));
    EXPECT_EQ(e->Rows()->FieldByName(QStringLiteral("CODE_EDI"))->AsString(), QStringLiteral("166"));
    // any other column asks the scripts' handlers with the item's code; one
    // that changes the item's code gets it applied and the caption renewed
    int applied = 0;
    G312Services().ApplyCommodityCode = [&] { ++applied; };
    QStringList asked;
    // Writes down what it is asked, then checks that the lookup function gives the goods table and
    // the rows for their names. Returning true tells the editor that the value was chosen here.
    G312Services().SelectFromDictionary = [&](const QString &table, const QString &control, int,
                                              TDataSet *rows, TField *field, const QStringList &extra,
                                              const std::function<TDataSet *(const QString &)> &lookup) {
        asked << table + u' ' + control + u' ' + field->FieldName() + u' ' + extra.join(u',');
        if (lookup(QStringLiteral("DOBLIST")) != w.dm->Doblist || lookup(QStringLiteral("TOVG")) != rows)
            return false;
        rows->Edit();
        field->SetAsString(QStringLiteral("ЗАВОД"));
        // The commodity code changes during the second call alone. The number of times it is
        // applied must therefore be 0 after the first command and 1 after the second.
        if (asked.size() == 2) {
            w.dm->Doblist->Edit();
            w.dm->Doblist->FieldByName(QStringLiteral("G33"))->SetAsString(QStringLiteral("8471410000"));
        }
        return true;
    };
    ASSERT_TRUE(select(QStringLiteral("G31_11")));
    e->SelectFromDictionaryCommand(grid);
    EXPECT_EQ(e->Rows()->FieldByName(QStringLiteral("G31_11"))->AsString(), QStringLiteral("ЗАВОД"));
    EXPECT_EQ(applied, 0);
    e->SelectFromDictionaryCommand(grid);
    // Both entries show the old code 847130001, since it is handed over before the handler of the
    // second call replaces it; the new one appears in the caption afterwards.
    EXPECT_EQ(asked, QStringList(2, QStringLiteral("TOVG grTOVG G31_11 G33=847130001")));
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(e->windowTitle(), QStringLiteral("Описание и характеристики товара (Товар 1 - 8471410000)"));
    // a column no handler takes goes to the point's code picker, the row unchanged
    G312Services().SelectFromDictionary = {};
    // The handler had written another maker. The old one is put back because the picker check just
    // below and the phrase checks further down expect "ИЗДЕЛИЕ".
    e->Rows()->Edit();
    e->Rows()->FieldByName(QStringLiteral("G31_11"))->SetAsString(QStringLiteral("ИЗДЕЛИЕ"));
    e->Rows()->Post();
    QString group;
    ValueChoicePickers().ShowPhrases = [&](const QString &, const QString &key, const QStringList &,
                                           const QStringList &) {
        group = key;
        return 2;
    };
    const auto pickers = qScopeGuard([] { ResetValueChoicePickers(); });
    const int told = answers.texts().size();
    e->SelectFromDictionaryCommand(grid);
    EXPECT_EQ(group, QStringLiteral("CTG317IZG")); // the manufacturers' phrases
    EXPECT_EQ(e->Rows()->FieldByName(QStringLiteral("G31_11"))->AsString(), QStringLiteral("ИЗДЕЛИЕ"));
    EXPECT_EQ(answers.texts().size(), told);
    // the rows' field properties are those of box 31's point, captioned by the column
    QStringList settings;
    G312Services().EditFieldSettings = [&](int type, const QString &key, const QString &field,
                                           const QString &caption) {
        settings << QStringLiteral("%1 %2 %3 %4").arg(type).arg(key, field, caption);
    };
    e->EditFieldProperties(QStringLiteral("G31_11"), true);
    // The 10 is the declaration type SetUp() stored in TYP_DCL; the field's key and caption follow
    // from the column.
    EXPECT_EQ(settings,
              QStringList{
                  QStringLiteral("%1 TOVG(/):G31_11 G31_11 Изготовитель").arg(GetFieldSettingsType(10, 81))});

    // the row's value goes to the phrases of its field, once
    ASSERT_TRUE(dd && dd->Frase);
    dd->Frase->Open();
    // Sent twice on purpose: the first command adds the phrase, the second finds it and says so.
    // The last two messages are compared, so earlier ones do not matter.
    e->AppendToPhrasesCommand(grid);
    e->AppendToPhrasesCommand(grid);
    EXPECT_TRUE(PhraseExists({QStringLiteral("GRAFA"), QStringLiteral("F1")},
                             {QStringLiteral("TOVG(/):G31_11"), QStringLiteral("ИЗДЕЛИЕ")}));
    EXPECT_EQ(answers.texts().mid(answers.texts().size() - 2),
              (QStringList{"Запись добавлена в список", "Запись уже находится в списке фраз"}));
    // a group description goes to the phrases of box 31's information rows
    auto *description = e->findChild<QPlainTextEdit *>(QStringLiteral("ctGroupText"));
    ASSERT_NE(description, nullptr);
    // The text is typed into the box without a Post(); the command takes it from the control it is
    // given, which also decides the field the phrase belongs to.
    description->setPlainText(QStringLiteral("ОПИСАНИЕ"));
    e->AppendToPhrasesCommand(description);
    EXPECT_TRUE(
        PhraseExists({QStringLiteral("GRAFA"), QStringLiteral("F1")},
                     {QStringLiteral("DCLDINFO(NGR;TYP_NGR/31;G1):TEXT1"), QStringLiteral("ОПИСАНИЕ")}));
}

// The Excel export: the item's rows with their group descriptions, a goods
// item without rows as one line of its own; every item's rows for all goods.
TEST_P(G312EditDb, ExcelExportTakesTheRowsWithDescriptionsAndAnEmptyItemAsOneLine)
{
    row(1, 1, 1, QStringLiteral("ACME"));
    row(1, 2, 2, QStringLiteral("BETA"));
    description(1, 2, QStringLiteral("Планшеты"));
    QStringList lines;
    QString caption, codeLabel;
    // Reads the strings out during the call and keeps none of the dataset, which belongs to the
    // editor. An empty field leaves nothing between its bars, as in "2||НОУТБУК 2||".
    G312Services().ExportDataSetToExcel = [&](TDataSet *q, const QString &sheet) {
        caption = sheet;
        codeLabel = q->FieldByName(QStringLiteral("G33"))->DisplayLabel();
        for (q->First(); !q->Eof(); q->Next())
            lines << QStringList{q->FieldByName(QStringLiteral("G32"))->AsString(),
                                 q->FieldByName(QStringLiteral("G32G"))->AsString(),
                                 q->FieldByName(QStringLiteral("G312C"))->AsString(),
                                 q->FieldByName(QStringLiteral("TEXT1"))->AsString(),
                                 q->FieldByName(QStringLiteral("G31_11"))->AsString()}
                         .join(u'|');
    };
    // Opened on item 2, which has no rows: with true the export holds the window's item alone, so
    // its single line shows that items 1, 3 and 4 are left out.
    auto e = open(2);
    e->ExportToExcel(true);
    EXPECT_EQ(lines, QStringList{QStringLiteral("2||НОУТБУК 2||")});
    EXPECT_EQ(caption, QStringLiteral("Характеристики товаров"));
    EXPECT_EQ(codeLabel, QStringLiteral("Код ТН ВЭД"));
    lines.clear();
    e->ExportToExcel(false);
    // Item 1 gives a line for each of its two rows, and items 2 to 4 one each. Group 1 has no
    // description, so its place is empty, while group 2 brings "Планшеты".
    EXPECT_EQ(lines, (QStringList{"1|1|НОУТБУК 1||ACME", "1|2|НОУТБУК 1|Планшеты|BETA", "2||НОУТБУК 2||",
                                  "3||НОУТБУК 3||", "4||НОУТБУК 4||"}));
}

// The field menu: the dictionary on the characteristics and the name, adding to
// the short goods only from the name, nothing chosen while the declaration is locked.
TEST_P(G312EditDb, FieldMenuOffersWhatTheFocusedFieldAllows)
{
    row(1, 1, 1, QStringLiteral("A"));
    auto e = open();
    auto *name = e->findChild<QPlainTextEdit *>(QStringLiteral("ctG312C"));
    ASSERT_NE(name, nullptr);
    // Just these captions are compared; an entry of the menu outside the list is passed over. The
    // order expected below is that of the menu, not of this list.
    const QStringList commands{"Выбрать из справочника",   "Добавить в справочник", "Выбрать из списка фраз",
                               "Добавить в список фраз",   "Удалить запись",        "Свойства",
                               "Скопировать во все товары"};
    const auto enabled = [&](QWidget *control) {
        // The menu is built anew for each call and belongs to the caller, so a change of state in
        // between, such as the lock below, shows in the next one.
        std::unique_ptr<QMenu> menu(e->FieldMenu(control));
        QStringList out;
        for (QAction *a : menu->actions())
            if (a->isEnabled() && commands.contains(a->text()))
                out << a->text();
        return out;
    };
    e->RowsGrid()->SetSelectedIndex(0);
    EXPECT_EQ(enabled(e->RowsGrid()), (QStringList{"Выбрать из справочника", "Выбрать из списка фраз",
                                                   "Добавить в список фраз", "Удалить запись", "Свойства"}));
    EXPECT_EQ(enabled(name),
              (QStringList{"Выбрать из справочника", "Добавить в справочник", "Выбрать из списка фраз",
                           "Добавить в список фраз", "Скопировать во все товары", "Свойства"}));
    // Sets the flag directly, so this check runs without a lock service. Choosing and copying to
    // all goods go, since they change the declaration; adding to the lists and the properties
    // stay.
    e->DeclBlocked = true;
    EXPECT_EQ(enabled(name), (QStringList{"Добавить в справочник", "Добавить в список фраз", "Свойства"}));
}

// The editor with its settings operations reachable.
class TG312SettingsProbe : public TfmG312DCLEdit
{
public:
    using TfmG312DCLEdit::LoadState;
    using TfmG312DCLEdit::SaveState;
    using TfmG312DCLEdit::TfmG312DCLEdit;
};

// "G312EDIT" brings the modes back, the mode menu shows them checked; a window
// not opened by the editor forgets them. The help topic is "<type>_31".
TEST_P(G312EditDb, StoredModesComeBackCheckedUnlessTheWindowWasNotOpenedByTheEditor)
{
    // Goes without SetGoodsItem(), as loading and saving the modes needs no goods item. The
    // parameter is what separates a window of the editor from one opened elsewhere.
    const auto probe = [](bool openedByEditor) {
        auto e = std::make_unique<TG312SettingsProbe>(nullptr, s_g312Nd, 0, 1, openedByEditor);
        e->Construct2();
        return e;
    };
    const auto checked = [](QWidget *e, const char *name) {
        auto *action = e->findChild<QAction *>(QLatin1String(name));
        return action && action->isChecked();
    };
    {
        auto e = probe(true);
        // The classic layout and the preview are set to the opposite of what the last lines of the
        // test find once the modes are forgotten. The summary is left alone, and its menu entry
        // comes back checked.
        e->ClassicLayout = true;
        e->EscCancel = true;
        e->ShowPreview = false;
        e->ShowGroupDescription = false;
        e->SaveState(QStringLiteral("G312EDIT"));
    }
    {
        auto e = probe(true);
        e->LoadState(QStringLiteral("G312EDIT"));
        EXPECT_TRUE(e->ClassicLayout);
        EXPECT_TRUE(e->EscCancel);
        EXPECT_FALSE(e->ShowPreview);
        EXPECT_TRUE(checked(e.get(), "miClassicLayout"));
        EXPECT_TRUE(checked(e.get(), "miEscCancel"));
        EXPECT_FALSE(checked(e.get(), "miPreview"));
        EXPECT_TRUE(checked(e.get(), "miSummary"));
        EXPECT_FALSE(checked(e.get(), "miGroupDescription"));
        // no group panel without the group description
        for (const char *panel : {"grGroups", "ctGroupText"})
            EXPECT_FALSE(e->findChild<QWidget *>(QLatin1String(panel))->isVisibleTo(e.get())) << panel;
    }
    QString topic;
    EXPECT_TRUE(static_cast<TDForm *>(probe(true).get())->GetHelpTopic(topic));
    EXPECT_EQ(topic, QStringLiteral("10_31")); // the declaration type and the box
    // Loading into a window not opened by the editor clears what was stored. The next window of
    // the editor then loads under the same name and comes up with the classic layout off and the
    // preview on.
    probe(false)->LoadState(QStringLiteral("G312EDIT"));
    auto e = probe(true);
    e->LoadState(QStringLiteral("G312EDIT"));
    EXPECT_FALSE(e->ClassicLayout);
    EXPECT_TRUE(e->ShowPreview);
}

// A TEST_P runs only for suites instantiated with a parameter, and a derived fixture does not
// inherit the instantiation. A new fixture class therefore needs a pair of its own here.
INSTANTIATE_TEST_SUITE_P(Sqlite, G312EditDb, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Pg, G312EditDb, ::testing::Values(true));
INSTANTIATE_TEST_SUITE_P(Sqlite, G312KdtEditDb, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Pg, G312KdtEditDb, ::testing::Values(true));

} // namespace
