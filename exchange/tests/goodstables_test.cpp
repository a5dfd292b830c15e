// SPDX-License-Identifier: GPL-3.0-or-later
// Deleting, renumbering and copying goods items across every goods item
// table, on SQLite and on the PostgreSQL server of the test run.
#include "exchange/tests/goods_fixture.h"

#include "declaration/windows/goodsitems.h"
#include "exchange/goods/goodstables.h"
#include "platform/db/dberrors.h"
#include "tests/support/expectthrow.h"

#include <gtest/gtest.h>

namespace {

// Every goods table's numbers after the items were given new numbers: the
// rows of old item `from[i]` now carry number i + 1.
void ExpectEveryTableRenumbered(TGoodsWorkplace &g, const QList<int> &from)
{
    // The expected markers list the old number of the item now at each place. With `from` = {1, 2,
    // 5, 6} the goods rows must read M1, M2, M5, M6, so a row that took the wrong number or
    // changed places shows up even though the new numbers themselves run without gaps.
    QStringList markers;
    for (int old : from)
        markers << QStringLiteral("M%1").arg(old);
    EXPECT_EQ(g.column(g.m.Doblist, "G33"), markers);
    const QMap<QString, QStringList> all = g.allNumbers();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        // Doblist is already covered by its markers. decl_g47 is left to the callers, because its
        // 1010 rows do not follow a renumbered item and a wrong pairing would not show in the
        // numbers alone; they compare it by its NPP column instead.
        if (it.key() == u"Doblist" || it.key() == u"decl_g47")
            continue;
        TcdsTable *t = g.table(it.key());
        QStringList expected;
        // A table for which hasNpp is true is expected to hold two rows for each item, any other
        // table one. With four items left that makes 1, 1, 2, 2, 3, 3, 4, 4 or 1, 2, 3, 4. The run
        // ends at the size of `from`, so rows left behind under a higher number fail the
        // comparison too.
        for (int n = 1; n <= from.size(); ++n)
            expected << TGoodsWorkplace::numbers({n}, TGoodsWorkplace::hasNpp(t) ? 2 : 1);
        EXPECT_EQ(it.value(), expected) << it.key().toStdString();
    }
}

// Of six items 3 and 4 go, so old 5 and 6 close the gap as new 3 and 4 and G05 drops from 6 to 4.
// The item count is compared twice, through the fixture and in the open Decl row, since a correct
// count in one does not prove the other.
void DeletesARangeFromEveryTable(TGoodsWorkplace &g)
{
    g.fill(6);
    DeleteGoodsItems(TGoodsWorkplace::nd(), 3, 4); // the model's entry, installed
    ExpectEveryTableRenumbered(g, {1, 2, 5, 6});
    // NPP in decl_G47 keeps the number the item had when it was filled, which makes it the marker
    // of this table: the pairs 5, 5 and 6, 6 now belong to items 3 and 4.
    EXPECT_EQ(g.column(g.m.decl_G47, "NPP", "G471"), TGoodsWorkplace::numbers({1, 1, 2, 2, 5, 5, 6, 6}));
    EXPECT_EQ(g.g05(), 4);
    EXPECT_EQ(g.m.Decl->FieldByName(QStringLiteral("G05"))->AsInteger(), 4)
        << "the open head row is refreshed";
}

// The ranges hold the numbers as they stood before any deletion, so the order of the work matters.
// Were 2-3 deleted first, old item 5 would become number 3 of four and the range 5-5 would point
// past the end. Deleting 5 first leaves 2-3 valid, and old items 1, 4 and 6 remain.
void DeletesAListOfRangesFromTheLast(TGoodsWorkplace &g)
{
    g.fill(6);
    TG32List list;
    for (int n : {2, 3, 5})
        list.AddNumber(n);
    // 2 and 3 join into one run while 5 starts another. The test stops here if that fails, as the
    // deletion below needs a list of more than one range.
    ASSERT_EQ(list, (TG32List{{2, 3}, {5, 5}}));
    DeleteGoodsList(TGoodsWorkplace::nd(), list);
    ExpectEveryTableRenumbered(g, {1, 4, 6});
    EXPECT_EQ(g.g05(), 3);
}

