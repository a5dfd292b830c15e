// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/codecs/kbm_tools.h"
#include "data/codecs/lzrw1.h"
#include "data/tests/lzrw1_test_helpers.h"

#include "platform/db/dataset.h"
#include "platform/db/dberrors.h"
#include "tests/support/expectthrow.h"

#include <QtCore/QBuffer>

#include <gtest/gtest.h>

namespace {

// The profile store's table: NAME (string 20) and DATA (blob).
std::unique_ptr<TDataSet> makeSections()
{
    // The table is returned open and empty, ready for addSection.
    auto ds = std::make_unique<TDataSet>();
    ds->FieldDefs().Add(QStringLiteral("NAME"), ftString, 20);
    ds->FieldDefs().Add(QStringLiteral("DATA"), ftBlob);
    ds->CreateDataSet();
    return ds;
}

void addSection(TDataSet &ds, const QString &name, const QByteArray &data)
{
    ds.Append();
    ds.FieldByName(QStringLiteral("NAME"))->SetAsString(name);
    ds.FieldByName(QStringLiteral("DATA"))->SetAsBytes(data);
    ds.Post();
}

std::unique_ptr<TDataSet> makeFilledSections()
{
    auto ds = makeSections();
    // The length is given because the data starts with a zero byte, where a constructor without it
    // would stop: 3 bytes and the 7 letters make 10.
    addSection(*ds, QStringLiteral("Соответвие"), QByteArray("\x00\x01\x02mapping", 10));
    addSection(*ds, QStringLiteral("Таблица"), QByteArray(5000, 'g'));
    addSection(*ds, QStringLiteral("Пусто"), QByteArray());
    // DATA is never assigned in this record, whereas the record before it was given an empty
    // value; the two cases are kept apart on purpose.
    ds->Append();
    ds->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("null data"));
    ds->Post();
    return ds;
}

// Every record's values, in order, nulls as invalid variants.
QList<QVariantList> records(TDataSet &ds)
{
    // The walk leaves the cursor at the end of the table, so a position has to be checked before
    // this is called.
    QList<QVariantList> rows;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        QVariantList row;
        for (int i = 0; i < ds.FieldCount(); ++i)
            row.append(ds.Fields(i)->AsVariant());
        rows.append(row);
    }
    return rows;
}

// Without compression the result is the bare record stream, which other tests wrap in a container
// themselves or cut short.
QByteArray saved(TDataSet &ds, bool compress)
{
    QByteArray bytes;
    QBuffer target(&bytes);
    target.open(QIODevice::WriteOnly);
    SaveMemTableToStream(ds, target, compress);
    return bytes;
}

// The bytes are taken by value because QBuffer needs an array it may change. Errors from loading
// pass through to the caller.
void load(TDataSet &ds, QByteArray bytes, bool compressed)
{
    QBuffer source(&bytes);
    source.open(QIODevice::ReadOnly);
    LoadMemTableFromStream(ds, source, compressed);
}

TEST(KbmTools, CompressedTableLoadsBackWithTheSameRecordsInOrder)
{
    auto original = makeFilledSections();
    // Record 2 of 4 is neither the first nor the last, so a cursor left at either end by saving
    // would show.
    original->SetRecNo(2);
    const QByteArray blob = saved(*original, true);
    EXPECT_EQ(original->RecNo(), 2) << "saving keeps the cursor";
    EXPECT_EQ(blob.left(4), QByteArray("!HZL"));

    auto copy = makeSections();
    // Loading replaces what the table held: this record must be gone afterwards. The loaded
    // records do not count as changes either.
    addSection(*copy, QStringLiteral("old"), "replaced");
    load(*copy, blob, true);
    EXPECT_EQ(records(*copy), records(*original));
    EXPECT_EQ(copy->ChangeCount(), 0);
}

