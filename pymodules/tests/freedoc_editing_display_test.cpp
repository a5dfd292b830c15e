// SPDX-License-Identifier: GPL-3.0-or-later
// Editing a free-form document in the program itself (bin/decldesk on an Xvfb
// of its own): the document is opened as "Перейти в документ" opens it
// (gtd.modules.xmldocs.show.show_document), keys and the mouse come from
// xdotool, and another program (this test program started again on the same
// display, FreeDocClipboardHelper) puts HTML on the clipboard and reads back
// what the editor copies. FREEDOC_EDITING_SHOT names a picture of the screen.
// Skipped where Xvfb or xdotool is missing.
#include "pymodules/tests/freedocdisplay.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The other program: with FREEDOC_CLIPBOARD_HELPER "set" it owns the clipboard with HTML and
// text until a stop file appears; with "get" it writes what the clipboard holds.
TEST(FreeDocClipboardHelper, OwnsOrReadsTheClipboard)
{
    const QString mode = qEnvironmentVariable("FREEDOC_CLIPBOARD_HELPER");
    const QString file = qEnvironmentVariable("FREEDOC_CLIPBOARD_FILE");
    if (mode.isEmpty() || file.isEmpty())
        GTEST_SKIP() << "started by FreeDocEditingOnDisplay only";
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (mode == QLatin1String("set")) {
        auto *data = new QMimeData;
        const QString html = qEnvironmentVariable("FREEDOC_CLIPBOARD_HTML");
        data->setHtml(
            !html.isEmpty()
                ? html
                : QStringLiteral(
                      "<p align=center><b>Товары</b></p><table><tr><td>1</td><td>2</td></tr></table>"
                      "<p align=center><b>Итоги</b></p><p>строка <i>вторая</i></p><ul><li>пункт</li>"
                      "</ul>"));
        data->setText(!html.isEmpty() ? QStringLiteral("x\ty")
                                      : QStringLiteral("Товары\n1\t2\nИтоги\nстрока вторая\nпункт"));
        clipboard->setMimeData(data);
        QFile ready(file);
        ASSERT_TRUE(ready.open(QIODevice::WriteOnly));
        ready.write("ready");
        ready.close();
        QElapsedTimer clock;
        clock.start();
        while (!QFile::exists(file + QStringLiteral(".stop")) && clock.elapsed() < 90000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
            QThread::msleep(20);
        }
        return;
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const QMimeData *data = clipboard->mimeData();
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(data ? data->data(QStringLiteral("application/x-decldesk-freedoc")) : QByteArray());
    out.write("\n--text--\n");
    out.write(data ? data->text().toUtf8() : QByteArray());
}

class FreeDocEditingOnDisplay : public TFreeDocDisplayTest
{
protected:
    void TearDown() override
    {
        QFile stop(m_wp.path(QStringLiteral("clip.txt.stop")));
        if (stop.open(QIODevice::WriteOnly))
            stop.close();
        if (m_helper.state() != QProcess::NotRunning && !m_helper.waitForFinished(3000)) {
            m_helper.kill();
            m_helper.waitForFinished(10000);
        }
        TFreeDocDisplayTest::TearDown();
    }
    QString xdo(const QStringList &args)
    {
        const QString out = run(QStringLiteral("xdotool"), args);
        QThread::msleep(150);
        return out;
    }
    void keys(const QString &sequence)
    {
        for (const QString &key : sequence.split(u' ', Qt::SkipEmptyParts))
            xdo({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60"), key});
    }
    // The helper program once: "set" stays and owns the clipboard, "get" answers what it holds.
    QString helper(const QString &mode, const QString &html = QString())
    {
        const QString file = m_wp.path(QStringLiteral("clip.txt"));
        QFile::remove(file);
        QProcess *process = mode == QLatin1String("set") ? &m_helper : new QProcess;
        QProcessEnvironment e = env();
        e.insert(QStringLiteral("FREEDOC_CLIPBOARD_HELPER"), mode);
        e.insert(QStringLiteral("FREEDOC_CLIPBOARD_FILE"), file);
        if (!html.isEmpty())
            e.insert(QStringLiteral("FREEDOC_CLIPBOARD_HTML"), html);
        process->setProcessEnvironment(e);
        process->start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--gtest_filter=FreeDocClipboardHelper.*")});
        if (mode == QLatin1String("set")) {
            waitFor([&] { return QFile::exists(file); }, 20000);
            return QString();
        }
        process->waitForFinished(20000);
        delete process;
        return read(file);
    }
    // The last value the controller was told of a field.
    QString lastValue(const QString &field)
    {
        const QStringList lines = read(m_mark + QStringLiteral(".changes")).split(u'\n', Qt::SkipEmptyParts);
        for (auto line = lines.crbegin(); line != lines.crend(); ++line)
            if (line->startsWith(field + u'='))
                return line->mid(field.size() + 1);
        return QStringLiteral("<none>");
    }

    QProcess m_helper;
};

TEST_F(FreeDocEditingOnDisplay, UndoRedoPasteTheWholeBodyAndAFieldDragGoThroughTheProgramsKeysAndMenus)
{
    ASSERT_FALSE(
        startProgram(
            FreeDocDisplayScript(
                QStringLiteral("fd-e"),
                QStringLiteral("<FreeDoc><DocumentID>9F0C2B7E-0000-4000-8000-00000000000B</DocumentID>"
                               "<DocumentHead><DocumentName>Letter</DocumentName><OrganizationName>Org"
                               "</OrganizationName></DocumentHead><DocumentBody><TextSection><TextPara>"
                               "Body text.</TextPara></TextSection></DocumentBody><DocumentSign>"
                               "<PersonSurname>Petrov</PersonSurname></DocumentSign></FreeDoc>")))
            .isEmpty());

    // letters typed in the name go back one per Ctrl+Z and return one per Ctrl+Y
    keys(QStringLiteral("End"));
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("xyz")});
    EXPECT_TRUE(waitFor(
        [&] { return lastValue(QStringLiteral("DocumentName")) == QLatin1String("Letterxyz"); }, 5000))
        << lastValue(QStringLiteral("DocumentName")).toStdString();
    for (const char *left : {"Letterxy", "Letterx", "Letter"}) {
        keys(QStringLiteral("ctrl+z"));
        EXPECT_TRUE(
            waitFor([&] { return lastValue(QStringLiteral("DocumentName")) == QLatin1String(left); }, 3000))
            << left << " / " << lastValue(QStringLiteral("DocumentName")).toStdString();
    }
    for (const char *back : {"Letterx", "Letterxy", "Letterxyz"}) {
        keys(QStringLiteral("ctrl+y"));
        EXPECT_TRUE(
            waitFor([&] { return lastValue(QStringLiteral("DocumentName")) == QLatin1String(back); }, 3000))
            << back << " / " << lastValue(QStringLiteral("DocumentName")).toStdString();
    }

    // HTML copied in another program pastes in the document's styles at the body's start
    helper(QStringLiteral("set"));
    keys(QStringLiteral("Tab Tab Tab Tab ctrl+v"));
    QThread::msleep(800);
    keys(QStringLiteral("ctrl+a ctrl+c"));
    QString copied = helper(QStringLiteral("get"));
    EXPECT_TRUE(copied.contains(QStringLiteral("<SectionName>Итоги</SectionName>"))) << copied.toStdString();
    EXPECT_TRUE(copied.contains(QStringLiteral("строка вторая"))) << copied.toStdString();
    EXPECT_TRUE(copied.contains(QStringLiteral("Body text."))) << copied.toStdString();
    // the bullet by the settings ("*" and a space), the caption before its table
    EXPECT_TRUE(copied.contains(QStringLiteral("<TextPara>* пункт"))) << copied.toStdString();
    EXPECT_TRUE(copied.contains(QStringLiteral("<TableName>Товары</TableName>"))) << copied.toStdString();
    const QString shot = qEnvironmentVariable("FREEDOC_EDITING_SHOT");
    const QString picture = shot.isEmpty() ? m_wp.path(QStringLiteral("screen.png")) : shot;
    run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), picture});

    // the whole body selected and deleted: one empty paragraph between the blocks; one undo brings it back
    keys(QStringLiteral("ctrl+a Delete"));
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("Q")});
    keys(QStringLiteral("ctrl+a ctrl+c"));
    copied = helper(QStringLiteral("get"));
    EXPECT_FALSE(copied.contains(QStringLiteral("Body text."))) << copied.toStdString();
    EXPECT_TRUE(copied.contains(QStringLiteral("<TextPara>Q</TextPara>"))) << copied.toStdString();
    EXPECT_FALSE(copied.contains(QStringLiteral("Итоги"))) << copied.toStdString();
    keys(QStringLiteral("ctrl+z ctrl+z ctrl+a ctrl+c"));
    copied = helper(QStringLiteral("get"));
    EXPECT_TRUE(copied.contains(QStringLiteral("Body text."))) << copied.toStdString();
    EXPECT_TRUE(copied.contains(QStringLiteral("Итоги"))) << copied.toStdString();

    // the name's word dragged into the organization field, both found on the picture
    const QImage screen(picture);
    ASSERT_FALSE(screen.isNull());
    // the head and the sign block on their grey (F0F0F0), the body between them white
    int greyBands = 0;
    int greyRun = 0;
    for (int y = 40; y < screen.height(); ++y) {
        greyRun = screen.pixel(8, y) == qRgb(0xF0, 0xF0, 0xF0) ? greyRun + 1 : 0;
        greyBands += greyRun == 40 ? 1 : 0;
    }
    EXPECT_EQ(greyBands, 2) << "the head and the sign block";
    // the fields' borders: rows with a long line of dark pixels that starts right of the labels
    QList<int> borders;
    for (int y = 60; y < qMin(screen.height(), 500); ++y) {
        int run = 0;
        int start = -1;
        for (int x = 60; x < screen.width() && run < 300; ++x) {
            const bool line = qGray(screen.pixel(x, y)) < 0xE0;
            if (line && run == 0)
                start = x;
            run = line ? run + 1 : 0;
        }
        if (run < 300 || start <= 80 || start >= 200)
            continue;
        if (borders.isEmpty() || borders.last() < y - 1)
            borders.append(y);
        else
            borders.last() = y;
    }
    ASSERT_GE(borders.size(), 3) << "the head's fields";
    // the bands: the name's top, its bottom, the number's top; the organization two rows below the name
    const QPoint nameField(150, borders.at(0));
    const int pitch = borders.at(2) - borders.at(0);
    const QPoint orgField(nameField.x(), borders.at(0) + 2 * pitch);
    const auto click = [&](int x, int y) {
        xdo({QStringLiteral("mousemove"), QString::number(x), QString::number(y)});
        xdo({QStringLiteral("click"), QStringLiteral("1")});
    };
    // the name's text selected by keys, pressed inside the selection and dragged to the organization's end
    click(nameField.x() - 30, nameField.y() + 8);
    keys(QStringLiteral("Home shift+End"));
    xdo({QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int step = 1; step <= 8; ++step)
        xdo({QStringLiteral("mousemove"), QString::number(nameField.x() + 20 + step * 30),
             QString::number(nameField.y() + 8 + (orgField.y() - nameField.y()) * step / 8)});
    xdo({QStringLiteral("mousemove"), QString::number(nameField.x() + 300),
         QString::number(orgField.y() + 8)});
    xdo({QStringLiteral("mouseup"), QStringLiteral("1")});
    EXPECT_TRUE(waitFor(
        [&] { return lastValue(QStringLiteral("OrganizationName")).contains(QStringLiteral("Letterxyz")); },
        5000))
        << lastValue(QStringLiteral("OrganizationName")).toStdString() << " / "
        << lastValue(QStringLiteral("DocumentName")).toStdString();
    EXPECT_EQ(lastValue(QStringLiteral("DocumentName")), QString()) << "the text moved";

    // the menu "Правка" (the window's, merged into the program's bar, before its "Таблица" and
    // "Формат"): "&Отменить" takes the drag back, both fields at once
    QList<QPair<int, int>> titles; // runs of dark columns in the bar's text line
    int gap = 100;
    for (int x = 0; x < screen.width() - 60; ++x) {
        bool dark = false;
        for (int y = 2; y < 16 && !dark; ++y)
            dark = qGray(screen.pixel(x, y)) < 100;
        if (dark && (gap > 9 || titles.isEmpty()))
            titles.append({x, x});
        if (dark)
            titles.last().second = x;
        gap = dark ? 0 : gap + 1;
    }
    ASSERT_GE(titles.size(), 3);
    const int menuEnd = titles.at(titles.size() - 3).second;
    click(menuEnd - 15, 8);
    QThread::msleep(500);
    run(QStringLiteral("import"),
        {QStringLiteral("-window"), QStringLiteral("root"), m_wp.path(QStringLiteral("menu.png"))});
    const QImage menu(m_wp.path(QStringLiteral("menu.png")));
    if (!qEnvironmentVariable("FREEDOC_EDITING_MENU_SHOT").isEmpty())
        menu.save(qEnvironmentVariable("FREEDOC_EDITING_MENU_SHOT"));
    // the first entry of the open menu: the first dark text below the bar under the click
    int entry = -1;
    for (int y = 22; y < 80 && entry < 0; ++y)
        for (int x = menuEnd - 60; x < menuEnd + 60 && entry < 0; ++x)
            if (qGray(menu.pixel(x, y)) < 100)
                entry = y;
    ASSERT_GT(entry, 0);
    click(menuEnd, entry + 4);
    EXPECT_TRUE(waitFor(
        [&] { return lastValue(QStringLiteral("DocumentName")) == QLatin1String("Letterxyz"); }, 5000))
        << lastValue(QStringLiteral("DocumentName")).toStdString();
    EXPECT_EQ(lastValue(QStringLiteral("OrganizationName")), QStringLiteral("Org"));

    leaveProgram();
}