// In decl_G47 the 1010 rows keep their item number while the other payment row moves with its
// item. New item 2 therefore has its own 1010 row (NPP 2) and the second row of old item 3 (NPP
// 3), and new item 5 has its own 1010 row (NPP 5) and the second row of old item 2. Read by item
// and code this gives 1, 1, 2, 3, 3, 4, 4, 5, 5, 2, 6, 6.
void RenumbersUpKeepingThe1010Payments(TGoodsWorkplace &g)
{
    g.fill(6);
    RenumberGoodsItem(TGoodsWorkplace::nd(), 2, 5);
    // Item 2 takes place 5, and 3, 4 and 5 each move down by one to fill the gap. Items outside
    // the two numbers, here 1 and 6, stay where they are.
    ExpectEveryTableRenumbered(g, {1, 3, 4, 5, 2, 6});
    // by number and code ("1010" first): the 1010 rows stay with their number
    EXPECT_EQ(g.column(g.m.decl_G47, "NPP", "G471"),
              TGoodsWorkplace::numbers({1, 1, 2, 3, 3, 4, 4, 5, 5, 2, 6, 6}));
    // Renumbering neither adds nor removes an item, so the count must not change.
    EXPECT_EQ(g.g05(), 6);
}

// The opposite direction: item 5 takes place 2 and items 2, 3 and 4 each move up by one, which
// gives the old numbers 1, 5, 2, 3, 4, 6. The payments of decl_g47 are not compared here.
void RenumbersDown(TGoodsWorkplace &g)
{
    g.fill(6);
    MoveGoodsItem(TGoodsWorkplace::nd(), 5, 2); // the model's entry, installed
    ExpectEveryTableRenumbered(g, {1, 5, 2, 3, 4, 6});
}

// A statement failing at the 20th table (Kdt_dob) leaves every table and G05 as they were.
void FailureRollsBackEveryTable(TGoodsWorkplace &g)
{
    g.fill(4);
    // The index counts from 0, so 19 is the 20th table. The place in the list is the point of the
    // test: the tables before it can be changed already when the refusal comes, and only a
    // rollback brings them back. If the list is reordered this check stops the test instead of
    // letting it prove less.
    ASSERT_EQ(GoodsItemTableNames().indexOf(QStringLiteral("Kdt_dob")), 19);
    const QMap<QString, QStringList> before = g.allNumbers();
    TcdsTable *kdtGoods = g.m.kdt_dob;
    if (kdtGoods->Active())
        kdtGoods->Close();
    // a trigger refuses the change of that table alone
    if (g.pg) {
        // A PostgreSQL trigger can only call a function, so the function has to exist before the
        // trigger that names it. One trigger serves both UPDATE and DELETE.
        g.w.exec(kdtGoods, QStringLiteral("CREATE FUNCTION goods_refuse() RETURNS trigger AS $$ BEGIN RAISE "
                                          "EXCEPTION 'refused'; END $$ LANGUAGE plpgsql"));
        g.w.exec(kdtGoods,
                 QStringLiteral("CREATE TRIGGER goods_refuse BEFORE UPDATE OR DELETE ON \"Kdt_dob\" "
                                "FOR EACH ROW EXECUTE FUNCTION goods_refuse()"));
    } else {
        // An SQLite trigger takes a single event, hence one for each operation; arg() fills both
        // %1 places, the trigger's name and its event. RAISE(ABORT) undoes just the failing
        // statement and leaves the transaction open, so the changes of the earlier tables are not
        // taken back by the trigger itself.
        for (const char *op : {"UPDATE", "DELETE"})
            g.w.exec(kdtGoods, QStringLiteral("CREATE TRIGGER goods_refuse_%1 BEFORE %1 ON \"Kdt_dob\" BEGIN "
                                              "SELECT RAISE(ABORT, 'refused'); END")
                                   .arg(QLatin1String(op)));
    }
    // EAbort comes on top of a message already shown to the user, which is why the texts in
    // `answers` are counted further down.
    EXPECT_THROW(DeleteGoodsItems(TGoodsWorkplace::nd(), 2, 2), EAbort);
    EXPECT_EQ(g.allNumbers(), before);
    EXPECT_EQ(g.g05(), 4);
    // The renumbering starts from the rows the failed deletion had to leave intact, so the same
    // `before` serves for both failures.
    EXPECT_THROW(RenumberGoodsItem(TGoodsWorkplace::nd(), 1, 3), EAbort);
    EXPECT_EQ(g.allNumbers(), before);
    EXPECT_EQ(g.answers.texts().size(), 2) << "one message for each failure";
    EXPECT_EQ(g.m.Doblist->RecordCount(), 4) << "the open goods table shows the rows as they stay";
}

