// SPDX-License-Identifier: GPL-3.0-or-later
// The invoice's "Из Excel" and a delivery journal's document's "Загрузить из
// Excel" in the running program open the Excel import module's window;
// Escape there keeps the rows (the inventory's command: inventoryprogram_test).
#include "declaration/main/mainform.h"
#include "declaration/model/dm.h"
#include "documents/invoices/invoicewindow.h"
#include "documents/journals/dm_deliverylogs.h"
#include "documents/journals/journallist.h"
#include "documents/journals/mzform.h"
#include "documents/tests/customs_value/dtsprogramfixture.h"
#include "documents/tests/xlimportcommand.h"

#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>

#include <gtest/gtest.h>

#include <functional>

namespace {

// One window: opened the broker's way on a new declaration; the command to
// click in it (null when it did not open) and the count of its rows.
struct TXlCommandCase
{
    const char *name;
    std::function<TTBCustomItem *(TfmMain *, TDialogAnswers &)> open;
    std::function<int()> rows;
};

TTBCustomItem *XlCommandInvoice(TfmMain *main, TDialogAnswers &dialogs)
{
    dialogs.answer(idYes); // "Инвойс не найден. Сделать новый?"
    main->Item(QStringLiteral("miInvoiceIm"))->Click();
    ProcessPendingEvents();
    auto *window = dynamic_cast<TfmInvoice *>(main->CurrentWindow());
    return window ? window->Command(QStringLiteral("Из Excel")) : nullptr;
}

// A new document of the journal "Книга учета ... (ТИР)" made from the declaration.
TTBCustomItem *XlCommandJournal(TfmMain *main, TDialogAnswers &)
{
    main->Item(QStringLiteral("TBItem14"))->Click();
    ProcessPendingEvents();
    auto *list = dynamic_cast<TfmMagaz *>(main->CurrentWindow());
    if (!list)
        return nullptr;
    list->CheckBox1->setChecked(true);
    list->Item(QStringLiteral("N1"))->Click(); // "Добавить запись"
    QTest::qWait(300);
    ProcessPendingEvents();
    auto *entry = dynamic_cast<TFormMagaz *>(main->CurrentWindow());
    return entry ? entry->Item(QStringLiteral("ImportItem")) : nullptr;
}

class XlImportCommandRun : public DtsProgramFixture, public ::testing::WithParamInterface<TXlCommandCase>
{
};

TEST_P(XlImportCommandRun, TheCommandOpensTheImportWindowAndEscapeKeepsTheRows)
{
    run([&](TfmMain *main) {
        ASSERT_TRUE(newDeclaration(main)) << m_dialogs.texts().join(u'\n').toStdString();
        ExpectImportWindowThroughCommand(GetParam().open(main, m_dialogs), m_dialogs, GetParam().rows);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Windows, XlImportCommandRun,
    ::testing::Values(TXlCommandCase{"Invoice", XlCommandInvoice, [] { return dm->ODoc_d->RecordCount(); }},
                      TXlCommandCase{"Journal", XlCommandJournal,
                                     [] { return dmDeliveryLogs->Tir6_D->RecordCount(); }}),
    [](const ::testing::TestParamInfo<TXlCommandCase> &info) { return std::string(info.param.name); });

} // namespace
