// SPDX-License-Identifier: GPL-3.0-or-later
// Adding, renumbering and deleting goods items through the goods table's
// own events, of a declaration with a customs value declaration and two
// adjustment declarations, stored in the workplace's databases: SQLite, and
// the PostgreSQL server of the test run; the goods maintenance installed.
#include "exchange/tests/goods_fixture.h"

#include "data/drivers/pgdb.h"
#include "declaration/model/goodsmaintenance.h"
#include "platform/error/zrnerror.h"
#include "tests/support/pgserver.h"

namespace {

// The column helper below filters by this number, so all rows of the scenario have to carry it.
const QString s_nd = QStringLiteral("10702020/100125/0000077");

// One scenario shared by both database tests. Its steps form a chain: each expected list builds on
// the rows the previous step left, so a step cannot be moved or dropped without recalculating the
// later ones.
class TGoodsScenario
{
public:
    // Keeps only a reference to the workplace's data module, so the workplace has to outlive the
    // scenario.
    explicit TGoodsScenario(TDmWorkplace &w) : m(*w.dm) {}

    void run()
    {
        m.Decl->Open();
        for (TcdsTable *t : {m.kdt, m.kdt_dob, m.correct, m.dts, m.dts_dob, m.TOVG, m.decl_G47})
            if (!t->Active())
                t->Open();
        // Held while the rows are laid down and popped before the goods events are exercised.
        m.PushChangeLock(true); // the test gives the numbers
        TDmWorkplace::append(m.Decl, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("G05"), 3}});
        TDmWorkplace::append(m.decl_reg, {{QStringLiteral("ND"), s_nd}});
        TDmWorkplace::append(m.dts, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("Form"), 1}});
        for (int npp : {1, 2})
            TDmWorkplace::append(m.kdt, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("NPP"), npp}});
        // G33 ends in the item's first number, 8703231981 to 8703231983, and serves as a tag that
        // shows where each item went after renumbering. Only item 1 gets a G32_2 mark, so a copied
        // mark can be traced to it.
        for (int g32 = 1; g32 <= 3; ++g32) {
            TDmWorkplace::append(m.Doblist,
                                 {{QStringLiteral("ND"), s_nd},
                                  {QStringLiteral("G32"), g32},
                                  {QStringLiteral("G33"), QStringLiteral("870323198%1").arg(g32)},
                                  {QStringLiteral("G32_2"), g32 == 1 ? QStringLiteral("ЭКГ") : QString()}});
            TDmWorkplace::append(m.dts_dob, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("D32"), g32}});
            TDmWorkplace::append(m.TOVG, {{QStringLiteral("ND"), s_nd},
                                          {QStringLiteral("G32"), g32},
                                          {QStringLiteral("G32G"), 1},
                                          {QStringLiteral("UNIQ"), g32}});
            // Both payment rows start with NPP equal to their G32; later checks use NPP to tell
            // which item a row first belonged to.
            for (const char *code : {"2010", "1010"})
                TDmWorkplace::append(m.decl_G47, {{QStringLiteral("ND"), s_nd},
                                                  {QStringLiteral("G32"), g32},
                                                  {QStringLiteral("G471"), QString::fromLatin1(code)},
                                                  {QStringLiteral("NPP"), g32}});
            for (int npp : {1, 2})
                TDmWorkplace::append(m.correct, {{QStringLiteral("ND"), s_nd},
                                                 {QStringLiteral("NPP"), npp},
                                                 {QStringLiteral("G32"), g32},
                                                 {QStringLiteral("FIELDNAME"), QStringLiteral("G33")}});
        }
        // Three items in two adjustments give six rows, so each goods number is expected twice.
        for (int npp : {1, 2})
            for (int g32 = 1; g32 <= 3; ++g32)
                TDmWorkplace::append(m.kdt_dob, {{QStringLiteral("ND"), s_nd},
                                                 {QStringLiteral("NPP"), npp},
                                                 {QStringLiteral("G32"), g32}});
        m.PopChangeLock();
        ASSERT_TRUE(m.LocateDecl(s_nd));
        ASSERT_EQ(m.Doblist->RecordCount(), 3);

        // a new goods item: the declaration, the DTS sheet and both adjustments follow
        m.Doblist->Last();
        // No Post follows: the table's own events fill in the new row and store it, which the
        // state check confirms.
        m.Doblist->Append();
        EXPECT_EQ(m.Doblist->State(), dsBrowse) << "posted after its insert";
        EXPECT_EQ(column(m.Doblist, "G32"), numbers({1, 2, 3, 4}));
        EXPECT_EQ(column(m.Decl, "G05"), numbers({4}));
        EXPECT_EQ(column(m.Decl, "G032"), numbers({2}));
        EXPECT_EQ(column(m.Doblist, "G32_2"),
                  (QStringList{QStringLiteral("ЭКГ"), QString(), QString(), QStringLiteral("ЭКГ")}))
            << "the express mark of goods item 1";
        EXPECT_EQ(column(m.dts_dob, "D32"), numbers({1, 2, 3, 4}));
        // The test added no rows for item 4 here; the insert event made one per adjustment.
        EXPECT_EQ(column(m.kdt_dob, "G32"), numbers({1, 1, 2, 2, 3, 3, 4, 4}));

        // goods item 1 typed to number 3: every goods table follows, the 1010 payments stay
        m.Doblist->First();
        m.Doblist->Edit();
        // Assigning the field is enough to start the renumbering. Item 1 becomes 3, old 2 becomes
        // 1 and old 3 becomes 2, while item 4 keeps its place.
        m.Doblist->FieldByName(QStringLiteral("G32"))->SetAsInteger(3);
        EXPECT_EQ(m.Doblist->FieldByName(QStringLiteral("G32"))->AsInteger(), 3);
        EXPECT_EQ(column(m.Doblist, "G33", "G32"),
                  (QStringList{QStringLiteral("8703231982"), QStringLiteral("8703231983"),
                               QStringLiteral("8703231981"), QString()}));
        // Item 4 has no row here, so three numbers remain; the check shows that none was lost or
        // doubled by the shift.
        EXPECT_EQ(column(m.TOVG, "G32"), numbers({1, 2, 3}));
        // The 2010 rows move with their item and keep NPP: old item 2 now stands under G32 1 with
        // NPP 2. The 1010 rows stay, so G32 1 reads 1, 2, then G32 2 reads 2, 3 and G32 3 reads 3,
        // 1.
        EXPECT_EQ(column(m.decl_G47, "NPP"), numbers({1, 2, 2, 3, 3, 1}))
            << "ordered by G32 and G471: the 1010 rows keep their goods number";
        EXPECT_EQ(column(m.dts_dob, "D32"), numbers({1, 2, 3, 4}));

        // goods item 2 deleted: the rest moves down, G05 and the sheets are recounted
        m.Doblist->Locate(QStringLiteral("G32"), 2, {});
        m.Doblist->Delete();
        EXPECT_EQ(column(m.Doblist, "G33", "G32"),
                  (QStringList{QStringLiteral("8703231982"), QStringLiteral("8703231981"), QString()}));
        EXPECT_EQ(column(m.Decl, "G05"), numbers({3}));
        // Four items gave 2 as well, so here only G05 shows the change.
        EXPECT_EQ(column(m.Decl, "G032"), numbers({2}));
        EXPECT_EQ(column(m.dts_dob, "D32"), numbers({1, 2, 3}));
        EXPECT_EQ(column(m.kdt_dob, "G32"), numbers({1, 1, 2, 2, 3, 3}));
        // The appended item never got rows here: six rows less the two of the deleted item leave
        // four, and the former number 3 closes up to 2.
        EXPECT_EQ(column(m.correct, "G32"), numbers({1, 1, 2, 2}));
        EXPECT_EQ(m.Doblist->RecordCount(), 3);

        // a failing statement leaves every table as it was
        const QStringList before =
            column(m.TOVG, "G32") + column(m.Doblist, "G32") + column(m.kdt_dob, "G32");
        // Breaking the last table lets the statements for the earlier ones run first, so the check
        // covers undoing work already done, not just refusing to start.
        TcdsTable *last = m.DTSGDets; // the last goods item table the statements reach
        if (last->Active())
            last->Close();
        std::unique_ptr<TcdsQuery> drop = TcdsQuery::CreateFromTable(last);
        drop->ConvertQuotes = false;
        drop->SetSQLText(QStringLiteral("DROP TABLE \"%1\"").arg(last->TableName));
        // The table is gone for good after this, so the step has to stay at the end of the
        // scenario.
        drop->ExecSQL();
        EXPECT_THROW(DeleteGoodsItems(s_nd, 1, 1), EAbort);
        EXPECT_EQ(column(m.TOVG, "G32") + column(m.Doblist, "G32") + column(m.kdt_dob, "G32"), before);
        // The answers are collected over the whole run, so this also shows that the earlier steps
        // raised no message.
        EXPECT_EQ(answers.texts().size(), 1) << "one message says what failed";
    }

