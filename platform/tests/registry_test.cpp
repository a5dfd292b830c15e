// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/encoding/codepage.h"
#include "platform/registry/registry.h"
#include "platform/registry/secret.h"

#include "tests/support/testworkplace.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

namespace {

// Exercises a registry-like store of keys and typed values that lives in one file per root,
// through its cursor objects, its ini-style wrapper and its ".reg" import and export. The tests
// build a TTestWorkplace first, so the store's files land in a scratch config folder that the
// environment points to. They then look at the result from two sides: through a fresh cursor, and
// through the file itself, by its bytes, its inode or its change stamp. The process tests start
// this same program again as a child on the same folder, and the tests of held changes pair
// HoldRegistryChanges with ReleaseRegistryChanges.
const QString kProfile = QStringLiteral("\\Software\\Borvane\\Ворсилан BVS для Win'95");

// A file that cannot be opened gives an empty array, so a missing file and an empty one look the
// same to the caller.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(TRegistryKeys, KeepNamesExactlyAndFindThemIgnoringCase)
{
    // Declared before the cursors so that it is destroyed after them: the folder and environment
    // outlive whatever uses them.
    TTestWorkplace wp;
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kProfile + QStringLiteral("\\Настройки\\Графа 54"), true));
        // The name and the text carry backslashes, quotes and a line break on purpose. The file
        // keeps a text value on one tab-separated line, so characters like these have to survive
        // that form and come back unchanged.
        reg.WriteString(QStringLiteral("Путь \"C:\\Декларации\\\""), QStringLiteral("C:\\Декл\\ \"x\"\n2"));
        reg.WriteInteger(QStringLiteral("Счёт"), -7);
        // The length is given because the first byte is zero; without it the literal would be
        // taken as an empty C string.
        reg.WriteBinaryData(QStringLiteral("bin"), QByteArray("\x00\x01\xFF", 3));
        // An empty name is the key's default value, an ordinary entry that is also listed by
        // GetValueNames.
        reg.WriteString(QString(), QStringLiteral("default"));
    }
    TRegistry reg; // a fresh cursor reads what the file holds
    ASSERT_TRUE(
        reg.OpenKey(QStringLiteral("\\SOFTWARE\\borvane\\ворсилан bvs для win'95\\НАСТРОЙКИ"), false));
    // Lists the stored spelling, although the key above was opened in other letter case.
    EXPECT_EQ(reg.GetKeyNames(), QStringList{QStringLiteral("Графа 54")});
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("графа 54"), false)); // relative to the current key
    // The path is the one the callers asked for, in their spelling and without the leading
    // backslash, so it differs here from the stored names.
    EXPECT_EQ(reg.CurrentPath(),
              QStringLiteral("SOFTWARE\\borvane\\ворсилан bvs для win'95\\НАСТРОЙКИ\\графа 54"));
    // Names come in the order they were first written, not sorted, with the default value as an
    // empty string at its own place.
    EXPECT_EQ(reg.GetValueNames(), (QStringList{QStringLiteral("Путь \"C:\\Декларации\\\""),
                                                QStringLiteral("Счёт"), QStringLiteral("bin"), QString()}));
    EXPECT_EQ(reg.ReadString(QStringLiteral("путь \"c:\\декларации\\\"")),
              QStringLiteral("C:\\Декл\\ \"x\"\n2"));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("СЧЁТ")), -7);
    EXPECT_EQ(reg.ReadBinaryData(QStringLiteral("BIN")), QByteArray("\x00\x01\xFF", 3));
    EXPECT_EQ(reg.ReadString(QString()), QStringLiteral("default"));
    EXPECT_EQ(reg.GetDataType(QStringLiteral("Счёт")), TRegDataType::rdInteger);
    // Asking for the type of a missing value is not an error, unlike reading it as a number.
    EXPECT_EQ(reg.GetDataType(QStringLiteral("нет")), TRegDataType::rdUnknown);

    // A write in other letter case replaces the value and keeps the first spelling.
    reg.WriteInteger(QStringLiteral("счёт"), 3);
    // Still at index 1: the replaced value keeps its place in the order as well as its spelling.
    EXPECT_EQ(reg.GetValueNames().at(1), QStringLiteral("Счёт"));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Счёт")), 3);
}

TEST(TRegistryKeys, MissingItemsAndTypeMismatches)
{
    TTestWorkplace wp;
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey(QStringLiteral("\\Software\\Нет"), false));
    EXPECT_FALSE(QFile::exists(RegistryFilePath(HKEY_CURRENT_USER))) << "reading creates no file";
    // A failed open leaves the cursor where it was, here at the root with an empty path.
    EXPECT_EQ(reg.CurrentPath(), QString());
    // Without a leading backslash the path is relative to the current key. The cursor is still at
    // the root, so this makes the same key as "\\Software\\A" would.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\A"), true));
    // A missing text reads as an empty string, while a missing number throws, since no integer
    // could stand for "not there".
    EXPECT_EQ(reg.ReadString(QStringLiteral("x")), QString());
    EXPECT_THROW(reg.ReadInteger(QStringLiteral("x")), ERegistryException);
    // The text "5" looks like a number but is not converted: a typed read demands the stored type.
    // TRegistryIniFile is the lenient way in.
    reg.WriteString(QStringLiteral("s"), QStringLiteral("5"));
    EXPECT_THROW(reg.ReadInteger(QStringLiteral("s")), ERegistryException);
    EXPECT_THROW(reg.ReadBinaryData(QStringLiteral("s")), ERegistryException);
    // The result tells whether there was anything to delete, so the same call gives true and then
    // false.
    EXPECT_TRUE(reg.DeleteValue(QStringLiteral("S")));
    EXPECT_FALSE(reg.DeleteValue(QStringLiteral("S")));

    // Makes the missing keys on the way too: B and C come into being along with D.
    reg.CreateKey(QStringLiteral("B\\C\\D"));
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("\\software\\a\\b\\c")));
    // Takes the whole subtree with it, so C and D below B are gone as well.
    EXPECT_TRUE(reg.DeleteKey(QStringLiteral("\\Software\\A\\B")));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\Software\\A\\B\\C\\D")));
    EXPECT_FALSE(reg.DeleteKey(QStringLiteral("\\Software\\A\\B")));

    // Roots are separate files.
    TRegistry machine(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(machine.KeyExists(QStringLiteral("\\Software\\A")));
}

