// SPDX-License-Identifier: GPL-3.0-or-later
// The export of goods and payments to Excel for a declaration of 999 goods
// items with three goods descriptions each (the table built from the
// declaration's tables, the fee spread, the totals, the workbook written)
// beside writing the same cells, taken once from that table into vectors,
// with libxlsxwriter directly.
#include "bench/benchapp.h"
#include "bench/ratios.h"
#include "data/client/cdstable.h"
#include "declaration/model/dm.h"
#include "exchange/excel/paymentsexport.h"
#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/field.h"

#include <QtCore/QFile>
#include <QtCore/QScopeGuard>

#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <vector>

namespace {

// Times the program's export of payments against plain libxlsxwriter calls that write the same
// cells. TPaymentsBenchModule fills a declaration, and CreatePaymentsTable and FillPaymentsTable
// turn it into the export table. The first benchmark repeats the building of the table and the
// writing of the file in each pass. The baseline builds the table once before its loop, keeps the
// cells in vectors and times the writing alone, so the ratio also contains the cost of building
// the table.
constexpr int s_items = 999;
constexpr int s_descriptions = 3;
const QString s_nd = QStringLiteral("10702020/100125/0000001");

// The declaration data module with every table in memory (the details
// following the goods cursor as in the program) and the declaration filled.
struct TPaymentsBenchModule
{
    TPaymentsBenchModule()
    {
        for (TcdsTable *t : module.Tables()) {
            // Set before the table is created, so the posted rows stay in it as pending changes;
            // nothing here applies them.
            t->SetCachedUpdates(true);
            // Off just while this table is created, so that its linked tables are not opened
            // before the loop has created them; then on again for the details to follow.
            t->OpenLinkedOnOpen = false;
            t->CreateDataSet();
            t->OpenLinkedOnOpen = true;
        }
        module.PushChangeLock(true);
        // The guard releases the lock even if filling a row throws. It acts at the end of the
        // constructor, so the lock still holds during the final First.
        const auto unlock = qScopeGuard([this] { module.PopChangeLock(); });
        // Appends and posts one row, setting the fields in the order given. Fields that are not
        // listed are left as Append made them.
        const auto row = [](TcdsTable *t, std::initializer_list<std::pair<const char *, QVariant>> values) {
            t->Append();
            for (const auto &[name, value] : values)
                t->FieldByName(QLatin1String(name))->SetAsVariant(value);
            t->Post();
        };
        row(module.Decl, {{"ND", s_nd},
                          {"TYP_DCL", 1},
                          {"G07", QStringLiteral("10702020/150126/0000123")},
                          {"G221", QStringLiteral("840")},
                          {"G23", 90.5},
                          {"G082", QStringLiteral("Отправитель")}});
        row(module.decl_reg, {{"ND", s_nd}, {"G023CITY", QStringLiteral("Берлин")}});
        // Counts over the whole declaration: goods item 1 has 1 to 3, item 2 has 4 to 6, and the
        // last ends at 2997.
        int uniq = 0;
        for (int g32 = 1; g32 <= s_items; ++g32) {
            // The goods row is posted before its details, so the cursor stands on it when they are
            // added. G42 and G45 grow with the number: item 1 has 1001 and 90001.
            row(module.Doblist, {{"ND", s_nd},
                                 {"G32", g32},
                                 {"G33", QStringLiteral("8703210000")},
                                 {"G312C", QStringLiteral("Автомобиль легковой %1").arg(g32)},
                                 {"G42", 1000.0 + g32},
                                 {"G45", 90000.0 + g32},
                                 {"G38", 1200.5},
                                 {"G35", 1300.25}});
            // KOLVO is 1, 2 and 3, so the descriptions of one goods item are not equal in
            // quantity.
            for (int d = 1; d <= s_descriptions; ++d)
                row(module.TOVG, {{"ND", s_nd},
                                  {"G32", g32},
                                  {"G32G", d},
                                  {"UNIQ", ++uniq},
                                  {"KOLVO", double(d)},
                                  {"NAME_EDI", QStringLiteral("ШТ")},
                                  {"G31_11", QStringLiteral("Завод %1").arg(d)},
                                  {"G31_12", QStringLiteral("Марка %1").arg(d)}});
            // Restarts for each goods item, unlike uniq: rows 1 and 2 everywhere, and a third one
            // for goods item 1.
            int npp = 0;
            // 13500 is 15 percent of 90000, and the 20700 below is 20 percent of 90000 + 13500.
            // Both stay fixed although G45 grows with the goods number.
            row(module.decl_G47, {{"ND", s_nd},
                                  {"G32", g32},
                                  {"LETTER", QStringLiteral("2")},
                                  {"NPP", ++npp},
                                  {"G471", QStringLiteral("2010")},
                                  {"G4731", QStringLiteral("%")},
                                  {"G473_ARM", 15.0},
                                  {"G474", 13500.0}});
            // The rate is given here as text in G473, while the row above uses G473_ARM with a
            // sign in G4731, so the data holds both forms.
            row(module.decl_G47, {{"ND", s_nd},
                                  {"G32", g32},
                                  {"LETTER", QStringLiteral("8")},
                                  {"NPP", ++npp},
                                  {"G471", QStringLiteral("5010")},
                                  {"G473", QStringLiteral("20")},
                                  {"G474", 20700.0}});
            // Only goods item 1 gets this row, which leaves the export a single amount of 30000 to
            // spread.
            if (g32 == 1)
                row(module.decl_G47, {{"ND", s_nd},
                                      {"G32", g32},
                                      {"LETTER", QString()},
                                      {"NPP", ++npp},
                                      {"G471", QStringLiteral("1010")},
                                      {"G474", 30000.0}});
            row(module.Decl_G44, {{"ND", s_nd},
                                  {"G32", g32},
                                  {"GR_DOC", QStringLiteral("03")},
                                  {"G441", QStringLiteral("03031")},
                                  {"UNIQ", g32},
                                  {"G442", QStringLiteral("К-17")},
                                  {"G443", QDate(2025, 11, 3)}});
        }
        // The appends left the cursor on goods item 999, and the details follow it, so it is put
        // back to the start.
        module.Doblist->First();
    }
    // Has to be alive when FillPaymentsTable runs, although it is not passed to that function.
    Tdm module;
};

// No message waits for a user.
class TPaymentsBenchMessages
{
public:
    // SetTaskMessageHandler returns the handler it replaces; it is kept here until the destructor
    // puts it back.
    TPaymentsBenchMessages() : m_previous(SetTaskMessageHandler([](TTaskMessage &) { return idOk; })) {}
    ~TPaymentsBenchMessages() { SetTaskMessageHandler(std::move(m_previous)); }
    TPaymentsBenchMessages(const TPaymentsBenchMessages &) = delete;
    TPaymentsBenchMessages &operator=(const TPaymentsBenchMessages &) = delete;

private:
    TTaskMessageHandler m_previous;
};

void BM_PaymentsExportOurs(benchmark::State &state)
{
    TBenchUserFolders folders;
    TPaymentsBenchMessages messages;
    TPaymentsBenchModule bench;
    for (auto _ : state) {
        // Made anew in each pass, so creating and filling the table count towards the time. The
        // file keeps one name and is written again each time.
        std::unique_ptr<TcdsTable> table = CreatePaymentsTable();
        FillPaymentsTable(table.get());
        QString file = folders.filePath(QStringLiteral("payments.xlsx"));
        ExportDataSetToXls(table.get(), file);
    }
}

// One cell: its kind and value as the export table holds them.
struct TPaymentsBenchCell
{
    char kind = 0; // 0 none, 'n' number, 'd' date serial, 's' text
    double number = 0;
    QByteArray text;
};

void BM_PaymentsExportBaseline(benchmark::State &state)
{
    TBenchUserFolders folders;
    TPaymentsBenchMessages messages;
    std::vector<QByteArray> header;
    std::vector<bool> textColumn;
    std::vector<std::vector<TPaymentsBenchCell>> rows;
    {
        // The block ends before the timed loop, so the module and the table are gone by then and
        // only the vectors remain.
        TPaymentsBenchModule bench;
        std::unique_ptr<TcdsTable> table = CreatePaymentsTable();
        FillPaymentsTable(table.get());
        for (int c = 0; c < table->FieldCount(); ++c) {
            // Dots in a label become blanks, so A.B is written as A B.
            header.push_back(table->Fields(c)->DisplayLabel().replace(u'.', u' ').toUtf8());
            textColumn.push_back(table->Fields(c)->DataType() == ftString);
        }
        for (table->First(); !table->Eof(); table->Next()) {
            // Sized to the full field count, so the index is the column. A null field keeps kind 0
            // and leaves its cell empty without shifting those after it.
            std::vector<TPaymentsBenchCell> cells(std::size_t(table->FieldCount()));
            for (int c = 0; c < table->FieldCount(); ++c) {
                TField *f = table->Fields(c);
                if (f->IsNull())
                    continue;
                TPaymentsBenchCell &cell = cells[std::size_t(c)];
                if (f->DataType() == ftString) {
                    cell.kind = 's';
                    // libxlsxwriter takes its strings as UTF-8.
                    cell.text = f->AsString().toUtf8();
                } else {
                    // A date is written as a number too; the kind only decides whether the date
                    // format is applied.
                    cell.kind = f->DataType() == ftDate ? 'd' : 'n';
                    cell.number = f->AsFloat();
                }
            }
            rows.push_back(std::move(cells));
        }
    }
    // The name and the folder are held in variables because the loop passes pointers into them to
    // the library.
    const QByteArray name = QFile::encodeName(folders.filePath(QStringLiteral("baseline.xlsx")));
    const QByteArray tmp = QFile::encodeName(folders.filePath(QString()));
    for (auto _ : state) {
        lxw_workbook_options options{};
        // In this mode the library keeps one row in memory and writes out the earlier ones, so
        // cells have to be written row by row, as the loops below do.
        options.constant_memory = LXW_TRUE;
        options.tmpdir = const_cast<char *>(tmp.constData());
        lxw_workbook *book = workbook_new_opt(name.constData(), &options);
        lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
        // The format belongs to its workbook and is freed with it, so each pass makes a new one.
        lxw_format *date = workbook_add_format(book);
        format_set_num_format(date, "dd.mm.yyyy");
        for (std::size_t c = 0; c < header.size(); ++c) {
            if (textColumn[c])
                worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), 35, nullptr);
            worksheet_write_string(sheet, 0, lxw_col_t(c), header[c].constData(), nullptr);
        }
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t c = 0; c < rows[r].size(); ++c) {
                const TPaymentsBenchCell &cell = rows[r][c];
                // Row 0 holds the header, so the first data row, r = 0, goes to row 1.
                const lxw_row_t row = lxw_row_t(r + 1);
                if (cell.kind == 's')
                    worksheet_write_string(sheet, row, lxw_col_t(c), cell.text.constData(), nullptr);
                else if (cell.kind)
                    worksheet_write_number(sheet, row, lxw_col_t(c), cell.number,
                                           cell.kind == 'd' ? date : nullptr);
            }
        // Packs the file and frees the workbook with its sheet and format. It belongs inside the
        // loop, since much of the work of writing is done here.
        workbook_close(book);
    }
}

} // namespace

// No iteration count is given, so the library picks one and may enter the function several times;
// each entry builds its own folders and declaration.
BENCHMARK(BM_PaymentsExportOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaymentsExportBaseline)->Unit(benchmark::kMillisecond);

// BENCHMARK registers under the function's name, so these strings have to follow if a function is
// renamed.
static const TRatioPair s_paymentsExportRatio("payments to excel 999 items x 3 descriptions",
                                              "BM_PaymentsExportOurs", "BM_PaymentsExportBaseline");
