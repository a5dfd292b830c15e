// SPDX-License-Identifier: GPL-3.0-or-later
// The export of a declaration's goods and payments to Excel: the rows per
// goods description, the fee spread, the totals row, and the workbook read
// back with openpyxl.
#include "exchange/excel/paymentsexport.h"

#include "declaration/main/lstgtd.h"
#include "declaration/model/listservices.h"
#include "declaration/tests/list_fixture.h"
#include "declaration/tests/modelfixture.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/expectthrow.h"
#include "tests/support/screenshot.h"

#include "data/client/cdstable.h"
#include "framework/menus/tbitem.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

namespace {

// Goods, descriptions, payments and orders added below are stored under this ND. The sheet shows
// another number: its "Номер ДТ" column reads 10702020/150126/0000123, the G07 given in SetUp, so
// the two cannot be confused in a check.
const QString kNd = QStringLiteral("10702020/100125/0000001");

// Builds one declaration in the module's datasets and lets each test add goods and payments to it.
// The export is then checked twice over: in the filled table through value(), and in the written
// file through readBack(). File choices and questions are answered by the answers member, so no
// dialog waits for a user.
class PaymentsExport : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        // The pair is a declaration type and a condition; type 1 is the one declared below.
        loadConditions({{1, 1}});
        // the declaration stored as given: its currency's rules stay out
        module.PushChangeLock(true);
        // The guard lifts the lock on leaving SetUp, also if declare() throws. Items and
        // descriptions added later are therefore stored without this lock.
        const auto unlock = qScopeGuard([this] { module.PopChangeLock(); });
        // Two dates are given on purpose. G07 carries 150126, which the table must show as
        // G07_DATE 15 January, while the G07_DATE of 20 January passed here must come out in the
        // column GD1. The rate G23 of 90.5 feeds the rouble value.
        declare(1,
                {{QStringLiteral("G07"), QStringLiteral("10702020/150126/0000123")},
                 {QStringLiteral("G221"), QStringLiteral("840")},
                 {QStringLiteral("G23"), 90.5},
                 {QStringLiteral("G022"), QStringLiteral("ООО Получатель")},
                 {QStringLiteral("G082"), QStringLiteral("Отправитель ГмбХ")},
                 {QStringLiteral("G202"), QStringLiteral("FCA")}},
                {{QStringLiteral("G07_DATE"), QDate(2026, 1, 20)},
                 {QStringLiteral("G023CITY"), QStringLiteral("Берлин")}});
    }
    void item(int g32, double g42, double g45, const QVariantMap &more = {})
    {
        // The extra values go in first and the fixed ones after them, so a key given in both takes
        // the fixed value: insert() replaces.
        QVariantMap values = more;
        values.insert(QStringLiteral("ND"), kNd);
        values.insert(QStringLiteral("G32"), g32);
        // The item number is padded to four digits, which gives a ten-digit code that tells the
        // items apart: item 1 gets 8703210001.
        values.insert(QStringLiteral("G33"), QStringLiteral("870321%1").arg(g32, 4, 10, QLatin1Char('0')));
        values.insert(QStringLiteral("G42"), g42);
        values.insert(QStringLiteral("G45"), g45);
        append(module.Doblist, values);
    }
    void description(int g32, int g32g, double count, const char *maker)
    {
        // UNIQ is built from both numbers, so item 1, description 3 gets 13. It stays unique as
        // long as an item has fewer than ten descriptions.
        append(module.TOVG, {{QStringLiteral("ND"), kNd},
                             {QStringLiteral("G32"), g32},
                             {QStringLiteral("G32G"), g32g},
                             {QStringLiteral("UNIQ"), g32 * 10 + g32g},
                             {QStringLiteral("KOLVO"), count},
                             {QStringLiteral("NAME_EDI"), QStringLiteral("ШТ")},
                             {QStringLiteral("G31_11"), QString::fromUtf8(maker)}});
    }
    // An empty letter makes the payment the fee, which the export spreads over the goods; other
    // letters name the pair of columns the payment belongs to, such as G473_2 and G474_2.
    void payment(int g32, const char *letter, double amount, const QVariantMap &more = {})
    {
        QVariantMap values = more;
        values.insert(QStringLiteral("ND"), kNd);
        values.insert(QStringLiteral("G32"), g32);
        values.insert(QStringLiteral("LETTER"), QString::fromLatin1(letter));
        values.insert(QStringLiteral("G474"), amount);
        // Counted before the append, so the first payment gets 1.
        values.insert(QStringLiteral("NPP"), module.decl_G47->RecordCount() + 1);
        module.PushChangeLock(true); // stored as given, without the payment rules
        // Popped when the function returns, so each payment locks and unlocks for itself and a
        // throwing append leaves no lock behind.
        const auto unlock = qScopeGuard([this] { module.PopChangeLock(); });
        append(module.decl_G47, values);
    }
    // Item 1 with three descriptions and duty, VAT and the fee; item 2 with
    // one description and duty; item 3 without descriptions.
    void threeItems()
    {
        // The three items share the customs value 3000, so the fee of 100 does not divide evenly
        // and the rounding remainder has to show up in one of the rows.
        item(1, 300, 3000, {{QStringLiteral("G38"), 3.0}, {QStringLiteral("G35"), 3.3}});
        // The counts 2, 3 and 5 differ so that the divisor of the per-piece values can be
        // recognised: 3 kg over the first count give 1.5, over the sum of 10 they would give 0.3.
        description(1, 1, 2, "Завод 1");
        description(1, 2, 3, "Завод 2");
        description(1, 3, 5, "Завод 3");
        // The rate stands in G473_ARM with a percent sign in G4731; the table has to turn 10 %
        // into the text 0.1.
        payment(1, "2", 100,
                {{QStringLiteral("G4731"), QStringLiteral("%")},
                 {QStringLiteral("G473_ARM"), 10.0},
                 {QStringLiteral("G471"), QStringLiteral("2010")}});
        payment(1, "8", 200,
                {{QStringLiteral("G473"), QStringLiteral("20")},
                 {QStringLiteral("G471"), QStringLiteral("5010")}});
        // The fee is stored on item 1 alone, yet items 2 and 3 must receive their shares of it.
        payment(1, "", 100,
                {{QStringLiteral("G473"), QStringLiteral("775")},
                 {QStringLiteral("G471"), QStringLiteral("1010")}});
        payment(1, "9", 7); // a letter without columns
        item(2, 100, 3000);
        description(2, 1, 4, "Завод 4");
        payment(2, "2", 50, {{QStringLiteral("G471"), QStringLiteral("2010")}});
        // The invoice value is zero but the customs value is not, so this item still takes part in
        // the fee spread.
        item(3, 0, 3000);
    }
    QVariant value(TDataSet *t, int recNo, const char *field)
    {
        // Records count from 1, and the call moves the table's current record.
        t->SetRecNo(recNo);
        return t->FieldByName(QLatin1String(field))->AsVariant();
    }
    // The first sheet's rows and the widths of its columns, as openpyxl reads them.
    QJsonObject readBack(const QString &file)
    {
        // The file name arrives as sys.argv[1]. default=str turns dates into text, which JSON
        // could not hold otherwise. The workbook is loaded without data_only, so a formula would
        // come back as its text and not as a number. Row 0 is the header, so row n of the result
        // is record n of the table.
        const QString script = QStringLiteral(R"(
import json, sys, openpyxl
sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
rows = [[c.value for c in r] for r in sheet.iter_rows()]
widths = {k: v.width for k, v in sheet.column_dimensions.items()}
print(json.dumps({"rows": rows, "widths": widths}, default=str))
)");
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, file});
        // EXPECT and not ASSERT, because a fatal assertion needs a function returning void. The
        // wait also fails if Python does not start.
        EXPECT_TRUE(python.waitForFinished(60000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        // Output that is not JSON gives an empty object, so the row count asserted by the caller
        // fails instead of a later index.
        return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    }
    // Compares whole titles, trailing blanks included, and returns -1 when none matches. Callers
    // have to check for that before they index a row.
    static int column(const QJsonArray &header, const QString &title)
    {
        for (int i = 0; i < header.size(); ++i)
            if (header[i].toString() == title)
                return i;
        return -1;
    }

    // Removed with its contents when the fixture is destroyed, so workbooks do not outlive their
    // test.
    QTemporaryDir dir;
    // Replies are set before the call that opens the dialog; the requests and texts shown are kept
    // for checking afterwards.
    TDialogAnswers answers;
};

