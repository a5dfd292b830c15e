// SPDX-License-Identifier: GPL-3.0-or-later
// The outside XML check through stand-in checking systems built beside the
// tests: the parameter record, a library that is missing or of another
// version, a busy program and the call itself.
#include "declaration/model/xmlcheck.h"

#include "declaration/model/xmlcheckplugin.h"
#include "platform/encoding/codepage.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "tests/support/dialoganswers.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>

#include <gtest/gtest.h>

namespace {

// The settings list is one global, so each test starts from a copy taken in SetUp and puts it back
// in TearDown, together with the output variable. A test may therefore overwrite settings freely.
// The answers object collects the message texts the program would show, and the tests count them.
class XmlCheck : public ::testing::Test
{
protected:
    void SetUp() override { saved = ProgramSettings(); }
    void TearDown() override
    {
        ProgramSettings() = saved;
        qunsetenv("DECLDESK_XMLCHECK_TEST_OUT");
    }
    static void library(const QString &path)
    {
        // RunXmlCheck takes no path, so the tests hand it the library through the global settings.
        SetListValue(ProgramSettings(), XmlCheckLibrarySetting(), path);
    }
    static QString shortString(const QByteArray &record, int offset)
    {
        // A short string is a length byte followed by its characters. Reading the length as
        // unsigned matters at 255, which a signed char would turn into -1, and mid would then run
        // to the end of the record.
        return AnsiToWideText(record.mid(offset + 1, quint8(record[offset])));
    }

    QStringList saved;
    TDialogAnswers answers;
};

TEST_F(XmlCheck, TheParameterRecordHoldsTheSettingsTheKindAndTheShortName)
{
    const QByteArray record = BuildXmlCheckParams(QStringLiteral("C:\\Проверки"), QString(300, u'н'), true);
    // Two 256-byte strings, a 4-byte number, another 256-byte string and a 4-byte number: 256 +
    // 256 + 4 + 256 + 4 = 776, which gives the offsets 0, 256, 512, 516 and 772 used below.
    ASSERT_EQ(record.size(), 776);
    EXPECT_EQ(shortString(record, 0), QStringLiteral("C:\\Проверки"));
    // Byte 0 is the length and bytes 1 to 3 hold "C:\", so byte 4 is the first Cyrillic letter.
    EXPECT_EQ(quint8(record[4]), 0xCF) << "code page 1251";
    EXPECT_EQ(shortString(record, 256), QString(255, u'н')) << "cut to 255 characters";
    EXPECT_EQ(qFromLittleEndian<qint32>(record.constData() + 512), 2);
    EXPECT_EQ(shortString(record, 516), QStringLiteral("DECLDESK"));
    EXPECT_EQ(qFromLittleEndian<qint32>(record.constData() + 772), 0);
    EXPECT_EQ(qFromLittleEndian<qint32>(BuildXmlCheckParams({}, {}, false).constData() + 512), 1);
}

TEST_F(XmlCheck, WithoutALibraryTheCheckingSystemIsNotInstalled)
{
    library(QString());
    // Empty hooks are enough here, because the missing library is reported before the idle state
    // matters.
    EXPECT_EQ(RunXmlCheck({}), TXmlCheckResult::NotInstalled);
    ASSERT_EQ(answers.texts().size(), 1);
    EXPECT_TRUE(answers.texts().first().contains(QStringLiteral("не установлена")));
}

TEST_F(XmlCheck, AMissingLibraryOrOneOfAnotherVersionIsNotCalled)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.bin"));
    qputenv("DECLDESK_XMLCHECK_TEST_OUT", QFile::encodeName(out));
    int unloads = 0;
    TXmlCheckHooks hooks;
    // The program reports itself idle, so a refusal below can come from the library alone.
    hooks.IsIdle = [] { return true; };
    hooks.UnloadXml = [&] {
        ++unloads;
        return dir.path();
    };
    library(dir.filePath(QStringLiteral("нет.so")));
    EXPECT_EQ(RunXmlCheck(hooks), TXmlCheckResult::NotInstalled);
    library(QStringLiteral(XMLCHECK_TEST_PLUGIN_OTHER));
    EXPECT_EQ(RunXmlCheck(hooks), TXmlCheckResult::NotInstalled);
    ASSERT_EQ(answers.texts().size(), 2);
    EXPECT_TRUE(answers.texts().at(0).contains(QStringLiteral("не открыта")));
    EXPECT_TRUE(answers.texts().at(1).contains(QStringLiteral("другой версии (99, нужна 1)")));
    // No unload means the library is examined before any XML is produced.
    EXPECT_EQ(unloads, 0);
    // The test library creates this file when it runs, so its absence shows that the run function
    // was not called.
    EXPECT_FALSE(QFile::exists(out));
}

TEST_F(XmlCheck, TheCheckRunsOnTheUnloadedFileOnlyWhenTheProgramIsIdle)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.bin"));
    qputenv("DECLDESK_XMLCHECK_TEST_OUT", QFile::encodeName(out));
    library(QStringLiteral(XMLCHECK_TEST_PLUGIN));
    SetListValue(ProgramSettings(), QStringLiteral("XMLБазаПроверок"), QStringLiteral("база"));
    SetListValue(ProgramSettings(), QStringLiteral("КонтрольНСИ_1"), QStringLiteral("нси"));
    QStringList log;
    bool idle = false;
    TXmlCheckHooks hooks;
    // The flag is captured by reference, so setting it later changes the answer of the same hooks.
    hooks.IsIdle = [&] { return idle; };
    hooks.SetBusy = [&](bool busy) { log << (busy ? QStringLiteral("busy") : QStringLiteral("idle")); };
    hooks.UnloadXml = [&] {
        log << QStringLiteral("unload");
        return dir.path();
    };
    EXPECT_EQ(RunXmlCheck(hooks), TXmlCheckResult::Skipped);
    // A skipped check neither enters the busy state nor unloads.
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(RunXmlCheck({}), TXmlCheckResult::Skipped) << "no busy state";

    idle = true;
    EXPECT_EQ(RunXmlCheck(hooks), TXmlCheckResult::Checked);
    EXPECT_EQ(log, (QStringList{QStringLiteral("busy"), QStringLiteral("unload"), QStringLiteral("idle")}));
    EXPECT_TRUE(answers.texts().isEmpty());
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    // The record is binary and may contain newline bytes, so its 776 bytes are cut off the end
    // before the text lines are split.
    const QList<QByteArray> head = written.left(written.size() - 776).split('\n');
    ASSERT_GE(head.size(), 3);
    EXPECT_EQ(QString::fromUtf8(head.at(0)), dir.filePath(QStringLiteral("gtdout.xml")));
    EXPECT_EQ(head.at(1), "0");
    EXPECT_EQ(head.at(2), "776");
    EXPECT_EQ(written.right(776), BuildXmlCheckParams(QStringLiteral("база"), QStringLiteral("нси"), false));

    log.clear();
    // An empty folder name stands for a failed unload.
    hooks.UnloadXml = [] { return QString(); };
    EXPECT_EQ(RunXmlCheck(hooks), TXmlCheckResult::NotUnloaded);
    EXPECT_EQ(log, (QStringList{QStringLiteral("busy"), QStringLiteral("idle")})) << "the busy state is left";
}

} // namespace
