// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/goods/iporegnums.h"
#include "declaration/tests/goodsadd_fixture.h"

#include "data/excel/xlsipocustomize.h"
#include "data/intf/zrn_record.h"
#include "declaration/model/corrections.h"

#include <QtCore/QScopeGuard>
#include <QtWidgets/QToolButton>

namespace {

// Checks how the records of IPODT and IPOKDT decide the sign G332 of goods items, how digests of
// them set and withdraw correction marks, and how the window TfmIPORegNums loads, checks and
// copies them. fillDecl and fillKdt store the declaration "A" and make it current, which the run
// methods and the window tests build on. The run methods hold whole scenarios so that the
// PostgreSQL fixture can repeat them. Hooks that a test installs are put back by a scope guard.
// The last test needs no workplace and checks the import's handling of single fields.
class TIpoRegNums : public TGoodsDbTest
{
protected:
    using TGoodsDbTest::TGoodsDbTest;
    // Declaration A with goods items 1..3: item 1 numbered without a sign,
    // item 2 numbered with the sign "M", item 3 without records.
    void fillDecl()
    {
        insert(m->Decl, {{"ND", "A"}});
        for (int g32 = 1; g32 <= 3; ++g32)
            insert(m->Doblist, {{"ND", "A"}, {"G32", g32}});
        insert(m->IPODT, {{"ND", "A"},
                          {"G32", 1},
                          {"TRADEMARK", "T1"},
                          {"IPOMode", "1"},
                          {"IPOCC", "RU"},
                          {"IPONum", "100"}});
        insert(m->IPODT, {{"ND", "A"},
                          {"G32", 2},
                          {"TRADEMARK", "T2"},
                          {"IPOMode", "1"},
                          {"IPOCC", "RU"},
                          {"IPONum", "200"},
                          {"SIGN", "M"}});
        // The declaration is refreshed and located last, so that it is the current one when the
        // test goes on.
        m->Decl->Refresh();
        ASSERT_TRUE(m->LocateDecl(QStringLiteral("A")));
    }
    // Without t the goods table of the declaration is read. For kdt_dob npp has to be given too,
    // since its rows are told apart by adjustment; a negative npp leaves that condition out.
    QString g332(int g32, TcdsTable *t = nullptr, int npp = -1)
    {
        t = t ? t : m->Doblist;
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(t);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("SELECT \"G332\" FROM \"%1\" WHERE \"ND\" = 'A' AND \"G32\" = %2%3")
                          .arg(t->TableName)
                          .arg(g32)
                          .arg(npp >= 0 ? QStringLiteral(" AND \"NPP\" = %1").arg(npp) : QString()));
        q->Open();
        return q->Fields(0)->AsString();
    }
    void runSigns()
    {
        fillDecl();
        // The two dates are neighbours on either side of the change. On 31 March item 1 gets "И"
        // and item 3, without records, nothing; on 1 April they get "W" and "N". Item 2 keeps "M"
        // on both days because a sign in its own record comes first.
        UpdateDeclGoodsSigns(QStringLiteral("A"), QDate(2025, 3, 31));
        EXPECT_EQ(g332(1), QStringLiteral("И"));
        EXPECT_EQ(g332(2), QStringLiteral("M"));
        EXPECT_EQ(g332(3), QString());
        UpdateDeclGoodsSigns(QStringLiteral("A"), QDate(2025, 4, 1));
        EXPECT_EQ(g332(1), QStringLiteral("W"));
        EXPECT_EQ(g332(2), QStringLiteral("M"));
        EXPECT_EQ(g332(3), QStringLiteral("N"));
    }
    void fillKdt()
    {
        insert(m->Decl, {{"ND", "A"}});
        insert(m->kdt, {{"ND", "A"}, {"NPP", 1}});
        for (int g32 = 1; g32 <= 2; ++g32) {
            insert(m->Doblist, {{"ND", "A"}, {"G32", g32}});
            insert(m->kdt_dob, {{"ND", "A"}, {"NPP", 1}, {"G32", g32}});
        }
        // Item 1 has a number and item 2 a record with an empty one, which makes the difference
        // between a sign and none in the adjustment test.
        ipoKdt(1, "T1", "100");
        ipoKdt(2, "T2", "");
        m->Decl->Refresh();
        ASSERT_TRUE(m->LocateDecl(QStringLiteral("A")));
    }
    // The adjustment number is fixed at 1, the only one fillKdt stores.
    void ipoKdt(int g32, const char *trademark, const char *number)
    {
        insert(m->IPOKDT, {{"ND", "A"},
                           {"NPP", 1},
                           {"G32", g32},
                           {"TRADEMARK", trademark},
                           {"IPOMode", "1"},
                           {"IPOCC", "RU"},
                           {"IPONum", number}});
    }
    void runCorrections()
    {
        fillKdt();
        QStringList before;
        // Collects one digest for each of the two goods items; item 1 is at index 0.
        ASSERT_TRUE(CollectIpoHashes(QStringLiteral("A"), 1, 2, before));
        // An item without records has the digest of an empty text, so this value is what item 1
        // has to reach once its records are deleted.
        QString empty;
        ComputeTextHash(QString(), empty);
        EXPECT_NE(before[0], empty);
        // every registration of item 1 withdrawn: the item is marked with the first digest
        w->exec(m->IPOKDT, QStringLiteral("DELETE FROM \"IPOKDT\" WHERE \"G32\" = 1"));
        QString now;
        ASSERT_TRUE(IPOHash(QStringLiteral("A"), 1, 1, now));
        EXPECT_EQ(now, empty);
        // Compares the present digests with those collected earlier. Item 1 has changed, so it is
        // marked and its old digest kept as the first value; item 2 is unchanged and gets no mark.
        MarkIpoCorrections(QStringLiteral("A"), 1, 2, before);
        QString first;
        ASSERT_TRUE(GetCorrectionFirstValue(QStringLiteral("A"), 1, 1, KdtIpoGroupName, first));
        EXPECT_EQ(first, before[0]);
        EXPECT_FALSE(IsFieldCorrected(QStringLiteral("A"), 1, 2, KdtIpoGroupName));
        // the same registrations back: the mark goes again
        QStringList between;
        // Taken again before the change, so item 1 now starts from the empty digest. The restored
        // record brings back the digest kept as first value, and that equality removes the mark,
        // although the digest differs from the one just collected.
        CollectIpoHashes(QStringLiteral("A"), 1, 2, between);
        ipoKdt(1, "T1", "100");
        MarkIpoCorrections(QStringLiteral("A"), 1, 2, between);
        EXPECT_FALSE(IsFieldCorrected(QStringLiteral("A"), 1, 1, KdtIpoGroupName));
    }
};

