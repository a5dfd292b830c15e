// SPDX-License-Identifier: GPL-3.0-or-later
// The journal list window's moves with the open declaration: "Добавить запись"
// "По текущей декларации" on a TIR6 journal from a declaration of 333 and 999
// goods items beside bound INSERTs of the same mapped rows in one transaction;
// the export of a 999-row TIR6 document into the declaration beside plain
// DOBLIST INSERTs of the same items.
#include "bench/benchfixtures.h"
#include "bench/benchonce.h"
#include "bench/benchworkplace.h"
#include "bench/journalbench.h"
#include "bench/ratios.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/drivers/sqlitedb.h"
#include "data/schema/schema.h"
#include "documents/journals/dm_deliverylogs.h"
#include "documents/journals/journalfill.h"
#include "documents/journals/journallist.h"
#include "exchange/goods/goodsinstall.h"
#include "framework/dialogs/dialogservice.h"
#include "platform/db/field.h"
#include "reference/nomenclature/tnvedintf.h"

#include <QtWidgets/QCheckBox>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>

namespace {

// Both sides of each comparison work on one shared fixture that holds two things: the program's
// data module with the journal window, and a separate plain SQLite connection with the same
// tables. Each benchmark empties its target with timing paused, then times either the program's
// own command or the bound statements. The export benchmark fills the journal from the declaration
// before it first empties that declaration, because the journal rows come from there. The last
// benchmark destroys the fixture, so it must stay registered last. The ratio pairs at the end find
// the measurements by their full run names.
QString JlBenchNd(int items)
{
    // The item count is the serial part, padded to seven digits: 333 gives
    // 10702030/010126/0000333. One number therefore serves as both the size and the key of a
    // declaration.
    return QStringLiteral("10702030/010126/%1").arg(items, 7, 10, QChar(u'0'));
}

class TJlBench
{
    TJournalBenchMaker m_maker; // first made, last gone
    TBenchDmWorkplace m_wp;

public:
    TJlBench()
    {
        // Nobody is there to press a button, so questions containing either text are answered with
        // yes. Other messages go to stderr, where they can be noticed, and get OK. The handler
        // that was set before is kept for the destructor.
        m_messages = SetTaskMessageHandler([](TTaskMessage &m) {
            if (m.text.contains(QStringLiteral("Стереть имеющиеся")) ||
                m.text.contains(QStringLiteral("Выгрузить")))
                return idYes;
            std::fprintf(stderr, "message: %s\n", qPrintable(m.text));
            return idOk;
        });
        logs = dmDeliveryLogs;
        if (!logs)
            throw std::runtime_error("no journal module");
        dm->Decl->Open();
        // Both declarations are made once, up front; the fills only move between them with
        // LocateDecl.
        for (const int items : {333, 999})
            declare(items);
        TSqliteOpenOptions o;
        o.create = true;
        raw = std::make_unique<TSqliteConnection>(m_wp.path(QStringLiteral("raw.db3")), o);
        // The raw side needs the same table and column names, since its statements write to tir6,
        // Tir6_d and Doblist.
        CreateSchemaTables(*raw, TSchema::Declaration(), QStringLiteral("Данные"));
        window = std::make_unique<TfmMagaz>(nullptr, 1);
        window->PostDeferredUpdate();
        window->CheckBox1->setChecked(true);
        BenchSettleSettings();
    }
    ~TJlBench()
    {
        // The window goes first, while the answering handler is still installed; only then is the
        // former handler put back.
        window.reset();
        SetTaskMessageHandler(m_messages);
        raw.reset();
    }

