// SPDX-License-Identifier: GPL-3.0-or-later
// The two stream compression methods against zlib at level 1 on the same
// 10 MB of declaration-like text; the counters give the compressed size as a
// share of the input (ratio) and against zlib's (vs_zlib).
#include "bench/ratios.h"
#include "data/codecs/lzrw1.h"
#include "platform/encoding/codepage.h"

#include <QtCore/QBuffer>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <stdexcept>

namespace {

// Packs and unpacks one generated text with both modes of Tlzrw1 and with zlib, all from memory to
// memory. The text and its zlib-packed form are each made once and kept for the process. The
// decompression runs prepare or reuse packed data and time only the way back, and every benchmark
// ends in the same counter function, so speeds and sizes share one base.
const QByteArray &sampleText()
{
    static const QByteArray text = [] {
        static const char *const goods[] = {
            "Ёлочные игрушки, стекло", "Болты стальные М8",        "Кабель медный",
            "Обувь кожаная мужская",   "Части машин для упаковки", "Пластмассовые изделия",
            "Чай чёрный листовой"};
        // The fixed seed gives the same text in every run, which keeps sizes and times comparable
        // between runs.
        std::mt19937 gen(42);
        QString t;
        // The size counts characters, and the code page gives one byte for each, so the encoded
        // text is at least 10 MB long before it is cut to exactly 10485760 bytes.
        while (t.size() < 10 * 1024 * 1024) {
            t += QStringLiteral("Декларация № 10000000/%1/%2; графа 31: %3; код ТН ВЭД %4; вес %5,%6 кг\r\n")
                     .arg(gen() % 900000 + 100000)
                     .arg(gen() % 9000000, 7, 10, QLatin1Char('0'))
                     .arg(QString::fromUtf8(goods[gen() % 7]))
                     .arg(gen() % 9000000000ull + 1000000000ull)
                     .arg(gen() % 10000)
                     .arg(gen() % 100, 2, 10, QLatin1Char('0'));
        }
        QByteArray bytes = EncodeCodePage(t, TCodePage::Cp1251);
        bytes.truncate(10 * 1024 * 1024);
        return bytes;
    }();
    return text;
}

// Runs the component once in stream mode, in either direction. Decompression must be given the
// mode the data was packed with, as decompressBench does. The component is created anew for each
// call, so its setup is part of the measured time.
QByteArray runComponent(const QByteArray &input, TCompressMode mode, bool compress)
{
    // QBuffer wants a pointer to a non-const array, hence the local copy; QByteArray shares its
    // data, so no 10 MB are copied. Both arrays are declared before the buffers and the component,
    // and so outlive them.
    QByteArray in = input, out;
    QBuffer inDev(&in), outDev(&out);
    inDev.open(QIODevice::ReadOnly);
    outDev.open(QIODevice::WriteOnly);
    Tlzrw1 z;
    z.SetUseStream(true);
    z.SetInputStream(&inDev);
    z.SetOutputStream(&outDev);
    z.SetCompressMode(mode);
    compress ? z.Compress() : z.Decompress();
    return out;
}

QByteArray zlibCompress(const QByteArray &input)
{
    // compressBound gives the worst-case size, so compress2 cannot run out of room even on input
    // that does not shrink. The call then replaces size with the real length, to which the array
    // is cut.
    uLongf size = compressBound(uLong(input.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size,
                  reinterpret_cast<const Bytef *>(input.constData()), uLong(input.size()), 1) != Z_OK)
        throw std::runtime_error("zlib compress failed");
    out.truncate(qsizetype(size));
    return out;
}

// A zlib stream does not tell its unpacked length, so the caller has to know it; uncompress fails,
// and this throws, if the buffer is too small.
QByteArray zlibDecompress(const QByteArray &input, qsizetype originalSize)
{
    uLongf size = uLongf(originalSize);
    QByteArray out(originalSize, Qt::Uninitialized);
    if (uncompress(reinterpret_cast<Bytef *>(out.data()), &size,
                   reinterpret_cast<const Bytef *>(input.constData()), uLong(input.size())) != Z_OK)
        throw std::runtime_error("zlib uncompress failed");
    return out;
}

const QByteArray &zlibPacked()
{
    static const QByteArray packed = zlibCompress(sampleText());
    return packed;
}

// Speed is counted in unpacked bytes for both directions, so compression and decompression rates
// can be compared. For example, 4 MB packed from 10 MB gives a ratio of 0.4, and against 5 MB from
// zlib a vs_zlib of 0.8; a value above 1 means larger than zlib's.
void setSizeCounters(benchmark::State &state, qsizetype packedSize)
{
    state.SetBytesProcessed(state.iterations() * sampleText().size());
    state.counters["ratio"] = double(packedSize) / double(sampleText().size());
    state.counters["vs_zlib"] = double(packedSize) / double(zlibPacked().size());
}

void BM_CompressLzrw1KH(benchmark::State &state)
{
    QByteArray packed;
    // Assigning to packed keeps the last result for the size counters after the loop.
    for (auto _ : state)
        benchmark::DoNotOptimize(packed = runComponent(sampleText(), TCompressMode::Fast, true));
    setSizeCounters(state, packed.size());
}

void BM_CompressLzh(benchmark::State &state)
{
    QByteArray packed;
    for (auto _ : state)
        benchmark::DoNotOptimize(packed = runComponent(sampleText(), TCompressMode::Good, true));
    setSizeCounters(state, packed.size());
}

void BM_CompressZlib1(benchmark::State &state)
{
    QByteArray packed;
    for (auto _ : state)
        benchmark::DoNotOptimize(packed = zlibCompress(sampleText()));
    setSizeCounters(state, packed.size());
}

// Packs once before the loop, so only unpacking is timed, then reports the size of that packed
// input.
void decompressBench(benchmark::State &state, TCompressMode mode)
{
    const QByteArray packed = runComponent(sampleText(), mode, true);
    for (auto _ : state) {
        const QByteArray out = runComponent(packed, mode, false);
        // A result of another length marks the benchmark as failed, so its time does not pass for
        // a valid figure.
        if (out.size() != sampleText().size())
            state.SkipWithError("round trip lost bytes");
        benchmark::DoNotOptimize(out.constData());
    }
    setSizeCounters(state, packed.size());
}

void BM_DecompressLzrw1KH(benchmark::State &state)
{
    decompressBench(state, TCompressMode::Fast);
}
void BM_DecompressLzh(benchmark::State &state)
{
    decompressBench(state, TCompressMode::Good);
}

void BM_DecompressZlib1(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(zlibDecompress(zlibPacked(), sampleText().size()).constData());
    setSizeCounters(state, zlibPacked().size());
}

BENCHMARK(BM_CompressLzrw1KH)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressLzh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressZlib1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompressLzrw1KH)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompressLzh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompressZlib1)->Unit(benchmark::kMillisecond);

const TRatioPair s_compressKH("LZRW1/KH compress 10 MB vs zlib -1", "BM_CompressLzrw1KH", "BM_CompressZlib1");
const TRatioPair s_compressLzh("LZH compress 10 MB vs zlib -1", "BM_CompressLzh", "BM_CompressZlib1");
// Both decompression pairs are set against zlib unpacking its own level 1 output, not the
// component's data.
const TRatioPair s_decompressKH("LZRW1/KH decompress 10 MB vs zlib", "BM_DecompressLzrw1KH",
                                "BM_DecompressZlib1");
const TRatioPair s_decompressLzh("LZH decompress 10 MB vs zlib", "BM_DecompressLzh", "BM_DecompressZlib1");

} // namespace
