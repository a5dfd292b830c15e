// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/com/guid.h"

#include <QtCore/QRandomGenerator>

#include <cstring>
#include <iterator>
#include <mutex>

#include <pthread.h>

std::optional<GUID> GUIDFromString(QStringView text)
{
    return guid_detail::parse(
        [&](std::size_t i) {
            const char16_t c = text[static_cast<qsizetype>(i)].unicode();
            return c < 0x80 ? static_cast<char>(c) : '\0';
        },
        static_cast<std::size_t>(text.size()));
}

QString GUIDToString(const GUID &g)
{
    // written digit by digit: identifiers are made for every new row, and the
    // formatted print costs many times the rest of making one
    static constexpr char16_t s_digits[] = u"0123456789ABCDEF";
    QString text(38, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    const auto put = [&out](quint64 value, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            *out++ = s_digits[(value >> shift) & 0xF];
    };
    *out++ = u'{';
    put(g.Data1, 8);
    *out++ = u'-';
    put(g.Data2, 4);
    *out++ = u'-';
    put(g.Data3, 4);
    *out++ = u'-';
    put(g.Data4[0], 2);
    put(g.Data4[1], 2);
    *out++ = u'-';
    for (int i = 2; i < 8; ++i)
        put(g.Data4[i], 2);
    *out = u'}';
    return text;
}

namespace {

// The system's random bytes taken a block at a time (one call per 256
// identifiers instead of one each); a forked child starts a block of its own,
// so parent and child never hand out the same bytes.
struct TGuidPool
{
    std::mutex lock;
    quint32 words[1024];
    std::size_t used = std::size(words);

    TGuidPool()
    {
        pthread_atfork([] { Pool().lock.lock(); }, [] { Pool().lock.unlock(); },
                       [] {
                           Pool().used = std::size(Pool().words);
                           Pool().lock.unlock();
                       });
    }
    static TGuidPool &Pool()
    {
        static TGuidPool pool;
        return pool;
    }
};

} // namespace

GUID CreateGUID()
{
    std::uint8_t b[16];
    {
        TGuidPool &pool = TGuidPool::Pool();
        std::lock_guard guard(pool.lock);
        if (pool.used + 4 > std::size(pool.words)) {
            QRandomGenerator::system()->fillRange(pool.words, std::size(pool.words));
            pool.used = 0;
        }
        std::memcpy(b, pool.words + pool.used, sizeof b);
        pool.used += 4;
    }
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40); // version 4
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    GUID g;
    g.Data1 = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
    g.Data2 = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
    g.Data3 = static_cast<std::uint16_t>((b[6] << 8) | b[7]);
    std::memcpy(g.Data4, b + 8, 8);
    return g;
}

size_t qHash(const GUID &g, size_t seed) noexcept
{
    return qHashMulti(seed, g.Data1, g.Data2, g.Data3,
                      QByteArrayView(reinterpret_cast<const char *>(g.Data4), 8));
}
