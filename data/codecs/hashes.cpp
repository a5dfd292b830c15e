// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/codecs/hashes.h"

#include "data/codecs/hashkit_p.h"
#include "platform/delayload/delayload.h"
#include "platform/encoding/codepage.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <optional>

namespace {

// The OpenSSL digests, opened at the first one asked for.
#define ZRN_HASH_FUNCS(X)                                                                                    \
    X(EVP_Digest)                                                                                            \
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

std::optional<QByteArray> evpDigest(TDigestGetter THashCrypto::*digest, const QByteArray &bytes)
{
    static const TDelayLoadLibrary<THashCrypto> library("libcrypto.so.3", 0, hashResolve);
    const THashCrypto *api = library.Get();
    const EVP_MD *md = api ? (api->*digest)() : nullptr;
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
        return evpDigest(&THashCrypto::EVP_md5, bytes);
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
        return evpDigest(&THashCrypto::EVP_sha1, bytes);
    case haSHA256:
        return evpDigest(&THashCrypto::EVP_sha256, bytes);
    case haSHA384:
        return evpDigest(&THashCrypto::EVP_sha384, bytes);
    case haSHA512:
        return evpDigest(&THashCrypto::EVP_sha512, bytes);
    case haTiger128:
    case haTiger160:
    case haTiger192:
        return HashKit::Tiger3(bytes, 16 + 4 * (algorithm - haTiger128));
    case haRIPEMD128:
        return HashKit::Ripemd128(bytes);
    case haRIPEMD160:
        return evpDigest(&THashCrypto::EVP_ripemd160, bytes);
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