// With three items filled, each refused call must throw with its exact text and change no item
// number. `before` is taken once and compared once at the end, so a change made by any call in
// between fails the test.
void RefusesBadInput(TGoodsWorkplace &g)
{
    g.fill(3);
    const QMap<QString, QStringList> before = g.allNumbers();
    const QString nd = TGoodsWorkplace::nd();
    EXPECT_THROW_TEXT(DeleteGoodsItemRange(nd, 3, 2), EZRNError, "Неверный диапазон товаров: 3 - 2");
    // The limits are 1 and the number of items. In 0-1 the start is the wrong number and in 2-4
    // the end, and the message names the wrong one, not the range. A range that runs backwards,
    // 3-2, has a text of its own although both its numbers exist.
    EXPECT_THROW_TEXT(DeleteGoodsItemRange(nd, 0, 1), EZRNError, "0 - неверный номер товара!");
    EXPECT_THROW_TEXT(DeleteGoodsItemRange(nd, 2, 4), EZRNError, "4 - неверный номер товара!");
    EXPECT_THROW_TEXT(RenumberGoodsItem(nd, 1, 4), EZRNError, "4 - неверный номер товара!");
    // Table and number column are checked as a pair. Decl is not a goods items table at all;
    // Doblist is one, but ND is not its item number column, so both are refused.
    EXPECT_THROW_TEXT(DeleteGoodsRows(QStringLiteral("Decl"), QStringLiteral("G32"), nd, 1, 1), EZRNError,
                      "Таблица \"Decl\" (G32) не входит в таблицы товаров");
    EXPECT_THROW_TEXT(RenumberGoodsRows(QStringLiteral("Doblist"), QStringLiteral("ND"), nd, nullptr, 1, 2),
                      EZRNError, "Таблица \"Doblist\" (ND) не входит в таблицы товаров");
    // An empty list and a move of an item to its own number are no errors: both calls return
    // without an exception and without a change.
    DeleteGoodsList(nd, {});
    RenumberGoodsItem(nd, 2, 2);
    EXPECT_THROW_TEXT(AppendGoodsItem(nd, 9, 0), EZRNError,
                      "Товар 9 декларации 10702020/100125/0000038 не найден");
    EXPECT_THROW_TEXT(AppendGoodsItem(QStringLiteral("нет такой"), 1, 0), EZRNError,
                      "Товар 1 декларации нет такой не найден");
    // With the type, identifier, date, name and number of the document all empty the call leaves
    // the item numbers of every table as they were and reports nothing.
    ReplaceG44Document(nd, QStringLiteral("01"), QStringLiteral("01011"), QString(), QString(), QString(),
                       QDate(), QString(), QString());
    EXPECT_EQ(g.allNumbers(), before);
    // The errors above reach the caller as exceptions only; no message may be shown for them as
    // well.
    EXPECT_TRUE(g.answers.texts().isEmpty());
}

