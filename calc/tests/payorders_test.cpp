// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/payorders/docnumber.h"
#include "calc/payorders/fmpp_edit.h"
#include "calc/payorders/payorders.h"

#include "declaration/goods/g312services.h"
#include "declaration/main/listcommands.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/tests/modelfixture.h"
#include "platform/db/dbtypes.h"
#include "platform/encoding/codepage.h"
#include "tests/support/dialoganswers.h"

#include <QtCore/QScopeGuard>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Tests payment documents from the numbering helpers up to the editing window, all on one
// declaration. Rows go into box B and Decl_PP through boxB() and doc(), the fill gets its sources
// through context(), and docs() turns the resulting list into short strings that are easy to
// compare. The order of calls matters in places, because docs() moves the cursor of the same table
// the code under test uses. Dialog answers, runners, export services and the adjustment mode are
// replaced for a test and put back afterwards.
const QString s_ppNd = QStringLiteral("10702020/100125/0000001");

class PaymentOrders : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        declare(1);
    }
    // The adjustment mode is reset here for the whole fixture, so a test may switch it on without
    // a guard of its own.
    void TearDown() override
    {
        SetKdtMode(false);
        TDeclModelTest::TearDown();
    }
    // A box-B payment: kind, amount, currency and payment feature.
    void boxB(const char *gb1, double gb2, const char *gb3 = "643", const char *gb5 = "")
    {
        // as the calculation writes them: the box's own rules stay quiet
        module.PushChangeLock(true);
        // The guard releases the lock even when append() throws. The rising GB1_1 keeps several
        // payments of one kind apart, as the summary test needs.
        const auto unlock = qScopeGuard([this] { module.PopChangeLock(); });
        append(module.decl_GB, {{QStringLiteral("ND"), s_ppNd},
                                {QStringLiteral("GB0"), QStringLiteral("1")},
                                {QStringLiteral("GB1"), QString::fromUtf8(gb1)},
                                {QStringLiteral("GB1_1"), QString::number(++m_gbKey)},
                                {QStringLiteral("GB2"), gb2},
                                {QStringLiteral("GB3"), QString::fromUtf8(gb3)},
                                {QStringLiteral("GB5"), QString::fromUtf8(gb5)}});
    }
    // A payment document of a kind with its order number.
    void doc(const char *gb1, int uniq, const char *number = "", double paid = 0)
    {
        // The key character is picked from those still free in this declaration, the same way the
        // program does it, so documents made here never clash on GB1_1.
        QVariantMap v{
            {QStringLiteral("ND"), s_ppNd},
            {QStringLiteral("GB1"), QString::fromUtf8(gb1)},
            {QStringLiteral("GB1_1"), NextPaymentKeyChar(CollectPaymentKeyChars(module.Decl_PP, s_ppNd))},
            {QStringLiteral("UNIQ"), uniq},
            {QStringLiteral("NUMPDOK"), QString::fromUtf8(number)}};
        // With no amount given the field is not written at all, which is different from storing 0.
        if (paid != 0)
            v.insert(QStringLiteral("SUMPDOK"), paid);
        append(module.Decl_PP, v);
    }
    // With kdt set, the payments come from the adjustment's box B and the number is 1, matching
    // the adjustment row that the test appends. The cast gives both branches of the conditional
    // one type.
    TPayFillContext context(bool kdt = false) const
    {
        TPayFillContext c;
        c.Source = kdt ? static_cast<TDataSet *>(module.kdt_gb) : module.decl_GB;
        c.Docs = module.Decl_PP;
        c.DeclND = s_ppNd;
        c.CalcDate = QDate(2025, 1, 10);
        c.Kdt = kdt;
        c.KdtNpp = kdt ? 1 : 0;
        return c;
    }
    // "GB1:UNIQ:NUMPDOK" of every document in index order.
    QStringList docs() const
    {
        // Changes the index of the shared table and walks it to the end. Callers that care about
        // the current row have to check it before calling this.
        QStringList rows;
        TcdsTable *t = module.Decl_PP;
        t->SetIndexFieldNames(QStringLiteral("ND;GB1;UNIQ"));
        for (t->First(); !t->Eof(); t->Next())
            rows << QStringLiteral("%1:%2:%3")
                        .arg(t->FieldByName(QStringLiteral("GB1"))->AsString(),
                             t->FieldByName(QStringLiteral("UNIQ"))->AsString(),
                             t->FieldByName(QStringLiteral("NUMPDOK"))->AsString());
        return rows;
    }
    // The tests use NUMPDOK as a readable name for a row, so they can find it again after its UNIQ
    // has changed.
    bool locateNumber(const char *number) const
    {
        return module.Decl_PP->Locate(QStringLiteral("NUMPDOK"), QString::fromUtf8(number));
    }

    // Last GB1_1 value given out by boxB(); the first payment gets 1.
    int m_gbKey = 0;
};

