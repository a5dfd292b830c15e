// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/core/data3ini.h"
#include "framework/core/inifile.h"

#include "platform/encoding/codepage.h"
#include "tests/support/filereplacements.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QThread>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads the raw bytes, so that the tests can compare line ends, encoding and untouched lines,
// which a read through the ini classes would hide. A missing file gives an empty array.
QByteArray data3Bytes(const TTestWorkplace &wp)
{
    QFile f(wp.workDir() + QStringLiteral("/Data3.ini"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(GetWorkDir, AddsTheSeparatorAndFallsBackToTheUsersFolder)
{
    TTestWorkplace wp;
    // The folder is set without a trailing separator, and GetWorkDir must add it. The variable
    // counts for GetWorkDir(true); with false the answer comes from the user's data folder.
    wp.setEnv("ZRN_WORDDIR", QFile::encodeName(wp.path(QStringLiteral("рабочая"))));
    EXPECT_EQ(GetWorkDir(true), wp.path(QStringLiteral("рабочая/")));
    EXPECT_EQ(GetWorkDir(false), wp.dataDir() + QStringLiteral("/decldesk/config/"));
    // The provider changes the answer for `false` and leaves the one for `true` alone. It is
    // shared by the whole process and captures `wp` by reference, so the old one, which the call
    // returns, has to be put back before the test ends.
    const TWorkDirProvider old = SetHostWorkDirProvider([&] { return wp.path(QStringLiteral("host")); });
    EXPECT_EQ(GetWorkDir(false), wp.path(QStringLiteral("host/")));
    EXPECT_EQ(GetWorkDir(true), wp.path(QStringLiteral("рабочая/")));
    SetHostWorkDirProvider(old);
}

TEST(TData3Ini, MissingFileReadsEmptyAndWritesGoStraightToDisk)
{
    TTestWorkplace wp;
    // Neither of the two nested folders is created here, so the first write has to make them.
    wp.setEnv("ZRN_WORDDIR", QFile::encodeName(wp.path(QStringLiteral("new/folder"))));
    EXPECT_EQ(ReadData3String(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("def")),
              QStringLiteral("def"));
    EXPECT_EQ(ReadData3Integer(QStringLiteral("S"), QStringLiteral("K"), 5), 5);
    // The old entry shows that reading a list that is not stored empties the target instead of
    // leaving it as it was.
    QStringList list{QStringLiteral("stale")};
    ReadData3Strings(QStringLiteral("S"), QStringLiteral("P"), list);
    EXPECT_TRUE(list.isEmpty());
    // Reading alone must not create the file.
    EXPECT_FALSE(QFile::exists(GetWorkDir(true) + QStringLiteral("Data3.ini")));

    WriteData3String(QStringLiteral("Окно"), QStringLiteral("Заголовок"), QStringLiteral("Декларация №1"));
    WriteData3Integer(QStringLiteral("Окно"), QStringLiteral("Ширина"), -12);
    // A second object (as another process would) sees the values at once.
    TData3Ini other;
    // Section and key are matched without regard to case, Cyrillic letters included.
    EXPECT_EQ(other.ReadString(QStringLiteral("окно"), QStringLiteral("ЗАГОЛОВОК"), QString()),
              QStringLiteral("Декларация №1"));
    EXPECT_EQ(other.ReadInt(QStringLiteral("Окно"), QStringLiteral("Ширина"), 0), -12);
    QFile f(GetWorkDir(true) + QStringLiteral("Data3.ini"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A new file gets CRLF line ends and the ANSI code page, with the keys in the order they were
    // written.
    EXPECT_EQ(f.readAll(), WideTextToAnsi(u"[Окно]\r\nЗаголовок=Декларация №1\r\nШирина=-12\r\n"));
}

TEST(TData3Ini, KeepsForeignLinesAndReadsLooseText)
{
    TTestWorkplace wp;
    // A file as a person might have typed it: LF line ends, an indented key, spaces around the
    // equals sign, a quoted value, a hexadecimal number and a value that only begins like a
    // number.
    wp.writeFile(QStringLiteral("work/Data3.ini"),
                 WideTextToAnsi(u"; заметка\n[A]\n  Key = \" spaced \" \nN= 0x1F\nBad=12abc\n\n[B]\nX=1\n"));
    TData3Ini ini;
    // The quotes are taken off but the spaces inside them stay; spaces outside the quotes are
    // dropped.
    EXPECT_EQ(ini.ReadString(QStringLiteral("A"), QStringLiteral("key"), QString()),
              QStringLiteral(" spaced "));
    EXPECT_EQ(ini.ReadInt(QStringLiteral("A"), QStringLiteral("N"), 0), 31);
    // A value that is not a number as a whole gives the default: 7, not the leading 12.
    EXPECT_EQ(ini.ReadInt(QStringLiteral("A"), QStringLiteral("Bad"), 7), 7);
    ini.WriteString(QStringLiteral("a"), QStringLiteral("New"), QStringLiteral("v"));
    ini.WriteString(QStringLiteral("A"), QStringLiteral("KEY"), QStringLiteral("w"));
    // The new key follows the last key of its section, before the blank line. The changed line
    // keeps the file's spelling "Key", not the caller's "KEY", but loses its indent and quotes.
    // Other lines and the LF line ends stay as they were.
    EXPECT_EQ(data3Bytes(wp),
              WideTextToAnsi(u"; заметка\n[A]\nKey=w\nN= 0x1F\nBad=12abc\nNew=v\n\n[B]\nX=1\n"));
    EXPECT_EQ(ini.ReadSections(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    ini.EraseSection(QStringLiteral("a"));
    // The blank line at the end of the section goes with it, while the comment above the first
    // section stays.
    EXPECT_EQ(data3Bytes(wp), WideTextToAnsi(u"; заметка\n[B]\nX=1\n"));
    // A line break in a value would put a line of its own into the file, here a new section
    // header, so the write is refused with an exception.
    EXPECT_THROW(ini.WriteString(QStringLiteral("B"), QStringLiteral("Y"), QStringLiteral("1\n[C]")),
                 EIniFileException);
}

TEST(TZRNIniFile, ReadYesNoIsTrueOnlyForDa)
{
    TTestWorkplace wp;
    TData3Ini ini;
    ini.WriteYesNo(QStringLiteral("S"), QStringLiteral("yes"), true);
    ini.WriteYesNo(QStringLiteral("S"), QStringLiteral("no"), false);
    ini.WriteString(QStringLiteral("S"), QStringLiteral("lower"), QStringLiteral("да"));
    ini.WriteString(QStringLiteral("S"), QStringLiteral("one"), QStringLiteral("1"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("yes"), QString()), QStringLiteral("Да"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("no"), QString()), QStringLiteral("Нет"));
    EXPECT_TRUE(ini.ReadYesNo(QStringLiteral("S"), QStringLiteral("yes"), false));
    EXPECT_FALSE(ini.ReadYesNo(QStringLiteral("S"), QStringLiteral("no"), true));
    // Once the key exists the default no longer counts: whatever is not exactly "Да" reads as
    // false, even in lower case and even with a default of true.
    EXPECT_FALSE(ini.ReadYesNo(QStringLiteral("S"), QStringLiteral("lower"), true));
    EXPECT_FALSE(ini.ReadYesNo(QStringLiteral("S"), QStringLiteral("one"), true));
    EXPECT_TRUE(ini.ReadYesNo(QStringLiteral("S"), QStringLiteral("missing"), true));
    EXPECT_FALSE(ini.ReadYesNo(QStringLiteral("S"), QStringLiteral("missing"), false));
}

TEST(TZRNIniFile, ShorterListLeavesStaleItemsUnread)
{
    TTestWorkplace wp;
    const QStringList five{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                           QStringLiteral("e")};
    WriteData3Strings(QStringLiteral("Recent"), QStringLiteral("File"), five);
    TData3Ini ini;
    // The count of 2 limits the write, though five strings are passed. Items are numbered from 0,
    // so File_Item2 to File_Item4 still hold the old values, and File_Count is what keeps readers
    // away from them.
    ini.WriteStrings(
        QStringLiteral("Recent"), QStringLiteral("File"), 2,
        {QStringLiteral("x"), QString(), QStringLiteral("z"), QStringLiteral("q"), QStringLiteral("r")});
    EXPECT_EQ(ini.ReadInt(QStringLiteral("Recent"), QStringLiteral("File_Count"), 0), 2);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Recent"), QStringLiteral("File_Item4"), QString()),
              QStringLiteral("e"));
    QStringList list;
    ReadData3Strings(QStringLiteral("Recent"), QStringLiteral("File"), list);
    // An empty string within the count is a real item and is kept.
    EXPECT_EQ(list, (QStringList{QStringLiteral("x"), QString()}));
}

TEST(TIniBatch, LandsItsWritesInOneWriteOverWhatOthersWroteMeanwhile)
{
    TTestWorkplace wp;
    WriteData3String(QStringLiteral("Окно"), QStringLiteral("Старое"), QStringLiteral("1"));
    TData3Ini ini;
    // Created after the first write, so the count starts with the batch.
    TFileReplacements writes(ini.FileName());
    {
        TIniBatch batch(ini);
        // Inside the batch the erase and the writes are held back. Reads through `ini` already see
        // them, while the file still has the old section.
        ini.EraseSection(QStringLiteral("Окно"));
        ini.WriteInteger(QStringLiteral("Окно"), QStringLiteral("Ширина"), 640);
        {
            TIniBatch inner(ini); // joins the outer batch
            ini.WriteString(QStringLiteral("Окно"), QStringLiteral("Заголовок"), QStringLiteral("Список"));
            // Committing the inner batch writes nothing; its changes wait for the outer Commit, as
            // the count of 0 below shows.
            inner.Commit();
        }
        EXPECT_EQ(ini.ReadInt(QStringLiteral("Окно"), QStringLiteral("Ширина"), 0), 640);
        EXPECT_FALSE(ini.ValueExists(QStringLiteral("Окно"), QStringLiteral("Старое")));
        EXPECT_EQ(writes.Count(), 0);
        // This read goes through another object and so sees the file, where the old value still
        // stands.
        EXPECT_EQ(ReadData3String(QStringLiteral("Окно"), QStringLiteral("Старое"), QString()), "1");
        WriteData3String(QStringLiteral("Другое"), QStringLiteral("Ключ"), QStringLiteral("2"));
        batch.Commit();
    }
    EXPECT_EQ(writes.Count(), 2) << "the other write and the batch";
    // Commit applies the held changes to the file as it is now, not as it was when the batch
    // began. The section written meanwhile survives, and the erased one is built again after it
    // without its old key.
    EXPECT_EQ(data3Bytes(wp),
              WideTextToAnsi(u"[Другое]\r\nКлюч=2\r\n[Окно]\r\nШирина=640\r\nЗаголовок=Список\r\n"));

    {
        // A batch that ends without Commit drops its changes: the width stays at 640 and the file
        // is not written.
        TIniBatch dropped(ini);
        ini.WriteString(QStringLiteral("Окно"), QStringLiteral("Ширина"), QStringLiteral("1"));
    }
    EXPECT_EQ(ini.ReadInt(QStringLiteral("Окно"), QStringLiteral("Ширина"), 0), 640);
    EXPECT_EQ(writes.Count(), 2);
}

// A read of a settled file takes the text last read: every change of the
// file by another writer must still show, even one of the same size that
// keeps the modification time.
TEST(TIniFile, ReadsSeeEveryChangeOfAnotherWriter)
{
    TTestWorkplace wp;
    TData3Ini ini;
    const QString file = ini.FileName();
    const auto read = [&ini] { return ini.ReadString(QStringLiteral("S"), QStringLiteral("K"), "<none>"); };
    // Puts the access and modification times back, so that a reader going by size and modification
    // time alone would miss the change. The inode's change time cannot be set this way and moves
    // on.
    const auto keepTimes = [&file](const struct stat &st) {
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
    };
    ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("aaaa"));
    // The wait lets the next read be kept in memory; without it the test would not show that
    // remembered text is given up when the file changes.
    QThread::msleep(1100); // the file's times settle
    EXPECT_EQ(read(), QStringLiteral("aaaa"));
    EXPECT_EQ(read(), QStringLiteral("aaaa")); // from memory
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    {
        // rewritten in place, the same size and modification time
        QFile f(file);
        // ReadWrite opens the file without emptying it, so the inode stays the same. The new text
        // has the same 13 bytes as the old: 5 for the header line and 8 for the key line.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_EQ(f.write("[S]\r\nK=bbbb\r\n"), 13);
    }
    keepTimes(st);
    EXPECT_EQ(read(), QStringLiteral("bbbb"));

    // Settles the file again, so that "bbbb" is the remembered text before the file is replaced.
    QThread::msleep(1100);
    EXPECT_EQ(read(), QStringLiteral("bbbb"));
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    {
        // another writer's file renamed over it, the same size and times
        const QString other = wp.writeFile(QStringLiteral("work/Data3.ini.other"), "[S]\r\nK=cccc\r\n");
        // After the rename the name leads to a different inode, unlike the rewrite in place above;
        // both kinds of change have to be noticed.
        ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(file).constData()), 0);
    }
    keepTimes(st);
    EXPECT_EQ(read(), QStringLiteral("cccc"));

    ASSERT_TRUE(QFile::remove(file));
    // A deleted file reads as empty: the remembered text must not outlive it.
    EXPECT_EQ(read(), QStringLiteral("<none>"));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("S")));
}

// A write starts from the text last read too, while the file stands as it
// was: what another writer changed meanwhile is kept.
TEST(TIniFile, AWriteKeepsAChangeOfAnotherWriterThatKeptTheSizeAndTimes)
{
    TTestWorkplace wp;
    TData3Ini ini;
    const QString file = ini.FileName();
    ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("aaaa"));
    QThread::msleep(1100); // the file's times settle
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("K"), QString()), QStringLiteral("aaaa"));
    ini.WriteString(QStringLiteral("S"), QStringLiteral("K"),
                    QStringLiteral("aaaa")); // from memory, no write
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_EQ(f.write("[S]\r\nK=bbbb\r\n"), 13);
    }
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
    // Writes a different key, so K shows which text the write started from: had it been the
    // remembered one, "aaaa" would be back in the file.
    ini.WriteString(QStringLiteral("S"), QStringLiteral("L"), QStringLiteral("1"));
    EXPECT_EQ(data3Bytes(wp), QByteArray("[S]\r\nK=bbbb\r\nL=1\r\n"));
}

