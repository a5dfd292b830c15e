// SPDX-License-Identifier: GPL-3.0-or-later
// The free-form window in the program itself (bin/decldesk on a display of its
// own, Xvfb): a script given with -m puts a free-form document into the XML
// document base and opens it as the box 54 panel's "Перейти в документ" does
// (gtd.modules.xmldocs.show.show_document); the keys are typed with xdotool,
// Esc and the end of the program leave the window, and its save reaches the base;
// FREEDOC_DISPLAY_SHOT names a picture of the screen (ImageMagick's import). Skipped
// where Xvfb or xdotool is missing.
#include "pymodules/tests/freedocdisplayfixture.h"

#include <QtCore/QThread>

#include <gtest/gtest.h>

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

class FreeDocOnDisplay : public TFreeDocDisplayTest
{
};

TEST_F(FreeDocOnDisplay, TheLinkedDocumentOpensTypingReachesItsNodesAndLeavingSavesIt)
{
    QString mark;
    QString base;
    startProgram(QStringLiteral("freedoc.py"), s_freeDocScript, &mark, &base);
    if (HasFatalFailure())
        return;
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
    endProgram();
    const QString stored = storedDocument(base, QStringLiteral("fd-x"));
    EXPECT_TRUE(stored.contains(QStringLiteral("<DocumentNumber>15</DocumentNumber>")))
        << stored.toStdString();
    EXPECT_TRUE(stored.contains(QStringLiteral("<DocumentName>Letter 7</DocumentName>")));
    EXPECT_TRUE(stored.contains(QStringLiteral("<PersonSurname>Petrov</PersonSurname>")));
    EXPECT_TRUE(stored.contains(QStringLiteral("<TextPara>Body text.</TextPara>")));
}

} // namespace
