// SPDX-License-Identifier: GPL-3.0-or-later
// The goods commands of the sheets and the goods list on a declaration of 999
// (and 333) goods items: the places sentence before every name, one column
// copied into all items and the net weights copied, each beside the same rows
// changed by plain bound statements in one transaction on a database of the
// same tables; and 500 of the 999 items deleted from the middle, the later
// ones renumbered in every goods table.
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "data/client/cdsquery.h"
#include "data/drivers/sqlitedb.h"
#include "declaration/windows/dcldocument.h"
#include "declaration/windows/goodsitems.h"
#include "declaration/windows/lstgoods.h"
#include "exchange/goods/goodsinstall.h"
#include "platform/db/field.h"

#include <benchmark/benchmark.h>

#include <map>

namespace {

// Times the goods commands on a declaration in a bench workplace against plain SQL on a second
// SQLite file, raw.db3, filled with the same items. TGoodsBench holds both sides: its constructor
// fills them, the reset and refill methods restore what a pass changed, and the Raw methods do a
// command's work in one transaction. Each benchmark function builds its own TGoodsBench and
// restores the data with the timer paused; the column copy needs no restoring, as it alternates
// between two values. The ratio pairs at the end join the results by their full registered names.
const QString s_goodsNd = QStringLiteral("10702030/020625/0100002");

class TGoodsBench
{
    TBenchDmWorkplace m_wp; // first made, last gone

public:
    // Items are numbered from 1 to count on both sides. MakeDeclaration receives values as a
    // function from item number to field values, while the raw side spells out the same values in
    // its INSERT.
    explicit TGoodsBench(int count) : count(count)
    {
        dm = m_wp.dm.get();
        InstallGoodsMaintenance(); // the goods list's routines as the program installs them at start
        m_wp.MakeDeclaration(s_goodsNd, {{QStringLiteral("G542"), QDate(2025, 6, 2)}}, count, values);

        TSqliteOpenOptions o;
        o.create = true;
        raw = std::make_unique<TSqliteConnection>(m_wp.path(QStringLiteral("raw.db3")), o);
        // The whole declaration schema is created and not just Doblist, because deleteRaw runs
        // over every goods table and Decl.
        CreateSchemaTables(*raw, TSchema::Declaration(), QStringLiteral("Данные"));
        // One transaction for all rows; otherwise SQLite would commit after each INSERT.
        raw->Begin();
        for (int g = 1; g <= count; ++g)
            raw->Execute(
                QStringLiteral("INSERT INTO \"Doblist\" (\"ND\", \"G32\", \"G311\", \"G312C\", \"G38\") "
                               "VALUES (?1, ?2, ?3, ?4, ?5)"),
                {s_goodsNd, g, QString::number(g % 7), QStringLiteral("ТЕЛЕВИЗОРЫ"), 9.5 * g});
        raw->Commit();
    }
    // Closes the raw database while the workplace that gave its path still exists.
    ~TGoodsBench() { raw.reset(); }

