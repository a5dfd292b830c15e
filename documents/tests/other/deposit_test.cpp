// SPDX-License-Identifier: GPL-3.0-or-later
// The deposit calculation as a broker reaches it: "Расчет обеспечения" of the
// adjustment's main sheet ("КДТ" > "Основной лист") creates the document with
// a sheet per goods item of the adjustment and the window sums the payments
// on its first activation; a declaration without an adjustment gets a
// document without sheets; a locked one gets none.
#include "data/client/cdstable.h"
#include "declaration/model/dm.h"
#include "documents/adjustment/kdtwindows.h"
#include "documents/documentsinstall.h"
#include "documents/tests/other/otherprogram.h"
#include "documents/other/deposit.h"
#include "framework/core/windowkind.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "framework/util/strutils.h"
#include "declaration/model/typeconditions.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "platform/db/field.h"
#include "tests/support/qtapp.h"
#include "tests/support/screenshot.h"

#include <QtCore/QScopeGuard>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Drives the deposit calculation through the running program and checks the tables it leaves
// behind. The fixture builds a declaration and its adjustment with known values, and each test
// then opens the deposit window and compares sheets, sums and dialogs with figures worked out from
// them. Dialog answers are queued before the command that asks for them, because the question
// comes up while the command runs. The tests and the windows share the dm tables, so a command
// that moves a cursor also changes the row that later checks read.
class DepositRun : public OtherDocsRun
{
protected:
    // Leaves Doblist on the edited item. A missing item fails the ASSERT, which returns from this
    // helper only, so adjustment() would carry on with its next step.
    static void setGoods(int g32, const QVariantMap &values)
    {
        ASSERT_TRUE(dm->Doblist->Locate(u"G32"_s, g32));
        dm->Doblist->Edit();
        // QVariantMap iterates in key order, so the fields are assigned alphabetically and not in
        // the order the caller wrote them.
        for (auto it = values.begin(); it != values.end(); ++it)
            dm->Doblist->FieldByName(it.key())->SetAsVariant(it.value());
        dm->Doblist->Post();
    }
    // Three goods items with their box 47 payments, and the adjustment of
    // items 1 and 3 (item 2 unchanged) with its own.
    TfmKdt *adjustment(TfmMain *main)
    {
        if (!OpenNewImportDeclaration(main))
            return nullptr;
        const QString nd = dm->Decl->FieldByName(u"ND"_s)->AsString();
        {
            // The change lock is held only for this block. The guard releases it at the closing
            // brace, before the menu click below creates the adjustment.
            dm->PushChangeLock(true);
            const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
            // Adds only the items the new declaration lacks: if it starts with one, items 2 and 3
            // are appended. This relies on the existing ones being numbered from 1 without gaps.
            for (int g32 = dm->Doblist->RecordCount() + 1; g32 <= 3; ++g32)
                append(dm->Doblist, {{u"ND"_s, nd}, {u"G32"_s, g32}});
            // Item 1 has both a quantity (120) and a net weight (90), so its unit price shows
            // which of them is preferred. Item 3 has only the net weight.
            setGoods(1, {{u"G312"_s, u"Вино красное СМ. ДОПОЛНЕНИЕ лист 2"_s},
                         {u"G317IZG"_s, u"Chateau"_s},
                         {u"G315"_s, u"бут"_s},
                         {u"G315A"_s, 120.0},
                         {u"G45"_s, 1200.0},
                         {u"G38"_s, 90.0}});
            setGoods(2, {{u"G312"_s, u"Сок"_s}, {u"G45"_s, 100.0}});
            setGoods(3, {{u"G312"_s, u"Вино белое, см. дополнение"_s}, {u"G45"_s, 500.0}, {u"G38"_s, 40.0}});
            // What should count is 100 for item 1 and 62.5 for item 3. The two 999 rows are
            // decoys: if both slipped through, item 1 would show 2098. Only the first element
            // names std::tuple, and the braced rows after it convert to that type.
            for (const auto &[g32, letter, code, kind, sum] :
                 {std::tuple{1, "ИУ", "2010", "", 100.0},
                  {1, "", "5010", "", 999.0},     // no letter: not counted
                  {1, "ИУ", "1010", "УН", 999.0}, // paid before: not counted
                  {3, "ИУ", "2010", "", 62.5}})
                append(dm->decl_G47, {{u"ND"_s, nd},
                                      {u"G32"_s, g32},
                                      {u"LETTER"_s, QString::fromUtf8(letter)},
                                      {u"G471"_s, QString::fromLatin1(code)},
                                      {u"G474"_s, sum},
                                      {u"G475"_s, QString::fromUtf8(kind)}});
            EditIfBrowsing(dm->Decl);
            dm->Decl->FieldByName(u"G05"_s)->SetAsInteger(3);
            dm->Decl->FieldByName(u"G07"_s)->SetAsString(u"10702020/100125/0000090"_s);
            dm->Decl->Post();
            dm->Doblist->First();
        }
        m_dialogs.answer(idYes); // "КДТ не найдена! Сделать новую?"
        main->Item(u"N16"_s)->Click();
        ProcessPendingEvents();
        auto *sheet = current<TfmKdt>(main);
        if (!sheet)
            return nullptr;
        // Locked again for the direct edits of the adjustment's tables. This guard lives until the
        // function returns, so the caller gets the window with the lock already released.
        dm->PushChangeLock(true);
        const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
        // The adjustment's number goes into every payment appended below, next to ND and G32.
        const int npp = dm->kdt->FieldByName(u"NPP"_s)->AsInteger();
        for (dm->kdt_dob->First(); !dm->kdt_dob->Eof(); dm->kdt_dob->Next()) {
            const int g32 = dm->kdt_dob->FieldByName(u"G32"_s)->AsInteger();
            while (!dm->kdt_g47->IsEmpty()) // the payments copied from the declaration
                dm->kdt_g47->Delete();
            dm->kdt_dob->Edit();
            // Items 1 and 3 are flagged and item 2 is not, and the tests expect sheets for the
            // flagged items only. Their new values become 1000 and 3000.
            dm->kdt_dob->FieldByName(u"ISKTS"_s)->SetAsBoolean(g32 != 2);
            if (g32 != 2)
                dm->kdt_dob->FieldByName(u"G45"_s)->SetAsFloat(g32 * 1000.0);
            dm->kdt_dob->Post();
        }
        // Adjusted payments are 150 for item 1 and 25 + 25 = 50 for item 3. Against the declared
        // 100 and 62.5 this gives 50 and -12.5, so one sheet is positive and the other negative.
        // The two rows of item 3 also prove that rows are added up.
        for (const auto &[g32, kind, sum] :
             {std::tuple{1, "2010", 150.0}, {3, "2010", 25.0}, {3, "5010", 25.0}})
            append(dm->kdt_g47, {{u"ND"_s, nd},
                                 {u"NPP"_s, npp},
                                 {u"G32"_s, g32},
                                 {u"LETTER"_s, u"ИУ"_s},
                                 {u"G471"_s, QString::fromLatin1(kind)},
                                 {u"G474"_s, sum},
                                 {u"G475"_s, QString()}});
        dm->kdt_dob->First();
        return sheet;
    }
};

