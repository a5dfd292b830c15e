// SPDX-License-Identifier: GPL-3.0-or-later
// The alcohol certificates of a declaration of 999 goods items with three
// characteristics each (and of 333, to see the cost grow), made by
// "Создать справки по ДТ", beside plain bound inserts of the same rows; and
// the deposit calculation of an adjustment of 999 goods items (and 333):
// its sheets made and summed, beside plain bound inserts of the sheets and
// the two sums a sheet.
#include "bench/benchapp.h"
#include "bench/benchfixtures.h"
#include "bench/ratios.h"
#include "data/client/cdstable.h"
#include "declaration/model/dd.h"
#include "documents/other/alkspr.h"
#include "documents/other/deposit.h"
#include "platform/db/field.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Times two operations of the program, making alcohol certificates and making and summing deposit
// sheets, for 333 and 999 goods items, with bound SQL statements for the 999 beside each. One
// TOtherDocsBench fills the program's tables for both sizes and a raw database for the larger. The
// program's runs stop the clock while they locate the declaration, remove earlier results and
// check the new ones; the raw runs delete their earlier rows inside the timed transaction. Each
// size has its own declaration number: 333 gives "10702030/020625/0700333".
QString OtherBenchNd(int goods)
{
    return QStringLiteral("10702030/020625/07%1").arg(goods, 5, 10, QLatin1Char('0'));
}

class TOtherDocsBench
{
    TBenchDmWorkplace m_wp; // first made, last gone
    TBenchMessages m_messages;

public:
    // Built on the first call, by whichever benchmark runs first, and kept until the program
    // exits. The benchmarks call it before their loop, so the long filling of the tables is not
    // timed.
    static TOtherDocsBench &Instance()
    {
        static TOtherDocsBench bench;
        return bench;
    }