TEST(KbmTools, EveryFieldTypeAndNullSurvives)
{
    // Returns the table still closed, with the same definitions each time. The original is opened
    // by CreateDataSet, the copies by loading.
    auto make = [] {
        auto ds = std::make_unique<TDataSet>();
        ds->FieldDefs().Add(QStringLiteral("S"), ftString, 30);
        ds->FieldDefs().Add(QStringLiteral("I"), ftInteger);
        ds->FieldDefs().Add(QStringLiteral("L"), ftLargeint);
        ds->FieldDefs().Add(QStringLiteral("B"), ftBoolean);
        ds->FieldDefs().Add(QStringLiteral("F"), ftFloat);
        ds->FieldDefs().Add(QStringLiteral("D"), ftDate);
        ds->FieldDefs().Add(QStringLiteral("T"), ftDateTime);
        ds->FieldDefs().Add(QStringLiteral("M"), ftMemo);
        return ds;
    };
    auto original = make();
    original->CreateDataSet();
    original->Append();
    original->FieldByName(QStringLiteral("S"))->SetAsString(QStringLiteral("Ёлка «стекло»"));
    original->FieldByName(QStringLiteral("I"))->SetAsInteger(-42);
    // 2 to the power of 40 does not fit in 32 bits, so a value cut to its lower half would come
    // back as 0.
    original->FieldByName(QStringLiteral("L"))->SetAsLargeInt(qint64(1) << 40);
    original->FieldByName(QStringLiteral("B"))->SetAsBoolean(true);
    original->FieldByName(QStringLiteral("F"))->SetAsFloat(123.45);
    original->FieldByName(QStringLiteral("D"))->SetAsDateTime(45000);
    // The fraction .75 is 18:00, so the time of day has to survive along with the day number.
    original->FieldByName(QStringLiteral("T"))->SetAsDateTime(45000.75);
    original->FieldByName(QStringLiteral("M"))->SetAsString(QStringLiteral("графа 31\r\nстрока 2"));
    original->Post();
    original->Append(); // all null
    original->Post();
    original->Append();
    original->FieldByName(QStringLiteral("S"))->SetAsString(QString()); // empty, not null
    // False is a value and has to stay distinct from the null in the record before.
    original->FieldByName(QStringLiteral("B"))->SetAsBoolean(false);
    original->Post();

    for (const bool compress : {false, true}) {
        auto copy = make(); // closed: loading opens it
        load(*copy, saved(*original, compress), compress);
        EXPECT_EQ(records(*copy), records(*original)) << compress;
    }
}

TEST(KbmTools, FastContainerLoadsLikeLzh)
{
    auto original = makeFilledSections();
    // Saving with compression gives the "!HZL" container, so the other kind is made by hand from
    // the uncompressed stream. Loading is not told the method and has to go by the marker.
    const QByteArray fast = Lzrw1Test::Compress(saved(*original, false), TCompressMode::Fast);
    ASSERT_EQ(fast.left(4), QByteArray("WRZL"));

    auto copy = makeSections();
    load(*copy, fast, true);
    EXPECT_EQ(records(*copy), records(*original));
}

TEST(KbmTools, WrongMarkerRaisesAndLeavesTheTable)
{
    auto table = makeFilledSections();
    const QList<QVariantList> before = records(*table);
    // The marker is checked before the old records are given up, which is why the table still
    // holds them after the error.
    EXPECT_THROW_TEXT(load(*table, QByteArray("PK\x03\x04 not a container"), true), ELzrw1Exception,
                      QStringLiteral("Lzrw1 decompression : input stream contains no valid header !"));
    EXPECT_EQ(records(*table), before);
}

TEST(KbmTools, RecordsCutShortRaiseAndLeaveTheTable)
{
    auto table = makeFilledSections();
    const QList<QVariantList> before = records(*table);
    QByteArray raw = saved(*table, false);
    // The stream carries a blob of 5000 bytes, so much of it is still readable after each cut and
    // the error comes only when data runs out. Old records may therefore be replaced only once the
    // whole stream has been read. The same table serves all three cuts, so it is compared after
    // each one.
    for (const int cut : {1, 5, 100}) {
        EXPECT_THROW(load(*table, raw.left(raw.size() - cut), false), EDatabaseError) << cut;
        EXPECT_EQ(records(*table), before) << cut;
    }
}

} // namespace
