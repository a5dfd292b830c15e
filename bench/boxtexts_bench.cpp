// SPDX-License-Identifier: GPL-3.0-or-later
// The box and supplement texts of boxes 18, 40, 44, 47 and B for the goods
// items of a declaration of 999 goods items, beside the same COUNT and row
// SELECTs run through the SQLite C API with the texts joined by plain code.
// Both run over the first 99, 333 and 999 goods items, so the times show
// whether the texts grow linearly with the goods items.
#include "bench/benchonce.h"
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "declaration/model/outtypes.h"
#include "printing/texts/documenttexts.h"
#include "printing/texts/paymenttexts.h"
#include "printing/texts/printsinstall.h"
#include "printing/texts/transporttexts.h"

#include <QtCore/QStringList>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

// Also the size at which BM_BoxTextsPlain frees the fixture, so it must stay equal to the last Arg
// registered for that benchmark.
constexpr int s_boxGoodsItems = 999;
const char *const s_boxNd = "10702030/020625/0100036";

// Runs a statement with text parameters; false on an error.
bool BoxBenchExec(sqlite3 *db, const char *sql, const QStringList &values = {})
{
    sqlite3_stmt *stmt = nullptr;
    // When the prepare fails SQLite leaves stmt null, so there is nothing to finalize on this
    // path.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        return false;
    // SQLITE_STATIC below tells SQLite not to copy the texts, so the UTF-8 bytes have to stay
    // alive in this list until the statement is finalized.
    QList<QByteArray> texts;
    for (const QString &v : values)
        texts << v.toUtf8();
    for (int i = 0; i < int(texts.size()); ++i)
        sqlite3_bind_text(stmt, i + 1, texts[i].constData(), -1, SQLITE_STATIC);
    // One step runs an INSERT, BEGIN or COMMIT to its end. A statement that returns rows counts as
    // successful at its first row, and the rest are not read.
    const int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

class TBoxTextsBench
{
    TBenchDmWorkplace m_wp; // first made, last gone

public:
    TBoxTextsBench()
    {
        dm = m_wp.dm.get();
        InstallDeclarationPrints();
        m_wp.MakeDeclaration(QLatin1String(s_boxNd), {{QStringLiteral("TYP_DCL"), 40}}, 0, {});
        // The path comes from the workplace's own configuration, so this second connection reads
        // and writes the database file configured there, and both sides of the comparison work on
        // the same rows.
        file = m_wp.config->ReadString(QStringLiteral("Databases\\Данные"), QStringLiteral("sqlite.file"),
                                       QString());
        sqlite3_open(file.toUtf8().constData(), &db);
        const QString nd = QLatin1String(s_boxNd);
        // One transaction holds all the inserts: 4 + 7 rows for the declaration and 10 for each of
        // the 999 goods items, 10001 in all. Without it SQLite would commit after each row and the
        // setup would take far longer.
        BoxBenchExec(db, "BEGIN");
        // Four rows are one more than the three that runPlain allows in box 18, so three stay in
        // the box and the fourth goes to the supplement.
        for (int i = 1; i <= 4; ++i)
            BoxBenchExec(db,
                         "INSERT INTO \"Decl_dkd\" (\"ND\", \"NGR\", \"NTRANS\", \"NTRANS1\") VALUES (?1, "
                         "'18', ?2, ?3)",
                         {nd, QStringLiteral("A%1RU").arg(i), QStringLiteral("T%1").arg(i)});
        // These rows belong to the declaration and carry no G32, so box B has the same seven rows
        // for every goods item: GB1 runs from 101 to 107 and GB2 from 100 to 700.
        for (int i = 1; i <= 7; ++i)
            BoxBenchExec(
                db,
                "INSERT INTO \"Decl_GB\" (\"ND\", \"GB0\", \"GB1\", \"GB1_1\", \"GB2\", \"GB3\", \"INN\") "
                "VALUES (?1, '1', ?2, '1', ?3, '643', '7701')",
                {nd, QStringLiteral("10%1").arg(i), QString::number(100 * i)});
        for (int g = 1; g <= s_boxGoodsItems; ++g) {
            const QString g32 = QString::number(g);
            // Five rows against a limit of three in box 40: the box text takes 000001 to 000003,
            // the supplement 000004 and 000005.
            for (int i = 1; i <= 5; ++i)
                BoxBenchExec(
                    db,
                    "INSERT INTO \"Decl_g40\" (\"ND\", \"G32\", \"G40_1\", \"G40_2\", \"G40_3\") VALUES "
                    "(?1, ?2, '10702020', '2025-01-10', ?3)",
                    {nd, g32, QStringLiteral("000000%1").arg(i)});
            // Three documents stay under box 44's limit of five, so this box gets no supplement in
            // runPlain. GR_DOC is the first two characters of the code, such as 02 for 02015.
            for (const char *code : {"01011", "02015", "03011"})
                BoxBenchExec(
                    db,
                    "INSERT INTO \"Decl_g44\" (\"ND\", \"G32\", \"GR_DOC\", \"G441\", \"G442\", \"G443\") "
                    "VALUES (?1, ?2, ?3, ?4, ?5, '2025-06-02')",
                    {nd, g32, QString::fromLatin1(code).left(2), QLatin1String(code),
                     QStringLiteral("N %1").arg(g)});
            for (const char *kind : {"1010", "2010"})
                BoxBenchExec(
                    db,
                    "INSERT INTO \"decl_g47\" (\"ND\", \"G32\", \"Letter\", \"G471\", \"NPP\", \"G472\", "
                    "\"G473\", \"G474\", \"G475\") VALUES (?1, ?2, 'A', ?3, 1, 1000, '10%', 100, 'ИУ')",
                    {nd, g32, QLatin1String(kind)});
        }
        BoxBenchExec(db, "COMMIT");
        LoadPunkts();
    }
    // The body of a destructor runs before the members are destroyed, so the connection is closed
    // while the workplace that holds its file still exists.
    ~TBoxTextsBench() { sqlite3_close(db); }

    // The texts through the print texts.
    qsizetype runOurs(int items)
    {
        const QString nd = QLatin1String(s_boxNd);
        // The five text objects are built once per run and asked for one goods item after another,
        // so whatever they keep between calls is part of what is measured.
        TG18PrintText g18(nd, 0, 0);
        TG40PrintText g40(nd, 0, ptfItemCaption);
        TG44PrintText g44(nd, 0, ptfItemCaption);
        TG47PrintText g47(nd, 0, ptfItemCaption);
        TGBPrintText gb(nd, 0, 0);
        // Summing the lengths makes use of each text and gives a total that can be set beside the
        // one from runPlain.
        qsizetype total = 0;
        for (int g = 1; g <= items; ++g)
            for (TCustomPrintText *t : std::initializer_list<TCustomPrintText *>{&g18, &g40, &g44, &g47, &gb})
                total += t->GetBoxText(g).size() + t->GetSupplementText(g).size();
        return total;
    }

    // The same statements through the C API, the texts joined by plain code.
    qsizetype runPlain(int items)
    {
        // Kept for the whole run, because the statements bind its bytes without copying them.
        const QByteArray nd(s_boxNd);
        qsizetype total = 0;
        for (int g = 1; g <= items; ++g) {
            // boxes 18, 40 and 44: a count, the box's rows, the supplement's rows
            total += rowBox(
                "SELECT COUNT(*) FROM \"Decl_dkd\" WHERE \"ND\" = ?1 AND \"NGR\" = '18'",
                "SELECT * FROM \"Decl_dkd\" WHERE \"ND\" = ?1 AND \"NGR\" = '18' ORDER BY \"UNIQ\" LIMIT ?3 "
                "OFFSET ?4",
                nd, g, 3, 3, {"NTRANS", "NTRANS1", "NTRANS2"}, "/", ",\r\n", false);
            // The last argument numbers the rows. With G40_21 empty, the first row reads
            // "1/10702020/2025-01-10/000001".
            total += rowBox(
                "SELECT COUNT(*) FROM \"Decl_g40\" WHERE \"ND\" = ?1 AND \"G32\" = ?2",
                "SELECT * FROM \"Decl_g40\" WHERE \"ND\" = ?1 AND \"G32\" = ?2 ORDER BY \"UNIQ\" LIMIT ?3 "
                "OFFSET ?4",
                nd, g, 3, 3, {"G40_1", "G40_2", "G40_21", "G40_3"}, "/", "\r\n", true);
            // Up to five rows would all stay in the box; from six on it shows four, to leave room
            // for the note, and the others move to the supplement.
            total +=
                rowBox("SELECT COUNT(*) FROM \"Decl_g44\" WHERE \"ND\" = ?1 AND \"G32\" = ?2",
                       "SELECT * FROM \"Decl_g44\" WHERE \"ND\" = ?1 AND \"G32\" = ?2 ORDER BY \"GR_DOC\", "
                       "\"G441\", \"UNIQ\" LIMIT ?3 OFFSET ?4",
                       nd, g, 5, 4, {"G441", "G44INDMARK", "G444", "G442", "G443"}, " ", ",\r\n", false);
            // box 47: its rows; box B: its rows twice, for the box and the supplement
            total +=
                rows("SELECT * FROM \"decl_g47\" WHERE \"ND\" = ?1 AND \"G32\" = ?2 ORDER BY \"Letter\", "
                     "\"G471\", \"NPP\"",
                     nd, g, -1, 0, {"G471", "G472", "G473", "G474", "G475"}, " ", "\r\n", false)
                    .size();
            // The rows do not depend on g, yet they are read twice for each goods item, to match
            // runOurs, which asks for both texts of box B for each item.
            for (int i = 0; i < 2; ++i)
                total += rows("SELECT \"GB1\", \"GB2\", \"GB3\", \"GB5\", \"INN\" FROM \"Decl_GB\" WHERE "
                              "\"ND\" = ?1 "
                              "ORDER BY \"GB1\"",
                              nd, g, -1, 0, {"GB1", "GB2", "GB3", "GB5", "INN"}, "-", "\r\n", false)
                             .size();
        }
        return total;
    }

    sqlite3 *db = nullptr;
    QString file;

private:
    qsizetype rowBox(const char *count, const char *select, const QByteArray &nd, int g32, int maxRows,
                     int shown, const std::vector<const char *> &fields, const char *sep, const char *rowSep,
                     bool number)
    {
        // The row count decides how the text is split, so it is read first, with a statement of
        // its own that is finalized before the rows are selected.
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, count, -1, &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, nd.constData(), -1, SQLITE_STATIC);
        // Box 18's count has no ?2; there SQLite refuses this bind with a range error and the
        // statement runs unchanged.
        sqlite3_bind_int(stmt, 2, g32);
        const int n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : 0;
        sqlite3_finalize(stmt);
        // Without rows there is neither a box text nor a supplement, and no heading is counted.
        if (n <= 0)
            return 0;
        if (n <= maxRows)
            return rows(select, nd, g32, n, 0, fields, sep, rowSep, number).size();
        // The box gets the first rows and the note, the supplement a heading and the rest. The
        // limit n is more than what is left, which LIMIT allows: with n = 5 and shown = 3 the
        // second call returns rows 4 and 5.
        return (rows(select, nd, g32, shown, 0, fields, sep, rowSep, number) + QString::fromUtf8(rowSep) +
                QStringLiteral("СМ. ДОПОЛНЕНИЕ"))
                   .size() +
               (QStringLiteral("Графа:\r\n") + rows(select, nd, g32, n, shown, fields, sep, rowSep, number))
                   .size();
    }

    QString rows(const char *select, const QByteArray &nd, int g32, int limit, int offset,
                 const std::vector<const char *> &fields, const char *sep, const char *rowSep, bool number)
    {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, select, -1, &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, nd.constData(), -1, SQLITE_STATIC);
        // SQLite reports the highest parameter number, not how many there are. Box 18's select
        // uses ?1, ?3 and ?4 and reports 4, so its limit and offset are bound; box 47 reports 2
        // and box B 1, and both read all their rows.
        if (sqlite3_bind_parameter_count(stmt) >= 2)
            sqlite3_bind_int(stmt, 2, g32);
        if (sqlite3_bind_parameter_count(stmt) >= 4) {
            sqlite3_bind_int(stmt, 3, limit);
            sqlite3_bind_int(stmt, 4, offset);
        }
        // Column positions are looked up once per statement, before the first step. They follow
        // the order of fields, not of the select, so the joined line has the order the caller
        // asked for. A name that the result lacks adds nothing.
        std::vector<int> columns;
        for (const char *f : fields)
            for (int c = 0; c < sqlite3_column_count(stmt); ++c)
                if (qstrcmp(sqlite3_column_name(stmt, c), f) == 0)
                    columns.push_back(c);
        QString text;
        // Starting at the offset lets the numbering run on from the box into the supplement: with
        // an offset of 3 the first row there is numbered 4.
        int row = offset;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QString line;
            for (int c : columns) {
                // For NULL SQLite returns a null pointer, which fromUtf8 turns into an empty
                // string. The field is then skipped together with its separator, so no doubled
                // separators appear.
                const QString value =
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)));
                if (value.isEmpty())
                    continue;
                if (!line.isEmpty())
                    line += QString::fromUtf8(sep);
                line += value;
            }
            if (number)
                line = QStringLiteral("%1/%2").arg(++row).arg(line);
            if (!text.isEmpty())
                text += QString::fromUtf8(rowSep);
            text += line;
        }
        sqlite3_finalize(stmt);
        return text;
    }
};