private:
    static QStringList numbers(std::initializer_list<int> values)
    {
        QStringList list;
        for (int v : values)
            list << QString::number(v);
        return list;
    }
    // A column of the declaration's rows as the database holds them, ordered by `order`.
    QStringList column(TcdsTable *table, const char *name, const char *order = nullptr)
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
        // The statement quotes its own identifiers, and the quotes have to reach the database as
        // written.
        q->ConvertQuotes = false;
        const QString field = table->FieldByName(QLatin1String(name))->FieldName();
        // Orders by the given field, else by the goods number under either of its names, else by
        // ND, which suits a table with one row per declaration.
        QString key = order                                     ? QString::fromLatin1(order)
                      : table->FindField(QStringLiteral("G32")) ? QStringLiteral("G32")
                      : table->FindField(QStringLiteral("D32")) ? QStringLiteral("D32")
                                                                : QStringLiteral("ND");
        // Takes the field's own spelling, since PostgreSQL compares quoted names case-sensitively.
        key = table->FieldByName(key)->FieldName();
        QString orderBy = QStringLiteral("\"%1\"").arg(key);
        // An item has two payment rows, so G32 alone would leave their order open; with G471
        // added, "1010" comes before "2010".
        if (table->FindField(QStringLiteral("G471")) && key != u"G471")
            orderBy += QStringLiteral(", \"G471\"");
        q->SetSQLText(QStringLiteral("SELECT \"%1\" FROM \"%2\" WHERE \"ND\" = :ND ORDER BY %3")
                          .arg(field, table->TableName, orderBy));
        q->ParamByName(QStringLiteral("ND"))->SetValue(s_nd);
        q->Open();
        QStringList values;
        for (q->First(); !q->Eof(); q->Next())
            values << q->Fields(0)->AsString();
        return values;
    }

    Tdm &m;
    TTestRefData ref;
    TDialogAnswers answers;
    // Declared last, so the hooks are set after the other members exist and are taken back before
    // those go.
    TGoodsInstalled installed;
};

TEST(GoodsEventsDb, GoodsItemsAreAddedRenumberedAndDeletedInEveryTable)
{
    TDmWorkplace w;
    // The temporary ends with this statement, so the goods hooks are removed while the workplace
    // still exists.
    TGoodsScenario(w).run();
}

TEST(GoodsEventsDbPg, GoodsItemsAreAddedRenumberedAndDeletedInEveryTable)
{
    DECLDESK_REQUIRE_PG();
    // Declared before the workplace, so the database is destroyed only after the workplace using
    // it.
    TPgDataDatabase database("gm_data_");
    TDmWorkplace w(database.Configure());
    TGoodsScenario(w).run();
}

} // namespace