    TOtherDocsBench()
    {
        dm = m_wp.dm.get();
        // no office classifier here: the certificates take no office code from the settings
        SetListValue(ProgramSettings(), QStringLiteral("ДекларантТаможенныйПост"), QString());
        raw = BenchPlainDeclarationDb(m_wp);
        // Both sizes live side by side in the same tables, kept apart only by the declaration
        // number, so every delete and check has to name it.
        for (int goods : {333, 999}) {
            const QString nd = OtherBenchNd(goods);
            m_wp.MakeDeclaration(
                nd, {{QStringLiteral("G07"), nd}, {QStringLiteral("G082"), QStringLiteral("ООО Винторг")}},
                goods, [](int g) {
                    return QVariantMap{{QStringLiteral("G312"), QStringLiteral("Вино %1").arg(g)},
                                       {QStringLiteral("G45"), 1000.0 + g},
                                       {QStringLiteral("G38"), 90.0}};
                });
            TBenchDataFile data(m_wp, nd);
            data.Exec("INSERT INTO \"kdt\" (\"ND\", \"NPP\") VALUES (?1, 1)");
            for (int g = 1; g <= goods; ++g) {
                // The binders start at parameter 2. Parameter 1 is the declaration number, which
                // the data file was given when it was made.
                const auto bindG = [g](sqlite3_stmt *s) { sqlite3_bind_int(s, 2, g); };
                // Three characteristics an item, each with a row in both tables: 999 items give
                // 2997. runAlkSpr expects one certificate for each of them.
                for (int c = 1; c <= 3; ++c) {
                    const auto bindGC = [g, c](sqlite3_stmt *s) {
                        sqlite3_bind_int(s, 2, g);
                        sqlite3_bind_int(s, 3, c);
                    };
                    data.Exec(
                        "INSERT INTO \"TOVG\" (\"ND\", \"G32\", \"G32G\", \"KOLVO\", \"NAME_EDI\") VALUES "
                        "(?1, ?2, ?3, 120, 'бут')",
                        bindGC);
                    data.Exec("INSERT INTO \"DCLDINFO\" (\"ND\", \"G32\", \"G32G\", \"NGR\", \"TYP_NGR\", "
                              "\"TEXT1\") "
                              "VALUES (?1, ?2, ?3, '31', 'G1', 'Вино')",
                              bindGC);
                }
                data.Exec(
                    "INSERT INTO \"Decl_g44\" (\"ND\", \"G32\", \"GR_DOC\", \"G441\", \"G442\", \"G443\") "
                    "VALUES (?1, ?2, '01', '01011', 'ЛИЦ', '2025-01-05')",
                    bindG);
                // The adjustment's side of the item: NPP 1 matches the kdt row above, and the 2000
                // and 1000 are the same as in the raw database.
                data.Exec(
                    "INSERT INTO \"Kdt_dob\" (\"ND\", \"NPP\", \"G32\", \"isKTS\", \"G45\", \"G45D\") VALUES "
                    "(?1, 1, ?2, 1, 2000, 1000)",
                    bindG);
                // Two payments an item in each table, 100 each in the declaration and 150 each in
                // the adjustment. An item thus sums to 200 against 300, a difference of 100.
                for (const char *kind : {"2010", "5010"}) {
                    const auto bindKind = [g, kind](sqlite3_stmt *s) {
                        sqlite3_bind_int(s, 2, g);
                        sqlite3_bind_text(s, 3, kind, -1, SQLITE_STATIC);
                    };
                    data.Exec("INSERT INTO \"decl_g47\" (\"ND\", \"G32\", \"Letter\", \"G471\", \"G474\", "
                              "\"G475\") "
                              "VALUES (?1, ?2, 'ИУ', ?3, 100, '')",
                              bindKind);
                    data.Exec(
                        "INSERT INTO \"kdt_g47\" (\"ND\", \"NPP\", \"G32\", \"Letter\", \"G471\", \"G474\", "
                        "\"G475\") VALUES (?1, 1, ?2, 'ИУ', ?3, 150, '')",
                        bindKind);
                }
            }
            // Names the seven tables filled through data above; a table added to the filling
            // belongs in this list too.
            data.Finish(
                {dm->TOVG, dm->DCLDINFO, dm->Decl_G44, dm->kdt, dm->kdt_dob, dm->kdt_g47, dm->decl_G47});
        }
        raw->Begin();
        // Only the larger size is needed, because the raw runs are called with 999 alone.
        for (int goods : {999})
            for (int g = 1; g <= goods; ++g)
                for (const char *kind : {"2010", "5010"}) {
                    // The rows that exist once an item are written on the first of the two kinds
                    // only; without the test each item would get them twice, and the join in
                    // runRawDeposit would return it several times.
                    if (qstrcmp(kind, "2010") == 0) {
                        raw->Execute(
                            QStringLiteral("INSERT INTO \"Doblist\" (\"ND\", \"G32\", \"G312\", \"G45\", "
                                           "\"G38\") VALUES (?1, ?2, ?3, ?4, 90)"),
                            {OtherBenchNd(goods), g, QStringLiteral("Вино %1").arg(g), 1000.0 + g});
                        raw->Execute(
                            QStringLiteral("INSERT INTO \"Kdt_dob\" (\"ND\", \"NPP\", \"G32\", \"isKTS\", "
                                           "\"G45\", \"G45D\") VALUES (?1, 1, ?2, 1, 2000, 1000)"),
                            {OtherBenchNd(goods), g});
                        // UNIQ takes the item number by using ?2 again, so it differs for every
                        // row of the declaration.
                        raw->Execute(
                            QStringLiteral("INSERT INTO \"Decl_g44\" (\"ND\", \"G32\", \"GR_DOC\", \"G441\", "
                                           "\"G442\", \"G443\", \"UNIQ\") VALUES (?1, ?2, '01', '01011', "
                                           "'ЛИЦ', '2025-01-05', ?2)"),
                            {OtherBenchNd(goods), g});
                    }
                    raw->Execute(
                        QStringLiteral("INSERT INTO \"decl_g47\" (\"ND\", \"G32\", \"Letter\", \"G471\", "
                                       "\"G474\", \"G475\") VALUES (?1, ?2, 'ИУ', ?3, 100, '')"),
                        {OtherBenchNd(goods), g, QLatin1String(kind)});
                    raw->Execute(
                        QStringLiteral("INSERT INTO \"kdt_g47\" (\"ND\", \"NPP\", \"G32\", \"Letter\", "
                                       "\"G471\", \"G474\", \"G475\") VALUES (?1, 1, ?2, 'ИУ', ?3, 150, '')"),
                        {OtherBenchNd(goods), g, QLatin1String(kind)});
                }
        raw->Commit();
        BenchSettleSettings();
    }
    ~TOtherDocsBench() { raw.reset(); }

