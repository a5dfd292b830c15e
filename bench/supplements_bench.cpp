// SPDX-License-Identifier: GPL-3.0-or-later
// The party print texts (code 99) and the rebuilt supplement of declarations
// of 99, 333 and 999 goods items in the workplace's SQLite database, beside
// reading the same rows with one query. The box-31 text behind the
// supplement is the benchmark's own: it reads its goods rows once, as a box
// print text does, and answers a text per goods item. Each step changes a
// print setting so that the texts change and are stored every time.
#include "bench/benchonce.h"
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "data/client/cdsquery.h"
#include "data/schema/schemasqlnames.h"
#include "printing/supplements/allprinttext.h"
#include "printing/supplements/partytexts.h"

#include <benchmark/benchmark.h>

#include <iterator>
#include <memory>
#include <vector>

namespace {

const int s_supplementSizes[] = {99, 333, 999};

QString SupplementBenchNd(int goods)
{
    return QStringLiteral("10702020/100125/%1").arg(goods, 7, 10, QLatin1Char('0'));
}

// The goods rows of a declaration as one query reads them: number, description, code, weight.
std::unique_ptr<TcdsQuery> SupplementBenchGoodsQuery(const QString &nd)
{
    const TSchemaSqlNames names(dm->Doblist);
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm->Doblist);
    q->ConvertQuotes = false;
    q->SetSQLText(names.Text(QStringLiteral("SELECT %1, %2, %3, %4 FROM %0 WHERE %5 = :ND ORDER BY %1"),
                             {QStringLiteral("G32"), QStringLiteral("G312"), QStringLiteral("G33"),
                              QStringLiteral("G35"), QStringLiteral("ND")}));
    q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
    q->Open();
    return q;
}

// A goods item's line of the box-31 text.
QString SupplementBenchLine(TcdsQuery &q)
{
    return QStringLiteral("31. %1\t%2, %3 кг")
        .arg(q.Fields(1)->AsString(), q.Fields(2)->AsString(), q.Fields(3)->AsString());
}

class TSupplementBenchBox31 : public TSupplementPrintText
{
public:
    explicit TSupplementBenchBox31(const QString &nd)
    {
        std::unique_ptr<TcdsQuery> q = SupplementBenchGoodsQuery(nd);
        m_lines.emplace_back();
        for (q->First(); !q->Eof(); q->Next())
            m_lines.push_back(SupplementBenchLine(*q));
    }
    QString GetTextCased(int item) override
    {
        return item > 0 && item < int(m_lines.size()) ? SupplementTextCased(m_lines[std::size_t(item)])
                                                      : QString();
    }

private:
    std::vector<QString> m_lines;
};

class TSupplementsBench
{
    TBenchDmWorkplace m_wp; // first made, last gone

public:
    TSupplementsBench()
    {
        dm = m_wp.dm.get();
        for (int goods : s_supplementSizes)
            m_wp.MakeDeclaration(SupplementBenchNd(goods),
                                 {{QStringLiteral("TYP_DCL"), 40},
                                  {QStringLiteral("G142A"), QStringLiteral("ГОЛОВНАЯ")},
                                  {QStringLiteral("G143A"), QStringLiteral("БЕРЛИН")},
                                  {QStringLiteral("G142"), QStringLiteral("ООО РОМАШКА")},
                                  {QStringLiteral("G143"), QStringLiteral("МОСКВА")},
                                  {QStringLiteral("G144C"), QStringLiteral("7700000000")},
                                  {QStringLiteral("G022"), QStringLiteral("ACME GMBH")},
                                  {QStringLiteral("G023"), QStringLiteral("BERLIN")},
                                  {QStringLiteral("G082"), QStringLiteral("ООО ЛЮТИК")},
                                  {QStringLiteral("G083"), QStringLiteral("КАЗАНЬ")}},
                                 goods, [](int g32) {
                                     return QVariantMap{
                                         {QStringLiteral("G312"),
                                          QStringLiteral("АВТОМОБИЛЬ ЛЕГКОВОЙ, ТОВАР %1, НОВЫЙ").arg(g32)},
                                         {QStringLiteral("G33"), QStringLiteral("8703231981")},
                                         {QStringLiteral("G35"), 1000.0 + g32}};
                                 });
        m_box31 =
            SetSupplementPrintTextFactory(QStringLiteral("TG31PrintText"), [](const QString &nd, int, int) {
                return std::make_unique<TSupplementBenchBox31>(nd);
            });
        m_settings = ProgramSettings();
    }
    ~TSupplementsBench()
    {
        SetSupplementPrintTextFactory(QStringLiteral("TG31PrintText"), m_box31);
        ProgramSettings() = m_settings;
    }

    void locate(int goods) { dm->LocateDecl(SupplementBenchNd(goods)); }

