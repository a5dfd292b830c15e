// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged tables and memo files: each must be refused with an error that names
// the damaged file, never a crash, a wrong value or an endless loop.
#include "platform/dbf/dbftable.h"
#include "platform/error/zrnerror.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QtEndian>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Builds a small valid table with its memo file, damages the bytes of one of them in memory,
// writes the pair back to disk and reads every field until an error comes. Each case supplies a
// format, a function that does the damage and the text expected in the error. The parameterised
// test then checks that text and the path of the file at fault. One further test covers a dBASE
// III memo without its end marker, which has to be read rather than refused. The bytes are loaded
// only after the table object is gone, so they show the finished files.
QByteArray readFileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A table of two records, S C(5) and M memo: header 32 + 2 * 32 + 1 = 97 bytes,
// records of 16 bytes at 97 and 113, the memos "first" and "second".
struct Sample
{
    QString dbfPath;
    QString memoPath;
    // Bytes as they stood on disk after creation. Changing them has no effect until a test writes
    // them back.
    QByteArray dbf;
    QByteArray memo;
};

Sample makeSample(const TTestWorkplace &wp, TDbfFormat format)
{
    Sample s;
    s.dbfPath = wp.path(QStringLiteral("CORRUPT.DBF"));
    {
        // The inner scope ends the table's life before the files are read below, so nothing is
        // still waiting to be written.
        auto t = TDbfTable::Create(s.dbfPath,
                                   {{QStringLiteral("S"), TDbfFieldType::Character, 5, 0},
                                    {QStringLiteral("M"), TDbfFieldType::Memo, 0, 0}},
                                   {format, TCodePage::Cp866, 0});
        for (const char *memo : {"first", "second"}) {
            TDbfRecord r = t->NewRecord();
            r.SetValue(0, QStringLiteral("abc"));
            r.SetValue(1, QString::fromLatin1(memo));
            t->AppendRecord(r);
        }
        // The name is asked of the table because the memo suffix depends on the format.
        s.memoPath = t->MemoFileName();
    }
    s.dbf = readFileBytes(s.dbfPath);
    s.memo = readFileBytes(s.memoPath);
    return s;
}

// Overwrites two bytes at offset `at`, low byte first, as DBF headers store numbers. There is no
// bounds check: `at + 2` must lie within the array.
void putU16(QByteArray &b, int at, quint16 v)
{
    qToLittleEndian(v, b.data() + at);
}
void putU32(QByteArray &b, int at, quint32 v)
{
    qToLittleEndian(v, b.data() + at);
}

struct Corruption
{
    const char *name;
    TDbfFormat format;
    // Edits the bytes in place. A null array stands for a missing file, an empty but non-null one
    // for a file of zero length.
    std::function<void(Sample &)> damage;
    bool inMemoFile; // the error names the memo file rather than the table
    const char *expected;
};

class DbfCorruption : public ::testing::TestWithParam<Corruption>
{
};

TEST_P(DbfCorruption, IsReportedNamingTheFile)
{
    const Corruption c = GetParam();
    TTestWorkplace wp;
    Sample s = makeSample(wp, c.format);
    c.damage(s);
    {
        // Both files go first, so that a null array really leaves its file absent.
        QFile::remove(s.dbfPath);
        QFile::remove(s.memoPath);
        // The test is isNull, not isEmpty: QByteArray("") must still be written, as a file of zero
        // bytes.
        if (!s.dbf.isNull())
            wp.writeFile(QStringLiteral("CORRUPT.DBF"), s.dbf);
        if (!s.memo.isNull())
            wp.writeFile(QFileInfo(s.memoPath).fileName(), s.memo);
    }
    QString error;
    // Open and the reads share one try block, so the error counts whether it comes at opening or
    // only when a field is read.
    try {
        auto t = TDbfTable::Open(s.dbfPath, TDbfOpenMode::ReadOnly);
        for (qint64 i = 0; i < t->RecordCount(); ++i)
            for (int f = 0; f < t->FieldCount(); ++f)
                t->ReadRecord(i).Value(f);
    } catch (const EZRNError &e) {
        error = e.message();
    }
    // If nothing was thrown, the text is still empty and this check fails.
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.expected))) << error.toStdString();
    EXPECT_TRUE(error.contains(c.inMemoFile ? s.memoPath : s.dbfPath)) << error.toStdString();
}

const TDbfFormat kD3 = TDbfFormat::DBase3;
const TDbfFormat kD4 = TDbfFormat::DBase4;
const TDbfFormat kFox = TDbfFormat::FoxPro2;