    // The program's calls are not told which declaration to work on, so it has to be made current
    // before them.
    void locate(int goods)
    {
        if (!dm->LocateDecl(OtherBenchNd(goods)))
            throw std::runtime_error("no declaration");
    }

    // The certificates made again (the earlier ones deleted, untimed).
    void runAlkSpr(benchmark::State &state, int goods)
    {
        state.PauseTiming();
        locate(goods);
        TcdsTable *certificates = dd->AlkSpr;
        if (!certificates->Active())
            certificates->Open();
        // Clears what an interrupted or earlier run may have left, so that the count below covers
        // only the certificates made in this one.
        certificates->DeleteWhere(QStringLiteral("ND"), {TVarRec(QVariant(OtherBenchNd(goods)))}, true);
        state.ResumeTiming();
        CreateAlkSprForDecl();
        state.PauseTiming();
        // Deleting doubles as counting: it returns the number of certificates removed, which must
        // be 2997 for 999 items and 999 for 333. It also leaves nothing for the next iteration to
        // meet.
        const int made =
            certificates->DeleteWhere(QStringLiteral("ND"), {TVarRec(QVariant(OtherBenchNd(goods)))}, true);
        if (made != goods * 3)
            throw std::runtime_error("the certificates were not made");
        // The next iteration begins by pausing, and the library requires a running timer for that,
        // so the clock must be started again here.
        state.ResumeTiming();
    }

    // The same rows with plain bound inserts: every column a certificate of
    // the fixture gets, the values bound.
    void runRawAlkSpr(int goods)
    {
        const QString nd = OtherBenchNd(goods);
        const QStringList columns{
            u"G312"_s,   u"G315"_s,     u"IZG"_s,    u"G542"_s,     u"G092"_s,       u"G093"_s,
            u"G090"_s,   u"G091"_s,     u"G097"_s,   u"G022"_s,     u"G023"_s,       u"G082_7"_s,
            u"G083_7"_s, u"G080_7"_s,   u"G081_7"_s, u"G087_7"_s,   u"G082"_s,       u"G083"_s,
            u"G080"_s,   u"G081"_s,     u"G087"_s,   u"G0831"_s,    u"G29TP"_s,      u"G541FIO"_s,
            u"G541NM"_s, u"G541MDNM"_s, u"GD1"_s,    u"G08_ADDR"_s, u"G08_ADDR_7"_s, u"SERT6"_s,
            u"G442"_s,   u"G443"_s,     u"G445"_s,   u"G446"_s,     u"G447"_s,       u"G442_7"_s,
            u"G443_7"_s, u"G445_7"_s,   u"G446_7"_s, u"G447_7"_s,   u"MARKI"_s};
        // The four key columns take ?1 to ?4. The two lists must grow together, since a column and
        // its mark are matched by position.
        QStringList names{u"\"ND\""_s, u"\"G32\""_s, u"\"G32G\""_s, u"\"UNIQ\""_s},
            marks{u"?1"_s, u"?2"_s, u"?3"_s, u"?4"_s};
        for (const QString &c : columns) {
            names << u'"' + c + u'"';
            // The number comes from the size before the append, so the first listed column gets ?5
            // and the last of the 41 gets ?45.
            marks << u"?%1"_s.arg(marks.size() + 1);
        }
        const QString insert =
            u"INSERT INTO \"Alkspr\" (%1) VALUES (%2)"_s.arg(names.join(u", "_s), marks.join(u", "_s));
        raw->Begin();
        // Inside the transaction and so part of the timed cost, unlike the program's run, which
        // deletes with the clock stopped.
        raw->Execute(QStringLiteral("DELETE FROM \"Alkspr\" WHERE \"ND\" = ?1"), {nd});
        for (int g = 1; g <= goods; ++g)
            for (int c = 1; c <= 3; ++c) {
                // The values follow the order of names: the keys first, then the listed columns. g
                // * 3 + c never repeats, as c runs from 1 to 3: item 1 gets 4, 5, 6 and item 2
                // gets 7, 8, 9.
                QVariantList values{nd, g, c, g * 3 + c};
                for (const QString &column : columns)
                    values << (column == u"G542"_s || column == u"G443"_s
                                   ? QVariant(u"2025-06-02"_s)
                                   : QVariant(u"ООО Винторг "_s + column));
                raw->Execute(insert, values);
            }
        raw->Commit();
    }