TEST_F(PaymentsExport, RowsPerDescriptionWithValuesAndPaymentsOnTheItemsFirstRow)
{
    threeItems();
    // The caller owns the table; it comes with its columns and is filled by the separate call
    // below.
    std::unique_ptr<TcdsTable> t = CreatePaymentsTable();
    EXPECT_EQ(t->FieldCount(), 71);
    ASSERT_TRUE(FillPaymentsTable(t.get()));
    ASSERT_EQ(t->RecordCount(), 6); // 3 + 1 + 1 rows and the totals

    // Record 1 is the first description of item 1 and alone carries the item's values and
    // payments.
    EXPECT_EQ(value(t.get(), 1, "G42").toDouble(), 300);
    EXPECT_EQ(value(t.get(), 1, "G38_ei").toDouble(), 1.5); // 3 kg over 2 pieces
    EXPECT_EQ(value(t.get(), 1, "G35_ei").toDouble(), 1.65);
    // 10 % as a fraction, held as text.
    EXPECT_EQ(value(t.get(), 1, "G473_2").toString(), u"0.1");
    EXPECT_EQ(value(t.get(), 1, "G474_8").toDouble(), 200);
    // 100 duty + 200 VAT + the whole fee of 100, not the share of 33.33 that this row shows in
    // G474_. With letter 9 counted it would be 407.
    EXPECT_EQ(value(t.get(), 1, "G47_all").toDouble(), 400); // the letter 9 has no columns
    // The invoice value over the first description's count, 300 / 2; the next line is 300 at the
    // rate 90.5.
    EXPECT_EQ(value(t.get(), 1, "PRICE").toDouble(), 150);
    EXPECT_EQ(value(t.get(), 1, "G42_rub").toDouble(), 27150);
    for (int row = 2; row <= 3; ++row) {
        // regression: the payments stood on every row of the item and the totals counted them thrice
        for (const char *f : {"G42", "G45", "G38_ei", "G474_2", "G474_8", "G47_all"})
            EXPECT_TRUE(value(t.get(), row, f).isNull()) << f << " row " << row;
        // The code and the item number do repeat, so a row can still be assigned to its item.
        EXPECT_EQ(value(t.get(), row, "G33").toString(), u"8703210001");
        EXPECT_EQ(value(t.get(), row, "G32").toInt(), 1);
    }
    EXPECT_EQ(value(t.get(), 3, "G31_11").toString(), u"Завод 3");
    EXPECT_EQ(value(t.get(), 5, "KOLVO").toDouble(), 0) << "an item without descriptions has no count";
    // NPP numbers the rows, not the items: this row belongs to item 3.
    EXPECT_EQ(value(t.get(), 5, "NPP").toInt(), 5);

    // the declaration's values on every row
    EXPECT_EQ(value(t.get(), 4, "NAME_ORG").toString(), u"ООО Получатель");
    // The date part 150126 of G07, while the stored G07_DATE is found in GD1.
    EXPECT_EQ(value(t.get(), 4, "G07_DATE").toDate(), QDate(2026, 1, 15));
    EXPECT_EQ(value(t.get(), 4, "GD1").toDate(), QDate(2026, 1, 20));
    EXPECT_EQ(value(t.get(), 4, "G15_city").toString(), u"Берлин");

    // the fee of 100.00 spread by customs values 3000 : 0 : 0 : 3000 : 3000
    const double fees[] = {33.33, 0, 0, 33.33, 33.34};
    // Each item weighs 3000 of 9000, which rounds to 33.33; the last row takes what is left, 100 -
    // 66.66 = 33.34, so the column adds up to the fee exactly. Rows 2 and 3 have no customs value
    // and get 0, not null.
    for (int row = 1; row <= 5; ++row) {
        EXPECT_DOUBLE_EQ(value(t.get(), row, "G474_").toDouble(), fees[row - 1]) << row;
        // The fee's code stands on rows of all items, although the payment is stored on item 1.
        EXPECT_EQ(value(t.get(), row, "G471_").toString(), u"1010");
    }
    // totals: the declaration's payments, each once
    EXPECT_TRUE(value(t.get(), 6, "NPP").isNull());
    // 3 × 3000. If the value stood on each description's row, item 1 would count three times and
    // the sum would be 15000.
    EXPECT_EQ(value(t.get(), 6, "G45").toDouble(), 9000);
    EXPECT_EQ(value(t.get(), 6, "G42").toDouble(), 400);
    // 100 of item 1 and 50 of item 2.
    EXPECT_EQ(value(t.get(), 6, "G474_2").toDouble(), 150);
    EXPECT_EQ(value(t.get(), 6, "G474_8").toDouble(), 200);
    EXPECT_DOUBLE_EQ(value(t.get(), 6, "G474_").toDouble(), 100);
    // No payment has the letter 7, so its total stays null and is not written as 0.
    EXPECT_TRUE(value(t.get(), 6, "G474_7").isNull());
}