// The key characters run from "!" through code page 1251 without the
// no-break space; with all 222 of them taken a new row gets "0".
TEST_F(PaymentOrders, KeyCharactersSkipTheUsedOnesAndEndInZero)
{
    // With nothing used the search starts at code 33, "!". With the first three taken the next is
    // code 36, "$".
    EXPECT_EQ(NextPaymentKeyChar(QString()), u"!");
    EXPECT_EQ(NextPaymentKeyChar(QStringLiteral("!\"#")), u"$");
    QByteArray all;
    // Codes 33 to 255 are 223 values; without the no-break space at 160 that leaves 222.
    for (int code = 33; code <= 255; ++code)
        if (code != 160)
            all.append(char(code));
    ASSERT_EQ(all.size(), 222);
    const QString used = DecodeCodePage(all, TCodePage::Cp1251);
    EXPECT_EQ(NextPaymentKeyChar(used), u"0");
    // Dropping only the last used character leaves a single free one, which shows that the search
    // really reaches byte 255 before it falls back to "0".
    EXPECT_EQ(NextPaymentKeyChar(used.left(221)), used.right(1)) << "the last candidate, byte 255 ('я')";
    EXPECT_EQ(used.right(1), QStringLiteral("я"));
}

// Both fills replace the list, so a second fill gives the same documents;
// each kind's row takes the box-B values, the calculation date and its own key.
TEST_F(PaymentOrders, FillingFromBoxBTwiceGivesTheSameList)
{
    boxB("1010", 500);
    boxB("2010", 1200.5, "978", "ИУ");
    boxB("5010", 300);
    // An older document with a number of its own. The filled list below shows 1010 without a
    // number, so this row was replaced and not kept or reused.
    doc("1010", 1, "старый");
    EXPECT_EQ(FillPaymentOrdersFromBoxB(context(), nullptr), 3);
    const QStringList first = docs();
    EXPECT_EQ(first, (QStringList{u"1010:1:"_s, u"2010:2:"_s, u"5010:3:"_s}));
    EXPECT_EQ(FillPaymentOrdersFromBoxB(context(), nullptr), 3);
    EXPECT_EQ(docs(), first);
    TcdsTable *t = module.Decl_PP;
    // docs() has moved the cursor, so the row is looked up before its fields are read.
    ASSERT_TRUE(t->Locate(QStringLiteral("GB1"), QStringLiteral("2010")));
    EXPECT_DOUBLE_EQ(t->FieldByName(QStringLiteral("SUMPDOK"))->AsFloat(), 1200.5);
    // The payment's currency goes into both GB3 and VALPDOK. 978 is used because the helper's
    // default of 643 would not show whether the value was really copied.
    EXPECT_EQ(t->FieldByName(QStringLiteral("GB3"))->AsString(), u"978");
    EXPECT_EQ(t->FieldByName(QStringLiteral("VALPDOK"))->AsString(), u"978");
    EXPECT_EQ(t->FieldByName(QStringLiteral("GB5"))->AsString(), u"ИУ");
    EXPECT_EQ(DateTimeToQDateTime(t->FieldByName(QStringLiteral("DATPOSTD"))->AsDateTime()).date(),
              QDate(2025, 1, 10));
    // Three characters and three different ones: comparing the string's length with the size of
    // the set reveals a key given out twice.
    const QString keys = CollectPaymentKeyChars(t, s_ppNd);
    EXPECT_EQ(keys.size(), 3);
    EXPECT_EQ(QSet<QChar>(keys.begin(), keys.end()).size(), 3) << "every document its own key";
}