    // Makes one declaration: its Decl and decl_reg rows go through the datasets, its goods items
    // straight in by SQL. G181 is set on Decl only, to the same value that fillRaw writes into
    // N_TR.
    void declare(int items)
    {
        const QString nd = JlBenchNd(items);
        dm->PushChangeLock(true);
        for (TcdsTable *t : {dm->Decl, dm->decl_reg}) {
            t->Append();
            t->FieldByName(QStringLiteral("ND"))->SetAsString(nd);
            if (t == dm->Decl)
                t->FieldByName(QStringLiteral("G181"))->SetAsString(QStringLiteral("А111АА"));
            t->Post();
        }
        dm->PopChangeLock();
        dm->LocateDecl(nd);
        {
            TBenchDataFile file(m_wp, nd);
            // The values follow from the item number: item 2 gets G35 = 3.5 and G42 = 20.
            // exportRaw is later fed rows computed by the same formulas, so a change here belongs
            // in BM_JournalExportToDeclRaw too.
            for (int g32 = 1; g32 <= items; ++g32)
                file.Exec(
                    "INSERT INTO \"Doblist\" (\"ND\", \"G32\", \"G33\", \"G312\", \"G35\", \"G42\", "
                    "\"G315A\", \"G41A\", \"G34\") VALUES (?1, ?2, '8703219090', ?3, ?4, ?5, 1, '796', 'DE')",
                    [g32](sqlite3_stmt *s) {
                        sqlite3_bind_int(s, 2, g32);
                        const QByteArray name = QStringLiteral("Товар %1").arg(g32).toUtf8();
                        // SQLITE_TRANSIENT makes SQLite copy the text at once. The byte array dies
                        // when this lambda returns, so a pointer to it would dangle by the time
                        // the statement runs.
                        sqlite3_bind_text(s, 3, name.constData(), -1, SQLITE_TRANSIENT);
                        sqlite3_bind_double(s, 4, 1.5 + g32);
                        sqlite3_bind_double(s, 5, 10.0 * g32);
                    });
            file.Finish({dm->Doblist});
        }
    }

    // Empties the journal on both sides, goods rows before headers, whichever side is about to be
    // timed. Without it the rows of earlier iterations would pile up and the row count check would
    // fail.
    void clearJournal()
    {
        for (TcdsTable *t : {logs->Tir6_D, logs->Tir6}) {
            std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(t);
            q->ConvertQuotes = false;
            q->SetSQLText(QStringLiteral("DELETE FROM \"%1\"").arg(t->TableName));
            q->ExecSQL();
        }
        // The deletes went past the datasets as SQL, so both are refreshed before the next fill
        // uses them.
        logs->Tir6->RefreshTable(false);
        logs->Tir6_D->RefreshTable(false);
        raw->Execute(QStringLiteral("DELETE FROM \"Tir6_d\""));
        raw->Execute(QStringLiteral("DELETE FROM \"tir6\""));
    }

    // The button works on the current declaration, so it has to be located first. That move is
    // timed, as it is in fillRaw.
    void fillOurs(int items)
    {
        dm->LocateDecl(JlBenchNd(items));
        window->SpeedButton8Click();
    }

    // The rows the fill maps, from the items as the module holds them.
    void fillRaw(int items)
    {
        dm->LocateDecl(JlBenchNd(items));
        // The stamp ties the goods rows to their header. It can be the same in each iteration
        // because clearJournal removes the earlier rows first.
        const QString stamp = QStringLiteral("2026-01-01 10:00:00.123");
        // One transaction for the header and all goods rows; otherwise SQLite would commit, and
        // sync, after each INSERT.
        raw->Begin();
        raw->Execute(
            QStringLiteral(
                "INSERT INTO \"tir6\" (\"TIMESTAMP\", \"ND\", \"N_TR\", \"G05\") VALUES (?1, ?2, ?3, ?4)"),
            {stamp, JlBenchNd(items), QStringLiteral("А111АА"), items});
        TcdsTable *d = dm->Doblist;
        const auto text = [d](const char *name) { return d->FieldByName(QLatin1String(name))->AsString(); };
        // Reading the items from the dataset is part of the measured time. G315A goes to G315,
        // G41A to G317C and G34 to KODS_PT, while G221 is the constant 840 for each row.
        for (d->First(); !d->Eof(); d->Next())
            raw->Execute(
                QStringLiteral("INSERT INTO \"Tir6_d\" (\"TIMESTAMP\", \"G32\", \"G33\", \"G312\", \"G35\", "
                               "\"G42\", \"G221\", \"G315\", \"G317C\", \"KODS_PT\") "
                               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"),
                {stamp, text("G32"), text("G33"), text("G312"), text("G35"), text("G42"),
                 QStringLiteral("840"), text("G315A"), text("G41A"), text("G34")});
        raw->Commit();
    }

    // The declaration of 999 items emptied, as the export's own first step would.
    void emptyDeclaration()
    {
        // The declaration must be current before the DELETE, which has no WHERE clause and empties
        // the whole table behind Doblist.
        dm->LocateDecl(JlBenchNd(999));
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm->Doblist);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("DELETE FROM \"%1\"").arg(dm->Doblist->TableName));
        q->ExecSQL();
        dm->Doblist->RefreshTable(false);
        raw->Execute(QStringLiteral("DELETE FROM \"Doblist\""));
    }

