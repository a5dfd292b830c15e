// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/codecs/hashes.h"

#include "data/codecs/hashkit_p.h"
#include "platform/delayload/delayload.h"
#include "platform/encoding/codepage.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <optional>

namespace {

// The OpenSSL digests, opened at the first one asked for.
#define ZRN_HASH_FUNCS(X)                                                                                    \
    X(EVP_Digest)                                                                                            \
    X(EVP_MD_fetch)                                                                                          \
    X(EVP_MD_free)                                                                                           \
    X(EVP_MD_get0_name)                                                                                      \
    X(EVP_md5)                                                                                               \
    X(EVP_ripemd160)                                                                                         \
    X(EVP_sha1)                                                                                              \
    X(EVP_sha256)                                                                                            \
    X(EVP_sha384)                                                                                            \
    X(EVP_sha512)

struct THashCrypto
{
    ZRN_HASH_FUNCS(ZRN_DELAYLOAD_MEMBER)
};

void hashResolve(void *library, THashCrypto &api, QString &missing)
{
#define ZRN_HASH_ENTRY(name) ZRN_DELAYLOAD_ENTRY(library, api, missing, "", name)
    ZRN_HASH_FUNCS(ZRN_HASH_ENTRY)
#undef ZRN_HASH_ENTRY
}

using TDigestGetter = decltype(&::EVP_md5);

// The digest's implementation, fetched once: a digest named by its legacy
// getter is fetched again by every EVP_Digest, which costs more than hashing
// a short text. The getter's own when the fetch fails (EVP_Digest then says
// whether the digest can be had at all). Kept to the end of the program.
const EVP_MD *evpFetched(const THashCrypto &api, TDigestGetter THashCrypto::*digest, int slot)
{
    static std::atomic<const EVP_MD *> s_fetched[8];
    std::atomic<const EVP_MD *> &kept = s_fetched[slot];
    if (const EVP_MD *md = kept.load(std::memory_order_acquire))
        return md;
    const EVP_MD *legacy = (api.*digest)();
    if (!legacy)
        return nullptr;
    const char *name = api.EVP_MD_get0_name(legacy);
    EVP_MD *fetched = name ? api.EVP_MD_fetch(nullptr, name, nullptr) : nullptr;
    const EVP_MD *md = fetched ? fetched : legacy;
    const EVP_MD *earlier = nullptr;
    if (!kept.compare_exchange_strong(earlier, md, std::memory_order_acq_rel)) {
        api.EVP_MD_free(fetched); // another thread's came first
        return earlier;
    }
    return md;
}

// `slot`: the digest's own place among the fetched ones (0 to 7).
std::optional<QByteArray> evpDigest(TDigestGetter THashCrypto::*digest, int slot, const QByteArray &bytes)
{
    static const TDelayLoadLibrary<THashCrypto> library("libcrypto.so.3", 0, hashResolve);
    const THashCrypto *api = library.Get();
    const EVP_MD *md = api ? evpFetched(*api, digest, slot) : nullptr;
    if (!md)
        return std::nullopt;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (api->EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), out, &size, md, nullptr) != 1)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(out), static_cast<qsizetype>(size));
}

QByteArray checksumBytes(std::uint32_t value, bool lowestFirst)
{
    QByteArray out(4, Qt::Uninitialized);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>(value >> (lowestFirst ? 8 * i : 24 - 8 * i));
    return out;
}

// zlib takes lengths as uInt: feed it in slices.
template <typename Fn> std::uint32_t zlibChecksum(Fn fn, const QByteArray &bytes)
{
    uLong value = fn(0L, Z_NULL, 0);
    const auto *p = reinterpret_cast<const Bytef *>(bytes.constData());
    qsizetype left = bytes.size();
    while (left > 0) {
        const uInt n = static_cast<uInt>(std::min<qsizetype>(left, 1 << 30));
        value = fn(value, p, n);
        p += n;
        left -= n;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<QByteArray> digestOf(int algorithm, const QByteArray &bytes)
{
    switch (algorithm) {
    case haMD2:
        return HashKit::Md2(bytes);
    case haMD4:
        return HashKit::Md4(bytes);
    case haMD5:
        return evpDigest(&THashCrypto::EVP_md5, 0, bytes);
    case haCRC32Bzip2:
        return checksumBytes(HashKit::Crc32Msb(bytes), true);
    case haCRC32Zip:
        return checksumBytes(zlibChecksum(crc32, bytes), true);
    case haAdler32:
        return checksumBytes(zlibChecksum(adler32, bytes), false);
    case haGOST:
        return HashKit::Gost94(bytes);
    case haHaval128:
    case haHaval160:
    case haHaval192:
    case haHaval224:
    case haHaval256:
        return HashKit::Haval3(bytes, 128 + 32 * (algorithm - haHaval128));
    case haSHA1:
        return evpDigest(&THashCrypto::EVP_sha1, 1, bytes);
    case haSHA256:
        return evpDigest(&THashCrypto::EVP_sha256, 2, bytes);
    case haSHA384:
        return evpDigest(&THashCrypto::EVP_sha384, 3, bytes);
    case haSHA512:
        return evpDigest(&THashCrypto::EVP_sha512, 4, bytes);
    case haTiger128:
    case haTiger160:
    case haTiger192:
        return HashKit::Tiger3(bytes, 16 + 4 * (algorithm - haTiger128));
    case haRIPEMD128:
        return HashKit::Ripemd128(bytes);
    case haRIPEMD160:
        return evpDigest(&THashCrypto::EVP_ripemd160, 5, bytes);
    default:
        return std::nullopt;
    }
}

} // namespace

int HashString(int algorithm, const QString &text, QString &digest)
{
    // A digest OpenSSL cannot give (a provider configured away, or no
    // libcrypto) is treated like an unknown identifier: the caller keeps its digest.
    const std::optional<QByteArray> raw = digestOf(algorithm, WideTextToAnsi(text));
    if (!raw)
        return hrUnknownAlgorithm;
    digest = QString::fromLatin1(raw->toHex());
    return hrSuccess;
}
