// SPDX-License-Identifier: GPL-3.0-or-later
// The free-form window's imports in the program itself (bin/decldesk on a
// display of its own, Xvfb): a free-form document opened as the box 54
// panel's "Перейти в документ" opens it, then through its menus with the keys
// of a broker (xdotool): "Импорт из &Excel..." of a workbook with a merged
// title and an empty row, "Импорт из MS &Word..." of a document with a title,
// a list and a table, "Импорт группы &файлов..." of three files typed in a
// chosen order, and "Порядок &расположения..." moving the first block down.
// Leaving the window saves the document: the stored XML shows what came in.
// FREEDOC_IMPORT_SHOT names a picture of the screen at the end (ImageMagick's
// import). Skipped where Xvfb or xdotool is missing.
#include "data/drivers/sqlitedb.h"
#include "pymodules/tests/freedocdisplay.h"
#include "services/transfer/zipfile.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>

#include <xlsxwriter.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

const char s_wordNs[] = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

QString docxParagraph(const QString &text, const QString &style = QString(), bool listed = false)
{
    QString pr;
    if (!style.isEmpty())
        pr += QStringLiteral("<w:pStyle w:val=\"%1\"/>").arg(style);
    if (listed)
        pr += QStringLiteral("<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>");
    return QStringLiteral("<w:p>%1<w:r><w:t>%2</w:t></w:r></w:p>")
        .arg(pr.isEmpty() ? QString() : QStringLiteral("<w:pPr>%1</w:pPr>").arg(pr), text);
}

// A .docx of the body's paragraphs and tables, written part by part.
void writeDocx(const QString &file, const QString &folder, const QString &body)
{
    const QString types = QDir(folder).filePath(QStringLiteral("types.xml"));
    {
        QFile f(types);
        f.open(QIODevice::WriteOnly);
        f.write("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
    }
    QFile::remove(file);
    zipfile::AddFile(file, types, QStringLiteral("[Content_Types].xml"));
    const QByteArray ns(s_wordNs);
    zipfile::ReplaceEntries(
        file,
        {{QStringLiteral("word/document.xml"),
          "<w:document " + ns + "><w:body>" + body.toUtf8() + "</w:body></w:document>"},
         {QStringLiteral("word/styles.xml"), "<w:styles " + ns +
                                                 "><w:style w:styleId=\"H1\"><w:name w:val=\"heading 1\"/>"
                                                 "</w:style></w:styles>"},
         {QStringLiteral("word/numbering.xml"),
          "<w:numbering " + ns +
              "><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"bullet\"/>"
              "</w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
              "</w:numbering>"}});
}

void writeBook(const QString &file, const QList<QStringList> &rows, bool mergedTitle)
{
    lxw_workbook *book = workbook_new(QFile::encodeName(file).constData());
    lxw_worksheet *sheet = workbook_add_worksheet(book, "Товары");
    lxw_format *title = workbook_add_format(book);
    format_set_bold(title);
    format_set_align(title, LXW_ALIGN_CENTER);
    int first = 0;
    if (mergedTitle) {
        worksheet_merge_range(sheet, 0, 0, 0, 2, "Спецификация", title);
        first = 1;
    }
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows.at(r).size(); ++c)
            if (!rows.at(r).at(c).isEmpty())
                worksheet_write_string(sheet, lxw_row_t(r + first), lxw_col_t(c),
                                       rows.at(r).at(c).toUtf8().constData(), nullptr);
    workbook_close(book);
}

