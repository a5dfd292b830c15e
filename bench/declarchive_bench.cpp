// SPDX-License-Identifier: GPL-3.0-or-later
// Ten declarations of 999 goods items written into an archive file and
// loaded back (replacing themselves), beside copying the same rows with
// plain bound statements from the database into a second SQLite file and
// from there into a third.
#include "bench/benchonce.h"
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "data/drivers/sqlitedb.h"
#include "data/schema/schema.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/model/declarchive.h"

#include <QtCore/QFile>

#include <benchmark/benchmark.h>

namespace {

// Fills a workplace database with generated declarations, then times two round trips over the same
// rows. One writes an archive and loads it back into that database; the other copies table by
// table through a fresh intermediate file into a lasting target. Both benchmarks share one lazily
// built object, and the raw one drops it at the end, so it has to run second. The column list that
// leaves out counters serves both the filling and the copying.
constexpr int s_archGoods = 999;
constexpr int s_archDecls = 10;

QString DeclArchBenchNumber(int i)
{
    // The index is padded to five digits after the 03, so 1 gives 10702030/020625/0300001.
    return QStringLiteral("10702030/020625/03%1").arg(i, 5, 10, QLatin1Char('0'));
}

QStringList DeclArchBenchNumbers()
{
    QStringList numbers;
    for (int i = 1; i <= s_archDecls; ++i)
        numbers << DeclArchBenchNumber(i);
    return numbers;
}

// The stored columns of a table other than its counters.
QStringList DeclArchBenchColumns(const TSchemaTable &st)
{
    QStringList names;
    for (const TSchemaColumn &c : st.columns)
        if (c.Stored() && c.type != ftAutoInc)
            names << c.name;
    return names;
}

// The goods tables hold a row per goods item, Decl and decl_reg one; every
// column gets a value of its type.
void DeclArchBenchFill(TSqlConnection &db)
{
    const struct
    {
        const char *table;
        int rows;
    } tables[] = {
        {"Decl", 1},           {"decl_reg", 1},           {"Doblist", s_archGoods}, {"DCLDINFO", s_archGoods},
        {"TOVG", s_archGoods}, {"Decl_g44", s_archGoods}, {"PK", s_archGoods}};
    // One transaction for the whole fill. SQLite would otherwise commit each of the 49,970 inserts
    // separately: ten declarations with 2 single rows and 5 * 999 goods rows.
    db.Begin();
    for (const auto &t : tables) {
        // The result is used directly, so a name in the list above has to exist in the declaration
        // schema.
        const TSchemaTable *st = TSchema::Declaration().FindTable(QLatin1String(t.table));
        const QStringList columns = DeclArchBenchColumns(*st);
        QStringList quoted, marks;
        for (const QString &c : columns) {
            quoted << QuotedSqlName(c);
            marks << QStringLiteral("?");
        }
        const QString insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                   .arg(QuotedSqlName(st->name), quoted.join(u','), marks.join(u','));
        for (const QString &nd : DeclArchBenchNumbers())
            for (int row = 1; row <= t.rows; ++row) {
                QVariantList values;
                for (const QString &c : columns) {
                    const TSchemaColumn *col = st->FindColumn(c);
                    // The tests by name come before those by type, otherwise ND would get a
                    // generated text instead of the declaration number. Values depend only on the
                    // row: row 3 gives 3 for an integer, 4.5 for a float, false for a boolean and
                    // v3 for text.
                    if (c.compare(u"ND", Qt::CaseInsensitive) == 0)
                        values << nd;
                    else if (c.compare(u"BLOCK", Qt::CaseInsensitive) == 0 ||
                             c.compare(u"DELETED", Qt::CaseInsensitive) == 0)
                        values << QVariant(); // neither blocked nor deleted
                    else if (col->type == ftSmallint || col->type == ftInteger || col->type == ftLargeint ||
                             col->type == ftWord)
                        values << row;
                    else if (col->type == ftFloat || col->type == ftCurrency)
                        values << row * 1.5;
                    else if (col->type == ftDate || col->type == ftDateTime)
                        values << QDate(2025, 6, 2);
                    else if (col->type == ftBoolean)
                        values << (row % 2 == 0);
                    else
                        values << QStringLiteral("v%1").arg(row);
                }
                db.Execute(insert, values);
            }
    }
    db.Commit();
}

class TDeclArchiveBench
{
    TBenchDmWorkplace m_wp; // first made, last gone

public:
    TDeclArchiveBench()
    {
        dm = m_wp.dm.get();
        // The workplace's own SQLite file, which the fill below and runRaw open through separate
        // connections.
        source = m_wp.config->ReadString(QStringLiteral("Databases\\Данные"), QStringLiteral("sqlite.file"),
                                         QString());
        {
            // The inner scope closes this connection before Decl is reopened.
            TSqliteConnection c(source, TSqliteOpenOptions{});
            DeclArchBenchFill(c);
        }
        // The rows were written behind the data module's back, so Decl is closed and opened again
        // to start from the filled file.
        dm->Decl->Close();
        dm->Decl->Open();
        TSqliteOpenOptions o;
        o.create = true;
        // Kept for the life of the object, so from the second run on runRaw finds the previous
        // rows here and has to replace them.
        target = std::make_unique<TSqliteConnection>(m_wp.path(QStringLiteral("raw-target.db3")), o);
        CreateSchemaTables(*target, TSchema::Declaration(), QStringLiteral("Данные"));
    }