// Repeats the shared scenarios with the base fixture's flag set, which selects the PostgreSQL
// server.
class TIpoRegNumsPg : public TIpoRegNums
{
protected:
    TIpoRegNumsPg() : TIpoRegNums(true) {}
};

TEST_F(TIpoRegNums, SignsFollowTheRecordsAndTheCalculationDate)
{
    runSigns();
}

TEST_F(TIpoRegNumsPg, SignsFollowTheRecordsAndTheCalculationDate)
{
    runSigns();
}

TEST_F(TIpoRegNums, DigestMarksAreAddedAndWithdrawn)
{
    runCorrections();
}

TEST_F(TIpoRegNumsPg, DigestMarksAreAddedAndWithdrawn)
{
    runCorrections();
}

TEST_F(TIpoRegNums, AdjustmentSignsKeepTheirCorrections)
{
    fillKdt();
    // From this date an item without a usable number gets "N", as item 2 does here, while the
    // number of item 1 leads to "W".
    UpdateKdtGoodsSigns(QStringLiteral("A"), 1, QDate(2025, 4, 1));
    EXPECT_EQ(g332(1, m->kdt_dob, 1), QStringLiteral("W"));
    // a record without a number gives no sign
    EXPECT_EQ(g332(2, m->kdt_dob, 1), QStringLiteral("N"));
    // Starts with a value that cannot be the answer, so an empty result proves the call has
    // written it. Empty is right: the goods row had no sign before the update.
    QString first = QStringLiteral("x");
    ASSERT_TRUE(GetCorrectionFirstValue(QStringLiteral("A"), 1, 1, QStringLiteral("G332"), first));
    EXPECT_EQ(first, QString());
}