// One payment order for all: every row carries its number, date and payer.
TEST_F(PaymentOrders, OnePaymentOrderForAllCarriesItsValues)
{
    boxB("1010", 500);
    boxB("2010", 100);
    // The values are positional: number, date, OGRN, KPP and INN, as the three checks at the end
    // of the test confirm. Swapping two of the strings would still compile.
    const TPayOrderValues order{QStringLiteral("77"), QDate(2025, 1, 9), QStringLiteral("1027700000000"),
                                QStringLiteral("770101001"), QStringLiteral("7701000000")};
    EXPECT_EQ(FillPaymentOrdersFromBoxB(context(), &order), 2);
    EXPECT_EQ(docs(), (QStringList{u"1010:1:77"_s, u"2010:2:77"_s}));
    // docs() has just walked to the end, so these checks read the last document, the one for 2010.
    TcdsTable *t = module.Decl_PP;
    EXPECT_EQ(t->FieldByName(QStringLiteral("INNPLAT"))->AsString(), u"7701000000");
    EXPECT_EQ(t->FieldByName(QStringLiteral("KPPPLAT"))->AsString(), u"770101001");
    EXPECT_EQ(t->FieldByName(QStringLiteral("OGRNPLAT"))->AsString(), u"1027700000000");
}

// An empty box B changes nothing: the documents stay.
TEST_F(PaymentOrders, AnEmptyBoxBKeepsTheDocuments)
{
    doc("1010", 1, "5");
    // Zero tells the caller that nothing was filled, and the old list must not be cleared before
    // that is known.
    EXPECT_EQ(FillPaymentOrdersFromBoxB(context(), nullptr), 0);
    EXPECT_EQ(docs(), QStringList{u"1010:1:5"_s});
}

// In an adjustment an unchanged payment gives no document, a changed one
// its difference; the adjustment's numbers continue after the rows kept.
TEST_F(PaymentOrders, AnAdjustmentFillsOnlyTheChangedPayments)
{
    append(module.kdt, {{QStringLiteral("ND"), s_ppNd}, {QStringLiteral("NPP"), 1}});
    // 1010 is 500 before and after, so it gives nothing. 2010 goes from 100 to 130.25, which gives
    // one document over 30.25.
    for (const auto &[gb1, now, before] : {std::tuple{"1010", 500.0, 500.0}, {"2010", 130.25, 100.0}})
        append(module.kdt_gb, {{QStringLiteral("ND"), s_ppNd},
                               {QStringLiteral("NPP"), 1},
                               {QStringLiteral("GB0"), QStringLiteral("1")},
                               {QStringLiteral("GB1"), QString::fromUtf8(gb1)},
                               {QStringLiteral("GB1_1"), QStringLiteral("1")},
                               {QStringLiteral("GB2"), now},
                               {QStringLiteral("GB2_OLD"), before}});
    // Stands for a document of the declaration itself. The adjustment's fill has to keep it and
    // number its own document after it, as 2.
    doc("1010", 1, "из ДТ", 500);
    SetKdtMode(true);
    EXPECT_EQ(FillPaymentOrdersFromBoxB(context(true), nullptr), 1);
    EXPECT_EQ(docs(), (QStringList{u"1010:1:из ДТ"_s, u"2010:2:"_s}));
    ASSERT_TRUE(module.Decl_PP->Locate(QStringLiteral("GB1"), QStringLiteral("2010")));
    EXPECT_DOUBLE_EQ(module.Decl_PP->FieldByName(QStringLiteral("SUMDIFF"))->AsFloat(), 30.25);
    // An adjustment's document carries its difference in SUMDIFF. The paid amount stays null, so
    // the two kinds of amount are not mixed up.
    EXPECT_TRUE(module.Decl_PP->FieldByName(QStringLiteral("SUMPDOK"))->IsNull());
    // The number of the adjustment marks the new document as belonging to it.
    EXPECT_EQ(module.Decl_PP->FieldByName(QStringLiteral("KDT_NPP"))->AsInteger(), 1);
}

