// SPDX-License-Identifier: GPL-3.0-or-later
// The goods schedule and the export invoices' list as a broker reaches them:
// "Документы" > "Прочие по ДТ" > "Спецификация" makes the goods schedule,
// whose rows are typed, loaded from the declaration and written into its
// goods items; "Экспортный инвойс (Проформа-инвойс)" with an invoice shows
// the list, which adds, copies and opens them.
#include "calc/decl/declcalc.h"
#include "data/client/cdstable.h"
#include "declaration/main/mainservices.h"
#include "declaration/model/dm.h"
#include "declaration/tests/program_fixture.h"
#include "declaration/windows/windowservices.h"
#include "documents/documentsinstall.h"
#include "documents/invoices/invoicelist.h"
#include "documents/invoices/invoicewindow.h"
#include "documents/invoices/goodsschedule.h"
#include "exchange/goods/goodsinstall.h"
#include "framework/menus/tbitem.h"
#include "platform/db/field.h"
#include "tests/support/qtapp.h"
#include "tests/support/screenshot.h"
#include "tests/support/windowwatch.h"

#include <QtCore/QProcess>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class TSpecifPrints : public TDeclWindowServices
{
public:
    QStringList *calls = nullptr;
    // Writes through calls without a null check, so the list has to be set before anything prints.
    void PrintReport(const QString &reportType, const QString &nd) override
    {
        calls->append(reportType + u' ' + nd);
    }
};

class SpecificationRun : public ProgramRunTest
{
protected:
    // Picks out of all dialog texts gathered so far those announcing a function that is not built;
    // an empty result at the end of a test covers every step before it.
    QStringList notBuilt() const { return m_dialogs.texts().filter(u"пока не входит в программу"_s); }
    // All dialog texts so far in one string, mostly as failure output, so that an unexpected
    // question shows up beside the failed check.
    QString said() const { return m_dialogs.texts().join(u'\n'); }

    // Clicks the menu item and casts whatever window is then current. The result is null both when
    // no window is open and when the current one is of another class, which lets a refused opening
    // be checked as well.
    template <typename W> static W *open(TfmMain *main, const char *item)
    {
        main->Item(QLatin1String(item))->Click();
        settle();
        return main->CurrentWindow() ? dynamic_cast<W *>(main->CurrentWindow()) : nullptr;
    }
    // The delayed actions (a window opened from another) and posted messages done.
    static void settle()
    {
        // qWait runs the event loop for the whole 150 ms, so timers that fall due in that time
        // fire; the second call handles what they posted.
        QTest::qWait(150);
        ProcessPendingEvents();
    }
    // Appends and posts one goods row, leaving out fields that the map lacks so that they keep
    // what a new row is given. QVariantMap iterates in key order, so G311 is set before G33 and
    // KodVal last, whatever order the caller wrote.
    static void typeRow(const QVariantMap &values)
    {
        dm->ODoc_d->Append();
        for (auto it = values.begin(); it != values.end(); ++it)
            dm->ODoc_d->FieldByName(it.key())->SetAsVariant(it.value());
        dm->ODoc_d->Post();
    }
    // "G33 places gross net G42" of every goods item of the declaration.
    static QStringList goods()
    {
        QStringList out;
        // Walks the live table, not a copy, so its cursor ends past the last goods item.
        TcdsTable *t = dm->Doblist;
        for (t->First(); !t->Eof(); t->Next()) {
            const auto text = [t](const char *f) { return t->FieldByName(QLatin1String(f))->AsString(); };
            out << u"%1 %2 %3 %4 %5"_s.arg(text("G33"), text("G311"), text("G35"), text("G38"), text("G42"));
        }
        return out;
    }
    // Belongs to the fixture because the print service keeps a pointer to it until the program run
    // is over.
    QStringList m_prints;
};