// Two copies of item 1 are made in a row. The first, without flags, becomes item 3 and takes only
// the goods row; the second, with flags, becomes item 4 and takes the weights, values and chosen
// tables too.
void CopiesTheGoodsRowOnlyWithoutFlags(TGoodsWorkplace &g)
{
    g.fill(2);
    // The direct edit of the goods row runs between PushChangeLock and PopChangeLock. The calls
    // have to stay paired, with the Pop after Post and before the copy, whose after-insert rules
    // are checked below.
    g.m.PushChangeLock(true);
    g.m.Doblist->First();
    g.m.Doblist->Edit();
    // The four fields get a value so that an empty field in the copy proves it was cleared and not
    // merely empty in the source.
    for (const char *f : {"G35", "G38", "G42", "G46"})
        g.m.Doblist->FieldByName(QLatin1String(f))->SetAsFloat(12.5);
    g.m.Doblist->Post();
    g.m.PopChangeLock();
    AppendGoodsItem(TGoodsWorkplace::nd(), 1, 0);
    EXPECT_EQ(g.column(g.m.Doblist, "G33"), (QStringList{"M1", "M2", "M1"}));
    for (const char *f : {"G35", "G38", "G42", "G46"})
        EXPECT_EQ(g.column(g.m.Doblist, f).last(), QString()) << f << " cleared";
    // Item 3 has no box 40 rows: without gcG40Docs the copy leaves them behind.
    EXPECT_EQ(g.column(g.m.Decl_g40, "G32"), TGoodsWorkplace::numbers({1, 2}));
    EXPECT_EQ(g.g05(), 3) << "the after-insert rules ran";

    // This copy is item 4, so the chosen tables must show 1, 2, 4. The missing 3 is the first
    // copy, made without their rows.
    AppendGoodsItem(TGoodsWorkplace::nd(), 1,
                    gcKeepWeights | gcKeepValues | gcG40Docs | gcG44Docs | gcPackages);
    EXPECT_EQ(g.column(g.m.Doblist, "G35").last(), QStringLiteral("12.5"));
    EXPECT_EQ(g.column(g.m.Doblist, "G46").last(), QStringLiteral("12.5"));
    for (TcdsTable *t : {g.m.Decl_g40, g.m.Decl_G44, g.table(QStringLiteral("PK"))})
        EXPECT_EQ(g.column(t, "G32"), TGoodsWorkplace::numbers({1, 2, 4})) << t->TableName.toStdString();
    // No flag given in either call covers TOVG, so it still has rows for the two filled items
    // alone.
    EXPECT_EQ(g.column(g.table(QStringLiteral("TOVG")), "G32"), TGoodsWorkplace::numbers({1, 2}));
}

void CopiesTheSelectedParts(TGoodsWorkplace &g)
{
    g.fill(1);
    const QString nd = TGoodsWorkplace::nd();
    // box 31 parts of item 1: "03" and "05" rows besides the filler's row
    for (const char *part : {"03", "05"})
        g.insert(g.m.DCLDINFO, nd, QStringLiteral("G32"), 1, 5,
                 {{QStringLiteral("NGR"), QStringLiteral("31")},
                  {QStringLiteral("TYP_NGR"), QString::fromLatin1(part)}});
    AppendGoodsItem(nd, 1, gcContainers | gcDtsRows);
    // The rows come by item number and then by TYP_NGR: 03, 05 and 10 belong to item 1, and the
    // last 03 to the copy. A copy that took the whole of box 31 would end in 03, 05, 10 instead.
    EXPECT_EQ(g.column(g.m.DCLDINFO, "TYP_NGR", "TYP_NGR"), (QStringList{"03", "05", "10", "03"}))
        << "only the containers' part";
    EXPECT_EQ(g.column(g.m.dts_dob, "D32"), TGoodsWorkplace::numbers({1, 2})) << "the DTS goods rows by D32";
    EXPECT_EQ(g.column(g.table(QStringLiteral("DTSGDets")), "G32"), TGoodsWorkplace::numbers({1, 2}));

    AppendGoodsItem(nd, 1, gcG315Text);
    // The new copy is item 3, so its row comes last. Had nothing been copied, the last value would
    // be the 03 of item 2, which makes this one value enough to tell the difference.
    QStringList parts = g.column(g.m.DCLDINFO, "TYP_NGR", "TYP_NGR");
    EXPECT_EQ(parts.mid(parts.size() - 1), QStringList{"05"}) << "the delivery terms' row copied";
}

