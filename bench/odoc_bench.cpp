// SPDX-License-Identifier: GPL-3.0-or-later
// "В ДТ" of a document of 999 goods rows into a declaration of 999 goods
// items of the same codes (each item cleared, its country too, the row of
// no country merged into it, the
// final rounding pass), and of 500 rows into 500 items to see the cost grow,
// beside the same goods rows written with plain bound statements in one
// transaction on a database of the same tables. The goods schedule's "в ДТ"
// (its own rules, the same path) of 999 and of 333 rows beside them. Every
// run writes the same figures again.
#include "bench/benchfixtures.h"
#include "bench/ratios.h"
#include "calc/odoc/odocdecl.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstransaction.h"
#include "platform/db/field.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>

namespace {

const QString s_odocNdBig = QStringLiteral("10702030/020625/0100266");
const QString s_odocNdHalf = QStringLiteral("10702030/020625/0100267");
const QString s_odocNdThird = QStringLiteral("10702030/020625/0100268");

// Pads the number to eight digits after "84", so 7 gives "8400000007". Items and document rows
// both take their codes from here, so row i always has an item of equal code.
QString ODocBenchCode(int i)
{
    return QStringLiteral("84%1").arg(i, 8, 10, QLatin1Char('0'));
}

class TODocBench
{
    TBenchDmWorkplace m_wp; // first made, last gone
    // Answers by the opening words of the text, so a run never waits for a user. An unexpected
    // message is printed to stderr and answered with idOk.
    TBenchMessages m_messages{[](TTaskMessage &m) {
        // Declining the prior deletion keeps the declaration's items, so the rows are written into
        // the ones already there.
        if (m.text.startsWith(QStringLiteral("Предварительно удалить")))
            return int(idNo);
        if (m.text.startsWith(QStringLiteral("Записано")))
            return int(idOk);
        if (m.text.startsWith(QStringLiteral("Внимание!")) || m.text.startsWith(QStringLiteral("Объединять")))
            return int(idYes);
        std::fprintf(stderr, "message: %s\n", qPrintable(m.text));
        return int(idOk);
    }};

public:
    TODocBench()
    {
        dm = m_wp.dm.get();
        // The order here does not matter to the benchmarks, because prepare locates its
        // declaration and document by number and type.
        for (const auto &[nd, rows] :
             {std::pair{s_odocNdHalf, 500}, {s_odocNdBig, 999}, {s_odocNdThird, 333}}) {
            m_wp.MakeDeclaration(
                nd, {{QStringLiteral("TYP_DCL"), 1}, {QStringLiteral("G221"), QStringLiteral("840")}}, rows,
                [](int g32) {
                    return QVariantMap{{QStringLiteral("G33"), ODocBenchCode(g32)},
                                       {QStringLiteral("G34"), QStringLiteral("CN")}};
                });
            if (!dm->ODoc->Active())
                dm->ODoc->Open();
            // the application and the goods schedule with the same rows
            for (const int type : {4, 1})
                addDocument(nd, rows, type);
        }
        raw = BenchPlainDeclarationDb(m_wp);
        raw->Begin();
        // Only the 999 items are copied, since runRaw is called for that declaration alone.
        for (int i = 1; i <= 999; ++i)
            raw->Execute(
                QStringLiteral("INSERT INTO \"Doblist\" (\"ND\", \"G32\", \"G33\", \"G34\") VALUES (?1, "
                               "?2, ?3, 'CN')"),
                {s_odocNdBig, i, ODocBenchCode(i)});
        raw->Commit();
    }
    // Releases the raw connection before the workplace it was made from is destroyed.
    ~TODocBench() { raw.reset(); }

