// SPDX-License-Identifier: GPL-3.0-or-later
// The digest lists of an adjustment's goods description rows (999 goods items
// with five rows each) beside hashing the same record texts directly.
#include "bench/ratios.h"
#include "data/codecs/hashes.h"
#include "declaration/model/kdtdigests.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Times the making of an adjustment's digest list against the bare MD5 work on the same record
// texts. Both benchmarks fill an equal in-memory table before their timed loops start. The first
// hands that table to FillGoodsNumberList in each pass; the second walks it once beforehand and
// keeps one joined text per goods item, so its loop only hashes and collects. A ratio pair ties
// the two together by name.
constexpr int s_digestGoods = 999;
constexpr int s_digestRows = 5;

// The description rows as the adjustment's kdt_tovg holds them.
std::unique_ptr<TDataSet> digestRows()
{
    auto t = std::make_unique<TDataSet>();
    const struct
    {
        const char *name;
        TFieldType type;
        int size;
    } fields[] = {{"ND", ftString, 25},      {"NPP", ftSmallint, 0},    {"G32", ftSmallint, 0},
                  {"G32G", ftSmallint, 0},   {"UNIQ", ftAutoInc, 0},    {"GUID", ftString, 36},
                  {"G31_1", ftString, 250},  {"G31_11", ftString, 250}, {"KOLVO", ftFloat, 0},
                  {"CODE_EDI", ftString, 3}, {"G31_AW", ftFloat, 0}};
    // The field definitions have to be complete before CreateDataSet builds the table from them.
    // Only the string fields carry a size; the others pass 0.
    for (const auto &f : fields)
        t->FieldDefs().Add(QLatin1String(f.name), f.type, f.size);
    t->CreateDataSet();
    // Logging is switched off before the filling, so the 4995 appended rows (999 × 5) are not
    // recorded as changes.
    t->SetLogChanges(false);
    for (int g32 = 1; g32 <= s_digestGoods; ++g32)
        for (int row = 1; row <= s_digestRows; ++row) {
            t->Append();
            t->FieldByName(QStringLiteral("ND"))->SetAsString(QStringLiteral("10702020/100125/0000001"));
            t->FieldByName(QStringLiteral("NPP"))->SetAsInteger(1);
            t->FieldByName(QStringLiteral("G32"))->SetAsInteger(g32);
            t->FieldByName(QStringLiteral("G32G"))->SetAsInteger(row);
            t->FieldByName(QStringLiteral("GUID"))->SetAsString(QStringLiteral("{%1-%2}").arg(g32).arg(row));
            t->FieldByName(QStringLiteral("G31_1"))
                ->SetAsString(
                    QStringLiteral("АВТОМОБИЛЬ ЛЕГКОВОЙ, ТОВАР %1, СТРОКА ОПИСАНИЯ %2").arg(g32).arg(row));
            t->FieldByName(QStringLiteral("G31_11"))->SetAsString(QStringLiteral("МАРКА %1").arg(row));
            t->FieldByName(QStringLiteral("KOLVO"))->SetAsFloat(row * 1.5);
            t->FieldByName(QStringLiteral("CODE_EDI"))->SetAsString(QStringLiteral("796"));
            t->FieldByName(QStringLiteral("G31_AW"))->SetAsFloat(1234.5);
            t->Post();
        }
    // The last Post leaves the cursor on the final row; callers get the table rewound.
    t->First();
    return t;
}

void BM_KdtDigestLists(benchmark::State &state)
{
    const std::unique_ptr<TDataSet> t = digestRows();
    for (auto _ : state) {
        TGoodsDigestList list;
        FillGoodsNumberList(t.get(), list);
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_KdtDigestLists)->Unit(benchmark::kMillisecond)->Iterations(50);

// The same record texts, made once beforehand, hashed per goods item.
void BM_KdtDigestTextsHashed(benchmark::State &state)
{
    const std::unique_ptr<TDataSet> t = digestRows();
    const QList<TField *> fields = MarkDigestFields(t.get());
    // Starts with 999 empty strings, so the += below can address an item's slot without growing
    // the list.
    QStringList texts(s_digestGoods);
    TField *g32 = t->FieldByName(QStringLiteral("G32"));
    // The five rows of an item join into one text in table order, and G32 = 999 lands in
    // texts[998]. A G32 outside 1 to 999 would index past the list.
    for (t->First(); !t->Eof(); t->Next())
        texts[g32->AsInteger() - 1] += DigestRecordText(fields);
    for (auto _ : state) {
        TGoodsDigestList list;
        list.reserve(s_digestGoods);
        for (int i = 0; i < s_digestGoods; ++i) {
            QString digest;
            HashString(haMD5, texts[i], digest);
            // i + 1 turns the index back into the goods number.
            list.append({i + 1, digest});
        }
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_KdtDigestTextsHashed)->Unit(benchmark::kMillisecond)->Iterations(50);

const TRatioPair s_kdtDigestRatio("adjustment digest lists / hashing the record texts (goal 3)",
                                  "BM_KdtDigestLists", "BM_KdtDigestTextsHashed");

} // namespace
