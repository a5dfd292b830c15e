// SPDX-License-Identifier: GPL-3.0-or-later
// The copy of a declaration of 999 goods items with a row of every group
// (goods rows per goods item), every group chosen, beside inserting the same
// rows with plain bound statements in one transaction on a database of the
// same tables.
#include "bench/benchonce.h"
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "data/drivers/sqlitedb.h"
#include "data/schema/schema.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/model/dd.h"
#include "declaration/model/declcopy.h"
#include "platform/db/field.h"

#include <benchmark/benchmark.h>

namespace {

// Times two ways of duplicating one declaration in SQLite. A shared fixture puts the same rows
// under one number into the workplace database and into a second one, raw.db3. The first benchmark
// runs TDeclCopy through the data module; the second selects the rows of that number and inserts
// them again with bound statements. Filling and raw copying both take their columns from the
// schema. The raw benchmark has to run last, because it destroys the shared fixture after its
// loop.
constexpr int s_copyGoods = 999;
// The source number. Raw copies have 02 instead of 01 after the last slash, so selecting by this
// number never picks them up.
const QString s_copyNd = QStringLiteral("10702030/020625/0100077");

// The tables of the fixture: those with one row per goods item, then those with one row.
const QStringList &DeclCopyBenchGoodsTables()
{
    // With Decl and the twelve single-row tables this gives at most 14 * 999 + 12 + 1 = 13999
    // rows. A name that the schema lacks or keeps in another database is skipped, both when
    // filling and when copying.
    static const QStringList s_tables{
        QStringLiteral("Doblist"),  QStringLiteral("DoblistCC"), QStringLiteral("DCLMARKS"),
        QStringLiteral("DCLDINFO"), QStringLiteral("PK"),        QStringLiteral("TOVG"),
        QStringLiteral("TOVG_SN"),  QStringLiteral("TOVG_G44"),  QStringLiteral("IPODT"),
        QStringLiteral("Decl_g44"), QStringLiteral("Decl_avt"),  QStringLiteral("Decl_g40"),
        QStringLiteral("Dts_dob"),  QStringLiteral("CardTs")};
    return s_tables;
}
const QStringList &DeclCopyBenchSingleTables()
{
    static const QStringList s_tables{
        QStringLiteral("decl_reg"), QStringLiteral("Decl_dkd"), QStringLiteral("DCL_CID"),
        QStringLiteral("DCL_CIM"),  QStringLiteral("DECL_G52"), QStringLiteral("DECL_G50"),
        QStringLiteral("DTS"),      QStringLiteral("Opis"),     QStringLiteral("opis_h"),
        QStringLiteral("TTN"),      QStringLiteral("CMR"),      QStringLiteral("Pasport")};
    return s_tables;
}

// Derives a value of the column's type from the row number, so that numeric, text and GUID keys
// differ from row to row. Booleans and dates are the same for each seed and cannot tell rows
// apart.
QVariant DeclCopyBenchValue(const TSchemaColumn &c, int seed)
{
    switch (c.type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint:
        return seed;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
        return double(seed);
    case ftBoolean:
        return true;
    case ftDate:
    case ftDateTime:
        return QDate(2025, 6, 2);
    case ftGuid:
        // The seed is padded to twelve digits to keep the GUID shape: 7 ends in 000000000007.
        return QStringLiteral("00000000-0000-0000-0000-%1").arg(seed, 12, 10, QLatin1Char('0'));
    default:
        return QString::number(seed);
    }
}

// The rows of the fixture on one connection: ND, the keys and a text column of each.
void DeclCopyBenchFill(TSqlConnection &c, const QString &database)
{
    // Builds one INSERT per table from the schema and runs it once per row, with g as both row
    // number and seed.
    const auto fill = [&](const QString &name, int rows) {
        const TSchemaTable *st = TSchema::Declaration().FindTable(name);
        if (!st || st->database != database)
            return;
        QStringList columns, marks;
        QList<const TSchemaColumn *> used;
        const QStringList keys = st->KeyFields();
        // Only the key columns, ND and G32 are filled; the rest stay out of the INSERT.
        // Autoincrement columns are left to the database.
        for (const TSchemaColumn &col : st->columns)
            if (col.Stored() && col.type != ftAutoInc &&
                (keys.contains(col.name, Qt::CaseInsensitive) ||
                 col.name.compare(u"ND", Qt::CaseInsensitive) == 0 ||
                 col.name.compare(u"G32", Qt::CaseInsensitive) == 0)) {
                columns << QuotedSqlName(col.name);
                marks << QStringLiteral("?%1").arg(marks.size() + 1);
                // Runs parallel to columns and marks, so the values bound below come in the order
                // of the placeholders.
                used << &col;
            }
        const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(QuotedSqlName(st->name), columns.join(u','), marks.join(u','));
        for (int g = 1; g <= rows; ++g) {
            QVariantList values;
            // ND is the same in all rows, which ties them to one declaration; the other columns
            // take g, so G32 runs from 1 to 999 in a goods table.
            for (const TSchemaColumn *col : std::as_const(used))
                values << (col->name.compare(u"ND", Qt::CaseInsensitive) == 0 ? QVariant(s_copyNd)
                                                                              : DeclCopyBenchValue(*col, g));
            c.Execute(sql, values);
        }
    };
    // One transaction around all tables spares a commit per row.
    c.Begin();
    fill(QStringLiteral("Decl"), 1);
    for (const QString &t : DeclCopyBenchGoodsTables())
        fill(t, s_copyGoods);
    for (const QString &t : DeclCopyBenchSingleTables())
        fill(t, 1);
    c.Commit();
}

class TDeclCopyBench
{
    TBenchDmWorkplace m_wp; // first made, last gone

public:
    TDeclCopyBench()
    {
        dm = m_wp.dm.get();
        const QString file = m_wp.config->ReadString(QStringLiteral("Databases\\Данные"),
                                                     QStringLiteral("sqlite.file"), QString());
        {
            // A connection of its own, closed at the end of this block, before the data module
            // reads the table again.
            TSqliteConnection c(file, TSqliteOpenOptions{});
            DeclCopyBenchFill(c, QStringLiteral("Данные"));
        }
        // The rows were written past the open dataset, so it is reopened to load them.
        dm->Decl->Close();
        dm->Decl->Open();
        TSqliteOpenOptions o;
        o.create = true;
        raw = std::make_unique<TSqliteConnection>(m_wp.path(QStringLiteral("raw.db3")), o);
        // Only the tables of this one database are created, which is why filling and runRaw check
        // st->database before they touch a table.
        CreateSchemaTables(*raw, TSchema::Declaration(), QStringLiteral("Данные"));
        DeclCopyBenchFill(*raw, QStringLiteral("Данные"));
    }
    ~TDeclCopyBench() { raw.reset(); }

