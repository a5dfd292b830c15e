// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/encoding/codepage.h"

#include "platform/encoding/codepage_tables_p.h"

#include <array>
#include <cstdint>

namespace {

// Converts between UTF-16 and two 8-bit code pages by table lookup. Decoding indexes a 256-entry
// forward table by byte; encoding indexes a reverse table, derived from the forward one, by UTF-16
// unit. One unit always matches one byte, so results are sized before the loop.
constexpr char kReplacement = '?';

const char16_t *decodeTable(TCodePage page)
{
    return page == TCodePage::Cp866 ? codepage_tables::s_cp866 : codepage_tables::s_cp1251;
}

// Reverse table over the whole BMP: 64 KiB per page, built once on first use.
// 0 means "not in the page" except for U+0000 itself.
struct ReverseTable
{
    std::array<std::uint8_t, 65536> bytes{};

    explicit ReverseTable(const char16_t *forward)
    {
        for (int b = 0; b < 256; ++b)
            bytes[forward[b]] = static_cast<std::uint8_t>(b);
    }

    // U+0000 needs its own test because its byte is 0, the same value that marks an absent
    // character.
    bool has(char16_t c) const { return c == 0 || bytes[c] != 0; }
};

const ReverseTable &reverseTable(TCodePage page)
{
    // Function-local statics are initialised once even when several threads arrive together.
    static const ReverseTable cp1251(codepage_tables::s_cp1251);
    static const ReverseTable cp866(codepage_tables::s_cp866);
    return page == TCodePage::Cp866 ? cp866 : cp1251;
}

} // namespace

QString DecodeCodePage(const char *data, qsizetype size, TCodePage page)
{
    const char16_t *table = decodeTable(page);
    QString result(size, Qt::Uninitialized);
    auto *out = reinterpret_cast<char16_t *>(result.data());
    // Where char is signed, byte 0xE0 would otherwise be a negative index.
    const auto *in = reinterpret_cast<const unsigned char *>(data);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = table[in[i]];
    return result;
}

QString DecodeCodePage(const QByteArray &bytes, TCodePage page)
{
    return DecodeCodePage(bytes.constData(), bytes.size(), page);
}

QByteArray EncodeCodePage(QStringView text, TCodePage page)
{
    const ReverseTable &table = reverseTable(page);
    QByteArray result(text.size(), Qt::Uninitialized);
    char *out = result.data();
    const auto *in = reinterpret_cast<const char16_t *>(text.data());
    for (qsizetype i = 0, n = text.size(); i < n; ++i) {
        const char16_t c = in[i];
        // ASCII is copied without a lookup; other characters missing from the page become the
        // replacement.
        out[i] = c < 0x80 ? static_cast<char>(c)
                          : (table.has(c) ? static_cast<char>(table.bytes[c]) : kReplacement);
    }
    return result;
}

bool CanEncodeCodePage(QStringView text, TCodePage page)
{
    const ReverseTable &table = reverseTable(page);
    for (QChar c : text)
        if (!table.has(c.unicode()))
            return false;
    return true;
}
