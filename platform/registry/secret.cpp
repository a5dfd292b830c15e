// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/registry/secret.h"

#include "platform/delayload/delayload.h"
#include "platform/error/zrnerror.h"
#include "platform/registry/registry.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Encrypts short texts under one per-user key file and decrypts them again. ProtectSecret obtains
// the OpenSSL function table, reads the key (creating the file first if it cannot be opened) and
// builds header, nonce, cipher text and tag in that order; UnprotectSecret walks the same offsets
// back. The two share only the key file and the table from secretCrypto, which must be fetched
// before any cipher or random call. Failures while protecting are thrown as EZRNError, while
// failures to unprotect come back as false.
constexpr char s_secretMagic[] = "ZRNSEC";
constexpr int s_secretMagicSize = 6;
constexpr char s_secretFormat = 1;
// Six magic bytes and the format byte make 7. These bytes are stored unencrypted but are
// authenticated by the tag, so a changed header makes decryption fail.
constexpr int s_secretHeaderSize = s_secretMagicSize + 1;
constexpr int s_secretKeySize = 32;
constexpr int s_secretNonceSize = 12;
constexpr int s_secretTagSize = 16;

// The OpenSSL entry points, opened at the first secret: most starts read no
// secret, and libcrypto is one of the costliest libraries to load.
#define ZRN_SECRET_FUNCS(X)                                                                                  \
    X(EVP_CIPHER_CTX_ctrl)                                                                                   \
    X(EVP_CIPHER_CTX_free)                                                                                   \
    X(EVP_CIPHER_CTX_new)                                                                                    \
    X(EVP_DecryptFinal_ex)                                                                                   \
    X(EVP_DecryptInit_ex)                                                                                    \
    X(EVP_DecryptUpdate)                                                                                     \
    X(EVP_EncryptFinal_ex)                                                                                   \
    X(EVP_EncryptInit_ex)                                                                                    \
    X(EVP_EncryptUpdate)                                                                                     \
    X(EVP_aes_256_gcm)                                                                                       \
    X(RAND_bytes)

// The same list declares the members here and resolves them in secretResolve, so a function added
// to it takes part in both.
struct TSecretCrypto
{
    ZRN_SECRET_FUNCS(ZRN_DELAYLOAD_MEMBER)
};

void secretResolve(void *library, TSecretCrypto &api, QString &missing)
{
#define ZRN_SECRET_ENTRY(name) ZRN_DELAYLOAD_ENTRY(library, api, missing, "", name)
    ZRN_SECRET_FUNCS(ZRN_SECRET_ENTRY)
#undef ZRN_SECRET_ENTRY
}

// The entry points, or nullptr with the reason in `error`.
const TSecretCrypto *secretCrypto(QString *error)
{
    // A function-local static is built once, at the first call, and its initialization is
    // thread-safe; later calls reuse the same library object.
    static const TDelayLoadLibrary<TSecretCrypto> library("libcrypto.so.3", 0, secretResolve);
    return library.Get(error);
}

// Wipes a buffer in a way the compiler keeps.
void secretWipe(void *data, size_t size)
{
    explicit_bzero(data, size);
}

// The key bytes, wiped when they go out of scope.
struct TSecretKey
{
    unsigned char bytes[s_secretKeySize] = {};
    // Runs on early returns and on throws too, so the callers need no cleanup of their own for the
    // key.
    ~TSecretKey() { secretWipe(bytes, sizeof bytes); }
};

// A cipher context; made only once the library is loaded.
struct TCipherCtxFree
{
    // The free function is itself resolved at run time, so the deleter has to carry the table.
    // unique_ptr skips the deleter for a null context.
    const TSecretCrypto *api;
    void operator()(EVP_CIPHER_CTX *ctx) const { api->EVP_CIPHER_CTX_free(ctx); }
};
using TCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, TCipherCtxFree>;