    // The party texts; `changing`: the head office on one line or not by
    // turns, so that the texts change and are stored.
    void runPartyTexts(bool changing)
    {
        if (changing)
            toggle(m_oneLine, "ГоловнаяНаОднойСтроке2011");
        UpdatePartyPrintTexts(99, true);
    }
    // The declaration's and its registration's rows read back; `store`: then
    // one statement writes a text of box 14.
    qsizetype runPartyRows(int goods, bool store)
    {
        qsizetype total = 0;
        for (TcdsTable *t : {dm->Decl, dm->decl_reg}) {
            const TSchemaSqlNames names(t);
            std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(t);
            q->ConvertQuotes = false;
            q->SetSQLText(
                names.Text(QStringLiteral("SELECT * FROM %0 WHERE %1 = :ND"), {QStringLiteral("ND")}));
            q->ParamByName(QStringLiteral("ND"))->SetValue(SupplementBenchNd(goods));
            q->Open();
            for (int i = 0; i < q->FieldCount(); ++i)
                total += q->Fields(i)->AsString().size();
        }
        if (store)
            write(dm->decl_reg, "G14", goods, QStringLiteral("ООО РОМАШКА %1").arg(++m_writes));
        return total;
    }
    // The supplement; `changing`: in capitals or not by turns, so that it changes and is stored.
    void runRebuild(int goods, bool changing)
    {
        if (changing)
            toggle(m_capitals, "ПечатьЗаглавнымиБуквами");
        RebuildDeclOutsideText(SupplementBenchNd(goods));
    }
    // The goods rows read with one query into the text, an empty line
    // between items; `store`: then one statement writes it.
    qsizetype runGoodsRows(int goods, bool store)
    {
        std::unique_ptr<TcdsQuery> q = SupplementBenchGoodsQuery(SupplementBenchNd(goods));
        QString text;
        for (q->First(); !q->Eof(); q->Next()) {
            if (!text.isEmpty())
                text += QStringLiteral("\r\n\r\n");
            text += SupplementBenchLine(*q);
        }
        if (store)
            write(dm->Decl, "OUTSIDE", goods, text + QString::number(++m_writes));
        return text.size();
    }

private:
    TSupplementPrintTextFactory m_box31;
    QStringList m_settings;
    void toggle(bool &on, const char *setting)
    {
        on = !on;
        SetListValue(ProgramSettings(), QString::fromUtf8(setting),
                     on ? QStringLiteral("Да") : QStringLiteral("Нет"));
    }
    static void write(TcdsTable *table, const char *field, int goods, const QString &text)
    {
        const TSchemaSqlNames names(table);
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
        q->ConvertQuotes = false;
        q->SetSQLText(names.Text(QStringLiteral("UPDATE %0 SET %1 = :T WHERE %2 = :ND"),
                                 {QLatin1String(field), QStringLiteral("ND")}));
        q->ParamByName(QStringLiteral("T"))->SetValue(text);
        q->ParamByName(QStringLiteral("ND"))->SetValue(SupplementBenchNd(goods));
        q->ExecSQL();
    }

    bool m_oneLine = false;
    bool m_capitals = false;
    int m_writes = 0;
};

std::unique_ptr<TSupplementsBench> &supplementsBench()
{
    return BenchOnce<TSupplementsBench>();
}

// One step of a benchmark: what it runs and which way (the texts changing
// and stored, or a statement writing after the reading).
enum class TSupplementBenchStep { PartyTexts, PartyRows, Rebuild, GoodsRows };

void SupplementBenchRun(benchmark::State &state, TSupplementBenchStep step, int goods, bool writing)
{
    TSupplementsBench &b = *supplementsBench();
    b.locate(goods);
    for (auto _ : state) {
        switch (step) {
        case TSupplementBenchStep::PartyTexts:
            b.runPartyTexts(writing);
            break;
        case TSupplementBenchStep::PartyRows:
            benchmark::DoNotOptimize(b.runPartyRows(goods, writing));
            break;
        case TSupplementBenchStep::Rebuild:
            b.runRebuild(goods, writing);
            break;
        case TSupplementBenchStep::GoodsRows:
            benchmark::DoNotOptimize(b.runGoodsRows(goods, writing));
            break;
        }
    }
    if (step == TSupplementBenchStep::GoodsRows && !writing &&
        goods == s_supplementSizes[std::size(s_supplementSizes) - 1])
        supplementsBench().reset(); // the last step: the user folders come back
}

// By size: the party texts and the supplement, first changing and stored at
// every step beside reading the rows and writing the text with one statement,
// then unchanged (nothing to store) beside reading the rows alone.
const bool s_supplementsRegistered = [] {
    using S = TSupplementBenchStep;
    for (int goods : s_supplementSizes) {
        const std::string n = std::to_string(goods);
        const struct
        {
            S ours, baseline;
            bool writing;
            const char *name, *baselineName, *label;
        } pairs[] = {
            {S::PartyTexts, S::PartyRows, true, "BM_SupplementPartyTextsStored",
             "BM_SupplementPartyRowsWritten",
             "party texts (99) stored, %1 goods / reading and writing (goal 3)"},
            {S::PartyTexts, S::PartyRows, false, "BM_SupplementPartyTexts", "BM_SupplementPartyRows",
             "party texts (99) unchanged, %1 goods / reading (goal 3)"},
            {S::Rebuild, S::GoodsRows, true, "BM_SupplementRebuildStored", "BM_SupplementGoodsRowsWritten",
             "supplement stored, %1 goods / reading and writing (goal 3)"},
            {S::Rebuild, S::GoodsRows, false, "BM_SupplementRebuild", "BM_SupplementGoodsRows",
             "supplement unchanged, %1 goods / reading (goal 3)"},
        };
        for (const auto &p : pairs) {
            const std::string ours = p.name + n, baseline = p.baselineName + n;
            benchmark::RegisterBenchmark(ours.c_str(), SupplementBenchRun, p.ours, goods, p.writing)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(20);
            benchmark::RegisterBenchmark(baseline.c_str(), SupplementBenchRun, p.baseline, goods, p.writing)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(20);
            const std::string label = QString::fromUtf8(p.label).arg(goods).toStdString();
            TRatioPair(label.c_str(), ours.c_str(), baseline.c_str());
        }
    }
    return true;
}();

} // namespace