    // Item 8 gets G311 "1" (8 modulo 7) and G38 76 (9.5 times 8); the name is the same for all.
    // The raw INSERT statements repeat these expressions, so a change here has to be made there
    // too.
    static QVariantMap values(int g)
    {
        return {{QStringLiteral("G311"), QString::number(g % 7)},
                {QStringLiteral("G312C"), QStringLiteral("ТЕЛЕВИЗОРЫ")},
                {QStringLiteral("G38"), 9.5 * g}};
    }
    // The names and the net weights without pass of the commands, between two measured runs.
    void resetOurs()
    {
        // Writes the plain name back, since the places command builds on the name it finds, and
        // empties G38_2, which the net weights command fills. The lock, the disabled controls and
        // the batch are opened in this order and closed in reverse.
        TcdsTable *goods = dm->Doblist;
        dm->PushChangeLock(true);
        goods->DisableControls();
        goods->BeginBatchPost();
        for (goods->First(); !goods->Eof(); goods->Next()) {
            goods->Edit();
            goods->FieldByName(QStringLiteral("G312C"))->SetAsString(QStringLiteral("ТЕЛЕВИЗОРЫ"));
            goods->FieldByName(QStringLiteral("G38_2"))->Clear();
            goods->Post();
        }
        goods->EndBatchPost();
        goods->EnableControls();
        dm->PopChangeLock();
    }
    void resetRaw()
    {
        // G312 may keep its last text, because placesRaw overwrites it without reading it. G38_2
        // must be null again, or netWeightsRaw would find no rows.
        raw->Execute(
            QStringLiteral("UPDATE \"Doblist\" SET \"G312C\" = ?1, \"G38_2\" = NULL WHERE \"ND\" = ?2"),
            {QStringLiteral("ТЕЛЕВИЗОРЫ"), s_goodsNd});
    }
    // The same sentences: read places and names, write each name.
    void placesRaw()
    {
        // The rows are collected first, so the reading is over before the same table is updated.
        QList<std::tuple<int, QString, QString>> rows;
        raw->Query(
            QStringLiteral(
                "SELECT \"G32\", \"G311\", \"G312C\" FROM \"Doblist\" WHERE \"ND\" = ?1 ORDER BY \"G32\""),
            {s_goodsNd}, [&](const QVariantList &row) {
                rows.append({row.value(0).toInt(), row.value(1).toString(), row.value(2).toString()});
            });
        raw->Begin();
        for (const auto &[g32, places, name] : std::as_const(rows)) {
            // The sentence comes from the program's own function, so its cost is part of the raw
            // time too.
            const QString text = GoodsPlacesName(places, QString(), name);
            // Parameter 1 is bound once and used twice, which gives G312C and G312 the same text.
            raw->Execute(QStringLiteral("UPDATE \"Doblist\" SET \"G312C\" = ?1, \"G312\" = ?1 WHERE \"ND\" = "
                                        "?2 AND \"G32\" = ?3"),
                         {text, s_goodsNd, g32});
        }
        raw->Commit();
    }
    void copyToAllRaw(const QString &text)
    {
        // Reads the item numbers and updates item by item, although one UPDATE could set the whole
        // column, to do the same row-by-row work as a command going through the items.
        QList<int> rows;
        raw->Query(QStringLiteral("SELECT \"G32\" FROM \"Doblist\" WHERE \"ND\" = ?1 ORDER BY \"G32\""),
                   {s_goodsNd}, [&](const QVariantList &row) { rows.append(row.value(0).toInt()); });
        raw->Begin();
        for (int g32 : std::as_const(rows))
            raw->Execute(
                QStringLiteral("UPDATE \"Doblist\" SET \"G34\" = ?1 WHERE \"ND\" = ?2 AND \"G32\" = ?3"),
                {text, s_goodsNd, g32});
        raw->Commit();
    }
    void netWeightsRaw()
    {
        // Takes only items with a G38 and no G38_2. After resetRaw that is every item; a second
        // call without a reset would change nothing.
        QList<QPair<int, double>> rows;
        raw->Query(QStringLiteral(
                       "SELECT \"G32\", \"G38\" FROM \"Doblist\" WHERE \"ND\" = ?1 AND \"G38\" IS NOT NULL "
                       "AND \"G38_2\" IS NULL ORDER BY \"G32\""),
                   {s_goodsNd}, [&](const QVariantList &row) {
                       rows.append({row.value(0).toInt(), row.value(1).toDouble()});
                   });
        raw->Begin();
        for (const auto &[g32, g38] : std::as_const(rows))
            raw->Execute(
                QStringLiteral("UPDATE \"Doblist\" SET \"G38_2\" = ?1 WHERE \"ND\" = ?2 AND \"G32\" = ?3"),
                {g38, s_goodsNd, g32});
        raw->Commit();
    }

