// SPDX-License-Identifier: GPL-3.0-or-later
// The DTS archive of a declaration of 999 goods items: saving its sheets into
// the archive and loading them back through the secondary documents' module,
// beside the same rows copied into archive tables and back with plain bound
// statements on a database of the same tables (SQLite).
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "data/client/cdsquery.h"
#include "data/drivers/sqlitedb.h"
#include "data/schema/schema.h"
#include "declaration/model/dd.h"
#include "platform/db/field.h"

#include <benchmark/benchmark.h>

namespace {

// Times saving a declaration's value sheets into an archive and loading them back, through the
// document module and through plain SQL. Each benchmark builds its own TDtsArchiveBench, which
// fills the module's tables and a raw database with matching rows under one declaration number. A
// save has to come before each load, and the goods are changed in between so that the load has
// something to restore. Building the object, and the save and change before a load, stay outside
// the timing.
constexpr int s_dtsGoods = 999;
// The sheets copied whole in both directions by the raw side. Only the first three receive rows
// here; the other four stay empty and cost just their statements. Doblist is absent because a load
// updates its rows instead of replacing them.
const char *const s_dtsSheets[] = {"Dts", "Dts_dob", "Dts_GG", "DtsDInfo", "DtsGInfo", "DTSGDets", "DtsAddr"};

// Inherits the workplace, so the member raw is destroyed, and its file closed, before the
// workplace itself goes.
class TDtsArchiveBench : public TBenchDmWorkplace
{
public:
    TDtsArchiveBench()
    {
        dm->Decl->Open();
        dm->Decl->Append();
        dm->Decl->Post();
        // The number is read back from the posted declaration. Both fills use it as their key, so
        // this must precede them.
        nd = dm->Decl->FieldByName(QStringLiteral("ND"))->AsString();
        fillOurs();

        TSqliteOpenOptions o;
        o.create = true;
        raw = std::make_unique<TSqliteConnection>(path(QStringLiteral("raw.db3")), o);
        CreateSchemaTables(*raw, TSchema::Declaration(), QStringLiteral("Данные"));
        fillRaw();
    }

    // The customs value declaration's main sheet, a goods sheet and a cost
    // row per goods item, and the goods items with their method boxes.
    void fillOurs()
    {
        // Opens a table and appends count rows in one batch. The helper sets ND, and fill sets the
        // remaining fields from the row number, which runs from 1 to count.
        const auto rows = [this](TcdsTable *t, int count, const std::function<void(int)> &fill) {
            t->Open();
            t->BeginBatchPost();
            for (int g = 1; g <= count; ++g) {
                t->Append();
                t->FieldByName(QStringLiteral("ND"))->SetAsString(nd);
                fill(g);
                t->Post();
            }
            t->EndBatchPost();
        };
        rows(dm->dts, 1, [this](int) { field(dm->dts, "Form")->SetAsString(QStringLiteral("1")); });
        rows(dm->dts_dob, s_dtsGoods, [this](int g) { field(dm->dts_dob, "D32")->SetAsInteger(g); });
        rows(dm->DTS_GG, s_dtsGoods, [this](int g) {
            field(dm->DTS_GG, "G32")->SetAsInteger(g);
            field(dm->DTS_GG, "NPOZ")->SetAsString(QStringLiteral("11"));
            field(dm->DTS_GG, "VALKOD")->SetAsString(QStringLiteral("840"));
        });
        rows(dm->Doblist, s_dtsGoods, [this](int g) {
            field(dm->Doblist, "G32")->SetAsInteger(g);
            field(dm->Doblist, "G451")->SetAsString(QStringLiteral("1"));
            field(dm->Doblist, "G33")->SetAsString(QStringLiteral("8471300000"));
        });
        // The filled tables are closed again, so the timed steps do not begin with them open.
        for (TcdsTable *t : {dm->dts, dm->dts_dob, dm->DTS_GG, dm->Doblist})
            t->Close();
    }
    // The same rows in the plain database, and an archive table beside each sheet.
    void fillRaw()
    {
        raw->Begin();
        raw->Execute(QStringLiteral("INSERT INTO \"Dts\" (\"ND\", \"Form\") VALUES (?, '1')"), {nd});
        for (int g = 1; g <= s_dtsGoods; ++g) {
            raw->Execute(QStringLiteral("INSERT INTO \"Dts_dob\" (\"ND\", \"D32\") VALUES (?, ?)"), {nd, g});
            raw->Execute(
                QStringLiteral("INSERT INTO \"Dts_GG\" (\"ND\", \"G32\", \"NPOZ\", \"VALKOD\") VALUES "
                               "(?, ?, '11', '840')"),
                {nd, g});
            raw->Execute(QStringLiteral("INSERT INTO \"Doblist\" (\"ND\", \"G32\", \"G451\", \"G33\") VALUES "
                                        "(?, ?, '1', '8471300000')"),
                         {nd, g});
        }
        // WHERE 0 selects nothing, so the new table gets the columns but no rows, and no keys or
        // indexes either. %1 stands twice in the text and one arg() fills both places.
        for (const char *sheet : s_dtsSheets)
            raw->Execute(QStringLiteral("CREATE TABLE \"%1_arc\" AS SELECT * FROM \"%1\" WHERE 0")
                             .arg(QLatin1String(sheet)));
        raw->Execute(QStringLiteral("CREATE TABLE \"Doblist_arc\" AS SELECT * FROM \"Doblist\" WHERE 0"));
        raw->Commit();
    }