TEST(TRegistryKeys, WriteValuesReplacesAKeyInOneStep)
{
    TTestWorkplace wp;
    TRegistry reg;
    reg.OpenKey(QStringLiteral("\\Software\\S"), true);
    reg.WriteString(QStringLiteral("old"), QStringLiteral("1"));
    reg.CreateKey(QStringLiteral("Sub"));
    // The last argument asks for the key to be emptied first. Both the value "old" and the subkey
    // "Sub" must go, leaving just the two values listed.
    reg.WriteValues({TRegValue::String(QStringLiteral("a"), QStringLiteral("1")),
                     TRegValue::Integer(QStringLiteral("b"), 2)},
                    true);
    EXPECT_EQ(reg.GetValueNames(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(reg.GetKeyNames().isEmpty());
}

// Every save replaces the file by a new one (a new inode); a write that leaves
// the stored bytes as they are must not replace it.
TEST(TRegistryKeys, AWriteThatChangesNothingLeavesTheFileAlone)
{
    TTestWorkplace wp;
    TRegistry reg;
    reg.OpenKey(QStringLiteral("\\Software\\Тот же"), true);
    reg.WriteString(QStringLiteral("Имя"), QStringLiteral("значение"));
    reg.WriteInteger(QStringLiteral("Число"), 7);
    const QString file = RegistryFilePath(HKEY_CURRENT_USER);
    // Zero stands for "no file". A new file is written while the old one still exists, so the two
    // cannot share an inode number.
    const auto inode = [&file] {
        struct stat st = {};
        return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t first = inode();
    // Without this check a file that was never made would give zero both times and pass below as
    // unchanged.
    ASSERT_NE(first, ino_t(0));

    reg.WriteString(QStringLiteral("Имя"), QStringLiteral("значение"));
    reg.WriteInteger(QStringLiteral("Число"), 7);
    // Opening for creation a key that is already there counts as no change either.
    reg.OpenKey(QStringLiteral("\\Software\\Тот же"), true);
    reg.WriteValues({TRegValue::String(QStringLiteral("Имя"), QStringLiteral("значение")),
                     TRegValue::Integer(QStringLiteral("Число"), 7)},
                    true);
    // the name in another case is the same value, its stored spelling kept
    reg.WriteString(QStringLiteral("ИМЯ"), QStringLiteral("значение"));
    EXPECT_EQ(inode(), first);

    // Just one save lies between the two readings. Once the old file is gone its number may be
    // given out again, so inodes should not be compared across several saves.
    reg.WriteInteger(QStringLiteral("Число"), 8);
    EXPECT_NE(inode(), first);
    // the same text of another type is a change
    const ino_t second = inode();
    reg.WriteString(QStringLiteral("Число"), QStringLiteral("8"));
    EXPECT_NE(inode(), second);
    TRegistry check;
    ASSERT_TRUE(check.OpenKey(QStringLiteral("\\Software\\Тот же"), false));
    EXPECT_EQ(check.GetDataType(QStringLiteral("Число")), TRegDataType::rdString);
    EXPECT_EQ(check.ReadString(QStringLiteral("Число")), QStringLiteral("8"));
    EXPECT_EQ(check.ReadString(QStringLiteral("Имя")), QStringLiteral("значение"));
    // Shows the stored form of a text: the letter s, the name and the text, parted by tabs and
    // ended by a line feed, in UTF-8. The name is still in its first spelling after the write in
    // capitals.
    EXPECT_TRUE(readAll(file).contains("s\tИмя\tзначение\n"));

    // while held, the value compared is the held one, not the file's: a
    // value changed and changed back is saved as it ends
    HoldRegistryChanges();
    reg.WriteString(QStringLiteral("Имя"), QStringLiteral("другое"));
    // The file still holds this very text, so a comparison with the file would drop the write as
    // no change and leave the earlier held text in force. The next read would then give the wrong
    // one.
    reg.WriteString(QStringLiteral("Имя"), QStringLiteral("значение"));
    // This is another cursor than the one that wrote, so held changes belong to the process and
    // not to a single TRegistry.
    EXPECT_EQ(check.ReadString(QStringLiteral("Имя")), QStringLiteral("значение"));
    reg.WriteString(QStringLiteral("Имя"), QStringLiteral("другое"));
    ReleaseRegistryChanges();
    EXPECT_TRUE(readAll(file).contains("s\tИмя\tдругое\n")) << readAll(file).constData();
}

// A key written whole (WriteValues with the key erased) that already holds
// the same values is left alone; anything the write would change still
// reaches the file.
struct TWholeKeyCase
{
    // Printed with a failure only; the cases carry no names of their own in the test list.
    const char *what;
    // Puts a subkey under the key before the write. The write empties the key, so removing that
    // subkey is a change even when the values match.
    bool withSubkey;
    // What is written over the starting content, which is the text "a" followed by the number 7.
    QList<TRegValue> written;
    QStringList namesAfter; // in their stored order and spelling
    // Whether the inode must differ after the write. It is checked both ways, so a needless save
    // fails as much as a missing one.
    bool fileReplaced;
};

class TRegistryWholeKey : public ::testing::TestWithParam<TWholeKeyCase>
{
};

TEST_P(TRegistryWholeKey, IsSavedOnlyWhenItChanges)
{
    const TWholeKeyCase &c = GetParam();
    TTestWorkplace wp;
    TRegistry reg;
    reg.OpenKey(QStringLiteral("\\Software\\Целиком"), true);
    reg.WriteValues({TRegValue::String(QStringLiteral("Имя"), QStringLiteral("a")),
                     TRegValue::Integer(QStringLiteral("Число"), 7)},
                    true);
    if (c.withSubkey)
        reg.CreateKey(QStringLiteral("Под"));
    const QString file = RegistryFilePath(HKEY_CURRENT_USER);
    const auto inode = [&file] {
        struct stat st = {};
        return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    // Taken after the optional CreateKey, so that the save made by that call is not counted as the
    // one under test.
    const ino_t before = inode();
    // The key is emptied first in every case, hence the check at the end that no subkeys remain.
    reg.WriteValues(c.written, true);
    EXPECT_EQ(inode() != before, c.fileReplaced) << c.what;
    TRegistry check;
    ASSERT_TRUE(check.OpenKey(QStringLiteral("\\Software\\Целиком"), false));
    EXPECT_EQ(check.GetValueNames(), c.namesAfter) << c.what;
    EXPECT_TRUE(check.GetKeyNames().isEmpty()) << c.what;
}

// This and the next one repeat exactly what the test stores at the start, so a case that lists
// them in this order asks for no change.
const TRegValue s_wholeName = TRegValue::String(QStringLiteral("Имя"), QStringLiteral("a"));
const TRegValue s_wholeNumber = TRegValue::Integer(QStringLiteral("Число"), 7);

// Order and spelling count as content here. Writing the number before the text is a change, and a
// name in capitals replaces the stored spelling, whereas a single WriteString would have kept the
// old one. A value given twice collapses into one: three items written, two names stored, file
// untouched.
INSTANTIATE_TEST_SUITE_P(
    Cases, TRegistryWholeKey,
    ::testing::Values(
        TWholeKeyCase{"the same", false, {s_wholeName, s_wholeNumber}, {"Имя", "Число"}, false},
        TWholeKeyCase{"the same, a value given twice",
                      false,
                      {s_wholeName, s_wholeNumber, s_wholeNumber},
                      {"Имя", "Число"},
                      false},
        TWholeKeyCase{
            "the same values beside a subkey", true, {s_wholeName, s_wholeNumber}, {"Имя", "Число"}, true},
        TWholeKeyCase{"another order", false, {s_wholeNumber, s_wholeName}, {"Число", "Имя"}, true},
        TWholeKeyCase{"a name in another case",
                      false,
                      {TRegValue::String(QStringLiteral("ИМЯ"), QStringLiteral("a")), s_wholeNumber},
                      {"ИМЯ", "Число"},
                      true},
        TWholeKeyCase{"a value fewer", false, {s_wholeName}, {"Имя"}, true},
        TWholeKeyCase{"the same text of another type",
                      false,
                      {s_wholeName, TRegValue::String(QStringLiteral("Число"), QStringLiteral("7"))},
                      {"Имя", "Число"},
                      true}));

// The file's place follows XDG_CONFIG_HOME, or HOME without it, as they are
// at each call (the path is kept between calls); a key opened for creation is
// made in the file of that place, and one already there is found again.
TEST(TRegistryKeys, FollowTheConfigFolderTheEnvironmentNamesAtEachCall)
{
    TTestWorkplace wp;
    const QString key = QStringLiteral("\\Software\\Место");
    // Opening for creation is enough to save the key, with no value written; the existence check
    // below relies on that.
    ASSERT_TRUE(TRegistry().OpenKey(key, true));
    EXPECT_EQ(RegistryFilePath(HKEY_CURRENT_USER),
              wp.configDir() + QStringLiteral("/decldesk/registry-HKCU.dat"));
    EXPECT_TRUE(QFile::exists(RegistryFilePath(HKEY_CURRENT_USER)));

    // XDG_CONFIG_HOME as a folder of the workplace, empty, or not absolute
    const struct
    {
        // What XDG_CONFIG_HOME is set to; an empty or relative value must be passed over in favour
        // of HOME.
        QByteArray configHome;
        // The folder under the workplace that HOME names. In the first row it must have no effect,
        // because an absolute XDG_CONFIG_HOME wins.
        const char *home;
        // Where the file is then expected, relative to the workplace.
        const char *file;
    } places[] = {
        {wp.path(QStringLiteral("other/config")).toUtf8(), "home1",
         "other/config/decldesk/registry-HKLM.dat"},
        {QByteArray(), "home2", "home2/.config/decldesk/registry-HKLM.dat"},
        {QByteArray("relative/config"), "home3", "home3/.config/decldesk/registry-HKLM.dat"},
    };
    // The rounds share one process and one root, so from the second round on a path kept from the
    // round before is out of date and must be noticed as such.
    for (const auto &place : places) {
        SCOPED_TRACE(place.file);
        wp.setEnv("XDG_CONFIG_HOME", place.configHome);
        wp.setEnv("HOME", wp.path(QLatin1String(place.home)).toUtf8());
        const QString file = wp.path(QLatin1String(place.file));
        EXPECT_EQ(RegistryFilePath(HKEY_LOCAL_MACHINE), file);
        // The key made in the previous round's place must not show here: neither the path nor the
        // parsed content may carry over. Asking does not need the file to exist.
        EXPECT_FALSE(TRegistry(HKEY_LOCAL_MACHINE).KeyExists(key));
        TRegistry reg(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(key, true));
        EXPECT_TRUE(QFile::exists(file));
        // The key is found in spite of the other letter case.
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\место"), true));
        EXPECT_EQ(reg.CurrentPath(), QStringLiteral("SOFTWARE\\место"));
        EXPECT_TRUE(TRegistry(HKEY_LOCAL_MACHINE).KeyExists(QStringLiteral("\\Software")));
    }
}

// A parse is reused only for the very bytes it came from: a file put back in
// place by someone else (same size, same folder entry) is read as it now is.
TEST(TRegistryKeys, SeesAFileRewrittenInPlaceBehindItsBack)
{
    TTestWorkplace wp;
    TRegistry reg;
    reg.OpenKey(QStringLiteral("\\Software\\Чужая правка"), true);
    reg.WriteString(QStringLiteral("Имя"), QStringLiteral("aaaa"));
    const QString file = RegistryFilePath(HKEY_CURRENT_USER);
    // A copy of the file while the name holds "aaaa". The next write has the same length, so
    // putting this copy back leaves the size as it was.
    const QByteArray first = readAll(file);
    reg.WriteString(QStringLiteral("Имя"), QStringLiteral("bbbb"));
    ASSERT_EQ(reg.ReadString(QStringLiteral("Имя")), QStringLiteral("bbbb"));
    {
        // Opened for reading and writing without truncation, so the bytes are overwritten in the
        // same inode. The end of the block closes the file, which flushes the write before the
        // next read.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_EQ(f.write(first), first.size());
    }
    EXPECT_EQ(reg.ReadString(QStringLiteral("Имя")), QStringLiteral("aaaa"));
    // A save starts from what the file holds now. If it started from the parse made before the
    // rewrite, "bbbb" would come back with it, which the fresh cursor below would show.
    reg.WriteString(QStringLiteral("Другое"), QStringLiteral("1"));
    TRegistry check;
    ASSERT_TRUE(check.OpenKey(QStringLiteral("\\Software\\Чужая правка"), false));
    EXPECT_EQ(check.ReadString(QStringLiteral("Имя")), QStringLiteral("aaaa"));
}

// A file that has not changed for a while is taken from memory by its stamp;
// a file another writer renamed over it, or one rewritten in place, is read
// again at once.
TEST(TRegistryKeys, AnUnchangedFileIsNotReadAgainAndAChangedOneIs)
{
    TTestWorkplace wp;
    const QString key = QStringLiteral("\\Software\\Кэш");
    // Both helpers make a new cursor for each call, so nothing kept in a cursor can explain what
    // is read later.
    const auto writeName = [&key](const QString &value) {
        TRegistry reg;
        reg.OpenKey(key, true);
        reg.WriteString(QStringLiteral("Имя"), value);
    };
    // The marker tells a missing key from a missing value, which would read as an empty string.
    const auto readName = [&key] {
        TRegistry reg;
        return reg.OpenKey(key, false) ? reg.ReadString(QStringLiteral("Имя")) : QStringLiteral("<no key>");
    };
    const QString file = RegistryFilePath(HKEY_CURRENT_USER);
    writeName(QStringLiteral("bbbb"));
    // Two copies of equal size are taken, and the file is left holding "aaaa". The later steps put
    // them back in turn, so the size alone never gives a change away.
    const QByteArray second = readAll(file);
    writeName(QStringLiteral("aaaa"));
    const QByteArray first = readAll(file);
    ASSERT_EQ(first.size(), second.size());

    // Zero means that the file cannot yet be vouched for, since another write so soon might leave
    // the same times on it. A caller must not keep anything under a zero stamp.
    EXPECT_EQ(RegistryChangeStamp(HKEY_CURRENT_USER), 0u) << "just written: no stamp to keep";
    QThread::msleep(1100);                         // the file's times settle
    EXPECT_EQ(readName(), QStringLiteral("aaaa")); // read, its stamp trusted
    EXPECT_EQ(readName(), QStringLiteral("aaaa")); // from memory
    const quint64 settled = RegistryChangeStamp(HKEY_CURRENT_USER);
    EXPECT_NE(settled, 0u);
    // With nothing changed in between the stamp has to repeat, or callers that compare stamps
    // would reload for no reason.
    EXPECT_EQ(RegistryChangeStamp(HKEY_CURRENT_USER), settled);
    {
        // rewritten in place, the same size
        QFile f(file);
        // The inode and the size stay as they were, so only the file's times can tell that it was
        // rewritten.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_EQ(f.write(second), second.size());
    }
    EXPECT_EQ(readName(), QStringLiteral("bbbb"));
    // The new stamp may well be zero, as the file was just written; what matters is that it no
    // longer equals the one a caller may have kept.
    EXPECT_NE(RegistryChangeStamp(HKEY_CURRENT_USER), settled);

    QThread::msleep(1100);
    EXPECT_EQ(readName(), QStringLiteral("bbbb"));
    const quint64 inPlace = RegistryChangeStamp(HKEY_CURRENT_USER);
    EXPECT_NE(inPlace, 0u);
    EXPECT_NE(inPlace, settled);
    {
        // another writer's file renamed over it, the same size
        const QString other = file + QStringLiteral(".other");
        // Made in the same folder because a rename cannot cross file systems.
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(first), first.size());
        // Closed before the rename, so the bytes are written out by the time the file takes over
        // the name.
        f.close();
        ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(file).constData()), 0);
    }
    EXPECT_EQ(readName(), QStringLiteral("aaaa"));
    EXPECT_NE(RegistryChangeStamp(HKEY_CURRENT_USER), inPlace);
}

TEST(TRegistryIniFile, ReadsTextsAndNumbersAndErasesSections)
{
    TTestWorkplace wp;
    TRegistryIniFile ini(kProfile);
    // The section does not exist yet, so the given default comes back.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Вопросы"), QStringLiteral("q"), QStringLiteral("d")),
              QStringLiteral("d"));
    ini.WriteString(QStringLiteral("Вопросы"), QStringLiteral("q"), QStringLiteral("6"));
    TRegistry reg;
    reg.OpenKey(kProfile + QStringLiteral("\\Вопросы"), false);
    // Stored as a real number through the plain cursor, next to the text "6", so that the ini
    // reads below meet both types.
    reg.WriteInteger(QStringLiteral("n"), 7);
    // The text "6" is converted here, where TRegistry::ReadInteger would throw for a text value.
    // Section and name are again found in any letter case.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("вопросы"), QStringLiteral("Q"), 0), 6);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Вопросы"), QStringLiteral("n"), 0), 7);
    // Each value becomes one "name=value" text in stored order, and a number is shown in decimal.
    EXPECT_EQ(ini.ReadSectionValues(QStringLiteral("Вопросы")),
              (QStringList{QStringLiteral("q=6"), QStringLiteral("n=7")}));
    EXPECT_EQ(ini.ReadSections(), QStringList{QStringLiteral("Вопросы")});
    ini.EraseSection(QStringLiteral("Вопросы"));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Вопросы")));
}

