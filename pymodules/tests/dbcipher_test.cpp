// SPDX-License-Identifier: GPL-3.0-or-later
// dbcipher in the running program: a database the encrypted driver made (its
// key kept protected in the workplace's settings) opened by the scripts'
// manager, its rows read and written, and the fallback to the key when the
// alternative command fails.
#include "data/drivers/sqlitedrv.h"

#include "declaration/tests/program_fixture.h"
#include "framework/core/hostserver.h"
#include "platform/registry/secret.h"
#include "services/python/pybridge.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class DbcipherProgram : public ProgramRunTest
{
};

TEST_F(DbcipherProgram, TheManagerOpensWhatTheEncryptedDriverMade)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("шифр.db3"));
    RunDeclarationProgram(m_dialogs, {}, [&](TfmMain *) {
        const ComPtr<IZRNConfig> config = HostService<IZRNConfig>();
        ASSERT_TRUE(config);
        config->WriteString(QStringLiteral("Databases\\Шифр"), QStringLiteral("sqlite.file"), file);
        // the installation's key, kept protected; its apostrophe must not end the key statement
        config->WriteString(
            QStringLiteral("Databases\\Шифр"), QStringLiteral("dbcipher.key"),
            QString::fromLatin1(ProtectSecret(QStringLiteral("ключ ' с апострофом")).toBase64()));
        {
            const ComPtr<TSqliteEncryptDataModule> driver = MakeCom<TSqliteEncryptDataModule>();
            driver->SetConfig(config.get());
            ASSERT_EQ(driver->OpenDatabase(QStringLiteral("Шифр"), true), S_OK);
            int rows = 0;
            for (const char *sql :
                 {"create table T (A text, B integer)", "insert into T values ('тайна', 7)"})
                ASSERT_EQ(
                    driver->ExecSQL(QStringLiteral("Шифр"), QString::fromUtf8(sql), nullptr, false, &rows),
                    S_OK);
        }
        RunScriptTextOrThrow(QStringLiteral(R"PY(
import dbcipher
m = dbcipher.dbcipher_manager('Шифр', readonly=False)
m.altcmd = 'это не команда'
m.connect()
rows = m.query('select A, B from T where B = ?', (7,))
m.conn.cursor().execute('insert into T values (?, ?)', ("O'Neil", 8))
m.conn.commit()
m.close()
m.altcmd = ''
m.connect()
count = m.query('select count(*) as N from T')[0]['N']
m.close()
)PY"));
        EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("rows")),
                  QVariant(QVariantList{QVariantMap{{QStringLiteral("A"), QStringLiteral("тайна")},
                                                    {QStringLiteral("B"), 7}}}));
        EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("count")).toInt(), 2);
        // a database without a key in the settings: the manager says so
        config->WriteString(QStringLiteral("Databases\\Шифр"), QStringLiteral("dbcipher.key"), QString());
        RunScriptTextOrThrow(QStringLiteral("try:\n    m.connect()\n    e = ''\n"
                                            "except dbcipher.DatabaseError as x:\n    e = str(x)\n"));
        EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("e")).toString(),
                  QStringLiteral("Для базы данных «Шифр» не задан ключ (dbcipher.key)"));
    });
}

} // namespace
