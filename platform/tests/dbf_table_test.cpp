// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dbf/dbftable.h"
#include "platform/error/zrnerror.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QtEndian>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Creates DBF tables in several formats, closes them, and compares both the values read back and
// the bytes on disk. Parameter lists drive the tests of field types, memo sizes around block
// limits and the stored text of numbers; single tests cover refused definitions, code pages, open
// modes, shared writers, a failed append and locks between processes. The usual path is Create,
// NewRecord, SetValue, AppendRecord and Close, then Open and ReadRecord. Closing comes before a
// test inspects or patches the files directly. Errors arrive as EZRNError and are turned into text
// for the checks.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// ASSERT_TRUE requires a function returning void. On failure it leaves only this helper, and the
// calling test goes on.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Runs `body` and answers the EZRNError text it raised (empty when none).
template <typename Body> QString errorOf(Body &&body)
{
    // Only EZRNError is caught here; another exception type goes on to gtest and fails the test.
    try {
        body();
    } catch (const EZRNError &e) {
        return e.message();
    }
    return {};
}

// Six fields are common to the formats, and the rest are added where the format has the type:
// dBASE III stays at 6, dBASE IV and FoxPro 2 get 8, Visual FoxPro 12. A length of 0 leaves the
// width to the table for types whose width is fixed, such as 8 for a date.
QList<TDbfFieldDef> allFieldsOf(TDbfFormat format)
{
    QList<TDbfFieldDef> defs = {
        {QStringLiteral("NAME"), TDbfFieldType::Character, 20, 0},
        {QStringLiteral("QTY"), TDbfFieldType::Numeric, 12, 3},
        {QStringLiteral("CNT"), TDbfFieldType::Numeric, 10, 0},
        {QStringLiteral("DT"), TDbfFieldType::Date, 0, 0},
        {QStringLiteral("OK"), TDbfFieldType::Logical, 0, 0},
        {QStringLiteral("NOTE"), TDbfFieldType::Memo, 0, 0},
    };
    // Float is left out for dBASE III because Create refuses it there, as a later test checks.
    if (format != TDbfFormat::DBase3)
        defs.append({QStringLiteral("RATE"), TDbfFieldType::Float, 10, 4});
    if (format == TDbfFormat::DBase4)
        defs.append({QStringLiteral("BLOB"), TDbfFieldType::Binary, 0, 0});
    if (format == TDbfFormat::FoxPro2 || format == TDbfFormat::VisualFoxPro)
        defs.append({QStringLiteral("OLE"), TDbfFieldType::General, 0, 0});
    if (format == TDbfFormat::VisualFoxPro) {
        defs.append({QStringLiteral("NUM"), TDbfFieldType::Integer, 0, 0});
        defs.append({QStringLiteral("DBL"), TDbfFieldType::Double, 0, 0});
        defs.append({QStringLiteral("STAMP"), TDbfFieldType::DateTime, 0, 0});
        defs.append({QStringLiteral("PRICE"), TDbfFieldType::Currency, 0, 0});
    }
    return defs;
}

// ---------------------------------------------------------------------------

struct FormatCase
{
    TDbfFormat format;
    TCodePage page;
    // First byte of the header, which identifies the format and, in the dBASE cases, the presence
    // of a memo file.
    quint8 version;
    // Written without the dot and in lower case, to match the lower-case name of the table.
    const char *memoSuffix;
};

class DbfTableRoundTrip : public ::testing::TestWithParam<FormatCase>
{
};

