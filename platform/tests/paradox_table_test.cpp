// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dbf/paradoxtable.h"
#include "platform/error/zrnerror.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QtEndian>

#include <gtest/gtest.h>

#include <bit>
#include <functional>

namespace {

// Checks the Paradox table class against real files in a test folder. One group of helpers builds
// a .db and its .mb byte by byte, so the reader is tested apart from the writer; other tests write
// tables through the class and read them back. The damage tests spoil bytes of the same hand-made
// fixture and expect an error naming the file. They all catch errors through this helper, which
// runs a body and returns the message of the EZRNError it throws, or a null string if it throws
// nothing; other exceptions pass through.
template <typename Body> QString pxErrorOf(Body &&body)
{
    try {
        body();
    } catch (const EZRNError &e) {
        return e.message();
    }
    return {};
}

// The cast keeps the low 16 bits, so values up to 0xFFFF can come in as an int; 70 gives the bytes
// 46 00.
QByteArray le16(int v)
{
    QByteArray b(2, '\0');
    qToLittleEndian<quint16>(static_cast<quint16>(v), b.data());
    return b;
}
QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<quint32>(v, b.data());
    return b;
}
// Paradox numbers: big-endian with the sign bit flipped (negative doubles: every bit).
QByteArray pxLong(qint32 v)
{
    QByteArray b(4, '\0');
    // With the sign bit flipped the bytes sort as the numbers do: 5 becomes 80 00 00 05 and -1
    // becomes 7F FF FF FF. Zero becomes 80 00 00 00, which keeps it apart from a blank field,
    // whose bytes are all zero.
    qToBigEndian<quint32>(static_cast<quint32>(v) ^ 0x80000000u, b.data());
    return b;
}
QByteArray pxDouble(double d)
{
    quint64 bits = std::bit_cast<quint64>(d);
    // Flipping every bit of a negative number makes larger magnitudes sort lower: -2.25 is
    // C002000000000000 and is stored as 3FFDFFFFFFFFFFFF, while 1.0, 3FF0000000000000, becomes
    // BFF0000000000000.
    bits = d >= 0 ? bits ^ 0x8000000000000000ULL : ~bits;
    QByteArray b(8, '\0');
    qToBigEndian<quint64>(bits, b.data());
    return b;
}

// One field as the header lists it. The sizes must add up to the record length pxHeader writes,
// and the records built by hand follow the same order.
struct PxFieldSpec
{
    quint8 type;
    int size;
    const char *name;
};

// The fixture's fields: 10 + 2 + 4 + 8 + 1 + 4 + 4 + 8 + 4 + 15 + 10 = 70 bytes a record.
const QList<PxFieldSpec> kFixtureFields = {{0x01, 10, "NAME"}, {0x03, 2, "QTY"}, {0x04, 4, "CNT"},
                                           {0x05, 8, "PRICE"}, {0x09, 1, "OK"},  {0x02, 4, "DT"},
                                           {0x14, 4, "TM"},    {0x15, 8, "TS"},  {0x16, 4, "ID"},
                                           {0x0C, 15, "NOTE"}, {0x0D, 10, "BIN"}};

