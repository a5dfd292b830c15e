// SPDX-License-Identifier: GPL-3.0-or-later
// The box-44 print texts of a declaration of 999 goods items with three
// documents each: generated and read for every goods item, beside one plain
// pass over the same rows reading the same fields into a text per goods item.
#include "bench/benchonce.h"
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "declaration/model/outtypes.h"
#include "declaration/model/printtexts.h"
#include "platform/db/clientdataset.h"
#include "platform/db/field.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int s_printGoodsItems = 999;

class TPrintTextsBench
{
    TBenchDmWorkplace m_wp; // first made, last gone

public:
    TPrintTextsBench()
    {
        dm = m_wp.dm.get();
        SetListValue(PrintSettings(), QStringLiteral("DECL_G44"), QStringLiteral("G441;G442;G443"));
        for (const char *name : {"ND", "GR_DOC", "G441", "G442"})
            rows.CreateField(ftString, QLatin1String(name), 50);
        rows.CreateField(ftInteger, QStringLiteral("G32"));
        rows.CreateField(ftDate, QStringLiteral("G443"));
        rows.CreateDataSet();
        const char *codes[] = {"01011", "02015", "03011"};
        for (int g = 1; g <= s_printGoodsItems; ++g)
            for (const char *code : codes) {
                rows.Append();
                rows.FieldByName(QStringLiteral("ND"))
                    ->SetAsString(QStringLiteral("10702030/020625/0100078"));
                rows.FieldByName(QStringLiteral("G32"))->SetAsInteger(g);
                rows.FieldByName(QStringLiteral("GR_DOC"))->SetAsString(QString::fromLatin1(code).left(2));
                rows.FieldByName(QStringLiteral("G441"))->SetAsString(QLatin1String(code));
                rows.FieldByName(QStringLiteral("G442"))->SetAsString(QStringLiteral("N %1").arg(g));
                rows.FieldByName(QStringLiteral("G443"))->SetAsVariant(QDate(2025, 6, 2));
                rows.Post();
            }
        LoadPunkts();
    }

    // The generator: the pool, then the text of every goods item.
    qsizetype runOurs()
    {
        auto pool = CreatePrintTextPool();
        QString text;
        GeneratePrintTexts(QStringLiteral("DECL_G44"), &rows, *pool, text, nullptr, {}, 31);
        qsizetype total = 0;
        for (int g = 1; g <= s_printGoodsItems; ++g)
            total += RenderPoolEntry(*pool, g, &rows).size();
        return total;
    }
    // One pass reading the same fields into a text per goods item.
    qsizetype runPlain()
    {
        std::vector<QString> texts(s_printGoodsItems + 1);
        TField *g32 = rows.FieldByName(QStringLiteral("G32"));
        TField *code = rows.FieldByName(QStringLiteral("G441"));
        TField *number = rows.FieldByName(QStringLiteral("G442"));
        TField *date = rows.FieldByName(QStringLiteral("G443"));
        TField *group = rows.FieldByName(QStringLiteral("GR_DOC"));
        for (rows.First(); !rows.Eof(); rows.Next()) {
            QString &t = texts[std::size_t(g32->AsInteger())];
            if (!t.isEmpty())
                t += QStringLiteral("\r\n");
            t += group->AsString() + code->AsString() + u' ' + number->AsString() + QStringLiteral(" от ") +
                 date->Text();
        }
        qsizetype total = 0;
        for (const QString &t : texts)
            total += t.size();
        return total;
    }

    TClientDataSet rows;
};

std::unique_ptr<TPrintTextsBench> &printTextsBench()
{
    return BenchOnce<TPrintTextsBench>();
}

void BM_Box44PrintTexts(benchmark::State &state)
{
    TPrintTextsBench &b = *printTextsBench();
    for (auto _ : state)
        benchmark::DoNotOptimize(b.runOurs());
}

void BM_Box44PrintTextsPlain(benchmark::State &state)
{
    TPrintTextsBench &b = *printTextsBench();
    for (auto _ : state)
        benchmark::DoNotOptimize(b.runPlain());
    printTextsBench().reset(); // the last step: the user folders come back
}

BENCHMARK(BM_Box44PrintTexts)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Box44PrintTextsPlain)->Unit(benchmark::kMillisecond)->Iterations(5);
const TRatioPair s_printTextsRatio("box-44 print texts of 999 goods items, 3 documents each",
                                   "BM_Box44PrintTexts", "BM_Box44PrintTextsPlain");

} // namespace
