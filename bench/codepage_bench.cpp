// SPDX-License-Identifier: GPL-3.0-or-later
// The code page converter against glibc's iconv on 1 MB of Russian text.
#include "bench/ratios.h"
#include "platform/encoding/codepage.h"

#include <benchmark/benchmark.h>

#include <iconv.h>

#include <stdexcept>

namespace {

// Converts one shared text between UTF-16 and code page 1251, each direction once with the
// program's converter and once with iconv. The text is built on the first call and kept for the
// process, and each benchmark fetches it before its loop, so building it is not timed. Both
// decoders start from the same bytes, made by the program's own encoder.
const QString &russianText()
{
    static const QString text = [] {
        const QString line = QStringLiteral(
            "Декларация на товары № 10000000/161226/0000001, графа 31: Товар — «Ёлочные игрушки», "
            "стекло; 123,45 кг; код ТН ВЭД 9505100000.\r\n");
        QString t;
        // The loop overshoots by up to a line and the cut below brings the text to exactly 1048576
        // UTF-16 units: 2 MB as UTF-16, 1 MB in the code page. It holds no surrogate pairs, so the
        // cut cannot split a character.
        while (t.size() < 1024 * 1024)
            t += line;
        t.truncate(1024 * 1024);
        return t;
    }();
    return text;
}

// The caller must give enough outCapacity for the whole result: iconv reports a full buffer as an
// error, which throws here. The buffer is allocated on every call, so its cost belongs to the
// measured time.
QByteArray iconvConvert(iconv_t cd, const char *in, size_t inSize, size_t outCapacity)
{
    QByteArray out(static_cast<qsizetype>(outCapacity), Qt::Uninitialized);
    char *inp = const_cast<char *>(in);
    char *outp = out.data();
    size_t inLeft = inSize, outLeft = outCapacity;
    // The descriptor is reused for every iteration; this call returns it to its initial state.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1))
        throw std::runtime_error("iconv failed");
    // iconv lowers outLeft by what it wrote, so the difference is the length of the result.
    out.truncate(static_cast<qsizetype>(outCapacity - outLeft));
    return out;
}

void BM_EncodeOurs(benchmark::State &state)
{
    const QString &text = russianText();
    for (auto _ : state)
        benchmark::DoNotOptimize(EncodeCodePage(text, TCodePage::Cp1251));
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_EncodeIconv(benchmark::State &state)
{
    const QString &text = russianText();
    // Naming the byte order matches QString's units on a little-endian machine.
    iconv_t cd = iconv_open("CP1251", "UTF-16LE");
    for (auto _ : state)
        benchmark::DoNotOptimize(iconvConvert(cd, reinterpret_cast<const char *>(text.utf16()),
                                              static_cast<size_t>(text.size()) * 2,
                                              static_cast<size_t>(text.size())));
    iconv_close(cd);
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_DecodeOurs(benchmark::State &state)
{
    const QByteArray bytes = EncodeCodePage(russianText(), TCodePage::Cp1251);
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeCodePage(bytes, TCodePage::Cp1251));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_DecodeIconv(benchmark::State &state)
{
    const QByteArray bytes = EncodeCodePage(russianText(), TCodePage::Cp1251);
    // With the byte order named, iconv writes no byte order mark, so two bytes for each input byte
    // are enough.
    iconv_t cd = iconv_open("UTF-16LE", "CP1251");
    for (auto _ : state) {
        QByteArray utf16 = iconvConvert(cd, bytes.constData(), static_cast<size_t>(bytes.size()),
                                        static_cast<size_t>(bytes.size()) * 2);
        // The copy into a QString is timed too, so that this side also ends with a string and not
        // a raw buffer.
        benchmark::DoNotOptimize(
            QString::fromUtf16(reinterpret_cast<const char16_t *>(utf16.constData()), utf16.size() / 2));
    }
    iconv_close(cd);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

BENCHMARK(BM_EncodeOurs);
BENCHMARK(BM_EncodeIconv);
BENCHMARK(BM_DecodeOurs);
BENCHMARK(BM_DecodeIconv);

const TRatioPair s_encodeRatio("code page 1251 encode, 1 MB", "BM_EncodeOurs", "BM_EncodeIconv");
const TRatioPair s_decodeRatio("code page 1251 decode, 1 MB", "BM_DecodeOurs", "BM_DecodeIconv");

} // namespace
