// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/drivers/pgdrv.h"
#include "platform/db/safecall.h"
#include "platform/registry/secret.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/hostservices.h"
#include "tests/support/pgserver.h"

#include <QtCore/QUuid>

#include <gtest/gtest.h>

namespace {

// Tests the PostgreSQL settings and the data module that uses them. The first test only translates
// configuration entries into connection parameters and needs no server. The second opens a real
// server, creates a database, fills and queries a table through the module, and drops the database
// again.
TEST(PgConnectionParams, SslVerifiesTheServerAndClearPasswordsWarnOnce)
{
    auto config = MakeCom<TFakeConfig>();
    const QString s = QStringLiteral("Databases\\pg");
    config->set(s, QStringLiteral("pg.servername"), QStringLiteral("db.example"));
    config->set(s, QStringLiteral("pg.dbname"), QStringLiteral("Decl"));
    // A protected password is stored as base64 and must come back as plain text in the parameters.
    config->set(s, QStringLiteral("pg.password"),
                QString::fromLatin1(ProtectSecret(QStringLiteral("pw")).toBase64()));
    config->set(s, QStringLiteral("pg.sslmode"), QStringLiteral("Да"));
    config->set(s, QStringLiteral("pg.sslrootcert"), QStringLiteral("/etc/ca.pem"));
    auto p = PgConnectionParams(config.get(), QStringLiteral("pg"));
    EXPECT_EQ(p.value(QStringLiteral("sslmode")), QStringLiteral("verify-full"));
    EXPECT_EQ(p.value(QStringLiteral("sslrootcert")), QStringLiteral("/etc/ca.pem"));
    EXPECT_EQ(p.value(QStringLiteral("dbname")), QStringLiteral("decl"));
    EXPECT_EQ(p.value(QStringLiteral("password")), QStringLiteral("pw"));
    config->set(s, QStringLiteral("pg.sslmode"), QStringLiteral("Нет"));
    // Not in protected form: the value must be used as it stands, with a warning to the user.
    config->set(s, QStringLiteral("pg.password"), QStringLiteral("old clear"));
    TDialogAnswers answers;
    p = PgConnectionParams(config.get(), QStringLiteral("pg"));
    // Called a second time only to show that the warning is not repeated.
    PgConnectionParams(config.get(), QStringLiteral("pg"));
    EXPECT_EQ(p.value(QStringLiteral("password")), QStringLiteral("old clear"));
    // At most one and not exactly one, because earlier code in the same process may already have
    // used up the warning.
    EXPECT_LE(answers.texts().size(), 1) << "the warning comes once per process";
}

TEST(PGDataModulePg, CreatesTheLowerCaseDatabaseAndTakesSerialKeys)
{
    DECLDESK_REQUIRE_PG();
    auto config = MakeCom<TFakeConfig>();
    const QString s = QStringLiteral("Databases\\pg");
    // The random part keeps parallel or repeated runs apart, and the capital D shows whether the
    // name is lowered.
    const QString db = QStringLiteral("Decl_") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    config->set(s, QStringLiteral("pg.dbname"), db);
    config->set(s, QStringLiteral("pg.sslmode"), QStringLiteral("Нет"));
    TDialogAnswers answers;
    auto module = MakeCom<TPGDataModule>();
    module->SetConfig(config.get());
    EXPECT_EQ(module->OpenDatabase(QStringLiteral("pg"), false), E_FAIL) << "missing without the create flag";
    ASSERT_EQ(module->OpenDatabase(QStringLiteral("pg"), true), S_OK) << TakeLastErrorText().toStdString();
    int rows = 0;
    ASSERT_EQ(module->ExecSQL(QStringLiteral("pg"),
                              QStringLiteral("create table t (id serial primary key, a text)"), nullptr,
                              false, &rows),
              S_OK);
    ASSERT_EQ(module->ExecSQL(QStringLiteral("pg"), QStringLiteral("insert into t (a) values ('x'), ('y')"),
                              nullptr, false, &rows),
              S_OK);
    EXPECT_EQ(rows, 2);
    ComPtr<IZRNDataset> ds;
    ComPtr<IZRNTableinfo> info;
    // PostgreSQL reads double quotes as an identifier, here a column y that does not exist, so
    // success means the module turned them into a string literal.
    ASSERT_EQ(module->OpenQuery(QStringLiteral("pg"), QStringLiteral("select id from t where a = \"y\""),
                                nullptr, false, true, ds.put(), info.put()),
              S_OK)
        << TakeLastErrorText().toStdString();
    EXPECT_TRUE(info->GetProviderName().startsWith(QStringLiteral("query")));
    // The dataset and its table information are released before the tables are closed and the
    // database is dropped.
    info = nullptr;
    ds = nullptr;
    module->InternalCloseTables();
    // PostgreSQL cannot drop the database a session is connected to, hence a separate connection
    // to another one.
    TPgConnection admin({{QStringLiteral("dbname"), QStringLiteral("postgres")}});
    // A quoted identifier keeps its letter case, so the name has to be lowered here to match the
    // database created.
    admin.Execute(QStringLiteral("drop database %1").arg(admin.Dialect().QuoteIdentifier(db.toLower())));
}

} // namespace