// Writes one full and one blank record, then reopens the file without naming a code page, so the
// page has to come from the header.
TEST_P(DbfTableRoundTrip, EveryFieldTypeComesBackWithTheHeaderCodePage)
{
    const FormatCase c = GetParam();
    TTestWorkplace wp;
    const QString path = wp.path(QStringLiteral("t.dbf"));
    // Ё and № exist in both code pages but at different byte values, so a mixed-up page shows. The
    // 15 characters fit the 20 of NAME.
    const QString text = QStringLiteral("Ёлка \"ёж\" №5 Щи");
    const QString memo = QStringLiteral("Примечание\r\nвторая строка: ЁЖИК");
    // The length is explicit because the data starts with a zero byte. Twelve takes in the
    // literal's own closing zero: 4 + 7 + 1. The 1Ah byte would end a dBASE III text memo but has
    // to survive here.
    const QByteArray blob("\x00\x01\x1a\xff binary", 12);
    const QDateTime stamp(QDate(2023, 12, 31), QTime(23, 59, 58, 123));
    {
        auto t = TDbfTable::Create(path, allFieldsOf(c.format), {c.format, c.page, 0});
        EXPECT_EQ(t->VersionByte(), c.version);
        TDbfRecord r = t->NewRecord();
        r.SetValue(u"NAME", text);
        // QTY keeps three decimals, so this comes back as -1234.568.
        r.SetValue(u"QTY", -1234.5678);
        r.SetValue(u"CNT", 123456789);
        r.SetValue(u"DT", QDate(2024, 2, 29));
        r.SetValue(u"OK", true);
        r.SetValue(u"NOTE", memo);
        // FieldIndex is negative for a field the format lacks, which lets one body serve each
        // format. The decimal comma must be accepted, and four decimals turn the text into 3.1416.
        if (t->FieldIndex(u"RATE") >= 0)
            r.SetValue(u"RATE", QStringLiteral("3,14159"));
        if (t->FieldIndex(u"BLOB") >= 0)
            r.SetValue(u"BLOB", blob);
        if (t->FieldIndex(u"OLE") >= 0)
            r.SetValue(u"OLE", blob);
        if (c.format == TDbfFormat::VisualFoxPro) {
            r.SetValue(u"NUM", -2147483647);
            r.SetValue(u"DBL", 1.0 / 3.0);
            r.SetValue(u"STAMP", stamp);
            // Currency holds four decimals, so this value loses nothing.
            r.SetValue(u"PRICE", 12345.6789);
        }
        EXPECT_EQ(t->AppendRecord(r), 0);
        EXPECT_EQ(t->AppendRecord(t->NewRecord()), 1); // all blank
        // Closing finishes the table and memo files before they are checked and opened again.
        t->Close();
    }
    EXPECT_TRUE(QFileInfo::exists(wp.path(QStringLiteral("t.") + QLatin1String(c.memoSuffix))));

    auto t = TDbfTable::Open(path, TDbfOpenMode::ReadOnly);
    // No page was passed to Open, so this one was derived from the header.
    EXPECT_EQ(t->CodePage(), c.page);
    ASSERT_EQ(t->RecordCount(), 2);
    const TDbfRecord r = t->ReadRecord(0);
    EXPECT_EQ(r.Value(u"NAME").toString(), text);
    EXPECT_DOUBLE_EQ(r.Value(u"QTY").toDouble(), -1234.568);
    EXPECT_EQ(r.Value(u"CNT").toLongLong(), 123456789);
    EXPECT_EQ(r.Value(u"DT").toDate(), QDate(2024, 2, 29));
    EXPECT_EQ(r.Value(u"OK"), QVariant(true));
    EXPECT_EQ(r.Value(u"NOTE").toString(), memo);
    if (t->FieldIndex(u"RATE") >= 0) {
        EXPECT_DOUBLE_EQ(r.Value(u"RATE").toDouble(), 3.1416);
    }
    if (t->FieldIndex(u"BLOB") >= 0) {
        EXPECT_EQ(r.Value(u"BLOB").toByteArray(), blob);
    }
    if (t->FieldIndex(u"OLE") >= 0) {
        EXPECT_EQ(r.Value(u"OLE").toByteArray(), blob);
    }
    if (c.format == TDbfFormat::VisualFoxPro) {
        EXPECT_EQ(r.Value(u"NUM").toInt(), -2147483647);
        EXPECT_DOUBLE_EQ(r.Value(u"DBL").toDouble(), 1.0 / 3.0);
        EXPECT_EQ(r.Value(u"STAMP").toDateTime(), stamp);
        EXPECT_DOUBLE_EQ(r.Value(u"PRICE").toDouble(), 12345.6789);
    }

    const TDbfRecord blank = t->ReadRecord(1);
    // A blank character field gives empty text, while the number, date and logical fields below
    // give a null value.
    EXPECT_EQ(blank.Value(u"NAME").toString(), QString());
    for (const char16_t *name : {u"QTY", u"CNT", u"DT", u"OK"}) {
        EXPECT_TRUE(blank.Value(name).isNull()) << QString::fromUtf16(name).toStdString();
        EXPECT_TRUE(blank.IsNull(t->FieldIndex(name)));
    }
    // A blank memo counts as null, yet its value still converts to empty text.
    EXPECT_TRUE(blank.IsNull(t->FieldIndex(u"NOTE")));
    EXPECT_EQ(blank.Value(u"NOTE").toString(), QString());
    if (c.format == TDbfFormat::VisualFoxPro) {
        EXPECT_TRUE(blank.Value(u"STAMP").isNull());
    }
}

// Both dBASE formats run with two code pages and the same version byte, which shows that the page
// is recorded apart from the version.
INSTANTIATE_TEST_SUITE_P(Formats, DbfTableRoundTrip,
                         ::testing::Values(FormatCase{TDbfFormat::DBase3, TCodePage::Cp866, 0x83, "dbt"},
                                           FormatCase{TDbfFormat::DBase3, TCodePage::Cp1251, 0x83, "dbt"},
                                           FormatCase{TDbfFormat::DBase4, TCodePage::Cp866, 0x8B, "dbt"},
                                           FormatCase{TDbfFormat::DBase4, TCodePage::Cp1251, 0x8B, "dbt"},
                                           FormatCase{TDbfFormat::FoxPro2, TCodePage::Cp866, 0xF5, "fpt"},
                                           FormatCase{TDbfFormat::VisualFoxPro, TCodePage::Cp1251, 0x30,
                                                      "fpt"}));

// ---------------------------------------------------------------------------

