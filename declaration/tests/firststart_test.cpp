// SPDX-License-Identifier: GPL-3.0-or-later
// The first start of a new workplace, cut short at random moments: the next
// start must always end with every table and index of the workplace.
#include "data/drivers/sqlitedb.h"
#include "data/intf/dbstartcheckintf.h"
#include "data/manager/shippeddb.h"
#include "declaration/tests/dm_fixture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>

#include <cstdio>

namespace {

const char s_firstStartVar[] = "DECLDESK_FIRSTSTART_ROOT";
// the structure templates the helper's start takes, when set
const char s_firstStartTemplatesVar[] = "DECLDESK_FIRSTSTART_TEMPLATES";

// Started by the test below: what the program's first start does to the
// databases, on the user folders below the root it is given.
TEST(TFirstStartChild, StartsTheWorkplaceBelowTheGivenRoot)
{
    if (!qEnvironmentVariableIsSet(s_firstStartVar))
        GTEST_SKIP() << "a helper of TFirstStart";
    const QString root = qEnvironmentVariable(s_firstStartVar);
    TTestWorkplace wp;
    wp.setEnv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    wp.setEnv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
    TDmSettings settings;
    TDialogAnswers answers; // a question here fails the start
    if (qEnvironmentVariableIsSet(s_firstStartTemplatesVar))
        SetStructureTemplateFolder(qEnvironmentVariable(s_firstStartTemplatesVar));
    EnsureDefaultWorkplace(DefaultConfigKey());
    TDmServer s;
    s.StartServer(wp.path(QStringLiteral("modules")), {});
    ASSERT_TRUE(s.manager);
    std::printf("UPDATING\n");
    std::fflush(stdout);
    HRESULT hr = E_ABORT;
    {
        // let go before the server: the manager's list holds the tables uncounted
        ComPtr<IDBStartCheck> files;
        ASSERT_TRUE(Supports(s.manager, files));
        if (files->CheckDatabaseFiles(true) == S_OK)
            hr = s.manager->CheckUpdate(true);
    }
    std::printf("DONE=%08x\n", unsigned(hr));
    std::fflush(stdout);
    EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join(u'\n').toStdString();
    s.StopServer();
}

struct TChildRun
{
    QByteArray output;
    qint64 updateStartMs = -1;
    qint64 doneMs = -1;
    bool finished = false;
};

// Runs the first start below `root`; with `killAtMs` >= 0 it is killed that
// long after its start, or, with `inUpdate`, that long after its update began.
// `more`: variables of its environment.
TChildRun runFirstStart(const QString &root, qint64 killAtMs = -1, bool inUpdate = false,
                        const QList<std::pair<const char *, QString>> &more = {})
{
    TChildRun run;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(s_firstStartVar), root);
    for (const auto &[name, value] : more)
        env.insert(QString::fromLatin1(name), value);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=TFirstStartChild.StartsTheWorkplaceBelowTheGivenRoot")});
    if (!child.waitForStarted(10000))
        return run;
    while (child.state() != QProcess::NotRunning && clock.elapsed() < 120000) {
        child.waitForReadyRead(1);
        run.output += child.readAllStandardOutput();
        if (run.updateStartMs < 0 && run.output.contains("UPDATING\n"))
            run.updateStartMs = clock.elapsed();
        if (run.doneMs < 0 && run.output.contains("DONE="))
            run.doneMs = clock.elapsed();
        const qint64 from = inUpdate ? run.updateStartMs : 0;
        if (killAtMs >= 0 && from >= 0 && clock.elapsed() >= from + killAtMs) {
            child.kill(); // SIGKILL: nothing of the program runs after it
            child.waitForFinished(10000);
            return run;
        }
    }
    child.waitForFinished(10000);
    run.output += child.readAllStandardOutput();
    run.finished =
        child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && run.output.contains("DONE=");
    return run;
}

// Each database file of the workplace in the order of its name, opened
// read-only and its integrity checked.
template <typename Visit> void forEachWorkplaceDatabase(const QString &root, Visit visit)
{
    const QDir folder(root + QStringLiteral("/data/decldesk/db"));
    for (const QString &name : folder.entryList({QStringLiteral("*.db3")}, QDir::Files, QDir::Name)) {
        TSqliteOpenOptions options;
        options.readOnly = true;
        TSqliteConnection c(folder.filePath(name), options);
        QStringList check;
        c.Query(QStringLiteral("pragma integrity_check"), {},
                [&](const QVariantList &row) { check.append(row.value(0).toString()); });
        EXPECT_EQ(check, QStringList{QStringLiteral("ok")}) << name.toStdString();
        visit(name, c);
    }
}