// The goods schedule is made after the question, typed (a new row takes the
// currency of the row before), totalled, written into the goods items with
// merging and without, loaded back from them, and printed.
TEST_F(SpecificationRun, TheMenuItemMakesTheSpecificationAndItsGoodsBecomeGoodsItems)
{
    RunDeclarationProgram(
        m_dialogs,
        [] {
            InstallDeclarationCalc();
            InstallGoodsMaintenance();
            InstallDocuments();
        },
        [&](TfmMain *main) {
            // A failed ASSERT inside this lambda leaves only the lambda; RunDeclarationProgram
            // then goes on with whatever follows it.
            ASSERT_NE(OpenNewImportDeclaration(main), nullptr);
            auto prints = std::make_unique<TSpecifPrints>();
            // Has to come before the move below, after which prints is empty.
            prints->calls = &m_prints;
            SetDeclWindowServices(std::move(prints));
            const QString nd = dm->Decl->FieldByName(u"ND"_s)->AsString();
            dm->Decl->Edit();
            dm->Decl->FieldByName(u"G221"_s)->SetAsString(u"643"_s);
            dm->Decl->Post();

            // With the declaration locked the click must end in a message and no schedule window.
            // The lock is released afterwards, or the second attempt would be refused too.
            ASSERT_TRUE(dm->LockDecl());
            EXPECT_EQ(open<TfmSpecif>(main, "N91"), nullptr);
            EXPECT_TRUE(
                m_dialogs.texts().contains(u"Невозможно создать Спецификацию: декларация заблокирована."_s))
                << said().toStdString();
            dm->UnlockDecl();

            m_dialogs.answer(idYes);
            auto *window = open<TfmSpecif>(main, "N91");
            ASSERT_NE(window, nullptr) << said().toStdString();
            EXPECT_TRUE(m_dialogs.texts().contains(u"Спецификация не найдена! Сделать новую?"_s))
                << said().toStdString();
            EXPECT_EQ(window->GetWindowKind(), 45);
            EXPECT_EQ(window->GetDocumentType(), 5001);
            EXPECT_EQ(window->DocumentName(), u"Спецификация");
            EXPECT_FALSE(window->Command(u"tbFromArticles"_s)->Visible());
            EXPECT_FALSE(window->Command(u"tbToArticles"_s)->Visible());
            EXPECT_FALSE(window->CanOutput());
            // The goods schedule and the invoices share the table ODoc and are told apart by Type:
            // 1 here, 5 for the export invoice in the other test.
            ASSERT_EQ(dm->ODoc->FieldByName(u"Type"_s)->AsInteger(), 1);

            dm->ODoc->Edit();
            dm->ODoc->FieldByName(u"KodVal"_s)->SetAsString(u"643"_s);
            dm->ODoc->FieldByName(u"Num"_s)->SetAsString(u"SP-1"_s);
            // Number and date in one string; after the transfer to the goods items only the part
            // before " ОТ " is expected in G442.
            dm->ODoc->FieldByName(u"G444"_s)->SetAsString(u"К-7 ОТ 01.02.2025"_s);
            dm->ODoc->Post();
            typeRow({{u"G33"_s, u"8471300000"_s},
                     {u"G312"_s, u"НОУТБУК"_s},
                     {u"G311"_s, u"2"_s},
                     {u"G35"_s, 10.5},
                     {u"G38"_s, 9.0},
                     {u"KodVal"_s, u"643"_s},
                     {u"G42"_s, u"100.5"_s}});
            dm->ODoc_d->Append(); // takes the currency of the row before
            EXPECT_EQ(dm->ODoc_d->FieldByName(u"KodVal"_s)->AsString(), u"643"_s);
            // Drops the trial row, so that the totals below count the two posted rows only.
            dm->ODoc_d->Cancel();
            // KodVal is left out on purpose: this row relies on the currency taken from the row
            // before.
            typeRow({{u"G33"_s, u"8471300000"_s},
                     {u"G312"_s, u"ПЛАНШЕТ"_s},
                     {u"G311"_s, u"3"_s},
                     {u"G35"_s, 1.5},
                     {u"G38"_s, 1.0},
                     {u"G42"_s, u"50"_s}});
            settle();
            // Sums of the two rows: places 2 + 3 = 5, gross 10.5 + 1.5 = 12, value 100.5 + 50 =
            // 150.5.
            EXPECT_DOUBLE_EQ(window->Totals().places, 5);
            EXPECT_DOUBLE_EQ(window->Totals().gross, 12.0);
            EXPECT_DOUBLE_EQ(window->Totals().invoiceValue, 150.5);
            EXPECT_EQ(window->TotalLabel(u"lblPlaces"_s)->text(), u"5");
            // a picture of the window, kept in $DECLDESK_SCREENSHOT_DIR when it is set
            EXPECT_TRUE(SaveWidgetScreenshot(main, ScreenshotFolder(m_wp.path(u"shots"_s)) +
                                                       u"/specification.png"_s));

            // "в ДТ" after deleting the goods items, merged
            for (int a : {idYes, idYes, idYes, idYes})
                m_dialogs.answer(a);
            window->Command(u"tbToDecl"_s)->Click();
            ProcessPendingEvents();
            EXPECT_TRUE(m_dialogs.texts().contains(u"Объединять товары с одинаковыми кодами ТН ВЭД?"_s))
                << said().toStdString();
            // Both rows have the code 8471300000, so merging leaves one goods item with the sums:
            // 5 places, gross 12, net 9 + 1 = 10, value 150.5.
            EXPECT_EQ(goods(), QStringList{u"8471300000 5 12 10 150.5"_s}) << said().toStdString();
            EXPECT_TRUE(m_dialogs.texts().last().startsWith(u"Записано, ОК"_s)) << said().toStdString();
            // The values follow the order of the field names: this declaration, goods item 1,
            // document group 03.
            ASSERT_TRUE(dm->Decl_G44->Locate(u"ND;G32;GR_DOC"_s, QVariantList{nd, 1, u"03"_s}));
            EXPECT_EQ(dm->Decl_G44->FieldByName(u"G442"_s)->AsString(), u"К-7"_s);

            // and again without deleting nor merging: two more goods items
            for (int a : {idYes, idNo, idNo})
                m_dialogs.answer(a);
            window->Command(u"tbUnload"_s)->Click(); // the button itself
            ProcessPendingEvents();
            // The merged goods item stays and the two rows are added separately: 1 + 2 = 3.
            EXPECT_EQ(goods().size(), 3) << goods().join(u'|').toStdString() << said().toStdString();
            // Every prepared answer has been used up. A question that was no longer asked would
            // leave its answer here, to be taken by a later dialog.
            EXPECT_EQ(m_dialogs.pending(), 0);

            // "из ДТ": one row for each goods item
            m_dialogs.answer(idYes);
            window->Command(u"tbFromDecl"_s)->Click();
            ProcessPendingEvents();
            // Three rows and not 2 + 3 = 5: loading replaces the typed rows.
            EXPECT_EQ(dm->ODoc_d->RecordCount(), 3);
            EXPECT_DOUBLE_EQ(window->Totals().places, 5);
            EXPECT_EQ(dm->ODoc->FieldByName(u"Num"_s)->AsString(), u"SP-1"_s) << "its own number stays";

            window->Print(nullptr);
            // Comparing the whole list also proves that printing asked for one report only.
            EXPECT_EQ(m_prints, QStringList{u"{6380C447-F312-4D12-B9E2-416EF4742F17} "_s + nd});

            // "в Excel" under the goods schedule's number
            const QString sheet = m_wp.path(u"spec.xlsx"_s);
            m_dialogs.answerFile(sheet);
            window->Command(u"tbToExcel"_s)->Click();
            EXPECT_EQ(m_dialogs.texts().last(), u"Операция завершена."_s) << said().toStdString();
            QProcess python;
            // An .xlsx file is a zip archive, and its xl/workbook.xml holds the sheet names, so
            // the script looks there for the schedule's number. It prints plain True or False,
            // which keeps the output free of encoding questions; if Python cannot start, the
            // output is empty and the check fails.
            python.start(u"/usr/bin/python3"_s, {u"-c"_s,
                                                 u"import sys, zipfile\n"
                                                 "w = zipfile.ZipFile(sys.argv[1]).read('xl/workbook.xml')\n"
                                                 "print('Спецификация_№_SP-1' in w.decode('utf-8'))\n"_s,
                                                 sheet});
            python.waitForFinished(60000);
            EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(), u"True"_s)
                << python.readAllStandardError().toStdString();
            // the Excel import module's window; Escape leaves the rows as they are
            const auto importShown = WhenWindowShown(
                u"fmXLImport"_s, [](QWidget *import) { QTest::keyClick(import, Qt::Key_Escape); });
            window->Command(u"tbFromExcel"_s)->Click();
            ProcessPendingEvents();
            EXPECT_TRUE(*importShown);
            EXPECT_FALSE(said().contains(u"Не загружен модуль импорта данных из Excel"_s))
                << said().toStdString();
            EXPECT_EQ(dm->ODoc_d->RecordCount(), 3) << "nothing lost";
            EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();

            // the deletion after its question closes the window
            m_dialogs.answer(idYes);
            window->Command(u"tbDelete"_s)->Click();
            ProcessPendingEvents();
            EXPECT_TRUE(m_dialogs.texts().contains(u"Удалить спецификацию?"_s)) << said().toStdString();
            // Looks for the record itself, by declaration and Type 1, since a closed window alone
            // would not prove the deletion.
            EXPECT_FALSE(dm->ODoc->Locate(u"ND;Type"_s, QVariantList{nd, 1}));
        });
}

// With an export invoice the menu item shows the list; "Добавить " makes a
// second one and the list stands on it; "Копировать" copies the current one
// with its goods rows and opens the copy in the invoice window.
TEST_F(SpecificationRun, TheExportInvoicesListAddsCopiesAndOpens)
{
    RunDeclarationProgram(
        m_dialogs, [] { InstallDocuments(); },
        [&](TfmMain *main) {
            ASSERT_NE(OpenNewImportDeclaration(main), nullptr);
            // Meant for the question raised when the declaration has no export invoice yet. The
            // same menu item opens the invoice window this time and the list once an invoice
            // exists.
            m_dialogs.answer(idYes);
            auto *invoice = open<TfmInvoice>(main, "miInvoiceEx");
            ASSERT_NE(invoice, nullptr) << said().toStdString();
            dm->ODoc->Edit();
            dm->ODoc->FieldByName(u"Num"_s)->SetAsString(u"EX-1"_s);
            dm->ODoc->Post();
            // Kept to tell the first invoice from the added one and the copy.
            const int first = dm->ODoc->FieldByName(u"ID"_s)->AsInteger();
            // Leaves the new row open for editing, so the field is set and posted without another
            // Append.
            invoice->AddRowClick();
            dm->ODoc_d->FieldByName(u"G33"_s)->SetAsString(u"8471300000"_s);
            dm->ODoc_d->Post();

            auto *list = open<TfmInvoiceList>(main, "miInvoiceEx");
            ASSERT_NE(list, nullptr) << said().toStdString();
            EXPECT_EQ(list->windowTitle(),
                      u"Список инвойсов по декларации "_s + dm->Decl->FieldByName(u"ND"_s)->AsString());
            ASSERT_EQ(list->List()->RecordCount(), 1) << "the export invoices only";

            list->Item(u"actAdd"_s)->Click();
            ASSERT_EQ(list->List()->RecordCount(), 2);
            // Read before settle(), because the invoice window then takes the list's place; the
            // list is opened anew before its next use.
            const int added = list->List()->FieldByName(u"ID"_s)->AsInteger();
            EXPECT_NE(added, first) << "the list stands on the new invoice";
            settle(); // the invoice window takes the list's place
            auto *shown = dynamic_cast<TfmInvoice *>(main->CurrentWindow());
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(dm->ODoc->FieldByName(u"ID"_s)->AsInteger(), added);

            list = open<TfmInvoiceList>(main, "miInvoiceEx");
            ASSERT_NE(list, nullptr);
            // The list is moved back to the first invoice, the one with a number and a goods row;
            // copying the added one would not show that these are carried over.
            ASSERT_TRUE(list->List()->Locate(u"ID"_s, first));
            list->Item(u"actCopy"_s)->Click();
            ASSERT_EQ(list->List()->RecordCount(), 3);
            const int copy = list->List()->FieldByName(u"ID"_s)->AsInteger();
            EXPECT_NE(copy, first);
            settle();
            ASSERT_NE(dynamic_cast<TfmInvoice *>(main->CurrentWindow()), nullptr);
            EXPECT_EQ(dm->ODoc->FieldByName(u"ID"_s)->AsInteger(), copy) << "the copy is shown";
            EXPECT_EQ(dm->ODoc->FieldByName(u"Num"_s)->AsString(), u"EX-1"_s);
            EXPECT_EQ(dm->ODoc->FieldByName(u"Type"_s)->AsInteger(), 5);
            ASSERT_EQ(dm->ODoc_d->RecordCount(), 1);
            EXPECT_EQ(dm->ODoc_d->FieldByName(u"G33"_s)->AsString(), u"8471300000"_s);
            // The copied row has to point at the copy; with the first invoice's ID it would still
            // belong to the original.
            EXPECT_EQ(dm->ODoc_d->FieldByName(u"MainID"_s)->AsInteger(), copy);

            // the deletion asks once
            list = open<TfmInvoiceList>(main, "miInvoiceEx");
            ASSERT_NE(list, nullptr);
            // Marks where the dialog texts stand now, so that mid(before) holds only what the
            // deletion shows: exactly one question.
            const int before = int(m_dialogs.texts().size());
            m_dialogs.answer(idYes);
            list->Item(u"actDelete"_s)->Click();
            EXPECT_EQ(m_dialogs.texts().mid(before),
                      QStringList{u"Вы действительно хотите удалить текущий документ?"_s});
            // Of the original, the added invoice and the copy, two are left.
            EXPECT_EQ(list->List()->RecordCount(), 2);
            EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();
        });
}

} // namespace