// A table header as the format describes it: the common part (0x58 bytes),
// from version 4 on the extension up to 0x78, then field types and sizes, the
// engine's pointers, the table name (79 bytes, 261 from version 7), the field
// names, the field numbers and the language driver name.
QByteArray pxHeader(int version, int fileType, int records, int fileBlocks, int first, int last)
{
    // Each replace below puts in as many bytes as it takes out; another length would shift the
    // rest of the header and the data blocks after it. Bytes not written stay zero.
    QByteArray h(0x800, '\0');
    const int n = static_cast<int>(kFixtureFields.size());
    h.replace(0, 2, le16(70));
    h.replace(2, 2, le16(0x800));
    h[4] = char(fileType);
    h[5] = 1; // 1 KB blocks
    h.replace(6, 4, le32(records));
    h.replace(0x0A, 2, le16(fileBlocks));
    h.replace(0x0C, 2, le16(fileBlocks));
    h.replace(0x0E, 2, le16(first));
    h.replace(0x10, 2, le16(last));
    h.replace(0x21, 2, le16(n));
    // File type 0 is a keyed table, so it counts one key field; type 2 has none.
    h.replace(0x23, 2, le16(fileType == 0 ? 1 : 0));
    h[0x39] = char(version);
    // Without the extension the field list starts here, and its 22 bytes run up to 0x6E. The code
    // page at 0x6A would overwrite it, so that is written only when the extension is there.
    int pos = 0x58;
    if (version >= 5) {
        h.replace(0x6A, 2, le16(866));
        pos = 0x78;
    }
    for (const PxFieldSpec &f : kFixtureFields) {
        h[pos++] = char(f.type);
        h[pos++] = char(f.size);
    }
    // For eleven fields this steps over 4 + 44 = 48 bytes, which stay zero.
    pos += 4 + 4 * n;
    h.replace(pos, 10, "fixture.db");
    // The version byte 12 (0x0C) stands for Paradox 7, which has the longer name area.
    pos += version >= 12 ? 261 : 79;
    for (const PxFieldSpec &f : kFixtureFields) {
        h.replace(pos, qstrlen(f.name), f.name);
        // The extra byte is the zero that ends the name.
        pos += static_cast<int>(qstrlen(f.name)) + 1;
    }
    for (int i = 0; i < n; ++i, pos += 2)
        h.replace(pos, 2, le16(i + 1));
    // The version 3 header has no code page number, so this name is its only hint of 866.
    h.replace(pos, 4, "cyrr");
    return h;
}

const QDateTime kStamp(QDate(2024, 2, 29), QTime(12, 30, 0, 500));
const qint32 kDay = 738945; // 2024-02-29: Julian day 2460370 less 1721425

// Fields are appended in the order of kFixtureFields and must come to 70 bytes in all: a short one
// would move every field after it.
QByteArray fixtureRecord1()
{
    QByteArray r;
    r += QByteArray("\x88\xA2\xA0\xAD", 4) + QByteArray(6, '\0'); // "Иван" in 866
    r += QByteArray("\x80\x05", 2);                               // short 5
    r += pxLong(100000);
    r += pxDouble(-2.25);
    r += '\x81'; // true
    r += pxLong(kDay);
    r += pxLong(45000500); // 12:30:00.500
    // A timestamp is the day number times 86400000 plus the milliseconds of the day, stored as a
    // double.
    r += pxDouble(double(kDay) * 86400000.0 + 45000500.0);
    r += pxLong(7);
    // A memo field is its leader, here 5 bytes, then 10 bytes of position, length and modification
    // number. Three characters fit in the leader, so the position stays zero.
    r += QByteArray("\x84\xAE\xAC\0\0", 5) + le32(0) + le32(3) + le16(1); // "Дом" inline
    // The low byte of the position picks the entry in a block, and 0xFF means the blob has the
    // block to itself. The rest, 4096, is the block's offset in the .mb file.
    r += le32(4096 | 0xFF) + le32(5000) + le16(1);                        // 5000 bytes in a block of its own
    return r;
}

// The first five bytes differ from the rest because fixtureRecord3 copies them into the leader.
QByteArray fixtureLongMemo()
{
    return QByteArray(100, 'z').replace(0, 5, "Long:");
}

QByteArray fixtureRecord3()
{
    // Zero bytes make a field blank, so only those set below hold a value. NOTE starts at 10 + 2 +
    // 4 + 8 + 1 + 4 + 4 + 8 + 4 = 45.
    QByteArray r(70, '\0');
    r.replace(0, 1, "Z");
    r.replace(10, 2, QByteArray("\x7F\xFB", 2)); // short -5
    // NOTE: leader, then the suballocated block at 12288, entry 3
    r.replace(45, 15, fixtureLongMemo().left(5) + le32(12288 | 3) + le32(100) + le16(1));
    return r;
}