TEST_F(PaymentsExport, DeclarationWithoutPaymentsHasNoPaymentSums)
{
    item(1, 10, 100);
    description(1, 1, 1, "Завод");
    std::unique_ptr<TcdsTable> t = CreatePaymentsTable();
    ASSERT_TRUE(FillPaymentsTable(t.get()));
    // One goods row and the totals row, which is added even when there are no payments.
    ASSERT_EQ(t->RecordCount(), 2);
    EXPECT_TRUE(value(t.get(), 1, "G47_all").isNull());
    EXPECT_TRUE(value(t.get(), 1, "G474_").isNull());
    // Absent payments must stay null in the totals too, while the customs value below is still
    // summed.
    for (const char *f : {"G474_", "G474_2", "G474_7", "G474_8"})
        EXPECT_TRUE(value(t.get(), 2, f).isNull()) << f;
    EXPECT_EQ(value(t.get(), 2, "G45").toDouble(), 100);
}

TEST_F(PaymentsExport, PaymentOrdersAreListedOnceAndQuoted)
{
    item(1, 10, 100);
    // Number 12 comes twice under different UNIQ values, so the repeat is recognised by its
    // contents. "ПП 7" holds a space, and order 13 has an empty sum.
    const struct
    {
        const char *number, *sum;
        int uniq;
    } orders[] = {{"12", "100", 1}, {"12", "100", 2}, {"ПП 7", "5", 3}, {"13", "", 4}};
    for (const auto &o : orders)
        append(module.Decl_PP, {{QStringLiteral("ND"), kNd},
                                {QStringLiteral("GB1"), QStringLiteral("1")},
                                {QStringLiteral("UNIQ"), o.uniq},
                                {QStringLiteral("NUMPDOK"), QString::fromUtf8(o.number)},
                                {QStringLiteral("DATPDOK"), QDate(2026, 1, 14)},
                                {QStringLiteral("SUMPDOK"), QString::fromUtf8(o.sum)}});
    std::unique_ptr<TcdsTable> t = CreatePaymentsTable();
    ASSERT_TRUE(FillPaymentsTable(t.get()));
    // The repeat of 12 is dropped and order 13, without a sum, is left out. Orders are joined by
    // semicolons, number and date by a comma; the entry with the space is quoted as a whole.
    EXPECT_EQ(value(t.get(), 1, "PP").toString(), u"12,14.01.2026;\"ПП 7,14.01.2026\"");
}