// dBASE III with memo, code page 866, two records, bytes reasoned out by hand.
TEST(DbfTable, WritesTheHandMadeDbase3FixtureByteForByte)
{
    TTestWorkplace wp;
    const QString path = wp.path(QStringLiteral("FIXTURE.DBF"));
    {
        auto t = TDbfTable::Create(path,
                                   {{QStringLiteral("NAME"), TDbfFieldType::Character, 6, 0},
                                    {QStringLiteral("QTY"), TDbfFieldType::Numeric, 6, 2},
                                    {QStringLiteral("DT"), TDbfFieldType::Date, 0, 0},
                                    {QStringLiteral("OK"), TDbfFieldType::Logical, 0, 0},
                                    {QStringLiteral("NOTE"), TDbfFieldType::Memo, 0, 0}},
                                   {TDbfFormat::DBase3, TCodePage::Cp866, 0});
        TDbfRecord r = t->NewRecord();
        r.SetValue(u"NAME", QStringLiteral("Иван"));
        r.SetValue(u"QTY", 1.5);
        r.SetValue(u"DT", QDate(2024, 2, 29));
        r.SetValue(u"OK", true);
        r.SetValue(u"NOTE", QStringLiteral("Привет"));
        t->AppendRecord(r);
        // DT and OK are not set in this record, so the file must show eight spaces and a question
        // mark for them.
        TDbfRecord s = t->NewRecord();
        s.SetValue(u"NAME", QStringLiteral("ABCDEFGH")); // cut to the field's 6
        s.SetValue(u"QTY", -12.3456);                    // rounded to 2 decimals
        s.SetValue(u"NOTE", QString(600, QLatin1Char('x')));
        t->AppendRecord(s);
        // Marking a record deleted changes its first byte from a space to an asterisk; the record
        // itself stays in the file.
        t->SetDeleted(1, true);
        t->Close();
    }
    // The header carries the date of the last update, so the expected bytes are built from the
    // current day.
    const QDate today = QDate::currentDate();

    QByteArray dbf;
    dbf += '\x83';                    // dBASE III with a .DBT
    // The year is one byte counted from 1900: 2024 is stored as 124.
    dbf += char(today.year() - 1900); // last update YY MM DD
    dbf += char(today.month());
    dbf += char(today.day());
    // Lengths are given explicitly because these literals contain zero bytes, at which a plain
    // conversion would stop.
    dbf += QByteArray("\x02\x00\x00\x00", 4); // 2 records
    dbf += QByteArray("\xC1\x00", 2);         // header 32 + 5 * 32 + 1 = 193
    dbf += QByteArray("\x20\x00", 2);         // record 1 + 6 + 6 + 8 + 1 + 10 = 32
    dbf += QByteArray(16, '\0');              // reserved
    dbf += '\0';                              // no production index
    dbf += '\x65';                            // language driver: 866
    dbf += QByteArray(2, '\0');
    // Builds one 32-byte field descriptor: name from byte 0 padded with zeros, type at 11, length
    // at 16, decimals at 17. The remaining bytes stay zero.
    const auto descriptor = [](const char *name, char type, int length, int decimals) {
        QByteArray d(32, '\0');
        memcpy(d.data(), name, strlen(name));
        d[11] = type;
        d[16] = char(length);
        d[17] = char(decimals);
        return d;
    };
    dbf += descriptor("NAME", 'C', 6, 0);
    dbf += descriptor("QTY", 'N', 6, 2);
    dbf += descriptor("DT", 'D', 8, 0);
    dbf += descriptor("OK", 'L', 1, 0);
    dbf += descriptor("NOTE", 'M', 10, 0);
    dbf += '\x0D';
    // Stops here if the expected header itself is miscounted, before a long byte comparison could
    // hide the cause.
    ASSERT_EQ(dbf.size(), 193);
    // " " + "Иван" in 866 padded + "  1.50" + date + "T" + memo block 1
    dbf += QByteArray(" \x88\xA2\xA0\xAD  ") + "  1.50" + "20240229" + "T" + "         1";
    // deleted, cut name, rounded number, blank date, unknown logical, block 2
    dbf += QByteArray("*ABCDEF") + "-12.35" + "        " + "?" + "         2";
    // One end-of-file byte follows the records, so the file has 193 + 2 * 32 + 1 = 258 bytes.
    dbf += '\x1A';
    // Comparing spaced hex text makes a failure show which byte differs.
    EXPECT_EQ(readAll(path).toHex(' '), dbf.toHex(' '));

    // The header fills block 0. The number of the next free block is at its start, low byte first.
    QByteArray dbt(512, '\0');
    dbt[0] = 4;     // next free block: 0 header, 1 first memo, 2-3 second memo
    dbt[16] = 0x03; // dBASE III memo file
    QByteArray first = QByteArray("\x8F\xE0\xA8\xA2\xA5\xE2") + "\x1A\x1A"; // "Привет" in 866
    first.resize(512, '\0');
    // 600 characters and two end marks make 602 bytes, more than one block of 512, so this memo
    // takes two and is padded to 1024.
    QByteArray second = QByteArray(600, 'x') + "\x1A\x1A";
    second.resize(1024, '\0');
    dbt += first + second;
    EXPECT_EQ(readAll(wp.path(QStringLiteral("FIXTURE.DBT"))).toHex(' '), dbt.toHex(' '));
}

// ---------------------------------------------------------------------------

struct MemoCase
{
    TDbfFormat format;
    int blockSize; // as asked for; 0 for the default
    // Block size the file really gets; the expected sizes are worked out from this one.
    int effectiveBlockSize;
    // Number of the first block after the header. Small blocks start later, since the header takes
    // 512 bytes: 8 * 64 or 16 * 32. With blocks of 1024 it takes one whole block.
    int firstBlock;
};

class DbfMemo : public ::testing::TestWithParam<MemoCase>
{
};