    // Posts the document's header first, because the rows need its ID as their MainID. The rows
    // then go in through one parameterized statement inside a single transaction.
    void addDocument(const QString &nd, int rows, int type)
    {
        dm->ODoc->Append();
        dm->ODoc->FieldByName(QStringLiteral("Type"))->SetAsInteger(type);
        dm->ODoc->FieldByName(QStringLiteral("KodVal"))->SetAsString(QStringLiteral("840"));
        dm->ODoc->Post();
        const int id = dm->ODoc->FieldByName(QStringLiteral("ID"))->AsInteger();
        TcdsTransaction transaction(dm->ODoc_d);
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm->ODoc_d);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("INSERT INTO \"ODoc_d\" (\"MainID\", \"ND\", \"G32\", \"G33\", "
                                     "\"G311\", \"G35\", \"G38\", "
                                     "\"G42\", \"KodVal\", \"G312\") VALUES (:ID, :ND, :G32, :G33, "
                                     "'2', :G35, :G38, :G42, '840', "
                                     ":G312)"));
        for (int i = 1; i <= rows; ++i) {
            q->ParamByName(QStringLiteral("ID"))->SetValue(id);
            q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
            q->ParamByName(QStringLiteral("G32"))->SetValue(i);
            q->ParamByName(QStringLiteral("G33"))->SetValue(ODocBenchCode(i));
            // Row 1 gets 11.5, 10.25 and 101. runRaw works out the same figures from i, so a
            // change here has to be made there as well.
            q->ParamByName(QStringLiteral("G35"))->SetValue(10.5 + i);
            q->ParamByName(QStringLiteral("G38"))->SetValue(9.25 + i);
            q->ParamByName(QStringLiteral("G42"))->SetValue(QString::number(100 + i));
            q->ParamByName(QStringLiteral("G312"))->SetValue(QStringLiteral("ТОВАР %1").arg(i));
            q->ExecSQL();
        }
        transaction.Commit();
    }

    // The declaration and its document made current, outside the timed runs.
    void prepare(const QString &nd, int type)
    {
        // Skips the lookups when the pair is already current. m_type starts at 0, which matches
        // neither document type, so the first call goes through.
        if (m_current == nd && m_type == type)
            return;
        if (!dm->LocateDecl(nd))
            throw std::runtime_error("no declaration");
        // Searches by type alone, so it relies on LocateDecl having made the right declaration
        // current just before.
        if (!dm->ODoc->Locate(QStringLiteral("Type"), type))
            throw std::runtime_error("no document");
        // The rows were inserted by a query and not through ODoc_d, so the table is reread before
        // the timed runs use it.
        dm->ODoc_d->Refresh();
        // Remembered only after both lookups succeed, so a throw never leaves a false current pair
        // behind.
        m_current = nd;
        m_type = type;
    }

    // Works on whatever prepare made current; type 1 is written as a goods schedule, any other as
    // a document. The record count catches rows that were added as new items instead of landing in
    // existing ones: 999 rows must leave 999 items.
    void runOurs(int rows)
    {
        const int type = m_type;
        if (!UnloadODocToDeclaration(type == 1 ? odwSpecification : odwDocument))
            throw std::runtime_error("the goods were not written");
        if (dm->Doblist->RecordCount() != rows)
            throw std::runtime_error(QStringLiteral("%1 goods items instead of %2")
                                         .arg(dm->Doblist->RecordCount())
                                         .arg(rows)
                                         .toStdString());
    }

    // The same goods rows written out: every item's figures, description and
    // country replaced, the declaration's version set.
    void runRaw(const QString &nd, int rows)
    {
        raw->Begin();
        // One statement clears all the items of the declaration, so each run starts from empty
        // figures; the loop then fills them one by one by ND and G32.
        raw->Execute(QStringLiteral("UPDATE \"Doblist\" SET \"G35\" = NULL, \"G38\" = NULL, \"G42\" = NULL, "
                                    "\"G311\" = NULL, \"G34\" = NULL WHERE \"ND\" = ?1"),
                     {nd});
        for (int i = 1; i <= rows; ++i)
            raw->Execute(
                QStringLiteral("UPDATE \"Doblist\" SET \"G35\" = ?3, \"G38\" = ?4, \"G42\" = ?5, \"G311\" "
                               "= '2', \"G312C\" = ?6 WHERE \"ND\" = ?1 AND \"G32\" = ?2"),
                {nd, i, 10.5 + i, 9.25 + i, 100.0 + i, QStringLiteral("ТОВАР %1").arg(i)});
        raw->Commit();
    }

    std::unique_ptr<TSqlConnection> raw;

private:
    QString m_current;
    int m_type = 0;
};

void BM_ODocUnloadHalf(benchmark::State &state)
{
    TODocBench &b = *BenchOnce<TODocBench>();
    // Kept outside the loop, so locating and refreshing are not timed.
    b.prepare(s_odocNdHalf, 4);
    for (auto _ : state)
        b.runOurs(500);
}

void BM_ODocUnload(benchmark::State &state)
{
    TODocBench &b = *BenchOnce<TODocBench>();
    b.prepare(s_odocNdBig, 4);
    for (auto _ : state)
        b.runOurs(999);
}

void BM_SpecifUnload(benchmark::State &state)
{
    TODocBench &b = *BenchOnce<TODocBench>();
    // The same declaration as in BM_ODocUnload but the document of type 1, so prepare has to
    // locate again.
    b.prepare(s_odocNdBig, 1);
    for (auto _ : state)
        b.runOurs(999);
}

void BM_SpecifUnloadThird(benchmark::State &state)
{
    TODocBench &b = *BenchOnce<TODocBench>();
    b.prepare(s_odocNdThird, 1);
    for (auto _ : state)
        b.runOurs(333);
}

void BM_ODocUnloadRaw(benchmark::State &state)
{
    TODocBench &b = *BenchOnce<TODocBench>();
    for (auto _ : state)
        b.runRaw(s_odocNdBig, 999);
    // b refers to the object freed here and must not be used after this line.
    BenchOnce<TODocBench>().reset(); // the last step: the user folders come back
}

// The library runs benchmarks in the order of registration, so the raw one stays last: it frees
// the fixture the others share.
BENCHMARK(BM_ODocUnloadHalf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ODocUnload)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SpecifUnloadThird)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SpecifUnload)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ODocUnloadRaw)->Unit(benchmark::kMillisecond)->Iterations(3);
const TRatioPair s_odocRatio("a document of 999 goods rows written into 999 goods items (Sqlite)",
                             "BM_ODocUnload", "BM_ODocUnloadRaw");
// Twice the rows, nearly: 999 / 500 is about 2, so a ratio well above that means the cost grows
// faster than the rows.
const TRatioPair s_odocLinear("a document written into the goods items: 999 against 500 rows",
                              "BM_ODocUnload", "BM_ODocUnloadHalf");

// The raw side is shared with the document's ratio, as both kinds of document write the same
// figures into the same 999 items.
const TRatioPair s_specifRatio("a goods schedule of 999 rows written into 999 goods items (Sqlite)",
                               "BM_SpecifUnload", "BM_ODocUnloadRaw");
// Three times the rows, so linear growth gives a ratio near 3.
const TRatioPair s_specifLinear("a goods schedule written into the goods items: 999 against 333 rows",
                                "BM_SpecifUnload", "BM_SpecifUnloadThird");

} // namespace
