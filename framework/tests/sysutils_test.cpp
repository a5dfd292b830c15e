// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/util/zrn_sysutils.h"
#include "framework/util/zrn_buildversion.h"
#include "framework/util/zrn_version.h"

#include "platform/registry/registry.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened and a file with no content both come back as an empty array, so an
// empty result says only that no bytes were there to read.
QByteArray sysTestRead(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(SystemVersion, AnswersAsWindows7ServicePack1)
{
    EXPECT_TRUE(IsWindows7OrGreater());
    EXPECT_TRUE(IsWindows7());
    EXPECT_TRUE(IsWindowsVersionOrGreater(6, 1, 1));
    // The service pack counts only when major and minor are equal: 5.2 with pack 3 lies below 6.1
    // with pack 1, while 6.1 with pack 2 on the next line lies above it.
    EXPECT_TRUE(IsWindowsVersionOrGreater(5, 2, 3));
    EXPECT_FALSE(IsWindowsVersionOrGreater(6, 1, 2));
    EXPECT_FALSE(IsWindowsVersionOrGreater(6, 2, 0));
    EXPECT_FALSE(IsWindowsVersionOrGreater(10, 0, 0));
    EXPECT_EQ(SetDpiAwareness(2), 0);
}

TEST(CreateTempFile, MakesNewFilesOnlyAndCleansThemUp)
{
    TTestWorkplace wp;
    const QString folder = wp.path(QStringLiteral("t"));
    QDir().mkpath(folder);
    QSet<QString> names;
    for (int i = 0; i < 30; ++i) {
        // Odd rounds pass the extension without its dot, even rounds with it. Either way the name
        // must end in exactly one form, with the letter case as given.
        const QString f = CreateTempFile(folder, i % 2 ? QStringLiteral("xml") : QStringLiteral(".XML"));
        EXPECT_TRUE(f.startsWith(folder + u'/'));
        EXPECT_TRUE(f.endsWith(i % 2 ? QStringLiteral(".xml") : QStringLiteral(".XML")));
        EXPECT_EQ(sysTestRead(f), QByteArray()) << "a file that existed was handed out";
        QFile out(f);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The content marks the name as used: if a later round got the same path, the empty-read
        // check above would see "taken". The file is closed at the end of each round, so the bytes
        // are on disk before the next call.
        out.write("taken");
        names.insert(f);
    }
    EXPECT_EQ(names.size(), 30);
    // None of the thirty calls may leave a .tmp file behind beside the file with the wanted
    // extension.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).filter(QStringLiteral(".tmp")).size(), 0);
    // This extension is the exception to the kept letter case: "TMP" comes back as ".tmp", whereas
    // ".XML" above stays in capitals.
    const QString tmp = CreateTempFile(folder, QStringLiteral("TMP"));
    EXPECT_TRUE(tmp.endsWith(QStringLiteral(".tmp")));
    // An empty folder name falls back to the program's temporary folder.
    EXPECT_TRUE(CreateTempFile(QString(), QStringLiteral("txt")).startsWith(GetTempDir()));

    // A temporary table goes with its companions; other files stay.
    const QString table = CreateTempFile(folder, QStringLiteral("DB"));
    QString base = table;
    // Drops the three characters of ".DB", so that the index file gets the same base name as the
    // table.
    base.chop(3);
    // writeFile is given paths relative to the workplace root, so the absolute base name is
    // converted first.
    wp.writeFile(QDir(wp.root()).relativeFilePath(base + QStringLiteral(".PX")), "index");
    wp.writeFile(QStringLiteral("t/keep.PX"), "other");
    CleanupTempFiles();
    // The exact list proves both sides: the files handed out in this folder and the table's .PX
    // are gone, while keep.PX, with the same extension but a base name that was never handed out,
    // remains.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("keep.PX")});
}

TEST(DeleteFilesByMask, DeletesMatchingFilesHiddenOnesToo)
{
    TTestWorkplace wp;
    wp.writeFile(QStringLiteral("m/a.log"), "1");
    wp.writeFile(QStringLiteral("m/.b.log"), "1");
    wp.writeFile(QStringLiteral("m/c.txt"), "1");
    // A folder whose name fits the mask must survive, since only files are deleted.
    QDir().mkpath(wp.path(QStringLiteral("m/d.log")));
    DeleteFilesByMask(wp.path(QStringLiteral("m")), QStringLiteral("*.log"));
    // Hidden entries are listed too, otherwise a .b.log left behind would go unnoticed.
    EXPECT_EQ(
        QDir(wp.path(QStringLiteral("m"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList{QStringLiteral("c.txt"), QStringLiteral("d.log")}));
    // There is no result to check here; a missing folder must simply pass without an exception.
    DeleteFilesByMask(wp.path(QStringLiteral("missing")), QStringLiteral("*"));
}

TEST(ExportRegistryKey, LeavesOutTheFolderSettings)
{
    TTestWorkplace wp;
    TRegistry reg;
    // The path has no root name, yet it must reach the same key that the export below addresses
    // through HKCU.
    reg.OpenKey(QStringLiteral("\\Software\\Borvane\\P\\Настройки\\Прочие"), true);
    reg.WriteString(QStringLiteral("РабочийКаталог"), QStringLiteral("/home/u/work"));
    reg.WriteString(QStringLiteral("ВременныйКаталог"), QStringLiteral("/tmp/x"));
    // The one ordinary value, which has to survive the round trip while the two folder paths above
    // are dropped from the export.
    reg.WriteString(QStringLiteral("ДекларантТаможенныйПост"), QStringLiteral("10702020"));
    const QString file = wp.path(QStringLiteral("s.reg"));
    ASSERT_TRUE(ExportRegistryKey(QStringLiteral("HKCU\\Software\\Borvane\\P\\Настройки"), file));
    EXPECT_FALSE(
        ExportRegistryKey(QStringLiteral("HKCU\\Software\\Borvane\\Нет"), wp.path(QStringLiteral("n.reg"))));

    // The key is removed before the import so that whatever is read back can only have come from
    // the file.
    reg.DeleteKey(QStringLiteral("\\Software\\Borvane"));
    ImportRegistryFile(file);
    reg.OpenKey(QStringLiteral("\\Software\\Borvane\\P\\Настройки\\Прочие"), false);
    EXPECT_EQ(reg.GetValueNames(), QStringList{QStringLiteral("ДекларантТаможенныйПост")});
    EXPECT_THROW(ImportRegistryFile(wp.writeFile(QStringLiteral("bad.reg"), "junk")), EZRNError);
}

TEST(VersionTexts, FormatAndParse)
{
    // Release and build are padded to two digits, major and minor are not.
    EXPECT_EQ(FormatVersion({1, 2, 3, 4}), QStringLiteral("1.2.03.04"));
    // Day and month are carried in the last two parts, so 3 and 14 give "03.14".
    EXPECT_EQ(FormatDayMonth({1, 2, 3, 14}), QStringLiteral("03.14"));
    // Parts left out count as zero, but one bad part or a fifth part voids the whole text: "5.x"
    // gives all zeros, not 5.0.0.0.
    EXPECT_EQ(ParseVersion(QStringLiteral("5.6")), (TVersionRecord{5, 6, 0, 0}));
    EXPECT_EQ(ParseVersion(QStringLiteral("5.6.7.8")), (TVersionRecord{5, 6, 7, 8}));
    EXPECT_EQ(ParseVersion(QStringLiteral("5.x")), TVersionRecord{});
    EXPECT_EQ(ParseVersion(QStringLiteral("1.2.3.4.5")), TVersionRecord{});
    EXPECT_EQ(ParseVersion(QString()), TVersionRecord{});
    EXPECT_EQ(JoinWideStrings(QStringLiteral(", "), {QStringLiteral("a"), QStringLiteral("б")}),
              QStringLiteral("a, б"));
}

// The answer for a file of the program's folder follows the file: one
// written over with another content is asked again.
TEST(VersionTexts, FollowAFileWrittenAgain)
{
    // The probe must lie in the program's own folder to be considered at all; the process id keeps
    // test runs going on side by side from sharing it.
    const QString path = QCoreApplication::applicationDirPath() +
                         QStringLiteral("/version-probe-%1.so").arg(QCoreApplication::applicationPid());
    // The file closes when the lambda returns, so the new content is complete before the next
    // question. A failed ASSERT_TRUE leaves only the lambda, not the test.
    const auto write = [&path](const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    TVersionRecord v;
    write("text, no program");
    EXPECT_FALSE(GetFileVersionRecord(path, v));
    EXPECT_FALSE(GetFileVersionRecord(path, v)) << "asked again";
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7F escape. Four signature bytes and 60 zeros make 64 bytes, against 16 in the text before.
    write(QByteArray("\x7F"
                     "ELF",
                     4) +
          QByteArray(60, '\0'));
    EXPECT_TRUE(GetFileVersionRecord(path, v)) << "a library of the build now";
    QFile::remove(path);
    EXPECT_FALSE(GetFileVersionRecord(path, v)) << "gone";
    const QString outside = QDir::tempPath() + QStringLiteral("/version-probe.so");
    // QFile::copy does not overwrite, so a copy left by an earlier run would make the next line
    // fail.
    QFile::remove(outside);
    // The copy is a real program with the same content as the running one, so only its place can
    // explain the refusal.
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), outside));
    EXPECT_FALSE(GetFileVersionRecord(outside, v)) << "a program outside the build's folders";
    QFile::remove(outside);
}

TEST(VersionTexts, ComeFromTheBuildForItsOwnFilesOnly)
{
    TTestWorkplace wp;
    TVersionRecord v;
    // Fills v, which the program and library checks further down compare against.
    EXPECT_TRUE(GetFileVersionRecord(QCoreApplication::applicationFilePath(), v));
    EXPECT_EQ(GetProgramVersion(), FormatVersion(v));
    EXPECT_EQ(GetProgramBuild(), FormatDayMonth(v));
    EXPECT_EQ(GetProgramVersionString(QStringLiteral("InternalName")), QStringLiteral("DECLDESK"))
        << "the application name the module files check";
    EXPECT_EQ(GetModuleVersionString(QStringLiteral("libdecldesk_framework"), QStringLiteral("InternalName")),
              QStringLiteral("libdecldesk_framework"))
        << "every other file answers its own name";
    EXPECT_EQ(GetModuleFileNameOf(QString()), QCoreApplication::applicationFilePath());

    // The lookup ignores letter case and swaps the .dll ending for .so, giving a full path.
    const QString lib = GetModuleFileNameOf(QStringLiteral("LIBDECLDESK_FRAMEWORK.dll"));
    EXPECT_TRUE(lib.endsWith(QStringLiteral("/libdecldesk_framework.so"))) << lib.toStdString();
    EXPECT_EQ(GetModuleFileVersion(QStringLiteral("libdecldesk_framework")),
              QStringLiteral("%1.%2.%3.%4").arg(v.major).arg(v.minor).arg(v.release).arg(v.build));
    EXPECT_EQ(GetModuleFileVersion(QStringLiteral("no_such_module")), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(GetModuleVersionString(QStringLiteral("libc.so.6"), QStringLiteral("FileVersion")), QString())
        << "a system library carries no version of ours";

    // Preset to nines so that a failed call which cleared or half filled the record would show; on
    // failure the caller's values must stay untouched.
    TVersionRecord none{9, 9, 9, 9};
    EXPECT_FALSE(GetFileVersionRecord(wp.writeFile(QStringLiteral("plain.exe"), "MZ"), none));
    EXPECT_FALSE(GetFileVersionRecord(wp.path(QStringLiteral("missing.exe")), none));
    EXPECT_EQ(none, (TVersionRecord{9, 9, 9, 9}));
}

// Each key of the version strings answers its own value, whatever its letter case.
TEST(VersionTexts, AnswerEachKeyOfTheStringTable)
{
    const QString dotted = QStringLiteral("%1.%2.%3.%4")
                               .arg(ZRN_VERSION_MAJOR)
                               .arg(ZRN_VERSION_MINOR)
                               .arg(ZRN_VERSION_RELEASE)
                               .arg(ZRN_VERSION_BUILD);
    // One row per key with the answers expected from the program and from the library. They differ
    // only for InternalName and OriginalFilename; an unknown key gives an empty text.
    const struct
    {
        const char *key;
        QString program;
        QString library; // of libdecldesk_framework
    } cases[] = {
        {"FileVersion", dotted, dotted},
        {"productversion", dotted, dotted},
        {"ProductName", QStringLiteral(ZRN_VERSION_PRODUCT_NAME), QStringLiteral(ZRN_VERSION_PRODUCT_NAME)},
        {"InternalName", QStringLiteral("DECLDESK"), QStringLiteral("libdecldesk_framework")},
        {"FileDescription", QStringLiteral(ZRN_VERSION_DESCRIPTION), QStringLiteral(ZRN_VERSION_DESCRIPTION)},
        {"Revision", QStringLiteral(ZRN_VERSION_REVISION), QStringLiteral(ZRN_VERSION_REVISION)},
        {"LEGALCOPYRIGHT", QStringLiteral(ZRN_VERSION_LEGAL_COPYRIGHT),
         QStringLiteral(ZRN_VERSION_LEGAL_COPYRIGHT)},
        {"OriginalFilename", QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
         QStringLiteral("libdecldesk_framework.so")},
        {"NoSuchKey", QString(), QString()},
    };
    for (const auto &c : cases) {
        const QString key = QString::fromLatin1(c.key);
        EXPECT_EQ(GetProgramVersionString(key), c.program) << c.key;
        EXPECT_EQ(GetModuleVersionString(QStringLiteral("libdecldesk_framework"), key), c.library) << c.key;
    }
}

TEST(DrawImageAligned, PlacesAndClipsTheImage)
{
    QPixmap red(4, 4);
    red.fill(Qt::red);
    // Covers pixels 10 to 29 in both directions, so x = 30 is the first column outside.
    const QRect rect(10, 10, 20, 20);
    for (int alignment : {0, 1, 2}) {
        QImage canvas(40, 40, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        {
            // The inner block ends the painter before the canvas is read.
            QPainter p(&canvas);
            DrawImageAligned({red}, &p, rect, alignment, 0);
            DrawImageAligned({red}, &p, rect, alignment, 5); // no such image: nothing
        }
        // Left edge of the image: 10 + 2 for alignment 0, 30 - 2 for alignment 1, and the middle
        // of the rectangle, 10 + 20 / 2, for alignment 2. Vertically it is centred each time: 10 +
        // (20 - 4) / 2 = 18, hence red in row 18 and white in row 17.
        const int x = alignment == 0 ? 12 : alignment == 1 ? 28 : 20;
        EXPECT_EQ(canvas.pixelColor(x, 18), QColor(Qt::red)) << alignment;
        EXPECT_EQ(canvas.pixelColor(x, 17), QColor(Qt::white)) << alignment;
        EXPECT_EQ(canvas.pixelColor(x - 1, 18), QColor(Qt::white)) << alignment;
        // At alignment 1 the four-pixel image would span 28 to 31, so columns 30 and 31 have to be
        // clipped.
        if (alignment == 1) {
            EXPECT_EQ(canvas.pixelColor(30, 18), QColor(Qt::white)) << "drawn outside the rectangle";
        }
    }
}

} // namespace