    // The deposit made again and summed (the earlier one deleted, untimed).
    void runDeposit(benchmark::State &state, int goods)
    {
        state.PauseTiming();
        locate(goods);
        TcdsTable *doc = dm->ODoc;
        if (!doc->Active())
            doc->Open();
        // Locate finds one document at a time, so the loop repeats until none of this declaration
        // and type is left.
        while (doc->Locate(QStringLiteral("ND;Type"), QVariantList{OtherBenchNd(goods), DepositDocType}))
            doc->Delete();
        state.ResumeTiming();
        // Both steps are timed together, and the order matters: the sheets have to exist before
        // they can be summed.
        CreateDepositDoc(1);
        RecalculateDeposit();
        state.PauseTiming();
        // One sheet is expected for each goods item. The header field is read from doc's current
        // record, so the check counts on doc standing on the new document.
        if (dm->ODoc_d->RecordCount() != goods ||
            doc->FieldByName(QStringLiteral("Proch"))->AsString().isEmpty())
            throw std::runtime_error("the deposit was not made");
        state.ResumeTiming();
    }

    // Plain bound inserts of the sheets and the two sums a sheet.
    void runRawDeposit(int goods)
    {
        const QString nd = OtherBenchNd(goods);
        raw->Begin();
        // The raw side keeps a single document under the fixed MainID 1, so this removes all the
        // sheets of the previous run.
        raw->Execute(QStringLiteral("DELETE FROM \"ODoc_d\" WHERE \"MainID\" = 1"), {});
        // the goods items of the adjustment with their declaration's goods and box 44 texts
        QList<QVariantList> items;
        // Reads all the items into memory before any sheet is inserted. The sorting by G32
        // matters: sheets are numbered in this order, and the sums below find a sheet by its
        // item's number.
        raw->Query(
            QStringLiteral(
                "SELECT k.\"G32\", k.\"G45\", k.\"G45D\", d.\"G312\", d.\"G38\", "
                "(SELECT group_concat(g.\"G442\" || ' от ' || g.\"G443\", ', ') FROM \"Decl_g44\" g "
                "WHERE g.\"ND\" = k.\"ND\" AND g.\"G32\" = k.\"G32\") FROM \"Kdt_dob\" k JOIN \"Doblist\" d "
                "ON d.\"ND\" = k.\"ND\" AND d.\"G32\" = k.\"G32\" WHERE k.\"ND\" = ?1 AND k.\"NPP\" = 1 "
                "AND k.\"isKTS\" = 1 ORDER BY k.\"G32\""),
            {nd}, [&items](const QVariantList &row) { items.append(row); });
        int sheet = 0;
        // Items run from 1 without gaps, so sheet n belongs to item n. The price is G45 / G38 to
        // two decimals: 2000 / 90 gives "22.22". G38 is 90 in every item here, so the division
        // never meets zero.
        for (const QVariantList &item : std::as_const(items))
            raw->Execute(
                QStringLiteral(
                    "INSERT INTO \"ODoc_d\" (\"MainID\", \"G32\", \"ND\", \"G311\", \"G35\", "
                    "\"G312\", \"G45\", \"G38\", \"price_str\", \"G313\") VALUES (1, ?1, ?2, ?3, ?4, "
                    "?5, ?6, ?7, ?8, ?9)"),
                {++sheet, nd, item[0].toString(), item[1], item[3], item[2], item[4],
                 QString::number(item[1].toDouble() / item[4].toDouble(), 'f', 2), item[5]});
        double total = 0;
        for (int g = 1; g <= goods; ++g) {
            double sums[2] = {0, 0};
            int i = 0;
            // The order of the tables fixes the places: sums[0] is the declaration's sum, sums[1]
            // the adjustment's.
            for (const char *table : {"decl_g47", "kdt_g47"}) {
                raw->Query(
                    QStringLiteral("SELECT SUM(\"G474\") FROM \"%1\" WHERE \"ND\" = ?1 AND \"G32\" = ?2 AND "
                                   "\"Letter\" <> '' AND \"G475\" <> 'УН'")
                        .arg(QLatin1String(table)),
                    {nd, g}, [&](const QVariantList &row) { sums[i] = row.value(0).toDouble(); });
                // The callback reads i by reference, so i may move on only after Query has
                // delivered its row.
                ++i;
            }
            // For every item of the fixture this writes 300, 200 and their difference 100, so the
            // total over 999 items comes to 99 900.
            raw->Execute(
                QStringLiteral("UPDATE \"ODoc_d\" SET \"G40\" = ?1, \"G4441\" = ?2, \"G42\" = ?3 WHERE "
                               "\"MainID\" = 1 AND \"G32\" = ?4"),
                {QString::number(sums[1]), QString::number(sums[0]), QString::number(sums[1] - sums[0]), g});
            total += sums[1] - sums[0];
        }
        raw->Commit();
        // The total is stored nowhere, so this keeps the compiler from dropping the additions.
        benchmark::DoNotOptimize(total);
    }