TEST_F(TIpoRegNums, EmptyVersionTakesTheCustomsDeclarationsRecords)
{
    fillDecl();
    insert(m->kdt, {{"ND", "A"}, {"NPP", 1}});
    // The adjustment has no records of its own yet, so the two of the declaration, for items 1 and
    // 2, are copied into IPOKDT.
    EXPECT_TRUE(PrepareKdtIpoTable(QStringLiteral("A"), 1));
    EXPECT_EQ(count(m->IPOKDT, QStringLiteral("A")), 2);
}

TEST_F(TIpoRegNums, LoadingFromCharacteristicsAsksFirstAndNoKeepsTheTable)
{
    fillDecl();
    insert(m->TOVG, {{"ND", "A"}, {"G32", 3}, {"G32G", 1}, {"G31_12", "brand"}});
    m->IPODT->Open();
    TfmIPORegNums window(m->IPODT);
    // The answer has to be queued before the call that asks. "No" leaves both records alone; "Yes"
    // below replaces them with the single one made from item 3's characteristics, its trademark in
    // upper case.
    answers.answer(idNo);
    window.LoadFromTOVG();
    EXPECT_EQ(m->IPODT->RecordCount(), 2);
    answers.answer(idYes);
    window.LoadFromTOVG();
    ASSERT_EQ(m->IPODT->RecordCount(), 1);
    EXPECT_EQ(m->IPODT->FieldByName(QStringLiteral("TRADEMARK"))->AsString(), QStringLiteral("BRAND"));
    EXPECT_EQ(m->IPODT->FieldByName(QStringLiteral("G32"))->AsInteger(), 3);
}

// A fake check: item 1's trademark has several numbers until one is chosen.
class TFakeIpoCheck final : public IIpoCheckResult
{
public:
    int GetCount() override { return count; }
    // True means a choice is still open, which is what keeps the window from closing without a
    // question.
    bool CheckTrademark(int g32, const QString &) override { return g32 == 1 && !chosen; }
    // The assignment is intended: it records the choice and returns true as success.
    bool Select(int, const QString &) override { return chosen = true; }
    int count = 1;
    bool chosen = false;
};

TEST_F(TIpoRegNums, CheckReportsItsFindsAndCloseAsksWhileAChoiceIsOpen)
{
    fillDecl();
    // Item 1 loses its number behind the client table, which is why the table is refreshed below
    // before the window uses it.
    w->exec(m->IPODT, QStringLiteral("UPDATE \"IPODT\" SET \"IPONum\" = '' WHERE \"G32\" = 1"));
    m->IPODT->Open();
    m->IPODT->Refresh();
    auto fake = std::make_shared<TFakeIpoCheck>();
    const auto previous = SetIpoCheck([&](const QString &nd) {
        EXPECT_EQ(nd, QStringLiteral("A"));
        return fake;
    });
    // Puts the former check back however the test ends, before the fake that the hook refers to is
    // destroyed.
    const auto restore = qScopeGuard([&] { SetIpoCheck(previous); });
    {
        TfmIPORegNums window(m->IPODT);
        window.CheckIPOs();
        EXPECT_TRUE(
            answers.texts().contains(QStringLiteral("Подобраны рег. номера ОИС для 1 товарного знака")));
        answers.answer(idYes); // keep editing
        EXPECT_FALSE(window.CanClose());
        // The choice is made for the current record, so the one with the open choice is located
        // first. After it CanClose agrees without another answer being queued.
        m->IPODT->Locate(QStringLiteral("G32"), 1);
        window.ChooseVariant();
        EXPECT_TRUE(window.CanClose());
        // With no finds the check gives its other message instead of a count.
        fake->count = 0;
        window.CheckIPOs();
        EXPECT_TRUE(answers.texts().contains(QStringLiteral("Не подобрано ни одного варианта!")));
    }
    // The wording follows the number: "1 товарного знака" above, but "3 товарных знаков".
    EXPECT_EQ(IpoCheckMessage(3), QStringLiteral("Подобраны рег. номера ОИС для 3 товарных знаков"));
}