// Every table, column and index of the workplace's databases, each file's
// integrity checked.
QStringList workplaceSchema(const QString &root)
{
    QStringList schema;
    forEachWorkplaceDatabase(root, [&](const QString &name, TSqliteConnection &c) {
        c.Query(
            QStringLiteral("select type, name, tbl_name from sqlite_master where name not like 'sqlite_%' "
                           "order by type, name"),
            {}, [&](const QVariantList &row) {
                schema.append(QStringLiteral("%1 %2 %3 %4")
                                  .arg(name, row.value(0).toString(), row.value(1).toString(),
                                       row.value(2).toString()));
            });
        for (const QString &line : schema.filter(name + QStringLiteral(" table ")))
            schema.append(line + u' ' + c.TableColumns(line.section(u' ', 2, 2)).join(u','));
    });
    return schema;
}

// Each database of the workplace: the statements of its schema in the order
// they were made, and the number of rows of each table; its integrity checked.
QStringList workplaceContents(const QString &root)
{
    QStringList lines;
    forEachWorkplaceDatabase(root, [&](const QString &name, TSqliteConnection &c) {
        QStringList tables;
        c.Query(QStringLiteral("select type, name, sql from sqlite_master order by rowid"), {},
                [&](const QVariantList &row) {
                    lines.append(name + u' ' + row.value(0).toString() + u' ' + row.value(1).toString() +
                                 u' ' + row.value(2).toString());
                    if (row.value(0).toString() == u"table")
                        tables.append(row.value(1).toString());
                });
        for (const QString &table : std::as_const(tables))
            c.Query(
                QStringLiteral("select count(*) from \"%1\"").arg(table), {}, [&](const QVariantList &row) {
                    lines.append(QStringLiteral("%1 %2 rows %3").arg(name, table, row.value(0).toString()));
                });
    });
    return lines;
}

// A new workplace given the structure templates that the first start of
// another saved ends as that one did: the same schema, made in the same
// order, and the same rows. A row put into a template beforehand shows that
// its copy was taken.
TEST(TFirstStart, WithTheTemplatesAnotherSavedEndsWithTheSameDatabases)
{
    TTestWorkplace wp;
    const QString templates = wp.path(QStringLiteral("templates"));
    const TChildRun saving = runFirstStart(wp.path(QStringLiteral("reference")), -1, false,
                                           {{StructureTemplatesOutVar, templates}});
    ASSERT_TRUE(saving.output.contains("DONE=00000000")) << saving.output.toStdString();
    QStringList expected = workplaceContents(wp.path(QStringLiteral("reference")));
    const QString empty = QStringLiteral("data.db3 decl_g47 rows 0");
    ASSERT_TRUE(expected.contains(empty));
    ASSERT_TRUE(QFileInfo::exists(templates + QStringLiteral("/data.db3")));
    TSqliteConnection(templates + QStringLiteral("/data.db3"), {})
        .Execute(QStringLiteral("insert into decl_g47 default values"));
    expected.replace(expected.indexOf(empty), QStringLiteral("data.db3 decl_g47 rows 1"));

    const TChildRun copying =
        runFirstStart(wp.path(QStringLiteral("copied")), -1, false, {{s_firstStartTemplatesVar, templates}});
    ASSERT_TRUE(copying.output.contains("DONE=00000000")) << copying.output.toStdString();
    EXPECT_EQ(workplaceContents(wp.path(QStringLiteral("copied"))), expected);
}

// A start killed during the first update left tables without their indexes,
// and no later start made them.
TEST(TFirstStart, KilledAtRandomMomentsTheNextStartEndsWithEveryTableAndIndex)
{
    TTestWorkplace wp;
    const TChildRun reference = runFirstStart(wp.path(QStringLiteral("reference")));
    ASSERT_TRUE(reference.finished) << reference.output.toStdString();
    ASSERT_TRUE(reference.output.contains("DONE=00000000")) << reference.output.toStdString();
    const QStringList expected = workplaceSchema(wp.path(QStringLiteral("reference")));
    ASSERT_FALSE(expected.filter(QStringLiteral(" index ")).isEmpty());
    const qint64 total = reference.doneMs;
    const qint64 update = reference.doneMs - reference.updateStartMs;

    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    for (int i = 0; i < 20; ++i) {
        // every other kill falls into the update itself, where most of the time goes
        const bool inUpdate = i % 2 == 1;
        const qint64 at = random.bounded(qMax<qint64>(1, (inUpdate ? update : total) * 11 / 10));
        SCOPED_TRACE(QStringLiteral("seed %1, start %2 killed after %3 ms%4")
                         .arg(seed)
                         .arg(i)
                         .arg(at)
                         .arg(inUpdate ? QStringLiteral(" of its update") : QString())
                         .toStdString());
        const QString root = wp.path(QStringLiteral("start%1").arg(i));
        runFirstStart(root, at, inUpdate);
        const TChildRun next = runFirstStart(root);
        ASSERT_TRUE(next.finished) << next.output.toStdString();
        EXPECT_EQ(workplaceSchema(root), expected);
    }
}

} // namespace