    void runOurs()
    {
        // The same path is used on each run. Both results are checked, so a write or load that
        // failed can't pass for a fast one.
        const QString file = m_wp.path(QStringLiteral("ten.zrnx"));
        if (!WriteDeclArchive(file, DeclArchBenchNumbers()))
            throw EZRNError(QStringLiteral("the archive was not written"));
        const TDeclArchiveLoad load = LoadDeclArchive(file, 0);
        if (load.loaded.size() != s_archDecls)
            throw EZRNError(QStringLiteral("the archive did not load"));
    }
    // The rows of every table with an ND column, copied into a new file and
    // from there into the target (the declarations there replaced).
    void runRaw()
    {
        const QString middle = m_wp.path(QStringLiteral("raw-middle.db3"));
        // A file left by the previous iteration would already hold the tables and rows, and the
        // copy into it runs without deleting first.
        QFile::remove(middle);
        TSqliteConnection from(source, TSqliteOpenOptions{});
        TSqliteOpenOptions o;
        o.create = true;
        TSqliteConnection between(middle, o);
        CreateSchemaTables(between, TSchema::Declaration(), QStringLiteral("Данные"));
        copy(from, between, false);
        copy(between, *target, true);
    }
    void copy(TSqlConnection &from, TSqlConnection &to, bool replace)
    {
        to.Begin();
        for (const TSchemaTable &st : TSchema::Declaration().Tables()) {
            const TSchemaColumn *nd = st.FindColumn(QStringLiteral("ND"));
            // Only tables of this database with a stored ND column can be selected by declaration.
            // That takes in tables the fill never touched; they are queried too and yield no rows.
            if (st.database != u"Данные" || !nd || !nd->Stored())
                continue;
            QStringList quoted, marks;
            for (const QString &c : DeclArchBenchColumns(st)) {
                quoted << QuotedSqlName(c);
                marks << QStringLiteral("?");
            }
            const QString table = QuotedSqlName(st.name);
            const QString insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                       .arg(table, quoted.join(u','), marks.join(u','));
            const QString select =
                QStringLiteral("SELECT %1 FROM %2 WHERE \"ND\" = ?").arg(quoted.join(u','), table);
            for (const QString &number : DeclArchBenchNumbers()) {
                // On the first run the target is empty and this deletes nothing; later it clears
                // the declaration's old rows, which would otherwise pile up.
                if (replace)
                    to.Execute(QStringLiteral("DELETE FROM %1 WHERE \"ND\" = ?").arg(table), {number});
                // Each row is inserted as it arrives, without being collected first. It can be
                // bound unchanged because the select and the insert are built from the same column
                // list.
                from.Query(select, {number}, [&](const QVariantList &row) { to.Execute(insert, row); });
            }
        }
        to.Commit();
    }

    Tdm *dm = nullptr; // borrowed from the workplace
    // Path of the database file, not a connection; runRaw opens it anew each time, inside the
    // measured time.
    QString source;
    std::unique_ptr<TSqlConnection> target;
};

std::unique_ptr<TDeclArchiveBench> &declArchiveBench()
{
    return BenchOnce<TDeclArchiveBench>();
}

void BM_DeclArchive(benchmark::State &state)
{
    TDeclArchiveBench &b = *declArchiveBench();
    for (auto _ : state)
        b.runOurs();
}

void BM_DeclArchiveRaw(benchmark::State &state)
{
    TDeclArchiveBench &b = *declArchiveBench();
    for (auto _ : state)
        b.runRaw();
    declArchiveBench().reset(); // the last step: the user folders come back
}

// Registered ahead of the raw half, which destroys the shared object when it finishes.
BENCHMARK(BM_DeclArchive)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DeclArchiveRaw)->Unit(benchmark::kMillisecond)->Iterations(3);

const TRatioPair s_declArchiveRatio("declaration archive, ten of 999 goods items (goal: within 3x)",
                                    "BM_DeclArchive", "BM_DeclArchiveRaw");

} // namespace