    // Items from..count back in, as the declaration had them.
    void refillOurs(int from)
    {
        // Expects the remaining items to be numbered 1 to from - 1 without gaps. After 250 to 749
        // are deleted from 999, 499 items remain and 500 to 999 are appended. In the first pass
        // items 250 to 499 then carry the values of the former 750 to 999, which does not matter
        // to a deletion by number.
        TcdsTable *goods = dm->Doblist;
        dm->PushChangeLock(true);
        goods->DisableControls();
        goods->BeginBatchPost();
        for (int g = from; g <= count; ++g) {
            goods->Append();
            goods->FieldByName(QStringLiteral("ND"))->SetAsString(s_goodsNd);
            goods->FieldByName(QStringLiteral("G32"))->SetAsInteger(g);
            const QVariantMap v = values(g);
            for (auto it = v.begin(); it != v.end(); ++it)
                goods->FieldByName(it.key())->SetAsVariant(it.value());
            goods->Post();
        }
        goods->EndBatchPost();
        goods->EnableControls();
        dm->PopChangeLock();
        // box 5 counts the goods items again, as adding them in the list does
        const std::unique_ptr<TcdsQuery> g05 = TcdsQuery::CreateFromTable(dm->Decl);
        g05->ConvertQuotes = false;
        g05->SetSQLText(QStringLiteral("UPDATE \"Decl\" SET \"G05\" = :G05 WHERE \"ND\" = :ND"));
        g05->ParamByName(QStringLiteral("G05"))->SetAsInteger(count);
        g05->ParamByName(QStringLiteral("ND"))->SetAsString(s_goodsNd);
        g05->ExecSQL();
        // The UPDATE went past the open Decl table, which has to be read again to show the new
        // count.
        dm->Decl->Reload();
    }
    // Counterpart of refillOurs, with the same numbering and the same values as the first fill.
    void refillRaw(int from)
    {
        raw->Begin();
        for (int g = from; g <= count; ++g)
            raw->Execute(
                QStringLiteral("INSERT INTO \"Doblist\" (\"ND\", \"G32\", \"G311\", \"G312C\", \"G38\") "
                               "VALUES (?1, ?2, ?3, ?4, ?5)"),
                {s_goodsNd, g, QString::number(g % 7), QStringLiteral("ТЕЛЕВИЗОРЫ"), 9.5 * g});
        raw->Commit();
    }
    // The items first..last out of every goods table, the later ones
    // renumbered (the payments of code 1010 stay) and the count in box 5.
    void deleteRaw(int first, int last)
    {
        // Both ends are included: 250 to 749 makes 749 - 250 + 1 = 500 items.
        const int removed = last - first + 1;
        raw->Begin();
        // The list of tables comes from the data module but the statements run on the raw
        // database, which has tables of the same names from the schema.
        for (TcdsTable *t : dm->GoodsTables()) {
            // A goods table without G32 holds the item number in D32.
            const QString key =
                t->FindField(QStringLiteral("G32")) ? QStringLiteral("G32") : QStringLiteral("D32");
            // Leaves rows with code 1010 out of the deletion and of both renumbering steps. Null
            // needs its own test, because a comparison of null with '1010' is not true and such
            // rows would be left out as well.
            const QString keep = t == dm->decl_G47
                                     ? QStringLiteral(" AND (\"G471\" IS NULL OR \"G471\" <> '1010')")
                                     : QString();
            // The condition is appended to the end, so each statement passed in must end within
            // its WHERE clause.
            const auto exec = [&](const QString &sql, const QVariantList &v) {
                raw->Execute(sql.arg(t->TableName, key) + keep, v);
            };
            exec(QStringLiteral("DELETE FROM \"%1\" WHERE \"ND\" = ?1 AND \"%2\" >= ?2 AND \"%2\" <= ?3"),
                 {s_goodsNd, first, last});
            // Renumbers in two steps through negative numbers: 750 becomes -250 here and 250 in
            // the next statement. SQLite checks unique keys row by row, so a direct shift could
            // meet a number that has not moved yet.
            exec(
                QStringLiteral("UPDATE \"%1\" SET \"%2\" = -(\"%2\" - ?2) WHERE \"ND\" = ?1 AND \"%2\" > ?3"),
                {s_goodsNd, removed, last});
            // Relies on there being no negative item numbers before the first step.
            exec(QStringLiteral("UPDATE \"%1\" SET \"%2\" = -\"%2\" WHERE \"ND\" = ?1 AND \"%2\" < 0"),
                 {s_goodsNd});
        }
        raw->Execute(QStringLiteral("UPDATE \"Decl\" SET \"G05\" = ?1 WHERE \"ND\" = ?2"),
                     {count - removed, s_goodsNd});
        raw->Commit();
    }

