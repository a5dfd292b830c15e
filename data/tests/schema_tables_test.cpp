// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/drivers/pgdrv.h"
#include "data/drivers/sqlitedrv.h"
#include "data/schema/schema.h"
#include "platform/db/safecall.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/hostservices.h"
#include "tests/support/pgserver.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QSet>
#include <QtCore/QUuid>

#include <gtest/gtest.h>

namespace {

// Checks that the declared schema can be created in full on an empty database, on SQLite and on
// PostgreSQL. Each test opens its databases through a data module with a fake configuration and
// hands the module to one shared check. That check creates the tables and compares the columns the
// driver reports with the declared ones. Names are compared as upper-case sets, so neither letter
// case nor column order matters.
QSet<QString> upperSet(const QStringList &names)
{
    QSet<QString> set;
    for (const QString &n : names)
        set.insert(n.toUpper());
    return set;
}

// Every table of the schema's databases exists with every stored column.
void ExpectSchemaCreated(TZRNRemoteDataModule &module, const QMap<QString, QString> &databaseOf)
{
    const TSchema &schema = TSchema::Declaration();
    int tables = 0;
    for (const QString &db : schema.Databases()) {
        // The map redirects a schema database to the name it was opened under. A database without
        // an entry uses its own name, so SQLite can pass an empty map.
        TSqlConnection *c = module.Connection(databaseOf.value(db, db));
        ASSERT_NE(c, nullptr) << db.toStdString();
        const QStringList created = CreateSchemaTables(*c, schema, db);
        EXPECT_EQ(created.size(), schema.TablesOf(db).size()) << "a fresh database lacks every table";
        for (const TSchemaTable *t : schema.TablesOf(db)) {
            SCOPED_TRACE(t->name.toStdString());
            QStringList expected;
            for (const TSchemaColumn &col : t->columns)
                if (col.Stored())
                    expected.append(col.name);
            EXPECT_EQ(upperSet(c->TableColumns(t->name)), upperSet(expected));
            ++tables;
        }
        EXPECT_TRUE(CreateSchemaTables(*c, schema, db).isEmpty()) << "the second run finds them all";
    }
    // The tables visited database by database must add up to the whole declaration, so a table
    // tied to no listed database would show here.
    EXPECT_EQ(tables, schema.Tables().size());
}

TEST(SchemaTablesSqlite, FreshWorkplaceGetsEveryTableAndColumn)
{
    TTestWorkplace workplace;
    auto config = MakeCom<TFakeConfig>();
    auto module = MakeCom<TSqliteDataModule>();
    module->SetConfig(config.get());
    int n = 0;
    for (const QString &db : TSchema::Declaration().Databases()) {
        // Gives each schema database a file of its own, base1.db3, base2.db3 and so on. The path
        // has to be configured before OpenDatabase is called.
        config->set(QStringLiteral("Databases\\") + db, QStringLiteral("sqlite.file"),
                    workplace.path(QStringLiteral("base%1.db3").arg(++n)));
        ASSERT_EQ(module->OpenDatabase(db, true), S_OK) << TakeLastErrorText().toStdString();
    }
    ExpectSchemaCreated(*module, {});
}

TEST(SchemaTablesPg, FreshDatabaseGetsEveryTableAndColumn)
{
    DECLDESK_REQUIRE_PG();
    auto config = MakeCom<TFakeConfig>();
    const QString name = QStringLiteral("pg");
    const QString section = QStringLiteral("Databases\\") + name;
    // Ten hexadecimal digits of a fresh UUID make the name new for each run, so the check starts
    // from a database without tables.
    config->set(section, QStringLiteral("pg.dbname"),
                QStringLiteral("schema_") + QUuid::createUuid().toString(QUuid::Id128).left(10));
    config->set(section, QStringLiteral("pg.sslmode"), QStringLiteral("Нет"));
    TDialogAnswers answers;
    auto module = MakeCom<TPGDataModule>();
    module->SetConfig(config.get());
    ASSERT_EQ(module->OpenDatabase(name, true), S_OK) << TakeLastErrorText().toStdString();
    // The schema's databases share one server database here; their table names differ.
    QMap<QString, QString> databaseOf;
    for (const QString &db : TSchema::Declaration().Databases())
        databaseOf.insert(db, name);
    ExpectSchemaCreated(*module, databaseOf);
}

} // namespace
