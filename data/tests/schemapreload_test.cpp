// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/client/zrnalias.h"
#include "data/schema/datastruct.h"
#include "data/schema/schema.h"
#include "data/schema/schemapreload.h"
#include "platform/db/field.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <thread>

#include <sched.h>

namespace {

// What making a table gave it and the fields it answered, as text.
QStringList SchemaPreloadDigest(TcdsTable *t, const QList<TField *> &fields)
{
    // The digest is a plain string list, so one EXPECT_EQ compares two tables and prints the
    // entries that differ. Owner, alias and thread stay out, because the two tables compared have
    // different owners and aliases; the test checks those apart.
    QStringList d{t->objectName(),
                  t->Databasename,
                  t->TableName,
                  t->Fullname,
                  QString::number(int(t->UpdateType)),
                  QString::number(t->AutoCreate),
                  QString::number(t->FromModule),
                  QString::number(t->ForceCheck),
                  t->IndexFieldNames(),
                  QString::number(t->PacketRecords()),
                  QString::number(t->AutoCalcFields()),
                  t->FraseList.join(u','),
                  t->UserFields.join(u','),
                  t->Indexes().join(u'|')};
    for (int i = 0; i < t->Params().Count(); ++i)
        d << QStringLiteral("param ") + t->Params().Items(i)->Name();
    for (int i = 0; i < t->FieldCount(); ++i) {
        const TField *f = t->Fields(i);
        const auto *real = dynamic_cast<const TFloatField *>(f);
        // Each arg() fills the lowest placeholder still open, so the order of the calls must
        // follow the numbers in the text. Precision comes from the cast to TFloatField; a field of
        // another class shows -1.
        d << QStringLiteral("%1 %2 %3/%4 kind %5 '%6' %7 flags %8 '%9' %10")
                 .arg(f->FieldName(), f->ClassName())
                 .arg(int(f->DataType()))
                 .arg(f->Size())
                 .arg(int(f->FieldKind()))
                 .arg(f->DisplayLabel())
                 .arg(f->Visible())
                 .arg(int(f->ProviderFlags()))
                 .arg(f->DisplayFormat())
                 .arg(real ? real->Precision() : -1);
    }
    // The list handed back by the call is digested too, in its own order, so a wrong or reordered
    // answer shows even when the table itself matches.
    QStringList answered;
    for (const TField *f : fields)
        answered << f->FieldName();
    d << QStringLiteral("answered ") + answered.join(u',');
    return d;
}

// Answers pointers to the declaration's own entries. The loop variable must stay a reference: a
// preload tells an entry by its identity, and a copy would not be taken.
QList<const TSchemaTable *> SchemaPreloadModuleTables(const QString &module)
{
    QList<const TSchemaTable *> list;
    for (const TSchemaTable &st : TSchema::Declaration().Tables())
        if (st.module == module)
            list.append(&st);
    return list;
}

// Polls every 2 ms for at most 10 s. The final check is for equality, so a worker that makes too
// many tables fails the wait as well as one that is too slow.
bool SchemaPreloadWaitForMade(const TSchemaTablePreload &preload, int count)
{
    QElapsedTimer clock;
    clock.start();
    while (preload.MadeCount() < count && clock.elapsed() < 10000)
        QThread::msleep(2);
    return preload.MadeCount() == count;
}

class SchemaTablePreloadTaken : public ::testing::TestWithParam<bool>
{
};

// Whether the main thread finds every table made (false: it asks at once and
// meets the worker on its way), each table it gets is the one it would have
// made itself, on its thread, with its owner and alias, in its place among
// the owner's children; nothing is left over.
TEST_P(SchemaTablePreloadTaken, TheWorkersTablesAreThoseMadeInPlace)
{
    const QList<const TSchemaTable *> tables = SchemaPreloadModuleTables(QStringLiteral("dd"));
    ASSERT_GT(tables.size(), 10);
    QObject inPlaceOwner;
    auto *inPlaceAlias = CreateSchemaAlias(&inPlaceOwner, "data_conn", QStringLiteral("Данные"));
    // The expected tables must be made before the preload starts. Later the same call could hand
    // out a worker's table, and the test would compare the worker with itself.
    QList<QStringList> expected;
    for (const TSchemaTable *st : tables) {
        QList<TField *> fields;
        expected.append(
            SchemaPreloadDigest(CreateSchemaClientTable(&inPlaceOwner, *st, inPlaceAlias, &fields), fields));
    }

    // Always starts the worker even where the number of processors would speak against it.
    TSchemaTablePreload preload({QStringLiteral("dd")}, TSchemaPreloadWhen::Always);
    ASSERT_TRUE(preload.Started());
    if (GetParam()) {
        ASSERT_TRUE(SchemaPreloadWaitForMade(preload, int(tables.size())));
    }
    QObject owner;
    auto *alias = CreateSchemaAlias(&owner, "data_conn", QStringLiteral("Данные"));
    QList<TcdsTable *> made;
    for (qsizetype i = 0; i < tables.size(); ++i) {
        QList<TField *> fields;
        TcdsTable *t = CreateSchemaClientTable(&owner, *tables[i], alias, &fields);
        made.append(t);
        EXPECT_EQ(SchemaPreloadDigest(t, fields), expected[i]);
        EXPECT_EQ(t->thread(), QThread::currentThread()) << qPrintable(t->objectName());
        EXPECT_EQ(t->parent(), &owner);
        EXPECT_EQ(t->RemoteServer(), alias);
    }
    // findChildren() answers in the order of the owner's child list and skips the alias by type.
    // Equality with made therefore shows that each table joined the owner when it was asked for,
    // and that no extra one did.
    EXPECT_EQ(owner.findChildren<TcdsTable *>(QString(), Qt::FindDirectChildrenOnly), made);
    // Only after the wait is the number certain. In the race the main thread may make some tables
    // itself.
    if (GetParam()) {
        EXPECT_EQ(preload.TakenCount(), tables.size());
    }
    // The totals are compared after the end of the preload. If the worker got 7 tables made, 7
    // must have been taken and none freed.
    preload.Finish();
    EXPECT_EQ(preload.FreedCount(), 0) << "every table made was asked for";
    EXPECT_EQ(preload.MadeCount(), preload.TakenCount());
}

INSTANTIATE_TEST_SUITE_P(AllMadeOrMetOnTheWay, SchemaTablePreloadTaken, ::testing::Bool());

// Only the declaration schema's own entries of the preloaded modules, asked
// on the thread that made the preload while it lives, are taken; the rest is
// made in place, and what nobody took goes with the preload.
TEST(SchemaTablePreload, MakesInPlaceWhatItDoesNotHoldAndFreesWhatNobodyTook)
{
    const QList<const TSchemaTable *> out = SchemaPreloadModuleTables(QStringLiteral("dm_out"));
    // The counts below rest on these three entries: one is taken, two are freed.
    ASSERT_EQ(out.size(), 3);
    TSchemaTablePreload preload({QStringLiteral("dm_out")}, TSchemaPreloadWhen::Always);
    ASSERT_TRUE(preload.Started());
    EXPECT_FALSE(TSchemaTablePreload({QStringLiteral("dd")}, TSchemaPreloadWhen::Always).Started())
        << "one at a time";
    // All three must be ready, or a table made in place could just mean that the worker was late.
    ASSERT_TRUE(SchemaPreloadWaitForMade(preload, 3));
    QObject owner;

    const TSchemaTable copy = *out[0]; // the same entry, not the schema's
    CreateSchemaClientTable(&owner, copy, nullptr);
    CreateSchemaClientTable(&owner, *SchemaPreloadModuleTables(QStringLiteral("dd")).first(), nullptr);
    // The pointer is only compared after the join, not followed, as the thread it names has ended.
    // The table itself is deleted on the thread that made it.
    QThread *elsewhere = nullptr;
    std::thread([&] {
        std::unique_ptr<TcdsTable> t(CreateSchemaClientTable(nullptr, *out[1], nullptr));
        elsewhere = t->thread();
    }).join();
    EXPECT_NE(elsewhere, QThread::currentThread()) << "made on the thread that asked";
    // Three requests, none taken: a copied entry, a module not preloaded, and a held entry asked
    // for on another thread.
    EXPECT_EQ(preload.TakenCount(), 0);

    TcdsTable *taken = CreateSchemaClientTable(&owner, *out[0], nullptr);
    EXPECT_EQ(preload.TakenCount(), 1);
    EXPECT_EQ(taken->parent(), &owner);
    preload.Finish();
    // Three made less one taken leaves two, among them the entry the other thread asked for in
    // vain.
    EXPECT_EQ(preload.FreedCount(), 2);
    CreateSchemaClientTable(&owner, *out[1], nullptr);
    EXPECT_EQ(preload.TakenCount(), 1) << "made in place once the preload has ended";
}

// A start with two processors keeps both busy with its own threads: no worker.
TEST(SchemaTablePreload, StartsNoWorkerWithTwoProcessors)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    if (CPU_COUNT(&all) <= 2)
        GTEST_SKIP() << "this machine has two processors or fewer";
    cpu_set_t two;
    CPU_ZERO(&two);
    // Picks the first two processors the process may use, not simply 0 and 1, which may be outside
    // its set: from 4, 5, 6 and 7 it takes 4 and 5.
    for (int cpu = 0, set = 0; cpu < CPU_SETSIZE && set < 2; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &two);
            ++set;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof(two), &two), 0);
    // Each temporary preload ends with its statement, so the next is not refused as a second one.
    // The answers are kept and checked after the full processor set is back.
    const bool started = TSchemaTablePreload({QStringLiteral("dm_out")}).Started();
    const bool forced = TSchemaTablePreload({QStringLiteral("dm_out")}, TSchemaPreloadWhen::Always).Started();
    sched_setaffinity(0, sizeof(all), &all);
    EXPECT_FALSE(started);
    EXPECT_TRUE(forced);
    EXPECT_TRUE(TSchemaTablePreload({QStringLiteral("dm_out")}).Started()) << "all processors again";
}

} // namespace