    Tdm *dm = nullptr;
    std::unique_ptr<TSqlConnection> raw;
};

void BM_AlkSprCreate(benchmark::State &state)
{
    TOtherDocsBench &b = TOtherDocsBench::Instance();
    // The state is passed down because runAlkSpr stops and starts the clock itself.
    for (auto _ : state)
        b.runAlkSpr(state, 999);
}

void BM_AlkSprCreateThird(benchmark::State &state)
{
    TOtherDocsBench &b = TOtherDocsBench::Instance();
    for (auto _ : state)
        b.runAlkSpr(state, 333);
}

void BM_AlkSprCreateRaw(benchmark::State &state)
{
    TOtherDocsBench &b = TOtherDocsBench::Instance();
    for (auto _ : state)
        b.runRawAlkSpr(999);
}

void BM_DepositCreate(benchmark::State &state)
{
    TOtherDocsBench &b = TOtherDocsBench::Instance();
    for (auto _ : state)
        b.runDeposit(state, 999);
}

void BM_DepositCreateThird(benchmark::State &state)
{
    TOtherDocsBench &b = TOtherDocsBench::Instance();
    for (auto _ : state)
        b.runDeposit(state, 333);
}

void BM_DepositCreateRaw(benchmark::State &state)
{
    TOtherDocsBench &b = TOtherDocsBench::Instance();
    for (auto _ : state)
        b.runRawDeposit(999);
}

// The count is fixed at three. Left to itself the library would choose it from the timed part
// alone, and the untimed deleting and checking would be repeated just as often.
BENCHMARK(BM_AlkSprCreateThird)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AlkSprCreate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AlkSprCreateRaw)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DepositCreateThird)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DepositCreate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DepositCreateRaw)->Unit(benchmark::kMillisecond)->Iterations(3);

const TRatioPair
    s_alkSprRatio("alcohol certificates of 999 items x 3 characteristics / plain bound inserts (goal 3)",
                  "BM_AlkSprCreate", "BM_AlkSprCreateRaw");
const TRatioPair s_alkSprLinear("alcohol certificates: 999 against 333 goods items (linear: 3)",
                                "BM_AlkSprCreate", "BM_AlkSprCreateThird");
// The raw side's time also covers reading the items and the two sum queries for each sheet, not
// the inserts alone.
const TRatioPair s_depositRatio("deposit of 999 sheets made and summed / plain inserts and sums (goal 3)",
                                "BM_DepositCreate", "BM_DepositCreateRaw");
const TRatioPair s_depositLinear("deposit: 999 against 333 sheets (linear: 3)", "BM_DepositCreate",
                                 "BM_DepositCreateThird");

} // namespace
