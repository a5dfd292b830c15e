// SPDX-License-Identifier: GPL-3.0-or-later
// The reader of the older archive format: a pair made here from Paradox
// tables and the LZRW1/KH codec is unpacked into the reader's own folder and
// read back through the BDE driver; names that would leave the folder or
// overwrite a file are refused.
#include "declaration/model/oldarchive.h"
#include "declaration/tests/dm_fixture.h"

#include "data/services/zrn_dbtools.h"
#include "platform/dbf/paradoxtable.h"
#include "tests/support/expectthrow.h"
#include "tests/support/oldarchivepair.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

namespace {

// An old archive "old.zrn" with its ".zr" in the folder, holding one
// table "GTD" of two rows under each of the names.
QString OldArchTestMake(const QString &folder, const QStringList &names)
{
    // The source table is built in a subfolder, apart from the finished pair.
    const QString work = QDir(folder).filePath(QStringLiteral("gtd"));
    QDir().mkpath(work);
    {
        // The block destroys the table object before the file's bytes are read below, so nothing
        // is read from a table still being written.
        auto gtd = TParadoxTable::Create(work + QStringLiteral("/GTD.db"),
                                         {{QStringLiteral("ND"), TParadoxFieldType::Alpha, 25},
                                          {QStringLiteral("G05"), TParadoxFieldType::Long, 0}});
        gtd->AppendRecord({QStringLiteral("10702030/010425/0000001"), 3});
        gtd->AppendRecord({QStringLiteral("10702030/010425/0000002"), 7});
    }
    const QByteArray data = OldArchiveFileBytes(work + QStringLiteral("/GTD.db"));
    QList<TOldArchiveEntry> entries;
    // Every entry carries the same bytes and its name goes in unchecked, which lets the tests put
    // forbidden or repeated names into a pair.
    for (const QString &name : names)
        entries.append({name, data, QByteArray()});
    return MakeOldArchivePair(folder, QStringLiteral("old"), entries);
}

TEST(TOldArchive, UnpacksThePairIntoItsOwnFolderAndOpensTheBdeAliasOnIt)
{
    TDmWorkplace w;
    QTemporaryDir dir;
    const QString file = OldArchTestMake(dir.path(), {QStringLiteral("GTD"), QStringLiteral("Doblist_2")});
    // Declared outside the block so that the path can still be checked once the reader is
    // destroyed.
    QString folder;
    {
        TOldArchive archive(file, 0);
        folder = archive.Folder();
        EXPECT_TRUE(folder.startsWith(QDir::tempPath())) << folder.toStdString();
        EXPECT_EQ(QFileInfo(folder).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0)
            << "a private folder";
        ASSERT_TRUE(archive.OpenArchive());
        EXPECT_EQ(archive.Tables(), (QStringList{QStringLiteral("GTD"), QStringLiteral("Doblist_2")}));
        ASSERT_NE(archive.Alias(), nullptr);
        // The file name is appended directly, so Folder() has to end with a separator.
        auto gtd = TParadoxTable::Open(folder + QStringLiteral("GTD.db"));
        ASSERT_EQ(gtd->RecordCount(), 2);
        // Rows and columns count from 0: this is G05 of the second row.
        EXPECT_EQ(gtd->Value(1, 1).toInt(), 7);
    }
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the folder goes with the reader";
}

TEST(TOldArchive, ATableNameIsOnlyLettersDigitsAndUnderscoresAndNeverOverwrites)
{
    // "archive" consists of letters only and is still refused, so the check covers more than the
    // characters of a name.
    for (const char *bad : {"../evil", "a/b", "a\"b", "a.b", "a b", "", "archive"}) {
        QTemporaryDir dir, into;
        const QString file = OldArchTestMake(dir.path(), {QString::fromUtf8(bad)});
        EXPECT_THROW(UnpackOldArchive(file, into.path()), EZRNError) << bad;
        EXPECT_FALSE(QFileInfo::exists(QDir(dir.path()).filePath(QStringLiteral("evil.db"))));
    }
    QTemporaryDir dir, into;
    // The two names differ only in case and count as the same table; the message quotes the second
    // one as it is spelled in the archive.
    const QString file = OldArchTestMake(dir.path(), {QStringLiteral("GTD"), QStringLiteral("gtd")});
    EXPECT_THROW_TEXT(UnpackOldArchive(file, into.path()), EZRNError,
                      QStringLiteral("В архиве old.zrn таблица \"gtd\" повторяется."));
    // a damaged pair, and a reader in write mode
    QFile junk(QDir(dir.path()).filePath(QStringLiteral("junk.zrn")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("WRZL\xff\xff\xff\x7fjunk");
    junk.close();
    // The constructor itself throws on a damaged file, before OpenArchive is called.
    EXPECT_THROW(TOldArchive(junk.fileName(), 0), EZRNError);
    // This pair also holds the repeated table, but the expected text is the one about writing, so
    // the mode is refused first.
    EXPECT_THROW_TEXT(TOldArchive(file, 1), EZRNError,
                      QStringLiteral("Запись архивов старого формата не входит в программу."));
}

TEST(JournalTransfer, AnswersOkWhenThePairWasWrittenOrTheFileLoaded)
{
    QTemporaryDir dir;
    // The hooks are shared by the whole program and the lambdas below capture locals by reference,
    // so the saved set must be put back before the test returns. An ASSERT in between could return
    // early and leave dangling references.
    const TJournalTransferHooks saved = JournalTransferHooks();
    QStringList calls;
    JournalTransferHooks().WriteArchive = [&](const QString &file) {
        calls << QStringLiteral("write ") + QFileInfo(file).fileName();
        // The stub leaves an empty file under the expected name, since the load calls further down
        // are given a path that exists.
        QFile f(QDir(dir.path()).filePath(QStringLiteral("mail_tmp.zrn")));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return true;
    };
    // Captured by reference, so changing it later changes what the installed hook answers.
    bool loads = true;
    JournalTransferHooks().LoadArchive = [&](const QString &file) {
        calls << QStringLiteral("load ") + QFileInfo(file).fileName();
        return loads;
    };
    QString files;
    // Mode 0 fills files with the path written, and the mode 1 calls take that same string as
    // input.
    EXPECT_EQ(JournalTransfer(0, files, dir.path()), S_OK);
    EXPECT_EQ(files, QDir(dir.path()).filePath(QStringLiteral("mail_tmp.zrn"))) << "the one file written";
    EXPECT_EQ(JournalTransfer(1, files, dir.path()), S_OK) << "S_OK when it loaded";
    loads = false;
    EXPECT_EQ(JournalTransfer(1, files, dir.path()), E_FAIL);
    // Paths are separated by line breaks. One missing file fails the whole call, and the recorded
    // calls show that the existing file before it is not loaded either.
    QString missing = files + QStringLiteral("\n/nonexistent");
    EXPECT_EQ(JournalTransfer(1, missing, dir.path()), E_FAIL);
    QString none;
    EXPECT_EQ(JournalTransfer(1, none, dir.path()), E_FAIL);
    // A mode other than 0 and 1 fails.
    EXPECT_EQ(JournalTransfer(2, files, dir.path()), E_FAIL);
    // Only the write and the two loads of the existing file reach the hooks; the missing file, the
    // empty list and mode 2 fail before that.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("write mail_tmp.zrn"), QStringLiteral("load mail_tmp.zrn"),
                                  QStringLiteral("load mail_tmp.zrn")}));
    // without a journal window's writer nothing is written
    JournalTransferHooks() = saved;
    EXPECT_EQ(JournalTransfer(0, files, dir.path()), E_FAIL);
}

} // namespace
