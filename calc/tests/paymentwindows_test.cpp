// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/decl/paymentwindows.h"

#include "declaration/model/dd.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/tests/modelfixture.h"
#include "tests/support/dialoganswers.h"

#include <QtCore/QScopeGuard>
#include <QtWidgets/QComboBox>

#include <tuple>

#include <gtest/gtest.h>

namespace {

// Drives the payment-feature windows and the temporary-import command against a declaration filled
// by declare(), then reads the result back from the module's tables rather than from the widgets
// alone. Windows are either built directly, with their handlers called as a user action would call
// them, or opened by the real command while a replaced runner stands in for the modal loop. The
// feature source, the window runner and the adjustment mode are shared beyond a single test, so
// whatever replaces them keeps the earlier value or resets it at the end. Rows have to be stored
// before the window or command that reads them starts.
class PaymentWindows : public TDeclModelTest
{
protected:
    // The base fixture goes first, because the tests work on the module it prepares. Installing
    // the new source hands back the one that was active, and that is kept for TearDown().
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        // Gives two features for box 47 and one for box B, so a test can tell from the count alone
        // which box was asked for. An entry holds the code shown in brackets, the name and the
        // letter stored in the declaration: "ИУ", "Уплачено", "У" appears as "Уплачено (ИУ)" and
        // is stored as "У".
        m_source = SetPaymentFeatureSource([](bool box47) {
            return box47 ? QList<TfmPL_ADD::TFeature>{{QStringLiteral("ОО"), QStringLiteral("Отсрочка"),
                                                       QStringLiteral("О")},
                                                      {QStringLiteral("ИУ"), QStringLiteral("Уплачено"),
                                                       QStringLiteral("У")}}
                         : QList<TfmPL_ADD::TFeature>{
                               {QStringLiteral("БН"), QStringLiteral("Безналичный"), QStringLiteral("Б")}};
        });
    }
    // Undoes SetUp() in reverse order. Moving m_source out is fine because googletest builds a new
    // fixture object for every test.
    void TearDown() override
    {
        SetPaymentFeatureSource(std::move(m_source));
        TDeclModelTest::TearDown();
    }
    // Reads the declaration's current record, so a check made through it sees what was written to
    // the data and not just what the window shows.
    QString declText(const char *field) const
    {
        return module.Decl->FieldByName(QLatin1String(field))->AsString();
    }

    // The source that was active before SetUp(), owned here until TearDown() puts it back.
    TPaymentFeatureSource m_source;
};

// The lists hold the two fixed items around the classifier's; the stored
// codes are selected, a code no longer offered shows no item and stays.
TEST_F(PaymentWindows, TheListsShowTheStoredCodes)
{
    // Three different cases: "У" belongs to the feature passed below, "Z" belongs to no item, and
    // "N" is the letter of the closing item "Не считать".
    declare(1, {{QStringLiteral("_47BUN"), QStringLiteral("У")},
                {QStringLiteral("_47CUN"), QStringLiteral("Z")},
                {QStringLiteral("_47DUN"), QStringLiteral("N")}});
    // The feature list comes in through the constructor, so the item counts below do not depend on
    // the two features of the fixture's source.
    TfmPL_ADD window(true, {{QStringLiteral("ИУ"), QStringLiteral("Уплачено"), QStringLiteral("У")}});
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Настройка \"Особенность уплаты гр. 47\""));
    // An assertion rather than an expectation, since the lines below index into the list and would
    // read past its end if it were shorter.
    ASSERT_EQ(window.Lists.size(), 6);
    QComboBox *duty = window.Lists[1];
    EXPECT_EQ(window.FieldOf(duty), u"_47BUN");
    // One feature from the classifier plus the automatic item before it and "Не считать" after it
    // makes three.
    ASSERT_EQ(duty->count(), 3);
    EXPECT_EQ(duty->itemText(0), u"Автоматический расчет");
    EXPECT_EQ(duty->itemText(1), u"Уплачено (ИУ)");
    EXPECT_EQ(duty->itemText(2), u"Не считать");
    EXPECT_EQ(duty->currentIndex(), 1);
    // QComboBox uses -1 for no current item. The next check matters as much: opening the window on
    // an unknown code must not overwrite the stored "Z".
    EXPECT_EQ(window.Lists[2]->currentIndex(), -1);
    EXPECT_EQ(declText("_47CUN"), u"Z");
    EXPECT_EQ(window.Lists[3]->currentIndex(), 2);

    // With false the window serves box B: title and field names change, and the first list already
    // belongs to _BUN, while _47BUN sits at index 1 in the box 47 window.
    TfmPL_ADD boxB(false, {});
    EXPECT_EQ(boxB.windowTitle(), QStringLiteral("Настройка \"Способ платежа гр. B\""));
    EXPECT_EQ(boxB.FieldOf(boxB.Lists[0]), u"_BUN");
}