// One case: the row to move, named by its NUMPDOK, the number typed into UNIQ, and the NUMPDOK
// values expected afterwards from first to last.
struct TUniqMove
{
    const char *row;
    int typed;
    const char *order;
};

// Adds the parameter to the fixture and nothing else, so the moves can use doc() and
// locateNumber().
class PaymentOrdersUniq : public PaymentOrders, public ::testing::WithParamInterface<TUniqMove>
{
};

// Kind 2010 holds positions 5 to 8: a typed number is kept inside them and
// the numbers stay 1..n without gaps.
TEST_P(PaymentOrdersUniq, AMovedRowStaysWithinItsKind)
{
    // The rows of 1010 before and of 5010 after the tested kind are there to be disturbed: a move
    // that left its kind would change their order or numbers.
    for (int i = 1; i <= 4; ++i)
        doc("1010", i, QByteArray("a" + QByteArray::number(i)).constData());
    for (int i = 5; i <= 8; ++i)
        doc("2010", i, QByteArray("b" + QByteArray::number(i)).constData());
    doc("5010", 9, "c9");
    TcdsTable *t = module.Decl_PP;
    // Set before the row is located and moved, so that rows are neighbours by kind first and by
    // number second.
    t->SetIndexFieldNames(QStringLiteral("ND;GB1;UNIQ"));
    ASSERT_TRUE(locateNumber(GetParam().row));
    // Only writes the typed number, which may be outside the kind or already taken by another row.
    // MoveRecordToUniq() then finds the real position and renumbers the others.
    edit(t, {{QStringLiteral("UNIQ"), GetParam().typed}});
    MoveRecordToUniq(t);
    // Checked before the loop below, which moves the cursor itself.
    EXPECT_EQ(t->FieldByName(QStringLiteral("NUMPDOK"))->AsString(), QString::fromUtf8(GetParam().row))
        << "the cursor stays on the moved row";
    QStringList order;
    int expected = 0;
    for (t->First(); !t->Eof(); t->Next()) {
        order << t->FieldByName(QStringLiteral("NUMPDOK"))->AsString();
        // The counter runs across all kinds, so a gap or a duplicate anywhere in the declaration
        // fails, not only one inside 2010.
        EXPECT_EQ(t->FieldByName(QStringLiteral("UNIQ"))->AsInteger(), ++expected);
    }
    EXPECT_EQ(order.join(u' '), QString::fromUtf8(GetParam().order));
}

// Typing 1 or 0 for b7 is raised to 5, the first place of its kind, and 99 is lowered to 8, the
// last. In the final case 7 is inside the range: b5 takes place 7, and b6 and b7 move up to 5 and
// 6.
INSTANTIATE_TEST_SUITE_P(Cases, PaymentOrdersUniq,
                         ::testing::Values(TUniqMove{"b7", 1, "a1 a2 a3 a4 b7 b5 b6 b8 c9"},
                                           TUniqMove{"b7", 99, "a1 a2 a3 a4 b5 b6 b8 b7 c9"},
                                           TUniqMove{"b7", 0, "a1 a2 a3 a4 b7 b5 b6 b8 c9"},
                                           TUniqMove{"b5", 7, "a1 a2 a3 a4 b6 b7 b5 b8 c9"}));

// Renumbering after a deletion closes the gap and keeps the cursor.
TEST_F(PaymentOrders, RenumberingClosesGapsAndKeepsTheRow)
{
    // Gaps after 2 and after 4. Renumbering turns 4 into 3 and 7 into 4, while NUMPDOK keeps the
    // old number and so shows which row is which.
    for (int i : {1, 2, 4, 7})
        doc("1010", i, QByteArray::number(i).constData());
    ASSERT_TRUE(locateNumber("4"));
    RenumberUniq(module.Decl_PP);
    // The cursor is checked first, because docs() on the next line moves it.
    EXPECT_EQ(module.Decl_PP->FieldByName(QStringLiteral("NUMPDOK"))->AsString(), u"4");
    EXPECT_EQ(docs(), (QStringList{u"1010:1:1"_s, u"1010:2:2"_s, u"1010:3:4"_s, u"1010:4:7"_s}));
}