// Returns false when the file cannot be opened and throws when its length is wrong. ProtectSecret
// relies on the difference: false leads to creating a key, while a damaged file is left in place.
bool secretReadKey(TSecretKey *key)
{
    QFile file(SecretKeyFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // One byte more than the key is requested so that an overlong file shows: a 40-byte file
    // yields 33 bytes, not 32, and is rejected.
    const QByteArray bytes = file.read(s_secretKeySize + 1);
    if (bytes.size() != s_secretKeySize)
        throw EZRNError(QStringLiteral("Файл ключа защиты паролей \"%1\" повреждён")
                            .arg(QDir::toNativeSeparators(file.fileName())));
    memcpy(key->bytes, bytes.constData(), s_secretKeySize);
    return true;
}

// Makes the key file when it is missing. The key is written in full to a
// private temporary file first and then linked into place, so a concurrent
// process sees either no key file or a complete one, and the first one wins.
void secretCreateKey()
{
    const QString path = SecretKeyFilePath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw EZRNError(
            QStringLiteral("Не удалось создать папку \"%1\"").arg(QDir::toNativeSeparators(folder)));
    QString error;
    const TSecretCrypto *api = secretCrypto(&error);
    if (!api)
        throw EZRNError(QStringLiteral("Не удалось создать ключ защиты паролей: %1").arg(error));
    TSecretKey key;
    if (api->RAND_bytes(key.bytes, s_secretKeySize) != 1)
        throw EZRNError(QStringLiteral("Не удалось создать ключ защиты паролей"));
    const QByteArray temp = QFile::encodeName(path + QStringLiteral(".tmp.%1").arg(::getpid()));
    // O_CLOEXEC keeps the descriptor from programs started meanwhile, and O_TRUNC drops what an
    // earlier process with the same pid may have left.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // A short write counts as a failure. The fsync comes before the link, so the content is
    // flushed before the final name exists.
    bool ok = fd >= 0 && ::write(fd, key.bytes, s_secretKeySize) == s_secretKeySize && ::fsync(fd) == 0;
    // close() stands first in the expression so that it runs even when ok is already false.
    if (fd >= 0)
        ok = (::close(fd) == 0) && ok;
    const QByteArray target = QFile::encodeName(path);
    // link() refuses an existing target, where rename() would replace it and make values protected
    // with that key unreadable. EEXIST therefore counts as success: another process's key is in
    // place.
    if (ok && ::link(temp.constData(), target.constData()) != 0 && errno != EEXIST)
        ok = false;
    ::unlink(temp.constData());
    if (!ok)
        throw EZRNError(QStringLiteral("Не удалось сохранить ключ защиты паролей в \"%1\"")
                            .arg(QDir::toNativeSeparators(path)));
}

} // namespace

QString SecretKeyFilePath()
{
    return QFileInfo(RegistryFilePath(HKEY_CURRENT_USER)).absolutePath() + QStringLiteral("/secret.key");
}

bool IsProtectedSecret(const QByteArray &data)
{
    // The minimum is 7 + 12 + 16 = 35 bytes, the size of a protected empty text. Testing it first
    // keeps the index below in range and the cipher size in UnprotectSecret from going negative.
    return data.size() >= s_secretHeaderSize + s_secretNonceSize + s_secretTagSize &&
           data.startsWith(QByteArray(s_secretMagic, s_secretMagicSize)) &&
           data[s_secretMagicSize] == s_secretFormat;
}