class FreeDocImportOnDisplay : public TFreeDocDisplayTest
{
protected:
    QString xdotool(const QStringList &args) { return run(QStringLiteral("xdotool"), args); }
    // Keys one after the other, then a pause for the program to answer.
    void keys(const QStringList &names, int pauseMs = 700)
    {
        for (const QString &k : names) {
            xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80"), k});
            QThread::msleep(250);
        }
        QThread::msleep(pauseMs);
    }
    void type(const QString &text, int pauseMs = 500)
    {
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
        QThread::msleep(pauseMs);
    }
    // The title of the window that has the focus.
    QString focusedTitle()
    {
        const QString id = xdotool({QStringLiteral("getwindowfocus")}).trimmed();
        return xdotool({QStringLiteral("getwindowname"), id}).trimmed();
    }
    bool waitForTitle(const QString &title, int ms = 20000)
    {
        return waitFor([&] { return focusedTitle().contains(title); }, ms);
    }
    void shot(const QString &suffix)
    {
        const QString base = qEnvironmentVariable("FREEDOC_IMPORT_SHOT");
        if (base.isEmpty())
            return;
        QProcess grab;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_displayName);
        grab.setProcessEnvironment(env);
        grab.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                              base + suffix + QStringLiteral(".png")});
        grab.waitForFinished(20000);
    }
    // A menu of the program's bar clicked on its title (by its title's place: the program's
    // "Сервис", which the window's joins, is the third; the window's "Метки" the last), then
    // the items' letters.
    void menu(int index, const QStringList &letters)
    {
        const QString file = m_wp.path(QStringLiteral("bar.png"));
        run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
        const QList<QPair<int, int>> titles = FreeDocBarTitles(QImage(file));
        ASSERT_GT(titles.size(), std::max(index, 2));
        const QPair<int, int> title = titles.at(index >= 0 ? index : titles.size() + index);
        xdotool({QStringLiteral("mousemove"), QString::number((title.first + title.second) / 2),
                 QStringLiteral("8")});
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        QThread::msleep(700);
        keys(letters, 900);
    }
    // The file picker: the names typed into its name box.
    void pick(const QString &names)
    {
        ASSERT_TRUE(waitForTitle(QStringLiteral("Выбор источника импорта"))) << focusedTitle().toStdString();
        type(names);
        keys({QStringLiteral("Return")}, 1200);
    }
};