// Without rows of box 31 part 5 the copy takes the delivery terms of box 20.
void TakesTheDeliveryTermsFromG202(TGoodsWorkplace &g)
{
    // The filler gives item 1 no box 31 row of part 05, so the text can come only from G202, which
    // is set to FCA below.
    g.fill(1);
    g.m.PushChangeLock(true);
    g.m.Decl->Edit();
    g.m.Decl->FieldByName(QStringLiteral("G202"))->SetAsString(QStringLiteral("FCA"));
    g.m.Decl->Post();
    g.m.PopChangeLock();
    AppendGoodsItem(TGoodsWorkplace::nd(), 1, gcG315Text);
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(g.m.DCLDINFO);
    q->ConvertQuotes = false;
    // The declaration had one item, so the copy is number 2. The names are quoted in the text
    // itself, and ConvertQuotes is switched off before the text is set.
    q->SetSQLText(
        QStringLiteral("SELECT \"NGR\", \"TYP_NGR\", \"IND_TEXT\" FROM \"DCLDINFO\" WHERE \"ND\" = :ND "
                       "AND \"G32\" = 2"));
    q->ParamByName(QStringLiteral("ND"))->SetValue(TGoodsWorkplace::nd());
    q->Open();
    // Exactly one row must be there before the fields are read, otherwise the checks below would
    // read from an empty result.
    ASSERT_EQ(q->RecordCount(), 1);
    EXPECT_EQ(q->Fields(0)->AsString(), QStringLiteral("31"));
    EXPECT_EQ(q->Fields(1)->AsString(), QStringLiteral("05"));
    EXPECT_EQ(q->Fields(2)->AsString(), QStringLiteral("FCA"));
}

// A goods item of a declaration of type 285 brings a box 40 reference to it.
void RefersToADeclarationOfType285(TGoodsWorkplace &g)
{
    const QString source = QStringLiteral("10702020/100125/0000285");
    // The source declaration is filled first and edited while it is the current one. The later
    // fill(1) brings up the declaration that receives the copy, so the order of the two fills must
    // be kept.
    g.fill(1, source);
    g.m.PushChangeLock(true);
    g.m.Decl->Edit();
    g.m.Decl->FieldByName(QStringLiteral("TYP_DCL"))->SetAsInteger(285);
    g.m.Decl->FieldByName(QStringLiteral("G07"))->SetAsString(QStringLiteral("10702020/100125/5000123"));
    g.m.Decl->Post();
    g.m.PopChangeLock();
    g.fill(1);
    AppendGoodsItem(source, 1, gcG40Reference | gcFromOtherDecl);
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(g.m.Decl_g40);
    q->ConvertQuotes = false;
    q->SetSQLText(
        QStringLiteral("SELECT \"G40_DOCTYP\", \"G40_21\", \"G40_1\", \"G40_3\", \"G40_4\", \"G40_2\" "
                       "FROM \"Decl_g40\" WHERE \"ND\" = :ND AND \"G32\" = 2"));
    q->ParamByName(QStringLiteral("ND"))->SetValue(TGoodsWorkplace::nd());
    q->Open();
    ASSERT_EQ(q->RecordCount(), 1);
    // The reference is taken from G07 and not from the ND the source is found by.
    // 10702020/100125/5000123 splits at the slashes into 10702020 for G40_1, 100125 as ddmmyy for
    // the date 10 January 2025 in G40_2, and 5000123 for G40_3.
    EXPECT_EQ(q->Fields(0)->AsString(), QStringLiteral("09037"));
    EXPECT_EQ(q->Fields(1)->AsString(), QStringLiteral("В"));
    EXPECT_EQ(q->Fields(2)->AsString(), QStringLiteral("10702020"));
    EXPECT_EQ(q->Fields(3)->AsString(), QStringLiteral("5000123"));
    EXPECT_EQ(q->Fields(4)->AsInteger(), 1);
    EXPECT_EQ(q->Fields(5)->AsVariant().toDate(), QDate(2025, 1, 10));
}

