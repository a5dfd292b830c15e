// SPDX-License-Identifier: GPL-3.0-or-later
// The free-form window in the program itself (bin/decldesk on a display of its
// own, Xvfb): a script given with -m puts a free-form document into the XML
// document base and opens it as the box 54 panel's "Перейти в документ" does
// (gtd.modules.xmldocs.show.show_document); the keys are typed with xdotool,
// Esc and the end of the program leave the window, and its save reaches the base;
// FREEDOC_DISPLAY_SHOT names a picture of the screen (ImageMagick's import). Skipped
// where Xvfb or xdotool is missing.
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

namespace {

// Puts the document into the base, patches the controller so that each
// datachange is written to a file, opens the document, then writes the mark.
const char s_freeDocScript[] = R"(
import os, sqlite3, zrndbmanager
from gtd import db
import gtd.modules.xmldocs.freedoc as freedoc
path = zrndbmanager.get_config('Велокс', 'sqlite.file', '')
con = sqlite3.connect(path)
con.execute('CREATE TABLE IF NOT EXISTS "xmlbase2" ("DOCID" TEXT, "DOCNAME" TEXT, "XML" TEXT, "DMODIFY" TEXT)')
con.execute('INSERT INTO "xmlbase2" ("DOCID", "DOCNAME", "XML") VALUES (?, ?, ?)', ('fd-x', 'Письмо',
    '<FreeDoc><DocumentID>9F0C2B7E-0000-4000-8000-00000000000A</DocumentID><DocumentHead>'
    '<DocumentName>Letter</DocumentName></DocumentHead><DocumentBody><TextSection><TextPara>Body text.</TextPara>'
    '</TextSection></DocumentBody><DocumentSign><PersonSurname>Petrov</PersonSurname></DocumentSign></FreeDoc>'))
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
opened = show.show_document('fd-x')
open(os.environ['DECLDESK_TEST_MARK'], 'w', encoding='utf-8').write('%s\n%s' % (opened, path))
)";

class FreeDocOnDisplay : public ::testing::Test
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

    TTestWorkplace m_wp;
    QProcess m_display;
    QProcess m_program;
    QString m_displayName;
};

TEST_F(FreeDocOnDisplay, TheLinkedDocumentOpensTypingReachesItsNodesAndLeavingSavesIt)
{
    const QString script = m_wp.writeFile(QStringLiteral("freedoc.py"), s_freeDocScript);
    const QString mark = m_wp.path(QStringLiteral("mark.txt"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_displayName);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DECLDESK_TEST_MARK"), mark);
    m_program.setProcessEnvironment(env);
    m_program.setProcessChannelMode(QProcess::MergedChannels);
    m_program.start(qEnvironmentVariable("DECLDESK_BIN_DIR") + QStringLiteral("/decldesk"),
                    {QStringLiteral("-exec"), QStringLiteral("--nocef"), QStringLiteral("-m"), script});
    ASSERT_TRUE(m_program.waitForStarted(10000));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(mark) && read(mark).contains(u'\n'); }, 90000))
        << QString::fromLocal8Bit(m_program.readAll()).toStdString();
    const QStringList marked = read(mark).split(u'\n');
    ASSERT_EQ(marked.value(0), QStringLiteral("True"))
        << QString::fromLocal8Bit(m_program.readAll()).toStdString();
    const QString base = marked.value(1);
    QThread::msleep(1500);
    // the program's windows: the main window holds the document; the focus is in its head
    const QString window =
        run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--pid"), QString::number(m_program.processId())})
            .section(u'\n', 0, 0)
            .trimmed();
    ASSERT_FALSE(window.isEmpty());
    run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    // the document's name: its end, then more text; Tab to the number
    run(QStringLiteral("xdotool"),
        {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50"), QStringLiteral("End")});
    run(QStringLiteral("xdotool"),
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), QStringLiteral(" 7")});
    run(QStringLiteral("xdotool"),
        {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50"), QStringLiteral("Tab")});
    run(QStringLiteral("xdotool"),
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), QStringLiteral("15")});
    const QString changes = mark + QStringLiteral(".changes");
    EXPECT_TRUE(waitFor([&] { return read(changes).contains(QStringLiteral("DocumentNumber=15")); }, 10000))
        << read(changes).toStdString();
    EXPECT_TRUE(read(changes).contains(QStringLiteral("DocumentName=Letter 7\n")))
        << read(changes).toStdString();
    const QString shot = qEnvironmentVariable("FREEDOC_DISPLAY_SHOT");
    if (!shot.isEmpty())
        run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot});
    // Esc leaves the document, the last window: the program asks whether to end, Enter says yes;
    // leaving saves the document into the XML document base
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    QThread::msleep(1000);
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(m_program.waitForFinished(30000)) << "the program ends";
    EXPECT_EQ(m_program.exitStatus(), QProcess::NormalExit);
    QString stored;
    {
        TSqliteOpenOptions options;
        options.readOnly = true;
        TSqliteConnection c(base, options);
        c.Query(QStringLiteral("SELECT \"XML\" FROM \"xmlbase2\" WHERE \"DOCID\" = 'fd-x'"), {},
                [&](const QVariantList &row) { stored = row.value(0).toString(); });
    }
    EXPECT_TRUE(stored.contains(QStringLiteral("<DocumentNumber>15</DocumentNumber>")))
        << stored.toStdString();
    EXPECT_TRUE(stored.contains(QStringLiteral("<DocumentName>Letter 7</DocumentName>")));
    EXPECT_TRUE(stored.contains(QStringLiteral("<PersonSurname>Petrov</PersonSurname>")));
    EXPECT_TRUE(stored.contains(QStringLiteral("<TextPara>Body text.</TextPara>")));
}

} // namespace