    // The full number of items, to which the refill methods bring the declaration back.
    int count;
    Tdm *dm = nullptr; // borrowed from the workplace
    std::unique_ptr<TSqlConnection> raw;
};

// The command takes no arguments and works on the current declaration, here the one of this
// workplace. Without the reset each pass would start from names that already hold the places.
void BM_GoodsPlacesNames(benchmark::State &state)
{
    TGoodsBench b(int(state.range(0))); // each run on a workplace of its own
    for (auto _ : state) {
        state.PauseTiming();
        b.resetOurs();
        state.ResumeTiming();
        AddPlacesToGoodsNames();
    }
}

void BM_GoodsPlacesNamesRaw(benchmark::State &state)
{
    TGoodsBench b(int(state.range(0))); // each run on a workplace of its own
    for (auto _ : state) {
        state.PauseTiming();
        b.resetRaw();
        state.ResumeTiming();
        b.placesRaw();
    }
}

// Switches between CN and DE so that every pass has a new value to write into each item. G34 is
// empty at first, so the first pass changes all items too.
void BM_GoodsCopyToAll(benchmark::State &state)
{
    TGoodsBench b(int(state.range(0))); // each run on a workplace of its own
    TField *g34 = b.dm->Doblist->FieldByName(QStringLiteral("G34"));
    bool cn = false;
    for (auto _ : state) {
        cn = !cn;
        TfmListGoods::CopyToAllGoods(g34, cn ? QStringLiteral("CN") : QStringLiteral("DE"));
    }
}

// The same alternation as in BM_GoodsCopyToAll, so the raw updates change each row as well.
void BM_GoodsCopyToAllRaw(benchmark::State &state)
{
    TGoodsBench b(int(state.range(0))); // each run on a workplace of its own
    bool cn = false;
    for (auto _ : state) {
        cn = !cn;
        b.copyToAllRaw(cn ? QStringLiteral("CN") : QStringLiteral("DE"));
    }
}

// Clearing G38_2 before each pass gives the command all items to fill again.
void BM_GoodsNetWeights(benchmark::State &state)
{
    TGoodsBench b(int(state.range(0))); // each run on a workplace of its own
    for (auto _ : state) {
        state.PauseTiming();
        b.resetOurs();
        state.ResumeTiming();
        TfmListGoods::CopyNetWeights();
    }
}

void BM_GoodsNetWeightsRaw(benchmark::State &state)
{
    TGoodsBench b(int(state.range(0))); // each run on a workplace of its own
    for (auto _ : state) {
        state.PauseTiming();
        b.resetRaw();
        state.ResumeTiming();
        b.netWeightsRaw();
    }
}

// 500 items from the middle, as the goods list deletes the chosen ones.
constexpr int s_goodsDeleteFirst = 250;
// Inclusive, so a declaration needs at least 749 items for the full 500 to be there.
constexpr int s_goodsDeleteLast = 749;

void BM_GoodsDelete(benchmark::State &state)
{
    TGoodsBench b(int(state.range(0))); // each run on a workplace of its own
    // For 999 items 499 are left, and the refill starts at 500.
    const int left = b.count - (s_goodsDeleteLast - s_goodsDeleteFirst + 1);
    for (auto _ : state) {
        GoodsItemRoutines().DeleteGoodsItems(s_goodsNd, {{s_goodsDeleteFirst, s_goodsDeleteLast}});
        state.PauseTiming();
        // Checked with the timer paused: a deletion that did nothing would look fast and the
        // refill would add items twice. SkipWithError does not leave the loop by itself, hence the
        // break.
        if (b.dm->Doblist->RecordCount() != left) {
            state.SkipWithError("the items were not deleted");
            break;
        }
        b.refillOurs(left + 1);
        state.ResumeTiming();
    }
}

// Only deleteRaw is timed; the refill makes the next pass delete from a full set again.
void BM_GoodsDeleteRaw(benchmark::State &state)
{
    TGoodsBench b(int(state.range(0))); // each run on a workplace of its own
    const int left = b.count - (s_goodsDeleteLast - s_goodsDeleteFirst + 1);
    for (auto _ : state) {
        b.deleteRaw(s_goodsDeleteFirst, s_goodsDeleteLast);
        state.PauseTiming();
        b.refillRaw(left + 1);
        state.ResumeTiming();
    }
}

// The fixed iteration count becomes part of the registered name, as does the argument.
BENCHMARK(BM_GoodsPlacesNames)->Arg(999)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_GoodsPlacesNamesRaw)->Arg(999)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_GoodsCopyToAll)->Arg(999)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_GoodsCopyToAllRaw)->Arg(999)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_GoodsNetWeights)->Arg(999)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_GoodsNetWeightsRaw)->Arg(999)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_GoodsPlacesNames)->Arg(333)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_GoodsCopyToAll)->Arg(333)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_GoodsNetWeights)->Arg(333)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_GoodsDelete)->Arg(999)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_GoodsDeleteRaw)->Arg(999)->Unit(benchmark::kMillisecond)->Iterations(6);
// Function, argument and iterations form the name, so a change of Arg or Iterations above must be
// repeated in these strings.
const TRatioPair s_goodsDeleteRatio("Deleting 500 of 999 goods items (Sqlite)",
                                    "BM_GoodsDelete/999/iterations:6", "BM_GoodsDeleteRaw/999/iterations:6");
const TRatioPair s_goodsPlacesRatio("Places in the names of 999 goods items (Sqlite)",
                                    "BM_GoodsPlacesNames/999/iterations:6",
                                    "BM_GoodsPlacesNamesRaw/999/iterations:6");
const TRatioPair s_goodsCopyRatio("One column into 999 goods items (Sqlite)",
                                  "BM_GoodsCopyToAll/999/iterations:6",
                                  "BM_GoodsCopyToAllRaw/999/iterations:6");
const TRatioPair s_goodsNetRatio("Net weights of 999 goods items (Sqlite)",
                                 "BM_GoodsNetWeights/999/iterations:6",
                                 "BM_GoodsNetWeightsRaw/999/iterations:6");
// Compares the command with itself at two sizes. As 999 is three times 333, linear cost gives
// about 3, while quadratic cost would give about 9.
const TRatioPair s_goodsLinearRatio("Places in the names, 999 to 333 goods items (linear: 3)",
                                    "BM_GoodsPlacesNames/999/iterations:6",
                                    "BM_GoodsPlacesNames/333/iterations:6");

} // namespace