// ---------------------------------------------------------------------------
// Damaged files are reported and never replaced.

struct TCorruptCase
{
    // Becomes the last part of the test's name, so it must be unique and made of plain letters and
    // digits.
    const char *name;
    // Gets the bytes of a good file and returns those to put in its place; some cases ignore what
    // they are given.
    std::function<QByteArray(const QByteArray &good)> damage;
    const char16_t *why; // the reason the message gives
};

class TRegistryCorruptFile : public ::testing::TestWithParam<TCorruptCase>
{
};

TEST_P(TRegistryCorruptFile, IsReportedAndLeftUntouched)
{
    TTestWorkplace wp;
    TRegistry reg;
    reg.OpenKey(QStringLiteral("\\Software\\Borvane"), true);
    reg.WriteString(QStringLiteral("Имя"), QStringLiteral("значение"));
    const QString file = RegistryFilePath(HKEY_CURRENT_USER);
    // The damage starts from a file the store itself has just saved, so a case differs from a good
    // file only by what it does to it.
    const QByteArray bad = GetParam().damage(readAll(file));
    {
        QFile f(file);
        // Truncation matters because most of the damaged contents are shorter than the good file,
        // whose tail would otherwise remain.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bad);
    }
    // a read ahead (the start's) leaves the report to the reader
    EXPECT_NO_THROW(ReadRegistryFiles());
    // Caught by hand instead of by EXPECT_THROW because the message is checked too: it must say
    // that the file is damaged, name it, and give the reason.
    try {
        reg.ReadString(QStringLiteral("Имя"));
        FAIL() << "no error";
    } catch (const ERegistryException &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("повреждён"))) << e.what();
        EXPECT_TRUE(e.message().contains(file)) << e.what();
        // The reason is matched together with the colon before it and the bracket after it. This
        // keeps the plain "файл обрезан" apart from the longer reason that ends in the same words
        // after a comma.
        EXPECT_TRUE(e.message().contains(QStringLiteral(": ") + QString::fromUtf16(GetParam().why) + u')'))
            << e.what();
    }
    // Changes are refused as well, even the deletion of the whole tree: saving over a file that
    // could not be read would destroy what might still be recovered from it.
    EXPECT_THROW(reg.WriteString(QStringLiteral("Имя"), QStringLiteral("другое")), ERegistryException);
    EXPECT_THROW(reg.DeleteKey(QStringLiteral("\\Software")), ERegistryException);
    EXPECT_EQ(readAll(file), bad);
}