// Locked, the declaration gets no document; then the sheets of items 1 and 3 with their texts; sum 1 minus
// sum 2 per item (a negative security keeps its sign), the total; the window asks before deleting and closes
// whatever the answer.
TEST_F(DepositRun, TheAdjustmentsCommandOpensItsDepositWithSheetsAndSums)
{
    RunDeclarationProgram(
        m_dialogs, [] { InstallDocuments(); },
        [&](TfmMain *main) {
            main->resize(1500, 950);
            TfmKdt *kdt = adjustment(main);
            ASSERT_NE(kdt, nullptr) << said().toStdString();
            // The lock has to be taken after adjustment() has finished its edits, and released
            // before the second click, which must succeed.
            ASSERT_TRUE(dm->LockDecl());
            kdt->Item(u"TBItem4"_s)->Click();
            // The refusal may arrive after Click() has returned, so it is waited for. Only then
            // does the absence of a deposit window mean anything.
            EXPECT_TRUE(QTest::qWaitFor(
                [this] {
                    return m_dialogs.texts().contains(
                        u"Невозможно создать Расчет обеспечения: декларация заблокирована."_s);
                },
                5000))
                << said().toStdString();
            EXPECT_EQ(current<TfmDeposit>(main), nullptr);
            dm->UnlockDecl();
            m_dialogs.answer(idYes); // "Документ РАСЧЕТ ОБЕСПЕЧЕНИЯ не найден. Создать новый?"
            kdt->Item(u"TBItem4"_s)->Click();
            auto *window = waitFor<TfmDeposit>(main);
            ASSERT_NE(window, nullptr) << said().toStdString();
            EXPECT_TRUE(
                m_dialogs.texts().contains(u"Документ РАСЧЕТ ОБЕСПЕЧЕНИЯ не найден. Создать новый?"_s))
                << said().toStdString();
            EXPECT_TRUE(m_dialogs.texts().filter(u"пока не входит в программу"_s).isEmpty())
                << said().toStdString();
            EXPECT_EQ(window->GetWindowKind(), wkDeposit);
            TcdsTable *doc = dm->ODoc;
            TcdsTable *sheets = dm->ODoc_d;
            EXPECT_EQ(doc->FieldByName(u"Type"_s)->AsInteger(), DepositDocType);
            EXPECT_TRUE(u"10702020/100125/0000090"_s.startsWith(field(doc, "Num")))
                << "as long as the column takes";
            EXPECT_EQ(field(doc, "SmallInt1"), u"2"_s);
            // The total is null until the window has summed the payments, so the wait must come
            // before any check of a sum.
            ASSERT_TRUE(QTest::qWaitFor([doc] { return !doc->FieldByName(u"Proch"_s)->IsNull(); }, 5000))
                << "recalculated on the first activation";
            // 50 - 12.5 = 37.5: the negative sheet lowers the total and is not dropped. The
            // expected text goes through the same formatter, so the check does not depend on its
            // separators.
            EXPECT_EQ(field(doc, "Proch"), FormatFloat2(50 - 12.5, true));
            EXPECT_EQ(window->SheetCount()->text(), u"2"_s);

            sheets->First();
            EXPECT_EQ(field(sheets, "G32"), u"1"_s);
            // G311 carries the number of the goods item. Here it equals G32, and the second sheet,
            // where it is 3, tells it apart from a running number.
            EXPECT_EQ(field(sheets, "G311"), u"1"_s);
            // The text joins the description, G317IZG and the quantity with its unit, one per
            // line. The blank before the cut phrase stays, hence the space before the first line
            // break.
            EXPECT_EQ(field(sheets, "G312"), u"Вино красное \nChateau\n120 бут"_s)
                << "cut before СМ. ДОПОЛНЕНИЕ";
            // The adjusted value 1000 is divided by the quantity 120, about 8.33, and not by the
            // net weight 90.
            EXPECT_EQ(field(sheets, "price_str"), FormatFloat2(1000.0 / 120));
            EXPECT_EQ(sheets->FieldByName(u"G35"_s)->AsFloat(), 1000.0);
            EXPECT_EQ(sheets->FieldByName(u"G45"_s)->AsFloat(), 1200.0) << "the value declared before";
            // G40 is the adjustment's sum, G4441 the declaration's, and G42 the first minus the
            // second: 150 - 100 = 50.
            EXPECT_EQ(field(sheets, "G40"), u"150"_s);
            EXPECT_EQ(field(sheets, "G4441"), u"100"_s);
            EXPECT_EQ(field(sheets, "G42"), u"50"_s);
            EXPECT_EQ(window->AdjustmentPayments()->DataSource()->DataSet()->RecordCount(), 1);
            // The fixture wrote three declaration payments for item 1, and one passes the filter.
            EXPECT_EQ(window->DeclarationPayments()->DataSource()->DataSet()->RecordCount(), 1)
                << "the rows without a letter and those of УН are not shown";
            shoot(main, u"deposit"_s);

            // The command moves the cursor of the shared sheet table, so the checks below read the
            // second sheet without any Next() here.
            window->Command(u"tbNext"_s)->Click();
            EXPECT_EQ(field(sheets, "G311"), u"3"_s);
            EXPECT_EQ(field(sheets, "G312"), u"Вино белое, см. дополнение"_s) << "lower case is not cut";
            // Item 3 has no quantity, so the price falls back to 3000 / 40 = 75.
            EXPECT_EQ(field(sheets, "price_str"), FormatFloat2(3000.0 / 40)) << "by the net weight";
            EXPECT_EQ(field(sheets, "G42"), FormatFloat2(-12.5, true));
            EXPECT_TRUE(field(sheets, "G42").startsWith(u'-'));
            EXPECT_EQ(window->AdjustmentPayments()->DataSource()->DataSet()->RecordCount(), 2);

            // opened again, the document is found and not created twice
            window->close();
            ProcessPendingEvents();
            kdt = nullptr;
            // This time the window is opened from the main window, so no command of the adjustment
            // is involved.
            main->ShowDocumentWindow(wkDeposit);
            window = waitFor<TfmDeposit>(main);
            ASSERT_NE(window, nullptr) << said().toStdString();
            // The recorder keeps the texts of the whole run, so a count of one is the question
            // from the first creation. A second creation would make it two.
            EXPECT_EQ(m_dialogs.texts().filter(u"РАСЧЕТ ОБЕСПЕЧЕНИЯ не найден"_s).size(), 1);

            m_dialogs.answer(idNo);
            window->Command(u"miDelete"_s)->Click();
            EXPECT_TRUE(
                m_dialogs.texts().contains(u"Вы действительно хотите удалить \"РАСЧЕТ ОБЕСПЕЧЕНИЯ\"?"_s))
                << said().toStdString();
            EXPECT_TRUE(QTest::qWaitFor([main] { return current<TfmDeposit>(main) == nullptr; }, 5000))
                << "No closes the window as well";
            // The answer was No, so the record must still be in the table although the window has
            // gone.
            EXPECT_TRUE(doc->Locate(u"ND;Type"_s, QVariantList{field(dm->Decl, "ND"), DepositDocType}));
            // No queued answer is left over, which shows that each expected question was really
            // asked.
            EXPECT_EQ(m_dialogs.pending(), 0);
        });
}