QByteArray fixtureBlob()
{
    QByteArray b(5000, '\0');
    // Seven is odd, so the bytes take all 256 values before they repeat, and data read from a
    // slightly wrong offset does not match.
    for (int i = 0; i < b.size(); ++i)
        b[i] = char(i * 7);
    return b;
}

// Three records: the chain starts at block 2 (records 1 and 2), then block 1.
void writeFixture(const TTestWorkplace &wp, int version, int fileType)
{
    // Block 1 lies first in the file but last in the chain, so a reader going by file order would
    // return the wrong record 0.
    QByteArray db = pxHeader(version, fileType, 3, 2, 2, 1);
    QByteArray block1(1024, '\0');
    // The third word is the offset of the last record, not a count: 0 means one record, and 70 in
    // block 2 means two.
    block1.replace(0, 6, le16(0) + le16(2) + le16(0)); // next none, previous 2, one record
    block1.replace(6, 70, fixtureRecord3());
    QByteArray block2(1024, '\0');
    QByteArray blank(70, '\0');
    blank[0] = 'X';
    block2.replace(0, 6, le16(1) + le16(0) + le16(70)); // next 1, two records
    block2.replace(6, 70, fixtureRecord1());
    block2.replace(76, 70, blank);
    db += block1 + block2;
    wp.writeFile(QStringLiteral("fixture.db"), db);

    QByteArray mb(4096, '\0');
    mb[2] = 1;
    // The head takes 1 + 2 + 4 + 2 = 9 bytes, so 5000 bytes of data end at 5009 and need two
    // blocks of 4096. It starts at 4096, the position in fixtureRecord1.
    QByteArray single(8192, '\0'); // type 2: 2 blocks, length, modification number, data
    single.replace(0, 9, QByteArray("\x02", 1) + le16(2) + le32(5000) + le16(1));
    single.replace(9, 5000, fixtureBlob());
    // This block lands at 4096 + 8192 = 12288, the position in fixtureRecord3.
    QByteArray sub(4096, '\0'); // type 3: entry 3 -> data at 32 * 16, 7 sixteens, 4 over
    sub[0] = 3;
    sub.replace(1, 2, le16(1));
    // Entries of 5 bytes start at 12, so entry 3 is at 27. The last sixteen is only partly used,
    // which gives a length of 6 * 16 + 4 = 100.
    sub.replace(12 + 3 * 5, 5, QByteArray("\x20\x07\x01\x00\x04", 5));
    sub.replace(512, 100, fixtureLongMemo());
    mb += single + sub;
    wp.writeFile(QStringLiteral("fixture.mb"), mb);
}

// The pair is the version byte and the file type, in the order writeFixture takes them.
class ParadoxFixture : public ::testing::TestWithParam<std::pair<int, int>>
{
};