QByteArray ProtectSecret(const QString &plainText)
{
    QString error;
    const TSecretCrypto *api = secretCrypto(&error);
    if (!api)
        throw EZRNError(QStringLiteral("Не удалось защитить пароль: %1").arg(error));
    TSecretKey key;
    if (!secretReadKey(&key)) {
        secretCreateKey();
        // The key is read back from the file instead of taken from secretCreateKey, because a
        // concurrent process may have put its own key there first.
        if (!secretReadKey(&key))
            throw EZRNError(QStringLiteral("Не удалось прочитать ключ защиты паролей"));
    }
    QByteArray plain = plainText.toUtf8();
    QByteArray out(s_secretMagic, s_secretMagicSize);
    out += s_secretFormat;
    // GCM must not reuse a nonce under the same key, so each call draws a new one. Protecting the
    // same text twice therefore gives different bytes.
    unsigned char nonce[s_secretNonceSize];
    if (api->RAND_bytes(nonce, s_secretNonceSize) != 1)
        throw EZRNError(QStringLiteral("Не удалось защитить пароль"));
    out.append(reinterpret_cast<const char *>(nonce), s_secretNonceSize);

    TCipherCtx ctx(api->EVP_CIPHER_CTX_new(), {api});
    // GCM output is as long as its input; the 16 extra bytes are spare room of one block. For
    // "пароль" the UTF-8 text is 12 bytes, the buffer 28 and the result 7 + 12 + 12 + 16 = 47.
    QByteArray cipher(plain.size() + 16, Qt::Uninitialized);
    int len = 0;
    int total = 0;
    unsigned char tag[s_secretTagSize];
    // The chain stops at the first failing call. The update with a null output only authenticates
    // the header. total takes len before the final call overwrites it, and the tag can be read
    // only after that call.
    const bool ok =
        ctx && api->EVP_EncryptInit_ex(ctx.get(), api->EVP_aes_256_gcm(), nullptr, key.bytes, nonce) == 1 &&
        api->EVP_EncryptUpdate(ctx.get(), nullptr, &len,
                               reinterpret_cast<const unsigned char *>(out.constData()),
                               s_secretHeaderSize) == 1 &&
        api->EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(cipher.data()), &len,
                               reinterpret_cast<const unsigned char *>(plain.constData()),
                               int(plain.size())) == 1 &&
        (total = len, api->EVP_EncryptFinal_ex(
                          ctx.get(), reinterpret_cast<unsigned char *>(cipher.data()) + total, &len) == 1) &&
        api->EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, s_secretTagSize, tag) == 1;
    // Wiped before the result is tested, so the throwing path leaves no plain text in this buffer
    // either.
    secretWipe(plain.data(), size_t(plain.size()));
    if (!ok)
        throw EZRNError(QStringLiteral("Не удалось защитить пароль"));
    total += len;
    out.append(cipher.constData(), total);
    out.append(reinterpret_cast<const char *>(tag), s_secretTagSize);
    return out;
}

// *plainText is assigned only on success; on false it keeps its former value.
bool UnprotectSecret(const QByteArray &data, QString *plainText)
{
    if (!IsProtectedSecret(data))
        return false;
    const TSecretCrypto *api = secretCrypto(nullptr);
    if (!api)
        return false;
    TSecretKey key;
    // A damaged key file throws, which is turned into false here. No key is created on this path,
    // since a new one could not decrypt an existing value.
    try {
        if (!secretReadKey(&key))
            return false;
    } catch (const EZRNError &) {
        return false;
    }
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
    const unsigned char *nonce = bytes + s_secretHeaderSize;
    const unsigned char *cipher = nonce + s_secretNonceSize;
    // What remains after the fixed parts: a 47-byte value holds 47 - 35 = 12 cipher bytes, a
    // 35-byte one holds none.
    const int cipherSize = int(data.size()) - s_secretHeaderSize - s_secretNonceSize - s_secretTagSize;
    unsigned char tag[s_secretTagSize];
    memcpy(tag, cipher + cipherSize, s_secretTagSize);

    TCipherCtx ctx(api->EVP_CIPHER_CTX_new(), {api});
    QByteArray plain(cipherSize + 16, Qt::Uninitialized);
    int len = 0;
    int total = 0;
    // The tag must be set before the final call, which verifies it. Until that succeeds the
    // decrypted bytes are unverified, so they are not handed out earlier.
    const bool ok =
        ctx && api->EVP_DecryptInit_ex(ctx.get(), api->EVP_aes_256_gcm(), nullptr, key.bytes, nonce) == 1 &&
        api->EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes, s_secretHeaderSize) == 1 &&
        api->EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &len, cipher,
                               cipherSize) == 1 &&
        (total = len, api->EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, s_secretTagSize, tag) == 1) &&
        api->EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()) + total, &len) ==
            1;
    if (ok) {
        total += len;
        *plainText = QString::fromUtf8(plain.constData(), total);
    }
    secretWipe(plain.data(), size_t(plain.size()));
    return ok;
}