    // The goods items' method boxes change between a save and its load, so
    // that the load writes each of them back.
    void changeGoods()
    {
        // Sets G451 from '1' to '6' in both databases, while the archive keeps '1'. Without this a
        // load would write back values that are already there.
        const QString sql = QStringLiteral("UPDATE \"Doblist\" SET \"G451\" = '6' WHERE \"ND\" = :ND");
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm->Doblist);
        q->ConvertQuotes = false;
        q->SetSQLText(sql);
        q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
        q->ExecSQL();
        // replace() changes the string it is called on, hence the copy of the constant text; the
        // raw side binds by position and takes a question mark for the name.
        raw->Execute(QString(sql).replace(QStringLiteral(":ND"), QStringLiteral("?")), {nd});
    }

    void saveOurs() { dd->SaveDtsArchive(); }
    void loadOurs() { dd->LoadDts(); }

    void saveRaw()
    {
        raw->Begin();
        // Earlier archive rows of this declaration are replaced, so repeated saves keep the
        // archive at the same size. All copies share one transaction.
        for (const char *sheet : s_dtsSheets)
            copyRows(QLatin1String(sheet), QLatin1String(sheet) + QStringLiteral("_arc"), true);
        copyRows(QStringLiteral("Doblist"), QStringLiteral("Doblist_arc"), true);
        raw->Commit();
    }
    // Moves the sheets back and updates the goods items, returning the summed results of the goods
    // updates. The sheets' archive rows are deleted as they are loaded, so another load needs
    // another save first.
    int loadRaw()
    {
        raw->Begin();
        for (const char *sheet : s_dtsSheets) {
            const QString name = QLatin1String(sheet);
            raw->Execute(QStringLiteral("DELETE FROM \"%1\" WHERE \"ND\" = ?").arg(name), {nd});
            // No replacing is asked for, because the statement above has just removed the live
            // rows.
            copyRows(name + QStringLiteral("_arc"), name, false);
            raw->Execute(QStringLiteral("DELETE FROM \"%1_arc\" WHERE \"ND\" = ?").arg(name), {nd});
        }
        QList<QVariantList> goods;
        // The goods are collected first and written afterwards. G32 is read as the key of each
        // update, and the three other columns are put back into the existing row.
        raw->Query(QStringLiteral("SELECT \"G32\", \"G451\", \"G452\", \"IsDTS\" FROM \"Doblist_arc\" WHERE "
                                  "\"ND\" = ?"),
                   {nd}, [&goods](const QVariantList &row) { goods.append(row); });
        int written = 0;
        for (const QVariantList &g : std::as_const(goods))
            written +=
                raw->Execute(QStringLiteral("UPDATE \"Doblist\" SET \"G451\" = ?, \"G452\" = ?, \"IsDTS\" = "
                                            "? WHERE \"ND\" = ? AND \"G32\" = ?"),
                             {g[1], g[2], g[3], nd, g[0]});
        raw->Commit();
        return written;
    }