// The goods list's copy from other declarations makes the print texts of the
// tables it left behind again (the copied goods row came with its source's
// box 44 and box 31 texts); the tables it copied keep the texts they came with.
void CopyingFromOtherDeclarationsMakesTheTextsItLeftAgain(TGoodsWorkplace &g)
{
    const QString source = QStringLiteral("10702020/100125/0000777");
    g.fill(1, source);
    // Both print texts of the source get recognisable values. No rows of box 44 or box 31 stand
    // behind them, so a text made again cannot come out the same by chance.
    g.w.exec(g.m.Doblist,
             QStringLiteral("UPDATE \"Doblist\" SET \"G44Print\" = 'ИЗ ИСТОЧНИКА', \"G3110_2\" = '7' "
                            "WHERE \"ND\" = '%1'")
                 .arg(source));
    g.fill(1);
    const unsigned parts = gcDescription | gcContainers | gcExciseStamps | gcIdentNumbers;
    // Each case gives the flags and the two texts expected afterwards. With 0 both are made again
    // and come out empty; with gcG44Docs the box 44 text stays and the box 31 text is made again;
    // with the four flags of `parts` it is the other way round.
    const struct
    {
        unsigned flags;
        const char *g44Print, *g3110;
    } cases[] = {{0, "", ""}, {gcG44Docs, "ИЗ ИСТОЧНИКА", ""}, {parts, "", "7"}};
    for (const auto &c : cases) {
        GoodsItemRoutines().AppendGoodsItem(source, 1, c.flags | gcFromOtherDecl);
        // New items go to the end, so last() is the copy just made. Qt treats a null string and an
        // empty one as equal, so either passes for "".
        EXPECT_EQ(g.column(g.m.Doblist, "G44Print").last(), QString::fromUtf8(c.g44Print)) << c.flags;
        EXPECT_EQ(g.column(g.m.Doblist, "G3110_2").last(), QString::fromUtf8(c.g3110)) << c.flags;
    }
    // The own item and the three copies: each declaration was filled with one item, so all four
    // carry M1.
    EXPECT_EQ(g.column(g.m.Doblist, "G33"), (QStringList{"M1", "M1", "M1", "M1"}));
    EXPECT_TRUE(g.answers.texts().isEmpty()) << g.answers.texts().join(u'|').toStdString();
}

// The old document has the same group and code as the new one, 02 and 02011. The query looks for
// the code in the whole declaration, so a count of one proves that the old row went and did not
// stay beside the new one.
void ReplacesTheBox44Document(TGoodsWorkplace &g)
{
    g.fill(1);
    const QString nd = TGoodsWorkplace::nd();
    g.insert(g.m.Decl_G44, nd, QStringLiteral("G32"), 1, 7,
             {{QStringLiteral("GR_DOC"), QStringLiteral("02")},
              {QStringLiteral("G441"), QStringLiteral("02011")}});
    ReplaceG44Document(nd, QStringLiteral("02"), QStringLiteral("02011"), QStringLiteral("1"),
                       QStringLiteral("T"), QStringLiteral("ID"), QDate(2025, 3, 1),
                       QStringLiteral("контракт"), QStringLiteral("К-7"));
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(g.m.Decl_G44);
    q->ConvertQuotes = false;
    // PostgreSQL keeps the case of a quoted name, so the text has to say "Decl_g44" although the
    // member is written Decl_G44.
    q->SetSQLText(
        QStringLiteral("SELECT \"G442\", \"G444\", \"DOCIDTYPE\" FROM \"Decl_g44\" WHERE \"ND\" = :ND "
                       "AND \"G441\" = '02011'"));
    q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
    q->Open();
    ASSERT_EQ(q->RecordCount(), 1) << "the old document is replaced";
    EXPECT_EQ(q->Fields(0)->AsString(), QStringLiteral("К-7"));
    EXPECT_EQ(q->Fields(1)->AsString(), QStringLiteral("контракт"));
    EXPECT_EQ(q->Fields(2)->AsString(), QStringLiteral("T"));
}

