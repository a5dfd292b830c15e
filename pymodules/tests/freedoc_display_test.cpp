// SPDX-License-Identifier: GPL-3.0-or-later
// The free-form window in the program itself (bin/decldesk on a display of its
// own, Xvfb): a script given with -m puts a free-form document into the XML
// document base and opens it as the box 54 panel's "Перейти в документ" does
// (gtd.modules.xmldocs.show.show_document); the keys are typed with xdotool,
// Esc and the end of the program leave the window, and its save reaches the base;
// FREEDOC_DISPLAY_SHOT names a picture of the screen (ImageMagick's import). Skipped
// where Xvfb or xdotool is missing.
#include "data/drivers/sqlitedb.h"
#include "pymodules/tests/freedocdisplay.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QThread>

#include <gtest/gtest.h>

namespace {

using FreeDocOnDisplay = TFreeDocDisplayTest;

TEST_F(FreeDocOnDisplay, TheLinkedDocumentOpensTypingReachesItsNodesAndLeavingSavesIt)
{
    const QString base = startProgram(FreeDocDisplayScript(
        QStringLiteral("fd-x"),
        QStringLiteral(
            "<FreeDoc><DocumentID>9F0C2B7E-0000-4000-8000-00000000000A</DocumentID><DocumentHead>"
            "<DocumentName>Letter</DocumentName></DocumentHead><DocumentBody><TextSection><TextPara>Body "
            "text.</TextPara></TextSection></DocumentBody><DocumentSign><PersonSurname>Petrov"
            "</PersonSurname></DocumentSign></FreeDoc>")));
    ASSERT_FALSE(base.isEmpty());
    // the document's name: its end, then more text; Tab to the number
    run(QStringLiteral("xdotool"),
        {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50"), QStringLiteral("End")});
    run(QStringLiteral("xdotool"),
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), QStringLiteral(" 7")});
    run(QStringLiteral("xdotool"),
        {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50"), QStringLiteral("Tab")});
    run(QStringLiteral("xdotool"),
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), QStringLiteral("15")});
    const QString changes = m_mark + QStringLiteral(".changes");
    EXPECT_TRUE(waitFor([&] { return read(changes).contains(QStringLiteral("DocumentNumber=15")); }, 10000))
        << read(changes).toStdString();
    EXPECT_TRUE(read(changes).contains(QStringLiteral("DocumentName=Letter 7\n")))
        << read(changes).toStdString();
    const QString shot = qEnvironmentVariable("FREEDOC_DISPLAY_SHOT");
    if (!shot.isEmpty())
        run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot});
    // leaving saves the document into the XML document base
    leaveProgram();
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
