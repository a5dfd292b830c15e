// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/services/doblists.h"
#include "data/tests/cdsops_fakemanager.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"
#include "tests/support/pgserver.h"

#include <gtest/gtest.h>

namespace {

// The declaration module's Doblist and TOVG tables over a database of either
// system holding two declarations, the tables named as the schema makes them;
// the first declaration has three goods items, two of them described in TOVG.
template <typename Db> struct TGoodsLists : ::testing::Test
{
    // Declared before the tables, which keep a pointer to its alias, so that it is destroyed after
    // them.
    Db db;
    TcdsTable doblist, tovg;

    void SetUp() override
    {
        // Decided at compile time for each database type, so the SQLite run never asks for a
        // PostgreSQL server.
        if constexpr (Db::needsPg)
            DECLDESK_REQUIRE_PG();
        ASSERT_TRUE(db.Open()) << TakeLastErrorText().toStdString();
        // Quoted names keep their capitals in PostgreSQL, so a query has to quote them in the same
        // way to find the table.
        ASSERT_TRUE(db.Exec(QStringLiteral(
            "create table \"Doblist\" (\"ND\" varchar(30), \"G32\" integer, \"G33\" varchar(10), "
            "\"G312C\" varchar(10), \"G3161\" varchar(50), \"G45\" float, \"G38\" float, \"G31\" "
            "varchar(250))")));
        ASSERT_TRUE(db.Exec(QStringLiteral("create table \"TOVG\" (\"ND\" varchar(30), \"G32\" integer, "
                                           "\"G31_11\" varchar(50), \"G31_12\" varchar(50))")));
        // Inserted as 3, 1, 2 so that a list in G32 order can't come about by the order of
        // insertion.
        for (auto [g32, g33] : {std::pair{3, "8471300000"}, {1, "8471410000"}, {2, "8471500000"}})
            ASSERT_TRUE(
                db.Exec(QStringLiteral("insert into \"Doblist\" (\"ND\", \"G32\", \"G33\", \"G45\", \"G38\") "
                                       "values (:N, :G, :C, 100.5, 2)"),
                        {{QStringLiteral("N"), QStringLiteral("A")},
                         {QStringLiteral("G"), g32},
                         {QStringLiteral("C"), QString::fromLatin1(g33)}}));
        // A second declaration with a single item, to show that a list is limited to the
        // declaration it was opened for.
        ASSERT_TRUE(db.Exec(QStringLiteral("insert into \"Doblist\" (\"ND\", \"G32\") values ('B', 1)")));
        // Item 2 gets no TOVG row, which checks that the summary keeps items that have no
        // description.
        for (int g32 : {1, 3})
            ASSERT_TRUE(db.Exec(QStringLiteral("insert into \"TOVG\" values ('A', :G, 'ООО Завод', 'Марка')"),
                                {{QStringLiteral("G"), g32}}));

        // Both tables share the declaration number and the item number, the two fields that tie a
        // description to its goods item.
        for (TcdsTable *t : {&doblist, &tovg}) {
            t->SetRemoteServer(&db.alias);
            t->AddField<TStringField>(QStringLiteral("ND"), 30);
            t->AddField<TIntegerField>(QStringLiteral("G32"))->SetRequired(true);
        }
        // G31 exists in the database table but is not defined here, and the summary's field list
        // below doesn't have it either.
        doblist.AddField<TStringField>(QStringLiteral("G33"), 10);
        doblist.AddField<TStringField>(QStringLiteral("G312C"), 10);
        doblist.AddField<TStringField>(QStringLiteral("G3161"), 50);
        doblist.AddField<TFloatField>(QStringLiteral("G45"));
        doblist.AddField<TFloatField>(QStringLiteral("G38"));
        tovg.AddField<TStringField>(QStringLiteral("G31_11"), 50);
        tovg.AddField<TStringField>(QStringLiteral("G31_12"), 50);
        // The lists take their tables from this shared setting, so it has to be made before a
        // TDoblists is used.
        SetGoodsListTables(&doblist, &tovg);
    }
    // Clears the shared pointers while the tables still exist; otherwise they would point at
    // destroyed members once the fixture is gone.
    void TearDown() override { SetGoodsListTables(nullptr, nullptr); }
};
using TManagedDbs = ::testing::Types<TSqliteManagedDb, TPgManagedDb>;
// Runs each typed test once per database, with the names of the runs taken from TManagedDbNames.
TYPED_TEST_SUITE(TGoodsLists, TManagedDbs, TManagedDbNames);

// Regression: the lists named "doblist", "tovg" and their columns unquoted,
// which PostgreSQL folds to lower case and so missed the schema's tables.
TYPED_TEST(TGoodsLists, SummaryListsTheGoodsInOrderWithTheirDescriptions)
{
    // With true the list adds the TOVG columns: seven fields of Doblist and two of TOVG make the
    // nine checked below. The plain list further down has only the seven.
    TDoblists lists(true);
    ASSERT_TRUE(lists.Open(QStringLiteral("A")));
    TcdsTable *t = lists.Table();
    QStringList fields;
    for (int i = 0; i < t->FieldCount(); ++i)
        fields << t->Fields(i)->FieldName();
    EXPECT_EQ(fields, (QStringList{"ND", "G32", "G33", "G312C", "G3161", "G45", "G38", "G31_11", "G31_12"}));
    EXPECT_TRUE(t->FieldByName(QStringLiteral("G32"))->Required()) << "definitions keep the required flag";
    EXPECT_EQ(t->FieldByName(QStringLiteral("G33"))->Size(), 10);
    EXPECT_TRUE(t->CachedUpdates());
    // Opening leaves the cursor on the first record.
    EXPECT_EQ(t->RecNo(), 1);
    QStringList rows;
    for (t->First(); !t->Eof(); t->Next())
        rows << QStringLiteral("%1 %2 %3")
                    .arg(t->FieldByName(QStringLiteral("G32"))->AsString(),
                         t->FieldByName(QStringLiteral("G33"))->AsString(),
                         t->FieldByName(QStringLiteral("G31_11"))->AsString());
    EXPECT_EQ(rows, (QStringList{"1 8471410000 ООО Завод", "2 8471500000 ", "3 8471300000 ООО Завод"}))
        << "in G32 order; an item without a TOVG row keeps empty descriptions";
    ASSERT_TRUE(lists.G45());
    // The loop above has run to the end of the table, but all three items hold 100.5, so the value
    // doesn't depend on the row.
    EXPECT_DOUBLE_EQ(lists.G45()->AsFloat(), 100.5);

    // The same object is opened again for another declaration, and the rows of "A" must be gone.
    ASSERT_TRUE(lists.Open(QStringLiteral("none")));
    EXPECT_TRUE(lists.IsActive()) << "a declaration without goods gives an open, empty table";
    EXPECT_TRUE(lists.Table()->IsEmpty());

    TDoblists plain(false);
    ASSERT_TRUE(plain.Open(QStringLiteral("B")));
    EXPECT_EQ(plain.Table()->FieldCount(), 7);
    EXPECT_EQ(plain.Table()->RecordCount(), 1);
}

TEST(TFoundList, WholeDeclarationEntriesMatchOnlyWhereAccepted)
{
    // An item number of 0 in the list stands for the whole declaration; B is listed by two single
    // items instead.
    const TFoundList list{{QStringLiteral("A"), 0}, {QStringLiteral("B"), 2}, {QStringLiteral("B"), 5}};
    struct Case
    {
        const char *nd;
        int g32;
        bool whole;
        int index;
    };
    // With whole set, item 3 of A matches the entry {A, 0} at index 0; without it the result is
    // -1. Asking for number 0 takes the first entry of the declaration, so B gives 1 even though
    // its entries are 2 and 5. An empty number matches nothing.
    for (const Case &c :
         {Case{"A", 3, true, 0}, Case{"A", 3, false, -1}, Case{"A", 0, false, 0}, Case{"B", 5, false, 2},
          Case{"B", 3, true, -1}, Case{"B", 0, false, 1}, Case{"C", 0, true, -1}, Case{"", 0, true, -1}})
        EXPECT_EQ(IndexOfFound(QString::fromLatin1(c.nd), c.g32, &list, c.whole), c.index)
            << c.nd << ' ' << c.g32 << ' ' << c.whole;
    // A null list is allowed and simply holds nothing.
    EXPECT_EQ(IndexOfFound(QStringLiteral("A"), 0, nullptr, true), -1);
    // IsFound accepts whole-declaration entries by itself: item 7 of A counts through {A, 0}.
    EXPECT_TRUE(IsFound(QStringLiteral("A"), 7, &list));
}

TEST(TFoundList, FindNextFoundMovesToListedRecordsOrStaysPut)
{
    TDataSet ds;
    ds.AddField<TStringField>(QStringLiteral("ND"), 10);
    ds.AddField<TIntegerField>(QStringLiteral("G32"));
    ds.CreateDataSet();
    // The records are A1, A2, B1 and C1 at positions 1 to 4, which the checks below refer to.
    for (auto [nd, g32] : {std::pair{"A", 1}, {"A", 2}, {"B", 1}, {"C", 1}}) {
        ds.Append();
        ds.Fields(0)->SetAsString(QString::fromLatin1(nd));
        ds.Fields(1)->SetAsInteger(g32);
        ds.Post();
    }
    const TFoundList list{{QStringLiteral("A"), 2}, {QStringLiteral("C"), 0}};
    // The third argument gives the direction: 0 starts from the first record, 1 goes on from the
    // current one and 2 goes back. Here A1 is passed over, since the list names only item 2 of A.
    EXPECT_TRUE(FindNextFound(&ds, &list, 0, 1));
    EXPECT_EQ(ds.RecNo(), 2) << "goods numbers count for kind 1";
    EXPECT_TRUE(FindNextFound(&ds, &list, 1, 1));
    // B1 is not listed and is skipped; C1 matches through the entry {C, 0}, which covers all its
    // items.
    EXPECT_EQ(ds.RecNo(), 4);
    EXPECT_FALSE(FindNextFound(&ds, &list, 1, 1)) << "nothing after the last record";
    EXPECT_EQ(ds.RecNo(), 4) << "the cursor stays where it started";
    // Going back from record 4 skips B1 and reaches A2.
    EXPECT_TRUE(FindNextFound(&ds, &list, 2, 1));
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_TRUE(FindNextFound(&ds, &list, 0, 2));
    EXPECT_EQ(ds.RecNo(), 1) << "kind 2 ignores goods numbers: any record of A";
    // The calls leave the controls enabled, after the failed search as well as the successful
    // ones.
    EXPECT_FALSE(ds.ControlsDisabled());
}

TEST(TFoundList, SearchDeclarationsAnswersByWhatTheDialogGave)
{
    QStringList titles;
    std::optional<TFoundList> answer;
    const TSearchDialogCall previous = SetSearchDialogCall([&](const QString &title, bool flag) {
        // Adds a plus or a minus to the title for the flag, so one text records both arguments.
        titles << title + (flag ? u'+' : u'-');
        return answer;
    });
    TFoundList list{{QStringLiteral("old"), 1}};
    // The result is a code for the caller: 2 for a cancelled dialog, 7 for an empty answer and 1
    // when records were found.
    EXPECT_EQ(SearchDeclarations(list, 1, true), 2);
    EXPECT_EQ(list.size(), 1) << "a cancelled search leaves the list";
    answer = TFoundList{};
    EXPECT_EQ(SearchDeclarations(list, 2, true), 7);
    answer = TFoundList{{QStringLiteral("A"), 3}};
    EXPECT_EQ(SearchDeclarations(list, 0, false), 1);
    // The entry {A, 3} from the dialog has taken the place of "old" in the caller's list.
    EXPECT_EQ(list.first().g32, 3);
    // Kind 2 asks for the filter title, while 0 and 1 share the search title.
    EXPECT_EQ(titles, (QStringList{"Поиск информации+", "Фильтр-", "Поиск информации-"}));
    // With no dialog set, a search throws instead of passing for a cancelled one.
    SetSearchDialogCall({});
    EXPECT_THROW(SearchDeclarations(list, 1, false), EZRNError);
    // The dialog call is shared by the whole program, so the earlier one is put back for the tests
    // that follow.
    SetSearchDialogCall(previous);
}

} // namespace