    std::unique_ptr<TSqlConnection> raw;
    QString nd;

private:
    static TField *field(TcdsTable *t, const char *name) { return t->FieldByName(QLatin1String(name)); }
    // The declaration's rows of one table into another of the same columns
    // (replacing those there with `replace`).
    void copyRows(const QString &from, const QString &to, bool replace)
    {
        // Clearing the target first keeps a second copy from doubling the rows.
        if (replace)
            raw->Execute(QStringLiteral("DELETE FROM \"%1\" WHERE \"ND\" = ?").arg(to), {nd});
        QStringList columns;
        QList<QVariantList> rows;
        // The rows travel through the program and are inserted one by one. The query also reports
        // its column names, so the helper works for any table without a list of fields.
        raw->Query(
            QStringLiteral("SELECT * FROM \"%1\" WHERE \"ND\" = ?").arg(from), {nd},
            [&rows](const QVariantList &row) { rows.append(row); }, &columns);
        QStringList quoted, marks;
        for (const QString &c : std::as_const(columns)) {
            quoted << u'"' + c + u'"';
            marks << QStringLiteral("?");
        }
        // For columns ND and Form copied to Dts_arc this gives INSERT INTO "Dts_arc" ("ND",
        // "Form") VALUES (?, ?). Names and marks come from the same list, so the values of a row
        // bind in the right order. With no rows the text is built but never run.
        const QString insert =
            QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                .arg(to, quoted.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        for (const QVariantList &row : std::as_const(rows))
            raw->Execute(insert, row);
    }
};

// Each step makes a workplace of its own, gone at its end: none outlives the
// application, whichever steps a run picks.
void BM_DtsArchiveSave(benchmark::State &state)
{
    // Built before the loop, so the filling of 999 goods items is not measured.
    TDtsArchiveBench b;
    for (auto _ : state)
        b.saveOurs();
}

void BM_DtsArchiveSaveRaw(benchmark::State &state)
{
    TDtsArchiveBench b;
    for (auto _ : state)
        b.saveRaw();
}

void BM_DtsArchiveLoad(benchmark::State &state)
{
    TDtsArchiveBench b;
    for (auto _ : state) {
        state.PauseTiming();
        // The order counts: the save must archive '1' before changeGoods writes '6'. The load
        // brings '1' back, so each iteration starts from the same state.
        b.saveOurs();
        b.changeGoods();
        state.ResumeTiming();
        b.loadOurs();
    }
}

void BM_DtsArchiveLoadRaw(benchmark::State &state)
{
    TDtsArchiveBench b;
    for (auto _ : state) {
        state.PauseTiming();
        // Repeated for each iteration because loadRaw empties the sheet archives.
        b.saveRaw();
        b.changeGoods();
        state.ResumeTiming();
        // Using the returned count keeps the compiler from discarding the result.
        benchmark::DoNotOptimize(b.loadRaw());
    }
}

BENCHMARK(BM_DtsArchiveSave)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DtsArchiveSaveRaw)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DtsArchiveLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DtsArchiveLoadRaw)->Unit(benchmark::kMillisecond)->Iterations(5);

const TRatioPair s_dtsArchiveSave("DTS archive save, 999 goods items", "BM_DtsArchiveSave",
                                  "BM_DtsArchiveSaveRaw");
const TRatioPair s_dtsArchiveLoad("DTS archive load, 999 goods items", "BM_DtsArchiveLoad",
                                  "BM_DtsArchiveLoadRaw");

} // namespace