// The database refuses the new document: the old one of the same code stays.
void AFailedReplacementKeepsTheOldBox44Document(TGoodsWorkplace &g)
{
    g.fill(1);
    const QString nd = TGoodsWorkplace::nd();
    // The old document must be in the table before the trigger is created, since the trigger
    // refuses every INSERT, this one included.
    g.insert(g.m.Decl_G44, nd, QStringLiteral("G32"), 1, 7,
             {{QStringLiteral("GR_DOC"), QStringLiteral("11")},
              {QStringLiteral("G441"), QStringLiteral("11002")},
              {QStringLiteral("G442"), QStringLiteral("СТАРЫЙ")}});
    if (g.pg) {
        g.w.exec(g.m.Decl_G44,
                 QStringLiteral("CREATE FUNCTION g44_refuse() RETURNS trigger AS $$ BEGIN RAISE "
                                "EXCEPTION 'refused'; END $$ LANGUAGE plpgsql"));
        g.w.exec(g.m.Decl_G44, QStringLiteral("CREATE TRIGGER g44_refuse BEFORE INSERT ON \"Decl_g44\" "
                                              "FOR EACH ROW EXECUTE FUNCTION g44_refuse()"));
    } else {
        // Only INSERT is refused. Removing the old document would succeed, so it can survive only
        // if the whole replacement is undone.
        g.w.exec(g.m.Decl_G44, QStringLiteral("CREATE TRIGGER g44_refuse BEFORE INSERT ON \"Decl_g44\" BEGIN "
                                              "SELECT RAISE(ABORT, 'refused'); END"));
    }
    EXPECT_THROW(ReplaceG44Document(nd, QStringLiteral("11"), QStringLiteral("11002"), QString(), QString(),
                                    QString(), QDate(2025, 3, 1), QStringLiteral("договор"),
                                    QStringLiteral("НОВЫЙ")),
                 EAbort);
    ASSERT_EQ(g.answers.texts().size(), 1);
    EXPECT_TRUE(
        g.answers.texts().first().startsWith(QStringLiteral("Ошибка при замене документа графы 44: ")));
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(g.m.Decl_G44);
    q->ConvertQuotes = false;
    q->SetSQLText(
        QStringLiteral("SELECT \"G442\" FROM \"Decl_g44\" WHERE \"ND\" = :ND AND \"G441\" = '11002'"));
    q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
    q->Open();
    ASSERT_EQ(q->RecordCount(), 1) << "the old document stays";
    EXPECT_EQ(q->Fields(0)->AsString(), QStringLiteral("СТАРЫЙ"));
    TcdsTable *g44 = g.m.Decl_G44;
    // The open table must be left usable as well: not in insert or edit state and without pending
    // changes, or the refused row could be sent again by a later save.
    EXPECT_EQ(g44->State(), dsBrowse);
    EXPECT_EQ(g44->ChangeCount(), 0) << "nothing is left to send";
    EXPECT_TRUE(g44->Locate(QStringLiteral("G442"), QStringLiteral("СТАРЫЙ"))) << "the open table shows it";
    EXPECT_FALSE(g44->Locate(QStringLiteral("G442"), QStringLiteral("НОВЫЙ")));
}

// What every open goods table shows at each goods item, row by row.
QStringList GoodsTablesShown(TGoodsWorkplace &g)
{
    QStringList names = GoodsItemTableNames();
    names << GoodsDtsTableName;
    QStringList shown;
    // A missing or closed table adds nothing. Each row becomes one text of the table name and all
    // its fields joined by "|", so comparing two lists covers the contents, the number of rows and
    // their order.
    const auto rows = [&](TcdsTable *t) {
        if (!t || !t->Active())
            return;
        for (t->First(); !t->Eof(); t->Next()) {
            QStringList cells{t->TableName};
            for (int i = 0; i < t->FieldCount(); ++i)
                cells << t->Fields(i)->AsString();
            shown << cells.join(u'|');
        }
    };
    rows(g.m.Decl);
    for (g.m.Doblist->First(); !g.m.Doblist->Eof(); g.m.Doblist->Next())
        for (const QString &name : std::as_const(names))
            rows(g.table(name));
    return shown;
}

// The open tables after a deletion or renumbering show what they show when
// read anew, the tables without rows of the declaration (left alone) included.
void OpenTablesShowTheChangedRows(TGoodsWorkplace &g)
{
    g.fill(5);
    for (const char *name : {"CardTs", "TOVG", "Kdt_dob"}) {
        TcdsTable *t = g.table(QLatin1String(name));
        g.w.exec(t, QStringLiteral("DELETE FROM \"%1\"").arg(t->TableName));
    }
    QStringList names = GoodsItemTableNames();
    names << GoodsDtsTableName;
    // Closed tables are skipped when the rows are gathered, so all are opened here; otherwise a
    // table could go unchecked without notice.
    for (const QString &name : std::as_const(names))
        if (TcdsTable *t = g.table(name); t && !t->Active())
            t->Open();
    const auto reloaded = [&] {
        for (const QString &name : std::as_const(names))
            if (TcdsTable *t = g.table(name))
                t->Reload();
        g.m.Decl->Reload();
        return GoodsTablesShown(g);
    };
    // The result is not needed. The call brings the open tables in line with the rows deleted by
    // SQL above, so that later differences come from the tested functions alone.
    reloaded();
    const QString nd = TGoodsWorkplace::nd();
    DeleteGoodsItemRange(nd, 2, 3);
    // What the tables show is stored before the reload, because reading them anew would replace
    // the very rows to be checked.
    const QStringList afterDelete = GoodsTablesShown(g);
    EXPECT_EQ(afterDelete, reloaded());
    // Two empty lists would be equal too. M4 survives the deletion of 2-3 and must be found as a
    // whole cell between separators.
    EXPECT_TRUE(afterDelete.join(u'\n').contains(QStringLiteral("|M4|"))) << "the rows are shown";
    // Three items are left, M1, M4, M5. Moving 1 to 3 gives M4, M5, M1, and moving 3 to 2 then
    // gives M4, M1, M5, so both directions are covered.
    RenumberGoodsItem(nd, 1, 3);
    EXPECT_EQ(GoodsTablesShown(g), reloaded());
    RenumberGoodsItem(nd, 3, 2);
    EXPECT_EQ(GoodsTablesShown(g), reloaded());
}