// Offsets used below: the table header has the record count at 4, the header length at 8 and the
// record length at 10. Field descriptors start at 32 and 64, with the type at +11 and the length
// at +16. A record's memo pointer follows the deletion flag and five characters, hence 97 + 6 and
// 113 + 6. The first memo block starts at byte 512 in both dBASE IV and FoxPro files, and its
// length is at 516. FoxPro block 3 of 64 bytes would start at 192, inside the 512-byte header.
INSTANTIATE_TEST_SUITE_P(
    Damages, DbfCorruption,
    ::testing::Values(
        Corruption{"TruncatedHeader", kD3, [](Sample &s) { s.dbf.truncate(20); }, false, "заголовок обрезан"},
        Corruption{"EmptyFile", kD3, [](Sample &s) { s.dbf = QByteArray(""); }, false, "заголовок обрезан"},
        Corruption{"UnknownVersion", kD3, [](Sample &s) { s.dbf[0] = 0x02; }, false, "не является таблицей"},
        Corruption{"HeaderLengthPastEnd", kD3, [](Sample &s) { putU16(s.dbf, 8, 5000); }, false,
                   "длина заголовка"},
        Corruption{"HeaderLengthTooShort", kD3, [](Sample &s) { putU16(s.dbf, 8, 40); }, false,
                   "длина заголовка"},
        Corruption{"NoFieldTerminator", kD3, [](Sample &s) { s.dbf[96] = 'X'; }, false,
                   "конца описания полей"},
        Corruption{"RecordShorterThanFields", kD3, [](Sample &s) { putU16(s.dbf, 10, 10); }, false,
                   "длина записи"},
        Corruption{"RecordCountPastEnd", kD3, [](Sample &s) { putU32(s.dbf, 4, 3); }, false,
                   "число записей 3"},
        Corruption{"HugeRecordCount", kD3, [](Sample &s) { putU32(s.dbf, 4, 0xFFFFFFFF); }, false,
                   "число записей"},
        Corruption{"LastRecordCut", kD3, [](Sample &s) { s.dbf.chop(10); }, false, "число записей 2"},
        Corruption{"UnknownFieldType", kD3, [](Sample &s) { s.dbf[32 + 11] = 'Q'; }, false,
                   "неизвестный тип"},
        Corruption{"ZeroFieldLength", kD3, [](Sample &s) { s.dbf[32 + 16] = 0; }, false, "неверную длину"},
        Corruption{"MemoFieldLength", kD3, [](Sample &s) { s.dbf[64 + 16] = 5; }, false, "неверную длину"},
        Corruption{"NoFieldName", kD3, [](Sample &s) { s.dbf[32] = 0; }, false, "без имени"},
        Corruption{"MemoFileMissing", kD3, [](Sample &s) { s.memo = QByteArray(); }, true,
                   "Не найден файл примечаний"},
        Corruption{"MemoHeaderCut", kD3, [](Sample &s) { s.memo.truncate(100); }, true, "заголовок обрезан"},
        Corruption{"MemoPointerPastEnd", kD3, [](Sample &s) { s.dbf.replace(113 + 6, 10, "        99"); },
                   true, "за концом файла"},
        Corruption{"MemoPointerNotANumber", kD3, [](Sample &s) { s.dbf.replace(97 + 6, 10, "      1x2 "); },
                   false, "неверная ссылка"},
        Corruption{"FptPointerIntoHeader", kFox, [](Sample &s) { s.dbf.replace(97 + 6, 10, "         3"); },
                   true, "внутри заголовка"},
        Corruption{"FptBlockSizeZero", kFox, [](Sample &s) { s.memo[6] = s.memo[7] = 0; }, true,
                   "размер блока"},
        Corruption{"FptLengthPastEnd", kFox,
                   [](Sample &s) { qToBigEndian<quint32>(0x7FFFFFFF, s.memo.data() + 516); }, true,
                   "выходит за конец"},
        Corruption{"Dbt4LengthPastEnd", kD4, [](Sample &s) { putU32(s.memo, 516, 0x7FFFFFFF); }, true,
                   "выходит за конец"},
        Corruption{"Dbt4LengthBelowItsHead", kD4, [](Sample &s) { putU32(s.memo, 516, 3); }, true,
                   "выходит за конец"}),
    [](const ::testing::TestParamInfo<Corruption> &info) { return std::string(info.param.name); });

// A dBASE III memo whose end marker is gone runs to the end of the memo file.
TEST(DbfCorruptionTolerated, Dbase3MemoWithoutTerminatorEndsAtEndOfFile)
{
    TTestWorkplace wp;
    Sample s = makeSample(wp, kD3);
    s.memo.truncate(1024 + 6); // block 2 holds "second" and nothing after it
    // Only the memo file is replaced; the table keeps its pointers to blocks 1 and 2.
    wp.writeFile(QStringLiteral("CORRUPT.DBT"), s.memo);
    auto t = TDbfTable::Open(s.dbfPath, TDbfOpenMode::ReadOnly);
    EXPECT_EQ(t->ReadRecord(0).Value(1).toString(), QStringLiteral("first"));
    EXPECT_EQ(t->ReadRecord(1).Value(1).toString(), QStringLiteral("second"));
}

} // namespace
