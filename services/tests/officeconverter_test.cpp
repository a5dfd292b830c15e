// SPDX-License-Identifier: GPL-3.0-or-later
// The office converter with LibreOffice hidden, with a stand-in program
// that shows what it is started with, past its time limit, and with the
// real soffice when it is installed.
#include "services/tools/officeconverter.h"

#include "platform/error/zrnerror.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class OfficeConverter : public ::testing::Test
{
protected:
    void TearDown() override { OfficeConverterProgram().clear(); }
    // A program of the shell script's text, made executable.
    QString program(const QByteArray &script)
    {
        const QString file = m_dir.filePath(QStringLiteral("soffice"));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("#!/bin/sh\n" + script);
        out.close();
        out.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return file;
    }
    QString source()
    {
        const QString file = m_dir.filePath(QStringLiteral("blank.xls"));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("xls");
        return file;
    }
    static QString failure(const std::function<void()> &work)
    {
        try {
            work();
        } catch (const EZRNError &e) {
            return e.message();
        }
        return QString();
    }
    QTemporaryDir m_dir;
};

// Without LibreOffice the conversion says so plainly.
TEST_F(OfficeConverter, WithoutLibreOfficeItSaysSo)
{
    OfficeConverterProgram() = m_dir.filePath(QStringLiteral("none/soffice"));
    EXPECT_TRUE(FindOfficeConverter().isEmpty());
    const QString text =
        failure([&] { ConvertOfficeDocument(source(), QStringLiteral("xlsx"), m_dir.path()); });
    EXPECT_TRUE(text.startsWith(QStringLiteral("LibreOffice не установлен"))) << text.toStdString();
}

// The program gets its arguments as a list (a blank inside a name stays
// one argument), a private profile and no window; what it makes is the answer.
TEST_F(OfficeConverter, StartsTheProgramWithItsOwnProfileAndNoWindow)
{
    OfficeConverterProgram() =
        program("printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
                "out=; prev=; for a; do [ \"$prev\" = --outdir ] && out=$a; prev=$a; done\n"
                "touch \"$out/blank.xlsx\"\n");
    const QString folder = m_dir.filePath(QStringLiteral("out dir"));
    QDir().mkpath(folder);
    EXPECT_EQ(ConvertOfficeDocument(source(), QStringLiteral("xlsx"), folder),
              folder + QStringLiteral("/blank.xlsx"));
    QFile args(m_dir.filePath(QStringLiteral("args")));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(args.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 8) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("-env:UserInstallation=file:///")));
    EXPECT_EQ(lines.mid(1),
              QStringList({QStringLiteral("--headless"), QStringLiteral("--norestore"),
                           QStringLiteral("--convert-to"), QStringLiteral("xlsx"), QStringLiteral("--outdir"),
                           folder, m_dir.filePath(QStringLiteral("blank.xls"))}));
}

// A program that runs past the limit is stopped and the conversion fails;
// one that makes no file fails with what it said.
TEST_F(OfficeConverter, AHungOrFailedConversionIsAnError)
{
    OfficeConverterProgram() = program("sleep 30\n");
    QElapsedTimer clock;
    clock.start();
    QString text =
        failure([&] { ConvertOfficeDocument(source(), QStringLiteral("xlsx"), m_dir.path(), 1000); });
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_TRUE(text.contains(QStringLiteral("за 1 с"))) << text.toStdString();
    OfficeConverterProgram() = program("echo 'Error: source file could not be loaded'\nexit 1\n");
    text = failure([&] { ConvertOfficeDocument(source(), QStringLiteral("xlsx"), m_dir.path()); });
    EXPECT_TRUE(text.contains(QStringLiteral("source file could not be loaded"))) << text.toStdString();
}

// The real converter, when it is installed, turns an .xls into an .xlsx.
TEST_F(OfficeConverter, LibreOfficeConvertsAWorkbook)
{
    if (FindOfficeConverter().isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    const QString xls = m_dir.filePath(QStringLiteral("book.xls"));
    QFile text(m_dir.filePath(QStringLiteral("book.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("sheet Лист1\nВИН\t{VIN}\n");
    text.close();
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {qEnvironmentVariable("DECLDESK_SOURCE_DIR") + QStringLiteral("/tools/xls/make_xls.py"),
                  QStringLiteral("--out"), xls, text.fileName()});
    ASSERT_TRUE(python.waitForFinished(60000));
    const QString made = ConvertOfficeDocument(xls, QStringLiteral("xlsx"), m_dir.path());
    QFile result(made);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_TRUE(result.read(4).startsWith("PK")) << "an .xlsx is a ZIP archive";
}

} // namespace