TEST_F(FreeDocImportOnDisplay, ExcelWordAGroupAndTheLabelOrderThroughTheMenus)
{
    const QString folder = m_wp.path(QStringLiteral("files"));
    QDir().mkpath(folder);
    const QDir dir(folder);
    writeBook(dir.filePath(QStringLiteral("book.xlsx")),
              {{QStringLiteral("Код"), QStringLiteral("Наименование"), QStringLiteral("Кол-во")},
               {QStringLiteral("8708"), QStringLiteral("Диски"), QStringLiteral("4")},
               {},
               {QStringLiteral("Итого"), QString(), QStringLiteral("4")}},
              true);
    writeDocx(dir.filePath(QStringLiteral("letter.docx")), folder,
              docxParagraph(QStringLiteral("Сопроводительное письмо"), QStringLiteral("H1")) +
                  docxParagraph(QStringLiteral("инвойс"), QString(), true) +
                  docxParagraph(QStringLiteral("упаковочный лист"), QString(), true) +
                  QStringLiteral("<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/></w:tblGrid><w:tr><w:tc>%1</w:tc>"
                                 "<w:tc>%2</w:tc></w:tr><w:tr><w:tc>%3</w:tc><w:tc>%4</w:tc></w:tr></w:tbl>")
                      .arg(docxParagraph(QStringLiteral("Документ")), docxParagraph(QStringLiteral("Листов")),
                           docxParagraph(QStringLiteral("Инвойс")), docxParagraph(QStringLiteral("2"))));
    writeBook(dir.filePath(QStringLiteral("c.xlsx")), {{QStringLiteral("блок В")}}, false);
    writeDocx(dir.filePath(QStringLiteral("a.docx")), folder, docxParagraph(QStringLiteral("блок А")));
    writeBook(dir.filePath(QStringLiteral("b.xlsx")), {{QStringLiteral("блок Б")}}, false);

    // the file picker starts in the folder of the files
    m_program.setWorkingDirectory(folder);
    const QString base = startProgram(FreeDocDisplayScript(
        QStringLiteral("fd-i"),
        QStringLiteral("<FreeDoc><DocumentID>9F0C2B7E-0000-4000-8000-00000000000B</DocumentID>"
                       "<DocumentHead><DocumentName>Импорт</DocumentName></DocumentHead>"
                       "<DocumentBody/><DocumentSign/></FreeDoc>")));
    ASSERT_FALSE(base.isEmpty());

    // "Сервис" > "Импорт из MS Офис" > "Импорт из Excel...", the parameters: appended
    const int service = 2;
    const int labels = -1;
    menu(service, {QStringLiteral("Cyrillic_i"), QStringLiteral("e")});
    pick(QStringLiteral("book.xlsx"));
    ASSERT_TRUE(waitForTitle(QStringLiteral("Параметры импорта данных"))) << focusedTitle().toStdString();
    shot(QStringLiteral("-params"));
    keys({QStringLiteral("alt+Cyrillic_de"), QStringLiteral("Return")}, 3000);
    keys({QStringLiteral("Return")}, 1000); // "Импортированы данные 1 из 1 файлов."
    shot(QStringLiteral("-excel"));
    // "Импорт из MS Word..."
    menu(service, {QStringLiteral("Cyrillic_i"), QStringLiteral("w")});
    pick(QStringLiteral("letter.docx"));
    ASSERT_TRUE(waitForTitle(QStringLiteral("Параметры импорта данных"))) << focusedTitle().toStdString();
    keys({QStringLiteral("alt+Cyrillic_de"), QStringLiteral("Return")}, 3000);
    keys({QStringLiteral("Return")}, 1000);
    shot(QStringLiteral("-word"));
    // a group of three in the order c, a, b
    menu(service, {QStringLiteral("Cyrillic_i"), QStringLiteral("Cyrillic_ef")});
    pick(QStringLiteral("\"c.xlsx\" \"a.docx\" \"b.xlsx\""));
    QThread::msleep(3000);
    keys({QStringLiteral("Return")}, 1000);
    shot(QStringLiteral("-group"));
    // "Метки" > "Метки" > "Порядок расположения...": the first block one down, OK, rebuilt
    menu(labels, {QStringLiteral("Cyrillic_em"), QStringLiteral("Cyrillic_er")});
    ASSERT_TRUE(waitForTitle(QStringLiteral("Порядок следования меток"))) << focusedTitle().toStdString();
    shot(QStringLiteral("-order"));
    keys({QStringLiteral("ctrl+Down"), QStringLiteral("Return")}, 1000);
    keys({QStringLiteral("Return")}, 2500); // "Перестроить документ ...?" Yes
    shot(QString());
    // leaving saves the document
    leaveProgram();
    QString stored;
    {
        TSqliteOpenOptions options;
        options.readOnly = true;
        TSqliteConnection c(base, options);
        c.Query(QStringLiteral("SELECT \"XML\" FROM \"xmlbase2\" WHERE \"DOCID\" = 'fd-i'"), {},
                [&](const QVariantList &row) { stored = row.value(0).toString(); });
    }
    ASSERT_FALSE(stored.isEmpty()) << QString::fromLocal8Bit(m_program.readAll()).toStdString();
    const auto at = [&](const char *text) { return stored.indexOf(QString::fromUtf8(text)); };
    // the workbook: its merged title over the three columns, the empty row splitting its table
    EXPECT_GE(at("morecols=\"3\""), 0) << stored.toStdString();
    EXPECT_GE(at("<TableName>Товары</TableName>"), 0);
    EXPECT_GT(at("Итого"), at("Диски"));
    // the Word document: its title, list and table
    EXPECT_GE(at("Сопроводительное письмо"), 0);
    EXPECT_GE(at("* инвойс"), 0);
    EXPECT_GE(at("Листов"), 0);
    // the group in its new order: А, В, Б (the first block moved one down)
    EXPECT_GE(at("блок А"), 0);
    EXPECT_LT(at("блок А"), at("блок В")) << stored.toStdString();
    EXPECT_LT(at("блок В"), at("блок Б")) << stored.toStdString();
    EXPECT_GT(at("блок А"), at("Листов")) << "the group follows what was there";
}

} // namespace
