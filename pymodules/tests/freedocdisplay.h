// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The free-form window in the program itself (bin/decldesk on an Xvfb of its
// own): a script given with -m puts a free-form document into the XML document
// base, makes the controller write each datachange to "<mark>.changes" and
// opens the document as the box 54 panel's "Перейти в документ" does
// (gtd.modules.xmldocs.show.show_document); the keys and the mouse come from
// xdotool. Skipped where Xvfb or xdotool is missing.

#include "tests/support/testworkplace.h"
#include "tests/support/xvfbdisplay.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <functional>

// The script that stores `xml` under `docId` and opens it.
inline QString FreeDocDisplayScript(const QString &docId, const QString &xml)
{
    return QStringLiteral(R"(
import os, sqlite3, zrndbmanager
import gtd.modules.xmldocs.freedoc as freedoc
path = zrndbmanager.get_config('Велокс', 'sqlite.file', '')
con = sqlite3.connect(path)
con.execute('CREATE TABLE IF NOT EXISTS "xmlbase2" ("DOCID" TEXT, "DOCNAME" TEXT, "XML" TEXT, "DMODIFY" TEXT)')
con.execute('INSERT INTO "xmlbase2" ("DOCID", "DOCNAME", "XML") VALUES (?, ?, ?)', ('%1', 'Письмо', '%2'))
con.commit()
con.close()
changes = os.environ['DECLDESK_TEST_MARK'] + '.changes'
original = freedoc.FreeDocument.datachange
def datachange(self, node):
    with open(changes, 'a', encoding='utf-8') as f:
        f.write('%s=%s\n' % (node.getlocalname(), node.value))
    original(self, node)
freedoc.FreeDocument.datachange = datachange
import gtd.modules.xmldocs.show as show
opened = show.show_document('%1')
open(os.environ['DECLDESK_TEST_MARK'], 'w', encoding='utf-8').write('%s\n%s' % (opened, path))
)")
        .arg(docId, xml);
}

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
    QProcessEnvironment env() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("DISPLAY"), m_displayName);
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return e;
    }
    // A tool on the display (xdotool, import); its output.
    QString run(const QString &tool, const QStringList &args)
    {
        QProcess process;
        process.setProcessEnvironment(env());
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
    // Starts the program on the script, waits until it has opened the document and focuses
    // its window; the XML document base's file, empty (with a failure) when it did not open.
    QString startProgram(const QString &scriptText)
    {
        const QString script = m_wp.writeFile(QStringLiteral("freedoc.py"), scriptText.toUtf8());
        m_mark = m_wp.path(QStringLiteral("mark.txt"));
        QProcessEnvironment e = env();
        e.insert(QStringLiteral("DECLDESK_TEST_MARK"), m_mark);
        m_program.setProcessEnvironment(e);
        m_program.setProcessChannelMode(QProcess::MergedChannels);
        m_program.start(qEnvironmentVariable("DECLDESK_BIN_DIR") + QStringLiteral("/decldesk"),
                        {QStringLiteral("-exec"), QStringLiteral("--nocef"), QStringLiteral("-m"), script});
        if (!m_program.waitForStarted(10000)) {
            ADD_FAILURE() << "the program did not start";
            return QString();
        }
        if (!waitFor([&] { return QFile::exists(m_mark) && read(m_mark).contains(u'\n'); }, 90000)) {
            ADD_FAILURE() << QString::fromLocal8Bit(m_program.readAll()).toStdString();
            return QString();
        }
        const QStringList marked = read(m_mark).split(u'\n');
        if (marked.value(0) != QLatin1String("True")) {
            ADD_FAILURE() << QString::fromLocal8Bit(m_program.readAll()).toStdString();
            return QString();
        }
        QThread::msleep(1500);
        // the program's windows: the main window holds the document; the focus is in its head
        const QString window =
            run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                            QStringLiteral("--pid"), QString::number(m_program.processId())})
                .section(u'\n', 0, 0)
                .trimmed();
        if (window.isEmpty()) {
            ADD_FAILURE() << "no window";
            return QString();
        }
        run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        return marked.value(1);
    }
    // Esc leaves the document, the last window: the program asks whether to end, Enter says yes.
    void leaveProgram()
    {
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        QThread::msleep(1000);
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
        EXPECT_TRUE(m_program.waitForFinished(30000)) << "the program ends";
    }

    TTestWorkplace m_wp;
    QProcess m_display;
    QProcess m_program;
    QString m_displayName;
    QString m_mark;
};

// The menu titles of the program's bar in a picture of the screen: the runs of
// dark columns in the bar's text line (a short gap within a title), left to right,
// as the first and last column of each.
inline QList<QPair<int, int>> FreeDocBarTitles(const QImage &screen)
{
    QList<QPair<int, int>> titles;
    int gap = 100;
    for (int x = 0; x < screen.width() - 40; ++x) {
        bool dark = false;
        for (int y = 3; y < 14 && !dark; ++y)
            dark = qGray(screen.pixel(x, y)) < 100;
        if (dark) {
            if (gap > 9 || titles.isEmpty())
                titles.append({x, x});
            titles.last().second = x;
            gap = 0;
        } else {
            ++gap;
        }
    }
    return titles;
}