TEST_F(PaymentsExport, WorkbookHoldsTheHeaderTextsRowsAndTotals)
{
    threeItems();
    const QString file = dir.filePath(QStringLiteral("payments.xlsx"));
    // Set before the export, which asks for the file name while it runs.
    answers.answerFile(file);
    ASSERT_TRUE(ExportGoodsPaymentsToExcel());
    ASSERT_EQ(answers.fileRequests().size(), 1);
    EXPECT_EQ(answers.fileRequests().first().filter, u"Файлы Excel (*.xlsx)|*.xlsx|Все файлы (*.*)|*.*");
    EXPECT_EQ(answers.fileRequests().first().defaultExtension, u"xlsx");
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Операция завершена.")});

    const QJsonObject book = readBack(file);
    const QJsonArray rows = book[QStringLiteral("rows")].toArray();
    // The header, five goods rows and the totals.
    ASSERT_EQ(rows.size(), 7);
    const QJsonArray header = rows[0].toArray();
    ASSERT_EQ(header.size(), 71);
    EXPECT_EQ(header[0].toString(), u"NPP");
    EXPECT_EQ(header[1].toString(), u"Наименование отправителя (получателя)");
    const int unit = column(header, QStringLiteral("Ед изм "));
    EXPECT_EQ(unit, 23) << "both points of \"Ед.изм.\" become blanks";
    // The trailing blank belongs to the title; column() would not find it without.
    const int fee = column(header, QStringLiteral("Там оформл "));
    const int duty = column(header, QStringLiteral("Пошлина на товар, руб"));
    // Fatal, because a missing column gives -1 and the rows are indexed with it below.
    ASSERT_GE(fee, 0);
    ASSERT_GE(duty, 0);
    EXPECT_EQ(rows[1].toArray()[unit].toString(), u"ШТ");
    EXPECT_DOUBLE_EQ(rows[1].toArray()[fee].toDouble(), 33.33);
    EXPECT_DOUBLE_EQ(rows[5].toArray()[fee].toDouble(), 33.34);
    // The second description of item 1: the duty stands on the item's first row, and the cell here
    // is empty rather than 0.
    EXPECT_TRUE(rows[2].toArray()[duty].isNull());
    // The totals hold numbers; a formula would be read back as text and give 0 here.
    EXPECT_DOUBLE_EQ(rows[6].toArray()[duty].toDouble(), 150);
    EXPECT_TRUE(rows[6].toArray()[0].isNull());
    EXPECT_EQ(rows[4].toArray()[column(header, QStringLiteral("Номер ДТ"))].toString(),
              u"10702020/150126/0000123");
    // The date is read back as text that may go on with a time, so its beginning is compared.
    EXPECT_TRUE(
        rows[4].toArray()[column(header, QStringLiteral("Дата регистрации ДТ"))].toString().startsWith(
            u"2026-01-15"));
    // text columns are 35 wide, the others keep the default
    const QJsonObject widths = book[QStringLiteral("widths")].toObject();
    // Column B holds the sender or recipient name. The tolerance allows for a stored width
    // slightly off 35.
    EXPECT_NEAR(widths[QStringLiteral("B")].toDouble(), 35, 1);
    // Holds both when column A has no width of its own and when its width is 30 or less.
    EXPECT_FALSE(widths.contains(QStringLiteral("A")) && widths[QStringLiteral("A")].toDouble() > 30);
}

