// SPDX-License-Identifier: GPL-3.0-or-later
// The adjustment declarations' core on a declaration stored in the
// workplace's databases (SQLite, and the PostgreSQL server of the test run):
// the corrections register, the creation from the previous state, the
// transfer into the declaration and the clearing of corrections.
#include "data/client/cdsquery.h"
#include "declaration/main/doccreation.h"
#include "declaration/model/corrections.h"
#include "declaration/model/kdtdigests.h"
#include "declaration/tests/dm_fixture.h"
#include "documents/tests/adjustment/kdtscenario.h"
#include "documents/adjustment/adjustmentinstall.h"
#include "documents/adjustment/kdtclear.h"
#include "documents/adjustment/kdtcorrections.h"
#include "documents/adjustment/kdtprevious.h"
#include "documents/adjustment/kdttransfer.h"
#include "framework/core/hostserver.h"
#include "platform/modulekit/zrn_tlb.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/python/pybridge.h"
#include "platform/error/zrnerror.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/expectthrow.h"

#include <QtCore/QRegularExpression>

#include <thread>

namespace {

// --- the register ---------------------------------------------------------------------------

void KdtRegisterFollowsTheFirstValue(TDmWorkplace &w)
{
    TKdtScenario s(w);
    s.fill();
    s.create(1);
    Tdm &m = s.m;
    ASSERT_TRUE(m.kdt_dob->Locate(QStringLiteral("G32"), 2));
    // The snapshot is taken while G42 still holds 200, the value that the entry must show after
    // both edits.
    TakeRecordSnapshot(m.kdt_dob);
    EXPECT_TRUE(s.edit(m.kdt_dob, "G42", QStringLiteral("250")));
    EXPECT_TRUE(s.edit(m.kdt_dob, "G42", QStringLiteral("300")));
    // G42 goes 200, 250, 300, and the entry must still say 200, not the intermediate 250.
    EXPECT_EQ(s.entries(1), QStringList{QStringLiteral("2:G42=200")}) << "the first value stays";
    // The stored column is read as one comma-separated text over the three goods items, so only
    // item 2 is flagged here.
    EXPECT_EQ(s.stored(m.kdt_dob, "ISKTS"), u"0,1,0");
    // The edit returns false because the value is back at 200 and no correction remains, even
    // though the row itself was changed from 300.
    EXPECT_FALSE(s.edit(m.kdt_dob, "G42", QStringLiteral("200")));
    EXPECT_TRUE(s.entries(1).isEmpty());
    EXPECT_EQ(s.stored(m.kdt_dob, "ISKTS"), u"0,0,0") << "the item's last entry took its flag along";

    // a field empty at first: registered with an empty first value, gone when emptied again
    EXPECT_TRUE(s.edit(m.kdt_dob, "G38", QStringLiteral("12.5")));
    // Nothing after the equals sign means that the first value was empty, which is different from
    // having no entry.
    EXPECT_EQ(s.entries(1), QStringList{QStringLiteral("2:G38=")});
    EXPECT_FALSE(s.edit(m.kdt_dob, "G38", QString()));
    EXPECT_TRUE(s.entries(1).isEmpty());
    // the service names never get an entry
    EXPECT_FALSE(RegisterKdtFieldCorrection(m.kdt_dob->FieldByName(QStringLiteral("ISKTS"))));
}

TEST(KdtRegisterDb, AFieldKeepsItsFirstValueUntilItIsBack)
{
    TDmWorkplace w;
    KdtRegisterFollowsTheFirstValue(w);
}

TEST(KdtRegisterDbPg, AFieldKeepsItsFirstValueUntilItIsBack)
{
    DECLDESK_REQUIRE_PG();
    // The database object is declared before the workplace, so the workplace is destroyed first
    // and never outlives its database. The other PostgreSQL tests keep the same order.
    TPgDataDatabase database("kdt_register_");
    TDmWorkplace w(database.Configure());
    KdtRegisterFollowsTheFirstValue(w);
}

// A walk's snapshots of the goods rows, one after the other, hold each row's
// own values, also after a snapshot set from a list in between.
TEST(KdtRegisterDb, EachGoodsRowsSnapshotHoldsThatRowsValues)
{
    TDmWorkplace w;
    TKdtScenario s(w);
    s.fill();
    s.create(1);
    Tdm &m = s.m;
    ASSERT_TRUE(m.kdt_dob->Locate(QStringLiteral("G32"), 1));
    // The value is set on the dataset directly and not through the scenario's edit, as only the
    // snapshots matter here.
    m.kdt_dob->Edit();
    m.kdt_dob->FieldByName(QStringLiteral("G38"))->SetAsString(QStringLiteral("12.5"));
    PostIfEditing(m.kdt_dob);
    // Moves to a goods row, takes its snapshot and returns just the G38 line. A snapshot holds
    // lines of the form NAME=value, and an empty field has no line, so an empty field gives an
    // empty text.
    const auto g38At = [&m](int g32) {
        EXPECT_TRUE(m.kdt_dob->Locate(QStringLiteral("G32"), g32));
        TakeRecordSnapshot(m.kdt_dob);
        return GetSnapshot().filter(QRegularExpression(QStringLiteral("^G38="))).join(u'|');
    };
    EXPECT_EQ(g38At(1), u"G38=12.5");
    EXPECT_EQ(g38At(2), QString()) << "the empty field of the next row left the snapshot";
    EXPECT_EQ(g38At(3), QString());
    // Puts a foreign value into the current snapshot; the next snapshot of row 3, whose G38 is
    // empty, must not carry the 7 along.
    const QStringList list{QStringLiteral("G38=7")};
    SetSnapshot(&list);
    EXPECT_EQ(g38At(3), QString()) << "the value set from a list went with the row's snapshot";
    // Row 1 is asked twice and then row 2, so that neither a repeated snapshot of the same row nor
    // the step to the next one brings a stale value.
    EXPECT_EQ(g38At(1), u"G38=12.5");
    EXPECT_EQ(g38At(1), u"G38=12.5");
    EXPECT_EQ(g38At(2), QString());
}

TEST(KdtRegisterDb, BoxDigestsRegisterDeletionsAdditionsAndNeverMatchTheNullMark)
{
    TDmWorkplace w;
    TKdtScenario s(w);
    s.fill();
    s.create(1);
    Tdm &m = s.m;
    // Creating an adjustment leaves the goods boxes empty, so box 44 has to be copied in before
    // there are rows to delete. The -1 stands where a single goods item's number could be.
    ApplyKDTBoxToItems(180, 1, -1);
    EXPECT_EQ(s.stored(m.kdt_g44, "G442"), u"INV-2") << "box 44 came from the declaration";
    // the box as its editor shows it: goods item 2's rows
    ASSERT_TRUE(m.kdt_dob->Locate(QStringLiteral("G32"), 2));
    TcdsTable *rows = m.kdt_g44;
    rows->Refresh();
    TGoodsDigestList before;
    // The digest must be taken before the deletion, since afterwards no row is left to compute it
    // from.
    FillGoodsNumberList(rows, before);
    ASSERT_EQ(before.size(), 1);
    // all rows of goods item 2 deleted: the box entry holds the old digest
    for (rows->First(); !rows->Eof();)
        rows->Delete();
    // The digests collected earlier are handed over as the state before the change; the entry's
    // first value comes from them.
    RegisterRecordCorrections(rows, 1, 180, before);
    EXPECT_EQ(s.entries(1), QStringList{QStringLiteral("2:G44Hash=") + before.first().digest});
    EXPECT_EQ(s.stored(m.kdt_dob, "ISKTS"), u"0,1,0");
    // the same rows again: the entry goes
    ASSERT_TRUE(CopyPreviousStateToKdtTable(2, rows));
    // No earlier digests are given this time: the entry already in the register holds the first
    // digest, and the copied rows match it, so the entry and the item's flag both go.
    RegisterRecordCorrections(rows, 1, 180, {});
    EXPECT_TRUE(s.entries(1).isEmpty()) << "the rows are back as they were first";
    EXPECT_EQ(s.stored(m.kdt_dob, "ISKTS"), u"0,0,0");
    // rows where there were none: the empty digest
    ASSERT_TRUE(m.kdt_dob->Locate(QStringLiteral("G32"), 3));
    rows->Append();
    // Only the box's own fields are set here. The entry is expected under goods item 3, the row on
    // which kdt_dob stands.
    rows->FieldByName(QStringLiteral("GR_DOC"))->SetAsString(QStringLiteral("1"));
    rows->FieldByName(QStringLiteral("G441"))->SetAsString(QStringLiteral("09023"));
    rows->Post();
    RegisterRecordCorrections(rows, 1, 180, {});
    // Item 3 had no rows to begin with, so the first value is the digest of nothing, which is the
    // MD5 of empty input.
    EXPECT_EQ(s.entries(1), QStringList{QStringLiteral("3:G44Hash=") + KdtEmptyDigest()});
    EXPECT_EQ(KdtEmptyDigest(), u"d41d8cd98f00b204e9800998ecf8427e");
    // a box declared changed by hand keeps its entry whatever the digest
    ASSERT_TRUE(AddCorrection(1, 1, QStringLiteral("G40Hash"), KdtGroupMarkSign, KdtNullHash));
    // The entry's first value is KdtNullHash, which does not match even the empty digest. The
    // answer 1 goes with an entry that was kept; where an entry is removed, the tests below get 2.
    EXPECT_EQ(RemoveCorrectionIfRestored(s_kdtNd, 1, 1, KdtEmptyDigest(), QStringLiteral("G40Hash")), 1);
    EXPECT_TRUE(FindCorrection(QStringLiteral("G40Hash"), 1, 1));
}

// While a memo of the register lives, its answers are what the database holds
// after each of the program's writers; a statement of its own reaches the memo
// once it is told (KdtRegisterMemoForget).
void KdtRegisterMemoFollowsTheWriters(TDmWorkplace &w)
{
    TKdtScenario s(w);
    s.fill();
    s.create(1);
    // The memo exists as long as this object does, here until the function returns.
    const TKdtRegisterMemo memo;
    // Writes the memo's marks in the form that the scenario's entries use, item:name=first, so
    // both lists can be compared directly. Without a memo it returns a text that no entry list
    // equals, so the comparison fails visibly.
    const auto answered = [] {
        QStringList list;
        QList<TKdtRegisterMark> marks;
        if (!KdtRegisterMemoMarks(s_kdtNd, 1, -1, marks))
            return QStringList{QStringLiteral("no memo")};
        for (const TKdtRegisterMark &m : std::as_const(marks))
            list << QStringLiteral("%1:%2=%3").arg(m.g32).arg(m.name, m.first);
        return list;
    };
    // The first question comes before any writer has run, so the memo has read its starting state
    // and every later change must reach it.
    EXPECT_EQ(answered(), s.entries(1)) << "read at the first question";
    ASSERT_TRUE(AddCorrection(1, 2, QStringLiteral("G42"), KdtFieldMarkSign, QStringLiteral("200")));
    ASSERT_TRUE(RegisterValueCorrection(s_kdtNd, 1, 3, QStringLiteral("G38"), QString(), QStringLiteral("5"),
                                        KdtFieldMarkSign));
    ASSERT_TRUE(AddCorrection(1, 0, QStringLiteral("G48"), KdtGroupMarkSign, QStringLiteral("Да")));
    EXPECT_EQ(answered(), s.entries(1));
    // The name is matched without regard to case: the mark was added as G42.
    EXPECT_TRUE(FindCorrection(QStringLiteral("g42"), 1, 2));
    EXPECT_TRUE(FindCorrection(QStringLiteral("G42"), 1, -1)) << "at any goods item";
    EXPECT_FALSE(FindCorrection(QStringLiteral("G42"), 1, 3));
    QString first;
    EXPECT_TRUE(GetCorrectionFirstValue(s_kdtNd, 1, 2, QStringLiteral("G42"), first));
    EXPECT_EQ(first, u"200");
    EXPECT_TRUE(HasGoodsCorrections(s_kdtNd, 1, 3));
    // Items 2 and 3 are flagged by their own marks; the G48 mark stands under item 0 and raises no
    // item's flag.
    EXPECT_EQ(s.stored(s.m.kdt_dob, "ISKTS"), u"0,1,1");

    // the marks go as their values come back
    EXPECT_FALSE(RegisterValueCorrection(s_kdtNd, 1, 3, QStringLiteral("G38"), QStringLiteral("5"), QString(),
                                         KdtFieldMarkSign));
    // G42 is given its first value 200 again, so its mark is removed and the answer is 2.
    EXPECT_EQ(RemoveCorrectionIfRestored(s_kdtNd, 1, 2, QStringLiteral("200"), QStringLiteral("G42")), 2);
    EXPECT_EQ(answered(), s.entries(1));
    EXPECT_FALSE(HasGoodsCorrections(s_kdtNd, 1, 3));
    // With -1 the search covers any goods item, so this shows that no G42 mark is left in the
    // adjustment at all.
    EXPECT_FALSE(FindCorrection(QStringLiteral("G42"), 1, -1));

    // a statement the memo is not told of
    const std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(s.m.correct);
    // The statement below brings its own double-quoted names and quoted literals.
    q->ConvertQuotes = false;
    q->SetSQLText(QStringLiteral("INSERT INTO \"correct\" (\"ND\", \"NPP\", \"G32\", \"FIELDNAME\", "
                                 "\"FIRSTVALUE\", \"SIGN\") VALUES (:ND, 1, 1, 'G31_1', 'x', '1')"));
    q->ParamByName(QStringLiteral("ND"))->SetValue(s_kdtNd);
    q->ExecSQL();
    // The row is in the database by now, but the memo still answers from what it has read. Only
    // after KdtRegisterMemoForget does the same question give true.
    EXPECT_FALSE(IsFieldCorrected(s_kdtNd, 1, 1, QStringLiteral("G31_1")));
    KdtRegisterMemoForget();
    EXPECT_TRUE(IsFieldCorrected(s_kdtNd, 1, 1, QStringLiteral("G31_1")));
    EXPECT_EQ(answered(), s.entries(1));

    // another thread is never answered from the memo, and what it writes makes the memo read again
    q->SetSQLText(QStringLiteral("DELETE FROM \"correct\" WHERE \"ND\" = :ND AND \"FIELDNAME\" = 'G31_1'"));
    q->ParamByName(QStringLiteral("ND"))->SetValue(s_kdtNd);
    q->ExecSQL();
    // Starts as true so that the check fails unless the thread really receives a refusal.
    bool answeredThere = true;
    // The memo answers only the thread that made it. The DELETE above has not been announced to it
    // yet; the Forget called in this thread does that. The join comes before the checks, so the
    // flag is read after the thread has finished.
    std::thread([&answeredThere] {
        QList<TKdtRegisterMark> marks;
        answeredThere = KdtRegisterMemoMarks(s_kdtNd, 1, -1, marks);
        KdtRegisterMemoForget();
    }).join();
    EXPECT_FALSE(answeredThere);
    // The deleted mark is gone from the answers, so a Forget from another thread does reach the
    // memo of this one.
    EXPECT_FALSE(IsFieldCorrected(s_kdtNd, 1, 1, QStringLiteral("G31_1")));
    EXPECT_EQ(answered(), s.entries(1));
}

TEST(KdtRegisterMemoDb, AnswersWhatTheDatabaseHoldsAfterEachWriter)
{
    TDmWorkplace w;
    KdtRegisterMemoFollowsTheWriters(w);
    // The helper's memo was destroyed when it returned, so the same question now gets no answer
    // from a memo.
    QList<TKdtRegisterMark> marks;
    EXPECT_FALSE(KdtRegisterMemoMarks(s_kdtNd, 1, -1, marks)) << "gone with its scope";
}

TEST(KdtRegisterMemoDbPg, AnswersWhatTheDatabaseHoldsAfterEachWriter)
{
    DECLDESK_REQUIRE_PG();
    TPgDataDatabase database("kdt_memo_");
    TDmWorkplace w(database.Configure());
    KdtRegisterMemoFollowsTheWriters(w);
}

// A memo that holds the writes answers its task's new marks at once and
// writes them a few at a statement: a statement on the register writes them
// first (a mark whose value came back goes from the database too), and the
// marks of a task that failed, never written, go with the memo.
void KdtRegisterMemoHoldsTheNewMarks(TDmWorkplace &w)
{
    TKdtScenario s(w);
    s.fill();
    s.create(1);
    // Reads the marks named X... from the table itself, not from the memo, which is how the test
    // tells held marks from written ones.
    const auto stored = [&s] {
        return s.stored(s.m.correct, "FIELDNAME", QStringLiteral("\"NPP\" = 1 AND \"FIELDNAME\" LIKE 'X%'"),
                        "FIELDNAME");
    };
    // Spreads the marks over the three goods items by 1 + i % 3. Mark 5 becomes X05 with value v5
    // on item 3, and mark 22 becomes X22 on item 2.
    const auto add = [](int i) {
        return AddCorrection(1, 1 + i % 3, QStringLiteral("X%1").arg(i, 2, 10, QLatin1Char('0')),
                             KdtFieldMarkSign, QStringLiteral("v%1").arg(i));
    };
    {
        // The true makes this memo hold new marks back; the memo of the previous test is created
        // without it and writes at once.
        const TKdtRegisterMemo memo(true);
        // statements of 16, 4 and 1 marks
        for (int i = 1; i <= 21; ++i)
            ASSERT_TRUE(add(i));
        // All 21 marks were accepted, yet the table shows none of them.
        EXPECT_EQ(stored(), QString()) << "held";
        QString first;
        EXPECT_TRUE(GetCorrectionFirstValue(s_kdtNd, 1, 3, QStringLiteral("X05"), first));
        EXPECT_EQ(first, u"v5");
        // X05 exists only in the memo at this point. Taking it back first brings the held marks
        // into the table, and X05 must not stay behind there: 21 added less one leaves 20.
        EXPECT_EQ(RemoveCorrectionIfRestored(s_kdtNd, 1, 3, QStringLiteral("v5"), QStringLiteral("X05")), 2);
        EXPECT_EQ(stored().split(u',').size(), 20);
        EXPECT_FALSE(stored().contains(u"X05"));
        ASSERT_TRUE(add(22));
        // Writes the held marks explicitly: X22 joins the 20 already stored.
        KdtRegisterMemoWrite();
        EXPECT_EQ(stored().split(u',').size(), 21);
        // X23 is added after the last write, and the scope then ends without another, so this mark
        // must not reach the table.
        ASSERT_TRUE(add(23));
    }
    EXPECT_FALSE(stored().contains(u"X23")) << "a memo that goes unwritten drops its marks";
    // Marks 3 and 22 check that item and value stayed together in the grouped statements: 1 + 3 %
    // 3 is item 1, and 1 + 22 % 3 is item 2.
    const QStringList entries = s.entries(1);
    EXPECT_TRUE(entries.contains(QStringLiteral("1:X03=v3")) && entries.contains(QStringLiteral("2:X22=v22")))
        << entries.join(u' ').toStdString();
    EXPECT_EQ(s.stored(s.m.correct, "SIGN", QStringLiteral("\"FIELDNAME\" = 'X22'")), KdtFieldMarkSign);
    EXPECT_EQ(s.stored(s.m.kdt_dob, "ISKTS"), u"1,1,1");
}

TEST(KdtRegisterMemoDb, AMemoThatHoldsTheWritesWritesItsMarksTogether)
{
    TDmWorkplace w;
    KdtRegisterMemoHoldsTheNewMarks(w);
}

TEST(KdtRegisterMemoDbPg, AMemoThatHoldsTheWritesWritesItsMarksTogether)
{
    DECLDESK_REQUIRE_PG();
    TPgDataDatabase database("kdt_memoheld_");
    TDmWorkplace w(database.Configure());
    KdtRegisterMemoHoldsTheNewMarks(w);
}

TEST(KdtRegister, TheDigestNamesFollowTheSupplementPoints)
{
    // The rows pair a table and a code with the expected name. Different codes on one table can
    // share a name, a lower-case table name is accepted, and a table or code without a digest
    // gives an empty name.
    const struct
    {
        const char *table;
        int code;
        const char *name;
    } cases[] = {
        {"KDT_DKD", 172, "G18Hash"}, {"KDT_G44", 180, "G44Hash"},         {"KDT_G44", 137, "G44Hash"},
        {"KDT_PK", 70, "G31_2Hash"}, {"KDT_PK", 108, "G31_2Hash"},        {"KDT_AVT", -1, "G31_1AVTHash"},
        {"DECL_G40", -1, ""},        {"kdt_g47", 196, "CTG47"},           {"KDT_DOB", 196, ""},
        {"KDT_GB", 197, "CTGB"},     {"KDT_TOVG_G44", 551, "G31_44Hash"}, {"X", 45, ""}};
    for (const auto &c : cases)
        EXPECT_EQ(GetBoxDigestName(QLatin1String(c.table), c.code), QLatin1String(c.name))
            << c.table << c.code;
    QString digest;
    // This letter is one byte in code page 1251 but two in UTF-8, so hashing in another encoding
    // would give a different digest.
    ASSERT_TRUE(ComputeTextHash(QStringLiteral("Ж"), digest));
    EXPECT_EQ(digest, u"f664908b48b07e34c3472a6243f37cbf") << "the MD5 of the text in code page 1251";
}

// --- numbering and access --------------------------------------------------------------------

TEST(KdtRegisterDb, SheetsNumberTheCorrectedItemsAndOnlyTheLastAdjustmentIsWritable)
{
    TDmWorkplace w;
    TKdtScenario s(w);
    s.fill();
    Tdm &m = s.m;
    // The lock is held while goods items 4 to 6 are appended and has to be popped again before the
    // adjustment is created.
    m.PushChangeLock(true);
    for (int g32 = 4; g32 <= 6; ++g32)
        TDmWorkplace::append(m.Doblist, {{QStringLiteral("ND"), s_kdtNd}, {QStringLiteral("G32"), g32}});
    m.PopChangeLock();
    // Created only after the extra items are in place, so that the adjustment covers all six.
    s.create(1);
    for (int g32 = 1; g32 <= 6; ++g32)
        if (g32 != 3)
            AddCorrection(1, g32, QStringLiteral("G42"), KdtFieldMarkSign, QString());
    // The numbering is dropped first, so that the sheets are worked out from the corrections just
    // added.
    ClearSheetNumbering();
    const QList<int> sheets{GetKdtSheetNumber(1), GetKdtSheetNumber(2), GetKdtSheetNumber(3),
                            GetKdtSheetNumber(4), GetKdtSheetNumber(5), GetKdtSheetNumber(6)};
    // Sheet 1 takes one corrected item and each later sheet up to three. Item 3 has no correction
    // and gets 0 without using a place, so items 2, 4 and 5 share sheet 2 and item 6 opens sheet
    // 3.
    EXPECT_EQ(sheets, (QList<int>{1, 2, 0, 2, 2, 3}));

    EXPECT_EQ(GetMaxKdtNumber(), 1);
    EXPECT_FALSE(IsKdtReadOnly());
    w.exec(m.kdt_reg, QStringLiteral("UPDATE \"%1\" SET \"READONLY\" = 1 WHERE \"ND\" = '%2'")
                          .arg(m.kdt_reg->TableName, s_kdtNd));
    EXPECT_TRUE(IsKdtReadOnly()) << "marked read-only";
    // The setting outweighs the READONLY mark, but not the rule checked below that an adjustment
    // followed by a later one is read-only.
    TDmSettings::set("КДТ_READONLY", "Нет");
    EXPECT_FALSE(IsKdtReadOnly()) << "the setting lets the mark go";
    s.create(2);
    // Creating adjustment 2 makes it the last one, so the header is moved back to adjustment 1 to
    // ask about an earlier one.
    ASSERT_TRUE(m.kdt->Locate(QStringLiteral("NPP"), 1));
    EXPECT_TRUE(IsKdtReadOnly()) << "not the last one, whatever the setting and the mark";
}

// --- creation from the previous state ---------------------------------------------------------

void KdtCreationFromThePreviousState(TDmWorkplace &w)
{
    TKdtScenario s(w);
    s.fill();
    Tdm &m = s.m;
    s.create(1);
    EXPECT_EQ(s.stored(m.kdt_reg, "G05_DT", QString(), "NPP"), u"3");
    // G45D means different things in the two tables. In the adjustment it holds the customs value
    // before the change, while the declaration's G45D holds 10, 20, 30, which arrives in
    // G45pererabotka.
    EXPECT_EQ(s.stored(m.kdt_dob, "G45D"), u"1000,2000,3000") << "the declaration's customs value";
    EXPECT_EQ(s.stored(m.kdt_dob, "G45pererabotka"), u"10,20,30");
    EXPECT_EQ(s.stored(m.kdt_dob, "G42"), u"100,200,300");
    EXPECT_EQ(s.stored(m.kdt_dob, "ISKTS"), u"0,0,0");
    // The amounts before the adjustment are filled at creation from the declaration's box B.
    EXPECT_EQ(s.stored(m.kdt_gb, "GB2_OLD", QString(), "GB1"), u"500,0");
    EXPECT_EQ(s.stored(m.kdt, "G23", QString(), "NPP"), u"90.5");
    EXPECT_EQ(s.stored(m.kdt_g44, "G442"), QString()) << "the goods boxes wait until they are changed";
    EXPECT_TRUE(s.entries(1).isEmpty());
    EXPECT_TRUE(s.calls().contains(QStringLiteral("('append_kdt', '%1', 1)").arg(s_kdtNd)))
        << s.calls().toStdString();
    EXPECT_EQ(s.stored(m.Decl, "Corrected", QString(), "ND"), u"1");

    // the first adjustment changes header and goods; the second starts from it
    ASSERT_TRUE(m.kdt_dob->Locate(QStringLiteral("G32"), 2));
    TakeRecordSnapshot(m.kdt_dob);
    s.edit(m.kdt_dob, "G42", QStringLiteral("222"));
    s.edit(m.kdt_dob, "G45", QStringLiteral("2500"));
    // A new snapshot is needed because the one in force belongs to the goods row, and the next
    // edit is on the header.
    TakeRecordSnapshot(m.kdt);
    s.edit(m.kdt, "G24", QStringLiteral("11"));
    s.create(2);
    // Both adjustments show 11: the second copied the header that the first had changed.
    EXPECT_EQ(s.stored(m.kdt, "G24", QString(), "NPP"), u"11,11");
    EXPECT_EQ(s.stored(m.kdt_dob, "G42", QStringLiteral("\"NPP\" = 2")), u"100,222,300");
    // The first adjustment raised G45 of item 2 to 2500, and that becomes G45D of the second; the
    // other items keep 1000 and 3000.
    EXPECT_EQ(s.stored(m.kdt_dob, "G45D", QStringLiteral("\"NPP\" = 2")), u"1000,2500,3000")
        << "the value before this adjustment is the first one's";
    // Values inherited from the first adjustment are the starting point of the second, not
    // corrections of it.
    EXPECT_TRUE(s.entries(2).isEmpty());
    // box 44 still comes from the declaration; a box already held is not copied again
    ASSERT_TRUE(m.kdt_dob->Locate(QStringLiteral("G32"), 2));
    EXPECT_TRUE(ApplyKDTBoxToItems(180, 2, 2));
    // The second call finds rows already there and returns false, so changes made to a box are not
    // overwritten by another copy.
    EXPECT_FALSE(ApplyKDTBoxToItems(180, 2, 2));
    EXPECT_EQ(s.stored(m.kdt_g44, "G442", QStringLiteral("\"NPP\" = 2")), u"INV-2");
}

TEST(KdtCreationDb, TheFirstAndTheSecondAdjustmentStartFromTheirPreviousStates)
{
    TDmWorkplace w;
    KdtCreationFromThePreviousState(w);
}

TEST(KdtCreationDbPg, TheFirstAndTheSecondAdjustmentStartFromTheirPreviousStates)
{
    DECLDESK_REQUIRE_PG();
    TPgDataDatabase database("kdt_creation_");
    TDmWorkplace w(database.Configure());
    KdtCreationFromThePreviousState(w);
}

TEST(KdtCreationDb, AnAddressListComesFromTheAdjustmentThatLastCorrectedIt)
{
    TDmWorkplace w;
    TKdtScenario s(w);
    s.fill();
    Tdm &m = s.m;
    w.exec(m.DeclAddr,
           QStringLiteral("INSERT INTO \"%1\" (\"ND\", \"NGR\", \"UNIQ\", \"CITY\") VALUES ('%2', 'G02', 1, "
                          "'ИЗ ДТ')")
               .arg(m.DeclAddr->TableName, s_kdtNd));
    s.create(1);
    EXPECT_EQ(s.stored(m.KdtAddr, "CITY", QString(), "NPP"), u"ИЗ ДТ");
    s.create(2);
    // Changes the address only in adjustment 2, so the source of the third adjustment's list can
    // be told from the declaration's row.
    w.exec(m.KdtAddr, QStringLiteral("UPDATE \"%1\" SET \"CITY\" = 'ИЗ КДТ 2' WHERE \"NPP\" = 2")
                          .arg(m.KdtAddr->TableName));
    // A direct UPDATE registers nothing, so the group mark is added by hand. It names adjustment 2
    // as the last one to correct the list.
    AddCorrection(2, 0, QStringLiteral("ADDR_LIST_G02"), KdtGroupMarkSign, QString());
    s.create(3);
    EXPECT_EQ(s.stored(m.KdtAddr, "CITY", QStringLiteral("\"NPP\" = 3"), "NPP"), u"ИЗ КДТ 2");
}

TEST(KdtCreationDb, ALockedDeclarationIsRefused)
{
    TDmWorkplace w;
    TKdtScenario s(w);
    s.fill();
    Tdm &m = s.m;
    m.PushChangeLock(true);
    m.Decl->Edit();
    // A text in BLOCK is what makes the declaration count as locked for the creation.
    m.Decl->FieldByName(QStringLiteral("BLOCK"))->SetAsString(QStringLiteral("ДРУГОЕ МЕСТО"));
    m.Decl->Post();
    m.PopChangeLock();
    EXPECT_THROW_TEXT(CreateKDT(1, false, false), EZRNError,
                      QStringLiteral("Невозможно создать КДТ: декларация заблокирована."));
    // The two counts are summed, so zero shows that the refusal left neither a header nor goods
    // rows behind.
    EXPECT_EQ(w.count(m.kdt, s_kdtNd) + w.count(m.kdt_dob, s_kdtNd), 0);
}

// --- the transfer into the declaration ----------------------------------------------------------

void KdtTransferWritesTheCorrectedData(TDmWorkplace &w)
{
    TKdtScenario s(w);
    s.fill();
    Tdm &m = s.m;
    s.create(1);
    TakeRecordSnapshot(m.kdt);
    s.edit(m.kdt, "G23", QStringLiteral("95"));
    for (int g32 : {1, 3}) {
        ASSERT_TRUE(m.kdt_dob->Locate(QStringLiteral("G32"), g32));
        TakeRecordSnapshot(m.kdt_dob);
        // Item 1 becomes 111 and item 3 becomes 333; item 2 keeps its 200 without an entry.
        s.edit(m.kdt_dob, "G42", QString::number(111 * g32));
    }
    // goods item 3 is taken out of the adjustment by hand: its entry does not go over
    ASSERT_TRUE(m.kdt_dob->Locate(QStringLiteral("G32"), 3));
    m.kdt_dob->Edit();
    // Only the flag is cleared; the G42 entry of item 3 stays in the register. The transfer must
    // go by the flag, so the declaration keeps 300 for that item.
    m.kdt_dob->FieldByName(QStringLiteral("ISKTS"))->SetAsBoolean(false);
    PostIfEditing(m.kdt_dob);
    // box B: the first row changed, the zero row is not written back
    AddCorrection(1, 0, KdtGBGroupName, KdtGroupMarkSign, QString());
    // The statement writes past the register, which is why the box B mark is added separately just
    // before it.
    w.exec(m.kdt_gb,
           QStringLiteral("UPDATE \"%1\" SET \"GB2\" = 650 WHERE \"GB1\" = '1010'").arg(m.kdt_gb->TableName));
    // Creating the adjustment may already have used the recorder, so it is reset to show the
    // transfer's progress alone.
    s.progress = TKdtProgress();
    CorrectDeclaration();
    EXPECT_EQ(s.stored(m.Decl, "G23", QString(), "ND"), u"95");
    EXPECT_EQ(s.stored(m.Doblist, "G42"), u"111,200,300");
    // The declaration remembers the number of the adjustment transferred into it; the command's
    // question about a repeated transfer names that number.
    EXPECT_EQ(s.stored(m.decl_reg, "KDT_NPP", QString(), "ND"), u"1");
    EXPECT_EQ(s.stored(m.decl_GB, "GB2", QString(), "GB1"), u"650");
    EXPECT_EQ(s.stored(m.Doblist, "G45D"), u"10,20,30") << "the processing value of the declaration stays";
    EXPECT_EQ(s.progress.text, u"Корректировка ДТ");
    EXPECT_EQ(s.progress.maximum, 1 * 6 + 7);
    EXPECT_EQ(s.progress.open, 0) << "the progress ended";
    EXPECT_TRUE(s.calls().contains(QStringLiteral("('kdt2dt', '%1', 1)").arg(s_kdtNd)));
}

TEST(KdtTransferDb, OnlyTheCorrectedFieldsBoxesAndGoodsItemsGoOver)
{
    TDmWorkplace w;
    KdtTransferWritesTheCorrectedData(w);
}

TEST(KdtTransferDbPg, OnlyTheCorrectedFieldsBoxesAndGoodsItemsGoOver)
{
    DECLDESK_REQUIRE_PG();
    TPgDataDatabase database("kdt_transfer_");
    TDmWorkplace w(database.Configure());
    KdtTransferWritesTheCorrectedData(w);
}

TEST(KdtTransferDb, WithoutTheHostsProgressOrWithARefusedWriteTheDeclarationStays)
{
    TDmWorkplace w;
    TKdtScenario s(w);
    s.fill();
    Tdm &m = s.m;
    s.create(1);
    ASSERT_TRUE(m.kdt_dob->Locate(QStringLiteral("G32"), 2));
    TakeRecordSnapshot(m.kdt_dob);
    s.edit(m.kdt_dob, "G42", QStringLiteral("999"));
    TakeRecordSnapshot(m.kdt);
    s.edit(m.kdt, "G23", QStringLiteral("95"));
    // Without a progress interface the transfer ends in an error, and the copying state must not
    // stay set after it.
    s.offerProgress = false;
    EXPECT_THROW_TEXT(CorrectDeclaration(), EZRNError,
                      QStringLiteral("Интерфейс IZRNProgress2 не поддерживается"));
    EXPECT_FALSE(m.Copying());
    s.offerProgress = true;
    // The trigger makes any update of the goods table fail, in SQLite's own trigger syntax. The
    // corrected header field is thereby shown to be undone together with the goods.
    w.exec(m.Doblist, QStringLiteral("CREATE TRIGGER refuse_goods BEFORE UPDATE ON \"%1\" BEGIN SELECT "
                                     "RAISE(ABORT, 'goods refused'); END")
                          .arg(m.Doblist->TableName));
    EXPECT_ANY_THROW(CorrectDeclaration());
    EXPECT_EQ(s.stored(m.Decl, "G23", QString(), "ND"), u"90.5") << "the header went back with the goods";
    // No adjustment number is recorded, so the failed transfer does not count as done.
    EXPECT_EQ(s.stored(m.decl_reg, "KDT_NPP", QString(), "ND"), QString());
    EXPECT_EQ(s.stored(m.Doblist, "G42"), u"100,200,300");
    EXPECT_EQ(s.progress.open, 0);
    EXPECT_FALSE(m.Copying());
}

TEST(KdtTransferDb, ChangingBoxBWritesTheAmountsBeforeAndANegativeDifference)
{
    TDmWorkplace w;
    TKdtScenario s(w);
    s.fill();
    Tdm &m = s.m;
    s.create(1);
    // Every row gets 460, so the first falls from 500 and the second rises from 0. Reload then
    // brings the new amounts into the dataset.
    w.exec(m.kdt_gb, QStringLiteral("UPDATE \"%1\" SET \"GB2\" = 460").arg(m.kdt_gb->TableName));
    m.kdt_gb->Reload();
    TDialogAnswers answers;
    answers.answer(idNo);
    // Answering no makes the command return false; the question is asked afresh on the next call,
    // hence the same text twice.
    EXPECT_FALSE(RunChangeDeclGBCommand());
    answers.answer(idYes);
    EXPECT_TRUE(RunChangeDeclGBCommand());
    EXPECT_EQ(answers.texts(),
              QStringList(2, QStringLiteral("Вы действительно хотите изменить графу Б ДТ?")));
    // the first row's amount fell by 40: the difference follows as a row of its own
    EXPECT_EQ(s.stored(m.decl_GB, "GB1", QString(), "GB1_1"), u"1010,1010,2010");
    EXPECT_EQ(s.stored(m.decl_GB, "GB1_1", QString(), "GB1_1"), u"1,2,3");
    EXPECT_EQ(s.stored(m.decl_GB, "GB2", QString(), "GB1_1"), u"500,-40,0");
    EXPECT_FALSE(m.ChangeLock());
}

TEST(KdtTransferDb, TheCommandAsksBeforeADifferentOrAFirstTransfer)
{
    TDmWorkplace w;
    TKdtScenario s(w);
    s.fill();
    s.create(1);
    s.create(2);
    TDialogAnswers answers;
    answers.answer(idYes);
    EXPECT_TRUE(RunCorrectDeclarationCommand(1));
    answers.answer(idNo);
    // Adjustment 1 has been transferred by now, so asking for 2 brings the warning that names
    // number 1, and the answer no stops it.
    EXPECT_FALSE(RunCorrectDeclarationCommand(2));
    // Transferring adjustment 1 again needs no question, as the texts below show: after the
    // warning comes only the closing message.
    EXPECT_TRUE(RunCorrectDeclarationCommand(1));
    EXPECT_EQ(answers.texts(),
              (QStringList{QStringLiteral("Внести изменения в ДТ?"), QStringLiteral("ДТ изменена"),
                           QStringLiteral("Внимание! ДТ откорректирована (КДТ № 1). Хотите "
                                          "внести изменения ещё раз?"),
                           QStringLiteral("ДТ изменена")}));
    EXPECT_FALSE(KdtFlags().Loading);
}

// --- clearing corrections ---------------------------------------------------------------------

TEST(KdtClearDb, TheModesClearTheirOwnEntriesAndRows)
{
    TDmWorkplace w;
    TKdtScenario s(w);
    s.fill();
    Tdm &m = s.m;
    s.create(1);
    // Makes one header correction and one on each of goods items 2 and 3 (14 and 21), and copies
    // box 44 for item 2. The copy is no correction, so three entries result.
    const auto change = [&] {
        TakeRecordSnapshot(m.kdt);
        s.edit(m.kdt, "G23", QStringLiteral("95"));
        for (int g32 : {2, 3}) {
            ASSERT_TRUE(m.kdt_dob->Locate(QStringLiteral("G32"), g32));
            TakeRecordSnapshot(m.kdt_dob);
            s.edit(m.kdt_dob, "G42", QString::number(7 * g32));
        }
        ApplyKDTBoxToItems(180, 1, 2);
    };
    change();
    EXPECT_EQ(s.entries(1).size(), 3);
    // Mode 0 clears the header's entries alone and puts the old G23 back.
    EXPECT_TRUE(RevertCorrections(0));
    EXPECT_EQ(s.entries(1), (QStringList{QStringLiteral("2:G42=200"), QStringLiteral("3:G42=300")}));
    EXPECT_EQ(s.stored(m.kdt, "G23", QString(), "NPP"), u"90.5");
    EXPECT_EQ(s.stored(m.kdt_g44, "G442"), u"INV-2") << "mode 0 leaves the goods rows";

    // A positive mode is a goods item's number: item 3 returns to 300 while item 2 keeps its 14,
    // its flag and its rows.
    EXPECT_TRUE(RevertCorrections(3));
    EXPECT_EQ(s.entries(1), QStringList{QStringLiteral("2:G42=200")});
    EXPECT_EQ(s.stored(m.kdt_dob, "G42"), u"100,14,300");
    EXPECT_EQ(s.stored(m.kdt_dob, "ISKTS"), u"0,1,0");
    EXPECT_EQ(s.stored(m.kdt_g44, "G442"), u"INV-2") << "goods item 2's rows stay";
    EXPECT_TRUE(s.calls().contains(QStringLiteral("('restore_kdt', '%1', 1, 3)").arg(s_kdtNd)));

    change();
    // Mode -2 is the counterpart of 0: it clears all goods items with their box rows and leaves
    // the header entry for mode -1 to remove.
    EXPECT_TRUE(RevertCorrections(-2));
    EXPECT_EQ(s.entries(1), QStringList{QStringLiteral("0:G23=90.5")}) << "the header stays";
    EXPECT_EQ(s.stored(m.kdt_g44, "G442"), QString());
    EXPECT_EQ(s.stored(m.kdt_dob, "ISKTS"), u"0,0,0");
    EXPECT_TRUE(RevertCorrections(-1));
    EXPECT_TRUE(s.entries(1).isEmpty());
    // The list is emptied in place, so the recorder goes on using the same object and any later
    // call would show up in it.
    RunScriptTextOrThrow(QStringLiteral("import gtd.fake\ngtd.fake.calls[:] = []"));
    EXPECT_FALSE(RevertCorrections(-1)) << "nothing to clear";
    EXPECT_EQ(s.calls(), u"[]") << "and no script called";
}

TEST(KdtClearDb, RestoringAFieldOfBox45RestoresItsGroup)
{
    TDmWorkplace w;
    TKdtScenario s(w);
    s.fill();
    Tdm &m = s.m;
    s.create(1);
    ASSERT_TRUE(m.kdt_dob->Locate(QStringLiteral("G32"), 2));
    // One snapshot serves all three edits, since they are made on the same goods row.
    TakeRecordSnapshot(m.kdt_dob);
    s.edit(m.kdt_dob, "G45", QStringLiteral("2100"));
    s.edit(m.kdt_dob, "G45D", QStringLiteral("2200"));
    s.edit(m.kdt_dob, "G45pererabotka", QStringLiteral("25"));
    // Only G45D is asked for, yet G45 and G45pererabotka return with it: 2100 and 2200 both go
    // back to 2000, and 25 to 20. The three entries disappear together.
    EXPECT_TRUE(RestoreField(m.kdt_dob->FieldByName(QStringLiteral("G45D"))));
    EXPECT_EQ(s.stored(m.kdt_dob, "G45", QStringLiteral("\"G32\" = 2")), u"2000");
    EXPECT_EQ(s.stored(m.kdt_dob, "G45D", QStringLiteral("\"G32\" = 2")), u"2000");
    EXPECT_EQ(s.stored(m.kdt_dob, "G45pererabotka", QStringLiteral("\"G32\" = 2")), u"20");
    EXPECT_TRUE(s.entries(1).isEmpty());
}

} // namespace