TEST(TIniBatch, WritesThatChangeNothingLeaveTheFileAlone)
{
    TTestWorkplace wp;
    wp.writeFile(QStringLiteral("work/Data3.ini"), WideTextToAnsi(u"[A]\nK = \"v\"\nN=1\n[B]\nX=1\n"));
    const QByteArray before = data3Bytes(wp);
    TData3Ini ini;
    TFileReplacements writes(ini.FileName());
    // The value is compared as it reads, so the spaces and quotes in the file make no difference
    // and the line is left as typed.
    ini.WriteString(QStringLiteral("a"), QStringLiteral("k"), QStringLiteral("v")); // reads the same
    ini.WriteInteger(QStringLiteral("A"), QStringLiteral("N"), 1);
    {
        // the last section erased and written again as it was
        TIniBatch batch(ini);
        // B is the last section, so writing it again puts it back in the same place and the text
        // ends up identical. What counts is the result at Commit, not the steps in between.
        ini.EraseSection(QStringLiteral("B"));
        ini.WriteInteger(QStringLiteral("B"), QStringLiteral("X"), 1);
        batch.Commit();
    }
    EXPECT_EQ(writes.Count(), 0);
    EXPECT_EQ(data3Bytes(wp), before);
    ini.WriteInteger(QStringLiteral("A"), QStringLiteral("N"), 2);
    // A real change does reach the file, which also shows that the counter works and the 0 above
    // means something.
    EXPECT_EQ(writes.Count(), 1);
    EXPECT_EQ(ini.ReadInt(QStringLiteral("A"), QStringLiteral("N"), 0), 2);
}