TEST_P(ParadoxFixture, ReadsEveryFieldTypeInChainOrder)
{
    TTestWorkplace wp;
    writeFixture(wp, GetParam().first, GetParam().second);
    auto t = TParadoxTable::Open(wp.path(QStringLiteral("fixture.db")));
    EXPECT_EQ(t->CodePage(), TCodePage::Cp866);
    EXPECT_EQ(t->TableName(), QStringLiteral("fixture.db"));
    EXPECT_EQ(t->IsKeyed(), GetParam().second == 0);
    ASSERT_EQ(t->FieldCount(), 11);
    EXPECT_EQ(t->Fields().at(9).name, QStringLiteral("NOTE"));
    EXPECT_EQ(t->Fields().at(9).type, TParadoxFieldType::Memo);
    ASSERT_EQ(t->RecordCount(), 3);

    const QVariantList r = t->ReadRecord(0);
    EXPECT_EQ(r.at(0).toString(), QStringLiteral("Иван"));
    EXPECT_EQ(r.at(1), QVariant(5));
    EXPECT_EQ(r.at(2), QVariant(100000));
    EXPECT_EQ(r.at(3), QVariant(-2.25));
    EXPECT_EQ(r.at(4), QVariant(true));
    EXPECT_EQ(r.at(5).toDate(), QDate(2024, 2, 29));
    EXPECT_EQ(r.at(6).toTime(), QTime(12, 30, 0, 500));
    EXPECT_EQ(r.at(7).toDateTime(), kStamp);
    EXPECT_EQ(r.at(8), QVariant(7));
    EXPECT_EQ(r.at(9).toString(), QStringLiteral("Дом"));
    EXPECT_EQ(r.at(10).toByteArray(), fixtureBlob());

    const QVariantList blank = t->ReadRecord(1);
    EXPECT_EQ(blank.at(0).toString(), QStringLiteral("X"));
    for (int i = 1; i <= 8; ++i)
        EXPECT_TRUE(blank.at(i).isNull()) << "field " << i;
    // A blank memo is checked as empty text, while the fields before it must be null.
    EXPECT_EQ(blank.at(9).toString(), QString());

    // Index 2 is the one record of block 1, found by following the link from block 2.
    EXPECT_EQ(t->Value(2, 0).toString(), QStringLiteral("Z"));
    EXPECT_EQ(t->Value(2, 1), QVariant(-5));
    EXPECT_EQ(t->Value(2, 9).toString(), QString::fromLatin1(fixtureLongMemo()));
    // Calls count records from 0 and the message counts from 1, so index 3 is reported as 4.
    EXPECT_TRUE(pxErrorOf([&] { t->ReadRecord(3); }).contains(QStringLiteral("Нет записи 4")));
}

// Paradox 7 unkeyed, Paradox 3 keyed (no header extension, short table name).
INSTANTIATE_TEST_SUITE_P(Versions, ParadoxFixture,
                         ::testing::Values(std::make_pair(0x0C, 2), std::make_pair(0x03, 0)));

// ---------------------------------------------------------------------------

QList<TParadoxField> writerFields()
{
    // Only Alpha, Memo and Blob are given a length; the other types pass 0. A Blob of 10 has no
    // room for a leader, so its data has to go to the .mb file.
    return {{QStringLiteral("NAME"), TParadoxFieldType::Alpha, 12},
            {QStringLiteral("ID"), TParadoxFieldType::AutoInc, 0},
            {QStringLiteral("QTY"), TParadoxFieldType::Short, 0},
            {QStringLiteral("CNT"), TParadoxFieldType::Long, 0},
            {QStringLiteral("SUMMA"), TParadoxFieldType::Currency, 0},
            {QStringLiteral("RATE"), TParadoxFieldType::Number, 0},
            {QStringLiteral("OK"), TParadoxFieldType::Logical, 0},
            {QStringLiteral("DT"), TParadoxFieldType::Date, 0},
            {QStringLiteral("TM"), TParadoxFieldType::Time, 0},
            {QStringLiteral("TS"), TParadoxFieldType::Timestamp, 0},
            {QStringLiteral("NOTE"), TParadoxFieldType::Memo, 20},
            {QStringLiteral("DATA"), TParadoxFieldType::Blob, 10}};
}