// With the invoice-price setting the unit basis is the first import
// invoice's prices of the goods item in roubles, the quantity left aside.
TEST_F(DepositRun, TheInvoicePriceSettingTakesTheImportInvoicesPrices)
{
    RunDeclarationProgram(
        m_dialogs, [] { InstallDocuments(); },
        [&](TfmMain *main) {
            TfmKdt *kdt = adjustment(main);
            ASSERT_NE(kdt, nullptr) << said().toStdString();
            // Set before the deposit is created, because the sheets get their price text then. The
            // guard clears the setting even when an ASSERT leaves the lambda early.
            SetListValue(ProgramSettings(), QString::fromUtf8(DepositInvoicePriceSetting), u"1"_s);
            const auto off = qScopeGuard([] {
                SetListValue(ProgramSettings(), QString::fromUtf8(DepositInvoicePriceSetting), QString());
            });
            const QString nd = field(dm->Decl, "ND");
            append(dm->ODoc, {{u"ND"_s, nd}, {u"Type"_s, 2}, {u"Num"_s, u"INV-1"_s}});
            // append() leaves the cursor on the new row, so this is the invoice's own ID, which
            // ties the lines below to it. It must be read before ODoc moves on.
            const int invoice = dm->ODoc->FieldByName(u"ID"_s)->AsInteger();
            dm->ODoc_d->DisableControls(); // the lines go to the end
            // All three lines belong to goods item 1 through GroupID, while their G32 is just the
            // line number. The line priced 0 must not appear in the result, and item 3 gets no
            // line at all.
            for (const auto &[line, price] : {std::pair{1, 2.5}, {2, 0.0}, {3, 4.0}})
                append(dm->ODoc_d, {{u"MainID"_s, invoice},
                                    {u"ND"_s, nd},
                                    {u"G32"_s, line},
                                    {u"GroupID"_s, u"1"_s},
                                    {u"price_kts"_s, price}});
            dm->ODoc_d->EnableControls();
            m_dialogs.answer(idYes); // "Документ РАСЧЕТ ОБЕСПЕЧЕНИЯ не найден. Создать новый?"
            kdt->Item(u"TBItem4"_s)->Click();
            ASSERT_NE(waitFor<TfmDeposit>(main), nullptr) << said().toStdString();
            const double rate = GetRateByDeclDate(u"840"_s, u"643"_s);
            EXPECT_GT(rate, 0) << "the starter rates know the dollar";
            // ODoc_d held the invoice lines above. With the deposit open it is read as the
            // deposit's sheets.
            dm->ODoc_d->First();
            // The prices 2.5 and 4.0 are each multiplied by the dollar rate and joined by a comma.
            // At a rate of 90 they would be 225 and 360, with no division by the quantity 120.
            EXPECT_EQ(field(dm->ODoc_d, "price_str"), FormatFloat2(2.5 * rate, true) + u"руб, "_s +
                                                          FormatFloat2(4.0 * rate, true) + u"руб"_s);
            dm->ODoc_d->Next();
            EXPECT_EQ(field(dm->ODoc_d, "G311"), u"3"_s);
            // The setting does not fall back to value by weight, which would have given 75 here.
            EXPECT_EQ(field(dm->ODoc_d, "price_str"), QString()) << "no invoice rows of item 3: left empty";
        });
}

