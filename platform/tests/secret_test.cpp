// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/registry/registry.h"
#include "platform/registry/secret.h"

#include "tests/support/testworkplace.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so the caller sees no
// error.
QByteArray secretTestRead(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ProtectSecret, RoundTripsWithAPrivateKeyFile)
{
    TTestWorkplace wp;
    // The Cyrillic letters take two bytes each in UTF-8, so a round trip that narrowed the text to
    // one byte per letter would fail here.
    const QString secret = QStringLiteral("пароль-П@ss");
    const QByteArray a = ProtectSecret(secret);
    const QByteArray b = ProtectSecret(secret);
    EXPECT_NE(a, b) << "each protection uses a fresh nonce";
    EXPECT_FALSE(a.contains(secret.toUtf8()));
    EXPECT_TRUE(IsProtectedSecret(a));
    QString plain;
    ASSERT_TRUE(UnprotectSecret(a, &plain));
    EXPECT_EQ(plain, secret);
    // An empty secret is a valid value too: the call must succeed and overwrite plain, which still
    // holds the text from before.
    ASSERT_TRUE(UnprotectSecret(ProtectSecret(QString()), &plain));
    EXPECT_EQ(plain, QString());

    const QFileInfo key(SecretKeyFilePath());
    EXPECT_EQ(key.size(), 32);
    // Qt can report the current user's rights in the User bits besides the owner's, so they are
    // masked out; a group or other bit would still break the equality.
    EXPECT_EQ(key.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST(ProtectSecret, RefusesDamagedValuesAndOtherKeys)
{
    TTestWorkplace wp;
    QByteArray blob = ProtectSecret(QStringLiteral("secret"));
    QString plain = QStringLiteral("unchanged");
    QByteArray damaged = blob;
    // Flips the lowest bit of one byte near the end; the length and the start of the value stay as
    // they were made.
    damaged[damaged.size() - 20] = char(damaged[damaged.size() - 20] ^ 1);
    EXPECT_FALSE(UnprotectSecret(damaged, &plain));
    // A value that was never protected, then one cut to its first 10 bytes.
    EXPECT_FALSE(UnprotectSecret(QByteArray("secret"), &plain));
    EXPECT_FALSE(UnprotectSecret(blob.left(10), &plain));
    // None of the three refusals above may touch the output.
    EXPECT_EQ(plain, QStringLiteral("unchanged"));

    // Another user's (or computer's) key cannot read it.
    ASSERT_TRUE(QFile::remove(SecretKeyFilePath()));
    EXPECT_FALSE(UnprotectSecret(blob, &plain));
    ProtectSecret(QStringLiteral("x")); // makes a new key
    // The key file exists again but with another key, so this is the wrong key where the check
    // before was the missing one.
    EXPECT_FALSE(UnprotectSecret(blob, &plain));
}

TEST(TRegistryProtectedString, StoresNoClearTextAndReadsOlderClearValues)
{
    TTestWorkplace wp;
    TRegistry reg;
    reg.OpenKey(QStringLiteral("\\Software\\Borvane\\P\\Настройки\\Прочие"), true);
    reg.WriteProtectedString(QStringLiteral("SMTP_пароль"), QStringLiteral("ОченьСекретно"));
    // Written as an ordinary string, which ReadProtectedString must hand back unchanged.
    reg.WriteString(QStringLiteral("pg.password"), QStringLiteral("clear-by-old-version"));
    EXPECT_EQ(reg.GetDataType(QStringLiteral("SMTP_пароль")), TRegDataType::rdBinary);
    EXPECT_EQ(reg.ReadProtectedString(QStringLiteral("SMTP_пароль")), QStringLiteral("ОченьСекретно"));
    EXPECT_EQ(reg.ReadProtectedString(QStringLiteral("pg.password")), QStringLiteral("clear-by-old-version"));
    EXPECT_EQ(reg.ReadProtectedString(QStringLiteral("нет")), QString());

    const QByteArray clear = QStringLiteral("ОченьСекретно").toUtf8();
    EXPECT_FALSE(secretTestRead(RegistryFilePath(HKEY_CURRENT_USER)).contains(clear));
    const QString exported = wp.path(QStringLiteral("e.reg"));
    ASSERT_TRUE(RegExportKey(QStringLiteral("HKCU\\Software\\Borvane"), exported));
    const QByteArray bytes = secretTestRead(exported);
    // The export is read as UTF-16 after a two-byte mark: a file of 10 bytes has 10 / 2 - 1 = 4
    // units of text.
    EXPECT_FALSE(
        QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), bytes.size() / 2 - 1)
            .contains(QStringLiteral("ОченьСекретно")));

    // A value protected under another key reads as empty, never as bytes.
    QFile::remove(SecretKeyFilePath());
    EXPECT_EQ(reg.ReadProtectedString(QStringLiteral("SMTP_пароль")), QString());
}

} // namespace