// The cases fix which reason wins. Nine bytes leave "decldesk-", still the beginning of a proper
// header, so that counts as a cut file and not as a missing header. Dropping just the tail from
// the last "sha256" on has a reason of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, TRegistryCorruptFile,
    ::testing::Values(
        TCorruptCase{"Empty", [](const QByteArray &) { return QByteArray(); }, u"файл пуст"},
        TCorruptCase{"Truncated", [](const QByteArray &g) { return g.left(g.size() / 2); }, u"файл обрезан"},
        TCorruptCase{"CutInTheHeader", [](const QByteArray &g) { return g.left(9); }, u"файл обрезан"},
        TCorruptCase{"NoDigest", [](const QByteArray &g) { return g.left(g.lastIndexOf("sha256")); },
                     u"нет контрольной суммы, файл обрезан"},
        TCorruptCase{"FlippedByte",
                     [](const QByteArray &g) {
                         QByteArray b = g;
                         // Overwrites the first byte of a two-byte UTF-8 letter, so the length and
                         // the line structure stay the same and the checksum has to catch it.
                         b[b.indexOf("Имя")] = 'X';
                         return b;
                     },
                     u"контрольная сумма не совпадает"},
        TCorruptCase{"NewerVersion",
                     [](const QByteArray &g) {
                         QByteArray b = g;
                         // Only the version digit changes and the digest line stays as it was, yet
                         // the expected reason names the version and not the checksum.
                         b.replace("decldesk-registry\t1", "decldesk-registry\t2");
                         return b;
                     },
                     u"неизвестная версия формата"},
        TCorruptCase{"Garbage",
                     [](const QByteArray &) {
                         // The literal is split because a hex escape takes in all hex digits that
                         // follow it: the E and F of "ELF" could otherwise be read as part of the
                         // first byte.
                         return QByteArray("\x7F"
                                           "ELF\x01\x02garbage\n",
                                           15);
                     },
                     u"нет заголовка"},
        // Regression: random bytes without a complete last line read as a cut file.
        TCorruptCase{"RandomBytes",
                     [](const QByteArray &) {
                         QByteArray b;
                         // A fixed seed gives the same bytes on each run, so a failure can be
                         // repeated.
                         quint32 x = 12345;
                         for (int i = 0; i < 4000; ++i) {
                             // The arithmetic is unsigned, so it wraps around modulo 2^32 by
                             // definition of the language.
                             x = x * 1103515245u + 12345u;
                             // Takes bits 16 to 23, since the lowest bits of a generator of this
                             // kind repeat in short cycles.
                             b.append(char(x >> 16));
                         }
                         return b;
                     },
                     u"нет заголовка"}),
    [](const ::testing::TestParamInfo<TCorruptCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Several processes on one registry.

// The child side of the process tests, started by them with the workplace's
// environment; does nothing when run on its own.
TEST(RegistryChildProcess, DISABLED_Serve)
{
    // Empty when the variable is not set, so none of the branches below is taken.
    const QByteArray role = qgetenv("DECLDESK_REGISTRY_CHILD");
    TRegistry reg;
    if (role == "pingpong") {
        reg.OpenKey(QStringLiteral("\\Software\\Обмен"), true);
        // Waits for 1, 3, and so on up to 39 and answers each with the next even number, so the
        // last one written is 40. The parent's loop has the same bounds, and the two must be
        // changed together.
        for (int expected = 1; expected < 40; expected += 2) {
            QElapsedTimer timer;
            timer.start();
            // Existence is asked first because ReadInteger throws for a missing value, and the
            // child may get here before the parent's first move.
            while (!(reg.ValueExists(QStringLiteral("Ход")) &&
                     reg.ReadInteger(QStringLiteral("Ход")) == expected)) {
                // A failure here ends the child's test, which the parent sees as a non-zero exit
                // code.
                ASSERT_LT(timer.elapsed(), 20000) << "never saw " << expected;
                QThread::usleep(500);
            }
            reg.WriteInteger(QStringLiteral("Ход"), expected + 1);
        }
    } else if (role == "other") {
        // another program's changes while the test holds its own
        reg.OpenKey(QStringLiteral("\\Software\\Обе"), true);
        // Each of these changes meets the parent's held ones differently: a new value, one that
        // both sides write, the removal of a value and of a key the parent did not touch, and a
        // new key.
        reg.WriteInteger(QStringLiteral("Их"), 3);
        reg.WriteString(QStringLiteral("Спорный"), QStringLiteral("их"));
        reg.DeleteValue(QStringLiteral("Общий"));
        reg.DeleteKey(QStringLiteral("Старый"));
        reg.CreateKey(QStringLiteral("Новый их"));
    } else if (role == "nextmove") {
        // another program's save while the test holds and reads
        reg.OpenKey(QStringLiteral("\\Software\\Позже"), true);
        // Adds one to what the file holds, so each start of this child moves the value by one. The
        // read throws if the parent has not saved the value yet, and the child then fails.
        reg.WriteInteger(QStringLiteral("Ход"), reg.ReadInteger(QStringLiteral("Ход")) + 1);
    } else if (role == "bigwriter") {
        // Runs until it is killed. Each round writes 8 << 20 = 8388608 bytes, which makes a save
        // last long enough to be interrupted. The bytes repeat the round's number, so that a mix
        // of two rounds can be recognised afterwards.
        reg.OpenKey(QStringLiteral("\\Software\\Большой"), true);
        for (int round = 1;; ++round)
            reg.WriteValues({TRegValue::Binary(QStringLiteral("big"), QByteArray(8 << 20, char(round))),
                             TRegValue::Integer(QStringLiteral("round"), round)},
                            false);
    }
}

QProcess *startChild(const char *role)
{
    // The caller owns the result and puts it into a unique_ptr; destroying a QProcess that still
    // runs kills the child, so none is left behind when a check ends the test early.
    auto *p = new QProcess;
    // Taken at the moment of the call, so the workplace must already exist: its environment is
    // what leads the child to the same registry files.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DECLDESK_REGISTRY_CHILD"), QLatin1String(role));
    p->setProcessEnvironment(env);
    // Lets the child's own failure messages appear in this program's output.
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    // Runs this same executable with the filter narrowed to the serving test, which needs the
    // second option because it is disabled by name. The call returns before the child is running.
    p->start(QCoreApplication::applicationFilePath(),
             {QStringLiteral("--gtest_filter=RegistryChildProcess.DISABLED_Serve"),
              QStringLiteral("--gtest_also_run_disabled_tests")});
    return p;
}

TEST(TRegistryProcesses, TwoProcessesSeeEachOthersLastValue)
{
    TTestWorkplace wp;
    std::unique_ptr<QProcess> child(startChild("pingpong"));
    ASSERT_TRUE(child->waitForStarted());
    TRegistry reg;
    reg.OpenKey(QStringLiteral("\\Software\\Обмен"), true);
    for (int mine = 1; mine < 40; mine += 2) {
        // Writes 1 and waits for 2, then writes 3 and waits for 4, up to 39 and 40. Neither side
        // can go on unless it sees the other's save.
        reg.WriteInteger(QStringLiteral("Ход"), mine);
        QElapsedTimer timer;
        timer.start();
        // No check for existence is needed, as this process has just written the value itself.
        while (reg.ReadInteger(QStringLiteral("Ход")) != mine + 1) {
            ASSERT_LT(timer.elapsed(), 20000) << "the child never answered " << mine;
            ASSERT_EQ(child->state(), QProcess::Running) << "the child ended early";
            QThread::usleep(500);
        }
    }
    ASSERT_TRUE(child->waitForFinished(20000));
    // Zero only if the child's own checks passed too.
    EXPECT_EQ(child->exitCode(), 0);
}

TEST(TRegistryProcesses, KillingAWriterMidSaveKeepsThePreviousFile)
{
    TTestWorkplace wp;
    TRegistry reg;
    reg.OpenKey(QStringLiteral("\\Software\\Прежний"), true);
    reg.WriteString(QStringLiteral("Имя"), QStringLiteral("прежнее значение"));
    const QString file = RegistryFilePath(HKEY_CURRENT_USER);
    QDir folder(QFileInfo(file).absolutePath());
    // A save writes a temporary file of this name pattern beside the real one, so a match shows
    // that a save is under way or was cut short.
    const QStringList tempMask{QFileInfo(file).fileName() + QStringLiteral(".tmp.*")};

    bool killedMidSave = false;
    // A kill may land just after a save has finished, so a few attempts are allowed. The loop ends
    // at the first leftover, hence a temporary file seen in an attempt comes from that attempt's
    // child.
    for (int attempt = 0; attempt < 5 && !killedMidSave; ++attempt) {
        std::unique_ptr<QProcess> child(startChild("bigwriter"));
        ASSERT_TRUE(child->waitForStarted());
        QElapsedTimer timer;
        timer.start();
        while (folder.entryList(tempMask, QDir::Files).isEmpty() && timer.elapsed() < 20000)
            QThread::usleep(200);
        ::kill(pid_t(child->processId()), SIGKILL);
        // Waits until the process is gone, so that the folder can no longer change while it is
        // examined.
        child->waitForFinished();
        killedMidSave = !folder.entryList(tempMask, QDir::Files).isEmpty();

        // Whatever the moment, the file is whole: the old value and one complete round.
        TRegistry check;
        ASSERT_TRUE(check.OpenKey(QStringLiteral("\\Software\\Прежний"), false));
        EXPECT_EQ(check.ReadString(QStringLiteral("Имя")), QStringLiteral("прежнее значение"));
        // The writer may have died before its first round was saved.
        if (check.OpenKey(QStringLiteral("\\Software\\Большой"), false) &&
            check.ValueExists(QStringLiteral("round"))) {
            // The number and the bytes were written in one call and must come from the same round:
            // for round 3, all 8388608 bytes have to be 3.
            const int round = check.ReadInteger(QStringLiteral("round"));
            const QByteArray big = check.ReadBinaryData(QStringLiteral("big"));
            ASSERT_EQ(big.size(), 8 << 20);
            EXPECT_EQ(big.count(char(round)), big.size());
        }
    }
    // Had no kill hit a save, the checks above would have proved nothing about interrupted ones,
    // so that counts as a failure.
    EXPECT_TRUE(killedMidSave) << "no kill landed during a save";
    // The next save clears what the killed writer left.
    reg.WriteString(QStringLiteral("Имя"), QStringLiteral("новое"));
    EXPECT_TRUE(folder.entryList(tempMask, QDir::Files).isEmpty());
}

// ---------------------------------------------------------------------------
// Changes held for one save.

ino_t registryInode()
{
    // The inode of the current user's file, or zero while there is none. As above, a changed
    // number means one more save.
    struct stat st = {};
    return ::stat(QFile::encodeName(RegistryFilePath(HKEY_CURRENT_USER)).constData(), &st) == 0 ? st.st_ino
                                                                                                : ino_t(0);
}

TEST(TRegistryHeldChanges, ReachTheFileInOneSaveAtTheOutermostRelease)
{
    TTestWorkplace wp;
    const QString file = RegistryFilePath(HKEY_CURRENT_USER);
    const QString key = QStringLiteral("\\Software\\Отложенные");
    // Taken while there is no file, to compare with the stamp once changes are held in memory.
    const quint64 before = RegistryChangeStamp(HKEY_CURRENT_USER);
    // Holds nest: two are taken, so the first release below must not save and the second must.
    HoldRegistryChanges();
    HoldRegistryChanges();
    {
        // This cursor is gone before the release, which shows that the held changes do not depend
        // on the cursor that made them.
        TRegistry reg;
        reg.OpenKey(key, true);
        reg.WriteString(QStringLiteral("Имя"), QStringLiteral("первое"));
        reg.WriteInteger(QStringLiteral("Число"), 5);
        reg.CreateKey(QStringLiteral("Пустой"));
        // Replaces a value written under the same hold; only the last text may reach the file.
        reg.WriteString(QStringLiteral("Имя"), QStringLiteral("второе"));
        reg.DeleteValue(QStringLiteral("Число"));
    }
    EXPECT_FALSE(QFile::exists(file)) << "nothing saved while held";
    EXPECT_NE(RegistryChangeStamp(HKEY_CURRENT_USER), before)
        << "what keeps settings by the stamp reads again";
    TRegistry check; // the process sees its held changes
    ASSERT_TRUE(check.OpenKey(key, false));
    EXPECT_EQ(check.ReadString(QStringLiteral("Имя")), QStringLiteral("второе"));
    EXPECT_FALSE(check.ValueExists(QStringLiteral("Число")));
    EXPECT_TRUE(check.KeyExists(QStringLiteral("Пустой")));

    ReleaseRegistryChanges();
    EXPECT_FALSE(QFile::exists(file)) << "the inner release saves nothing";
    ReleaseRegistryChanges();
    const QByteArray saved = readAll(file);
    EXPECT_TRUE(saved.contains("s\tИмя\tвторое\n")) << saved.constData();
    // Written and deleted within one hold, the number leaves no trace in the file.
    EXPECT_FALSE(saved.contains("Число")) << saved.constData();
    // A key without values still has a line of its own with its path, which is how an empty key is
    // kept.
    EXPECT_TRUE(saved.contains("\\Отложенные\\Пустой\n")) << saved.constData();

    // no longer held: the next change is saved at once
    const ino_t first = registryInode();
    check.WriteString(QStringLiteral("Имя"), QStringLiteral("третье"));
    EXPECT_NE(registryInode(), first);
    EXPECT_TRUE(readAll(file).contains("s\tИмя\tтретье\n"));
}

// Another process that saves the root while this one holds its changes
// keeps its own: only what this process changed is laid over its file.
TEST(TRegistryHeldChanges, LayOnlyTheirOwnChangesOverAnotherProcessesSave)
{
    TTestWorkplace wp;
    const QString key = QStringLiteral("\\Software\\Обе");
    {
        // The common starting point, saved at once because nothing is held yet. The child and the
        // held changes below both build on it.
        TRegistry reg;
        reg.OpenKey(key, true);
        reg.WriteString(QStringLiteral("Общий"), QStringLiteral("x"));
        reg.WriteString(QStringLiteral("Мой"), QStringLiteral("m0"));
        reg.WriteString(QStringLiteral("Спорный"), QStringLiteral("было"));
        reg.OpenKey(QStringLiteral("Старый"), true);
        reg.WriteString(QStringLiteral("v"), QStringLiteral("1"));
        reg.OpenKey(key + QStringLiteral("\\Тронутый"), true);
        reg.WriteString(QStringLiteral("t"), QStringLiteral("1"));
    }
    HoldRegistryChanges();
    {
        TRegistry reg;
        reg.OpenKey(key, true);
        reg.WriteString(QStringLiteral("Мой"), QStringLiteral("m1"));
        reg.WriteString(QStringLiteral("Спорный"), QStringLiteral("наш"));
        reg.DeleteKey(QStringLiteral("Тронутый"));
        reg.OpenKey(QStringLiteral("Наш"), true);
        reg.WriteInteger(QStringLiteral("n"), 7);
    }
    // Started while this process's changes exist in memory only, so the child works on the
    // starting content and saves over it.
    std::unique_ptr<QProcess> child(startChild("other"));
    ASSERT_TRUE(child->waitForFinished(20000));
    ASSERT_EQ(child->exitCode(), 0);
    // The file is read again and the held changes are laid over it. The child left the subkeys
    // "Тронутый" and "Новый их"; our deletion and our new key turn that into "Новый их" and "Наш".
    // "Спорный" went from "было" to "их" and ends as "наш".
    ReleaseRegistryChanges();

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key, false));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Мой")), QStringLiteral("m1"));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Спорный")), QStringLiteral("наш"))
        << "saved last, as if written last";
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Их")), 3);
    // This process had the value in its tree when the hold began but did not touch it, so the
    // child's deletion stands. Saving the whole tree would have brought it back.
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("Общий")));
    EXPECT_EQ(reg.GetKeyNames(), (QStringList{QStringLiteral("Новый их"), QStringLiteral("Наш")}))
        << "their removed key stays removed, ours is gone";
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Наш"), false));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("n")), 7);
}