    void exportOurs() { ExportJournalToDecl(1, logs->Tir6, logs->Tir6_D); }

    // Each row holds nine values in the order of the columns, since they are bound by position to
    // ?1 through ?9.
    void exportRaw(const QList<QVariantList> &rows)
    {
        raw->Begin();
        for (const QVariantList &row : rows)
            raw->Execute(QStringLiteral(
                             "INSERT INTO \"Doblist\" (\"ND\", \"G32\", \"G33\", \"G312\", \"G35\", \"G42\", "
                             "\"G315A\", \"G41A\", \"G34\") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"),
                         row);
        raw->Commit();
    }

    // Points to the global journal module; the fixture does not own it.
    TdmDeliveryLogs *logs = nullptr;
    std::unique_ptr<TSqliteConnection> raw;
    std::unique_ptr<TfmMagaz> window;

private:
    TTaskMessageHandler m_messages;
};

// Returns the holder by reference, so that the last benchmark can destroy the fixture through it.
std::unique_ptr<TJlBench> &jlBench()
{
    return BenchOnce<TJlBench>();
}

void BM_JournalFromDecl(benchmark::State &state)
{
    TJlBench &b = *jlBench();
    for (auto _ : state) {
        state.PauseTiming();
        b.clearJournal();
        state.ResumeTiming();
        b.fillOurs(int(state.range(0)));
    }
    // Checks the state left by the last iteration: exactly as many goods rows as the declaration
    // has items, 333 or 999.
    if (b.logs->Tir6_D->RecordCount() != state.range(0))
        state.SkipWithError("the goods rows are not all there");
}

void BM_JournalFromDeclRaw(benchmark::State &state)
{
    TJlBench &b = *jlBench();
    for (auto _ : state) {
        state.PauseTiming();
        b.clearJournal();
        state.ResumeTiming();
        b.fillRaw(int(state.range(0)));
    }
}

void BM_JournalExportToDecl(benchmark::State &state)
{
    TJlBench &b = *jlBench();
    b.clearJournal();
    // Must come before the loop: the first emptyDeclaration removes the items this fill reads. The
    // journal rows then serve all iterations.
    b.fillOurs(999);
    for (auto _ : state) {
        state.PauseTiming();
        b.emptyDeclaration();
        state.ResumeTiming();
        b.exportOurs();
    }
    // The declaration was emptied before each export, so 999 items here can only come from the
    // last one.
    if (dm->Doblist->RecordCount() != 999)
        state.SkipWithError("the goods items are not all there");
}

void BM_JournalExportToDeclRaw(benchmark::State &state)
{
    TJlBench &b = *jlBench();
    QList<QVariantList> rows;
    // The rows are built before the loop, so formatting the names and keys is not timed, only the
    // binding and inserting.
    for (int g32 = 1; g32 <= 999; ++g32)
        rows.append({JlBenchNd(999), g32, QStringLiteral("8703219090"), QStringLiteral("Товар %1").arg(g32),
                     1.5 + g32, 10.0 * g32, 1, QStringLiteral("796"), QStringLiteral("DE")});
    for (auto _ : state) {
        state.PauseTiming();
        b.emptyDeclaration();
        state.ResumeTiming();
        b.exportRaw(rows);
    }
    jlBench().reset(); // the last step: the user folders come back
}

// The argument and the iteration count become part of the run name, as in
// BM_JournalFromDecl/999/iterations:3. Changing Iterations here means changing the names in the
// ratio pairs below.
BENCHMARK(BM_JournalFromDecl)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JournalFromDeclRaw)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JournalExportToDecl)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JournalExportToDeclRaw)->Unit(benchmark::kMillisecond)->Iterations(3);
const TRatioPair s_jlFillRatio("journal document from a declaration of 999 items (Sqlite)",
                               "BM_JournalFromDecl/999/iterations:3",
                               "BM_JournalFromDeclRaw/999/iterations:3");
// Sets the program's fill against itself at two sizes: 999 / 333 = 3, so time growing in line with
// the items gives about 3, and a clearly larger figure means it grows faster.
const TRatioPair s_jlLinearRatio("journal document from the declaration 999 items / 333 items",
                                 "BM_JournalFromDecl/999/iterations:3",
                                 "BM_JournalFromDecl/333/iterations:3");
const TRatioPair s_jlExportRatio("journal document of 999 rows into the declaration (Sqlite)",
                                 "BM_JournalExportToDecl/iterations:3",
                                 "BM_JournalExportToDeclRaw/iterations:3");

} // namespace