// Without an adjustment the document has no sheets and a blank total; No
// to the question makes none.
TEST_F(DepositRun, WithoutAnAdjustmentOrLockedTheDeclarationGetsNoSheets)
{
    RunDeclarationProgram(
        m_dialogs, [] { InstallDocuments(); },
        [&](TfmMain *main) {
            // No adjustment is made and no lock is taken here. The refusal for a locked
            // declaration is checked in the first test.
            ASSERT_NE(OpenNewImportDeclaration(main), nullptr);
            m_dialogs.answer(idNo);
            main->ShowDocumentWindow(wkDeposit);
            ProcessPendingEvents();
            EXPECT_EQ(current<TfmDeposit>(main), nullptr);

            m_dialogs.answer(idYes);
            main->ShowDocumentWindow(wkDeposit);
            auto *window = waitFor<TfmDeposit>(main);
            ASSERT_NE(window, nullptr) << said().toStdString();
            EXPECT_EQ(field(dm->ODoc, "SmallInt1"), u"0"_s);
            EXPECT_TRUE(dm->ODoc_d->IsEmpty());
            // Lets the first activation run, so that the blank total below is read after the
            // summing.
            ProcessPendingEvents();
            EXPECT_EQ(field(dm->ODoc, "Proch"), QString()) << "a total of zero is blank";
            EXPECT_EQ(window->SheetCount()->text(), u"0"_s);
        });
}

} // namespace