TEST(ParadoxTable, WriterRoundTripsValuesBlobsAndBothCodePages)
{
    for (const TCodePage page : {TCodePage::Cp1251, TCodePage::Cp866}) {
        TTestWorkplace wp;
        const QString path = wp.path(QStringLiteral("JOURNAL.DB"));
        const QString longNote = QString(5000, QChar(u'Ж')) + QStringLiteral("конец"); // past one 4 KB block
        // With the 9-byte head this makes 4096, so one byte more would need a second block.
        const QByteArray blob(4087, '\x5A'); // exactly one block with its head
        {
            // The inner scope closes the table, so the values checked after it are read from the
            // files.
            auto t = TParadoxTable::Create(path, writerFields(), {page});
            // These are edge values: -32767 is the lowest short, since -32768 would be stored as
            // the zero bytes of a blank, and 0001-01-01 is day 1 in the count kDay uses. The null
            // ID asks for the next number.
            EXPECT_EQ(t->AppendRecord({QStringLiteral("Щука"), QVariant(), -32767, 2147483647, 12.34, -0.5,
                                       false, QDate(1, 1, 1), QTime(23, 59, 59, 999), kStamp,
                                       QStringLiteral("короткая"), blob}),
                      0);
            // A list may be shorter than the field list; DATA is left out here.
            EXPECT_EQ(t->AppendRecord({QStringLiteral("второй"), QVariant(), 0, 0, 0.0, 0.0, true, QVariant(),
                                       QTime(0, 0), QVariant(), longNote}),
                      1);
            EXPECT_EQ(t->AppendRecord({QStringLiteral("свой номер"), 41}), 2);
            // Even an empty list adds a record, with ID numbered 42 and the other fields left
            // blank.
            EXPECT_EQ(t->AppendRecord({}), 3);
        }
        auto t = TParadoxTable::Open(path, false);
        EXPECT_EQ(t->CodePage(), page);
        ASSERT_EQ(t->RecordCount(), 4);
        const QVariantList a = t->ReadRecord(0);
        EXPECT_EQ(a.at(0).toString(), QStringLiteral("Щука"));
        EXPECT_EQ(a.at(1), QVariant(1));
        EXPECT_EQ(a.at(2), QVariant(-32767));
        EXPECT_EQ(a.at(3), QVariant(2147483647));
        EXPECT_EQ(a.at(4), QVariant(12.34));
        EXPECT_EQ(a.at(5), QVariant(-0.5));
        EXPECT_EQ(a.at(6), QVariant(false));
        EXPECT_EQ(a.at(7).toDate(), QDate(1, 1, 1));
        EXPECT_EQ(a.at(8).toTime(), QTime(23, 59, 59, 999));
        EXPECT_EQ(a.at(9).toDateTime(), kStamp);
        EXPECT_EQ(a.at(10).toString(), QStringLiteral("короткая"));
        EXPECT_EQ(a.at(11).toByteArray(), blob);
        const QVariantList b = t->ReadRecord(1);
        EXPECT_EQ(b.at(1), QVariant(2));
        EXPECT_EQ(b.at(2), QVariant(0)); // zero is a value, not a blank
        EXPECT_EQ(b.at(4), QVariant(0.0));
        EXPECT_EQ(b.at(6), QVariant(true));
        EXPECT_TRUE(b.at(7).isNull());
        EXPECT_EQ(b.at(8).toTime(), QTime(0, 0));
        EXPECT_EQ(b.at(10).toString(), longNote);
        EXPECT_EQ(t->Value(2, 1), QVariant(41));
        EXPECT_EQ(t->Value(3, 1), QVariant(42)); // numbering goes on after a number given
        EXPECT_TRUE(t->Value(3, 2).isNull());
        EXPECT_EQ(t->Value(3, 11).toByteArray(), QByteArray());
    }
}