TEST_F(PaymentsExport, NothingWithoutADeclarationOrGoods)
{
    std::unique_ptr<TcdsTable> t = CreatePaymentsTable();
    // SetUp declares a declaration but adds no goods.
    EXPECT_FALSE(FillPaymentsTable(t.get())); // a declaration without goods
    EXPECT_FALSE(ExportGoodsPaymentsToExcel());
    module.Decl->EmptyDataSet();
    EXPECT_FALSE(ExportGoodsPaymentsToExcel());
    // The export gives up before it asks for a file, so the user sees neither a dialog nor a
    // message.
    EXPECT_TRUE(answers.shown().isEmpty());
    EXPECT_TRUE(answers.fileRequests().isEmpty());
}

TEST_F(PaymentsExport, RefusedOverwriteAndCancelledDialogWriteNothing)
{
    item(1, 10, 100);
    const QString file = dir.filePath(QStringLiteral("old.xlsx"));
    {
        // The inner scope closes the file, so its contents are on disk before the export meets it.
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    answers.answerFile(file);
    // The name is accepted first, then the question about the existing file is refused.
    answers.answer(idNo);
    EXPECT_FALSE(ExportGoodsPaymentsToExcel());
    // The second run stops one step earlier, at the file dialog, and so adds no question to the
    // texts counted below.
    answers.cancelFile();
    EXPECT_FALSE(ExportGoodsPaymentsToExcel());
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old");
    EXPECT_EQ(answers.texts().size(), 1); // the question alone, no "Операция завершена."
}

TEST_F(PaymentsExport, TargetThatCannotBeWrittenIsReportedAndLeavesNoFile)
{
    item(1, 10, 100);
    // The folder is never created, so opening the target has to fail.
    const QString folder = dir.filePath(QStringLiteral("missing"));
    const QString file = folder + QStringLiteral("/payments.xlsx");
    answers.answerFile(file);
    // regression: a failed write was saved half-made and ended with "Операция завершена."
    EXPECT_THROW(ExportGoodsPaymentsToExcel(), EZRNError);
    EXPECT_FALSE(QFileInfo::exists(file));
    // Hidden files are listed too, so a temporary file left beside the missing folder would also
    // be found.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
    EXPECT_FALSE(answers.texts().contains(QStringLiteral("Операция завершена.")));
}

TEST_F(PaymentsExport, TheListsCommandRunsTheExportOnceInstalled)
{
    // A copy of the handler. The services are shared by the whole test program, so the guard puts
    // it back even if an assertion ends the test early.
    const auto previous = DeclListServices().ExportPaymentsToExcel;
    const auto restore = qScopeGuard([&] { DeclListServices().ExportPaymentsToExcel = previous; });
    // With an empty handler the command answers with a message instead of calling it.
    DeclListServices().ExportPaymentsToExcel = {};
    ExportPaymentsToExcel();
    EXPECT_EQ(answers.texts(),
              QStringList{QStringLiteral("Выгрузка платежей в Excel пока не входит в программу.")});
    InstallPaymentsExcelExport();
    item(1, 10, 100);
    // A cancelled dialog is enough: the request counted below shows that the command reached the
    // export, and no file has to be written.
    answers.cancelFile();
    ExportPaymentsToExcel();
    EXPECT_EQ(answers.fileRequests().size(), 1);
}

} // namespace