// Predicts the number of blocks from the memo sizes, compares it with the file, then packs and
// predicts again. A wrong rounding at a block limit therefore shows even when the text still reads
// back correctly.
TEST_P(DbfMemo, ContentAcrossBlockBoundariesRoundTripsAndPacks)
{
    const MemoCase c = GetParam();
    const int bs = c.effectiveBlockSize;
    const bool fpt = c.format == TDbfFormat::FoxPro2 || c.format == TDbfFormat::VisualFoxPro;
    // The per-memo overhead: 2 terminators for dBASE III, an 8-byte block head otherwise.
    const int overhead = c.format == TDbfFormat::DBase3 ? 2 : 8;
    // Sizes just below, at and just above a full block. With 512-byte blocks and 2 bytes of
    // overhead they are 1, 509, 510, 511, 512 and 1541, which take 1, 1, 1, 2, 2 and 4 blocks.
    const QList<int> sizes = {1, bs - overhead - 1, bs - overhead, bs - overhead + 1, bs, 3 * bs + 5};
    TTestWorkplace wp;
    const QString path = wp.path(QStringLiteral("m.dbf"));
    // Each of the 36 characters is one byte in code page 1251, so the size in characters is also
    // the size in bytes. The seed shifts the start, so that memos mixed up between records do not
    // compare equal.
    const auto contentOf = [](int size, int seed) {
        QString s;
        for (int i = 0; i < size; ++i)
            s += QChar(u"абвгдеёжзийклмнопрстуфхцчшщъыьэюяABC"[(i + seed) % 36]);
        return s;
    };
    // Counting starts at the first data block, so the total includes the header and equals the
    // next free block number.
    qint64 expectedBlocks = c.firstBlock;
    {
        auto t = TDbfTable::Create(path,
                                   {{QStringLiteral("ID"), TDbfFieldType::Numeric, 4, 0},
                                    {QStringLiteral("NOTE"), TDbfFieldType::Memo, 0, 0}},
                                   {c.format, TCodePage::Cp1251, c.blockSize});
        for (int i = 0; i < sizes.size(); ++i) {
            TDbfRecord r = t->NewRecord();
            r.SetValue(u"ID", i);
            r.SetValue(u"NOTE", contentOf(sizes[i], i));
            t->AppendRecord(r);
            // Division rounded up: 511 + 2 = 513 bytes need (513 + 511) / 512 = 2 blocks.
            expectedBlocks += (sizes[i] + overhead + bs - 1) / bs;
        }
        // A pending memo reads back before it reaches the file.
        EXPECT_EQ(t->ReadRecord(5).Value(u"NOTE").toString(), contentOf(sizes[5], 5));
        t->Close();
    }
    // FoxPro formats use the .fpt suffix, the dBASE ones .dbt.
    const QString memoPath = wp.path(fpt ? QStringLiteral("m.fpt") : QStringLiteral("m.dbt"));
    const QByteArray memo = readAll(memoPath);
    EXPECT_EQ(memo.size(), expectedBlocks * bs);
    // The next free block is at offset 0 in both kinds of file, but .fpt stores it high byte first
    // and .dbt low byte first.
    const quint32 next =
        fpt ? qFromBigEndian<quint32>(memo.constData()) : qFromLittleEndian<quint32>(memo.constData());
    EXPECT_EQ(next, expectedBlocks);

    // Pack is refused unless the table is open exclusively.
    auto t = TDbfTable::Open(path, TDbfOpenMode::Exclusive);
    for (int i = 0; i < sizes.size(); ++i)
        EXPECT_EQ(t->ReadRecord(i).Value(u"NOTE").toString(), contentOf(sizes[i], i)) << "size " << sizes[i];

    // Rewriting a memo leaves its old blocks unused; deleting records too: pack drops both.
    TDbfRecord r = t->ReadRecord(4);
    r.SetValue(u"NOTE", QStringLiteral("short"));
    t->WriteRecord(4, r);
    t->SetDeleted(1, true);
    t->SetDeleted(5, true);
    // Records 1 and 5 go, and the remaining ones keep their order.
    t->Pack();
    ASSERT_EQ(t->RecordCount(), 4);
    const QList<int> kept = {0, 2, 3, 4};
    qint64 packedBlocks = c.firstBlock;
    for (int i = 0; i < kept.size(); ++i) {
        const TDbfRecord p = t->ReadRecord(i);
        EXPECT_EQ(p.Value(u"ID").toInt(), kept[i]);
        const QString expected = kept[i] == 4 ? QStringLiteral("short") : contentOf(sizes[kept[i]], kept[i]);
        EXPECT_EQ(p.Value(u"NOTE").toString(), expected);
        // The same rounding applied to what is left. For dBASE III that is 1 + 1 + 1 + 2 + 1 = 6
        // blocks, or 3072 bytes.
        packedBlocks += (EncodeCodePage(expected, TCodePage::Cp1251).size() + overhead + bs - 1) / bs;
    }
    t->Close();
    EXPECT_EQ(readAll(memoPath).size(), packedBlocks * bs);
    // A file with this suffix must not be left beside the table after packing.
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".pack~")));
    // Opening again proves that the packed state is on disk and not only in the object just
    // closed.
    auto reopened = TDbfTable::Open(path, TDbfOpenMode::ReadOnly);
    EXPECT_EQ(reopened->RecordCount(), 4);
    EXPECT_EQ(reopened->ReadRecord(3).Value(u"NOTE").toString(), QStringLiteral("short"));
}

// Each row gives format, requested size, effective size and first block. Zero asks for the
// default, which is 512 for dBASE and 64 for FoxPro 2.
INSTANTIATE_TEST_SUITE_P(Layouts, DbfMemo,
                         ::testing::Values(MemoCase{TDbfFormat::DBase3, 0, 512, 1},
                                           MemoCase{TDbfFormat::DBase4, 0, 512, 1},
                                           MemoCase{TDbfFormat::DBase4, 1024, 1024, 1},
                                           MemoCase{TDbfFormat::FoxPro2, 0, 64, 8},
                                           MemoCase{TDbfFormat::VisualFoxPro, 32, 32, 16},
                                           MemoCase{TDbfFormat::VisualFoxPro, 1024, 1024, 1}));

// ---------------------------------------------------------------------------

struct NumberCase
{
    // Full width in characters; the sign, the decimal point and the decimals all count towards it.
    int length;
    int decimals;
    QVariant value;
    const char *stored; // nullptr: refused
};

class DbfNumber : public ::testing::TestWithParam<NumberCase>
{
};

