// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the declaration schema as the start does (every embedded schema
// file through TSchema::LoadFromFile into one schema) against Qt's JSON
// reader merely parsing the same files, the reader the schema was first
// read with.
#include "bench/ratios.h"
#include "data/schema/schema.h"

#include <benchmark/benchmark.h>

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>

namespace {

// The files of the schema resources, in the order the start reads them.
const QStringList &schemaFiles()
{
    static const QStringList files = [] {
        QStringList names;
        for (const char *name : {"config.json", "data.json", "nsi.json", "other.json", "unload.json"})
            names.append(QStringLiteral(":/schema/") + QLatin1String(name));
        return names;
    }();
    return files;
}

void BM_SchemaLoadDeclaration(benchmark::State &state)
{
    TSchema::Declaration(); // the resources found once, as by the first start
    for (auto _ : state) {
        TSchema schema;
        for (const QString &path : schemaFiles())
            schema.LoadFromFile(path);
        benchmark::DoNotOptimize(schema.Tables().size());
    }
}

void BM_SchemaQtJsonParseOnly(benchmark::State &state)
{
    for (auto _ : state)
        for (const QString &path : schemaFiles()) {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
            benchmark::DoNotOptimize(doc.isObject());
        }
}

} // namespace

BENCHMARK(BM_SchemaLoadDeclaration)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SchemaQtJsonParseOnly)->Unit(benchmark::kMicrosecond);

const TRatioPair s_schemaLoad("declaration schema load vs Qt JSON parse only", "BM_SchemaLoadDeclaration",
                              "BM_SchemaQtJsonParseOnly");
