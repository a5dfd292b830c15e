// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The free-form window's tests in the program itself: bin/decldesk on an Xvfb
// of the test's own, started with a script (-m) that opens a document and
// then writes the mark file (its first line "True" when the document opened,
// its second the path of the XML document base); xdotool sends the keys.
// Skipped where Xvfb or xdotool is missing.

#include "data/drivers/sqlitedb.h"
#include "tests/support/testworkplace.h"
#include "tests/support/xvfbdisplay.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <functional>

class TFreeDocDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "Xvfb and xdotool are needed (tools/install-deps.sh)";
        m_displayName = StartXvfbDisplay(m_display, xvfb, QStringLiteral("1280x900x24"));
        ASSERT_FALSE(m_displayName.isEmpty()) << "Xvfb did not start";
    }
    void TearDown() override
    {
        for (QProcess *p : {&m_program, &m_display})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
    }
    // A tool on the test's display; its output.
    QString run(const QString &tool, const QStringList &args)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_displayName);
        process.setProcessEnvironment(env);
        process.start(tool, args);
        process.waitForFinished(20000);
        return QString::fromLocal8Bit(process.readAllStandardOutput());
    }
    bool waitFor(const std::function<bool()> &done, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > ms || m_program.state() == QProcess::NotRunning)
                return done();
            QThread::msleep(100);
        }
        return true;
    }
    static QString read(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Starts the program with the script; the mark file's path (the script's
    // DECLDESK_TEST_MARK) in *mark and the XML document base's in *base.
    void startProgram(const QString &scriptName, const char *script, QString *mark, QString *base)
    {
        const QString file = m_wp.writeFile(scriptName, script);
        *mark = m_wp.path(QStringLiteral("mark.txt"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_displayName);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DECLDESK_TEST_MARK"), *mark);
        m_program.setProcessEnvironment(env);
        m_program.setProcessChannelMode(QProcess::MergedChannels);
        m_program.start(qEnvironmentVariable("DECLDESK_BIN_DIR") + QStringLiteral("/decldesk"),
                        {QStringLiteral("-exec"), QStringLiteral("--nocef"), QStringLiteral("-m"), file});
        ASSERT_TRUE(m_program.waitForStarted(10000));
        ASSERT_TRUE(waitFor([&] { return QFile::exists(*mark) && read(*mark).contains(u'\n'); }, 90000))
            << QString::fromLocal8Bit(m_program.readAll()).toStdString();
        const QStringList marked = read(*mark).split(u'\n');
        ASSERT_EQ(marked.value(0), QStringLiteral("True"))
            << QString::fromLocal8Bit(m_program.readAll()).toStdString();
        *base = marked.value(1);
        QThread::msleep(1500);
    }
    // Esc leaves the document, the last window: the program asks whether to
    // end, Enter says yes; leaving saves the document into the base.
    void endProgram()
    {
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        QThread::msleep(1000);
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
        EXPECT_TRUE(m_program.waitForFinished(30000)) << "the program ends";
        EXPECT_EQ(m_program.exitStatus(), QProcess::NormalExit);
    }
    // The document's text as the base keeps it.
    static QString storedDocument(const QString &base, const QString &id)
    {
        QString stored;
        TSqliteOpenOptions options;
        options.readOnly = true;
        TSqliteConnection c(base, options);
        c.Query(QStringLiteral("SELECT \"XML\" FROM \"xmlbase2\" WHERE \"DOCID\" = ?"), {id},
                [&](const QVariantList &row) { stored = row.value(0).toString(); });
        return stored;
    }

    TTestWorkplace m_wp;
    QProcess m_display;
    QProcess m_program;
    QString m_displayName;
};
