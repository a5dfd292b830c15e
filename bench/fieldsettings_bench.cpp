// SPDX-License-Identifier: GPL-3.0-or-later
// IsFieldAutoFill on a settings type already in the cache (one cache scan,
// one indexed lookup in its memory table, the declaration sheets' rule)
// against a plain QHash lookup of the same key: the floor of any answer.
#include "bench/ratios.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "platform/db/field.h"

#include <benchmark/benchmark.h>

#include <QtCore/QHash>

#include <vector>

namespace {

constexpr int s_rows = 300;
constexpr int s_type = 1;

QString benchKey(int i)
{
    return QStringLiteral("CTF%1").arg(i, 3, 10, QLatin1Char('0'));
}

// A data module whose settings table holds s_rows rows of the type and some
// of other types, every table a memory table; the type is cached.
struct TBenchModule
{
    TBenchModule()
    {
        for (TcdsTable *t : module.Tables()) {
            t->SetCachedUpdates(true);
            t->CreateDataSet();
        }
        TcdsTable *f = module.Fields;
        for (int type : {s_type, 2, 3})
            for (int i = 0; i < s_rows; ++i) {
                f->Append();
                f->FieldByName(QStringLiteral("Type"))->SetAsInteger(type);
                f->FieldByName(QStringLiteral("Field"))->SetAsString(benchKey(i));
                f->FieldByName(QStringLiteral("FILL"))->SetAsInteger(i % 2);
                f->Post();
            }
        ClearFieldSettingsCache();
        for (int type = 2; type <= 25; ++type)
            IsFieldAutoFill(type, benchKey(0)); // a full cache: the type is found last
        IsFieldAutoFill(s_type, benchKey(0));
    }
    ~TBenchModule() { ClearFieldSettingsCache(); }
    Tdm module;
};

std::vector<QString> benchNames()
{
    std::vector<QString> names;
    for (int i = 0; i < s_rows; i += 7)
        names.push_back(benchKey(i));
    return names;
}

void BM_IsFieldAutoFillCached(benchmark::State &state)
{
    TBenchModule bench;
    const std::vector<QString> names = benchNames();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(IsFieldAutoFill(s_type, names[i]));
        i = (i + 1) % names.size();
    }
}

void BM_IsFieldAutoFillQHashBaseline(benchmark::State &state)
{
    QHash<std::pair<int, QString>, bool> fill;
    for (int i = 0; i < s_rows; ++i)
        fill.insert({s_type, benchKey(i)}, i % 2 == 0);
    const std::vector<QString> names = benchNames();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fill.value({s_type, names[i]}));
        i = (i + 1) % names.size();
    }
}

} // namespace

BENCHMARK(BM_IsFieldAutoFillCached);
BENCHMARK(BM_IsFieldAutoFillQHashBaseline);

const TRatioPair s_fieldAutoFill("IsFieldAutoFill cached vs QHash", "BM_IsFieldAutoFillCached",
                                 "BM_IsFieldAutoFillQHashBaseline");