TEST(ParadoxTable, AppendsAcrossBlocksThenRewritesDeletesAndEmpties)
{
    TTestWorkplace wp;
    const QString path = wp.path(QStringLiteral("many.db"));
    // The 113 comes from (2048 - 6) / 18 rounded down, so 300 records need three blocks.
    const int records = 300; // 2 KB blocks hold 113 records of 18 bytes
    {
        auto t = TParadoxTable::Create(path, {{QStringLiteral("N"), TParadoxFieldType::Long, 0},
                                              {QStringLiteral("S"), TParadoxFieldType::Alpha, 14}});
        for (int i = 0; i < records; ++i)
            t->AppendRecord({i, QStringLiteral("строка %1").arg(i)});
        t->WriteRecord(150, {-150});
        EXPECT_EQ(t->Value(150, 1).toString(), QStringLiteral("строка 150")); // the rest kept
        t->DeleteRecord(0);
        // The first deletion moved every index down by one, so 298 is now the last record, the one
        // with N = 299. Records with N from 1 to 298 remain, apart from the one rewritten as -150.
        t->DeleteRecord(records - 2);
        EXPECT_EQ(t->RecordCount(), records - 2);
    }
    {
        auto t = TParadoxTable::Open(path, true);
        ASSERT_EQ(t->RecordCount(), records - 2);
        EXPECT_EQ(t->Value(0, 0), QVariant(1));
        // Written at index 150, it moved to 149 when record 0 was deleted.
        EXPECT_EQ(t->Value(149, 0), QVariant(-150));
        EXPECT_EQ(t->Value(records - 3, 0), QVariant(records - 2));
        t->AppendRecord({1000});
        EXPECT_EQ(t->Value(records - 2, 0), QVariant(1000));
        t->Empty();
        EXPECT_EQ(t->RecordCount(), 0);
    }
    auto t = TParadoxTable::Open(path);
    EXPECT_EQ(t->RecordCount(), 0);
    // No file with this suffix may stay beside the table after the deletions and Empty.
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".pack~")));
    EXPECT_TRUE(pxErrorOf([&] { t->AppendRecord({1}); }).contains(QStringLiteral("только для чтения")));
    // This needs t to be still open: its shared hold is what makes the writable open fail.
    EXPECT_FALSE(pxErrorOf([&] { TParadoxTable::Open(path, true); }).isEmpty()); // we hold it shared
}

TEST(ParadoxTable, RefusesValuesThatDoNotFit)
{
    TTestWorkplace wp;
    auto t = TParadoxTable::Create(wp.path(QStringLiteral("v.db")), writerFields());
    // The cases fail for different reasons: -32768 has the bytes of a blank, 40000 is above the
    // short limit of 32767, and the two texts are not numbers.
    for (const QVariantList &values :
         {QVariantList{QString(), QVariant(), -32768}, QVariantList{QString(), 1, 40000},
          QVariantList{QString(), 1, 1, QStringLiteral("x")},
          QVariantList{QString(), 1, 1, 1, QStringLiteral("abc")}}) {
        EXPECT_TRUE(pxErrorOf([&] { t->AppendRecord(values); }).contains(QStringLiteral("нельзя записать")));
    }
    // A refused append must leave no record behind.
    EXPECT_EQ(t->RecordCount(), 0);
    EXPECT_TRUE(pxErrorOf([&] {
                    TParadoxTable::Create(wp.path(QStringLiteral("w.db")),
                                          {{QStringLiteral("A"), TParadoxFieldType::Alpha, 0}});
                }).contains(QStringLiteral("неверная длина")));
}

// ---------------------------------------------------------------------------

struct PxCorruption
{
    // Becomes part of the test's name, so it must be unique and hold only characters googletest
    // accepts there.
    const char *name;
    // Changes the bytes of both files in place; setting mb to a null array means that the .mb file
    // is not to exist.
    std::function<void(QByteArray &db, QByteArray &mb)> damage;
    // Tells which path the message must hold, the .mb file's or the .db file's.
    bool inBlobFile;
    const char *expected;
};

class ParadoxCorruption : public ::testing::TestWithParam<PxCorruption>
{
};

TEST_P(ParadoxCorruption, IsReportedNamingTheFile)
{
    TTestWorkplace wp;
    // The damages use offsets of this header version, such as 0x78 for the type of the first
    // field.
    writeFixture(wp, 0x0C, 2);
    const QString db = wp.path(QStringLiteral("fixture.db"));
    const QString mbPath = wp.path(QStringLiteral("fixture.mb"));
    QFile dbFile(db), mbFile(mbPath);
    ASSERT_TRUE(dbFile.open(QIODevice::ReadOnly) && mbFile.open(QIODevice::ReadOnly));
    QByteArray dbBytes = dbFile.readAll(), mbBytes = mbFile.readAll();
    dbFile.close();
    mbFile.close();
    GetParam().damage(dbBytes, mbBytes);
    wp.writeFile(QStringLiteral("fixture.db"), dbBytes);
    QFile::remove(mbPath);
    // Null and empty differ here: only a null array leaves the file out, while one cut short is
    // still written.
    if (!mbBytes.isNull())
        wp.writeFile(QStringLiteral("fixture.mb"), mbBytes);
    // Opening and reading share one body because damage may show at either step, and reading every
    // record reaches both blobs in the .mb file.
    const QString error = pxErrorOf([&] {
        auto t = TParadoxTable::Open(db);
        for (qint64 i = 0; i < t->RecordCount(); ++i)
            t->ReadRecord(i);
    });
    EXPECT_TRUE(error.contains(QString::fromUtf8(GetParam().expected))) << error.toStdString();
    EXPECT_TRUE(error.contains(GetParam().inBlobFile ? mbPath : db)) << error.toStdString();
}