// Checks the text in the record buffer directly, without appending the record to the table.
TEST_P(DbfNumber, IsStoredAsDbaseWritesIt)
{
    const NumberCase c = GetParam();
    TTestWorkplace wp;
    auto t = TDbfTable::Create(wp.path(QStringLiteral("n.dbf")),
                               {{QStringLiteral("N"), TDbfFieldType::Numeric, c.length, c.decimals}});
    TDbfRecord r = t->NewRecord();
    r.SetValue(0, 7); // a previous value that a refused one must leave alone
    const QByteArray before = r.Bytes();
    const QString error = errorOf([&] { r.SetValue(0, c.value); });
    // A refusal must name the field and leave the record's bytes as they were.
    if (!c.stored) {
        EXPECT_TRUE(error.contains(QStringLiteral("нельзя записать в поле N"))) << error.toStdString();
        EXPECT_EQ(r.Bytes(), before);
        return;
    }
    EXPECT_EQ(error, QString());
    // Byte 0 of a record is the deletion flag, so the field's text starts at 1. The padding is
    // compared as well.
    EXPECT_EQ(r.Bytes().mid(1), QByteArray(c.stored));
}

// Width is checked after rounding: 99999.99 fills 8 characters, but 99999.999 rounds to 100000.00,
// which needs 9 and is refused. Halves round away from zero, so 2.5 gives 3, while a value that
// rounds to zero loses its minus sign. The text 1.005 gives 1.00 because the nearest double lies
// slightly below it. The 18- and 19-digit cases must keep digits that a double could not hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, DbfNumber,
    ::testing::Values(
        NumberCase{5, 0, 42, "   42"}, NumberCase{5, 0, -1234, "-1234"}, NumberCase{5, 0, 12345, "12345"},
        NumberCase{5, 0, 123456, nullptr}, NumberCase{5, 0, -12345, nullptr},
        NumberCase{8, 2, 3.14159, "    3.14"}, NumberCase{8, 2, 2.5, "    2.50"},
        NumberCase{8, 2, -0.001, "    0.00"}, NumberCase{8, 2, 99999.99, "99999.99"},
        NumberCase{8, 2, 99999.999, nullptr}, NumberCase{8, 2, 7, "    7.00"},
        NumberCase{6, 0, 2.5, "     3"}, NumberCase{10, 3, QStringLiteral(" 12,5 "), "    12.500"},
        NumberCase{10, 3, QStringLiteral("abc"), nullptr}, NumberCase{4, 0, QVariant(), "    "},
        // texts: plain decimals are read on their own, the rest as QString::toDouble reads them
        NumberCase{8, 2, QStringLiteral("-.5"), "   -0.50"},
        NumberCase{8, 2, QStringLiteral("5."), "    5.00"},
        NumberCase{8, 2, QStringLiteral("1.005"), "    1.00"},
        NumberCase{8, 2, QStringLiteral("1.5e2"), "  150.00"},
        NumberCase{8, 2, QStringLiteral("+2.25"), "    2.25"}, NumberCase{8, 2, QStringLiteral("-"), nullptr},
        NumberCase{8, 2, QStringLiteral("1.2.3"), nullptr}, NumberCase{8, 2, QStringLiteral("1-2"), nullptr},
        NumberCase{4, 0, QStringLiteral(""), "    "}, NumberCase{8, 2, QStringLiteral("1,25"), "    1.25"},
        NumberCase{8, 2, QStringLiteral("1,2.3"), nullptr},
        NumberCase{8, 2, QStringLiteral("-0"), "    0.00"}, NumberCase{4, 0, QStringLiteral("007"), "   7"},
        NumberCase{20, 0, QStringLiteral("-123456789012345678"), " -123456789012345678"},
        NumberCase{20, 0, QStringLiteral("1234567890123456789"), " 1234567890123456789"},
        NumberCase{20, 0, QStringLiteral("99999999999999999999"), nullptr},
        NumberCase{20, 0, Q_INT64_C(9223372036854775807), " 9223372036854775807"},
        NumberCase{6, 1, std::numeric_limits<double>::quiet_NaN(), nullptr},
        NumberCase{6, 1, QDate(2024, 1, 1), nullptr}));

// ---------------------------------------------------------------------------