// Not counted as accrued: the five features and amounts not above zero; the
// paid side converts the document's currency into the payment's.
TEST_F(PaymentOrders, TheSummaryLeavesOutFeaturesAndNonPositiveAmounts)
{
    // Each of these would add 100 to 1010 if it were counted, so a single feature let through
    // shows up in the sum below.
    for (const char *feature : {"УН", "УР", "ОП", "РП", "ОЧ"}) {
        EXPECT_FALSE(IsCountedPaymentFeature(QString::fromUtf8(feature))) << feature;
        boxB("1010", 100, "643", feature);
    }
    // The two counted amounts are 40.1 and 2.2, together 42.3. "ИУ" has a feature but is not one
    // of the five, so it counts.
    boxB("1010", 40.1);
    boxB("1010", 2.2, "643", "ИУ");
    boxB("2010", -5);
    boxB("5010", 0);
    boxB("3010", 10);
    QList<TPaySummaryRow> rows = PaySummaryAccrued(module.decl_GB);
    // The -5 and the 0 give no row, so 2010 and 5010 are missing and only 1010 and 3010 remain.
    ASSERT_EQ(rows.size(), 2);
    // Returns a copy, looked up afresh on every call, so the calls after PaySummaryPaid() see the
    // paid amounts. An unknown kind gives a default row and a failed comparison, not a crash.
    const auto row = [&rows](const char *gb1) {
        for (const TPaySummaryRow &r : rows)
            if (r.GB1 == QLatin1String(gb1))
                return r;
        return TPaySummaryRow{};
    };
    EXPECT_DOUBLE_EQ(row("1010").Accrued, 42.3);
    doc("1010", 1, "1", 40);
    // A document whose kind has no accrued row in the summary. It must not disturb the amounts of
    // the others.
    doc("2010", 2, "2", 5);
    PaySummaryPaid(rows, module.Decl_PP, s_ppNd, false);
    EXPECT_DOUBLE_EQ(row("1010").Paid, 40);
    // In doubles 42.3 - 40 misses 2.3 by more than EXPECT_DOUBLE_EQ tolerates, so Remainder() has
    // to round its result.
    EXPECT_DOUBLE_EQ(row("1010").Remainder(), 2.3);
    // Nothing was paid for 3010, so the whole amount remains.
    EXPECT_DOUBLE_EQ(row("3010").Remainder(), 10);
}

class PaymentOrdersWindow : public PaymentOrders
{
protected:
    // The tests store their rows first and open the window afterwards. The summary is switched on
    // before Activate(), so memSum can be read as soon as the window is returned. The caller owns
    // the window, which is destroyed before the fixture's TearDown().
    std::unique_ptr<TfmPP_edit> open()
    {
        auto w = std::make_unique<TfmPP_edit>(module.decl_GB, module.Decl, -1, QDate(2025, 1, 10), QString());
        w->SetShowSummary(true);
        w->Activate();
        return w;
    }
};

// "Добавить запись" gives the new row the current row's number, so it
// lands before it; appending after the last gives n + 1.
TEST_F(PaymentOrdersWindow, AddRecordLandsBeforeTheCurrentRow)
{
    for (int i = 1; i <= 4; ++i)
        doc("1010", i, QByteArray::number(i).constData());
    std::unique_ptr<TfmPP_edit> w = open();
    TcdsTable *t = module.Decl_PP;
    ASSERT_TRUE(locateNumber("3"));
    // The new row takes number 3 while the old 3 still has it. The duplicate is allowed until the
    // row is posted and MoveRecordToUniq() puts it first, pushing the old 3 and 4 to 4 and 5.
    w->AddRecordClick();
    ASSERT_EQ(t->State(), dsInsert);
    EXPECT_EQ(t->FieldByName(QStringLiteral("UNIQ"))->AsInteger(), 3);
    EXPECT_FALSE(t->FieldByName(QStringLiteral("GB1_1"))->AsString().isEmpty());
    // The kind has to be set before the move, since a row is only placed among rows of its own
    // kind.
    t->FieldByName(QStringLiteral("GB1"))->SetAsString(QStringLiteral("1010"));
    t->FieldByName(QStringLiteral("NUMPDOK"))->SetAsString(QStringLiteral("new"));
    t->Post();
    MoveRecordToUniq(t);
    EXPECT_EQ(docs(),
              (QStringList{u"1010:1:1"_s, u"1010:2:2"_s, u"1010:3:new"_s, u"1010:4:3"_s, u"1010:5:4"_s}));

    // Five rows exist by now, so appending after the last one gives 6.
    t->Last();
    t->Append();
    EXPECT_EQ(t->FieldByName(QStringLiteral("UNIQ"))->AsInteger(), 6);
    // Drops the half-filled row, so nothing tries to post it when the window closes.
    t->Cancel();
}