// Each damage breaks one rule of the fixture. Pointing block 1 back to 2 closes the chain 2, 1, 2.
// A last-record offset of 7000 means 101 records where a 1 KB block holds 14. A header count of 4
// exceeds the 3 records in the blocks. Cutting block 2 to 100 bytes leaves room for one record, as
// two need 6 + 140. Cutting the blob's block to 3000 bytes leaves 2991 of its 5000.
INSTANTIATE_TEST_SUITE_P(
    Damages, ParadoxCorruption,
    ::testing::Values(
        PxCorruption{"TruncatedHeader", [](QByteArray &db, QByteArray &) { db.truncate(40); }, false,
                     "заголовок обрезан"},
        PxCorruption{"IndexFile", [](QByteArray &db, QByteArray &) { db[4] = 1; }, false,
                     "не является таблицей Paradox"},
        PxCorruption{"HeaderSizePastEnd",
                     [](QByteArray &db, QByteArray &) { db.replace(2, 2, le16(0xF000)); }, false,
                     "длина заголовка"},
        PxCorruption{"BadBlockSize", [](QByteArray &db, QByteArray &) { db[5] = 5; }, false, "размер блока"},
        PxCorruption{"RecordSizeDisagrees", [](QByteArray &db, QByteArray &) { db.replace(0, 2, le16(71)); },
                     false, "длина записи"},
        PxCorruption{"UnknownFieldType", [](QByteArray &db, QByteArray &) { db[0x78] = 0x33; }, false,
                     "неизвестный тип"},
        PxCorruption{"Encrypted", [](QByteArray &db, QByteArray &) { db.replace(0x25, 4, le32(0x1234)); },
                     false, "зашифрована"},
        PxCorruption{"BlockChainCycle", [](QByteArray &db, QByteArray &) { db.replace(0x800, 2, le16(2)); },
                     false, "замкнута"},
        PxCorruption{"BlockPastEnd", [](QByteArray &db, QByteArray &) { db.replace(0x0E, 2, le16(9)); },
                     false, "за концом файла"},
        PxCorruption{"BlockRecordCount",
                     [](QByteArray &db, QByteArray &) { db.replace(0x800 + 4, 2, le16(7000)); }, false,
                     "неверное число записей"},
        PxCorruption{"HeaderCountAboveBlocks",
                     [](QByteArray &db, QByteArray &) { db.replace(6, 4, le32(4)); }, false,
                     "число записей 4"},
        PxCorruption{"CutInsideBlock", [](QByteArray &db, QByteArray &) { db.truncate(0x800 + 1024 + 100); },
                     false, "неверное число записей"},
        PxCorruption{"BlobFileMissing", [](QByteArray &, QByteArray &mb) { mb = QByteArray(); }, false,
                     "Не найден файл"},
        PxCorruption{"BlobPastEnd", [](QByteArray &, QByteArray &mb) { mb.truncate(4096); }, true,
                     "вне файла"},
        PxCorruption{"BlobWrongBlockType", [](QByteArray &, QByteArray &mb) { mb[4096] = 5; }, true,
                     "неверного типа"},
        PxCorruption{"BlobDataCut", [](QByteArray &, QByteArray &mb) { mb.truncate(4096 + 3000); }, true,
                     "выходит за конец"}),
    [](const ::testing::TestParamInfo<PxCorruption> &info) { return std::string(info.param.name); });

} // namespace