TEST(DbfTable, RefusesInvalidDefinitionsAndValues)
{
    TTestWorkplace wp;
    const QString path = wp.path(QStringLiteral("bad.dbf"));
    // Each case breaks one rule: no fields, a name starting with a digit, a name of 11 characters,
    // names differing only in case, a length outside the range, four decimals in a width of 5, a
    // date width other than 8, or a type the format lacks.
    const struct
    {
        QList<TDbfFieldDef> fields;
        TDbfFormat format;
        const char *reason;
    } cases[] = {
        {{}, TDbfFormat::DBase3, "нет полей"},
        {{{QStringLiteral("1ABC"), TDbfFieldType::Character, 5, 0}}, TDbfFormat::DBase3, "неверное имя"},
        {{{QStringLiteral("TOOLONGNAME"), TDbfFieldType::Character, 5, 0}},
         TDbfFormat::DBase3,
         "неверное имя"},
        {{{QStringLiteral("A"), TDbfFieldType::Character, 5, 0},
          {QStringLiteral("a"), TDbfFieldType::Date, 0, 0}},
         TDbfFormat::DBase3,
         "описано дважды"},
        {{{QStringLiteral("A"), TDbfFieldType::Character, 255, 0}}, TDbfFormat::DBase3, "от 1 до 254"},
        {{{QStringLiteral("A"), TDbfFieldType::Numeric, 5, 4}}, TDbfFormat::DBase3, "знаков после запятой"},
        {{{QStringLiteral("A"), TDbfFieldType::Date, 6, 0}}, TDbfFormat::DBase3, "длину 8"},
        {{{QStringLiteral("A"), TDbfFieldType::Integer, 0, 0}}, TDbfFormat::FoxPro2, "не поддерживается"},
        {{{QStringLiteral("A"), TDbfFieldType::Float, 5, 0}}, TDbfFormat::DBase3, "не поддерживается"},
    };
    for (const auto &c : cases) {
        const QString error = errorOf([&] {
            TDbfTable::Create(path, c.fields, {c.format, TCodePage::Cp866, 0});
        });
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << error.toStdString();
        // The message must also say which table could not be created.
        EXPECT_TRUE(error.contains(path));
    }

    // After the refusals the same path must still accept a valid definition.
    auto t = TDbfTable::Create(path, {{QStringLiteral("D"), TDbfFieldType::Date, 0, 0},
                                      {QStringLiteral("L"), TDbfFieldType::Logical, 0, 0},
                                      {QStringLiteral("M"), TDbfFieldType::Memo, 0, 0}});
    TDbfRecord r = t->NewRecord();
    // The form of the date is plausible, but February has no 31st day.
    EXPECT_FALSE(errorOf([&] { r.SetValue(u"D", QStringLiteral("31.02.2024")); }).isEmpty());
    EXPECT_FALSE(errorOf([&] { r.SetValue(u"L", QStringLiteral("может быть")); }).isEmpty());
    // dBASE III memos end at the first 1Ah byte, so one inside the text is refused.
    EXPECT_FALSE(errorOf([&] {
                     // The literal is split because the compiler would otherwise read the letter b
                     // as another hex digit of the escape.
                     r.SetValue(u"M", QByteArray("a\x1A"
                                                 "b"));
                 }).isEmpty());
    EXPECT_TRUE(errorOf([&] { r.SetValue(u"NOPE", 1); }).contains(QStringLiteral("NOPE")));
    // Dates are also taken as text in year-month-day order.
    r.SetValue(u"D", QStringLiteral("2024-03-01"));
    EXPECT_EQ(r.Value(u"D").toDate(), QDate(2024, 3, 1));
    r.SetValue(u"L", QStringLiteral("f"));
    EXPECT_EQ(r.Value(u"L"), QVariant(false));
    // The table is still empty. Indexes start at 0, but the message counts records from 1.
    EXPECT_TRUE(errorOf([&] { t->ReadRecord(0); }).contains(QStringLiteral("Нет записи 1")));
}

// Reads one file under different code pages: the one from the header, one given by the caller, and
// those that result from patching the header byte.
TEST(DbfTable, OverrideOrLanguageDriverChoosesTheCodePage)
{
    TTestWorkplace wp;
    const QString path = wp.path(QStringLiteral("cp.dbf"));
    {
        auto t = TDbfTable::Create(path, {{QStringLiteral("S"), TDbfFieldType::Character, 4, 0}},
                                   {TDbfFormat::DBase3, TCodePage::Cp1251, 0});
        EXPECT_EQ(t->LanguageDriver(), 0xC9);
        TDbfRecord r = t->NewRecord();
        r.SetValue(0, QStringLiteral("Щука"));
        t->AppendRecord(r);
    }
    EXPECT_EQ(TDbfTable::Open(path, TDbfOpenMode::ReadOnly)->ReadRecord(0).Value(0).toString(),
              QStringLiteral("Щука"));
    // The caller's page wins over the header's.
    EXPECT_EQ(
        TDbfTable::Open(path, TDbfOpenMode::ReadOnly, TCodePage::Cp866)->ReadRecord(0).Value(0).toString(),
        DecodeCodePage(EncodeCodePage(u"Щука", TCodePage::Cp1251), TCodePage::Cp866));
    // dBASE's own 866 id and a missing id both read as 866.
    for (const char id : {'\x26', '\x00'}) {
        QByteArray bytes = readAll(path);
        // Byte 29 of the header holds the language driver id, the only byte changed here.
        bytes[29] = id;
        writeAll(path, bytes);
        EXPECT_EQ(TDbfTable::Open(path, TDbfOpenMode::ReadOnly)->CodePage(), TCodePage::Cp866);
    }
}

TEST(DbfTable, ModeGuardsWritesPackAndZap)
{
    TTestWorkplace wp;
    const QString path = wp.path(QStringLiteral("g.dbf"));
    {
        auto t = TDbfTable::Create(path, {{QStringLiteral("S"), TDbfFieldType::Character, 3, 0},
                                          {QStringLiteral("M"), TDbfFieldType::Memo, 0, 0}});
        for (int i = 0; i < 3; ++i) {
            TDbfRecord r = t->NewRecord();
            r.SetValue(0, QString::number(i));
            r.SetValue(1, QStringLiteral("memo %1").arg(i));
            t->AppendRecord(r);
        }
    }
    {
        // A read-only and a shared handle can be open on one file together, which lets one observe
        // what the other writes.
        auto ro = TDbfTable::Open(path, TDbfOpenMode::ReadOnly);
        EXPECT_TRUE(errorOf([&] {
                        ro->AppendRecord(ro->NewRecord());
                    }).contains(QStringLiteral("только для чтения")));
        EXPECT_TRUE(errorOf([&] { ro->SetDeleted(0, true); }).contains(QStringLiteral("только для чтения")));
        auto shared = TDbfTable::Open(path, TDbfOpenMode::Shared);
        // Pack and Zap are refused in shared mode, whereas changing the deletion flag is allowed.
        EXPECT_TRUE(errorOf([&] { shared->Pack(); }).contains(QStringLiteral("монопольно")));
        EXPECT_TRUE(errorOf([&] { shared->Zap(); }).contains(QStringLiteral("монопольно")));
        shared->SetDeleted(2, true);
        EXPECT_TRUE(ro->IsDeleted(2)); // written through at once
        shared->SetDeleted(2, false);
    }
    // Both handles above went out of scope with their block; the exclusive open needs the file to
    // itself.
    auto t = TDbfTable::Open(path, TDbfOpenMode::Exclusive);
    t->Zap();
    EXPECT_EQ(t->RecordCount(), 0);
    t->Close();
    // What remains is the header of 97 bytes and the end-of-file byte, 98 in all.
    EXPECT_EQ(QFileInfo(path).size(), 32 + 2 * 32 + 1 + 1);
    // The memo file shrinks to its 512-byte header.
    EXPECT_EQ(QFileInfo(wp.path(QStringLiteral("g.dbt"))).size(), 512);
    EXPECT_EQ(TDbfTable::Open(path, TDbfOpenMode::ReadOnly)->RecordCount(), 0);
}