TEST_F(TIpoRegNums, CopyToOtherGoodsSkipsRowsTheTargetHasAlready)
{
    fillDecl();
    m->IPODT->Open();
    // The hook reads this list by reference, so changing it later changes what the next call
    // selects.
    QStringList answer{QStringLiteral("2"), QStringLiteral("3")};
    const auto previous = SetIpoGoodsSelection([&](const QString &nd, int current, QStringList &numbers) {
        EXPECT_EQ(nd, QStringLiteral("A"));
        EXPECT_EQ(current, 1);
        numbers = answer;
        return true;
    });
    const auto restore = qScopeGuard([&] { SetIpoGoodsSelection(previous); });
    TfmIPORegNums window(m->IPODT);
    EXPECT_TRUE(window.Action(QStringLiteral("acCopyToOtherGoods"))->isEnabled());
    // The current record is the one copied, here T1 of item 1.
    ASSERT_TRUE(m->IPODT->Locate(QStringLiteral("G32"), 1));
    window.CopyToOtherGoods();
    // Item 2 has its own T2 and the copy of T1; item 3 had nothing and has the copy alone.
    EXPECT_EQ(count(m->IPODT, QStringLiteral("A"), 2), 2);
    EXPECT_EQ(count(m->IPODT, QStringLiteral("A"), 3), 1);
    // again, every other item: the copies there already are skipped without a message
    answer.clear();
    ASSERT_TRUE(m->IPODT->Locate(QStringLiteral("G32;TRADEMARK"), QVariantList{1, QStringLiteral("T1")}));
    window.CopyToOtherGoods();
    // Still T1 for items 1, 2 and 3 and T2 for item 2: the second run added nothing, and the table
    // is back on the record it copied from.
    EXPECT_EQ(count(m->IPODT, QStringLiteral("A")), 4);
    EXPECT_EQ(m->IPODT->FieldByName(QStringLiteral("G32"))->AsInteger(), 1);
}

TEST_F(TIpoRegNums, ClosingWritesTheSigns)
{
    fillDecl();
    m->IPODT->Open();
    {
        TfmIPORegNums window(m->IPODT);
        window.WriteSigns();
    }
    // Item 2 is the one to look at because its "M" does not depend on the calculation date, which
    // this test does not set.
    EXPECT_EQ(g332(2), QStringLiteral("M"));
    // Without a table to edit the call has to throw.
    EXPECT_ANY_THROW(EditIPORegNums(nullptr));
}

TEST(TZRNXLSIPOCustomize, StoresTheTrademarkInUpperCaseAndLeavesTheRest)
{
    TDataSet data;
    data.FieldDefs().Add(QStringLiteral("TRADEMARK"), ftString, 50);
    data.FieldDefs().Add(QStringLiteral("IPONum"), ftString, 50);
    data.CreateDataSet();
    // The appended record stays open for editing, so the import can write its fields.
    data.Append();
    const auto record = MakeCom<TZRNDataRecord>(&data, false);
    const auto customize = MakeCom<TZRNXLSIPOCustomize>();
    ComPtr<IZRNDataField> trademark, number;
    ASSERT_EQ(record->FieldByName(QStringLiteral("TRADEMARK"), trademark.put()), S_OK);
    ASSERT_EQ(record->FieldByName(QStringLiteral("IPONum"), number.put()), S_OK);
    EXPECT_EQ(customize->SetFieldValue(trademark.get(), QStringLiteral("Кабель")), S_OK);
    EXPECT_EQ(data.FieldByName(QStringLiteral("TRADEMARK"))->AsString(), QStringLiteral("КАБЕЛЬ"));
    // E_NOTIMPL tells the caller that this field gets no special treatment; nothing is written, so
    // the field stays null.
    EXPECT_EQ(customize->SetFieldValue(number.get(), QStringLiteral("x")), E_NOTIMPL);
    EXPECT_TRUE(data.FieldByName(QStringLiteral("IPONum"))->IsNull());
}

} // namespace