// In copy mode a new row copies the browsed one; in a declaration its paid
// amount is what remains of its payment kind.
TEST_F(PaymentOrdersWindow, ACopiedRowPaysTheRemainderOfItsKind)
{
    boxB("1010", 500);
    doc("1010", 1, "first", 320);
    std::unique_ptr<TfmPP_edit> w = open();
    w->SetCopyMode(true);
    TcdsTable *t = module.Decl_PP;
    t->First();
    w->SetCopyMode(true); // holds the current row
    // Of the 500 accrued for 1010 the first document pays 320, so the copy gets 180 and not
    // another 320. The order number is copied as it is, but UNIQ is the next free position, 2.
    t->Append();
    EXPECT_EQ(t->FieldByName(QStringLiteral("NUMPDOK"))->AsString(), u"first");
    EXPECT_DOUBLE_EQ(t->FieldByName(QStringLiteral("SUMPDOK"))->AsFloat(), 180);
    EXPECT_EQ(t->FieldByName(QStringLiteral("UNIQ"))->AsInteger(), 2);
    t->Cancel();
}

// After "Удалить все записи" the summary shows nothing paid.
TEST_F(PaymentOrdersWindow, DeletingAllLeavesNothingPaid)
{
    boxB("1010", 500);
    doc("1010", 1, "a", 200);
    doc("1010", 2, "b", 300);
    std::unique_ptr<TfmPP_edit> w = open();
    // The summary has to be open before its fields can be read. Its paid side starts at 200 + 300
    // = 500, so nothing is left to pay.
    ASSERT_TRUE(w->memSum->Active());
    EXPECT_DOUBLE_EQ(w->memSum->FieldByName(QStringLiteral("SUMPDOK"))->AsFloat(), 500);
    TDialogAnswers answers;
    // Queued before the click, because the command asks for confirmation before it deletes.
    answers.answer(idYes);
    w->DeleteAllClick();
    EXPECT_TRUE(module.Decl_PP->IsEmpty());
    // With no documents the paid field is null rather than 0, and the remainder returns to the
    // full 500.
    EXPECT_TRUE(w->memSum->FieldByName(QStringLiteral("SUMPDOK"))->IsNull());
    EXPECT_DOUBLE_EQ(w->memSum->FieldByName(QStringLiteral("SUMDIFF"))->AsFloat(), 500);
}

// The window's fill from box B, and its summary follows.
TEST_F(PaymentOrdersWindow, TheFillCommandFillsAndTheSummaryFollows)
{
    boxB("1010", 500);
    boxB("2010", 70);
    std::unique_ptr<TfmPP_edit> w = open();
    // Runs the fill through the window and not through the function, so the refresh of the summary
    // is tested along with it.
    w->FillFromBoxBClick();
    EXPECT_EQ(docs(), (QStringList{u"1010:1:"_s, u"2010:2:"_s}));
    // The fill pays 500 and 70 in full, so the remainders of the kinds add up to nothing. Before
    // the fill the sum would have been 570.
    double rest = 0;
    for (w->memSum->First(); !w->memSum->Eof(); w->memSum->Next())
        rest += w->memSum->FieldByName(QStringLiteral("SUMDIFF"))->AsFloat();
    EXPECT_DOUBLE_EQ(rest, 0);
}