// A change asks whether the other payments follow: No changes only that one, Yes all of them.
TEST_F(PaymentWindows, AChangeIsPropagatedOnlyWhenAsked)
{
    declare(1, {{QStringLiteral("_47BUN"), QStringLiteral("S")},
                {QStringLiteral("_47CUN"), QStringLiteral("S")}});
    // Without classifier features only the two outer items remain, so index 1 is "Не считать" here
    // and stores "N".
    TfmPL_ADD window(true, {});
    TDialogAnswers answers;
    // The reply is queued before the change because the question is asked inside ListChanged().
    answers.answer(idNo);
    window.Lists[1]->setCurrentIndex(1);
    // The handler is called by hand. Exactly one question is counted afterwards, so
    // setCurrentIndex() by itself asks nothing.
    window.ListChanged(window.Lists[1]);
    ASSERT_EQ(answers.texts().size(), 1);
    EXPECT_TRUE(
        answers.texts().first().startsWith(QStringLiteral("Заменить способ уплаты для остальных платежей")));
    EXPECT_EQ(declText("_47BUN"), u"N");
    EXPECT_EQ(declText("_47CUN"), u"S");
    answers.answer(idYes);
    window.Lists[2]->setCurrentIndex(1);
    window.ListChanged(window.Lists[2]);
    // The loop includes fields that declare() was never given, so the propagation has to write all
    // six and not only those that already held a code.
    for (const char *field : {"_47UN", "_47BUN", "_47CUN", "_47DUN", "_47GUN", "_47EUN"})
        EXPECT_EQ(declText(field), u"N") << field;
    // The other lists of the open window follow the data as well: this one was never touched, yet
    // it moves to index 1.
    EXPECT_EQ(window.Lists[5]->currentIndex(), 1);
    // Two user changes, two questions. Updating the remaining lists must not run through the
    // question again.
    EXPECT_EQ(answers.shown().size(), 2) << "the propagation asks nothing more";
}