// Under a hold the process reads the root as it first found it there (a start
// reads some three hundred times); another process's save shows after the
// loop's next wait and after the release.
TEST(TRegistryHeldChanges, LetReadsTakeTheRootAsFoundUntilTheLoopWaitsOrTheRelease)
{
    TTestWorkplace wp;
    TRegistry reg;
    reg.OpenKey(QStringLiteral("\\Software\\Позже"), true);
    // Saved at once, as nothing is held; the child reads this 1 from the file and adds to it.
    reg.WriteInteger(QStringLiteral("Ход"), 1);
    // Runs the child to its end, so its save is complete when this returns; false if it failed or
    // took too long.
    const auto otherMoves = [] {
        std::unique_ptr<QProcess> child(startChild("nextmove"));
        return child->waitForFinished(20000) && child->exitCode() == 0;
    };
    HoldRegistryChanges();
    // The first read under the hold fixes the content that the reads after it take.
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Ход")), 1);
    const quint64 kept = RegistryChangeStamp(HKEY_CURRENT_USER);
    ASSERT_TRUE(otherMoves());
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Ход")), 1) << "as first found under the hold";
    // what a caller keeps by the stamp (read from the tree the reads take)
    // stays right as long as the reads take that tree, and is read again after
    EXPECT_EQ(RegistryChangeStamp(HKEY_CURRENT_USER), kept);
    {
        QEventLoop loop;
        // With nothing else to do, the loop has to wait for the timer, and that wait is what the
        // test is after.
        QTimer::singleShot(30, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // The hold is still in force; the wait alone has made the process look at the file again.
    EXPECT_NE(RegistryChangeStamp(HKEY_CURRENT_USER), kept);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Ход")), 2) << "looked at again after the wait";
    ASSERT_TRUE(otherMoves());
    // The file already holds 3, but the look after the wait fixed a new state, so 2 stays until
    // the release.
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Ход")), 2);
    ReleaseRegistryChanges();
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Ход")), 3) << "looked at again after the release";
}

TEST(TRegistryHeldChanges, AreSavedBeforeTheLoopWaitsAndAFailedSaveRaises)
{
    TTestWorkplace wp;
    const QString file = RegistryFilePath(HKEY_CURRENT_USER);
    HoldRegistryChanges();
    TRegistry reg;
    reg.OpenKey(QStringLiteral("\\Software\\Ждёт"), true);
    reg.WriteString(QStringLiteral("Имя"), QStringLiteral("до ожидания"));
    {
        QEventLoop loop;
        QTimer::singleShot(30, &loop, &QEventLoop::quit);
        // The hold is not released here; it is the waiting loop that sends the change to the file.
        loop.exec();
    }
    EXPECT_TRUE(readAll(file).contains("до ожидания")) << "saved before the loop waited";

    // a folder that cannot be made: the release says so and keeps nothing
    reg.WriteString(QStringLiteral("Имя"), QStringLiteral("потеряно"));
    const QString folder = QFileInfo(file).absolutePath();
    // The folder is replaced by a plain file of the same name, so it can neither be used nor made
    // again when the release tries to save.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    wp.writeFile(QDir(wp.root()).relativeFilePath(folder), "not a folder");
    EXPECT_THROW(ReleaseRegistryChanges(), ERegistryException);
    // Empty, because the held text was dropped by the failed release and the file went with its
    // folder.
    EXPECT_EQ(reg.ReadString(QStringLiteral("Имя")), QString());
    // The hold ended in spite of the exception. Were it still counted, this write would be held
    // quietly and not throw.
    EXPECT_THROW(reg.WriteString(QStringLiteral("Имя"), QStringLiteral("сразу")), ERegistryException)
        << "no longer held: a write fails where it is made";
}

// ---------------------------------------------------------------------------
// The ".reg" text format.

TEST(RegExportKey, WritesTheToolsFormatAndImportsBack)
{
    TTestWorkplace wp;
    TRegistry reg;
    reg.OpenKey(kProfile + QStringLiteral("\\Настройки\\Прочие"), true);
    reg.WriteString(QStringLiteral("РабочийКаталог"), QStringLiteral("C:\\Work"));
    reg.WriteString(QStringLiteral("Имя \"в кавычках\""), QStringLiteral("a\\b\"c"));
    // A line break does not fit the quoted form of a text, so this value has to be exported as
    // bytes.
    reg.WriteString(QStringLiteral("Строки"), QStringLiteral("1\r\n2"));
    reg.WriteInteger(QStringLiteral("Число"), 255);
    reg.WriteBinaryData(QStringLiteral("Байты"), QByteArray("\x01\xAB", 2));
    reg.CreateKey(QStringLiteral("Пусто"));

    const QString file = wp.path(QStringLiteral("out.reg"));
    // The key is named by the short root and in lower case, but the export must show the full root
    // name and the stored spelling. The filter gets the text of an entry and returns false to
    // leave it out, here for the working folder's value.
    ASSERT_TRUE(
        RegExportKey(QStringLiteral("HKCU") + kProfile.toLower() + QStringLiteral("\\настройки"), file,
                     [](const QString &entry) { return !entry.contains(QStringLiteral("РабочийКаталог")); }));
    const QByteArray bytes = readAll(file);
    // The byte order mark of little-endian UTF-16; the text after it is compared without these two
    // bytes.
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    // Left without its closing bracket so that it can serve as the beginning of all three section
    // lines expected below.
    const QString key =
        QStringLiteral("[HKEY_CURRENT_USER\\Software\\Borvane\\Ворсилан BVS для Win'95\\Настройки");
    // A key without values still gets its section, and a key comes before its subkeys. The text
    // with the line break is written as UTF-16 bytes with a closing zero: 31,00 for "1", then
    // 0d,00 and 0a,00, then 32,00 and 00,00. The number 255 becomes eight hex digits, 000000ff.
    EXPECT_EQ(text, QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n") + key +
                        QStringLiteral("]\r\n\r\n") + key +
                        QStringLiteral("\\Прочие]\r\n"
                                       "\"Имя \\\"в кавычках\\\"\"=\"a\\\\b\\\"c\"\r\n"
                                       "\"Строки\"=hex(1):31,00,0d,00,0a,00,32,00,00,00\r\n"
                                       "\"Число\"=dword:000000ff\r\n"
                                       "\"Байты\"=hex:01,ab\r\n\r\n") +
                        key + QStringLiteral("\\Прочие\\Пусто]\r\n\r\n"));

    // A missing key is reported by the result and not by an exception, and no empty file is left
    // behind.
    EXPECT_FALSE(RegExportKey(QStringLiteral("HKCU\\Software\\Нет"), wp.path(QStringLiteral("no.reg"))));
    EXPECT_FALSE(QFile::exists(wp.path(QStringLiteral("no.reg"))));

    // Clears the tree first, so whatever is read below can only have come from the imported file.
    TRegistry(HKEY_CURRENT_USER).DeleteKey(QStringLiteral("\\Software"));
    RegImportFile(file);
    TRegistry back;
    ASSERT_TRUE(back.OpenKey(kProfile + QStringLiteral("\\Настройки\\Прочие"), false));
    EXPECT_FALSE(back.ValueExists(QStringLiteral("РабочийКаталог")));
    EXPECT_EQ(back.ReadString(QStringLiteral("Имя \"в кавычках\"")), QStringLiteral("a\\b\"c"));
    // The value went out as bytes, yet it comes back as a text with its line break.
    EXPECT_EQ(back.ReadString(QStringLiteral("Строки")), QStringLiteral("1\r\n2"));
    EXPECT_EQ(back.ReadInteger(QStringLiteral("Число")), 255);
    EXPECT_EQ(back.ReadBinaryData(QStringLiteral("Байты")), QByteArray("\x01\xAB", 2));
    EXPECT_TRUE(back.KeyExists(QStringLiteral("Пусто")));
}

TEST(RegImportFile, AcceptsOlderFilesDeletionsAndContinuedLines)
{
    TTestWorkplace wp;
    TRegistry reg;
    // Gives the import something to delete: a key that holds a value.
    reg.OpenKey(QStringLiteral("\\Software\\X\\Старый"), true);
    reg.WriteString(QStringLiteral("лишний"), QStringLiteral("1"));
    // Lines take effect in order: the name is set and then deleted by "=-", so it ends up missing.
    // A minus inside the bracket deletes the key, "@" is the default value, and a backslash at the
    // end joins the next line, so 01,02 and 03 make one value of three bytes.
    const QString text =
        QStringLiteral("REGEDIT4\r\n\r\n; комментарий\r\n[-HKEY_CURRENT_USER\\Software\\X\\Старый]\r\n"
                       "[HKEY_CURRENT_USER\\Software\\X]\r\n"
                       "\"Имя\"=\"Значение\"\r\n@=\"по умолчанию\"\r\n"
                       "\"Байты\"=hex:01,02,\\\r\n  03\r\n\"Имя\"=-\r\n"
                       "\"Новое\"=\"да\"\r\n");
    // This older header goes with text in the ANSI code page, so the file is written that way and
    // not as UTF-16.
    RegImportFile(wp.writeFile(QStringLiteral("old.reg"), WideTextToAnsi(text)));
    TRegistry back;
    ASSERT_TRUE(back.OpenKey(QStringLiteral("\\Software\\X"), false));
    EXPECT_FALSE(back.KeyExists(QStringLiteral("Старый")));
    EXPECT_FALSE(back.ValueExists(QStringLiteral("Имя")));
    EXPECT_EQ(back.ReadString(QString()), QStringLiteral("по умолчанию"));
    EXPECT_EQ(back.ReadString(QStringLiteral("Новое")), QStringLiteral("да"));
    EXPECT_EQ(back.ReadBinaryData(QStringLiteral("Байты")), QByteArray("\x01\x02\x03", 3));
}

TEST(RegImportFile, RejectsABadFileAndChangesNothing)
{
    TTestWorkplace wp;
    TRegistry reg;
    reg.OpenKey(QStringLiteral("\\Software\\X"), true);
    reg.WriteString(QStringLiteral("a"), QStringLiteral("1"));
    // The comparison is made on bytes, so even a save of equal content in another layout would be
    // noticed.
    const QByteArray before = readAll(RegistryFilePath(HKEY_CURRENT_USER));
    // The third text is the telling one: it sets "a" to "2" correctly before its bad number. The
    // stored "1" must survive, so nothing may be applied until the whole file has been read. The
    // others lack a header, put a value outside a key, name a root that is not accepted, and leave
    // a quote open.
    const char *bad[] = {
        "no header\r\n",
        "Windows Registry Editor Version 5.00\r\n\"a\"=\"outside any key\"\r\n",
        "Windows Registry Editor Version "
        "5.00\r\n[HKEY_CURRENT_USER\\Software\\X]\r\n\"a\"=\"2\"\r\n\"b\"=dword:xyz\r\n",
        "Windows Registry Editor Version 5.00\r\n[HKEY_CLASSES_ROOT\\X]\r\n",
        "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Software\\X]\r\n\"a\"=\"unclosed\r\n",
    };
    for (const char *content : bad) {
        EXPECT_THROW(RegImportFile(wp.writeFile(QStringLiteral("bad.reg"), content)), ERegistryException)
            << content;
        EXPECT_EQ(readAll(RegistryFilePath(HKEY_CURRENT_USER)), before) << content;
    }
    // A file that is not there is reported in the same way as a bad one.
    EXPECT_THROW(RegImportFile(wp.path(QStringLiteral("missing.reg"))), ERegistryException);
}

} // namespace