TEST_F(FreeDocEditingOnDisplay, TheArrowsLeaveTheBodyForTheBlocksAndATablePastedIntoACellTakesFreeRows)
{
    ASSERT_FALSE(startProgram(FreeDocDisplayScript(
                                  QStringLiteral("fd-t"),
                                  QStringLiteral(
                                      "<FreeDoc><DocumentID>9F0C2B7E-0000-4000-8000-00000000000C</DocumentID>"
                                      "<DocumentHead><DocumentName>Letter</"
                                      "DocumentName><OrganizationName>Org</OrganizationName>"
                                      "</DocumentHead><DocumentBody><Table "
                                      "cols=\"2\"><TableName>Перечень</TableName><TableBody>"
                                      "<TableRow><TableCell "
                                      "morerows=\"2\"><TextPara>m</TextPara></TableCell><TableCell><TextPara>"
                                      "b1</TextPara></TableCell></"
                                      "TableRow><TableRow><TableCell><TextPara>b2</TextPara></TableCell>"
                                      "</TableRow></TableBody></Table><TextSection><TextPara>Body "
                                      "text.</TextPara></TextSection>"
                                      "</DocumentBody><DocumentSign><PersonSurname>Petrov</PersonSurname></"
                                      "DocumentSign></FreeDoc>")))
                     .isEmpty());
    const auto type = [&](const char *text) {
        xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"),
             QString::fromUtf8(text)});
    };
    // from the head's fields into the body; Left at its start goes back to the last field's end
    keys(QStringLiteral("Tab Tab Tab Tab Left"));
    type("Q");
    EXPECT_TRUE(
        waitFor([&] { return lastValue(QStringLiteral("OrganizationName")) == QLatin1String("OrgQ"); }, 5000))
        << lastValue(QStringLiteral("OrganizationName")).toStdString();
    // Right at the body's end goes into the sign block's first field
    keys(QStringLiteral("Tab ctrl+End Right"));
    type("W");
    EXPECT_TRUE(waitFor([&] { return lastValue(QStringLiteral("PersonPost")) == QLatin1String("W"); }, 5000))
        << lastValue(QStringLiteral("PersonPost")).toStdString();

    // another program's table (its second row only row spans cover) pasted into the first row's
    // second cell, found on the screen by the table's top line
    helper(QStringLiteral("set"),
           QStringLiteral("<table><tr><td rowspan=2>x</td><td rowspan=2>y</td></tr><tr></tr></table>"));
    const QString picture = m_wp.path(QStringLiteral("table.png"));
    run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), picture});
    const QImage screen(picture);
    ASSERT_FALSE(screen.isNull());
    int top = -1;
    for (int y = 60; y < screen.height() && top < 0; ++y) {
        int dark = 0;
        for (int x = 0; x < screen.width(); ++x)
            dark += qGray(screen.pixel(x, y)) < 60 ? 1 : 0;
        if (dark > screen.width() / 2)
            top = y;
    }
    ASSERT_GT(top, 0) << "the table's top line";
    xdo({QStringLiteral("mousemove"), QString::number(screen.width() * 3 / 4), QString::number(top + 8)});
    xdo({QStringLiteral("click"), QStringLiteral("1")});
    keys(QStringLiteral("ctrl+v"));
    QThread::msleep(800);
    keys(QStringLiteral("ctrl+a ctrl+c"));
    const QString copied = helper(QStringLiteral("get"));
    // one row pasted below the first, the merged cell cut there: m, x y, then b2
    EXPECT_EQ(copied.count(QStringLiteral("<TableRow")), 3) << copied.toStdString();
    EXPECT_FALSE(copied.contains(QStringLiteral("morerows=\"2\""))) << copied.toStdString();
    const qsizetype m = copied.indexOf(QStringLiteral("<TextPara>m</TextPara>"));
    const qsizetype x = copied.indexOf(QStringLiteral("<TextPara>x</TextPara>"));
    const qsizetype y = copied.indexOf(QStringLiteral("<TextPara>y</TextPara>"));
    const qsizetype b2 = copied.indexOf(QStringLiteral("<TextPara>b2</TextPara>"));
    EXPECT_TRUE(m >= 0 && m < x && x < y && y < b2) << copied.toStdString();

    leaveProgram();
}

} // namespace