TEST_F(PaymentWindows, ShowingTheDialogTakesTheClassifiersFeatures)
{
    declare(1);
    int features = 0;
    // The runner gets the finished window in place of a modal loop, which would block the test.
    // The cast holds only because the command under test opens a TfmPL_ADD. Taking the two outer
    // items off the count leaves the features: 4 - 2 = 2 for box 47 and 3 - 2 = 1 for box B.
    const TPaymentWindowRunner runner = SetPaymentWindowRunner([&features](QDialog &window) {
        features = static_cast<TfmPL_ADD &>(window).Lists[0]->count() - 2;
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(ShowPaymentMethodSettings(true));
    EXPECT_EQ(features, 2);
    EXPECT_TRUE(ShowPaymentMethodSettings(false));
    EXPECT_EQ(features, 1);
    // A failed EXPECT does not leave the test body, so this plain call is still reached after one.
    SetPaymentWindowRunner(runner);
}

// Only bit 0 of config is the switch: the other bits stay.
TEST_F(PaymentWindows, TheBoxFortyTwoSwitchKeepsTheOtherBits)
{
    // 6 is binary 110, so the switch starts off with two other bits set. Turning it on gives 111,
    // which is 7, and turning it off must give 6 again, not 0.
    declare(1, {}, {{QStringLiteral("config"), 6}});
    EXPECT_FALSE(G42NotPrinted());
    SetG42NotPrinted(true);
    EXPECT_TRUE(G42NotPrinted());
    EXPECT_EQ(module.decl_reg->FieldByName(QStringLiteral("config"))->AsInteger(), 7);
    SetG42NotPrinted(false);
    EXPECT_EQ(module.decl_reg->FieldByName(QStringLiteral("config"))->AsInteger(), 6);
}

TEST_F(PaymentWindows, TheDeferralCaptionNamesTheReleaseDate)
{
    declare(1);
    // CaptionText() is static and reads the declaration at the moment of the call, so no window is
    // needed and the second call sees the edited date.
    EXPECT_EQ(TfmG47Repay::CaptionText(),
              QStringLiteral("Отсрочка/рассрочка уплаты платежей гр. 47 (дата выпуска ДТ не задана)"));
    // A day and month below ten show that the caption pads them with zeros: 05.03.2026.
    edit(module.decl_reg, {{QStringLiteral("G07_DATE"), QDate(2026, 3, 5)}});
    EXPECT_EQ(TfmG47Repay::CaptionText(),
              QStringLiteral("Отсрочка/рассрочка уплаты платежей гр. 47 (дата выпуска ДТ: 05.03.2026)"));
}

// "Заполнить из КДТ" sums the adjustment's box 47 changes of the row's payment; none gives 0.
TEST_F(PaymentWindows, FillingFromTheAdjustmentSumsItsChanges)
{
    declare(1);
    Tdd *docs = module.SecondaryDocs();
    ASSERT_TRUE(docs);
    // An inactive table is created empty for the test. The master link is cut first, so the rows
    // are reached by their own key values and not through a master's current record.
    for (TcdsTable *t : {docs->kdt_g47_repay})
        if (!t->Active()) {
            t->SetMasterSource(nullptr);
            t->SetCachedUpdates(true);
            t->CreateDataSet();
        }
    module.kdt_g47->SetMasterSource(nullptr);
    const QString nd = QStringLiteral("10702020/100125/0000001");
    // The row to be filled. Its ND, NPP, G32 and LETTER are repeated in the box 47 rows below,
    // which is what ties them to it.
    append(docs->kdt_g47_repay, {{QStringLiteral("ND"), nd},
                                 {QStringLiteral("NPP"), 1},
                                 {QStringLiteral("G32"), 1},
                                 {QStringLiteral("LETTER"), QStringLiteral("2")},
                                 {QStringLiteral("SIGN"), 1}});
    // The changes are 100.004 - 40 and 10 - 0, together 70.004. The test expects exactly 70, so
    // the fill has to round the fraction away.
    for (const auto &[now, old] : {std::pair{100.004, 40.0}, std::pair{10.0, 0.0}})
        append(module.kdt_g47, {{QStringLiteral("ND"), nd},
                                {QStringLiteral("NPP"), 1},
                                {QStringLiteral("G32"), 1},
                                {QStringLiteral("LETTER"), QStringLiteral("2")},
                                {QStringLiteral("G474"), now},
                                {QStringLiteral("G474_OLD"), old}});
    SetKdtMode(true);
    // Resets the mode on every way out, including the assertion below, so that it does not leak
    // into later tests.
    const auto reset = qScopeGuard([] { SetKdtMode(false); });
    TfmG47Repay window(false);
    ASSERT_TRUE(window.Popup);
    window.UpdateActions();
    EXPECT_TRUE(window.FillFromKdt->isEnabled());
    window.FillFromKdtClick();
    EXPECT_DOUBLE_EQ(docs->kdt_g47_repay->FieldByName(QStringLiteral("SUMMA_PAY"))->AsFloat(), 70);
    docs->kdt_g47_repay->Post();
    // No box 47 row has the letter 8, so the second fill must replace the 70 from before with 0
    // instead of leaving it.
    edit(docs->kdt_g47_repay, {{QStringLiteral("LETTER"), QStringLiteral("8")}});
    window.FillFromKdtClick();
    EXPECT_EQ(docs->kdt_g47_repay->FieldByName(QStringLiteral("SUMMA_PAY"))->AsFloat(), 0);
}

// The temporary-import command: a declaration without calculations gets one
// made from its payments (box 47's УР at 3 %, its УН, box B's roubles; codes
// 10 to 13 left out), then the window; without box 12 it asks first.
TEST_F(PaymentWindows, TheTemporaryImportCommandMakesTheFirstCalculation)
{
    declare(1);
    Tdd *docs = module.SecondaryDocs();
    ASSERT_TRUE(docs);
    for (TcdsTable *t : {docs->VVDobl, docs->VVMain, module.decl_G47, module.decl_GB})
        if (!t->Active()) {
            t->SetMasterSource(nullptr);
            t->SetCachedUpdates(true);
            t->CreateDataSet();
        }
    module.decl_G47->SetMasterSource(nullptr);
    // the header's number comes from its database's highest; here the first
    docs->VVMain->BeforeInsert = nullptr;
    // The calculation line must carry the same ID as its header, which is checked near the end, so
    // the header needs a known value.
    docs->VVMain->OnNewRecord = [](TDataSet *t) { t->FieldByName(QStringLiteral("ID"))->SetAsInteger(1); };
    const QString nd = QStringLiteral("10702020/100125/0000001");
    module.PushChangeLock(true); // the rows as stored, without the fields' rules
    // Expected from these rows: 3 % of 1000 is UR 30, and the 200 goes to UN. Code 10 is marked УР
    // too and would add 150 if it were not left out.
    for (const auto &[code, amount, sign] :
         {std::tuple{"2010", 1000.0, "УР"}, std::tuple{"5010", 200.0, "УН"}, std::tuple{"10", 5000.0, "УР"}})
        append(module.decl_G47, {{QStringLiteral("ND"), nd},
                                 {QStringLiteral("G32"), 1},
                                 {QStringLiteral("G471"), QString::fromUtf8(code)},
                                 {QStringLiteral("G474"), amount},
                                 {QStringLiteral("G475"), QString::fromUtf8(sign)}});
    // Code 11 has to be skipped, so a single calculation line with 300.5 is expected.
    for (const auto &[code, roubles] : {std::pair{"2010", 300.5}, std::pair{"11", 999.0}})
        append(module.decl_GB, {{QStringLiteral("ND"), nd},
                                {QStringLiteral("GB1"), QString::fromUtf8(code)},
                                {QStringLiteral("GBrub"), roubles}});
    module.PopChangeLock();
    int shown = 0;
    // Counts only the window named fmVVCalc, as the comparison adds 1 or 0. Another dialog passing
    // through the same runner would not raise the number.
    const auto runner = SetPaymentWindowRunner([&shown](QDialog &window) {
        shown += window.objectName() == u"fmVVCalc";
        return int(QDialog::Accepted);
    });
    const auto restore = qScopeGuard([&runner] { SetPaymentWindowRunner(runner); });

    TDialogAnswers answers;
    // Answering No ends the command before anything is stored, so both the window count and the
    // header table stay at zero.
    answers.answer(idNo);
    RunTemporaryImportCalculation();
    EXPECT_EQ(answers.texts().size(), 1) << "box 12 is empty: the question";
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(docs->VVMain->RecordCount(), 0);

    // With box 12 filled the command asks nothing, so no further answer is queued. One month from
    // 31 January would be 31 February; February 2026 has 28 days, and the three left over lead to
    // 3 March.
    edit(module.Decl, {{QStringLiteral("G12"), 12345.5},
                       {QStringLiteral("G542"), QDate(2026, 1, 31)},
                       {QStringLiteral("_srokvv"), QStringLiteral("1")}});
    RunTemporaryImportCalculation();
    EXPECT_EQ(shown, 1);
    TcdsTable *head = docs->VVMain;
    ASSERT_EQ(head->RecordCount(), 1);
    const auto text = [](TDataSet *t, const char *f) { return t->FieldByName(QLatin1String(f))->AsString(); };
    EXPECT_EQ(text(head, "G12"), QStringLiteral("12345.5"));
    EXPECT_DOUBLE_EQ(head->FieldByName(QStringLiteral("UR"))->AsFloat(), 30);
    EXPECT_DOUBLE_EQ(head->FieldByName(QStringLiteral("UN"))->AsFloat(), 200);
    EXPECT_EQ(DateTimeToQDate(head->FieldByName(QStringLiteral("DBEGIN"))->AsDateTime()), QDate(2026, 1, 31));
    EXPECT_EQ(DateTimeToQDate(head->FieldByName(QStringLiteral("DEND"))->AsDateTime()),
              QDate(2026, 3, 3)); // the month short of the day: into the next
    TcdsTable *lines = docs->VVDobl;
    ASSERT_EQ(lines->RecordCount(), 1);
    EXPECT_DOUBLE_EQ(lines->FieldByName(QStringLiteral("G474"))->AsFloat(), 300.5);
    EXPECT_EQ(text(lines, "G32"), QStringLiteral("1"));
    // The shared ID is what joins the line to its header.
    EXPECT_EQ(text(lines, "ID"), text(head, "ID"));

    RunTemporaryImportCalculation();
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(head->RecordCount(), 1) << "a second run shows what is there";
}

} // namespace