TEST(DbfTable, ShareWritersInterleaveWithoutLosingRecords)
{
    TTestWorkplace wp;
    const QString path = wp.path(QStringLiteral("s.dbf"));
    TDbfTable::Create(path, {{QStringLiteral("N"), TDbfFieldType::Numeric, 4, 0},
                             {QStringLiteral("M"), TDbfFieldType::Memo, 0, 0}})
        ->Close();
    auto a = TDbfTable::Open(path, TDbfOpenMode::Shared);
    auto b = TDbfTable::Open(path, TDbfOpenMode::Shared);
    for (int i = 0; i < 6; ++i) {
        // Even numbers go through one handle and odd ones through the other, so each append
        // follows one made elsewhere.
        TDbfTable &w = i % 2 ? *b : *a;
        TDbfRecord r = w.NewRecord();
        r.SetValue(0, i);
        r.SetValue(1, QStringLiteral("запись %1").arg(i));
        // The returned index must count the other handle's records too. A handle relying on its
        // own old count would return a lower index and overwrite a record.
        EXPECT_EQ(w.AppendRecord(r), i);
    }
    a->Close();
    b->Close();
    auto t = TDbfTable::Open(path, TDbfOpenMode::ReadOnly);
    ASSERT_EQ(t->RecordCount(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(t->ReadRecord(i).Value(0).toInt(), i);
        // Memos are checked as well, since both handles also take blocks from one memo file.
        EXPECT_EQ(t->ReadRecord(i).Value(1).toString(), QStringLiteral("запись %1").arg(i));
    }
}

TEST(DbfTable, ProductionIndexFlagCanBeCleared)
{
    TTestWorkplace wp;
    const QString path = wp.path(QStringLiteral("x.dbf"));
    TDbfTable::Create(path, {{QStringLiteral("S"), TDbfFieldType::Character, 3, 0}})->Close();
    QByteArray bytes = readAll(path);
    // Byte 28 is the production index flag. It is set by hand, as the table was created without an
    // index.
    bytes[28] = 0x01;
    writeAll(path, bytes);
    auto t = TDbfTable::Open(path, TDbfOpenMode::Exclusive);
    EXPECT_TRUE(t->HasProductionIndex());
    t->ClearProductionIndexFlag();
    t->Close();
    EXPECT_EQ(readAll(path).at(28), 0);
}

// An append whose write fails (here: the file size limit) must leave the file
// readable with the records it had, and the end-of-file marker in place.
TEST(DbfTable, FailedAppendKeepsTheOldRecordCount)
{
    // Both modes are tried, each in a fresh workplace, because the failure must be handled the
    // same way in either.
    for (const TDbfOpenMode mode : {TDbfOpenMode::Exclusive, TDbfOpenMode::Shared}) {
        TTestWorkplace wp;
        const QString path = wp.path(QStringLiteral("f.dbf"));
        {
            // A record takes 1 + 50 = 51 bytes, so with a 65-byte header and the end mark the file
            // has 65 + 3 * 51 + 1 = 219.
            auto t = TDbfTable::Create(path, {{QStringLiteral("S"), TDbfFieldType::Character, 50, 0}});
            for (int i = 0; i < 3; ++i) {
                TDbfRecord r = t->NewRecord();
                r.SetValue(0, QStringLiteral("строка %1").arg(i));
                t->AppendRecord(r);
            }
        }
        const QByteArray before = readAll(path);
        auto t = TDbfTable::Open(path, mode);
        struct rlimit saved;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Passing the size limit raises SIGXFSZ, which by default ends the process. With the
        // signal ignored, the write fails with an error instead.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = saved;
        // Ten bytes of room are fewer than the 51 of a record, so the append cannot be completed.
        // Only the soft limit is lowered, because an unprivileged process can raise it again up to
        // the hard one.
        limit.rlim_cur = static_cast<rlim_t>(before.size() + 10);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        const QString error = errorOf([&] {
            t->AppendRecord(t->NewRecord());
            // Flush stays inside the guarded call so that an error which surfaces only when
            // buffered data is written is caught too.
            t->Flush();
        });
        // The limit applies to the whole process, so it is lifted before anything else is written,
        // and the old signal handling is put back after it.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_TRUE(error.contains(QStringLiteral("Ошибка записи"))) << error.toStdString();
        EXPECT_EQ(t->RecordCount(), 3);
        // The table goes on working after the failure.
        TDbfRecord r = t->NewRecord();
        r.SetValue(0, QStringLiteral("после"));
        // Index 3 shows that the failed append left no gap and was not counted.
        EXPECT_EQ(t->AppendRecord(r), 3);
        t->Close();
        auto reopened = TDbfTable::Open(path, TDbfOpenMode::ReadOnly);
        ASSERT_EQ(reopened->RecordCount(), 4);
        EXPECT_EQ(reopened->ReadRecord(2).Value(0).toString(), QStringLiteral("строка 2"));
        EXPECT_EQ(reopened->ReadRecord(3).Value(0).toString(), QStringLiteral("после"));
        // The end-of-file byte must follow the last record again after the failure and the new
        // append.
        EXPECT_EQ(readAll(path).back(), '\x1A');
    }
}

// ---------------------------------------------------------------------------
// Exclusive open across processes: the other process only uses system calls
// between fork and _exit.

struct LockHolder
{
    // Stays -1 when no child was started; stopLockChild then does nothing.
    pid_t pid = -1;
    // Write end of the pipe the child waits on. Closing it is the signal to finish.
    int release = -1;
};

// Starts a child that opens `path`, takes flock(`how`) and reports 1 (held) or
// 0 (refused) through a pipe, then waits for the parent to let it go.
std::pair<LockHolder, char> startLockChild(const QString &path, int how)
{
    int report[2];
    int release[2];
    if (pipe(report) != 0 || pipe(release) != 0)
        return {{}, '?'};
    // The name is encoded before the fork, since the child may not run Qt code or allocate memory.
    const QByteArray native = QFile::encodeName(path);
    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        // The child must give up its own copy of the write end; otherwise its read below would not
        // see the end of the pipe when the parent closes the other copy.
        close(release[1]);
        // An flock lock belongs to the open file description, so the child opens the file itself.
        // A descriptor inherited from the parent would share the parent's lock and not conflict
        // with it.
        const int fd = open(native.constData(), O_RDWR);
        // LOCK_NB makes a refused lock return at once instead of leaving both processes waiting.
        const char got = fd >= 0 && flock(fd, how | LOCK_NB) == 0 ? '1' : '0';
        (void)!write(report[1], &got, 1);
        // Blocks until the parent closes its end; the lock is held for as long as this read waits.
        char c;
        (void)!read(release[0], &c, 1);
        // _exit skips the exit handlers and destructors copied from the parent, which must run
        // only there.
        _exit(0);
    }
    // With this copy closed, the read below ends even if the child dies without reporting, and the
    // answer stays '?'.
    close(report[1]);
    close(release[0]);
    char got = '?';
    (void)!read(report[0], &got, 1);
    close(report[0]);
    return {{pid, release[1]}, got};
}