TEST(TZRNIniFile, ReadOnlyFileGivesTheCallerAClearError)
{
    TTestWorkplace wp;
    WriteData3String(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("1"));
    const QString file = GetWorkDir(true) + QStringLiteral("Data3.ini");
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner));
    try {
        WriteData3String(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("2"));
        FAIL() << "no error";
    } catch (const EIniFileException &e) {
        // The message has to name the file, since it is what the caller can show to the user.
        EXPECT_TRUE(e.message().contains(file)) << e.what();
    }
    // The failed write leaves the old value in place.
    EXPECT_EQ(ReadData3String(QStringLiteral("S"), QStringLiteral("K"), QString()), QStringLiteral("1"));
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST(TZRNIniFile, FormPlacementRoundTripsAndStaysOnTheScreen)
{
    TTestWorkplace wp;
    // The expected numbers below are taken from the real screen size, so the test does not depend
    // on the display it runs on.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    TData3Ini ini;
    {
        QWidget form;
        form.move(40, 50);
        form.resize(300, 200);
        ini.WriteFormPlacement(QStringLiteral("fmTest"), &form);
        // Form_State is 0 for a normal window, 1 for a minimized one and 2 for a maximized one, as
        // the cases below use it.
        EXPECT_EQ(ini.ReadInt(QStringLiteral("fmTest"), QStringLiteral("Form_State"), -1), 0);
        EXPECT_EQ(ini.ReadInt(QStringLiteral("fmTest"), QStringLiteral("Form_Width"), -1), 300);
        EXPECT_TRUE(ini.ValueExists(QStringLiteral("fmTest"), QStringLiteral("Form_Color")));
        QWidget back;
        ini.ReadFormPlacement(QStringLiteral("fmTest"), &back);
        EXPECT_EQ(back.pos(), QPoint(40, 50));
        EXPECT_EQ(back.size(), QSize(300, 200));
    }
    // Stored on a larger screen: pulled back, never negative.
    ini.WriteInt(QStringLiteral("fmBig"), QStringLiteral("Form_Left"), screen.width() + 500);
    ini.WriteInt(QStringLiteral("fmBig"), QStringLiteral("Form_Top"), -30);
    ini.WriteInt(QStringLiteral("fmBig"), QStringLiteral("Form_Width"), screen.width() * 2);
    ini.WriteInt(QStringLiteral("fmBig"), QStringLiteral("Form_Height"), 100);
    ini.WriteInt(QStringLiteral("fmBig"), QStringLiteral("Form_State"), 1); // minimized is never restored
    QWidget big;
    ini.ReadFormPlacement(QStringLiteral("fmBig"), &big);
    // The width is cut to that of the screen; a height of 100 fits and stays.
    EXPECT_EQ(big.geometry().size(), QSize(screen.width(), 100));
    // A window as wide as the screen fits only at left 0, so the stored left edge beyond the
    // screen is pulled back that far, and the top of -30 is raised to 0.
    EXPECT_EQ(big.pos(), QPoint(0, 0));
    EXPECT_EQ(big.windowState(), Qt::WindowNoState);

    ini.WriteInt(QStringLiteral("fmBig"), QStringLiteral("Form_Left"), screen.width() - 50);
    ini.WriteInt(QStringLiteral("fmBig"), QStringLiteral("Form_Top"), 10);
    ini.WriteInt(QStringLiteral("fmBig"), QStringLiteral("Form_State"), 2);
    QDialog dialog;
    dialog.setFixedSize(120, 80);
    ini.ReadFormPlacement(QStringLiteral("fmBig"), &dialog);
    EXPECT_EQ(dialog.size(), QSize(120, 80)) << "a dialog keeps its designed size";
    // The position is corrected with the size the dialog really has: at width - 50 a dialog of 120
    // would stick out, so it moves to width - 120. The stored top of 10 needs no change.
    EXPECT_EQ(dialog.pos(), QPoint(screen.width() - 120, 10));
    EXPECT_TRUE(dialog.windowState().testFlag(Qt::WindowMaximized));

    // Regression: a negative or tiny stored size made a window of a few pixels.
    ini.WriteInt(QStringLiteral("fmTiny"), QStringLiteral("Form_Width"), -20);
    ini.WriteInt(QStringLiteral("fmTiny"), QStringLiteral("Form_Height"), -5);
    QWidget tiny;
    tiny.setMinimumSize(150, 20);
    ini.ReadFormPlacement(QStringLiteral("fmTiny"), &tiny);
    // Each side takes the larger lower limit: the width comes from the widget's own minimum of
    // 150, while its minimum height of 20 gives way to MinimumFormHeight.
    EXPECT_EQ(tiny.size(), QSize(150, MinimumFormHeight));
}

// A settings file in a folder the user cannot write was reported with the
// system's "No such file or directory", never naming the right.
TEST(TZRNIniFile, AFolderWithoutTheWriteRightIsNamed)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write every folder: the missing right cannot be shown";
    TTestWorkplace wp;
    const QString folder = wp.path(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The folder can still be read and entered; what is missing is the right to create anything in
    // it.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // The "config" folder does not exist, so the write already fails when it has to create that
    // folder inside the locked one.
    TIniFile ini(folder + QStringLiteral("/config/Data3.ini"));
    try {
        ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("1"));
        // ADD_FAILURE records the error and goes on, where FAIL would leave the test before the
        // rights are given back below.
        ADD_FAILURE() << "no error";
    } catch (const EIniFileException &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("нет права на запись в папку ") + folder))
            << e.what();
    }
    // Gives the write right back, so that the folder's contents can be changed again after the
    // test.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace
