// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own start on a new workplace: the broker opens the delivery
// journals through "Документы" > "Документы по доставке" > "Формат DBF", makes
// a document from the open declaration and writes it back.
#include "documents/tests/customs_value/dtsprogramfixture.h"
#include "documents/journals/dm_deliverylogs.h"
#include "documents/journals/journalfill.h"
#include "documents/journals/journallist.h"
#include "documents/journals/mzform.h"
#include "declaration/main/mainform.h"
#include "declaration/model/dm.h"
#include "exchange/goods/goodsinstall.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "framework/core/hostserver.h"
#include "platform/db/field.h"
#include "report/manager/zrn_reportintf.h"
#include "tests/support/qtapp.h"

#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>

#include <gtest/gtest.h>

namespace {

// Checks the delivery journals from inside the running program. Each test hands run() a body that
// receives the main window, clicks menu items in it and then examines whichever window has become
// current. Rows are written straight into the tables of dmDeliveryLogs or dm, which the windows
// share, so what a test appends is what the next window shows. m_dialogs collects the message
// texts, used both as failure detail and as evidence that nothing unexpected was said.
class JournalProgramRun : public DtsProgramFixture
{
protected:
    // Works on the texts recorded so far, so it has to be asked after the windows were opened; an
    // empty list means that none of them answered with the "not yet part of the program" message.
    QStringList notBuilt() const
    {
        return m_dialogs.texts().filter(QStringLiteral("пока не входит в программу"));
    }
    // Returns null both when no window is current and when the current one is of another type, so
    // callers assert before using it. Pending events are processed between the click and the look
    // at CurrentWindow().
    static TfmMagaz *openJournal(TfmMain *main, const char *item)
    {
        main->Item(QLatin1String(item))->Click();
        ProcessPendingEvents();
        return main->CurrentWindow() ? dynamic_cast<TfmMagaz *>(main->CurrentWindow()) : nullptr;
    }
};

TEST_F(JournalProgramRun, EveryDbfJournalOfTheMenuOpensOnItsPage)
{
    run([&](TfmMain *main) {
        // The position in this array is the page number: "TBItem13" at index 2 has to open page 2.
        // JournalPageCount must not exceed the seven names.
        const char *items[] = {"TBItem2",  "TBItem14", "TBItem13", "TBItem12",
                               "TBItem11", "TBItem4",  "TBItem18"};
        for (int page = 0; page < JournalPageCount; ++page) {
            TfmMagaz *w = openJournal(main, items[page]);
            // A failed ASSERT returns from the lambda only, so the rest of this body is skipped
            // while run() itself goes on.
            ASSERT_NE(w, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
            EXPECT_EQ(w->Page(), page);
            EXPECT_EQ(w->DocumentName(), JournalPageCaption(page));
            EXPECT_EQ(w->Master(), JournalMasterTable(page));
        }
        // These four kinds share the window class but stand on no table, hence the null master and
        // the grid without columns.
        for (int kind = 27; kind <= 30; ++kind) {
            main->OpenDocumentWindow(kind);
            ProcessPendingEvents();
            auto *w = dynamic_cast<TfmMagaz *>(main->CurrentWindow());
            ASSERT_NE(w, nullptr) << kind;
            EXPECT_EQ(w->Master(), nullptr) << kind;
            EXPECT_EQ(w->Grid_M->ColumnCount(), 0) << kind;
        }
        EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();
    });
}

// "Исправить документ" of every journal opens the journal's own window on the
// current document; its print shows the entry in the print module's preview
// window (quiet: no word about the user blanks it makes).
TEST_F(JournalProgramRun, EditingADocumentOpensItsJournalWindow)
{
    run([&](TfmMain *main) {
        ComPtr<IZRNReportOptions> options;
        ASSERT_TRUE(Supports(HostService<IZRNReportManager>().get(), options));
        options->SetSilent(1);
        const char *items[] = {"TBItem2",  "TBItem14", "TBItem13", "TBItem12",
                               "TBItem11", "TBItem4",  "TBItem18"};
        // Parallel to items: the same index gives the menu item, the page and the name of the
        // editing window.
        const char *forms[] = {"fmPril6",  "fmTir6",   "fmTir_ek", "fmTir_im",
                               "fmTir_tr", "fmTir_pr", "fmGTD_OUT"};
        for (int page = 0; page < JournalPageCount; ++page) {
            TcdsTable *master = JournalMasterTable(page);
            ASSERT_NE(master, nullptr) << page;
            // The goods table is found through MasterOf. Page 6 starts from GDS_OUT, and BDC_OUT
            // is passed over because it is a second detail table that must not be taken for the
            // goods.
            TcdsTable *goods = page == 6 ? dmDeliveryLogs->GDS_OUT : nullptr;
            for (TcdsTable *t : dmDeliveryLogs->JournalTables())
                if (dmDeliveryLogs->MasterOf(t) == master && t != dmDeliveryLogs->BDC_OUT)
                    goods = t;
            ASSERT_NE(goods, nullptr) << page;
            if (!master->Active())
                master->Open();
            master->Append();
            master->Post();
            goods->Append();
            goods->FieldByName(QStringLiteral("G33"))->SetAsString(QStringLiteral("8701"));
            goods->Post();
            TfmMagaz *list = openJournal(main, items[page]);
            ASSERT_NE(list, nullptr) << page;
            list->Item(QStringLiteral("SpeedButton10"))->Click(); // "Исправить документ"
            QTest::qWait(300);
            ProcessPendingEvents();
            auto *w = dynamic_cast<TFormMagaz *>(main->CurrentWindow());
            ASSERT_NE(w, nullptr) << forms[page] << m_dialogs.texts().join(u'\n').toStdString();
            EXPECT_EQ(w->objectName(), QLatin1String(forms[page]));
            EXPECT_EQ(w->Master(), master);
            // The expected count comes from the layout itself: each item of area 'G' adds 1, any
            // other adds 0.
            EXPECT_EQ(w->DetailGrid->ColumnCount(), [&] {
                int n = 0;
                for (const TMagazLayoutItem &item : MagazLayout(QLatin1String(forms[page])))
                    n += item.area == 'G';
                return n;
            }());
            EXPECT_EQ(w->Goods()->RecordCount(), 1);
            const qsizetype before = m_dialogs.texts().size();
            QString shown;
            // Has to be in place before Print, which runs the preview as a modal window. Accepting
            // the dialog closes it; if no window appears, shown stays empty and the name check
            // fails.
            WhenModal([&shown](QWidget *window) {
                shown = window->objectName();
                if (auto *dialog = qobject_cast<QDialog *>(window))
                    dialog->accept();
            });
            EXPECT_EQ(w->Print(nullptr), S_OK) << forms[page];
            ProcessPendingEvents();
            EXPECT_EQ(shown, QStringLiteral("fmPreviewDialog")) << forms[page];
            EXPECT_EQ(m_dialogs.texts().size(), before) << m_dialogs.texts().join(u'\n').toStdString();
        }
        EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();
    });
}

TEST_F(JournalProgramRun, ADocumentFromTheDeclarationGoesBackIntoIt)
{
    InstallGoodsMaintenance();
    run([&](TfmMain *main) {
        ASSERT_TRUE(newDeclaration(main)) << m_dialogs.texts().join(u'\n').toStdString();
        for (int g32 = 1; g32 <= 2; ++g32) {
            dm->Doblist->Append();
            if (dm->Doblist->State() == dsBrowse)
                dm->Doblist->Edit(); // a new item is stored at once
            // Gives the two added items the codes 9401 and 9402.
            dm->Doblist->FieldByName(QStringLiteral("G33"))->SetAsString(QStringLiteral("940%1").arg(g32));
            dm->Doblist->Post();
        }
        TfmMagaz *w = openJournal(main, "TBItem14");
        ASSERT_NE(w, nullptr);
        w->CheckBox1->setChecked(true);
        // Read from the table instead of being written as a number: with one item present from the
        // start and two added it is 3, and both directions are compared with it.
        const int items = dm->Doblist->RecordCount(); // a new declaration has its first item
        w->Item(QStringLiteral("N1"))->Click();       // "Добавить запись"
        QTest::qWait(300);
        ProcessPendingEvents();
        EXPECT_EQ(dmDeliveryLogs->Tir6->RecordCount(), 1);
        EXPECT_EQ(dmDeliveryLogs->Tir6_D->RecordCount(), items);
        auto *entry = dynamic_cast<TFormMagaz *>(main->CurrentWindow());
        ASSERT_NE(entry, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(entry->objectName(), QStringLiteral("fmTir6"));
        EXPECT_EQ(entry->Master(), dmDeliveryLogs->Tir6);

        w = openJournal(main, "TBItem14");
        ASSERT_NE(w, nullptr);
        // Queued before the click, so that a question asked during the export finds its answer.
        m_dialogs.answer(idYes);
        w->Item(QStringLiteral("ExportGTDButton"))->Click(); // "ДТ"
        QTest::qWait(300);
        ProcessPendingEvents();
        // The same count as before the round trip: goods added on top of the existing items would
        // give a larger one.
        EXPECT_EQ(dm->Doblist->RecordCount(), items);
        EXPECT_NE(dynamic_cast<TfmGTD *>(main->CurrentWindow()), nullptr)
            << "the main sheet opens: " << m_dialogs.texts().join(u'\n').toStdString();
    });
}

} // namespace
