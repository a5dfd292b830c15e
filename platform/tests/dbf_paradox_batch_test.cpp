// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dbf/paradoxtable.h"
#include "platform/error/zrnerror.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QFile>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Checks two rules of Paradox tables: a batch deletion removes each listed record once and keeps
// the order of the rest, and a keyed table can be read but not written. Both tests start from a
// table built by one helper, and errors are turned into text so that they can be compared.
template <typename Body> QString pxBatchErrorOf(Body &&body)
{
    try {
        body();
    } catch (const EZRNError &e) {
        return e.message();
    }
    return {};
}

// N holds the record's original index, so a value read later tells which record survived. Only N
// is supplied; the table numbers ID itself.
QString pxBatchTable(TTestWorkplace &wp, int records)
{
    const QString path = wp.path(QStringLiteral("batch.db"));
    auto t = TParadoxTable::Create(path, {{QStringLiteral("N"), TParadoxFieldType::Long, 0},
                                          {QStringLiteral("ID"), TParadoxFieldType::AutoInc, 0}});
    for (int i = 0; i < records; ++i)
        t->AppendRecord({i});
    return path;
}

TEST(ParadoxTableBatch, DeletesSeveralRecordsInOneRewrite)
{
    TTestWorkplace wp;
    const QString path = pxBatchTable(wp, 250); // more than one 2 KB block
    {
        auto t = TParadoxTable::Open(path, true);
        EXPECT_EQ(t->AutoIncValue(), 250u);
        // Unsorted, repeated: each record goes once.
        t->DeleteRecords({249, 3, 120, 3, 0});
        // Five entries name four different records: 250 - 4 = 246.
        EXPECT_EQ(t->RecordCount(), 246);
        // Valid indexes now end at 245, so 246 is the first one outside.
        EXPECT_TRUE(pxBatchErrorOf([&] { t->DeleteRecords({246}); }).contains(path));
        EXPECT_EQ(t->RecordCount(), 246) << "a refused batch removes nothing";
        t->DeleteRecords({});
    }
    auto t = TParadoxTable::Open(path);
    ASSERT_EQ(t->RecordCount(), 246);
    // Records 0 and 3 are gone, so index 2 holds 4. From there the shift is two, up to 119 at
    // index 117; past the deleted 120 it is three, so index 245 holds 248.
    EXPECT_EQ(t->Value(0, 0), QVariant(1));
    EXPECT_EQ(t->Value(2, 0), QVariant(4));
    EXPECT_EQ(t->Value(117, 0), QVariant(119));
    EXPECT_EQ(t->Value(118, 0), QVariant(121));
    EXPECT_EQ(t->Value(245, 0), QVariant(248));
    EXPECT_EQ(t->AutoIncValue(), 250u) << "numbers given stay given";
}

// A keyed table's primary index (.PX) would be left stale by any write.
TEST(ParadoxTableBatch, RefusesWritesToAKeyedTable)
{
    TTestWorkplace wp;
    const QString path = pxBatchTable(wp, 2);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    bytes[4] = 0;    // data file of a keyed table
    bytes[0x23] = 1; // one key field
    // The patched bytes have the same length, so writing from the start replaces the whole file.
    f.seek(0);
    f.write(bytes);
    f.close();
    // Opening with the same flag as the batch test shows that the refusals below come from the
    // key.
    auto t = TParadoxTable::Open(path, true);
    ASSERT_TRUE(t->IsKeyed());
    EXPECT_EQ(t->Value(1, 0), QVariant(1)) << "reading still works";
    for (const auto &write : std::initializer_list<std::function<void()>>{
             [&] { t->AppendRecord({5}); }, [&] { t->WriteRecord(0, {5}); }, [&] { t->DeleteRecord(0); },
             [&] { t->Empty(); }})
        EXPECT_TRUE(pxBatchErrorOf(write).contains(QStringLiteral("не поддерживается")));
    EXPECT_EQ(t->RecordCount(), 2);
}

} // namespace