void stopLockChild(const LockHolder &h)
{
    // Passing -1 to waitpid would wait for an arbitrary child, so a failed start is sorted out
    // first.
    if (h.pid <= 0)
        return;
    // The pipe is closed before waiting. In the other order parent and child would wait for each
    // other.
    close(h.release);
    int status = 0;
    // Once the child is reaped its descriptors are closed and its lock is gone, so the next step
    // can open the table.
    waitpid(h.pid, &status, 0);
}

TEST(DbfTable, ExclusiveOpenExcludesOtherProcesses)
{
    TTestWorkplace wp;
    const QString path = wp.path(QStringLiteral("EXCL.DBF"));
    TDbfTable::Create(path, {{QStringLiteral("S"), TDbfFieldType::Character, 3, 0}})->Close();

    {
        auto t = TDbfTable::Open(path, TDbfOpenMode::Exclusive);
        const auto [holder, got] = startLockChild(path, LOCK_SH);
        // The child's answer is already in hand, so it can be stopped before the result is
        // checked.
        stopLockChild(holder);
        EXPECT_EQ(got, '0') << "another process could share an exclusively open table";
        // The same process is refused a second open as well.
        const QString second = errorOf([&] { TDbfTable::Open(path, TDbfOpenMode::Exclusive); });
        EXPECT_TRUE(second.contains(path) && second.contains(QStringLiteral("монопольно")))
            << second.toStdString();
        // Even a read-only open is refused while the exclusive handle exists.
        EXPECT_FALSE(errorOf([&] { TDbfTable::Open(path, TDbfOpenMode::ReadOnly); }).isEmpty());
    }
    {
        // A shared lock in the child stands for another program reading the table: it blocks an
        // exclusive open but not a read-only one.
        const auto [holder, got] = startLockChild(path, LOCK_SH);
        EXPECT_EQ(got, '1');
        const QString error = errorOf([&] { TDbfTable::Open(path, TDbfOpenMode::Exclusive); });
        EXPECT_EQ(error,
                  QStringLiteral("Файл %1 уже открыт другой программой и не может быть открыт монопольно.")
                      .arg(path));
        EXPECT_EQ(errorOf([&] { TDbfTable::Open(path, TDbfOpenMode::ReadOnly); }), QString());
        // Create must not truncate a table another program has open.
        EXPECT_FALSE(errorOf([&] {
                         TDbfTable::Create(path, {{QStringLiteral("S"), TDbfFieldType::Character, 3, 0}});
                     }).isEmpty());
        // The holder has to live until here, because each refusal above depends on its lock.
        stopLockChild(holder);
    }
    {
        // An exclusive lock in the child turns away read-only opens too, with a different message
        // from the one above.
        const auto [holder, got] = startLockChild(path, LOCK_EX);
        EXPECT_EQ(got, '1');
        EXPECT_EQ(errorOf([&] { TDbfTable::Open(path, TDbfOpenMode::ReadOnly); }),
                  QStringLiteral("Файл %1 открыт монопольно другой программой.").arg(path));
        stopLockChild(holder);
    }
    // With both holders gone the exclusive open succeeds, which shows that the refused attempts
    // left no lock behind.
    EXPECT_EQ(errorOf([&] { TDbfTable::Open(path, TDbfOpenMode::Exclusive); }), QString());
}

} // namespace