// Makes two tests of one function, one for each database. Every run gets a fresh workplace, which
// is why the functions may leave their triggers behind. `database` is declared before `g` so that
// it is destroyed after it and outlives the workplace that uses it.
#define GOODS_TABLES_TEST(name)                                                                              \
    TEST(GoodsTablesDb, name)                                                                                \
    {                                                                                                        \
        TGoodsWorkplace g;                                                                                   \
        name(g);                                                                                             \
    }                                                                                                        \
    TEST(GoodsTablesDbPg, name)                                                                              \
    {                                                                                                        \
        DECLDESK_REQUIRE_PG();                                                                               \
        TPgDataDatabase database("goods_");                                                                  \
        TGoodsWorkplace g(database.Configure());                                                             \
        name(g);                                                                                             \
    }

// A function above runs only if it is listed here.
GOODS_TABLES_TEST(DeletesARangeFromEveryTable)
GOODS_TABLES_TEST(DeletesAListOfRangesFromTheLast)
GOODS_TABLES_TEST(RenumbersUpKeepingThe1010Payments)
GOODS_TABLES_TEST(RenumbersDown)
GOODS_TABLES_TEST(FailureRollsBackEveryTable)
GOODS_TABLES_TEST(RefusesBadInput)
GOODS_TABLES_TEST(CopiesTheGoodsRowOnlyWithoutFlags)
GOODS_TABLES_TEST(CopiesTheSelectedParts)
GOODS_TABLES_TEST(TakesTheDeliveryTermsFromG202)
GOODS_TABLES_TEST(RefersToADeclarationOfType285)
GOODS_TABLES_TEST(CopyingFromOtherDeclarationsMakesTheTextsItLeftAgain)
GOODS_TABLES_TEST(ReplacesTheBox44Document)
GOODS_TABLES_TEST(AFailedReplacementKeepsTheOldBox44Document)
GOODS_TABLES_TEST(OpenTablesShowTheChangedRows)

TEST(GoodsTablesHelpers, TextsAndRuns)
{
    EXPECT_EQ(JoinWithBlank(QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("a b"));
    EXPECT_EQ(CyrillicLetterByIndex(1), QStringLiteral("а"));
    // The ninth letter is и because ё is not counted. Indexes run from 1 to 9, and one outside
    // them gives an empty string.
    EXPECT_EQ(CyrillicLetterByIndex(9), QStringLiteral("и"));
    EXPECT_EQ(CyrillicLetterByIndex(0), QString());
    EXPECT_EQ(CyrillicLetterByIndex(10), QString());
    TG32List list;
    // AddNumber returns the index of the run that took the number: 4 opens run 0, 5 extends it to
    // 4-5, and 9 opens run 1. Runs stay in the order they were added, so 2 becomes run 2 at the
    // end and run 0 is still 4-5.
    EXPECT_EQ(list.AddNumber(4), 0);
    EXPECT_EQ(list.AddNumber(5), 0);
    EXPECT_EQ(list.AddNumber(9), 1);
    EXPECT_EQ(list.AddNumber(2), 2) << "no run ends at 1: a new one at the end";
    int first = 0, last = 0;
    list.GetRange(0, first, last);
    EXPECT_EQ(std::pair(first, last), std::pair(4, 5));
}

} // namespace