    void runOurs()
    {
        // TDeclCopy is given no number, so the source is chosen by positioning the data module,
        // anew for each run.
        dm->LocateDecl(s_copyNd);
        TDeclCopyHooks hooks;
        hooks.IsSelected = [](const QString &) { return true; };
        TDeclCopy copy(hooks);
        copy.Run();
    }
    // Every row of the declaration read and written again under a new number.
    void runRaw()
    {
        // The counter keeps the numbers of successive copies apart: the first is
        // 10702030/020625/0200001, the second ends in 0200002.
        const QString nd = QStringLiteral("10702030/020625/02%1").arg(++rawCopies, 5, 10, QLatin1Char('0'));
        raw->Begin();
        QStringList tables{QStringLiteral("Decl")};
        tables << DeclCopyBenchGoodsTables() << DeclCopyBenchSingleTables();
        for (const QString &name : std::as_const(tables)) {
            const TSchemaTable *st = TSchema::Declaration().FindTable(name);
            if (!st || st->database != u"Данные")
                continue;
            QStringList columns, marks;
            // Position of ND within the selected columns. Each table copied here must have that
            // column, as both the SELECT and the replacement below depend on it.
            int ndAt = -1;
            // Unlike the filling, this takes all stored columns, empty ones included.
            // Autoincrement values are left out so that the copy gets new ones.
            for (const TSchemaColumn &col : st->columns)
                if (col.Stored() && col.type != ftAutoInc) {
                    if (col.name.compare(u"ND", Qt::CaseInsensitive) == 0)
                        ndAt = int(columns.size());
                    columns << QuotedSqlName(col.name);
                    marks << QStringLiteral("?%1").arg(marks.size() + 1);
                }
            const QString insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                       .arg(QuotedSqlName(st->name), columns.join(u','), marks.join(u','));
            // The rows are collected before the first insert, so the table is not read and written
            // at the same time. Filtering by the source number keeps the work equal in each
            // iteration, though the table grows.
            QList<QVariantList> rows;
            raw->Query(QStringLiteral("SELECT %1 FROM %2 WHERE \"ND\" = ?1")
                           .arg(columns.join(u','), QuotedSqlName(st->name)),
                       {s_copyNd}, [&rows](const QVariantList &row) { rows << row; });
            for (QVariantList &row : rows) {
                row[ndAt] = nd;
                raw->Execute(insert, row);
            }
        }
        raw->Commit();
    }

    Tdm *dm = nullptr; // borrowed from the workplace
    std::unique_ptr<TSqlConnection> raw;
    int rawCopies = 0;
};

// Hands out the pointer itself, not the object, so that the last benchmark can destroy the
// fixture.
std::unique_ptr<TDeclCopyBench> &declCopyBench()
{
    return BenchOnce<TDeclCopyBench>();
}

void BM_DeclCopy(benchmark::State &state)
{
    TDeclCopyBench &b = *declCopyBench();
    for (auto _ : state)
        b.runOurs();
}

void BM_DeclCopyRaw(benchmark::State &state)
{
    TDeclCopyBench &b = *declCopyBench();
    for (auto _ : state)
        b.runRaw();
    // From here on b refers to a destroyed object and must not be used.
    declCopyBench().reset(); // the last step: the user folders come back
}

// Registration order puts the raw benchmark second, as its reset requires. The fixed count limits
// how many copies pile up in the databases.
BENCHMARK(BM_DeclCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DeclCopyRaw)->Unit(benchmark::kMillisecond)->Iterations(3);
const TRatioPair s_declCopyRatio("declaration of 999 goods items copied with every group (Sqlite)",
                                 "BM_DeclCopy", "BM_DeclCopyRaw");

} // namespace