// --- the list's command on the workplace's database -------------------------------------------

namespace {

// The application window as the list sees it.
class TPaymentsListContext : public TInterfacedObject<IZRNShowWindow, IZRNAppStatus, IZRNSessionInfo>
{
public:
    // Reports success but hands out no window; the out parameter is cleared so that the caller
    // does not read an unset pointer.
    HRESULT ShowWindow(int, IUnknown **window) override
    {
        if (window)
            *window = nullptr;
        return S_OK;
    }
    HRESULT SetStatusText(const QString &) override { return S_OK; }
    HRESULT SetStatusCode(int) override { return S_OK; }
    int GetStatusCode() override { return 0; }
    HRESULT SetStatusData(int) override { return S_OK; }
    // Any session value reads as empty, with success.
    HRESULT GetSessionValue(const QString &, QString *value) override
    {
        value->clear();
        return S_OK;
    }
    HRESULT SetSessionValue(const QString &, const QString &) override { return S_OK; }
};

// Joins a workplace with its database to a list window, so the export starts from a click on the
// list's own command rather than from a direct call.
class PaymentsExportList : public ::testing::Test, public TListWorkplace, public TListWindow
{
protected:
    // Runs after a failed ASSERT as well, so the list is closed before the fixture's bases are
    // destroyed.
    void TearDown() override { close(); }
};

TEST_F(PaymentsExportList, TheListsCommandWritesTheWorkbook)
{
    InstallPaymentsExcelExport();
    const QString nd = number(1);
    conditions({{1, 1}});
    declaration(nd, {{"TYP_DCL", 1}, {"G022", QStringLiteral("ООО Получатель")}, {"G23", 1.0}});
    // Invoice values 50 and 100 add up to 150. The equal customs values split the fee of 100 into
    // 50 and 50.
    for (int g32 = 1; g32 <= 2; ++g32)
        insert(m.Doblist, {{"ND", nd},
                           {"G32", g32},
                           {"G33", QStringLiteral("8703210000")},
                           {"G42", 50.0 * g32},
                           {"G45", 1.0}});
    // Three descriptions for item 1 and none for item 2, which still gets one row: four goods rows
    // together.
    for (int d = 1; d <= 3; ++d)
        insert(m.TOVG, {{"ND", nd}, {"G32", 1}, {"G32G", d}, {"UNIQ", d}, {"KOLVO", double(d)}});
    insert(m.decl_G47, {{"ND", nd},
                        {"G32", 1},
                        {"LETTER", QString()},
                        {"NPP", 1},
                        {"G471", QStringLiteral("1010")},
                        {"G474", 100.0}});
    insert(m.decl_G47, {{"ND", nd}, {"G32", 2}, {"LETTER", QStringLiteral("2")}, {"NPP", 1}, {"G474", 7.5}});
    m.Decl->Close();
    m.Decl->Open();
    const ComPtr<TPaymentsListContext> context = MakeCom<TPaymentsListContext>();
    // The context has three interfaces as bases; the cast says which one is passed.
    TfmListGtd &list = openIn(static_cast<IZRNShowWindow *>(context.get()));
    ASSERT_TRUE(list.List()->LocateND(nd));
    ASSERT_TRUE(list.List()->LocateDecl(nullptr)); // the row's declaration current in dm, as a click makes it
    const QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("list.xlsx"));
    answers.answerFile(file);
    auto *item = static_cast<TTBItem *>(list.Item(QStringLiteral("mPlat2Excel")));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Caption(), u"Выгрузка платежей в Excel");
    // The export runs within the click, so its closing text can be checked on the next line.
    item->Click();
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Операция завершена.")});
    SaveWidgetScreenshot(&list, ScreenshotFolder(w.wp.path(QStringLiteral("shots"))) +
                                    QStringLiteral("/list-payments-export.png"));

    QProcess python;
    python.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import json,sys,openpyxl\n"
                        "s=openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                        "print(json.dumps([[c.value for c in r] for r in s.iter_rows()], default=str))"),
         file});
    ASSERT_TRUE(python.waitForFinished(60000));
    const QJsonArray rows = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    ASSERT_EQ(rows.size(), 6); // the header, 3 + 1 rows and the totals
    const QJsonArray header = rows[0].toArray();
    // A missing title gives Undefined, which converts to an empty string or 0. The checks below
    // expect neither, so they fail in that case.
    const auto at = [&](int row, const char *title) -> QJsonValue {
        for (int i = 0; i < header.size(); ++i)
            if (header[i].toString() == QString::fromUtf8(title))
                return rows[row].toArray()[i];
        return QJsonValue(QJsonValue::Undefined);
    };
    EXPECT_EQ(at(1, "Наименование отправителя (получателя)").toString(), u"ООО Получатель");
    EXPECT_DOUBLE_EQ(at(1, "Там оформл ").toDouble(), 50);
    // Row 4 is item 2: it takes half the fee although the fee is stored on item 1.
    EXPECT_DOUBLE_EQ(at(4, "Там оформл ").toDouble(), 50);
    EXPECT_DOUBLE_EQ(at(4, "Пошлина на товар, руб").toDouble(), 7.5);
    EXPECT_DOUBLE_EQ(at(5, "Там оформл ").toDouble(), 100);
    // 50 + 100, each item counted once despite the three rows of item 1.
    EXPECT_DOUBLE_EQ(at(5, "Стоимость (в валюте инвойса)").toDouble(), 150);
}

} // namespace