// The date of payment follows the calculation date, only where it differs.
TEST_F(PaymentOrders, ThePaymentDateFollowsTheCalculationDate)
{
    doc("1010", 1);
    doc("2010", 2);
    // Works on the whole list and not only on the current row, hence the two documents of
    // different kinds.
    SetPaymentDatePosted(QDate(2025, 2, 3));
    TcdsTable *t = module.Decl_PP;
    for (t->First(); !t->Eof(); t->Next())
        EXPECT_EQ(DateTimeToQDateTime(t->FieldByName(QStringLiteral("DATPOSTD"))->AsDateTime()).date(),
                  QDate(2025, 2, 3));
}

// "Заполнить" closes only with a number and a date, else the focus goes to
// what is missing; without the organisation its values stay as they were.
TEST(DocNumberDialog, FillNeedsNumberAndDate)
{
    TfmDocNumber dialog(QString(), QStringLiteral("LIST_PP"), false);
    EXPECT_EQ(dialog.windowTitle(), u"Документ");
    // isHidden() is used because the dialog is not shown yet: isVisible() would be false for any
    // of its widgets at this point.
    EXPECT_TRUE(dialog.gbOrganisation->isHidden());
    // Needed for the check after the first FillClick(): a dialog that was never shown would not be
    // visible either way.
    dialog.show();
    dialog.edNumber->setText(QStringLiteral("12"));
    dialog.FillClick();
    EXPECT_TRUE(dialog.isVisible()) << "no date yet";
    dialog.edDate->setDate(QDate(2025, 3, 1));
    dialog.FillClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    // Plays the user: it changes number, date and INN and accepts. The INN is changed on purpose,
    // although the dialog is opened without the organisation part.
    const TDocNumberRunner previous = SetDocNumberRunner([](TfmDocNumber &d) {
        d.edNumber->setText(QStringLiteral("99"));
        d.edDate->setDate(QDate(2025, 4, 2));
        d.edInn->setText(QStringLiteral("changed"));
        return int(QDialog::Accepted);
    });
    const auto restore = qScopeGuard([&previous] { SetDocNumberRunner(previous); });
    // The fourth value is the INN, as the last check shows. The date starts out null, so the one
    // found afterwards must come from the dialog.
    TPayDocument values{QStringLiteral("1"), QDate(), QString(), QStringLiteral("kept"), QString()};
    ASSERT_TRUE(ShowDocNumberDialog(QStringLiteral("№"), QStringLiteral("LIST_PP"), values, false));
    EXPECT_EQ(values.Number, u"99");
    EXPECT_EQ(values.Date, QDate(2025, 4, 2));
    // The edited text "changed" is ignored, because the last argument of the call left the
    // organisation out.
    EXPECT_EQ(values.Inn, u"kept");
}

// The export goes to the goods windows' Excel exchange under the title with
// the declaration's registration number; without it the user is told.
TEST_F(PaymentOrders, TheExcelExportNamesTheDeclaration)
{
    {
        // The block limits the dialog catcher to the first half, which runs with no export service
        // installed and expects just the message.
        TDialogAnswers answers;
        PaymentOrderHooks().ExportToExcel(module.Decl_PP, QStringLiteral("ПП по ДТ №%s"));
        EXPECT_EQ(answers.texts(),
                  QStringList{QStringLiteral("Выгрузка в Excel пока не входит в программу.")});
    }
    QString title;
    TDataSet *exported = nullptr;
    const auto saved = G312Services().ExportDataSetToExcel;
    // Declared after title and exported, so it runs before they go out of scope. The replacement
    // below refers to both and must not stay installed beyond them.
    const auto restore = qScopeGuard([saved] { G312Services().ExportDataSetToExcel = saved; });
    G312Services().ExportDataSetToExcel = [&](TDataSet *rows, const QString &caption) {
        exported = rows;
        title = caption;
    };
    PaymentOrderHooks().ExportToExcel(module.Decl_PP, QStringLiteral("ПП по ДТ №%s"));
    EXPECT_EQ(exported, module.Decl_PP);
    // The "%s" in the caption is replaced by the registration number before the service gets it.
    EXPECT_EQ(title, QStringLiteral("ПП по ДТ №") + ListCommandServices().GetDeclarationNumber());
    // Without this the title check would also pass if both sides had an empty number.
    EXPECT_FALSE(ListCommandServices().GetDeclarationNumber().isEmpty());
}

} // namespace