std::unique_ptr<TBoxTextsBench> &boxTextsBench()
{
    // Both benchmarks reach the fixture through this one holder. It is returned by reference so
    // that the last of them can reset it.
    return BenchOnce<TBoxTextsBench>();
}

void BM_BoxTexts(benchmark::State &state)
{
    TBoxTextsBench &b = *boxTextsBench();
    qsizetype chars = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(chars = b.runOurs(int(state.range(0))));
    // The total of the last iteration, reported beside the time so that the amount of text from
    // both sides can be compared.
    state.counters["chars"] = double(chars);
}

void BM_BoxTextsPlain(benchmark::State &state)
{
    TBoxTextsBench &b = *boxTextsBench();
    qsizetype chars = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(chars = b.runPlain(int(state.range(0))));
    state.counters["chars"] = double(chars);
    // The reference b dangles after the reset, so nothing below may use it. The counter is
    // therefore set first.
    if (state.range(0) == s_boxGoodsItems)
        boxTextsBench().reset(); // the last step: the user folders come back
}

// Google Benchmark runs these in the order they are registered, which makes BM_BoxTextsPlain with
// 999 the last user of the fixture. Its reset relies on that order.
BENCHMARK(BM_BoxTexts)->Arg(99)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BoxTextsPlain)->Arg(99)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond)->Iterations(3);
const TRatioPair s_boxTextsRatio("box texts of boxes 18, 40, 44, 47 and B, 999 goods items",
                                 "BM_BoxTexts/999", "BM_BoxTextsPlain/999");

} // namespace
